/*
 * Maps key events to editing commands through one constant table, and tells which keys the editor
 * claims from window shortcuts and which ones type text. Lookups scan the table from the top with
 * matches, so where two rows fit the same event, find returns the earlier one. typesText does not
 * consult the table; it judges the event's text and modifiers alone.
 */
#include "editor/KeyCommands.h"

#include <QKeyEvent>

#include <algorithm>
#include <iterator>

namespace editor {

namespace {

using Key = QKeySequence;

constexpr Qt::KeyboardModifiers ShiftOrControl = Qt::ShiftModifier | Qt::ControlModifier;

// In the order they are tried: moves first, then the commands, then the editing keys.
const KeyBinding Table[] = {
    {Key::MoveToNextChar, 0, {}, Command::NextCharacter},
    {Key::MoveToPreviousChar, 0, {}, Command::PreviousCharacter},
    {Key::MoveToNextWord, 0, {}, Command::NextWord, false, true},
    {Key::MoveToPreviousWord, 0, {}, Command::PreviousWord, false, true},
    {Key::MoveToNextLine, 0, {}, Command::NextRow},
    {Key::MoveToPreviousLine, 0, {}, Command::PreviousRow},
    {Key::MoveToNextPage, 0, {}, Command::NextPage},
    {Key::MoveToPreviousPage, 0, {}, Command::PreviousPage},
    {Key::MoveToStartOfLine, 0, {}, Command::StartOfRow},
    {Key::MoveToEndOfLine, 0, {}, Command::EndOfRow},
    {Key::MoveToStartOfBlock, 0, {}, Command::StartOfLine},
    {Key::MoveToEndOfBlock, 0, {}, Command::EndOfLine},
    {Key::MoveToStartOfDocument, 0, {}, Command::StartOfText, false, true},
    {Key::MoveToEndOfDocument, 0, {}, Command::EndOfText, false, true},
    {Key::SelectNextChar, 0, {}, Command::NextCharacter, true},
    {Key::SelectPreviousChar, 0, {}, Command::PreviousCharacter, true},
    {Key::SelectNextWord, 0, {}, Command::NextWord, true, true},
    {Key::SelectPreviousWord, 0, {}, Command::PreviousWord, true, true},
    {Key::SelectNextLine, 0, {}, Command::NextRow, true},
    {Key::SelectPreviousLine, 0, {}, Command::PreviousRow, true},
    {Key::SelectNextPage, 0, {}, Command::NextPage, true},
    {Key::SelectPreviousPage, 0, {}, Command::PreviousPage, true},
    {Key::SelectStartOfLine, 0, {}, Command::StartOfRow, true},
    {Key::SelectEndOfLine, 0, {}, Command::EndOfRow, true},
    {Key::SelectStartOfBlock, 0, {}, Command::StartOfLine, true},
    {Key::SelectEndOfBlock, 0, {}, Command::EndOfLine, true},
    {Key::SelectStartOfDocument, 0, {}, Command::StartOfText, true, true},
    {Key::SelectEndOfDocument, 0, {}, Command::EndOfText, true, true},
    {Key::SelectAll, 0, {}, Command::SelectAll, false, true},
    {Key::Undo, 0, {}, Command::Undo, false, true},
    {Key::Redo, 0, {}, Command::Redo, false, true},
    {Key::Copy, 0, {}, Command::Copy, false, true},
    {Key::Cut, 0, {}, Command::Cut, false, true},
    {Key::Paste, 0, {}, Command::Paste, false, true},
    {Key::UnknownKey, Qt::Key_Backspace, Qt::ShiftModifier, Command::DeletePrevious},
    {Key::Delete, 0, {}, Command::DeleteNext, false, true},
    {Key::DeleteStartOfWord, 0, {}, Command::DeleteStartOfWord, false, true},
    {Key::DeleteEndOfWord, 0, {}, Command::DeleteEndOfWord, false, true},
    {Key::UnknownKey, Qt::Key_Return, ShiftOrControl, Command::NewLine},
    {Key::UnknownKey, Qt::Key_Enter, ShiftOrControl, Command::NewLine},
};

// The allowed modifiers may be held but need not be. Shift+Backspace and plain Backspace both
// match the Backspace row; Ctrl+Backspace leaves Control over and does not. The keypad flag is
// dropped first, because Enter on the number pad carries it.
bool matches(const KeyBinding &binding, const QKeyEvent *event)
{
    if (binding.sequence != Key::UnknownKey)
        return event->matches(binding.sequence);
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return event->key() == binding.key && !(modifiers & ~binding.allowed);
}

} // namespace

std::span<const KeyBinding> KeyCommands::table()
{
    return Table;
}

std::optional<KeyBinding> KeyCommands::find(const QKeyEvent *event)
{
    const auto found = std::find_if(std::begin(Table), std::end(Table),
                                    [&](const KeyBinding &b) { return matches(b, event); });
    if (found == std::end(Table))
        return std::nullopt;
    return *found;
}

bool KeyCommands::overridesShortcut(const QKeyEvent *event)
{
    // Qt numbers its non-character keys from Key_Escape up, so a smaller code is a character key.
    // With any modifier held, the table alone decides.
    if (event->modifiers() == Qt::NoModifier && event->key() < Qt::Key_Escape)
        return true;
    // The flag is tested along with the match, so plain arrow moves, which lack it, are not
    // claimed here.
    return std::any_of(std::begin(Table), std::end(Table),
                       [&](const KeyBinding &b) { return b.overridesShortcut && matches(b, event); });
}

bool KeyCommands::typesText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Format characters such as U+200D do not count as printable, and some layouts produce them
    // with Ctrl+Shift, so they are accepted before the modifiers are looked at.
    if (c.category() == QChar::Other_Format)
        return true;
    // Compared for equality, not as a mask: Ctrl+Alt passes, which is how AltGr can arrive on
    // Windows.
    if (event->modifiers() == Qt::ControlModifier
        || event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    // A character beyond U+FFFF arrives as two surrogates, and neither is printable alone, so the
    // pair is tested. Return and Tab give control characters and fail.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
        || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

QKeySequence::StandardKey KeyCommands::sequenceOf(Command command)
{
    // Moves appear twice, plain and selecting, and the plain row is wanted. Commands bound only by
    // key code, such as NewLine, give UnknownKey.
    const auto found = std::find_if(std::begin(Table), std::end(Table), [&](const KeyBinding &b) {
        return b.command == command && !b.select && b.sequence != Key::UnknownKey;
    });
    return found == std::end(Table) ? Key::UnknownKey : found->sequence;
}

} // namespace editor
