// The one key table: key presses, the window's shortcut override and the menu's shortcuts.
#include "editor/KeyCommands.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using editor::Command;
using editor::KeyCommands;

// Each row is one key press, put to both find() and overridesShortcut() as the same event, so a
// change to one answer can't pass without the other being checked. The last two checks go the
// other way, from a command to its key sequence.
TEST(KeyCommands, OneTableServesKeysShortcutsAndMenus)
{
    struct Row {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<Command> command;
        // Compared just where a binding is found; in rows with nullopt the value has no effect.
        bool select;
        bool overridesShortcut;
    };
    // Having a command and overriding a shortcut are separate answers: Ctrl+Enter has a command
    // and doesn't override, while the plain letter overrides and has no command.
    const Row rows[] = {
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, {}, Command::DeletePrevious, false, false},
        {"shift backspace", Qt::Key_Backspace, Qt::ShiftModifier, {}, Command::DeletePrevious, false, false},
        {"ctrl backspace", Qt::Key_Backspace, Qt::ControlModifier, {}, Command::DeleteStartOfWord, false, true},
        {"ctrl enter", Qt::Key_Return, Qt::ControlModifier, {}, Command::NewLine, false, false},
        {"alt enter", Qt::Key_Return, Qt::AltModifier, {}, std::nullopt, false, false},
        {"shift end", Qt::Key_End, Qt::ShiftModifier, {}, Command::EndOfRow, true, false},
        {"ctrl z", Qt::Key_Z, Qt::ControlModifier, u"\x1a"_s, Command::Undo, false, true},
        {"a letter", Qt::Key_A, Qt::NoModifier, u"a"_s, std::nullopt, false, true},
        {"tab", Qt::Key_Tab, Qt::NoModifier, u"\t"_s, std::nullopt, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QKeyEvent event(QEvent::KeyPress, row.key, row.modifiers, row.text);
        const auto binding = KeyCommands::find(&event);
        // Fatal on a mismatch, since *row.command below needs a value whenever a binding was
        // found.
        ASSERT_EQ(binding.has_value(), row.command.has_value());
        if (binding) {
            EXPECT_EQ(binding->command, *row.command);
            EXPECT_EQ(binding->select, row.select);
        }
        EXPECT_EQ(KeyCommands::overridesShortcut(&event), row.overridesShortcut);
    }
    EXPECT_EQ(KeyCommands::sequenceOf(Command::Undo), QKeySequence::Undo);
    // NewLine is found from Ctrl+Enter above, yet is expected to report no standard key.
    EXPECT_EQ(KeyCommands::sequenceOf(Command::NewLine), QKeySequence::UnknownKey);
}
