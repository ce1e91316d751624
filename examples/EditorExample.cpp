// The editor in a plain window, from editor/ and Qt alone: what another program needs to
// show and edit a text with it. A widget provides the editor's Surface (its size, font and
// focus, and repainting), paints through the view and hands its events to the view's
// controller; the document and the view do the rest.
//
//     editor_example [--grab IMAGE] [FILE]
//
// FILE is opened as the program itself opens a text (its encoding recognised, CR LF
// between lines). With --grab the window is drawn once into IMAGE and the program ends:
// it fails when nothing of the text was drawn.
#include "editor/TextView.h"
#include "textfile/EncodedText.h"

#include <QApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {

class EditorWidget : public QWidget {
public:
    EditorWidget()
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_InputMethodEnabled);
        setCursor(Qt::IBeamCursor);
    }

    editor::TextDocument &document() { return m_document; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override
    {
        const QVariant answer = m_view.controller().inputMethodQuery(query);
        return answer.isValid() ? answer : QWidget::inputMethodQuery(query);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        painter.setClipRect(rect());
        m_view.draw(painter, palette(), hasFocus());
    }
    void resizeEvent(QResizeEvent *) override { m_view.surfaceChanged(); }
    void keyPressEvent(QKeyEvent *event) override { event->setAccepted(m_view.controller().keyPress(event)); }
    void mousePressEvent(QMouseEvent *event) override { event->setAccepted(m_view.controller().mousePress(event)); }
    void mouseMoveEvent(QMouseEvent *event) override { m_view.controller().mouseMove(event); }
    void mouseReleaseEvent(QMouseEvent *event) override { m_view.controller().mouseRelease(event); }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        event->setAccepted(m_view.controller().mouseDoubleClick(event));
    }
    void wheelEvent(QWheelEvent *event) override { event->setAccepted(m_view.controller().wheel(event)); }
    void inputMethodEvent(QInputMethodEvent *event) override { m_view.controller().inputMethod(event); }
    void focusInEvent(QFocusEvent *) override { update(); }
    void focusOutEvent(QFocusEvent *) override { update(); }

private:
    class Surface : public editor::Surface {
    public:
        explicit Surface(EditorWidget &widget) : m_widget(widget) {}
        QRect area() const override { return m_widget.rect(); }
        QFont font() const override { return m_widget.font(); }
        int cursorWidth() const override { return 1; }
        bool hasFocus() const override { return m_widget.hasFocus(); }
        void repaint() override { m_widget.update(); }

    private:
        EditorWidget &m_widget;
    };

    Surface m_surface{*this};
    editor::TextDocument m_document;
    editor::TextView m_view{m_document, m_surface};
};

// Whether anything but the background was drawn.
bool drewText(const QImage &image, QColor background)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != background)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    QString grab;
    if (arguments.size() >= 2 && arguments.front() == QLatin1StringView("--grab")) {
        grab = arguments.at(1);
        arguments = arguments.mid(2);
    }

    EditorWidget window;
    window.resize(640, 480);
    if (!arguments.isEmpty()) {
        const QString path = arguments.front();
        auto decoded = textfile::readEncodedTextFile(path);
        if (!decoded) {
            std::fprintf(stderr, "%s: cannot be read as text\n", qUtf8Printable(path));
            return 1;
        }
        window.document().setBuffer(editor::TextBuffer(std::move(*decoded)));
        window.setWindowTitle(path);
    }
    window.show();
    if (grab.isEmpty())
        return application.exec();

    const QImage image = window.grab().toImage();
    return image.save(grab) && drewText(image, window.palette().color(QPalette::Base)) ? 0 : 2;
}
