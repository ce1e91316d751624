/*
 * Checks that text files are read into the right encoding and text, with line breaks turned into
 * CR LF, and that the separate ways of reading them agree. Fixed tables of bytes and expected
 * results feed one parameterised test, which sends each file through the whole-file reader, the
 * check that only counts, and the chunked reader. Seeded random tests then compare the decoders
 * with references: a line break rule and encoder from the test helpers, Qt's UTF-8 functions, or
 * the portable loops. The last tests compare the windows-1250 table with a mapping file and take
 * its bytes to disk and back. The switches for vector code outlive a single call, so whoever turns
 * one off must turn it on again before anything can leave the function.
 */
#include "TempDir.h"
#include "TextFileTesting.h"

#include "textfile/ByteCheck.h"
#include "textfile/LineBreakScan.h"
#include "textfile/Cp1250.h"
#include "textfile/EncodedText.h"
#include "textfile/Detail.h"

#include <QFile>
#include <QTextStream>

#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::string_view_literals;
using namespace textfile_testing;
using textfile::Encoding;
using textfile::ErrorKind;

namespace {

struct ReadCase {
    std::string name;
    QByteArray bytes;
    std::optional<Encoding> encoding; // nullopt: the file is refused as not UTF-8
    // Expected text after line breaks have become CR LF. It is not looked at when encoding is
    // nullopt.
    QString text;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The bytes are cut
// at 48 because some cases hold more than a million of them.
void PrintTo(const ReadCase &readCase, std::ostream *os)
{
    *os << readCase.name << ' ';
    // first() must not be asked for more bytes than there are, hence the minimum: a 5-byte case
    // asks for 5, not 48.
    PrintTo(readCase.bytes.first(std::min<qsizetype>(readCase.bytes.size(), 48)), os);
    if (readCase.bytes.size() > 48)
        *os << "... (" << readCase.bytes.size() << " bytes)";
}

// Puts the UTF-8 preamble before the broken bytes, and that is what makes the reader refuse them.
// Without it the same bytes are windows-1250 text: C0 80 is refused here, but
// NoPreambleUtf8Overlong below expects it to read as two characters.
ReadCase invalidUtf8(std::string name, const char *body)
{
    return {"InvalidUtf8_" + std::move(name), hex("EF BB BF") + hex(body), std::nullopt, {}};
}

// With a preamble the encoding is settled, so broken UTF-8 is an error. Without one, a single bad
// byte anywhere turns the whole file into windows-1250: in C5 99 61 E8 the last byte starts a
// sequence that never ends, so C5 99 becomes two characters instead of one ř. UTF-16 is never
// refused in these cases: an odd last byte is dropped, so FF FE 61 00 62 gives "a", and unpaired
// surrogates are kept as they are.
std::vector<ReadCase> preambleAndContentCases()
{
    return {
        {"EmptyFile", {}, Encoding::SystemDefault, {}},
        {"Utf8PreambleOnly", hex("EF BB BF"), Encoding::Utf8, {}},
        {"Utf16LEPreambleOnly", hex("FF FE"), Encoding::Utf16LE, {}},
        {"Utf16BEPreambleOnly", hex("FE FF"), Encoding::Utf16BE, {}},
        {"Utf8", hex("EF BB BF 61 62"), Encoding::Utf8, u"ab"_s},
        {"Utf16LE", hex("FF FE 61 00 0D 01"), Encoding::Utf16LE, u"ač"_s},
        {"Utf16BE", hex("FE FF 00 61 01 0D"), Encoding::Utf16BE, u"ač"_s},
        // Only the first preamble is taken off; another U+FEFF is text.
        {"Utf8SecondPreambleIsText", hex("EF BB BF EF BB BF"), Encoding::Utf8, u"\uFEFF"_s},
        {"Utf16LESecondPreambleIsText", hex("FF FE FF FE"), Encoding::Utf16LE, u"\uFEFF"_s},
        {"Utf16BEAfterUtf16LEPreamble", hex("FF FE FE FF"), Encoding::Utf16LE, u"\uFFFE"_s},
        // Incomplete preambles are windows-1250 text.
        {"PartialUtf8Preamble", hex("EF BB 41"), Encoding::SystemDefault, u"ď»A"_s},
        {"SingleFF", hex("FF"), Encoding::SystemDefault, u"˙"_s},
        {"SingleFE", hex("FE"), Encoding::SystemDefault, u"ţ"_s},
        {"Cp1250Czech", hex("50 F8 ED 6C 69 9A 20 9E 6C 75 9D 6F 75 E8 6B FD 20 6B F9 F2"),
         Encoding::SystemDefault, u"Příliš žluťoučký kůň"_s},
        {"Cp1250UndefinedBytes", hex("81 83 88 90 98"), Encoding::SystemDefault,
         u"\u0081\u0083\u0088\u0090\u0098"_s},
        {"Cp1250Nul", hex("00 41"), Encoding::SystemDefault, units(u"\0A"sv)},

        // Without a preamble: UTF-8 when the bytes are UTF-8 with a letter beyond ASCII,
        // windows-1250 otherwise, whatever comes first.
        {"NoPreambleUtf8", "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88\n",
         Encoding::Utf8NoPreamble, u"Žluťoučký kůň\r\n"_s},
        {"NoPreambleAscii", "plain\ttext\n", Encoding::SystemDefault, u"plain\ttext\r\n"_s},
        {"NoPreambleUtf8Emoji", hex("61 F0 9F 98 80"), Encoding::Utf8NoPreamble, u"a😀"_s},
        {"NoPreambleUtf8ThenCp1250", hex("C5 99 61 E8"), Encoding::SystemDefault, u"Ĺ™ač"_s},
        {"NoPreambleCp1250ThenUtf8", hex("E8 61 C5 99"), Encoding::SystemDefault, u"čaĹ™"_s},
        {"NoPreambleUtf8Truncated", hex("C5 99 C5"), Encoding::SystemDefault, u"Ĺ™Ĺ"_s},
        {"NoPreambleUtf8Overlong", hex("C0 80"), Encoding::SystemDefault, u"Ŕ€"_s},
        // Windows-1250 letters that happen to form UTF-8 are read as UTF-8: rare in text.
        {"NoPreambleCp1250FormingUtf8", hex("C5 99"), Encoding::Utf8NoPreamble, u"ř"_s},
        // Past the first piece the reader reads: the decision changes after a megabyte.
        {"NoPreambleAsciiThenCp1250FarOn", QByteArray(1100000, 'a') + hex("E8"), Encoding::SystemDefault,
         QString(1100000, u'a') + u"č"_s},
        {"NoPreambleUtf8ThenCp1250FarOn", hex("C5 99") + QByteArray(1100000, 'a') + hex("E8"),
         Encoding::SystemDefault, u"Ĺ™"_s + QString(1100000, u'a') + u"č"_s},
        {"NoPreambleUtf8FarOn", QByteArray(1100000, 'a') + hex("C5 99"), Encoding::Utf8NoPreamble,
         QString(1100000, u'a') + u"ř"_s},

        {"Utf8TwoBytes", hex("EF BB BF C5 99"), Encoding::Utf8, u"ř"_s},
        {"Utf8ThreeBytes", hex("EF BB BF E2 82 AC"), Encoding::Utf8, u"€"_s},
        {"Utf8FourBytes", hex("EF BB BF F0 9F 98 80"), Encoding::Utf8, u"😀"_s},
        {"Utf8RangeLimits",
         hex("EF BB BF C2 80 DF BF E0 A0 80 ED 9F BF EE 80 80 EF BF BF F0 90 80 80 F4 8F BF BF"),
         Encoding::Utf8, u"\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"_s},
        {"Utf8AfterLongAscii",
         hex("EF BB BF") + QByteArray(40, 'a') + hex("C5 99") + QByteArray(20, 'b'),
         Encoding::Utf8, QString(40, u'a') + u"ř"_s + QString(20, u'b')},

        invalidUtf8("OverlongTwoBytes", "C0 80"),
        invalidUtf8("OverlongC1", "C1 BF"),
        invalidUtf8("OverlongThreeBytes", "E0 80 80"),
        invalidUtf8("OverlongThreeBytesHigh", "E0 9F BF"),
        invalidUtf8("OverlongFourBytes", "F0 8F BF BF"),
        invalidUtf8("HighSurrogate", "ED A0 80"),
        invalidUtf8("LowSurrogate", "ED BF BF"),
        invalidUtf8("SurrogatePair", "ED A0 BD ED B8 80"),
        invalidUtf8("AboveU10FFFF", "F4 90 80 80"),
        invalidUtf8("LeadF5", "F5 80 80 80"),
        invalidUtf8("ByteFF", "FF"),
        invalidUtf8("ByteFE", "FE"),
        invalidUtf8("StrayContinuation", "61 80 62"),
        invalidUtf8("StrayContinuationBF", "BF"),
        invalidUtf8("TruncatedTwoBytes", "C5"),
        invalidUtf8("TruncatedThreeBytes", "E2 82"),
        invalidUtf8("TruncatedFourBytes", "F0 9F 98"),
        invalidUtf8("TruncatedBeforeAscii", "E2 82 41"),
        invalidUtf8("TwoLeads", "C5 C5 99"),
        invalidUtf8("ExtraContinuation", "C5 99 99"),
        {"InvalidUtf8_AfterLongAscii", hex("EF BB BF") + QByteArray(40, 'a') + hex("C0 80"),
         std::nullopt, {}},

        {"Utf16LEOddLength", hex("FF FE 61 00 62"), Encoding::Utf16LE, u"a"_s},
        {"Utf16BEOddLength", hex("FE FF 00"), Encoding::Utf16BE, {}},
        {"Utf16LEUnpairedSurrogates", hex("FF FE 00 D8 61 00 00 DC"), Encoding::Utf16LE,
         units(u"\xD800" u"a\xDC00"sv)},
        {"Utf16BEUnpairedSurrogate", hex("FE FF DC 00 D8 00"), Encoding::Utf16BE,
         units(u"\xDC00\xD800"sv)},
        {"Utf16LEPair", hex("FF FE 3D D8 00 DE"), Encoding::Utf16LE, u"😀"_s},
    };
}

// Every kind of line break, in every encoding, short and across the 16-byte blocks.
std::vector<ReadCase> lineBreakCases()
{
    // The expected output is spelled out by hand instead of being computed, so a mistake in a
    // conversion helper cannot hide one in the library.
    struct Breaks {
        const char *name;
        QString in;
        QString out;
    };
    // The č makes the line longer in UTF-8 than in windows-1250, 21 bytes against 20. Neither is a
    // multiple of 16, so successive breaks fall at different places in a block.
    const QString longLine = QString(19, u'x') + u"č"_s;
    // CR LF is one break, while a lone CR or a lone LF is one each, so LF CR gives two. In
    // BreakAtBlockEnd the single-byte encodings have the first CR at offset 15 and its LF at 16,
    // then the second CR at 31 and its LF at 32. A decoder that forgot the CR when it moved to the
    // next block would count each pair twice.
    const Breaks breaks[] = {
        {"CrLf", u"a\r\nb"_s, u"a\r\nb"_s},
        {"Lf", u"a\nb"_s, u"a\r\nb"_s},
        {"Cr", u"a\rb"_s, u"a\r\nb"_s},
        {"LfCr", u"a\n\rb"_s, u"a\r\n\r\nb"_s},
        {"CrCr", u"a\r\rb"_s, u"a\r\n\r\nb"_s},
        {"LfLf", u"\n\n"_s, u"\r\n\r\n"_s},
        {"CrLfLf", u"a\r\n\nb"_s, u"a\r\n\r\nb"_s},
        {"CrCrLf", u"a\r\r\nb"_s, u"a\r\n\r\nb"_s},
        {"TrailingCr", u"a\r"_s, u"a\r\n"_s},
        {"TrailingLf", u"a\n"_s, u"a\r\n"_s},
        {"TrailingCrLf", u"a\r\n"_s, u"a\r\n"_s},
        {"OnlyCr", u"\r"_s, u"\r\n"_s},
        {"LeadingLf", u"\nb"_s, u"\r\nb"_s},
        {"LongLines",
         longLine + u"\r"_s + longLine + u"\n"_s + longLine + u"\r\n"_s + longLine + u"\n\r"_s,
         longLine + u"\r\n"_s + longLine + u"\r\n"_s + longLine + u"\r\n"_s + longLine
             + u"\r\n\r\n"_s},
        {"BreakAtBlockEnd", QString(15, u'y') + u"\r\n"_s + QString(14, u'y') + u"\r\n"_s,
         QString(15, u'y') + u"\r\n"_s + QString(14, u'y') + u"\r\n"_s},
    };
    const struct {
        Encoding encoding;
        const char *name;
    } encodings[] = {{Encoding::SystemDefault, "Cp1250"}, {Encoding::Utf8, "Utf8"},
                     {Encoding::Utf16LE, "Utf16LE"}, {Encoding::Utf16BE, "Utf16BE"},
                     {Encoding::Utf8NoPreamble, "Utf8NoPreamble"}};
    std::vector<ReadCase> cases;
    // The encoding expected on reading can differ from the one written, so it comes from
    // readBackAs. "a\nb" written as UTF-8 without a preamble is plain ASCII, which is read as
    // SystemDefault, as NoPreambleAscii above shows.
    for (const auto &[encoding, encodingName] : encodings)
        for (const Breaks &b : breaks)
            cases.push_back({std::string("Breaks") + encodingName + b.name,
                             textfile::preamble(encoding).toByteArray() + bodyOf(b.in, encoding),
                             readBackAs(b.in, encoding), b.out});
    return cases;
}

// Each case gets its own temporary folder from the base class, so the fixed name case.txt cannot
// collide between cases.
class ReadCaseTest : public TempDirTest, public ::testing::WithParamInterface<ReadCase> {};

// The check that opens a file counts without decoding: its verdict, units and line
// breaks must be the whole-file decoder's, for the bytes read as each encoding, with
// AVX2 and without.
void expectCheckAgreesWithDecoder(QByteArrayView body)
{
    // The body is tried in encodings it was not written in as well, because a refusal has to match
    // just as much as a count.
    for (const Encoding encoding : AllEncodings) {
        SCOPED_TRACE(::testing::PrintToString(encoding));
        const std::optional<QString> decoded = textfile::decode(body, encoding);
        for (const bool avx2 : {true, false}) {
            SCOPED_TRACE(avx2 ? "AVX2" : "SSE2");
            // The setting stays in force after the call, so it is put back straight after the
            // check and before the assertions. A failing ASSERT returns at once and would
            // otherwise leave AVX2 off for the tests that follow.
            textfile::detail::allowAvx2(avx2);
            const auto *p = reinterpret_cast<const uchar *>(body.data());
            const auto count = textfile::detail::checkBytes(p, p + body.size(), encoding);
            textfile::detail::allowAvx2(true);
            // This must stop the function, not just report: if the verdicts differed, the code
            // below would read an empty count. It only returns from this helper, so a caller that
            // wants to stop too must ask HasFatalFailure().
            ASSERT_EQ(count.has_value(), decoded.has_value());
            if (!decoded)
                continue;
            // Units are counted after the line breaks are converted: "a\nb" has 3 characters but
            // decodes to "a\r\nb", so 4 units and 1 break are expected.
            EXPECT_EQ(count->units, decoded->size());
            EXPECT_EQ(count->breaks, decoded->count(u"\r\n"_s));
            bool beyondAscii = false;
            for (const char byte : body)
                beyondAscii = beyondAscii || uchar(byte) >= 0x80;
            // A high byte marks a character beyond ASCII in UTF-8, but not in UTF-16, where č is
            // stored as 0D 01 with both bytes below 80. The flag is therefore compared for the two
            // UTF-8 encodings only.
            if (encoding == Encoding::Utf8 || encoding == Encoding::Utf8NoPreamble) {
                EXPECT_EQ(count->beyondAscii, beyondAscii);
            }
        }
    }
}

// Takes one case through three routes that must agree: the whole-file reader, the counting check
// on the body, and the chunked reader, which opens the same file again by its path.
TEST_P(ReadCaseTest, ReadsFile)
{
    const ReadCase &c = GetParam();
    const auto decoded = textfile::readTextFile(writeFile(u"case.txt"_s, c.bytes));
    if (c.encoding) {
        // The reader decides in one pass what the pure rule decides from all the bytes.
        EXPECT_EQ(textfile::detectEncoding(c.bytes), *c.encoding);
        ASSERT_TRUE(decoded.has_value()) << "refused with system text "
                                         << decoded.error().detail.toStdString();
        EXPECT_EQ(decoded->encoding, *c.encoding);
        EXPECT_EQ(decoded->text, c.text);
    } else {
        // error() may only be asked of a result that holds no value, so an accepted file has to
        // end the test here.
        ASSERT_FALSE(decoded.has_value()) << "accepted as text";
        EXPECT_EQ(decoded.error().kind, ErrorKind::InvalidUtf8);
        // The detail carries the system's error text. Nothing went wrong in the system when the
        // content itself is refused, so it must be empty.
        EXPECT_TRUE(decoded.error().detail.isEmpty());
    }

    // The decoder and the check expect a body without its preamble, so as many bytes are cut off
    // as the recognised preamble has: FF FE 61 00 0D 01 loses 2 and leaves 4. Where no preamble is
    // recognised, nothing may be cut.
    expectCheckAgreesWithDecoder(QByteArrayView(c.bytes).sliced(textfile::preamble(textfile::preambleEncoding(c.bytes)).size()));

    // The text panel's reader keeps the bytes and decodes chunk by chunk: the same
    // decisions, the same text, in chunks of a few units as in big ones.
    for (const qsizetype chunkUnits : {qsizetype(8), textfile::DefaultChunkUnits}) {
        SCOPED_TRACE(chunkUnits);
        const auto encoded = textfile::readEncodedTextFile(path(u"case.txt"_s),
                                                          std::numeric_limits<qsizetype>::max(), chunkUnits);
        if (!c.encoding) {
            ASSERT_FALSE(encoded.has_value()) << "accepted as text";
            EXPECT_EQ(encoded.error().kind, ErrorKind::InvalidUtf8);
            continue;
        }
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(encoded->encoding, *c.encoding);
        QString text;
        std::vector<char16_t> room;
        for (const textfile::EncodedChunk &chunk : encoded->chunks) {
            // The room is an upper bound worked out from the byte length, since the number of
            // units is known only after decoding. The buffer is resized before data() is taken
            // because growing it can move it.
            room.resize(size_t(textfile::decodeRoom(chunk.byteLength)));
            const QByteArrayView bytes(encoded->body.constData() + chunk.byteOffset, chunk.byteLength);
            // Returns how many units were really written. That must equal the number stored with
            // the chunk when the file was read, and only that much of the buffer is valid text.
            const qsizetype units = textfile::decodeChunk(bytes, encoded->encoding, room.data());
            EXPECT_EQ(units, chunk.units);
            text += QStringView(room.data(), units);
        }
        // The stored total must match the joined text. Together with the comparison below, this
        // shows that no character or CR LF pair was lost or doubled where two chunks meet.
        EXPECT_EQ(encoded->units, text.size());
        ASSERT_EQ(text, c.text);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique
// within a suite, so a new case must keep to that.
std::string caseName(const ::testing::TestParamInfo<ReadCase> &info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Content, ReadCaseTest, ::testing::ValuesIn(preambleAndContentCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(LineBreaks, ReadCaseTest, ::testing::ValuesIn(lineBreakCases()), caseName);

// Random text across block boundaries, checked against an encoder and a line break
// rule written independently of the library.
TEST(DecodeTest, RandomTextMatchesReferenceInEveryEncoding)
{
    // The seed is fixed so that a failure comes back on the next run with the same standard
    // library.
    std::mt19937 random(1250);
    for (const Encoding encoding : AllEncodings) {
        // Windows-1250 has far fewer characters than Unicode, so its text is built from its own
        // pieces. Anything it cannot hold would be lost in encoding and the comparison would fail
        // for no fault of the decoder.
        const QStringList pieces =
            encoding == Encoding::SystemDefault ? cp1250Pieces() : unicodePieces();
        for (int round = 0; round < 400; ++round) {
            const QString text = randomText(random, pieces, 40);
            const QByteArray body = bodyOf(text, encoding);
            SCOPED_TRACE(::testing::PrintToString(encoding) + " " + ::testing::PrintToString(body));
            const auto decoded = textfile::decode(body, encoding);
            ASSERT_TRUE(decoded.has_value());
            ASSERT_EQ(*decoded, withCrLf(text));
        }
    }
}

// Well-formed sequences at the edges of the UTF-8 ranges mixed with single bytes that
// break them: the verdict and the text must agree with Qt's own strict UTF-8 check and
// decoder.
TEST(DecodeTest, RandomBytesAgreeWithQtOnUtf8Validity)
{
    // These sit on both sides of the limits: C2 80 and DF BF are the first and last two-byte
    // sequences, ED 9F BF and EE 80 80 enclose the surrogates, and F4 8F BF BF is U+10FFFF, the
    // last code point.
    const QByteArrayList wellFormed = {hex("41"), hex("0D"), hex("0A"), hex("C2 80"), hex("DF BF"),
                                       hex("E0 A0 80"), hex("E1 80 80"), hex("ED 9F BF"),
                                       hex("EE 80 80"), hex("EF BF BF"), hex("F0 90 80 80"),
                                       hex("F1 80 80 80"), hex("F4 8F BF BF")};
    // Holds limits for the second byte, such as 9F after ED and A0 after E0, as well as leads and
    // bytes that UTF-8 never uses. A breaker need not break anything: C2 followed by 80 is valid.
    // That is why the verdict is taken from Qt and not from how the body was built.
    const QByteArray breakers = hex("80 8F 90 9F A0 BF C0 C1 C2 DF E0 ED F0 F4 F5 FF");
    std::mt19937 random(8);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<qsizetype> pickSequence(0, wellFormed.size() - 1);
    std::uniform_int_distribution<qsizetype> pickBreaker(0, breakers.size() - 1);
    int valid = 0;
    int invalid = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray body(percent(random) < 20 ? 24 : 0, 'z'); // sometimes behind a long ASCII run
        // Adds one to six sequences, since the remainder runs from 0 to 5 and the loop includes 0.
        // Keeping them few leaves both outcomes common: even six in a row are all well formed
        // about 38 times in 100.
        for (int n = percent(random) % 6; n >= 0; --n)
            body += percent(random) < 85 ? wellFormed[pickSequence(random)]
                                         : QByteArray(1, breakers[pickBreaker(random)]);
        if (percent(random) < 10)
            body.chop(1); // cut the last sequence short
        SCOPED_TRACE(::testing::PrintToString(body));
        const auto decoded = textfile::decode(body, Encoding::Utf8);
        ASSERT_EQ(decoded.has_value(), QByteArrayView(body).isValidUtf8());
        expectCheckAgreesWithDecoder(body);
        if (decoded) {
            ++valid;
            // Only valid input is compared with fromUtf8(), which replaces broken sequences
            // instead of refusing them.
            ASSERT_EQ(*decoded, withCrLf(QString::fromUtf8(body)));
        } else {
            ++invalid;
        }
    }
    // Guards the test itself: if a change to the generator made almost all samples valid, or
    // almost all invalid, the agreement above would prove little.
    EXPECT_GT(valid, 2000) << "too few valid samples to say much";
    EXPECT_GT(invalid, 2000) << "too few invalid samples to say much";
}

// Long bodies of every kind of byte, valid or not, across many blocks of the vector
// loops: the check that counts without decoding agrees with the decoder.
TEST(DecodeTest, CheckAgreesWithTheDecoderOnLongBodies)
{
    // Some pieces matter only in UTF-16: 0D 00 is a CR in little endian and 00 0D in big endian,
    // provided they start at an even offset. The long run of 7A moves what follows to other places
    // in the vector blocks.
    const QByteArrayList pieces = {hex("41"), hex("7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A 7A"),
                                   hex("0D"), hex("0A"), hex("0D 0A"), hex("0A 0D"), hex("00 0D"), hex("0D 00"),
                                   hex("0A 00"), hex("C3 A1"), hex("C5 99"), hex("DF BF"), hex("E2 82 AC"),
                                   hex("EF BF BF"), hex("ED 9F BF"), hex("F0 9F 98 80"), hex("F4 8F BF BF"),
                                   hex("80"), hex("C0 AF"), hex("ED A0 80"), hex("E0 9F BF"), hex("F0 8F BF BF"),
                                   hex("F4 90 80 80"), hex("E2 82"), hex("FF"), hex("9E"), hex("F5")};
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> length(0, 300);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int round = 0; round < 1500; ++round) {
        QByteArray body;
        // Below 30, broken pieces may come anywhere. From 30 to 59 only the last piece may be
        // broken, so the error lies behind a valid stretch. From 60 up, broken pieces are left
        // out.
        const int clean = percent(random); // most inputs valid UTF-8, some broken late
        for (int n = length(random); n > 0; --n) {
            const QByteArray &piece = pieces[pick(random)];
            // A rejected piece is skipped and not replaced, so a body can be shorter than the
            // length drawn, or empty.
            if (clean < 30 || piece.isValidUtf8() || (clean < 60 && n == 1))
                body += piece;
        }
        if (percent(random) < 10)
            body.chop(1); // cut the last sequence short
        SCOPED_TRACE(::testing::PrintToString(body));
        expectCheckAgreesWithDecoder(body);
        // A fatal failure inside the helper ends only the helper. Without this the loop would go
        // on and repeat the failure for later rounds.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The fastest decoders run only on processors with wide vector units; long inputs of
// every kind of byte, valid or not, must come out exactly as the portable loops give them.
TEST(DecodeTest, WideVectorDecodersAgreeWithThePortableLoops)
{
    if (!textfile::detail::processorHasWideVectors())
        GTEST_SKIP() << "this processor has no wide vector units; only the portable loops run here";

    const QByteArrayList pieces = {hex("41"), hex("7A 7A 7A 7A 7A 7A 7A 7A"), hex("0D"), hex("0A"),
                                   hex("0D 0A"), hex("0A 0D"), hex("C3 A1"), hex("C5 99"), hex("DF BF"),
                                   hex("E2 82 AC"), hex("EF BF BF"), hex("F0 9F 98 80"), hex("80"),
                                   hex("C0 AF"), hex("ED A0 80"), hex("F4 90 80 80"), hex("E2 82"),
                                   hex("FF"), hex("9E")};
    std::mt19937 random(512);
    std::uniform_int_distribution<int> length(0, 400);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    int invalid = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray body;
        // With up to 400 random pieces, an unfiltered body almost surely contains a broken one.
        // Filtering half of the rounds makes sure that long valid UTF-8 is compared too.
        const bool clean = percent(random) < 50; // half the inputs without broken sequences
        for (int n = length(random); n > 0; --n) {
            const QByteArray &piece = pieces[pick(random)];
            if (!clean || piece.isValidUtf8())
                body += piece;
        }
        SCOPED_TRACE(::testing::PrintToString(body));
        // Windows-1250 gives every byte a character, so the refusals counted below come from
        // UTF-8.
        for (const Encoding encoding : {Encoding::Utf8, Encoding::SystemDefault}) {
            textfile::detail::allowWideVectors(true);
            const auto wide = textfile::decode(body, encoding);
            textfile::detail::allowWideVectors(false);
            const auto portable = textfile::decode(body, encoding);
            // Turned on again before the assertions, so that a failure does not leave later tests
            // on the portable loops.
            textfile::detail::allowWideVectors(true);
            ASSERT_EQ(wide.has_value(), portable.has_value()) << ::testing::PrintToString(encoding);
            if (wide)
                ASSERT_EQ(*wide, *portable) << ::testing::PrintToString(encoding);
            else
                ++invalid;
        }
    }
    EXPECT_GT(invalid, 500) << "too few invalid samples to say much";
}

// The table in the library against the shared description of the code page.
TEST(Cp1250Test, TableMatchesSharedMapping)
{
    const QString fileName = QStringLiteral(DIALOGY_SHARED_DATA_DIR "/cp1250.tsv");
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (qEnvironmentVariable("CI") == u"true")
            FAIL() << "windows-1250 mapping not found at " << fileName.toStdString();
        GTEST_SKIP() << "windows-1250 mapping not found at " << fileName.toStdString();
    }

    int rows = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Comment lines, the heading that starts with "byte" and blank lines are not mappings and
        // must not add to the row count.
        if (line.startsWith(u'#') || line.startsWith(u"byte") || line.trimmed().isEmpty())
            continue;
        // A row is a byte and a code point, both in hexadecimal and separated by a tab. 9A with
        // 0161 checks that entry 154 of the table is 353, which is š.
        const QStringList fields = line.split(u'\t');
        ASSERT_EQ(fields.size(), 2) << line.toStdString();
        bool byteOk = false;
        bool codeOk = false;
        const int byte = fields[0].toInt(&byteOk, 16);
        const uint codePoint = fields[1].toUInt(&codeOk, 16);
        // The byte is used as an index on the next line, so a row outside 0 to 255 has to stop the
        // test first.
        ASSERT_TRUE(byteOk && codeOk && byte >= 0 && byte < 256) << line.toStdString();
        EXPECT_EQ(uint(textfile::cp1250::toUnicode[byte]), codePoint)
            << "byte " << std::hex << byte;
        ++rows;
    }
    // Without the count, an empty or shortened mapping file would pass, since only rows that are
    // present get compared.
    EXPECT_EQ(rows, 256);
}

// CR and LF are the exceptions to the table: each one alone is a whole line break and comes out as
// two characters.
TEST(Cp1250Test, EveryByteDecodesThroughTheTable)
{
    for (int byte = 0; byte < 256; ++byte) {
        const char c = char(byte);
        const QString expected = byte == '\r' || byte == '\n'
                                     ? u"\r\n"_s
                                     : QString(QChar(textfile::cp1250::toUnicode[byte]));
        // decode() returns an optional, and an empty one is not equal to any text, so a refused
        // byte fails here as well.
        EXPECT_EQ(textfile::decode(QByteArrayView(&c, 1), Encoding::SystemDefault), expected)
            << "byte " << byte;
    }
}

// A separate fixture, because GoogleTest does not let TEST and TEST_F share a suite name and
// Cp1250Test is already used with TEST.
class Cp1250FileTest : public TempDirTest {};

// Every byte read and written back unchanged. CR and LF come as one CR LF, which is
// what reading makes of them.
TEST_F(Cp1250FileTest, AllBytesRoundTrip)
{
    // The 254 other bytes and one CR LF make 256, doubled to 512. The bytes start with no preamble
    // and 80 follows 7F, which is not UTF-8, so the file must be taken as windows-1250.
    QByteArray bytes;
    for (int byte = 0; byte < 256; ++byte)
        if (byte != '\r' && byte != '\n')
            bytes += char(byte);
    bytes += "\r\n";
    bytes = bytes + bytes; // the second copy sits at a different offset in the blocks

    const auto decoded = textfile::readTextFile(writeFile(u"all.txt"_s, bytes));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->encoding, Encoding::SystemDefault);
    // Each byte gives one unit and CR LF stays two, so the sizes must be equal.
    EXPECT_EQ(decoded->text.size(), bytes.size());

    const QString copy = path(u"copy.txt"_s);
    // Writes with the encoding that was detected. Bytes that windows-1250 leaves undefined, such
    // as 81, must come back too, which works only if reading kept them apart instead of replacing
    // them.
    ASSERT_TRUE(textfile::writeTextFile(copy, decoded->text, decoded->encoding).has_value());
    EXPECT_EQ(readFile(copy), bytes);
}

} // namespace
