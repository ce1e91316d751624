// The undo history on its own: which edits join a step, what undo and redo hand back.
#include "editor/EditHistory.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using editor::Edit;
using editor::EditHistory;
using editor::Merge;

TEST(EditHistory, JoinsOnlyEditsThatFollowEachOther)
{
    // joined: the one step undo hands back when the two edits join.
    struct Row {
        const char *name;
        Edit first, second;
        Merge merge;
        std::optional<Edit> joined;
    };
    const Row rows[] = {
        {"letters typed one after another", {0, {}, u"a"_s}, {1, {}, u"b"_s}, Merge::Typing, Edit{0, {}, u"ab"_s}},
        {"a letter typed elsewhere", {0, {}, u"a"_s}, {5, {}, u"b"_s}, Merge::Typing, {}},
        {"a space after a word joins it", {0, {}, u"ab"_s}, {2, {}, u" "_s}, Merge::Typing, Edit{0, {}, u"ab "_s}},
        {"a word after a space starts anew", {0, {}, u"ab "_s}, {3, {}, u"c"_s}, Merge::Typing, {}},
        // Backspace took the e at 5, then the d before it at 4: "de" removed at 4.
        {"backspaces going back", {5, u"e"_s, {}}, {4, u"d"_s, {}}, Merge::Backspace, Edit{4, u"de"_s, {}}},
        {"a backspace elsewhere", {5, u"e"_s, {}}, {1, u"b"_s, {}}, Merge::Backspace, {}},
        // Delete took the c at 2, then the d that moved up to 2: "cd" removed at 2.
        {"deletes in place", {2, u"c"_s, {}}, {2, u"d"_s, {}}, Merge::Delete, Edit{2, u"cd"_s, {}}},
        {"replacements never", {0, u"a"_s, u"b"_s}, {1, {}, u"c"_s}, Merge::None, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EditHistory history;
        history.record(row.first, row.merge);
        history.record(row.second, row.merge);
        const auto last = history.undo();
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(history.canUndo(), !row.joined);
        if (row.joined) {
            EXPECT_EQ(last->position, row.joined->position);
            EXPECT_EQ(last->removed, row.joined->removed);
            EXPECT_EQ(last->inserted, row.joined->inserted);
        }
    }
}

TEST(EditHistory, UndoAndRedoHandStepsBackAndForthAndANewEditEndsRedo)
{
    EditHistory history;
    history.record({0, {}, u"one"_s, 0, 0}, Merge::None);
    history.record({3, {}, u"two"_s, 3, 3}, Merge::None);
    history.closeGroup();
    EXPECT_FALSE(history.canRedo());

    const auto two = history.undo();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->inserted, u"two"_s);
    EXPECT_EQ(two->cursorBefore, 3);
    EXPECT_TRUE(history.canRedo());
    const auto again = history.redo();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->inserted, u"two"_s);

    history.undo();
    history.record({3, {}, u"x"_s, 3, 3}, Merge::Typing);
    EXPECT_FALSE(history.canRedo()) << "a new edit keeps a redo that no longer fits";

    // Undo and redo close the step: what is typed next is a step of its own.
    EditHistory typing;
    typing.record({0, {}, u"ab"_s}, Merge::Typing);
    typing.record({2, {}, u"c"_s}, Merge::Typing);
    typing.undo();
    typing.redo();
    typing.record({3, {}, u"d"_s}, Merge::Typing);
    const auto d = typing.undo();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->inserted, u"d"_s);
    const auto abc = typing.undo();
    ASSERT_TRUE(abc);
    EXPECT_EQ(abc->inserted, u"abc"_s);
    EXPECT_FALSE(typing.canUndo());
}
