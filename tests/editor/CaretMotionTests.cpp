// The editor's view parts without a widget: caret steps, word search on long lines, the
// one mapping between text and layout positions (with a preedit), and the key table.
#include "editor/CaretMotion.h"
#include "editor/KeyCommands.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using editor::Command;
using editor::KeyCommands;

namespace {

class FixedSurface : public editor::Surface {
public:
    QRect area() const override { return {0, 0, 200, 100}; }
    QFont font() const override
    {
        QFont f;
        f.setFamilies({u"DejaVu Sans"_s});
        f.setPixelSize(11);
        return f;
    }
    int cursorWidth() const override { return 1; }
};

class ViewParts : public ::testing::Test {
protected:
    FixedSurface surface;
    editor::TextDocument document;
    editor::LayoutCache cache{document, surface};
    editor::Viewport viewport{cache, surface};
    editor::CaretMotion motion{cache, viewport};

    void SetUp() override
    {
        document.subscribe([this](const editor::Change &change) {
            cache.apply(change);
            viewport.apply(change);
        });
    }
};

} // namespace

TEST_F(ViewParts, CaretStepsCrossWholeCharacters)
{
    struct Row {
        const char *name;
        QString text;
        qsizetype from;
        enum { CharForward, CharBack, WordForward, WordBack } step;
        qsizetype want;
    };
    const Row rows[] = {
        {"over a line break", u"ab\r\ncd"_s, 2, Row::CharForward, 4},
        {"back over a line break", u"ab\r\ncd"_s, 4, Row::CharBack, 2},
        {"over a surrogate pair", u"a\U0001F600b"_s, 1, Row::CharForward, 3},
        {"over a letter with its accent", u"e\u0301x"_s, 0, Row::CharForward, 2},
        {"to the next word", u"one two, three"_s, 0, Row::WordForward, 4},
        {"back to the word's start", u"one two"_s, 6, Row::WordBack, 4},
        {"a word to the next line", u"ab\r\ncd"_s, 2, Row::WordForward, 4},
        {"nothing past the end", u"ab"_s, 2, Row::CharForward, 2},
        {"nothing before the start", u"ab"_s, 0, Row::WordBack, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        document.setText(row.text);
        qsizetype got = -1;
        switch (row.step) {
        case Row::CharForward: got = motion.stepCharacter(row.from, true); break;
        case Row::CharBack: got = motion.stepCharacter(row.from, false); break;
        case Row::WordForward: got = motion.stepWord(row.from, true); break;
        case Row::WordBack: got = motion.stepWord(row.from, false); break;
        }
        EXPECT_EQ(got, row.want);
    }
}

TEST_F(ViewParts, RowsWrapAndUpAndDownKeepTheColumn)
{
    // Words of the same letters, so that a column is the same x on every row.
    const QString words = u"abc "_s.repeated(15) + u"abc"_s;
    document.setText(words + u"\r\n"_s + words);
    const qsizetype start = motion.rowStart(5);
    const qsizetype end = motion.rowEnd(5);
    EXPECT_EQ(start, 0);
    EXPECT_GT(end, 5);
    EXPECT_LT(end, words.size()) << "the first line does not wrap at 200 pixels";
    EXPECT_EQ(words[end], u' ') << "a wrapped row ends before its space";
    EXPECT_EQ(motion.rowStart(end + 1), end + 1);

    int x = -1;
    const qsizetype down = motion.verticalMove(5, 1, x);
    EXPECT_EQ(down, end + 1 + 5) << "the column is not kept on the next row";
    EXPECT_EQ(motion.verticalMove(down, -1, x), 5);
    EXPECT_EQ(motion.verticalMove(0, -1, x), 0) << "moved above the first row";
}

TEST_F(ViewParts, WordSearchStaysInsideItsSegment)
{
    // A hex dump: one line of tens of thousands of units with no space.
    const qsizetype length = 40 * editor::LayoutCache::SegmentSize;
    document.setText(QString(length, u'f'));
    const qsizetype middle = length / 2 + 17;
    const editor::Segment segment = cache.segmentOf(middle);
    const qsizetype start = motion.wordStart(middle);
    const qsizetype end = motion.wordEnd(middle);
    EXPECT_EQ(start, cache.segmentStart(segment));
    EXPECT_EQ(end, cache.segmentEnd(segment));
    EXPECT_LE(end - start, editor::LayoutCache::SegmentSize);
    // Word steps cross such a word a segment at a time.
    EXPECT_EQ(motion.stepWord(middle, true), middle + editor::LayoutCache::SegmentSize);
}

TEST_F(ViewParts, OneMappingBetweenTextAndLayoutWithAPreedit)
{
    document.setText(u"ab\r\ncd"_s);
    document.setCaret(5); // between c and d
    cache.setPreedit(u"xyz"_s, 1, {});
    const editor::Segment line1{1, 0};
    struct Row {
        qsizetype text;
        int display;
    };
    for (const Row row : {Row{4, 0}, Row{5, 1}, Row{6, 5}}) {
        EXPECT_EQ(cache.toDisplay(line1, row.text), row.display) << "text " << row.text;
        EXPECT_EQ(cache.toText(line1, row.display), row.text) << "display " << row.display;
    }
    // Inside the preedit is the caret; other lines have none.
    EXPECT_EQ(cache.toText(line1, 3), 5);
    EXPECT_EQ(cache.toDisplay({0, 0}, 2), 2);
    EXPECT_EQ(cache.layout(line1).text(), u"cd"_s);
    EXPECT_EQ(cache.layout(line1).preeditAreaText(), u"xyz"_s);
    // The preedit's cursor is part of the caret's rectangle.
    const QRect withPreedit = viewport.characterRect(5);
    cache.clearPreedit();
    EXPECT_GT(withPreedit.x(), viewport.characterRect(5).x());
}

TEST(KeyCommands, OneTableServesKeysShortcutsAndMenus)
{
    struct Row {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::optional<Command> command;
        bool select;
        bool overridesShortcut;
    };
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
        ASSERT_EQ(binding.has_value(), row.command.has_value());
        if (binding) {
            EXPECT_EQ(binding->command, *row.command);
            EXPECT_EQ(binding->select, row.select);
        }
        EXPECT_EQ(KeyCommands::overridesShortcut(&event), row.overridesShortcut);
    }
    EXPECT_EQ(KeyCommands::sequenceOf(Command::Undo), QKeySequence::Undo);
    EXPECT_EQ(KeyCommands::sequenceOf(Command::NewLine), QKeySequence::UnknownKey);
}
