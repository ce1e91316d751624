#include "TextFileTesting.h"

#include "textfile/Cp1250.h"
#include "textfile/EncodedText.h"

#include <string>

using namespace Qt::StringLiterals;
using namespace std::string_view_literals;
using namespace textfile_testing;
using textfile::Encoding;

namespace {

struct EncodeCase {
    const char *name;
    QString text;
    Encoding encoding;
    QByteArray bytes;
};

TEST(EncodeTest, WritesPreambleAndText)
{
    const QString longAscii(40, u'x');
    const EncodeCase cases[] = {
        {"Utf8", u"aČ€\r\n"_s, Encoding::Utf8, hex("EF BB BF 61 C4 8C E2 82 AC 0D 0A")},
        {"Utf16LE", u"aČ€"_s, Encoding::Utf16LE, hex("FF FE 61 00 0C 01 AC 20")},
        {"Utf16BE", u"aČ€"_s, Encoding::Utf16BE, hex("FE FF 00 61 01 0C 20 AC")},
        {"Cp1250", u"Ča€\r\n"_s, Encoding::SystemDefault, hex("C8 61 80 0D 0A")},
        // Its bytes would read back as UTF-8 (C8 80 is U+0200): UTF-8 it is.
        {"Cp1250FormingUtf8", u"aČ€\r\n"_s, Encoding::SystemDefault, hex("EF BB BF 61 C4 8C E2 82 AC 0D 0A")},
        {"Cp1250NoBreakSpace", u"\u00A0"_s, Encoding::SystemDefault, hex("A0")},
        {"Cp1250SharedWithLatin1", u"ä×ß"_s, Encoding::SystemDefault, hex("E4 D7 DF")},
        {"Cp1250UndefinedBytes", u"\u0081\u0098"_s, Encoding::SystemDefault, hex("81 98")},
        {"Cp1250Nul", units(u"\0"sv), Encoding::SystemDefault, hex("00")},
        // Anything windows-1250 lacks turns the whole file into UTF-8.
        {"Cp1250LacksMacron", u"aā"_s, Encoding::SystemDefault, hex("EF BB BF 61 C4 81")},
        {"Cp1250LacksLatin1ATilde", u"č ã"_s, Encoding::SystemDefault,
         hex("EF BB BF C4 8D 20 C3 A3")},
        {"Cp1250LacksEmoji", u"€😀"_s, Encoding::SystemDefault,
         hex("EF BB BF E2 82 AC F0 9F 98 80")},
        {"Cp1250LacksAfterLongAscii", longAscii + u"ā"_s, Encoding::SystemDefault,
         hex("EF BB BF") + longAscii.toLatin1() + hex("C4 81")},
        {"Cp1250LacksSurrogate", units(u"\xD800"sv), Encoding::SystemDefault,
         hex("EF BB BF EF BF BD")},
        // Unpaired surrogates have no UTF-8 form: each becomes U+FFFD.
        {"Utf8UnpairedSurrogate", units(u"a\xD800" u"b"sv), Encoding::Utf8,
         hex("EF BB BF 61 EF BF BD 62")},
        {"Utf8ReversedPair", units(u"\xDC00\xD800"sv), Encoding::Utf8,
         hex("EF BB BF EF BF BD EF BF BD")},
        {"Utf8HighSurrogateAtEnd", units(u"a\xDBFF"sv), Encoding::Utf8,
         hex("EF BB BF 61 EF BF BD")},
        {"Utf8Pair", u"\U0010FFFF"_s, Encoding::Utf8, hex("EF BB BF F4 8F BF BF")},
        {"Utf16KeepsUnpairedSurrogate", units(u"\xD800"sv), Encoding::Utf16LE, hex("FF FE 00 D8")},
        // Bare, a leading U+FEFF is a preamble: the text gets one in front of it.
        {"Utf8NoPreambleFeffFirst", u"\uFEFFa"_s, Encoding::Utf8NoPreamble, hex("EF BB BF EF BB BF 61")},
        {"Utf8NoPreambleFeffOnly", u"\uFEFF"_s, Encoding::Utf8NoPreamble, hex("EF BB BF EF BB BF")},
        {"Utf8NoPreambleFeffLater", u"a\uFEFF"_s, Encoding::Utf8NoPreamble, hex("61 EF BB BF")},
        {"Utf8NoPreambleFeffSecond", u"\u00A0\uFEFF"_s, Encoding::Utf8NoPreamble, hex("C2 A0 EF BB BF")},
        {"Utf8NoPreambleReversedFeff", u"\uFFFEa"_s, Encoding::Utf8NoPreamble, hex("EF BF BE 61")},
        {"Utf8FeffFirst", u"\uFEFF"_s, Encoding::Utf8, hex("EF BB BF EF BB BF")},
        {"Utf16LEFeffFirst", u"\uFEFF"_s, Encoding::Utf16LE, hex("FF FE FF FE")},
        {"Utf16BEFeffFirst", u"\uFEFF"_s, Encoding::Utf16BE, hex("FE FF FE FF")},
        {"Utf8Empty", {}, Encoding::Utf8, hex("EF BB BF")},
        {"Utf16LEEmpty", {}, Encoding::Utf16LE, hex("FF FE")},
        {"Utf16BEEmpty", {}, Encoding::Utf16BE, hex("FE FF")},
        {"Cp1250Empty", {}, Encoding::SystemDefault, {}},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textfile::encode(c.text, c.encoding), c.bytes);
    }
}

// windows-1250 bytes that would read back as something else are not written: text whose
// bytes begin like a preamble, or are UTF-8 beyond ASCII, is saved as UTF-8 with its
// preamble, as text windows-1250 cannot hold. Ordinary text stays windows-1250. Saved
// whole, and piece by piece as the panel saves (pieces of text and pieces of a
// windows-1250 file's own bytes, cut anywhere).
TEST(EncodeTest, Cp1250SavesOnlyWhatReadsBackTheSame)
{
    const QString longAscii(70, u'x');
    const struct {
        const char *name;
        QString text;
        bool staysCp1250;
    } cases[] = {
        {"BeginsLikeUtf8Preamble", u"ď»żtext"_s, false},
        {"BeginsLikeUtf16LEPreamble", u"˙ţtext"_s, false},
        {"BeginsLikeUtf16BEPreamble", u"ţ˙text"_s, false},
        {"OnlyAPreamble", u"ď»ż"_s, false},
        {"Utf8TwoBytes", u"Ă©"_s, false},
        {"Utf8AmongAscii", u"caf"_s + u"Ă©"_s + u" au lait\r\n"_s, false},
        {"Utf8FarOn", longAscii + u"Ĺ™"_s + longAscii, false},
        {"Utf8ThreeBytes", u"â‚¬"_s, false},
        {"Czech", u"Příliš žluťoučký kůň úpěl ďábelské ódy\r\n"_s, true},
        {"CzechAfterLongAscii", longAscii + u"č"_s, true},
        {"Ascii", u"plain text\r\n"_s, true},
        {"PreambleCutShort", u"ď»"_s, true},
        {"PreambleLater", u"aď»ż"_s, false}, // U+FEFF in UTF-8
        {"PreambleLaterAmongCzech", u"aď»żč"_s, true},
        {"Utf8ThenCzech", u"Ă©č"_s, true},
        {"Utf8CutShortAtEnd", u"xĹ"_s, true},
        {"Empty", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = textfile::encode(c.text, Encoding::SystemDefault);
        const Encoding found = textfile::detectEncoding(bytes);
        EXPECT_EQ(found, c.staysCp1250 ? Encoding::SystemDefault : Encoding::Utf8);
        const auto back = textfile::decode(QByteArrayView(bytes).sliced(textfile::preamble(found).size()), found);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.text);

        QByteArray own; // the characters' windows-1250 bytes, line breaks as they are
        for (const QChar ch : c.text)
            own += char(ch.unicode() < 0x80 ? ch.unicode() : textfile::cp1250::fromUnicode[ch.unicode()]);
        for (qsizetype cut = 0; cut <= c.text.size(); ++cut) {
            SCOPED_TRACE(cut);
            const QString head = c.text.left(cut);
            const QString tail = c.text.sliced(cut);
            const textfile::TextPiece asUnits[] = {{head, {}}, {tail, {}}};
            EXPECT_EQ(textfile::encodePieces(asUnits, Encoding::SystemDefault), bytes);
            // The same characters as bytes of a windows-1250 file, after a piece of text
            // (a file's chunk never begins between CR and LF).
            if (head.endsWith(u'\r') && tail.startsWith(u'\n'))
                continue;
            const textfile::TextPiece withBytes[] = {
                {head, {}}, {{}, QByteArrayView(own).sliced(cut), Encoding::SystemDefault, true}};
            EXPECT_EQ(textfile::encodePieces(withBytes, Encoding::SystemDefault), bytes);
        }
    }
}

// A text that begins with U+FEFF keeps it through a save and a read in every Unicode
// encoding; saved piece by piece as the panel saves, its bytes are the same as saved
// whole, whether its first piece is typed text or a chunk still in a file's bytes.
TEST(EncodeTest, LeadingFeffReadsBackAsText)
{
    const QString longAscii(70, u'x');
    const QString texts[] = {u"\uFEFF"_s, u"\uFEFFž\r\n"_s, u"\uFEFF\uFEFF"_s, u"\uFEFF😀"_s,
                             u"\uFEFF"_s + longAscii + u"č\r\n"_s + longAscii};
    const struct {
        Encoding encoding;
        const char *preamble; // of the file written
        Encoding bodyEncoding; // of its bytes after it
    } encodings[] = {
        {Encoding::Utf8NoPreamble, "EF BB BF", Encoding::Utf8},
        {Encoding::Utf8, "EF BB BF", Encoding::Utf8},
        {Encoding::Utf16LE, "FF FE", Encoding::Utf16LE},
        {Encoding::Utf16BE, "FE FF", Encoding::Utf16BE},
    };
    const Encoding chunkEncodings[] = {Encoding::Utf8NoPreamble, Encoding::Utf16LE, Encoding::Utf16BE};
    for (const auto &e : encodings) {
        for (const QString &text : texts) {
            SCOPED_TRACE(::testing::PrintToString(e.encoding) + " " + ::testing::PrintToString(text));
            const QByteArray want = hex(e.preamble) + bodyOf(text, e.bodyEncoding);
            const QByteArray bytes = textfile::encode(text, e.encoding);
            EXPECT_EQ(bytes, want);
            const Encoding found = textfile::detectEncoding(bytes);
            EXPECT_EQ(found, e.bodyEncoding);
            const auto back = textfile::decode(QByteArrayView(bytes).sliced(textfile::preamble(found).size()), found);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, text);

            for (qsizetype cut = 0; cut <= text.size(); ++cut) {
                SCOPED_TRACE(cut);
                const QString head = text.left(cut);
                const QString tail = text.sliced(cut);
                const textfile::TextPiece asUnits[] = {{head, {}}, {tail, {}}};
                EXPECT_EQ(textfile::encodePieces(asUnits, e.encoding), want);
                // A chunk never begins between CR and LF, nor inside a pair of surrogates.
                if ((head.endsWith(u'\r') && tail.startsWith(u'\n')) || head.endsWith(QChar::highSurrogate(0x1F600)))
                    continue;
                for (const Encoding chunkEncoding : chunkEncodings) {
                    SCOPED_TRACE(::testing::PrintToString(chunkEncoding));
                    const QByteArray chunk = bodyOf(tail, chunkEncoding);
                    const textfile::TextPiece withBytes[] = {{head, {}}, {{}, chunk, chunkEncoding, true}};
                    EXPECT_EQ(textfile::encodePieces(withBytes, e.encoding), want);
                }
            }
        }
    }
}

TEST(EncodeTest, PreambleIsDetectedAsItsEncoding)
{
    for (const Encoding encoding : AllEncodings) {
        SCOPED_TRACE(::testing::PrintToString(encoding));
        const QByteArrayView preamble = textfile::preamble(encoding);
        EXPECT_EQ(textfile::encode(QString(), encoding), preamble.toByteArray());
        EXPECT_EQ(textfile::detectEncoding(preamble), readBackAs(QString(), encoding));
    }
}

// What is written reads back as the same text. SystemDefault text that windows-1250
// cannot hold comes back from UTF-8.
TEST(EncodeTest, RandomTextRoundTripsInEveryEncoding)
{
    std::mt19937 random(1252);
    for (const Encoding encoding : AllEncodings) {
        for (const bool unicodeText : {false, true}) {
            const QStringList pieces = unicodeText ? unicodePieces() : cp1250Pieces();
            for (int round = 0; round < 300; ++round) {
                const QString text = withCrLf(randomText(random, pieces, 40));
                const QByteArray bytes = textfile::encode(text, encoding);
                SCOPED_TRACE(::testing::PrintToString(encoding) + " "
                             + ::testing::PrintToString(text));
                const Encoding found = textfile::detectEncoding(bytes);
                if (encoding == Encoding::SystemDefault && !unicodeText)
                    ASSERT_EQ(found, Encoding::SystemDefault);
                else if (encoding == Encoding::SystemDefault)
                    ASSERT_TRUE(found == Encoding::Utf8 || (found == Encoding::SystemDefault
                                                            && bytes == bodyOf(text, found)));
                else
                    ASSERT_EQ(found, readBackAs(text, encoding));
                const QByteArrayView body =
                    QByteArrayView(bytes).sliced(textfile::preamble(found).size());
                const auto decoded = textfile::decode(body, found);
                ASSERT_TRUE(decoded.has_value());
                ASSERT_EQ(*decoded, text);
            }
        }
    }
}

} // namespace
