// Caret steps by character, word and row, and word search on long lines, without a widget.
#include "ViewFixture.h"

using namespace Qt::StringLiterals;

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
    // A hex dump: one line of 40 segments of 4096 units and no space, so every segment
    // ends at a multiple of 4096.
    const qsizetype length = 40 * 4096;
    document.setText(QString(length, u'f'));
    const qsizetype middle = 20 * 4096 + 17; // in the 21st segment
    const qsizetype start = motion.wordStart(middle);
    const qsizetype end = motion.wordEnd(middle);
    EXPECT_EQ(start, 20 * 4096);
    EXPECT_EQ(end, 21 * 4096);
    // Word steps cross such a word a segment at a time.
    EXPECT_EQ(motion.stepWord(middle, true), 21 * 4096 + 17);
}
