#pragma once

#include "gui/TextBuffer.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QFrame>
#include <QInputMethodEvent>
#include <QTextLayout>

#include <map>
#include <memory>
#include <vector>

class QMenu;

namespace gui {

// A plain-text memo panel: word wrap at its width, no scroll bars, Tab moves focus, the
// text kept exactly as set or typed (CR LF between lines). Only the lines on screen are
// laid out, and the scroll position is a row of a line, so nothing needs the height of the
// whole text.
//
// A line longer than 4096 units is laid out in segments that each start a new row: a
// segment ends after the last space within 256 units before each multiple of 4096 (else
// exactly there, never inside a surrogate pair). So in such a line a row may end early
// at a segment's end, and a word longer than that lookback is cut there; an edit early
// in the line can shift where later segments end. Lines up to 4096 units wrap as in any
// memo.
class TextPanel : public QFrame {
    Q_OBJECT
public:
    explicit TextPanel(QWidget *parent = nullptr);
    ~TextPanel() override;

    const TextBuffer &buffer() const { return m_buffer; }
    QString text() const { return m_buffer.text(); }
    // Takes the text over; the caret goes to the start and the history is forgotten.
    void setText(QString text);

    qsizetype cursorPosition() const { return m_cursor; }
    qsizetype anchorPosition() const { return m_anchor; }
    // Moves the caret; with KeepAnchor the selection runs from the anchor to it. A
    // position inside a CR LF or a surrogate pair goes to its start.
    enum class Anchor { Move, Keep };
    void setCursorPosition(qsizetype position, Anchor anchor = Anchor::Move);
    bool hasSelection() const { return m_cursor != m_anchor; }
    QString selectedText() const;

    // Replaces the selection by text, as pasting does (line breaks become CR LF).
    void insertText(QStringView text);
    void replaceRange(qsizetype position, qsizetype length, QStringView text);
    void selectAll();
    void cut();
    void copy() const;
    void paste();
    void undo();
    void redo();
    bool isUndoAvailable() const { return !m_undo.empty(); }
    bool isRedoAvailable() const { return !m_redo.empty(); }

    // The caret's rectangle and the position under a point, in the widget's coordinates.
    QRect cursorRect() const;
    QRect characterRect(qsizetype position) const;
    qsizetype positionAt(QPoint point) const;

    // A menu with the entries of Qt's own editors, in the application's language.
    QMenu *createContextMenu();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // How many laid-out segments the panel holds now: about the rows on screen.
    qsizetype layoutsHeld() const { return qsizetype(m_layouts.size()); }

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
    // A piece of a line laid out on its own: a whole line unless the line is very long.
    struct Segment {
        qsizetype line = 0;
        qsizetype index = 0;
        auto operator<=>(const Segment &) const = default;
    };
    // One wrapped row on screen.
    struct Row {
        Segment segment;
        int row = 0;
        auto operator<=>(const Row &) const = default;
    };
    enum class Unit { Character, Word, Line };
    struct Edit {
        qsizetype position;
        QString removed;
        QString inserted;
        qsizetype cursorBefore;
        qsizetype anchorBefore;
    };
    enum class Merge { None, Typing, Backspace, Delete };
    enum class History { Undo, Redo };
    void replay(History direction);

    // Segments of lines and their layouts.
    qsizetype segmentCount(qsizetype line) const;
    qsizetype segmentStart(Segment segment) const; // a text position
    qsizetype segmentEnd(Segment segment) const;
    Segment segmentOf(qsizetype position) const;
    QTextLayout &layout(Segment segment) const;
    void dropLayouts();
    int preeditShift(Segment segment, qsizetype position) const;

    // Rows.
    bool nextRow(Row &row) const;
    bool previousRow(Row &row) const;
    Row rowOf(qsizetype position) const;
    QTextLine textLine(const Row &row) const { return layout(row.segment).lineAt(row.row); }
    QPoint origin() const;
    int pageRows() const;
    void clampTop();
    void ensureCaretVisible();
    void scrollRows(int rows);

    // Caret movement.
    qsizetype stepCharacter(qsizetype position, bool forward) const;
    qsizetype stepWord(qsizetype position, bool forward) const;
    qsizetype wordEnd(qsizetype position) const;
    qsizetype wordStart(qsizetype position) const;
    qsizetype rowStart(qsizetype position) const;
    qsizetype rowEnd(qsizetype position) const;
    qsizetype verticalMove(qsizetype position, int rows);
    qsizetype snap(qsizetype position) const;
    void moveCaret(qsizetype position, bool select);
    bool handleMoveKey(QKeyEvent *event);

    // Editing.
    void edit(qsizetype position, qsizetype length, QStringView text, Merge merge);
    void replaceInBuffer(qsizetype position, qsizetype length, QStringView text);
    void removeSelection(Merge merge = Merge::None);
    void caretChanged();
    void textChanged();
    void updatePrimarySelection() const;
    void restartBlink();

    TextBuffer m_buffer;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
    int m_preferredX = -1; // kept while moving up and down
    Row m_top;

    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QInputMethodEvent::Attribute> m_preeditAttributes;

    mutable std::map<Segment, std::unique_ptr<QTextLayout>> m_layouts;

    std::vector<Edit> m_undo;
    std::vector<Edit> m_redo;
    Merge m_merge = Merge::None;

    QBasicTimer m_blink;
    bool m_caretShown = true;
    Unit m_unit = Unit::Character;
    qsizetype m_unitAnchorStart = 0;
    qsizetype m_unitAnchorEnd = 0;
    bool m_selecting = false;
    QElapsedTimer m_doubleClickTime;
    QPoint m_doubleClickPoint;
};

} // namespace gui
