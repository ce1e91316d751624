// The text panel's storage under random edits: inserts, removals and replacements of
// texts mixing CR, LF, CR LF, surrogates and other units, long inserts, new texts, and
// edits whose text views the buffer's own pieces. The first bytes choose a small chunk
// size, so that chunks are cut, split and joined all the time, and whether the buffer
// starts from a file's bytes (in each encoding, with every kind of line break), whose
// chunks stay encoded until they are read or edited.
//
// Checked against a plain QString, the text the whole-file decoder gives for the same
// bytes: after every step, what the step can have changed (units, lines and positions
// around the edit, a random mid(), the size and line count); at the start and the end,
// everything: the text, equals(), every unit, every line's start, length and text, the
// line of every position, the pieces (none empty, none longer than twice the chunk size,
// no CR LF parted), and the bytes a save writes in every encoding against encode().

#include "editor/TextBuffer.h"
#include "textfile/EncodedText.h"
#include "textfile/TextFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>
#include <limits>
#include <optional>

namespace {

using editor::TextBuffer;

constexpr qsizetype MaxModel = 500;

[[noreturn]] void fail(const char *what, qsizetype where = -1)
{
    std::fprintf(stderr, "fuzz: %s (at %lld)\n", what, static_cast<long long>(where));
    std::abort();
}

QString units(FuzzedDataProvider &input, qsizetype most)
{
    static const char16_t alphabet[] = {u'a', u'b', u'\r', u'\n', 0xD83D, 0xDE00, u'\u00E9', u'\u2028', 0, u' '};
    QString text;
    const auto count = input.ConsumeIntegralInRange<qsizetype>(0, most);
    for (qsizetype i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        const auto pick = input.ConsumeIntegral<std::uint8_t>();
        if (pick >= 200)
            text += QStringLiteral("\r\n");
        else
            text += QChar(alphabet[pick % std::size(alphabet)]);
    }
    return text;
}

// A few units repeated into a text of up to most units.
QString longUnits(FuzzedDataProvider &input, qsizetype most)
{
    const QString some = units(input, 8);
    if (some.isEmpty())
        return some;
    return some.repeated(input.ConsumeIntegralInRange<qsizetype>(1, most / some.size() + 1));
}

qsizetype clampedPosition(qsizetype position, const QString &model)
{
    return std::clamp<qsizetype>(position, 0, model.size());
}

void checkSaves(const TextBuffer &buffer, const QString &model)
{
    using textfile::Encoding;
    const std::vector<textfile::TextPiece> pieces = buffer.savePieces();
    for (const Encoding encoding : {Encoding::SystemDefault, Encoding::Utf8, Encoding::Utf8NoPreamble,
                                    Encoding::Utf16LE, Encoding::Utf16BE}) {
        if (textfile::encodePieces(pieces, encoding) != textfile::encode(model, encoding))
            fail("saved bytes differ from encode()", qsizetype(encoding));
    }
}

void checkAll(const TextBuffer &buffer, const QString &model, qsizetype chunkSize, FuzzedDataProvider &input)
{
    if (buffer.size() != model.size())
        fail("size differs");
    if (buffer.text() != model)
        fail("text differs");
    if (!buffer.equals(model))
        fail("equals() misses its own text");
    if (!model.isEmpty()) {
        QString other = model;
        const auto changed = input.ConsumeIntegralInRange<qsizetype>(0, model.size() - 1);
        other[changed] = QChar(char16_t(other[changed].unicode() ^ 1));
        if (buffer.equals(other))
            fail("equals() a text one unit off", changed);
    }

    const QStringList lines = model.split(QStringLiteral("\r\n"));
    if (buffer.lineCount() != lines.size())
        fail("line count differs");
    qsizetype start = 0;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        if (buffer.lineStart(line) != start)
            fail("line start differs", line);
        if (buffer.lineLength(line) != lines[line].size())
            fail("line length differs", line);
        if (buffer.lineText(line) != lines[line])
            fail("line text differs", line);
        const qsizetype end = start + lines[line].size() + (line + 1 < lines.size() ? 1 : 0);
        for (qsizetype position = start; position <= end; ++position) {
            if (buffer.lineOf(position) != line)
                fail("line of position differs", position);
        }
        start += lines[line].size() + 2;
    }
    for (qsizetype position = 0; position < model.size(); ++position) {
        if (buffer.at(position) != model[position].unicode())
            fail("unit differs", position);
    }

    QString joined;
    for (QStringView piece = buffer.pieceAt(0); !piece.isEmpty(); piece = buffer.pieceAt(joined.size())) {
        if (piece.size() > 2 * chunkSize)
            fail("piece too long", joined.size());
        if (!joined.isEmpty() && joined.back() == u'\r' && piece.front() == u'\n')
            fail("pieces part a CR LF", joined.size());
        joined += piece;
    }
    if (joined != model)
        fail("pieces differ from the text");
    checkSaves(buffer, model);
}

// What an edit of [from, to) in the model can have changed: the units and lines around
// it (a chunk's width on either side, where chunks were cut or joined), the counts, and
// a random mid().
void checkAround(const TextBuffer &buffer, const QString &model, qsizetype from, qsizetype to, qsizetype chunkSize,
                 FuzzedDataProvider &input)
{
    if (buffer.size() != model.size())
        fail("size differs");
    const qsizetype low = std::max<qsizetype>(from - 2 * chunkSize, 0);
    const qsizetype high = std::min(to + 2 * chunkSize, model.size());
    if (buffer.mid(low, high - low) != QStringView(model).sliced(low, high - low))
        fail("units around the edit differ", low);
    for (qsizetype position = std::max<qsizetype>(from - 1, 0); position < std::min(from + 2, model.size()); ++position) {
        if (buffer.at(position) != model[position].unicode())
            fail("unit differs", position);
    }
    // Lines where the edit begins and ends, and at one place anywhere: the model's line
    // starts counted by hand.
    std::vector<qsizetype> starts{0};
    starts.reserve(size_t(model.size() / 2 + 1));
    for (qsizetype at = 0; (at = QStringView(model).indexOf(u"\r\n", at)) >= 0; at += 2)
        starts.push_back(at + 2);
    if (buffer.lineCount() != qsizetype(starts.size()))
        fail("line count differs");
    const qsizetype anywhere = input.ConsumeIntegralInRange<qsizetype>(0, model.size());
    for (const qsizetype position : {from - 1, from, from + 1, to - 1, to, to + 1, anywhere}) {
        if (position < 0 || position > model.size())
            continue;
        const auto line = qsizetype(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
        if (buffer.lineOf(position) != line)
            fail("line of position differs", position);
        const qsizetype end = line + 1 < qsizetype(starts.size()) ? starts[line + 1] - 2 : model.size();
        if (buffer.lineStart(line) != starts[line])
            fail("line start differs", line);
        if (buffer.lineLength(line) != end - starts[line])
            fail("line length differs", line);
    }

    const auto start = input.ConsumeIntegralInRange<qsizetype>(-2, model.size() + 2);
    const auto length = input.ConsumeIntegralInRange<qsizetype>(-2, 3 * chunkSize);
    const qsizetype clampedStart = clampedPosition(start, model);
    if (buffer.mid(start, length) != model.mid(clampedStart, std::clamp<qsizetype>(length, 0, model.size() - clampedStart)))
        fail("mid differs", start);
}

// A file's body of up to most bytes in encoding: ASCII, line breaks of every kind, letters
// beyond ASCII, and now and then a byte that does not belong.
QByteArray fileBytes(FuzzedDataProvider &input, textfile::Encoding encoding, qsizetype most)
{
    using textfile::Encoding;
    static const char *const eightBit[] = {"a", "b", "\r", "\n", "\r\n", "\n\r", " ", "\xE8", "\x9A", "\0"};
    static const char *const utf8[] = {"a", "b", "\r", "\n", "\r\n", "\n\r", " ", "\xC4\x8D", "\xE2\x80\xA8",
                                       "\xF0\x9F\x98\x80", "\xE8"};
    static const char16_t wide[] = {u'a', u'\r', u'\n', u' ', 0xD83D, 0xDE00, 0x010D, 0x2028, 0};
    QByteArray bytes;
    const auto count = input.ConsumeIntegralInRange<qsizetype>(0, most);
    const bool rare = input.ConsumeBool(); // whether bytes that do not belong may come
    for (qsizetype i = 0; i < count && input.remaining_bytes() > 0; ++i) {
        const auto pick = input.ConsumeIntegral<std::uint8_t>();
        switch (encoding) {
        case Encoding::SystemDefault: {
            const char *piece = eightBit[pick % std::size(eightBit)];
            bytes += QByteArrayView(piece, piece[0] ? qsizetype(std::strlen(piece)) : 1);
            break;
        }
        case Encoding::Utf8:
        case Encoding::Utf8NoPreamble: {
            const qsizetype kinds = rare ? std::size(utf8) : std::size(utf8) - 1;
            const char *piece = utf8[pick % kinds];
            bytes += QByteArrayView(piece, piece[0] ? qsizetype(std::strlen(piece)) : 1);
            break;
        }
        case Encoding::Utf16LE:
        case Encoding::Utf16BE: {
            const char16_t unit = wide[pick % std::size(wide)];
            const char low = char(unit & 0xFF);
            const char high = char(unit >> 8);
            if (encoding == Encoding::Utf16LE)
                bytes += QByteArray{low, high};
            else
                bytes += QByteArray{high, low};
            break;
        }
        }
    }
    if (rare && (encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE) && input.ConsumeBool())
        bytes += 'x'; // an odd last byte
    return bytes;
}

// A buffer over a file's bytes, and the text the whole-file decoder gives for them.
// False when the bytes are refused, which the decoder must refuse too.
bool startFromFile(TextBuffer &buffer, QString &model, qsizetype chunkSize, FuzzedDataProvider &input)
{
    using textfile::Encoding;
    const auto encoding = Encoding(input.ConsumeIntegralInRange(0, 4));
    const QByteArray body = fileBytes(input, encoding, 10 * chunkSize);
    // Without a preamble the bytes decide.
    const bool detecting = encoding == Encoding::SystemDefault || encoding == Encoding::Utf8NoPreamble;
    auto cut = textfile::cutEncoded(body, detecting ? Encoding::SystemDefault : encoding,
                                    std::numeric_limits<qsizetype>::max(), chunkSize);
    Encoding expected = encoding;
    std::optional<QString> decoded;
    if (detecting) {
        decoded = textfile::decode(body, Encoding::Utf8NoPreamble);
        const bool beyondAscii = std::any_of(body.begin(), body.end(), [](char c) { return uchar(c) >= 0x80; });
        expected = decoded && beyondAscii ? Encoding::Utf8NoPreamble : Encoding::SystemDefault;
        if (expected == Encoding::SystemDefault)
            decoded = textfile::decode(body, Encoding::SystemDefault);
    } else {
        decoded = textfile::decode(body, encoding);
    }
    if (!decoded) {
        if (cut)
            fail("bytes the decoder refuses are taken");
        return false;
    }
    if (!cut)
        fail("bytes the decoder takes are refused");
    if (cut->encoding != expected)
        fail("encoding differs", qsizetype(cut->encoding));
    qsizetype units = 0;
    for (const textfile::EncodedChunk &chunk : cut->chunks) {
        if (chunk.units <= 0 || chunk.units > 2 * chunkSize)
            fail("chunk of a file's bytes is empty or too long", chunk.byteOffset);
        units += chunk.units;
    }
    if (units != decoded->size() || cut->units != units)
        fail("chunks' units differ from the decoded text");
    buffer = TextBuffer(std::move(*cut), chunkSize);
    model = *decoded;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto chunkSize = input.ConsumeIntegralInRange<qsizetype>(4, 24);
    TextBuffer buffer(QString(), chunkSize);
    QString model;
    if (input.ConsumeBool() && !startFromFile(buffer, model, chunkSize, input))
        return 0;
    checkAll(buffer, model, chunkSize, input);
    for (int step = 0; step < 200 && input.remaining_bytes() > 0; ++step) {
        const auto position = input.ConsumeIntegralInRange<qsizetype>(-2, model.size() + 2);
        const auto length = input.ConsumeIntegralInRange<qsizetype>(-2, model.size() + 2);
        const qsizetype at = clampedPosition(position, model);
        const qsizetype count = std::clamp<qsizetype>(length, 0, model.size() - at);
        qsizetype changedEnd = at; // the end of what the step put in
        int kind = input.ConsumeIntegralInRange(0, 7);
        if (model.size() > MaxModel)
            kind = 2;
        switch (kind) {
        case 0:
        case 1: {
            const QString text = units(input, 6);
            buffer.insert(position, text);
            model.insert(at, text);
            changedEnd = at + text.size();
            break;
        }
        case 2:
            buffer.remove(position, length);
            model.remove(at, count);
            break;
        case 3: {
            const QString text = units(input, 6);
            buffer.replace(position, length, text);
            model.replace(at, count, text);
            changedEnd = at + text.size();
            break;
        }
        case 4: {
            const QString text = longUnits(input, 5 * chunkSize);
            if (input.ConsumeBool()) {
                buffer.insert(position, text);
                model.insert(at, text);
            } else {
                buffer.replace(position, length, text);
                model.replace(at, count, text);
            }
            changedEnd = at + text.size();
            break;
        }
        case 5: {
            const QString text = longUnits(input, 6 * chunkSize);
            buffer.setText(text);
            model = text;
            if (buffer.text().constData() != text.constData())
                fail("an unedited buffer's text is a copy");
            checkAll(buffer, model, chunkSize, input);
            continue;
        }
        default: { // a text that views the buffer's own pieces
            if (model.isEmpty())
                break;
            const auto from = input.ConsumeIntegralInRange<qsizetype>(0, model.size() - 1);
            QStringView piece = buffer.pieceAt(from);
            piece = piece.first(std::min(piece.size(), input.ConsumeIntegralInRange<qsizetype>(1, 3 * chunkSize)));
            const QString copy = piece.toString();
            if (kind == 6) {
                buffer.insert(position, piece);
                model.insert(at, copy);
            } else {
                buffer.replace(position, length, piece);
                model.replace(at, count, copy);
            }
            changedEnd = at + copy.size();
            break;
        }
        }
        checkAround(buffer, model, at, changedEnd, chunkSize, input);
    }
    checkAll(buffer, model, chunkSize, input);
    return 0;
}
