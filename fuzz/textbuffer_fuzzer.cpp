// The text panel's storage under random edits: inserts, removals and replacements of
// texts mixing CR, LF, CR LF, surrogates and other units, long inserts, new texts, and
// edits whose text views the buffer's own pieces. The first bytes choose a small chunk
// size, so that chunks are cut, split and joined all the time.
//
// Checked after every step against a plain QString: the text, its size, equals(), every
// unit, every line's start, length and text, the line of every position, a random mid(),
// and the pieces (none empty, none longer than twice the chunk size, no CR LF parted).

#include "editor/TextBuffer.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

void check(const TextBuffer &buffer, const QString &model, qsizetype chunkSize, FuzzedDataProvider &input)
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

    const auto from = input.ConsumeIntegralInRange<qsizetype>(-2, model.size() + 2);
    const auto length = input.ConsumeIntegralInRange<qsizetype>(-2, model.size() + 2);
    const qsizetype clampedFrom = clampedPosition(from, model);
    if (buffer.mid(from, length) != model.mid(clampedFrom, std::clamp<qsizetype>(length, 0, model.size() - clampedFrom)))
        fail("mid differs", from);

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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto chunkSize = input.ConsumeIntegralInRange<qsizetype>(4, 24);
    TextBuffer buffer(QString(), chunkSize);
    QString model;
    for (int step = 0; step < 200 && input.remaining_bytes() > 0; ++step) {
        const auto position = input.ConsumeIntegralInRange<qsizetype>(-2, model.size() + 2);
        const auto length = input.ConsumeIntegralInRange<qsizetype>(-2, model.size() + 2);
        const qsizetype at = clampedPosition(position, model);
        const qsizetype count = std::clamp<qsizetype>(length, 0, model.size() - at);
        int kind = input.ConsumeIntegralInRange(0, 7);
        if (model.size() > MaxModel)
            kind = 2;
        switch (kind) {
        case 0:
        case 1: {
            const QString text = units(input, 6);
            buffer.insert(position, text);
            model.insert(at, text);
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
            break;
        }
        case 5: {
            const QString text = longUnits(input, 6 * chunkSize);
            buffer.setText(text);
            model = text;
            if (buffer.text().constData() != text.constData())
                fail("an unedited buffer's text is a copy");
            break;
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
            break;
        }
        }
        check(buffer, model, chunkSize, input);
    }
    return 0;
}
