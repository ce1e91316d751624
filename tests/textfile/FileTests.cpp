#include "TempDir.h"
#include "TextFileTesting.h"

#include "textfile/Decoders.h"
#include "textfile/Detail.h"
#include "textfile/EncodedText.h"

#include <QDir>
#include <QFile>

#include <functional>
#include <random>

using namespace Qt::StringLiterals;
using namespace textfile_testing;
using textfile::Encoding;
using textfile::ErrorKind;

namespace {

class TextFileTest : public TempDirTest {
protected:
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                          QDir::Name);
    }
};

TEST_F(TextFileTest, WrittenFileReadsBackInEveryEncoding)
{
    const QString text = u"Žluťoučký kůň\r\n€ 100\r\n\r\nkonec"_s;
    const QString unicodeText = text + u" 😀 \uFEFF"_s;
    for (const Encoding encoding : AllEncodings) {
        SCOPED_TRACE(::testing::PrintToString(encoding));
        const QString fileName = path(u"text.txt"_s);
        for (const QString &written : {unicodeText, text}) { // the second write is shorter
            ASSERT_TRUE(textfile::writeTextFile(fileName, written, encoding).has_value());
            EXPECT_EQ(readFile(fileName), textfile::encode(written, encoding));
            const auto decoded = textfile::readTextFile(fileName);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->text, written);
            const bool fallsBack = encoding == Encoding::SystemDefault && written == unicodeText;
            EXPECT_EQ(decoded->encoding, fallsBack ? Encoding::Utf8 : readBackAs(written, encoding));
        }
    }
    EXPECT_EQ(entries(), QStringList{u"text.txt"_s}) << "temporary files left behind";
}











// The system's reason reaches the caller of both directions, as the kind of failure.
TEST_F(TextFileTest, FileFailuresCarryTheSystemText)
{
    const auto read = textfile::readTextFile(path(u"missing.txt"_s));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, ErrorKind::CannotOpen);
    EXPECT_EQ(read.error().detail, u"No such file or directory"_s);

    const auto written = textfile::writeTextFile(path(u"missing/new.txt"_s), u"x"_s, Encoding::Utf8);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ErrorKind::CannotCreate);
    EXPECT_EQ(written.error().detail, u"No such file or directory"_s);
}

// A file whose size alone says its text cannot fit is refused before it is read: sparse
// files of 3 GB (no disk used) behind each preamble, and without one, when the file may
// be UTF-8. Just within the bound, the file is read, and refused only when its text
// turns out too long.
TEST_F(TextFileTest, TooLongIsRefusedByTheSizeBeforeReading)
{
    const qint64 bytes = qint64(3) << 30;
    const struct {
        const char *name;
        QByteArray head;
        Encoding bound; // the encoding whose fewest units count
        qint64 fewest;  // units for the 3 GB file
    } cases[] = {
        {"NoPreamble", "abc", Encoding::Utf8NoPreamble, (bytes + 2) / 3},
        {"Utf8", hex("EF BB BF"), Encoding::Utf8, (bytes - 3 + 2) / 3},
        {"Utf16LE", hex("FF FE"), Encoding::Utf16LE, (bytes - 2) / 2},
        {"Utf16BE", hex("FE FF"), Encoding::Utf16BE, (bytes - 2) / 2},
    };
    EXPECT_EQ(textfile::fewestUnits(Encoding::SystemDefault, bytes), bytes);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fileName = writeFile(u"huge.txt"_s, c.head);
        ASSERT_TRUE(QFile::resize(fileName, bytes));
        EXPECT_EQ(textfile::fewestUnits(c.bound, bytes - textfile::preamble(c.bound).size()), c.fewest);

        const auto refused = textfile::readTextFile(fileName, qsizetype(c.fewest - 1));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().kind, ErrorKind::TooLong);
    }

    // Within the bound by its size, a file without a preamble is read in pieces and
    // refused as soon as its text passes the limit: 3 MiB of zero bytes (ASCII, sparse)
    // may be as few as 1 Mi units of UTF-8, and are 3 Mi units.
    const QString zeros = writeFile(u"zeros.txt"_s, {});
    ASSERT_TRUE(QFile::resize(zeros, qint64(3) << 20));
    EXPECT_EQ(textfile::readTextFile(zeros, qsizetype(1) << 20).error().kind, ErrorKind::TooLong);
    EXPECT_EQ(textfile::readEncodedTextFile(zeros, qsizetype(1) << 20).error().kind, ErrorKind::TooLong);
    EXPECT_TRUE(textfile::readEncodedTextFile(zeros, qsizetype(3) << 20).has_value());

    // More bytes than the limit has units: such a text fits only as UTF-8 of letters that
    // take several bytes, and is counted before it is kept. Over a megabyte, so that the
    // count goes piece by piece, with sequences and CR LF pairs wherever pieces end.
    QByteArray letters;
    for (int i = 0; letters.size() < 1300000; ++i)
        letters += i % 7 == 0 ? QByteArray("\r\n") : i % 3 == 0 ? QByteArray("\xE2\x82\xAC") : QByteArray("\xC4\x8D");
    const qsizetype units = textfile::decode(letters, Encoding::Utf8NoPreamble)->size();
    ASSERT_LT(units, letters.size());
    for (const QByteArray &head : {QByteArray(), hex("EF BB BF")}) {
        SCOPED_TRACE(head.isEmpty() ? "no preamble" : "UTF-8 preamble");
        const QString fileName = writeFile(u"letters.txt"_s, head + letters);
        const auto fits = textfile::readEncodedTextFile(fileName, units);
        ASSERT_TRUE(fits.has_value());
        EXPECT_EQ(fits->units, units);
        EXPECT_EQ(fits->body, letters);
        EXPECT_EQ(textfile::readEncodedTextFile(fileName, units - 1).error().kind, ErrorKind::TooLong);
        // Not UTF-8 after all, past the first piece: windows-1250, a unit a byte, too long
        // without a preamble; refused as not UTF-8 with one.
        const QString broken = writeFile(u"broken.txt"_s, head + letters + hex("E8"));
        EXPECT_EQ(textfile::readEncodedTextFile(broken, units + 10).error().kind,
                  head.isEmpty() ? ErrorKind::TooLong : ErrorKind::InvalidUtf8);
    }

    // 10 bytes without a preamble could be as few as 4 units of UTF-8, so they are read:
    // ASCII, 10 units, and four lone LFs make them 14.
    const QString fileName = writeFile(u"small.txt"_s, "ab\ncd\nef\n\n");
    EXPECT_EQ(textfile::readTextFile(fileName, 9).error().kind, ErrorKind::TooLong);
    EXPECT_EQ(textfile::readTextFile(fileName, 13).error().kind, ErrorKind::TooLong);
    const auto fits = textfile::readTextFile(fileName, 14);
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(fits->text, u"ab\r\ncd\r\nef\r\n\r\n"_s);
    EXPECT_EQ(textfile::readEncodedTextFile(fileName, 13).error().kind, ErrorKind::TooLong);
    EXPECT_EQ(textfile::readEncodedTextFile(fileName, 14)->units, 14);
}

// A file read in pieces gives the text of the whole at once, wherever the pieces end:
// inside a CR LF pair, a UTF-8 sequence, a surrogate pair or a UTF-16 unit, and in every
// decoder the processor has.
TEST(PiecewiseDecodeTest, AnyCutGivesTheTextOfTheWhole)
{
    std::mt19937 random(20261216);
    const QStringList pieces = unicodePieces() + QStringList{QStringLiteral("\r\r\n\n\r")};
    for (const bool wide : {false, true}) {
        textfile::detail::allowWideVectors(wide);
        for (const Encoding encoding : AllEncodings) {
            SCOPED_TRACE(::testing::PrintToString(encoding));
            const QStringList &from = encoding == Encoding::SystemDefault ? cp1250Pieces() : pieces;
            for (int round = 0; round < 40; ++round) {
                const QString text = randomText(random, from, 120);
                QByteArray body = bodyOf(text, encoding);
                const bool utf16 = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
                if (round % 3 == 0 && utf16)
                    body += 'x'; // an odd last byte, dropped
                const QString want = withCrLf(text);
                EXPECT_EQ(textfile::decode(body, encoding), want);

                // Cut in two at every place, then in pieces of random sizes; each piece
                // starts with what the one before left.
                auto decodeInPieces = [&](const std::function<qsizetype(qsizetype)> &nextSize) {
                    textfile::detail::BodyDecoder decoder(encoding, 1 << 20, 0);
                    QByteArray carry;
                    qsizetype at = 0;
                    for (;;) {
                        const qsizetype n = std::min(nextSize(at), body.size() - at);
                        const QByteArray piece = carry + body.mid(at, n);
                        at += n;
                        const bool last = at == body.size();
                        qsizetype taken = -1;
                        if (decoder.feed(piece, last, taken) != textfile::detail::BodyDecoder::Status::Ok)
                            return QStringLiteral("<failed>");
                        carry = piece.mid(taken);
                        if (last)
                            return decoder.take();
                    }
                };
                for (qsizetype cut = 0; cut <= body.size(); ++cut) {
                    const QString got = decodeInPieces([&](qsizetype at) { return at < cut ? cut - at : body.size(); });
                    ASSERT_EQ(got, want) << "round " << round << ", cut at " << cut;
                }
                std::uniform_int_distribution<qsizetype> size(1, 70);
                EXPECT_EQ(decodeInPieces([&](qsizetype) { return size(random); }), want) << "round " << round;

                // Without a preamble the bytes choose the encoding in the same pass, and
                // may change their mind at any cut (windows-1250 letters can happen to
                // form UTF-8: "č€" is E8 80).
                if ((encoding != Encoding::SystemDefault && encoding != Encoding::Utf8NoPreamble)
                    || textfile::preambleEncoding(body) != Encoding::SystemDefault)
                    continue;
                const Encoding detected = textfile::detectEncoding(body);
                const auto detectedText = textfile::decode(body, detected);
                for (qsizetype cut = 0; cut <= body.size(); cut += 1 + cut / 8) {
                    auto decoder = textfile::detail::BodyDecoder::detecting(1 << 20, 0);
                    qsizetype taken = -1;
                    auto status = decoder.feed(body.first(cut), false, taken);
                    if (status == textfile::detail::BodyDecoder::Status::Ok)
                        status = decoder.feed(body.sliced(taken), true, taken);
                    if (status == textfile::detail::BodyDecoder::Status::NotUtf8) {
                        ASSERT_EQ(detected, Encoding::SystemDefault) << "round " << round << ", cut at " << cut;
                        continue;
                    }
                    ASSERT_EQ(status, textfile::detail::BodyDecoder::Status::Ok);
                    ASSERT_EQ(decoder.encoding(), detected) << "round " << round << ", cut at " << cut;
                    ASSERT_EQ(decoder.take(), detectedText) << "round " << round << ", cut at " << cut;
                }
            }
        }
    }
    textfile::detail::allowWideVectors(true);
}

} // namespace
