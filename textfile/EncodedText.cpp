#include "textfile/EncodedText.h"

#include "fileio/WholeFile.h"
#include "textfile/ByteCheck.h"
#include "textfile/Decoders.h"
#include "textfile/Detail.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace textfile {

namespace {

bool isUtf8(Encoding encoding)
{
    return encoding == Encoding::Utf8 || encoding == Encoding::Utf8NoPreamble;
}

bool isUtf16(Encoding encoding)
{
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
}

// Bytes read at a time: small enough to be checked while they are in the processor's
// cache, big enough that the calls cost nothing.
constexpr qsizetype ReadPieceBytes = qsizetype(1) << 20;

// Bytes a chunk aims at, so that it never decodes to more than twice chunkUnits units:
// a byte gives at most two units (a lone LF or CR becomes CR LF), a pair of UTF-16 bytes
// too, and a chunk may take one line break more than it aims at.
qsizetype targetBytes(Encoding encoding, qsizetype chunkUnits)
{
    chunkUnits = std::max<qsizetype>(chunkUnits, 4);
    return isUtf16(encoding) ? 2 * (chunkUnits - 1) : chunkUnits - 1;
}

// The end of the chunk that starts at from: about target bytes on, after an LF near there
// where there is one, never inside a UTF-8 sequence nor between a CR and its LF.
qsizetype chunkEnd(const uchar *b, qsizetype size, qsizetype from, qsizetype target, Encoding encoding)
{
    if (size - from <= target)
        return size;
    qsizetype to = from + target;
    if (isUtf16(encoding)) {
        const bool bigEndian = encoding == Encoding::Utf16BE;
        const auto unit = [&](qsizetype i) {
            return bigEndian ? char16_t(b[i] << 8 | b[i + 1]) : char16_t(b[i + 1] << 8 | b[i]);
        };
        const qsizetype floor = to - (target / 4 & ~qsizetype(1));
        qsizetype afterLf = to;
        while (afterLf > floor && unit(afterLf - 2) != u'\n')
            afterLf -= 2;
        if (afterLf > floor)
            return afterLf;
        if (to + 2 <= size && unit(to - 2) == u'\r' && unit(to) == u'\n')
            to += 2;
        return to;
    }
    const qsizetype floor = to - target / 4;
    if (const void *lf = ::memrchr(b + floor, '\n', size_t(to - floor)))
        return static_cast<const uchar *>(lf) - b + 1;
    // A continuation byte belongs to the sequence before it (in valid UTF-8; anything
    // else is refused whichever way it is cut): the cut goes before the sequence, or
    // after it where it began at the chunk's start.
    const auto isContinuation = [b](qsizetype i) { return (b[i] & 0xC0) == 0x80; };
    qsizetype back = to;
    for (int i = 0; i < 3 && back > from && isContinuation(back); ++i)
        --back;
    if (back > from && !isContinuation(back)) {
        to = back;
    } else {
        for (int i = 0; i < 3 && to < size && isContinuation(to); ++i)
            ++to;
        return to;
    }
    if (b[to - 1] == '\r' && b[to] == '\n')
        ++to;
    return to;
}

// Cuts a body into chunks as its bytes arrive, checking and counting each chunk once all
// its bytes are in: a file is checked while it is read, and refused at its first bad
// byte or as soon as its text passes the capacity, without reading the rest.
class Cutter {
public:
    enum class Status { Ok, InvalidUtf8, TooLong, Stopped };

    Cutter(Encoding announced, qsizetype maxUnits, qsizetype chunkUnits, qint64 expectedBytes)
        : m_detecting(announced == Encoding::SystemDefault),
          m_encoding(m_detecting ? Encoding::Utf8NoPreamble : announced),
          m_maxUnits(maxUnits),
          m_target(targetBytes(m_encoding, chunkUnits))
    {
        m_chunks.reserve(size_t(expectedBytes / std::max<qsizetype>(m_target - m_target / 4, 1) + 1));
    }

    // Cuts, checks and counts every chunk that lies whole in the first `available` bytes
    // of body; at the end, all that is left.
    Status advance(const uchar *body, qsizetype available, bool atEnd)
    {
        // A cut looks at a few bytes past the chunk's aim: they must be in.
        while (atEnd ? m_from < available : available - m_from > m_target + 4) {
            const qsizetype to = chunkEnd(body, available, m_from, m_target, m_encoding);
            // Checked and counted from the bytes: nothing is decoded until it is shown.
            const auto count = detail::checkBytes(body + m_from, body + to, m_encoding);
            if (!count) {
                if (!m_detecting)
                    return Status::InvalidUtf8;
                // Without a preamble the bytes are UTF-8 while they are; at the first
                // byte that is not, windows-1250 from the start (which reads ASCII the
                // same way): the chunks so far again when any went beyond ASCII.
                m_detecting = false;
                m_encoding = Encoding::SystemDefault;
                if (m_beyondAscii) {
                    m_chunks.clear();
                    m_units = 0;
                    m_from = 0;
                    m_beyondAscii = false;
                }
                continue;
            }
            m_beyondAscii = m_beyondAscii || count->beyondAscii;
            const qsizetype bytes = to - m_from;
            if (count->units == 0) {
                // Only the odd last byte of UTF-16, which reads as nothing.
                if (!m_chunks.empty()) {
                    m_chunks.back().byteLength += bytes;
                    m_chunks.back().verbatim = false;
                }
                m_from = to;
                continue;
            }
            m_chunks.push_back({m_from, bytes, count->units, count->breaks, count->verbatim});
            m_units += count->units;
            if (m_units > m_maxUnits)
                return Status::TooLong;
            m_from = to;
        }
        return Status::Ok;
    }

    // The text cut up, once every byte went through advance.
    EncodedText finish(QByteArray body)
    {
        EncodedText result;
        result.encoding = m_detecting && !m_beyondAscii ? Encoding::SystemDefault : m_encoding;
        result.body = std::move(body);
        result.chunks = std::move(m_chunks);
        result.units = m_units;
        return result;
    }

private:
    bool m_detecting;           // no preamble, and UTF-8 so far
    bool m_beyondAscii = false; // while detecting: a sequence beyond ASCII seen
    Encoding m_encoding;
    qsizetype m_maxUnits;
    qsizetype m_target;
    std::vector<EncodedChunk> m_chunks;
    qsizetype m_units = 0;
    qsizetype m_from = 0; // where the next chunk starts
};

std::unexpected<Error> refusal(Cutter::Status status)
{
    return std::unexpected(Error{status == Cutter::Status::TooLong   ? ErrorKind::TooLong
                                 : status == Cutter::Status::Stopped ? ErrorKind::Stopped
                                                                     : ErrorKind::InvalidUtf8,
                                 {}});
}

} // namespace

std::expected<EncodedText, Error> cutEncoded(QByteArray body, Encoding announced, qsizetype maxUnits,
                                             qsizetype chunkUnits)
{
    Cutter cutter(announced, maxUnits, chunkUnits, body.size());
    const auto status = cutter.advance(reinterpret_cast<const uchar *>(body.constData()), body.size(), true);
    if (status != Cutter::Status::Ok)
        return refusal(status);
    return cutter.finish(std::move(body));
}

namespace {

// Counts the units of a UTF-8 body read through a small buffer, keeping none of it: for a
// body of more bytes than maxUnits, whose text fits only where many of its characters
// take several bytes. TooLong as soon as the count passes maxUnits, and for a body
// without a preamble that turns out not to be UTF-8 (windows-1250 gives a unit or more
// for every byte); InvalidUtf8 for a body with a UTF-8 preamble that is not. Ok when the
// text fits: then the caller reads the file again, for good.
std::expected<Cutter::Status, fileio::Error> countUtf8Units(fileio::InputFile &file, QByteArrayView start,
                                                           bool detecting, qsizetype maxUnits,
                                                           const fileio::Progress &progress, qint64 total)
{
    qint64 done = 0;
    QByteArray buffer(ReadPieceBytes, Qt::Uninitialized);
    auto *b = reinterpret_cast<uchar *>(buffer.data());
    qsizetype filled = start.size();
    std::memcpy(b, start.data(), size_t(filled));
    qsizetype units = 0;
    for (;;) {
        const auto got = file.read(buffer.data() + filled, buffer.size() - filled);
        if (!got)
            return std::unexpected(got.error());
        filled += *got;
        const bool atEnd = filled < buffer.size();
        // Up to the last sequence, which may go on in the next piece, and not between a
        // CR and its LF.
        qsizetype cut = filled;
        if (!atEnd) {
            for (int i = 0; i < 3 && cut > 0 && (b[cut - 1] & 0xC0) == 0x80; ++i)
                --cut;
            if (cut > 0 && b[cut - 1] >= 0xC0)
                --cut;
            if (cut > 0 && b[cut - 1] == '\r')
                --cut;
        }
        const auto count = detail::checkBytes(b, b + cut, Encoding::Utf8);
        if (!count)
            return detecting ? Cutter::Status::TooLong : Cutter::Status::InvalidUtf8;
        units += count->units;
        if (units > maxUnits)
            return Cutter::Status::TooLong;
        if (atEnd)
            return Cutter::Status::Ok;
        done += cut;
        if (progress && !progress(done, total))
            return Cutter::Status::Stopped;
        std::memmove(b, b + cut, size_t(filled - cut));
        filled -= cut;
    }
}

} // namespace

std::expected<EncodedText, Error> readEncodedTextFile(const QString &path, qsizetype maxUnits,
                                                      qsizetype chunkUnits, const fileio::Progress &progress)
{
    const auto failure = [](ErrorKind kind, const fileio::Error &error) {
        return std::unexpected(Error{kind, error.detail});
    };
    auto opened = detail::openText(path, maxUnits);
    if (!opened)
        return std::unexpected(opened.error());
    fileio::InputFile &file = opened->file;
    const Encoding announced = opened->announced;
    const Encoding fewestBy = announced == Encoding::SystemDefault ? Encoding::Utf8NoPreamble : announced;
    const std::optional<qint64> bodyBytes = opened->bodyBytes;

    // A UTF-8 body of more bytes than the text may have units is counted first, keeping
    // nothing: a text past the capacity is refused without taking memory for it (a
    // 3 GiB file of ASCII in the time it takes to read a third of it from the system's
    // cache), and one that fits is read twice.
    if (bodyBytes && *bodyBytes > maxUnits && isUtf8(fewestBy)) {
        const auto counted =
            countUtf8Units(file, opened->start, announced == Encoding::SystemDefault, maxUnits, progress,
                           *bodyBytes);
        if (!counted)
            return failure(ErrorKind::CannotOpen, counted.error());
        if (*counted != Cutter::Status::Ok)
            return refusal(*counted);
        if (const auto rewound = file.rewind(); !rewound)
            return failure(ErrorKind::CannotOpen, rewound.error());
        char head[3];
        if (const auto again = file.read(head, preamble(announced).size()); !again)
            return failure(ErrorKind::CannotOpen, again.error());
        opened->start.clear();
    }

    // Straight into memory of the program's own, a piece at a time, each piece checked
    // and counted while it is still in the processor's cache. One byte more than the
    // body lets the last read see the end; a file of unknown size grows as it goes.
    // Only the pages read are touched, so a file refused part way holds no more than
    // the bytes read up to then.
    //
    // The kernel copies a file from its cache at half the speed or less when the memory
    // it copies into stands at another offset within a cache line than the file's bytes
    // (measured: a 100 MB read, 36 ms of CPU aligned, 75-100 ms one to three bytes off).
    // The body starts `lead` bytes into the buffer so that it stands where the file has
    // it, after the preamble; the lead goes at the end, which moves no bytes.
    constexpr qsizetype CacheLine = 64;
    const qsizetype skip = preamble(announced).size();
    QByteArray buffer(CacheLine + (bodyBytes ? qsizetype(*bodyBytes) + 1 : 64 * 1024), Qt::Uninitialized);
    detail::adviseHugePages(buffer.data(), buffer.size());
    const auto lead = qsizetype((quintptr(skip) - quintptr(buffer.constData())) & (CacheLine - 1));
    qsizetype used = opened->start.size();
    std::memcpy(buffer.data() + lead, opened->start.constData(), size_t(used));
    Cutter cutter(announced, maxUnits, chunkUnits, bodyBytes.value_or(0));
    for (;;) {
        if (lead + used == buffer.size()) {
            if (fewestUnits(fewestBy, used) > maxUnits)
                return std::unexpected(Error{ErrorKind::TooLong, {}});
            buffer.resize(lead + 2 * used);
        }
        const qsizetype want = std::min(buffer.size() - lead - used, ReadPieceBytes);
        const auto got = file.read(buffer.data() + lead + used, want);
        if (!got)
            return failure(ErrorKind::CannotOpen, got.error());
        used += *got;
        const bool atEnd = *got < want;
        const auto *body = reinterpret_cast<const uchar *>(buffer.constData()) + lead;
        const auto status = cutter.advance(body, used, atEnd);
        if (status != Cutter::Status::Ok)
            return refusal(status);
        if (atEnd)
            break;
        if (progress && !progress(used, bodyBytes.value_or(0)))
            return std::unexpected(Error{ErrorKind::Stopped, {}});
    }
    buffer.truncate(lead + used);
    buffer.remove(0, lead);
    return cutter.finish(std::move(buffer));
}

// ---- Saving ------------------------------------------------------------------------------

namespace {

// Whether bytes in one encoding are already the bytes of another.
bool sameBytes(Encoding from, Encoding to)
{
    return from == to || (isUtf8(from) && isUtf8(to));
}

class CountingSink final : public fileio::ByteSink {
public:
    std::expected<void, fileio::Error> put(QByteArrayView bytes) override
    {
        total += bytes.size();
        return {};
    }
    qint64 total = 0;
};

// Encodes the pieces one at a time into buffers made before writing starts, so that
// nothing is allocated once the file is being written.
class PieceWriter final : public fileio::ByteSource {
public:
    PieceWriter(std::span<const TextPiece> pieces, Encoding encoding, fileio::Progress progress = {})
        : m_pieces(pieces), m_progress(std::move(progress))
    {
        qsizetype most = 0;
        for (const TextPiece &piece : pieces)
            most = std::max(most, piece.units.isEmpty() ? decodeRoom(piece.bytes.size()) : piece.units.size());
        m_units = std::make_unique_for_overwrite<char16_t[]>(size_t(most));
        m_bytes = std::make_unique_for_overwrite<char[]>(size_t(3 * most + 8));
        // Text that windows-1250 cannot hold exactly is saved as UTF-8 with its preamble,
        // and so is text beginning with U+FEFF, which without one would read back as one.
        m_encoding = encoding;
        if ((encoding == Encoding::SystemDefault && !fitsCp1250())
            || (encoding == Encoding::Utf8NoPreamble && beginsWithFeff()))
            m_encoding = Encoding::Utf8;
    }

    qint64 size() override
    {
        CountingSink counter;
        m_counting = true; // not a step of the writing: nothing to tell, nothing to stop
        [[maybe_unused]] const auto counted = writeTo(counter);
        m_counting = false;
        return counter.total;
    }

    std::expected<void, fileio::Error> writeTo(fileio::ByteSink &sink) override
    {
        if (const QByteArrayView head = preamble(m_encoding); !head.isEmpty()) {
            if (auto put = sink.put(head); !put)
                return put;
        }
        char16_t pending = 0; // a high surrogate whose partner may start the next piece
        qint64 done = 0;
        for (const TextPiece &piece : m_pieces) {
            if (m_progress && !m_counting && !m_progress(done++, qint64(m_pieces.size())) && sink.mayStop()) {
                stopped = true;
                return std::unexpected(fileio::Error{fileio::ErrorKind::System, {}});
            }
            if (piece.units.isEmpty() && piece.verbatim && pending == 0
                && sameBytes(piece.bytesEncoding, m_encoding)) {
                if (auto put = sink.put(piece.bytes); !put)
                    return put;
                continue;
            }
            const QStringView units = unitsOf(piece);
            const auto *p = reinterpret_cast<const char16_t *>(units.utf16());
            char *out = m_bytes.get();
            switch (m_encoding) {
            case Encoding::SystemDefault:
                detail::encodeCp1250Into(p, p + units.size(), out); // fits: checked before
                break;
            case Encoding::Utf8:
            case Encoding::Utf8NoPreamble:
                detail::encodeUtf8Into(p, p + units.size(), out, pending);
                break;
            case Encoding::Utf16LE:
            case Encoding::Utf16BE:
                detail::encodeUtf16Into(p, p + units.size(), m_encoding == Encoding::Utf16BE, out);
                break;
            }
            if (auto put = sink.put(QByteArrayView(m_bytes.get(), out - m_bytes.get())); !put)
                return put;
        }
        if (isUtf8(m_encoding) && pending != 0) {
            char *out = m_bytes.get();
            detail::finishUtf8(out, pending);
            return sink.put(QByteArrayView(m_bytes.get(), out - m_bytes.get()));
        }
        return {};
    }

private:
    QStringView unitsOf(const TextPiece &piece)
    {
        if (!piece.units.isEmpty())
            return piece.units;
        const qsizetype count = decodeChunk(piece.bytes, piece.bytesEncoding, m_units.get());
        return QStringView(m_units.get(), count);
    }

    // Whether the text's first character is U+FEFF.
    bool beginsWithFeff()
    {
        for (const TextPiece &piece : m_pieces) {
            if (piece.units.isEmpty() && piece.bytes.isEmpty())
                continue;
            const QStringView units = unitsOf(piece);
            if (!units.isEmpty())
                return units.front() == u'\uFEFF';
        }
        return false;
    }

    // Whether windows-1250 holds the text, and its bytes would read back as windows-1250.
    bool fitsCp1250()
    {
        detail::Cp1250ReadBack readBack;
        for (const TextPiece &piece : m_pieces) {
            if (piece.units.isEmpty() && piece.bytesEncoding == Encoding::SystemDefault) {
                // Every byte of windows-1250 stands for a character it holds. Written,
                // its lone CRs and LFs gain their partners, which changes neither its
                // start nor whether it is UTF-8: its own bytes tell.
                readBack.add(piece.bytes);
                continue;
            }
            const QStringView units = unitsOf(piece);
            const auto *p = reinterpret_cast<const char16_t *>(units.utf16());
            char *out = m_bytes.get();
            if (!detail::encodeCp1250Into(p, p + units.size(), out))
                return false;
            readBack.add(QByteArrayView(m_bytes.get(), out - m_bytes.get()));
        }
        return readBack.readsBack();
    }

public:
    bool stopped = false; // by the progress, not by a failure

private:
    std::span<const TextPiece> m_pieces;
    fileio::Progress m_progress;
    bool m_counting = false;
    Encoding m_encoding;
    std::unique_ptr<char16_t[]> m_units;
    std::unique_ptr<char[]> m_bytes;
};

class HeldSink final : public fileio::ByteSink {
public:
    std::expected<void, fileio::Error> put(QByteArrayView bytes) override
    {
        held.append(bytes);
        return {};
    }
    QByteArray held;
};

} // namespace

QByteArray encodePieces(std::span<const TextPiece> pieces, Encoding encoding)
{
    PieceWriter writer(pieces, encoding);
    HeldSink sink;
    [[maybe_unused]] const auto written = writer.writeTo(sink);
    return sink.held;
}

std::expected<void, Error> writeTextFile(const QString &path, std::span<const TextPiece> pieces,
                                         Encoding encoding, const fileio::Progress &progress)
{
    PieceWriter writer(pieces, encoding, progress);
    const auto written = fileio::writeFile(path, writer);
    if (!written && writer.stopped)
        return std::unexpected(Error{ErrorKind::Stopped, {}});
    if (!written)
        return std::unexpected(Error{ErrorKind::CannotCreate, written.error().detail});
    return {};
}

} // namespace textfile
