#pragma once

#include <QKeySequence>

#include <optional>
#include <span>

class QKeyEvent;

namespace editor {

enum class Command {
    NextCharacter, PreviousCharacter, NextWord, PreviousWord,
    NextRow, PreviousRow, NextPage, PreviousPage,
    StartOfRow, EndOfRow, StartOfLine, EndOfLine, StartOfText, EndOfText,
    SelectAll, Undo, Redo, Copy, Cut, Paste,
    DeletePrevious, DeleteNext, DeleteStartOfWord, DeleteEndOfWord, NewLine,
};

// One row of the editor's key table: a standard key sequence, or a key with the
// modifiers it allows (for keys the standard sequences have no name for).
struct KeyBinding {
    QKeySequence::StandardKey sequence = QKeySequence::UnknownKey;
    int key = 0;
    Qt::KeyboardModifiers allowed = {};
    Command command;
    bool select = false;          // a move that extends the selection
    bool overridesShortcut = false; // taken from the window's shortcuts while editing
};

// The one table from keys to editing commands: it serves key presses, the window's
// shortcut override and the shortcuts shown in the context menu.
class KeyCommands {
public:
    static std::span<const KeyBinding> table();
    // The first binding the key press matches.
    static std::optional<KeyBinding> find(const QKeyEvent *event);
    // Whether the key belongs to the editor rather than to a shortcut of the window: an
    // editing key of the table, or a plain key that types.
    static bool overridesShortcut(const QKeyEvent *event);
    // Whether a key press types its text, as the toolkit's editors decide it.
    static bool typesText(const QKeyEvent *event);
    // The standard key that runs a command, for a menu's shortcut column.
    static QKeySequence::StandardKey sequenceOf(Command command);
};

} // namespace editor
