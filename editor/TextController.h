#pragma once

#include "editor/CaretMotion.h"
#include "editor/KeyCommands.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QVariant>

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
    TextController(TextDocument &document, LayoutCache &cache, Viewport &viewport, const CaretMotion &motion,
                   Surface &surface);

    // The view has followed a change of the document: a composition begun on a replaced
    // text is forgotten; otherwise the input method learns where the caret and the text
    // around it are now. The one place either happens.
    void follow(const Change &change);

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

private:
    enum class Unit { Character, Word, Line };
    void beginAction(bool keepColumn = false);
    // Ends an input method's composition: the input method commits it, or it is dropped.
    void finishPreedit();
    // Forgets a composition that belongs to a text that was replaced.
    void resetPreedit();
    void moveCaret(qsizetype position, bool select);
    void edit(qsizetype position, qsizetype length, QStringView text, Merge merge);
    void updatePrimarySelection() const;
    void offerSelection(QClipboard::Mode mode) const;

    TextDocument &m_document;
    LayoutCache &m_cache;
    Viewport &m_viewport;
    const CaretMotion &m_motion;
    Surface &m_surface;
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
