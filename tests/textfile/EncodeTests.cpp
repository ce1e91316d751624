#include "TextFileTesting.h"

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
        {"Cp1250", u"aČ€\r\n"_s, Encoding::SystemDefault, hex("61 C8 80 0D 0A")},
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
                // Written without a preamble, a leading U+FEFF is one: the file reads
                // back as UTF-8 with a preamble, without that character.
                if (encoding == Encoding::Utf8NoPreamble && text.startsWith(u'\uFEFF'))
                    continue;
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
