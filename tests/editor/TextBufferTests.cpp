/*
 * Runs the same edits on a TextBuffer and on a plain QString and compares the two after every
 * step, with the string as the reference. Chunk sizes as small as 4 put chunk boundaries inside
 * short texts, so that breaks, surrogate pairs and edits fall across them. Further tests look at
 * what equal text can't show: how many pieces there are, whether storage is shared with the
 * caller's string or a copy, and how many chunks are decoded. The last two build the buffer from a
 * file's encoded bytes and take the whole-file decoder and encoder as the reference.
 */
#include "editor/TextBuffer.h"
#include "textfile/EncodedText.h"
#include "textfile/TextFile.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using editor::TextBuffer;

// One step of a case. Insert ignores length and Remove ignores text. The position may lie outside
// the text, and counts in the text as the earlier steps left it.
struct Edit {
    enum Kind { Insert, Remove, Replace } kind;
    qsizetype position;
    qsizetype length;
    QString text;
};

Edit insertAt(qsizetype position, const QString &text)
{
    return {Edit::Insert, position, 0, text};
}

Edit removeAt(qsizetype position, qsizetype length)
{
    return {Edit::Remove, position, length, {}};
}

Edit replaceAt(qsizetype position, qsizetype length, const QString &text)
{
    return {Edit::Replace, position, length, text};
}

// The same edit on a plain string, positions clamped to it as the buffer clamps them.
void apply(QString &model, const Edit &edit)
{
    // The position is clamped first, because the room left for the length depends on it. With 10
    // units, a removal of 3 at 50 becomes 0 units at 10, and a removal of 2 at -3 takes the first
    // 2 units: a negative start does not shorten the length.
    const qsizetype position = std::clamp<qsizetype>(edit.position, 0, model.size());
    const qsizetype length = std::clamp<qsizetype>(edit.length, 0, model.size() - position);
    model.replace(position, edit.kind == Edit::Insert ? 0 : length, edit.kind == Edit::Remove ? QString() : edit.text);
}

void apply(TextBuffer &buffer, const Edit &edit)
{
    // Positions go in unclamped, so the buffer's own clamping is what gets compared with the
    // model's.
    switch (edit.kind) {
    case Edit::Insert: buffer.insert(edit.position, edit.text); break;
    case Edit::Remove: buffer.remove(edit.position, edit.length); break;
    case Edit::Replace: buffer.replace(edit.position, edit.length, edit.text); break;
    }
}

std::string show(QStringView text)
{
    QString shown = text.left(60).toString();
    // Breaks are escaped after the cut to 60 units, so a failure message stays on one line and the
    // shown text may be longer than 60. The dots depend on the size of the uncut text.
    shown.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    return '"' + shown.toStdString() + (text.size() > 60 ? "...\"" : "\"");
}

// Everything the buffer tells about its text against the text itself: the units, every
// line's start, length and text, the line of every position, and the pieces.
void expectHolds(const TextBuffer &buffer, const QString &model)
{
    // A failed ASSERT returns from this helper but not from the test that called it, so a caller
    // that goes on editing has to ask for the failure itself.
    ASSERT_EQ(buffer.size(), model.size());
    ASSERT_EQ(buffer.text(), model) << "have " << show(buffer.text()) << ", want " << show(model);
    EXPECT_TRUE(buffer.equals(model));

    // Lines end at CR LF alone; a lone CR or LF stays within its line. Splitting an empty text
    // gives one empty string, so an empty buffer must report one line.
    const QStringList lines = model.split(QStringLiteral("\r\n"));
    ASSERT_EQ(buffer.lineCount(), lines.size());
    qsizetype start = 0;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        ASSERT_EQ(buffer.lineStart(line), start) << "line " << line;
        ASSERT_EQ(buffer.lineLength(line), lines[line].size()) << "line " << line;
        ASSERT_EQ(buffer.lineText(line), lines[line]) << "line " << line;
        // Its units, then the CR and the LF of its break (the last line: the end).
        const qsizetype end = start + lines[line].size() + (line + 1 < lines.size() ? 1 : 0);
        for (qsizetype position = start; position <= end; ++position)
            ASSERT_EQ(buffer.lineOf(position), line) << "position " << position;
        start += lines[line].size() + 2;
    }
    for (qsizetype position = 0; position < model.size(); ++position)
        ASSERT_EQ(buffer.at(position), model[position].unicode()) << "position " << position;

    QString joined;
    // The length joined so far is the position of the next piece. The walk ends on an empty piece,
    // which pieceAt() has to give at the end of the text; an empty piece any earlier shows up as a
    // short joined text below.
    for (QStringView piece = buffer.pieceAt(0); !piece.isEmpty(); piece = buffer.pieceAt(joined.size())) {
        ASSERT_FALSE(!joined.isEmpty() && joined.back() == u'\r' && piece.front() == u'\n')
            << "a piece boundary parts a CR LF at " << joined.size();
        joined += piece;
    }
    EXPECT_EQ(joined, model);
}

// A text of lines of lengths 0, 1, 2, ... up to lines units in all, as the panel has it.
QString linesOfGrowingLength(qsizetype units)
{
    QString text;
    // Ten units give "\r\nb\r\ncc\r\nd": lines of 0, 1 and 2 units with their breaks make 9, and
    // the next line is cut after one. The cut can also part a CR from its LF. After 89 units the
    // lengths start again at 0.
    for (int length = 0; text.size() < units; ++length)
        text += QString(length % 90, QChar(u'a' + length % 26)) + QStringLiteral("\r\n");
    return text.left(units);
}

// A starting text, the chunk size its buffer is built with, and edits applied in order to the same
// buffer.
struct Case {
    const char *name;
    QString initial;
    qsizetype chunkSize;
    std::vector<Edit> edits;
};

// Calls edit with 0 up to times - 1, so a position can move with the step, as when typing forwards
// or deleting backwards.
std::vector<Edit> repeated(int times, const std::function<Edit(int)> &edit)
{
    std::vector<Edit> edits;
    for (int i = 0; i < times; ++i)
        edits.push_back(edit(i));
    return edits;
}

// Two UTF-16 units, so a position or a chunk boundary can fall in the middle of the character.
const QString Emoji = QStringLiteral("\U0001F600");

std::vector<Case> cases()
{
    const QString big = linesOfGrowingLength(300'000);
    // Edits written in terms of this constant stay next to the first chunk boundary if the default
    // size changes.
    const qsizetype bigChunk = TextBuffer::DefaultChunkSize;
    // Positions must be read against the text at that step. In "CR ending one chunk meets LF
    // starting the next", "abcdefgh" becomes "abcd\nefgh", then "abc\nefgh", then "abc\r\nefgh":
    // the last edit turns a lone LF into a break. In "removing what lay between CR and LF", the
    // first removal gives "a\r\nb\rX\nc" and the second "a\r\nb\r\nc", so the line count goes from
    // 1 to 2 to 3 though no break was inserted.
    return {
        {"empty text", {}, 4, {}},
        {"one line break", QStringLiteral("\r\n"), 4, {}},
        {"lone CR and LF are characters of their line", QStringLiteral("a\rb\nc\n\rd\r"), 4, {}},
        {"typing into an empty buffer", {}, 4,
         {insertAt(0, QStringLiteral("a")), insertAt(1, QStringLiteral("\r\n")), insertAt(3, QStringLiteral("b")),
          insertAt(1, QStringLiteral("\r\n"))}},
        {"CR ending one chunk meets LF starting the next", QStringLiteral("abcdefgh"), 4,
         {insertAt(4, QStringLiteral("\n")), removeAt(3, 1), insertAt(3, QStringLiteral("\r"))}},
        {"LF typed after a CR that ends a chunk", QStringLiteral("abc\rdefgh"), 4,
         {insertAt(4, QStringLiteral("\n")), insertAt(4, QStringLiteral("x"))}},
        {"insert between CR and LF parts the pair", QStringLiteral("ab\r\ncd\r\nef"), 4,
         {insertAt(3, QStringLiteral("x")), removeAt(3, 1), insertAt(7, QStringLiteral("\r\n"))}},
        {"removing a CR LF across chunks", QStringLiteral("abcdef\r\nghijkl\r\nmn\r\n"), 4,
         {removeAt(6, 2), removeAt(2, 10), removeAt(4, 2)}},
        {"removing what lay between CR and LF makes a break", QStringLiteral("a\rXXXXXXXX\nb\rX\nc"), 4,
         {removeAt(2, 8), removeAt(5, 1)}},
        {"removing a whole chunk and parts of its neighbours", QStringLiteral("0123456789abcdefghij"), 4,
         {removeAt(2, 12), removeAt(0, 1), removeAt(4, 1)}},
        {"removing a whole chunk joins its small neighbours",
         QStringLiteral("a\r\n") + QString(13, u'x') + QString(16, u'y') + QStringLiteral("b\r\nc"), 16,
         {removeAt(3, 13), removeAt(3, 16)}},
        {"removing everything", QStringLiteral("ab\r\ncd\r\nef\r\n"), 4,
         {removeAt(0, 12), insertAt(0, QStringLiteral("\r\n"))}},
        {"long insert becomes chunks of its own", QStringLiteral("a\rb"), 4,
         {insertAt(2, linesOfGrowingLength(41) + QStringLiteral("\r")), insertAt(0, linesOfGrowingLength(23))}},
        {"long insert starting with LF after a CR", QStringLiteral("ab\rcd"), 4,
         {insertAt(3, QStringLiteral("\n") + linesOfGrowingLength(30))}},
        {"typing grows a chunk past twice its size", QStringLiteral("ab\r\ncd"), 4,
         repeated(30, [](int i) { return insertAt(2 + i, i % 7 == 3 ? QStringLiteral("\r\n") : QStringLiteral("x")); })},
        {"deleting one by one joins small chunks", linesOfGrowingLength(200), 8,
         repeated(150, [](int i) { return removeAt(100 - i % 40 - i / 4, 1); })},
        {"replace across breaks", QStringLiteral("one\r\ntwo\r\nthree\r\nfour"), 4,
         {replaceAt(2, 9, QStringLiteral("X\r\nY")), replaceAt(0, 1, QStringLiteral("\r")),
          replaceAt(1, 0, QStringLiteral("\n"))}},
        {"surrogate pairs at cuts", Emoji + Emoji + QStringLiteral("a") + Emoji + Emoji + Emoji, 4,
         {insertAt(1, QStringLiteral("\r\n")), removeAt(4, 1), replaceAt(6, 1, Emoji)}},
        {"positions beyond the text are clamped", QStringLiteral("abc\r\ndef"), 4,
         {insertAt(-5, QStringLiteral("<")), insertAt(999, QStringLiteral(">")), removeAt(50, 3),
          removeAt(-3, 2), replaceAt(2, 999, QStringLiteral("!\r\n"))}},
        {"edits at the default chunk size", big, bigChunk,
         {insertAt(bigChunk, QStringLiteral("\r")), insertAt(bigChunk - 1, QStringLiteral("\n")),
          removeAt(bigChunk - 100, 3 * bigChunk), insertAt(150'000, big), replaceAt(1, 2, QStringLiteral("\r\n"))}},
        {"one long line at the default chunk size", QString(200'000, u'x'), bigChunk,
         {insertAt(100'000, QStringLiteral("\r\n")), removeAt(99'999, 2), insertAt(bigChunk, QStringLiteral("y"))}},
    };
}

TEST(TextBuffer, EditsAgreeWithAPlainString)
{
    for (const Case &row : cases()) {
        SCOPED_TRACE(row.name);
        TextBuffer buffer(row.initial, row.chunkSize);
        QString model = row.initial;
        // Checked before the first edit as well, so a fault in loading is not put down to an edit;
        // this is also the whole check for rows with no edits.
        expectHolds(buffer, model);
        for (size_t step = 0; step < row.edits.size(); ++step) {
            SCOPED_TRACE("after edit " + std::to_string(step + 1));
            apply(buffer, row.edits[step]);
            apply(model, row.edits[step]);
            expectHolds(buffer, model);
            // Once buffer and model disagree, later steps of the row would just report the same
            // difference again.
            if (::testing::Test::HasFatalFailure())
                break;
        }
    }
}

TEST(TextBuffer, EditsCutAndJoinPieces)
{
    TextBuffer buffer(linesOfGrowingLength(100), 8);
    const qsizetype loaded = buffer.pieceCount();
    // Integer division makes this 11: loading 100 units at chunk size 8 may not leave fewer pieces
    // than that.
    EXPECT_GE(loaded, 100 / 9);
    buffer.insert(50, QString(60, u'y'));
    EXPECT_GT(buffer.pieceCount(), loaded + 5) << "a long insert cut into pieces";
    // The text has 160 units by now, so 10 are left. Pieces that were cut but never joined again
    // would exceed the limit of 3.
    buffer.remove(10, 150);
    EXPECT_LE(buffer.pieceCount(), 3) << "what is left joined";
    // Stepping by each piece's length goes from one piece start to the next. 16 is twice the chunk
    // size, the most a piece may hold here.
    for (qsizetype at = 0; at < buffer.size(); at += buffer.pieceAt(at).size())
        EXPECT_LE(buffer.pieceAt(at).size(), 16);
}

TEST(TextBuffer, KeepsTheGivenStringUntilEdited)
{
    const QString given = linesOfGrowingLength(1000);
    TextBuffer buffer(given, 16);
    // Equal text would not be enough: the same storage must come back, which shows that neither
    // loading nor text() made a copy.
    EXPECT_TRUE(buffer.text().isSharedWith(given));
    EXPECT_EQ(buffer.text().constData(), given.constData());

    buffer.insert(500, QStringLiteral("x"));
    // Only the piece edited was copied; the others still view the given string.
    const char16_t *givenUnits = QStringView(given).utf16();
    // The positions lie well away from the edit at 500, so their pieces must still point into the
    // given string's storage.
    for (qsizetype position : {0, 100, 900}) {
        const char16_t *units = buffer.pieceAt(position).utf16();
        EXPECT_TRUE(units >= givenUnits && units < givenUnits + given.size())
            << "piece at " << position;
    }
    buffer.remove(500, 1);
    EXPECT_EQ(buffer.text(), given);
    // Compared with a freshly built string. Had the edit written into shared storage, given would
    // have changed along with the buffer, and the check before this one could not tell.
    EXPECT_EQ(given, linesOfGrowingLength(1000)) << "an edit wrote into the caller's string";

    buffer.setText(given);
    EXPECT_EQ(buffer.text().constData(), given.constData());
}

TEST(TextBuffer, CopiesAreEditedApart)
{
    const QString text = linesOfGrowingLength(300);
    TextBuffer original(text, 8);
    original.insert(100, QStringLiteral("\r\n"));
    // Taken after an edit, so the copy starts from a text already changed. Both sides are then
    // edited while the other is alive, which would show a chunk written to by one and seen by the
    // other.
    TextBuffer copy = original;
    copy.insert(101, QStringLiteral("copy"));
    copy.remove(0, 50);
    original.remove(101, 1);

    QString model = text;
    // insert() changes model itself, so it is set back to text before the copy is checked. The
    // original lost the LF of its inserted break and keeps the CR at 100.
    expectHolds(original, model.insert(100, u'\r'));
    model = text;
    // The copy put its word at 101, between the CR and the LF, hence one insertion of "\rcopy\n"
    // at 100 before the first 50 units go.
    expectHolds(copy, model.insert(100, QStringLiteral("\rcopy\n")).remove(0, 50));
}

TEST(TextBuffer, EqualsComparesEveryUnit)
{
    const QString text = QStringLiteral("ab\r\ncdefghij\r\nklmnop");
    TextBuffer buffer(text, 4);
    // The two edits cancel out in the text but leave the buffer an edited one, so equals() can't
    // rest on still holding the caller's string.
    buffer.insert(6, QStringLiteral("-"));
    buffer.remove(6, 1);
    EXPECT_TRUE(buffer.equals(text));
    // The shorter and the longer string match the buffer as far as both reach, so a comparison
    // that stops at the nearer end would take them for equal.
    const struct {
        const char *name;
        QString other;
    } others[] = {
        {"first unit differs", QString(text).replace(0, 1, u'x')},
        {"a unit in a middle piece differs", QString(text).replace(9, 1, u'x')},
        {"last unit differs", QString(text).replace(text.size() - 1, 1, u'x')},
        {"one unit shorter", text.chopped(1)},
        {"one unit longer", text + u'p'},
        {"empty", QString()},
    };
    for (const auto &row : others) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(buffer.equals(row.other));
    }
    EXPECT_TRUE(TextBuffer().equals(QString()));
}

// The panel may hand back a run it read from the buffer: the edit must not read it after
// moving or freeing the storage it views.
TEST(TextBuffer, EditsWithTextViewingItsOwnPieces)
{
    const QString text = linesOfGrowingLength(200);
    TextBuffer buffer(text, 8);
    QString model = text;
    buffer.insert(3, QStringLiteral("z")); // the first piece now has a string of its own
    model.insert(3, u'z');
    for (qsizetype from : {0, 2, 5, 100}) {
        SCOPED_TRACE(from);
        // Copied before the edit, as the view may no longer be valid after it; the model needs the
        // units as they were.
        const QString inserted = buffer.pieceAt(from).toString();
        buffer.insert(from + 1, buffer.pieceAt(from));
        model.insert(from + 1, inserted);
        const QString replacing = buffer.pieceAt(from + 2).toString();
        // The range replaced covers from to from + 2, and the view starts at from + 2, so the edit
        // removes the first unit of the very text it is inserting.
        buffer.replace(from, 3, buffer.pieceAt(from + 2));
        model.replace(from, 3, replacing);
        expectHolds(buffer, model);
    }

    // The buffer alone holds the given string; once most of it is cut off, the next edit
    // moves the rest into a string of its own and lets the big one go.
    QString given = linesOfGrowingLength(5000);
    // The chunk size, 1,048,576, is far above the 5000 units, which keeps the text in one piece.
    // Moving the string in leaves the buffer its one owner.
    TextBuffer alone(std::move(given), 1 << 20);
    // Built anew: a copy of given would share its storage, and the buffer would not be the only
    // holder.
    QString aloneModel = linesOfGrowingLength(5000);
    alone.remove(0, 4900);
    aloneModel.remove(0, 4900);
    // A piece is returned from the position asked, here the 90 units from 10 to the end, which is
    // why the model inserts mid(10).
    alone.insert(50, alone.pieceAt(10));
    aloneModel.insert(50, aloneModel.mid(10));
    expectHolds(alone, aloneModel);
}

} // namespace

// A file's bytes as the storage: the text the whole-file decoder gives, before and after
// edits that land on chunks still encoded, and the bytes a save writes, equal to those of
// encode() for the whole text in every encoding.
namespace {

QByteArray utf16Bytes(QStringView text, bool bigEndian)
{
    QByteArray bytes;
    for (const QChar unit : text) {
        // The unit 0x0159 gives the bytes 59 01 in little endian and 01 59 in big endian. No
        // preamble is written.
        const char low = char(unit.unicode() & 0xFF);
        const char high = char(unit.unicode() >> 8);
        bytes += bigEndian ? QByteArray{high, low} : QByteArray{low, high};
    }
    return bytes;
}

} // namespace

TEST(TextBuffer, AFilesBytesReadAndSaveAsTheDecodedText)
{
    using textfile::Encoding;
    const QString letters = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy") + Emoji;
    const struct {
        const char *name;
        QString lineBreak;
    } breaks[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}, {"LF CR", "\n\r"}, {"mixed", "\r\n\n\r"}};
    // announced is what cutEncoded() is told, encoding what it must report. They differ for UTF-8
    // without a preamble, which has to be recognized from the bytes.
    const struct {
        const char *name;
        Encoding encoding;
        Encoding announced;
    } encodings[] = {
        {"windows-1250", Encoding::SystemDefault, Encoding::SystemDefault},
        {"UTF-8 without preamble", Encoding::Utf8NoPreamble, Encoding::SystemDefault},
        {"UTF-8", Encoding::Utf8, Encoding::Utf8},
        {"UTF-16 LE", Encoding::Utf16LE, Encoding::Utf16LE},
        {"UTF-16 BE", Encoding::Utf16BE, Encoding::Utf16BE},
    };
    // The empty run saves a file nobody edited. In the last run the emoji takes 30 and 31, so the
    // euro sign at 31 parts its surrogates, and both ways of saving must agree on that as well.
    const std::vector<std::vector<Edit>> editRuns = {
        {},
        {insertAt(40, QStringLiteral("ď"))},
        {removeAt(0, 3), insertAt(999, QStringLiteral("\r\nkonec"))},
        {replaceAt(30, 200, Emoji), insertAt(31, QStringLiteral("€"))},
    };
    for (const auto &lineBreak : breaks) {
        for (const auto &file : encodings) {
            SCOPED_TRACE(std::string(file.name) + ", " + lineBreak.name);
            QStringList lines;
            // Lines of 1, 4, 7 up to 34 units, some shorter and some longer than the chunk size of
            // 8 used below.
            for (int i = 0; i < 12; ++i)
                lines << letters.left(3 * i + 1);
            QString content = lines.join(lineBreak.lineBreak);
            if (file.encoding == Encoding::SystemDefault)
                content.remove(Emoji); // windows-1250 has no emoji
            QByteArray body;
            switch (file.encoding) {
            case Encoding::SystemDefault: body = textfile::encode(content, file.encoding); break;
            case Encoding::Utf16LE: body = utf16Bytes(content, false); break;
            case Encoding::Utf16BE: body = utf16Bytes(content, true); break;
            default: body = content.toUtf8(); break;
            }
            const std::optional<QString> decoded = textfile::decode(body, file.encoding);
            ASSERT_TRUE(decoded);
            for (size_t run = 0; run < editRuns.size(); ++run) {
                SCOPED_TRACE("edits " + std::to_string(run));
                // Cut again for each run, because the buffer takes the result over by move.
                auto cut = textfile::cutEncoded(body, file.announced, std::numeric_limits<qsizetype>::max(), 8);
                ASSERT_TRUE(cut);
                EXPECT_EQ(cut->encoding, file.encoding);
                TextBuffer buffer(std::move(*cut), 8);
                // The model starts from the decoder's text, not from content, since a file's LF is
                // read as CR LF.
                QString model = *decoded;
                for (const Edit &edit : editRuns[run]) {
                    apply(buffer, edit);
                    apply(model, edit);
                }
                expectHolds(buffer, model);
                const std::vector<textfile::TextPiece> pieces = buffer.savePieces();
                // Each file is saved in all five encodings, its own included, so both keeping and
                // converting the encoding are compared with encode().
                for (const auto &target : encodings) {
                    SCOPED_TRACE(std::string("saved as ") + target.name);
                    EXPECT_EQ(textfile::encodePieces(pieces, target.encoding), textfile::encode(model, target.encoding));
                }
            }
        }
    }
}

TEST(TextBuffer, AFilesChunksAreDecodedOnlyWhenReadAndDroppedAgain)
{
    QByteArray body;
    for (int line = 0; line < 20000; ++line)
        body += "Příliš žluťoučký kůň úpěl ďábelské ódy " + QByteArray::number(line) + '\n';
    auto cut = textfile::cutEncoded(body, textfile::Encoding::SystemDefault);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->encoding, textfile::Encoding::Utf8NoPreamble);
    TextBuffer buffer(std::move(*cut));
    EXPECT_GT(buffer.pieceCount(), 20);
    EXPECT_EQ(buffer.decodedCount(), 0);
    // Each of the 20000 lines ends with a break, so an empty last line follows. That
    // decodedCount() is still 1 after the next read shows that counting decoded nothing.
    EXPECT_EQ(buffer.lineCount(), 20001) << "counted without decoding";
    EXPECT_EQ(buffer.lineText(10000), QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy 10000"));
    EXPECT_EQ(buffer.decodedCount(), 1);
    // One more decoded chunk for lineStart() and insert() together: finding the line must not
    // decode the chunks before it.
    buffer.insert(buffer.lineStart(15000), QStringLiteral("> "));
    EXPECT_EQ(buffer.decodedCount(), 2);

    const QString whole = buffer.text();
    EXPECT_TRUE(whole.contains(QStringLiteral("> Příliš žluťoučký kůň úpěl ďábelské ódy 15000\r\n")));
    // Asked after text() has gone through every chunk, so the limit holds for a full read and not
    // just for a few lookups.
    EXPECT_LE(buffer.decodedCount(), TextBuffer::KeptDecoded + 1) << "reading it all keeps few chunks decoded";
}
