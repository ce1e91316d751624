#include "editor/TextBuffer.h"

#include "memory/HugePages.h"
#include "textfile/LineBreakScan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>


// Why chunks. The text arrives as one decoded QString, often of a hundred megabytes, and
// is mostly read, seldom edited, and edited in one place at a time.
//
// - A gap buffer needs the whole text in a buffer of its own with the gap inside, so
//   taking the decoded string over means copying it (or moving the gap through it on the
//   first edit in the middle: half the text), and it still needs a line index beside it.
// - A piece table keeps the original untouched and every edit in pieces of an added
//   buffer, but each keystroke adds pieces, and line lookups over a long history of
//   pieces need a balanced tree to stay fast.
// - Chunks of about 32 Ki units, each a view of a shared string, are the simplest of the
//   three that takes the string over with no copy: at load every chunk views the one
//   decoded string, and an edit copies only the chunk it touches (copy on write) and
//   works inside that copy from then on. Each chunk keeps its count of CR LF pairs, found
//   by one vectorised pass at load, so a line or a position is found by a binary search
//   over a few thousand chunks (100 MB of text) and a scan of one chunk, whose line starts
//   stay cached while it is looked at. An edit renumbers the chunks after it: a pass over
//   a small array, not over the text.
//
// 32 Ki units (64 KB) rather than more: an edit copies, scans and moves one chunk, and a
// chunk's copy stays below the size from which the C library maps fresh pages for each
// allocation instead of reusing its heap.
namespace editor {

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

using textfile::findLineStarts;

// CR LF pairs inside the n units at p.
qsizetype countBreaks(const char16_t *p, qsizetype n)
{
    return textfile::countCrLf(p, n);
}

} // namespace

TextBuffer::TextBuffer() = default;

TextBuffer::TextBuffer(QString text)
{
    setText(std::move(text));
}

TextBuffer::TextBuffer(QString text, qsizetype chunkSize)
    : m_chunkSize(std::clamp<qsizetype>(chunkSize, 4, qsizetype(1) << 24))
{
    setText(std::move(text));
}

TextBuffer::TextBuffer(textfile::EncodedText text)
{
    setEncoded(std::move(text));
}

TextBuffer::TextBuffer(textfile::EncodedText text, qsizetype chunkSize)
    : m_chunkSize(std::clamp<qsizetype>(chunkSize, 4, qsizetype(1) << 24))
{
    setEncoded(std::move(text));
}

void TextBuffer::setText(QString text)
{
    m_chunks = cut(text, 0, text.size());
    m_original = std::move(text);
    m_unedited = true;
    m_size = m_original.size();
    m_source = QByteArray();
    m_decodedClean = 0;
    for (LineStarts &cached : m_lineStarts)
        cached.chunk = -1;
    reindex(0);
}

void TextBuffer::setEncoded(textfile::EncodedText text)
{
    std::vector<Chunk> chunks;
    chunks.reserve(text.chunks.size());
    for (const textfile::EncodedChunk &encoded : text.chunks) {
        Chunk chunk;
        chunk.length = encoded.units;
        chunk.breaks = encoded.breaks;
        chunk.byteOffset = encoded.byteOffset;
        chunk.byteLength = encoded.byteLength;
        chunk.verbatim = encoded.verbatim;
        chunks.push_back(std::move(chunk));
    }
    m_chunks = std::move(chunks);
    m_source = std::move(text.body);
    m_sourceEncoding = text.encoding;
    m_original = QString();
    m_unedited = false;
    m_size = text.units;
    m_decodedClean = 0;
    for (LineStarts &cached : m_lineStarts)
        cached.chunk = -1;
    reindex(0);
}

qsizetype TextBuffer::decodedCount() const
{
    return std::count_if(m_chunks.begin(), m_chunks.end(),
                         [](const Chunk &chunk) { return !chunk.storage.isNull(); });
}

std::vector<textfile::TextPiece> TextBuffer::savePieces() const
{
    std::vector<textfile::TextPiece> pieces;
    pieces.reserve(m_chunks.size());
    for (const Chunk &chunk : m_chunks) {
        if (chunk.encoded())
            pieces.push_back({{}, QByteArrayView(m_source).sliced(chunk.byteOffset, chunk.byteLength),
                              m_sourceEncoding, chunk.verbatim});
        else
            pieces.push_back({view(chunk), {}, m_sourceEncoding, false});
    }
    return pieces;
}

const char16_t *TextBuffer::data(const Chunk &chunk, Drop drop) const
{
    if (chunk.encoded()) {
        chunk.lastRead = ++m_reads;
        if (chunk.storage.isNull()) {
            decode(chunk);
            if (drop == Drop::Allowed && m_decodedClean > KeptDecoded)
                dropDecoded();
        }
    }
    return reinterpret_cast<const char16_t *>(chunk.storage.constData()) + chunk.offset;
}

void TextBuffer::decode(const Chunk &chunk) const
{
    QString units(textfile::decodeRoom(chunk.byteLength), Qt::Uninitialized);
    const qsizetype count =
        textfile::decodeChunk(QByteArrayView(m_source).sliced(chunk.byteOffset, chunk.byteLength), m_sourceEncoding,
                              reinterpret_cast<char16_t *>(units.data()));
    Q_ASSERT(count == chunk.length);
    units.truncate(count);
    units.squeeze();
    chunk.storage = std::move(units);
    ++m_decodedClean;
}

// Keeps the most recently read half of the decoded chunks that were never edited.
void TextBuffer::dropDecoded() const
{
    std::vector<quint64> reads;
    reads.reserve(size_t(m_decodedClean));
    for (const Chunk &chunk : m_chunks) {
        if (chunk.encoded() && !chunk.storage.isNull())
            reads.push_back(chunk.lastRead);
    }
    // Chunks taken out by edits may still have been counted.
    m_decodedClean = qsizetype(reads.size());
    if (m_decodedClean <= KeptDecoded)
        return;
    const auto kept = reads.end() - KeptDecoded / 2;
    std::nth_element(reads.begin(), kept, reads.end());
    const quint64 oldestKept = *kept;
    for (const Chunk &chunk : m_chunks) {
        if (chunk.encoded() && !chunk.storage.isNull() && chunk.lastRead < oldestKept) {
            chunk.storage = QString();
            --m_decodedClean;
        }
    }
}

void TextBuffer::materialize(Chunk &chunk)
{
    if (!chunk.encoded())
        return;
    data(chunk, Drop::No);
    chunk.byteOffset = -1;
    chunk.verbatim = false;
    --m_decodedClean;
}

QString TextBuffer::text() const
{
    if (m_unedited)
        return m_original;
    QString whole(m_size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(whole.data());
    // As for a decoded file: faulting in a big text's fresh pages one by one costs more
    // than copying into them.
    memory::adviseHugePages(out, m_size * qsizetype(sizeof(char16_t)));
    for (const Chunk &chunk : m_chunks)
        std::memcpy(out + chunk.start, data(chunk), chunk.length * sizeof(char16_t));
    return whole;
}

qsizetype TextBuffer::size() const
{
    return m_size;
}

bool TextBuffer::equals(QStringView other) const
{
    if (other.size() != m_size)
        return false;
    return std::all_of(m_chunks.begin(), m_chunks.end(), [this, other](const Chunk &chunk) {
        return view(chunk) == other.sliced(chunk.start, chunk.length);
    });
}

bool TextBuffer::equals(const TextBuffer &other) const
{
    if (other.size() != m_size)
        return false;
    for (qsizetype at = 0; at < m_size;) {
        const QStringView mine = pieceAt(at);
        const QStringView theirs = other.pieceAt(at);
        const qsizetype common = std::min(mine.size(), theirs.size());
        if (mine.first(common) != theirs.first(common))
            return false;
        at += common;
    }
    return true;
}

char16_t TextBuffer::at(qsizetype position) const
{
    Q_ASSERT(position >= 0 && position < m_size);
    if (position < 0 || position >= m_size)
        return 0;
    const Chunk &chunk = m_chunks[chunkAt(position)];
    return data(chunk)[position - chunk.start];
}

QString TextBuffer::mid(qsizetype position, qsizetype length) const
{
    position = std::clamp<qsizetype>(position, 0, m_size);
    length = std::clamp<qsizetype>(length, 0, m_size - position);
    if (m_unedited)
        return m_original.mid(position, length);
    QString out;
    out.reserve(length);
    for (qsizetype at = position; at < position + length;) {
        const QStringView run = pieceAt(at);
        const QStringView used = run.first(std::min(run.size(), position + length - at));
        out.append(used);
        at += used.size();
    }
    return out;
}

qsizetype TextBuffer::lineCount() const
{
    return m_breaks + 1;
}

qsizetype TextBuffer::lineStart(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, m_breaks);
    if (line == 0)
        return 0;
    const qsizetype index = chunkOfBreak(line);
    const Chunk &chunk = m_chunks[index];
    return chunk.start + lineStartsIn(index)[line - chunk.firstLine - 1];
}

qsizetype TextBuffer::lineLength(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, m_breaks);
    const qsizetype end = line < m_breaks ? lineStart(line + 1) - 2 : m_size;
    return end - lineStart(line);
}

qsizetype TextBuffer::lineOf(qsizetype position) const
{
    if (position >= m_size)
        return m_breaks;
    if (position <= 0)
        return 0;
    const qsizetype index = chunkAt(position);
    const Chunk &chunk = m_chunks[index];
    if (chunk.breaks == 0)
        return chunk.firstLine;
    const std::vector<qint32> &starts = lineStartsIn(index);
    return chunk.firstLine + (std::upper_bound(starts.begin(), starts.end(), position - chunk.start) - starts.begin());
}

QString TextBuffer::lineText(qsizetype line) const
{
    line = std::clamp<qsizetype>(line, 0, m_breaks);
    return mid(lineStart(line), lineLength(line));
}

QStringView TextBuffer::pieceAt(qsizetype position) const
{
    position = std::max<qsizetype>(position, 0);
    if (position >= m_size)
        return {};
    const Chunk &chunk = m_chunks[chunkAt(position)];
    return view(chunk).sliced(position - chunk.start);
}

void TextBuffer::insert(qsizetype position, QStringView text)
{
    replace(position, 0, text);
}

void TextBuffer::remove(qsizetype position, qsizetype length)
{
    replace(position, length, {});
}

// An edit works on copies of the chunks it changes, with a neighbour on either side, and
// puts them in place of the old ones only when every allocation it needs has been made:
// an edit that runs out of memory leaves the text, its size and its counts as they were.
// The copies share their units with the old chunks until they are changed, so a chunk
// that is edited is copied (64 KB at most), never changed where it stands; a copy of
// the whole buffer taken earlier (the clipboard's) keeps its text.
void TextBuffer::replace(qsizetype position, qsizetype length, QStringView text)
{
    position = std::clamp<qsizetype>(position, 0, m_size);
    length = std::clamp<qsizetype>(length, 0, m_size - position);
    if (length == 0 && text.isEmpty())
        return;
    try {
        edit(position, length, text);
    } catch (...) {
        // Chunks decoded for the edit went with it.
        m_decodedClean = std::count_if(m_chunks.begin(), m_chunks.end(), [](const Chunk &chunk) {
            return chunk.encoded() && !chunk.storage.isNull();
        });
        throw;
    }
}

void TextBuffer::edit(qsizetype position, qsizetype length, QStringView text)
{
    if (m_chunks.empty()) {
        const QString copy = text.toString();
        commit(0, 0, cut(copy, 0, copy.size()), copy.size());
        return;
    }
    const auto count = qsizetype(m_chunks.size());
    const qsizetype firstIndex = position == m_size ? count - 1 : chunkAt(position);
    const qsizetype lastIndex = length > 0 ? chunkAt(position + length - 1) : firstIndex;
    const qsizetype from = std::max<qsizetype>(firstIndex - 1, 0);
    const qsizetype to = std::min<qsizetype>(lastIndex + 2, count);
    const qsizetype at = position - m_chunks[firstIndex].start;            // in the first chunk
    const qsizetype after = position + length - m_chunks[lastIndex].start; // in the last chunk

    std::vector<Chunk> window;
    window.reserve(size_t(firstIndex - from + to - lastIndex + text.size() / m_chunkSize + 3));
    window.insert(window.end(), m_chunks.begin() + from, m_chunks.begin() + firstIndex + 1);
    const qsizetype first = firstIndex - from;
    if (firstIndex == lastIndex && text.size() <= m_chunkSize) {
        Chunk &chunk = window[first];
        if (text.isEmpty() && (at == 0 || after == chunk.length)) {
            // Cutting off either end of a chunk needs no copy, even of a shared one.
            materialize(chunk);
            if (at == 0)
                chunk.offset += length;
        } else {
            own(chunk, text.size()).replace(at, length, text.data(), text.size());
            chunk.length += text.size();
        }
        chunk.length -= length;
        chunk.breaks = -1;
    } else {
        // The start of the first chunk, the text in chunks of its own, the end of the last.
        materialize(window[first]);
        Chunk right = firstIndex == lastIndex ? window[first] : m_chunks[lastIndex];
        materialize(right);
        right.offset += after;
        right.length -= after;
        right.breaks = -1;
        window[first].length = at;
        window[first].breaks = -1;
        const QString copy = text.toString();
        std::vector<Chunk> added = cut(copy, 0, copy.size());
        window.insert(window.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        window.push_back(std::move(right));
    }
    window.insert(window.end(), m_chunks.begin() + lastIndex + 1, m_chunks.begin() + to);
    settle(window);
    commit(from, to, std::move(window), text.size() - length);
}

// Puts chunks in place of chunks [from, to) and counts the text again; cannot fail once
// the room for them is there.
void TextBuffer::commit(qsizetype from, qsizetype to, std::vector<Chunk> chunks, qsizetype grown)
{
    static_assert(std::is_nothrow_move_assignable_v<Chunk> && std::is_nothrow_move_constructible_v<Chunk>);
    const auto added = qsizetype(chunks.size());
    const qsizetype replaced = to - from;
    const size_t needed = m_chunks.size() + size_t(std::max<qsizetype>(added - replaced, 0));
    if (needed > m_chunks.capacity())
        m_chunks.reserve(std::max(needed, 2 * m_chunks.capacity()));
    // Nothing below allocates.
    const auto at = m_chunks.begin() + from;
    const qsizetype moved = std::min(added, replaced);
    std::move(chunks.begin(), chunks.begin() + moved, at);
    if (added < replaced)
        m_chunks.erase(at + moved, at + replaced);
    else
        m_chunks.insert(at + moved, std::make_move_iterator(chunks.begin() + moved),
                        std::make_move_iterator(chunks.end()));
    m_size += grown;
    edited();
    reindex(from);
}

// The chunk holding position, 0 <= position < size().
qsizetype TextBuffer::chunkAt(qsizetype position) const
{
    const auto after = std::upper_bound(m_chunks.begin(), m_chunks.end(), position,
                                        [](qsizetype at, const Chunk &chunk) { return at < chunk.start; });
    return (after - m_chunks.begin()) - 1;
}

// The chunk holding the line-th CR LF pair, 1 <= line <= the number of pairs.
qsizetype TextBuffer::chunkOfBreak(qsizetype line) const
{
    const auto found = std::partition_point(m_chunks.begin(), m_chunks.end(), [line](const Chunk &chunk) {
        return chunk.firstLine + chunk.breaks < line;
    });
    return found - m_chunks.begin();
}

const std::vector<qint32> &TextBuffer::lineStartsIn(qsizetype index) const
{
    for (const LineStarts &cached : m_lineStarts) {
        if (cached.chunk == index)
            return cached.starts;
    }
    LineStarts &slot = m_lineStarts[m_nextLineStarts];
    m_nextLineStarts = (m_nextLineStarts + 1) % int(m_lineStarts.size());
    const Chunk &chunk = m_chunks[index];
    findLineStarts(data(chunk), chunk.length, slot.starts);
    slot.chunk = index;
    return slot.starts;
}

// Chunks viewing storage[offset, offset + length), each of about the chunk size: cut
// after an LF near the size where there is one, never between a CR and its LF nor inside
// a surrogate pair.
std::vector<TextBuffer::Chunk> TextBuffer::cut(const QString &storage, qsizetype offset, qsizetype length) const
{
    std::vector<Chunk> chunks;
    chunks.reserve(length / m_chunkSize + 1);
    const auto *p = reinterpret_cast<const char16_t *>(storage.constData());
    const qsizetype end = offset + length;
    for (qsizetype from = offset; from < end;) {
        qsizetype to = end;
        if (end - from > m_chunkSize) {
            to = from + m_chunkSize;
            // An LF is looked for in the last quarter only: lines shorter than a quarter of
            // a chunk (nearly all) never straddle two chunks, every chunk but the last stays
            // at least three quarters full (at most a third more chunks than the fewest),
            // and a text without breaks is read again for at most a quarter of its length.
            const qsizetype floor = to - m_chunkSize / 4;
            qsizetype afterLf = to;
            while (afterLf > floor && p[afterLf - 1] != LF)
                --afterLf;
            if (afterLf > floor)
                to = afterLf;
            else if ((p[to - 1] == CR && p[to] == LF)
                     || (QChar::isHighSurrogate(p[to - 1]) && QChar::isLowSurrogate(p[to])))
                ++to;
        }
        chunks.push_back({storage, from, to - from, countBreaks(p + from, to - from)});
        from = to;
    }
    return chunks;
}

// The chunk's units in a string of its own that nobody else holds, with room for extra
// more; the chunk views all of it.
QString &TextBuffer::own(Chunk &chunk, qsizetype extra)
{
    materialize(chunk);
    QString &storage = chunk.storage;
    // A string left over from a much bigger chunk (or the whole original text) is not
    // kept for a small one.
    if (storage.isDetached() && storage.capacity() <= 4 * (chunk.length + extra) + 1024) {
        storage.truncate(chunk.offset + chunk.length);
        storage.remove(0, chunk.offset);
    } else {
        QString copy;
        copy.reserve(chunk.length + extra + 256);
        copy.append(view(chunk));
        storage = std::move(copy);
    }
    chunk.offset = 0;
    return storage;
}

void TextBuffer::edited()
{
    if (m_unedited) {
        m_unedited = false;
        m_original = QString();
    }
    for (LineStarts &cached : m_lineStarts)
        cached.chunk = -1;
}

// Restores the chunks' rules in the chunks of an edit (some of them maybe emptied, their
// counts unknown): the chunks beside them are among them, as the boundaries with them
// may have changed too.
void TextBuffer::settle(std::vector<Chunk> &chunks)
{
    std::erase_if(chunks, [](const Chunk &chunk) { return chunk.length == 0; });

    // A CR LF pair parted by a boundary goes whole into the left chunk.
    for (size_t i = 0; i + 1 < chunks.size(); ++i) {
        Chunk &left = chunks[i];
        Chunk &right = chunks[i + 1];
        if (left.encoded() || right.encoded() || data(left, Drop::No)[left.length - 1] != CR
            || data(right, Drop::No)[0] != LF)
            continue;
        own(left, 1).append(QChar(LF));
        ++left.length;
        left.breaks = -1;
        ++right.offset;
        --right.length;
        right.breaks = -1;
        if (right.length == 0)
            chunks.erase(chunks.begin() + qsizetype(i) + 1);
    }

    for (size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].length <= 2 * m_chunkSize)
            continue;
        materialize(chunks[i]);
        std::vector<Chunk> pieces = cut(chunks[i].storage, chunks[i].offset, chunks[i].length);
        const size_t added = pieces.size() - 1;
        chunks.insert(chunks.begin() + qsizetype(i) + 1, std::make_move_iterator(pieces.begin() + 1),
                      std::make_move_iterator(pieces.end()));
        chunks[i] = std::move(pieces.front());
        i += added;
    }

    // Small chunks join a neighbour while both fit in one.
    const qsizetype small = m_chunkSize / 4;
    for (size_t i = 0; i + 1 < chunks.size();) {
        Chunk &left = chunks[i];
        const Chunk &right = chunks[i + 1];
        if ((left.length >= small && right.length >= small) || left.length + right.length > m_chunkSize) {
            ++i;
            continue;
        }
        own(left, right.length).append(view(right, Drop::No));
        left.length += right.length;
        left.breaks = left.breaks < 0 || right.breaks < 0 ? -1 : left.breaks + right.breaks;
        chunks.erase(chunks.begin() + qsizetype(i) + 1);
    }

    for (Chunk &chunk : chunks) {
        if (chunk.breaks < 0)
            chunk.breaks = countBreaks(data(chunk, Drop::No), chunk.length);
    }
}

// Recomputes every chunk's position and first line from chunk from on.
void TextBuffer::reindex(qsizetype from)
{
    for (auto i = size_t(from); i < m_chunks.size(); ++i) {
        Chunk &chunk = m_chunks[i];
        if (i == 0) {
            chunk.start = 0;
            chunk.firstLine = 0;
        } else {
            const Chunk &before = m_chunks[i - 1];
            chunk.start = before.start + before.length;
            chunk.firstLine = before.firstLine + before.breaks;
        }
    }
    m_breaks = m_chunks.empty() ? 0 : m_chunks.back().firstLine + m_chunks.back().breaks;
}

} // namespace editor
