#pragma once

#include "editor/TextView.h"
#include "gui/TextPanelAccessible.h"

#include <QBasicTimer>
#include <QFrame>

class QMenu;

namespace gui {

// A plain-text memo panel: word wrap at its width, no scroll bars, Tab moves focus, the
// text kept exactly as set or typed (CR LF between lines). The widget is a shell: it hands
// its events to the editor's view (editor/TextView), blinks the caret, offers the context
// menu and reports changes to assistive technology; the editor does the rest.
class TextPanel : public QFrame {
    Q_OBJECT
public:
    explicit TextPanel(QWidget *parent = nullptr);
    ~TextPanel() override;

    const editor::TextDocument &document() const { return m_document; }
    // Hands each change of the text, the caret or the selection to listener, once the
    // panel has followed it, for as long as the returned handle lives.
    editor::Subscription subscribe(editor::TextDocument::Listener listener)
    {
        return m_document.subscribe(std::move(listener));
    }
    const editor::TextBuffer &buffer() const { return m_document.buffer(); }
    QString text() const { return m_document.text(); }
    // Takes the text over; the caret goes to the start and the history is forgotten.
    void setText(QString text);
    void setBuffer(editor::TextBuffer buffer);

    qsizetype cursorPosition() const { return m_document.cursor(); }
    qsizetype anchorPosition() const { return m_document.anchor(); }
    // Moves the caret; with Keep the selection runs from the anchor to it. A position
    // inside a CR LF or a surrogate pair goes to its start.
    using Anchor = editor::Anchor;
    void setCursorPosition(qsizetype position, Anchor anchor = Anchor::Move);
    bool hasSelection() const { return m_document.hasSelection(); }
    QString selectedText() const { return m_document.selectedText(); }

    // Replaces the selection by text, as pasting does (line breaks become CR LF).
    void insertText(QStringView text) { m_view.controller().insertText(text); }
    void replaceRange(qsizetype position, qsizetype length, QStringView text);
    void selectAll() { m_view.controller().selectAll(); }
    void cut() { m_view.controller().cut(); }
    void copy() const { m_view.controller().copy(); }
    void paste() { m_view.controller().paste(); }
    void undo() { m_view.controller().undo(); }
    void redo() { m_view.controller().redo(); }
    bool isUndoAvailable() const { return m_document.canUndo(); }
    bool isRedoAvailable() const { return m_document.canRedo(); }

    // The caret's rectangle and the position under a point, in the widget's coordinates.
    QRect cursorRect() const { return characterRect(m_document.cursor()); }
    QRect characterRect(qsizetype position) const { return m_view.viewport().characterRect(position); }
    qsizetype positionAt(QPoint point) const { return m_view.viewport().positionAt(point); }
    // The segment of the line that holds a position: where the accessible text looks for
    // boundaries around it.
    std::pair<qsizetype, qsizetype> segmentAround(qsizetype position) const;

    // A menu with the entries of Qt's own editors, in the application's language.
    QMenu *createContextMenu();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // How many laid-out segments the panel holds now: about the rows on screen.
    qsizetype layoutsHeld() const { return m_view.cache().held(); }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    class Surface : public editor::Surface {
    public:
        explicit Surface(TextPanel &panel) : m_panel(panel) {}
        QRect area() const override { return m_panel.contentsRect(); }
        QFont font() const override { return m_panel.font(); }
        int cursorWidth() const override;
        bool hasFocus() const override { return m_panel.hasFocus(); }
        void repaint() override { m_panel.update(); }

    private:
        TextPanel &m_panel;
    };

    void changed(const editor::Change &change);
    void restartBlink();

    Surface m_surface{*this};
    editor::TextDocument m_document;
    editor::TextView m_view{m_document, m_surface};
    // After the view, which subscribed when it was made.
    editor::Subscription m_following =
        m_document.subscribe([this](const editor::Change &change) { changed(change); });

    // Where the caret and the anchor stood after the change last reported.
    CaretAndAnchor m_reported;
    QBasicTimer m_blink;
    bool m_caretShown = true;
};

} // namespace gui
