/*
 * Checks the line break scanner, which tallies CR, LF and CR LF in bytes and in 16-bit units of
 * either byte order, and lists where lines start. Short texts are held against tallies counted by
 * hand, long random ones against the scanner's plain loops. Both tests switch the permission to
 * use AVX2, which outlives a test, so each pass sets it first and turns it back on at its end.
 */
#include "textfile/LineBreakScan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using textfile::BreakTally;

std::vector<uchar> bytesOf(const std::u16string &units, bool swapped)
{
    std::vector<uchar> bytes;
    for (const char16_t unit : units) {
        // The shifts work on int and the cast drops what passes 16 bits: 0x0D0A gives 0x0D0A0D,
        // stored as 0x0A0D.
        char16_t stored = swapped ? char16_t(unit << 8 | unit >> 8) : unit;
        const auto *p = reinterpret_cast<const uchar *>(&stored);
        bytes.insert(bytes.end(), p, p + 2);
    }
    return bytes;
}

// Every way the scanner is asked, against the tally expected of the text.
void expectTally(const std::u16string &text, qsizetype crOrLf, qsizetype crLf)
{
    // Only the low byte of each unit survives, so the text must be ASCII for one tally to hold for
    // bytes and units alike; U+0D0A would turn into an LF here.
    std::string narrow;
    for (const char16_t unit : text)
        narrow += char(unit);
    const BreakTally bytes = textfile::tallyBreakBytes(reinterpret_cast<const uchar *>(narrow.data()), qsizetype(narrow.size()));
    EXPECT_EQ(bytes.crOrLf, crOrLf) << "bytes";
    EXPECT_EQ(bytes.crLf, crLf) << "bytes";
    for (const bool swapped : {false, true}) {
        const std::vector<uchar> units = bytesOf(text, swapped);
        // The length is in units, half the size of the byte vector.
        const BreakTally tally = textfile::tallyBreakUnits(units.data(), qsizetype(text.size()), swapped);
        EXPECT_EQ(tally.crOrLf, crOrLf) << (swapped ? "swapped units" : "units");
        EXPECT_EQ(tally.crLf, crLf) << (swapped ? "swapped units" : "units");
    }
    // This and findLineStarts take char16_t text in the machine's own order, so they stay outside
    // the swapped loop.
    EXPECT_EQ(textfile::countCrLf(text.data(), qsizetype(text.size())), crLf);
    std::vector<qint32> starts;
    textfile::findLineStarts(text.data(), qsizetype(text.size()), starts);
    // A start is listed for each CR LF only: the beginning of the text is not among them, and a
    // lone CR or LF adds none.
    EXPECT_EQ(qsizetype(starts.size()), crLf);
    for (const qint32 start : starts)
        EXPECT_TRUE(start >= 2 && text[size_t(start) - 2] == u'\r' && text[size_t(start) - 1] == u'\n') << start;
}

// Both vector widths the processor has: AVX2 where it has it, and SSE2.
std::vector<bool> avx2Choices()
{
    return textfile::detail::processorHasAvx2() ? std::vector<bool>{true, false} : std::vector<bool>{false};
}

TEST(LineBreakScanTest, CountsEachKindOfBreak)
{
    // 15 letters put the CR at index 15 and the LF at 16, and 31 put them at 31 and 32, so the
    // pair straddles a vector boundary.
    const std::u16string x15(15, u'x');
    const std::u16string x31(31, u'x');
    const struct {
        const char *name;
        std::u16string text;
        // Counts characters, not breaks: CR CR LF is 3 here with 1 pair, which makes 3 - 1 = 2
        // breaks.
        qsizetype crOrLf;
        qsizetype crLf;
    } cases[] = {
        {"Empty", u"", 0, 0},
        {"Cr", u"\r", 1, 0},
        {"Lf", u"\n", 1, 0},
        {"CrLf", u"\r\n", 2, 1},
        {"LfCr", u"\n\r", 2, 0},
        {"CrCrLf", u"a\r\r\nb", 3, 1},
        {"CrLfLf", u"a\r\n\nb", 3, 1},
        {"NoBreaks", u"abc def", 0, 0},
        {"PairAcrossFirstBlock", u"1234567\r\nabcdefgh", 2, 1},
        {"PairAcross16", x15 + u"\r\n" + x15, 2, 1},
        {"PairAcross32", x31 + u"\r\n" + x31, 2, 1},
        {"PairAtVeryEnd", x31 + u"\r\n", 2, 1},
        {"LoneCrAtEnd", x31 + u"\r", 1, 0},
    };
    for (const bool avx2 : avx2Choices()) {
        SCOPED_TRACE(avx2 ? "AVX2" : "SSE2");
        textfile::detail::allowAvx2(avx2);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            expectTally(c.text, c.crOrLf, c.crLf);
        }
        textfile::detail::allowAvx2(true);
    }
}

// Longer than the vector lanes can sum at once (255 steps of bytes, 32767 of units), and
// at random: the vector loops agree with the plain ones.
TEST(LineBreakScanTest, AgreesWithThePlainLoopOnLongText)
{
    // U+0D0A holds both break values yet is no break as a unit; narrowed to a byte it counts as
    // LF. A lone CR drawn before a lone LF forms a pair across pieces.
    const std::u16string pieces[] = {u"\r\n", u"\r", u"\n", u"x", u"abcdefghijklmno", u"\n\r", u"\u0D0A"};
    std::mt19937 random(25);
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
    for (const size_t length : {size_t(100), size_t(5000), size_t(300000)}) {
        for (int round = 0; round < 5; ++round) {
            std::u16string text;
            while (text.size() < length)
                text += pieces[pick(random)];
            // Dropping the first units moves every break to another place within the vector
            // blocks, and may cut an opening CR LF so that the text starts with its LF.
            for (const auto &[skip, avx2] : {std::pair{size_t(0), true}, std::pair{size_t(1), true},
                                             std::pair{size_t(3), true}, std::pair{size_t(0), false},
                                             std::pair{size_t(3), false}}) {
                SCOPED_TRACE(std::to_string(length) + " units, from " + std::to_string(skip)
                             + (avx2 ? ", AVX2" : ", SSE2"));
                textfile::detail::allowAvx2(avx2);
                const std::u16string part = text.substr(skip);
                std::vector<uchar> narrow;
                for (const char16_t unit : part)
                    narrow.push_back(uchar(unit));
                // Narrowing changes the text, so bytes get a plain tally of their own, apart from
                // that of the units.
                const BreakTally plainBytes = textfile::detail::tallyBreakBytesPlain(narrow.data(), qsizetype(narrow.size()));
                const BreakTally bytes = textfile::tallyBreakBytes(narrow.data(), qsizetype(narrow.size()));
                EXPECT_EQ(bytes.crOrLf, plainBytes.crOrLf);
                EXPECT_EQ(bytes.crLf, plainBytes.crLf);
                for (const bool swapped : {false, true}) {
                    const std::vector<uchar> units = bytesOf(part, swapped);
                    const BreakTally plain = textfile::detail::tallyBreakUnitsPlain(units.data(), qsizetype(part.size()), swapped);
                    const BreakTally tally = textfile::tallyBreakUnits(units.data(), qsizetype(part.size()), swapped);
                    EXPECT_EQ(tally.crOrLf, plain.crOrLf);
                    EXPECT_EQ(tally.crLf, plain.crLf);
                    if (!swapped) {
                        EXPECT_EQ(textfile::countCrLf(part.data(), qsizetype(part.size())), plain.crLf);
                    }
                }
                textfile::detail::allowAvx2(true);
            }
        }
    }
    // All line breaks: every lane of the sums full.
    std::u16string pairs;
    // Makes 600000 units: even at 16 units a step that is 37500 steps, past the 32767 the lanes
    // can sum at once.
    for (int i = 0; i < 300000; ++i)
        pairs += u"\r\n";
    for (const bool avx2 : avx2Choices()) {
        textfile::detail::allowAvx2(avx2);
        expectTally(std::u16string(600000, u'\n'), 600000, 0);
        expectTally(pairs, 600000, 300000);
        textfile::detail::allowAvx2(true);
    }
}

} // namespace
