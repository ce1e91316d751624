// The start-up baselines: a bare Qt Widgets window of the main window's size, built like
// the program, with nothing in it; and with BARE_WINDOW_TEXT, the same window showing one
// line of text, which adds what any window with text costs the toolkit (fontconfig,
// font files, shaping).
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    window.resize(800, 600);
#ifdef BARE_WINDOW_TEXT
    QLabel label(QStringLiteral("Dialogy"), &window);
    label.move(8, 8);
#endif
    window.show();
    return application.exec();
}
