#pragma once

#include "editor/CaretMotion.h"
#include "editor/KeyCommands.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QVariant>

#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace editor {

// What the user does to the text, from the events a widget hands on: commands from the
// key table, selecting by character, word and line with the mouse, scrolling, the input
// method and the clipboard. Changes the text only through the document.
class TextController {
public:
    TextController(TextDocument &document, LayoutCache &cache, Viewport &viewport);

    // Called when the view has to be drawn again for something that is not a change of
    // the document (a preedit, a scroll).
    void setRepaint(std::function<void()> repaint) { m_repaint = std::move(repaint); }
    // Whether the widget has the keyboard focus: the input method is spoken to only then.
    void setFocused(bool focused) { m_focused = focused; }

    // Each returns whether it used the event.
    bool keyPress(const QKeyEvent *event);
    bool mousePress(const QMouseEvent *event);
    void mouseMove(const QMouseEvent *event);
    void mouseRelease(const QMouseEvent *event);
    bool mouseDoubleClick(const QMouseEvent *event);
    bool wheel(const QWheelEvent *event);
    void inputMethod(const QInputMethodEvent *event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

    void run(Command command, bool select = false);
    void setCaret(qsizetype position, Anchor anchor = Anchor::Move);
    // Replaces the selection by text, as pasting does (line breaks become CR LF).
    void insertText(QStringView text);
    void replaceRange(qsizetype position, qsizetype length, QStringView text);
    void removeSelection();
    void selectAll();
    void copy() const;
    void cut();
    void paste();
    void undo();
    void redo();

    // Ends an input method's composition before the caret or the text changes under it:
    // the input method commits it, or it is dropped.
    void finishPreedit();
    // Forgets a composition that belongs to a text being replaced.
    void resetPreedit();

private:
    enum class Unit { Character, Word, Line };
    void moveCaret(qsizetype position, bool select, bool keepPreferredX = false);
    void edit(qsizetype position, qsizetype length, QStringView text, Merge merge);
    void updatePrimarySelection() const;
    void offerSelection(QClipboard::Mode mode) const;
    void repaint() const;

    TextDocument &m_document;
    LayoutCache &m_cache;
    Viewport &m_viewport;
    CaretMotion m_motion;
    std::function<void()> m_repaint;
    bool m_focused = false;
    int m_preferredX = -1; // kept while moving up and down

    Unit m_unit = Unit::Character;
    qsizetype m_unitAnchorStart = 0;
    qsizetype m_unitAnchorEnd = 0;
    bool m_selecting = false;
    QElapsedTimer m_doubleClickTime;
    QPoint m_doubleClickPoint;

    // What a wheel or a touchpad gave that did not add up to a whole row yet.
    qreal m_wheelRows = 0;
    int m_wheelPixels = 0;
};

} // namespace editor
