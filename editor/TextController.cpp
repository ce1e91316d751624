/*
 * Turns key, mouse, wheel and input method events into caret moves, selections, edits and
 * scrolling of one document. An action first goes through beginAction, which ends a running
 * composition and so may itself change text and caret; positions are therefore read after it.
 * Edits go on to the document, which sets the caret and announces the change to its listeners, and
 * follow() then brings the input method up to date. A mouse press or double click stores a unit
 * and an anchor range, which later moves extend until the release.
 */
#include "editor/TextController.h"

#include "editor/OfferedText.h"
#include "textfile/LineBreaks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QWheelEvent>

#include <algorithm>

namespace editor {

// Only references are kept, so all five objects must outlive the controller.
TextController::TextController(TextDocument &document, LayoutCache &cache, Viewport &viewport,
                               const CaretMotion &motion, Surface &surface)
    : m_document(document), m_cache(cache), m_viewport(viewport), m_motion(motion), m_surface(surface)
{
}

// Keys -----------------------------------------------------------------------------------

bool TextController::keyPress(const QKeyEvent *event)
{
    // Bindings are looked up before typed text, so a key that would satisfy both runs its command
    // and inserts nothing.
    if (const std::optional<KeyBinding> binding = KeyCommands::find(event)) {
        run(binding->command, binding->select);
        return true;
    }
    if (KeyCommands::typesText(event)) {
        beginAction();
        // Read after beginAction, as a word committed there moves the caret. Typing over a
        // selection is recorded with Merge::None, typing at a bare caret with Merge::Typing.
        const qsizetype length = m_document.selectionEnd() - m_document.selectionStart();
        edit(m_document.selectionStart(), length, event->text(), length ? Merge::None : Merge::Typing);
        return true;
    }
    return false;
}

// Commands that break out of the switch only move the caret or the selection, and end by offering
// the primary selection. Those that return edit the text or use the clipboard, and skip that
// offer.
void TextController::run(Command command, bool select)
{
    // Moving up or down keeps the column the moves began at.
    beginAction(command == Command::NextRow || command == Command::PreviousRow || command == Command::NextPage
                || command == Command::PreviousPage);
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype cursor = m_document.cursor();
    const qsizetype line = buffer.lineOf(cursor);
    // The first vertical move after any other action passes -1, as beginAction has reset the
    // column; the moves that follow pass on what m_preferredX holds.
    auto vertical = [&](int rows) {
        moveCaret(m_motion.verticalMove(cursor, rows, m_preferredX), select);
    };
    switch (command) {
    case Command::NextCharacter:
        // A plain step with a selection goes to its edge instead of one character on: with 3 to 8
        // selected, NextCharacter lands on 8 and PreviousCharacter on 3, whichever end the caret
        // is at.
        moveCaret(m_document.hasSelection() && !select ? m_document.selectionEnd()
                                                        : m_motion.stepCharacter(cursor, true), select);
        break;
    case Command::PreviousCharacter:
        moveCaret(m_document.hasSelection() && !select ? m_document.selectionStart()
                                                        : m_motion.stepCharacter(cursor, false), select);
        break;
    case Command::NextWord: moveCaret(m_motion.stepWord(cursor, true), select); break;
    case Command::PreviousWord: moveCaret(m_motion.stepWord(cursor, false), select); break;
    case Command::NextRow: vertical(1); break;
    case Command::PreviousRow: vertical(-1); break;
    case Command::NextPage:
    case Command::PreviousPage: {
        // One signed count serves both the caret and the view: with 30 rows to a page,
        // PreviousPage moves each by -30. The target is worked out before the view scrolls.
        const int rows = m_viewport.pageRows() * (command == Command::NextPage ? 1 : -1);
        const qsizetype target = m_motion.verticalMove(cursor, rows, m_preferredX);
        m_viewport.scrollRows(rows);
        moveCaret(target, select);
        break;
    }
    case Command::StartOfRow: moveCaret(m_motion.rowStart(cursor), select); break;
    case Command::EndOfRow: moveCaret(m_motion.rowEnd(cursor), select); break;
    case Command::StartOfLine: moveCaret(buffer.lineStart(line), select); break;
    case Command::EndOfLine: moveCaret(buffer.lineStart(line) + buffer.lineLength(line), select); break;
    case Command::StartOfText: moveCaret(0, select); break;
    case Command::EndOfText: moveCaret(buffer.size(), select); break;
    case Command::SelectAll: selectAll(); break;
    case Command::Undo: undo(); return;
    case Command::Redo: redo(); return;
    case Command::Copy: copy(); return;
    case Command::Cut: cut(); return;
    case Command::Paste: paste(); return;
    case Command::DeletePrevious:
        if (m_document.hasSelection()) {
            removeSelection();
        } else if (cursor > 0) {
            // The document widens the unit before the caret to its whole character: a
            // CR LF, a surrogate pair.
            edit(cursor - 1, 1, {}, Merge::Backspace);
        }
        return;
    // If stepCharacter returns the cursor itself, the length is 0 and the document returns early,
    // with no undo step and no announcement.
    case Command::DeleteNext:
        if (m_document.hasSelection())
            removeSelection();
        else
            edit(cursor, m_motion.stepCharacter(cursor, true) - cursor, {}, Merge::Delete);
        return;
    case Command::DeleteStartOfWord:
    case Command::DeleteEndOfWord: {
        // With a selection the range runs between caret and anchor, so just the selection goes.
        // Without one it runs to the word step: from caret 10 back to 6, the edit takes position 6
        // and length 4.
        const qsizetype other = m_document.hasSelection()
            ? m_document.anchor()
            : m_motion.stepWord(cursor, command == Command::DeleteEndOfWord);
        edit(std::min(cursor, other), std::abs(cursor - other), {}, Merge::None);
        return;
    }
    // edit() does not convert line breaks as insertText() does, so the CR LF is spelled out here.
    case Command::NewLine:
        edit(m_document.selectionStart(), m_document.selectionEnd() - m_document.selectionStart(), u"\r\n",
             Merge::None);
        return;
    }
    // The primary selection follows a selection once it is made, not each step of it.
    updatePrimarySelection();
}

// Caret and edits ------------------------------------------------------------------------

// A user action begins: a word being composed ends before the caret or the text changes
// under it, and the column kept for moving up and down is forgotten unless the action is
// such a move.
void TextController::beginAction(bool keepColumn)
{
    // A commit may lead straight back here through inputMethod(). That handler clears the
    // composition before it calls beginAction, so the inner call finds none and the recursion
    // ends. The inner call also forgets the column, even if the outer one is to keep it.
    finishPreedit();
    if (!keepColumn)
        m_preferredX = -1;
}

// Does not begin an action, so that vertical moves can come through here without losing their
// column.
void TextController::moveCaret(qsizetype position, bool select)
{
    m_document.setCaret(position, select ? Anchor::Keep : Anchor::Move);
}

// Any position will do: the document clamps it to the text and moves it before a CR LF or
// surrogate pair it would split.
void TextController::setCaret(qsizetype position, Anchor anchor)
{
    beginAction();
    moveCaret(position, anchor == Anchor::Keep);
}

// Every change of the text except undo and redo passes through here. Text from outside must have
// CR LF breaks by now; the document widens the range to whole characters and leaves the caret
// after the inserted text.
void TextController::edit(qsizetype position, qsizetype length, QStringView text, Merge merge)
{
    m_document.replace(position, length, text, merge);
}

// The view is read only after beginAction, so what it points to must outlive a commit by the input
// method.
void TextController::insertText(QStringView text)
{
    beginAction();
    edit(m_document.selectionStart(), m_document.selectionEnd() - m_document.selectionStart(),
         textfile::withCrLfBreaks(text), Merge::None);
}

void TextController::replaceRange(qsizetype position, qsizetype length, QStringView text)
{
    beginAction();
    // Clamped after beginAction, since a commit can change the size. The position goes first
    // because the length is limited by what follows it: in a text of 10, position 8 with length 5
    // becomes length 2.
    position = std::clamp<qsizetype>(position, 0, m_document.size());
    length = std::clamp<qsizetype>(length, 0, m_document.size() - position);
    edit(position, length, textfile::withCrLfBreaks(text), Merge::None);
}

void TextController::removeSelection()
{
    beginAction();
    edit(m_document.selectionStart(), m_document.selectionEnd() - m_document.selectionStart(), {}, Merge::None);
}

// The caret ends up at the end of the text, with the anchor at 0. The primary selection is offered
// by run(), so a direct call leaves it as it was.
void TextController::selectAll()
{
    beginAction();
    m_document.select(0, m_document.size());
}

void TextController::undo()
{
    // A composition committed here enters the history before the step back is taken, so it is part
    // of what undo sees.
    beginAction();
    m_document.undo();
}

void TextController::redo()
{
    beginAction();
    m_document.redo();
}

// Clipboard ------------------------------------------------------------------------------

void TextController::copy() const
{
    // Without a selection the clipboard keeps what it holds.
    if (!m_document.hasSelection())
        return;
    offerSelection(QClipboard::Clipboard);
}

void TextController::cut()
{
    if (!m_document.hasSelection())
        return;
    // The offer takes its range from the selection, so it has to be made before the selection is
    // removed.
    copy();
    removeSelection();
}

void TextController::paste()
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    // An empty clipboard, or one without text, leaves the selection in place instead of replacing
    // it by nothing.
    if (!text.isEmpty())
        insertText(text);
}

void TextController::updatePrimarySelection() const
{
    // Only some platforms, such as X11, have a primary selection. Losing the selection does not
    // withdraw an earlier offer.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_document.hasSelection() || !clipboard->supportsSelection())
        return;
    offerSelection(QClipboard::Selection);
}

// Callers check first that something is selected. The clipboard takes ownership of the
// OfferedText, so it is not deleted here.
void TextController::offerSelection(QClipboard::Mode mode) const
{
    // Its text is made when a program asks for it (with LF between lines, as other
    // programs expect), as it is now whatever is done to the text in between.
    QGuiApplication::clipboard()->setMimeData(
        new OfferedText(m_document.buffer(), m_document.selectionStart(),
                        m_document.selectionEnd() - m_document.selectionStart()),
        mode);
}

// Mouse ----------------------------------------------------------------------------------

bool TextController::mousePress(const QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton)
        return true; // pastes on release
    if (event->button() != Qt::LeftButton)
        return false;
    beginAction();
    const QPoint point = event->position().toPoint();
    const qsizetype position = m_viewport.positionAt(point);
    // Qt reports no triple click, so a press soon after a double click and close to it counts as
    // the third. With a drag distance of 10, a shift of (4, 5) still counts and (5, 5) does not.
    const bool tripleClick = m_doubleClickTime.isValid()
        && m_doubleClickTime.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - m_doubleClickPoint).manhattanLength() < QGuiApplication::styleHints()->startDragDistance();
    // Cleared by each left press, so a fourth quick click is a plain one again.
    m_doubleClickTime.invalidate();
    m_selecting = true;
    if (tripleClick) {
        const TextBuffer &buffer = m_document.buffer();
        const qsizetype line = buffer.lineOf(position);
        m_unit = Unit::Line;
        m_unitAnchorStart = buffer.lineStart(line);
        // The line is taken with its break, which the last line lacks: in "ab", CR LF, "cd" the
        // first line gives 0 to 4 and the second 4 to 6.
        m_unitAnchorEnd = line + 1 < buffer.lineCount() ? buffer.lineStart(line + 1)
                                                        : m_unitAnchorStart + buffer.lineLength(line);
        m_document.select(m_unitAnchorStart, m_unitAnchorEnd);
        return true;
    }
    m_unit = Unit::Character;
    m_document.setCaret(position, event->modifiers() & Qt::ShiftModifier ? Anchor::Keep : Anchor::Move);
    return true;
}

void TextController::mouseMove(const QMouseEvent *event)
{
    // The button state is tested as well, so that a drag whose release never arrived does not go
    // on selecting.
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const qsizetype position = m_viewport.positionAt(event->position().toPoint());
    const TextBuffer &buffer = m_document.buffer();
    switch (m_unit) {
    case Unit::Character:
        m_document.setCaret(position, Anchor::Keep);
        break;
    case Unit::Word:
        // The word first clicked stays selected whichever way the drag goes. With that word at 10
        // to 15, dragging into a word that ends at 22 selects 10 to 22; dragging back into one
        // that starts at 4 puts the anchor at 15 and the caret at 4.
        if (position >= m_unitAnchorStart)
            m_document.select(m_unitAnchorStart, std::max(m_motion.wordEnd(position), m_unitAnchorEnd));
        else
            m_document.select(m_unitAnchorEnd, m_motion.wordStart(position));
        break;
    case Unit::Line: {
        const qsizetype line = buffer.lineOf(position);
        if (position >= m_unitAnchorStart)
            m_document.select(m_unitAnchorStart,
                              line + 1 < buffer.lineCount() ? buffer.lineStart(line + 1) : buffer.size());
        else
            m_document.select(m_unitAnchorEnd, buffer.lineStart(line));
        break;
    }
    }
}

void TextController::mouseRelease(const QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection())
            return;
        const QString text = clipboard->text(QClipboard::Selection);
        // The caret moves first, which drops any selection, so the insertion below replaces
        // nothing. It moves even if there is no text to paste.
        setCaret(m_viewport.positionAt(event->position().toPoint()));
        if (!text.isEmpty())
            insertText(text);
        return;
    }
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        updatePrimarySelection();
    }
}

bool TextController::mouseDoubleClick(const QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    beginAction();
    const qsizetype position = m_viewport.positionAt(event->position().toPoint());
    const TextBuffer &buffer = m_document.buffer();
    // An empty line has no word to select; the caret is placed there and the anchor range below is
    // empty.
    if (buffer.lineLength(buffer.lineOf(position)) > 0) {
        const qsizetype start = m_motion.wordStart(position);
        m_document.select(start, m_motion.wordEnd(start));
    } else {
        m_document.setCaret(position);
    }
    m_unit = Unit::Word;
    // Read back from the document, which may have moved the ends off the middle of a character.
    m_unitAnchorStart = m_document.selectionStart();
    m_unitAnchorEnd = m_document.selectionEnd();
    m_selecting = true;
    m_doubleClickTime.start();
    m_doubleClickPoint = event->position().toPoint();
    updatePrimarySelection();
    return true;
}

bool TextController::wheel(const QWheelEvent *event)
{
    // A touchpad or a fine wheel sends small amounts; what does not make a row yet is
    // kept for the next event, and dropped when the direction turns.
    auto turned = [](auto kept, int delta) { return (kept > 0 && delta < 0) || (kept < 0 && delta > 0); };
    int rows = 0;
    if (const int pixels = event->pixelDelta().y()) {
        if (turned(m_wheelPixels, pixels))
            m_wheelPixels = 0;
        m_wheelPixels += pixels;
        // At least 1, as the height is a divisor below.
        const int rowHeight = std::max(1, qRound(m_cache.textLine(m_viewport.top()).height()));
        // A positive delta scrolls towards the start, hence the minus. With rows of 20 pixels, 15
        // kept and 30 new make 45: two rows, 5 kept. Division truncates towards zero, so the
        // remainder keeps its sign for the turn test.
        rows = -(m_wheelPixels / rowHeight);
        m_wheelPixels %= rowHeight;
    } else if (const int angle = event->angleDelta().y()) {
        if (turned(m_wheelRows, angle))
            m_wheelRows = 0;
        // An angle of 120 is one notch of a common wheel. With 3 lines to a notch, an angle of 30
        // gives 0.75 and no row; a second one makes 1.5, which scrolls one row and keeps 0.5.
        m_wheelRows += angle / 120.0 * QGuiApplication::styleHints()->wheelScrollLines();
        const int steps = int(m_wheelRows);
        m_wheelRows -= steps;
        rows = -steps;
    } else {
        return false;
    }
    if (rows && m_viewport.scrollRows(rows))
        m_surface.repaint();
    return true;
}

// Input method ---------------------------------------------------------------------------

void TextController::follow(const Change &change)
{
    if (change.kind == Change::Kind::Reset)
        resetPreedit();
    else if (m_surface.hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void TextController::finishPreedit()
{
    if (!m_cache.hasPreedit())
        return;
    if (m_surface.hasFocus())
        QGuiApplication::inputMethod()->commit();
    // Without focus nobody was asked to commit, so the composition is always dropped here.
    if (m_cache.hasPreedit()) {
        // The input method kept it: it is dropped, and the input method starts afresh.
        m_cache.clearPreedit();
        if (m_surface.hasFocus())
            QGuiApplication::inputMethod()->reset();
        m_surface.repaint();
    }
}

// Unlike finishPreedit, never asks for a commit, which would put the old word into the new text.
void TextController::resetPreedit()
{
    if (!m_cache.hasPreedit())
        return;
    if (m_surface.hasFocus())
        QGuiApplication::inputMethod()->reset();
    m_cache.clearPreedit();
}

void TextController::inputMethod(const QInputMethodEvent *event)
{
    // The composition so far is replaced by what the event brings.
    const bool hadPreedit = m_cache.hasPreedit();
    // Must come before beginAction, which would otherwise ask the input method to commit while its
    // own event is being handled.
    m_cache.clearPreedit();
    beginAction();
    const QString commit = textfile::withCrLfBreaks(event->commitString());
    if (!commit.isEmpty() || event->replacementLength()) {
        // As the toolkit's editors do: the selection goes first, the range to replace
        // counts from where the caret is then, and a range apart from the caret leaves
        // the caret where it stands.
        const qsizetype start = m_document.selectionStart();
        qsizetype selected = m_document.selectionEnd() - start;
        qsizetype from = start;
        qsizetype to = start;
        if (event->replacementStart() || event->replacementLength()) {
            // The range is counted as if the selection were already gone. In a text of 20 with 5
            // to 8 selected, a start of -2 and length 2 give 3 to 5 within a rest of 17. That
            // meets the caret, so one edit of length 2 + 3 replaces 3 to 8.
            const qsizetype rest = m_document.size() - selected;
            from = std::clamp<qsizetype>(start + event->replacementStart(), 0, rest);
            to = std::clamp<qsizetype>(from + event->replacementLength(), from, rest);
        }
        const bool apart = to < start || from > start;
        // Removed on its own here, so that from and to are true positions for the edit that
        // follows.
        if (selected && apart) {
            edit(start, selected, {}, Merge::None);
            selected = 0;
        }
        // The range and the selection, when it meets the caret, are one replacement.
        const qsizetype sizeBefore = m_document.size();
        const qsizetype length = to - from + selected;
        edit(from, length, commit, length ? Merge::None : Merge::Typing);
        // The edit left the caret after the inserted text, so it is put back. A range before it
        // shifts it by the change in size: caret 10, with 3 to 5 replaced by four characters, goes
        // to 12. The size is measured because the document may widen the range.
        if (from > start)
            m_document.setCaret(start);
        else if (to < start)
            m_document.setCaret(start + m_document.size() - sizeBefore);
    }
    QString preedit = event->preeditString();
    // The caret stands at the end of the composition unless a Cursor attribute places it.
    int cursor = int(preedit.size());
    QList<QTextLayout::FormatRange> formats;
    for (const QInputMethodEvent::Attribute &a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            cursor = a.start;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
            if (format.isValid())
                formats.append({a.start, a.length, format});
        }
    }
    m_cache.setPreedit(preedit, cursor, formats);
    // A composition that has just ended needs the repaint too, or it would stay on screen.
    if (hadPreedit || m_cache.hasPreedit()) {
        m_viewport.ensureVisible(m_document.cursor());
        m_surface.repaint();
    }
}

QVariant TextController::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The text around the caret: its line, or a part of a very long one.
    const TextBuffer &buffer = m_document.buffer();
    const qsizetype cursor = m_document.cursor();
    const qsizetype line = buffer.lineOf(cursor);
    const qsizetype lineStart = buffer.lineStart(line);
    // At most 512 units on each side, cut at the ends of the line. For a line that starts at 1000
    // with the caret at 3000, the text starts at 2488 and the reported cursor position is 512. The
    // positions below count from here, so they must change together with the surrounding text.
    const qsizetype from = std::max(lineStart, cursor - 512);
    const qsizetype to = std::min(lineStart + buffer.lineLength(line), cursor + 512);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorRectangle:
        return m_viewport.characterRect(cursor);
    case Qt::ImFont:
        return m_cache.surface().font();
    case Qt::ImSurroundingText:
        return buffer.mid(from, to - from);
    case Qt::ImCursorPosition:
        return int(cursor - from);
    case Qt::ImAnchorPosition:
        // An anchor outside this text is moved to its nearer end: a selection begun on an earlier
        // line reports 0.
        return int(std::clamp(m_document.anchor(), from, to) - from);
    case Qt::ImCurrentSelection: {
        // The part of the selection in the text around the caret, as the anchor is given:
        // asked for on every change, it never copies the selection of a whole big text.
        const qsizetype anchor = std::clamp(m_document.anchor(), from, to);
        return buffer.mid(std::min(anchor, cursor), std::abs(anchor - cursor));
    }
    case Qt::ImTextBeforeCursor:
        return buffer.mid(from, cursor - from);
    case Qt::ImTextAfterCursor:
        return buffer.mid(cursor, to - cursor);
    default:
        return QVariant();
    }
}

} // namespace editor
