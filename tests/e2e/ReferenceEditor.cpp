// The toolkit's own editor as a screen reader meets it: a window with a button and a
// stock QPlainTextEdit holding a UTF-8 file, named as given. The end-to-end tests run the
// same keys on it as on the real program and take what the reader says here as right.
//
//   e2e_reference_editor FILE NAME DESCRIPTION
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    QFile file(arguments[1]);
    if (!file.open(QIODevice::ReadOnly))
        return 1;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Dialog - reference"));
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Otevřít textový soubor"));
    auto *editor = new QPlainTextEdit;
    editor->setPlainText(QString::fromUtf8(file.readAll()));
    editor->setAccessibleName(arguments[2]);
    editor->setAccessibleDescription(arguments[3]);
    editor->setTabChangesFocus(true);
    layout->addWidget(button);
    layout->addWidget(editor);
    window.resize(400, 300);
    window.show();
    button->setFocus();
    return app.exec();
}
