#include "textfile/Blocks.h"
#include "textfile/ByteCheck.h"
#include "textfile/Cp1250.h"
#include "textfile/Decoders.h"
#include "textfile/Detail.h"
#include "textfile/EncodedText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace textfile {

namespace detail {

// ---- Portable loops ----------------------------------------------------------------------

namespace {

inline void putLineBreak(char16_t *&out)
{
    out[0] = u'\r';
    out[1] = u'\n';
    out += 2;
}

// Handles the ASCII byte at p (advancing past it, and past the LF of a CR LF).
inline void putAscii(const uchar *&p, const uchar *end, char16_t *&out)
{
    const uchar byte = *p++;
    if (byte == '\r') {
        putLineBreak(out);
        if (p != end && *p == '\n')
            ++p;
    } else if (byte == '\n') {
        putLineBreak(out);
    } else {
        *out++ = byte;
    }
}

} // namespace

void decodeCp1250Until(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out)
{
    while (p < stop) {
        if (end - p >= Block) {
            const ByteBlock block = scanBytes(p);
            if ((block.breaks | block.nonAscii) == 0) {
                widenBlock(p, out);
                p += Block;
                out += Block;
                continue;
            }
            // Every byte up to the first line break goes through the table.
            const int count = block.breaks == 0 ? int(Block) : std::countr_zero(block.breaks);
            for (int i = 0; i < count; ++i)
                out[i] = cp1250::toUnicode[p[i]];
            p += count;
            out += count;
            // A line break at stop or later waits: its LF may come with the next piece.
            if (block.breaks == 0 || p >= stop)
                continue;
        }
        // A line break, or one of the last few bytes.
        if (*p < 0x80)
            putAscii(p, end, out);
        else
            *out++ = cp1250::toUnicode[*p++];
    }
}


namespace {

inline bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes the sequence at p, whose lead byte is 0x80 or above. Strict UTF-8 after the
// Unicode standard's table of well-formed byte sequences: no overlong forms, no
// surrogates, nothing above U+10FFFF, no truncated sequences.
inline bool decodeUtf8Sequence(const uchar *&p, const uchar *end, char16_t *&out)
{
    const uchar lead = *p;
    if (lead < 0xC2) {
        return false; // a continuation byte without a lead, or an overlong two-byte form
    } else if (lead < 0xE0) {
        if (end - p < 2 || !isContinuation(p[1]))
            return false;
        *out++ = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
        p += 2;
    } else if (lead < 0xF0) {
        if (end - p < 3)
            return false;
        const uchar second = p[1];
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;  // below: overlong
        const uchar high = lead == 0xED ? 0x9F : 0xBF; // above: surrogates
        if (second < low || second > high || !isContinuation(p[2]))
            return false;
        *out++ = char16_t((lead & 0x0F) << 12 | (second & 0x3F) << 6 | (p[2] & 0x3F));
        p += 3;
    } else if (lead < 0xF5) {
        if (end - p < 4)
            return false;
        const uchar second = p[1];
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;  // below: overlong
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF; // above: beyond U+10FFFF
        if (second < low || second > high || !isContinuation(p[2]) || !isContinuation(p[3]))
            return false;
        const char32_t codePoint = char32_t(lead & 0x07) << 18 | char32_t(second & 0x3F) << 12
                                   | char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
        out[0] = char16_t(0xD800 + ((codePoint - 0x10000) >> 10));
        out[1] = char16_t(0xDC00 + (codePoint & 0x3FF));
        out += 2;
        p += 4;
    } else {
        return false; // F5..FF never occur in UTF-8
    }
    return true;
}

} // namespace

bool isUtf8BeyondAscii(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    bool beyondAscii = false;
    return isStrictUtf8(p, p + bytes.size(), beyondAscii) && beyondAscii;
}

namespace {

// The length of the UTF-8 sequence a byte beyond ASCII leads; 1 for one that leads none.
int sequenceLength(uchar lead)
{
    return lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
}

} // namespace

void Cp1250ReadBack::add(QByteArrayView bytes)
{
    for (qsizetype i = 0; m_headBytes < 3 && i < bytes.size(); ++i)
        m_head[m_headBytes++] = bytes[i];
    if (m_notUtf8 || bytes.isEmpty())
        return;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *end = p + bytes.size();
    bool beyondAscii = false;
    if (m_carried > 0) {
        // The sequence begun in the piece before, completed from this one.
        const int length = sequenceLength(m_carry[0]);
        while (m_carried < length && p != end)
            m_carry[m_carried++] = *p++;
        if (m_carried < length)
            return;
        m_notUtf8 = !isStrictUtf8(m_carry, m_carry + m_carried, beyondAscii);
        m_beyondAscii = m_beyondAscii || beyondAscii;
        m_carried = 0;
        if (m_notUtf8)
            return;
    }
    // A sequence that the end of the piece cuts short waits for the next piece.
    for (const uchar *lead = end; lead != p && end - lead < 3;) {
        --lead;
        if (*lead >= 0xC0) {
            if (end - lead < sequenceLength(*lead)) {
                m_carried = int(end - lead);
                std::memcpy(m_carry, lead, size_t(m_carried));
                end = lead;
            }
            break;
        }
        if (*lead < 0x80)
            break;
    }
    m_notUtf8 = !isStrictUtf8(p, end, beyondAscii);
    m_beyondAscii = m_beyondAscii || beyondAscii;
}

bool Cp1250ReadBack::readsBack()
{
    if (preambleEncoding(QByteArrayView(m_head, m_headBytes)) != Encoding::SystemDefault)
        return false;
    // A sequence cut short by the end of the bytes is no UTF-8.
    return m_notUtf8 || m_carried > 0 || !m_beyondAscii;
}

bool decodeUtf8Until(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out)
{
    while (p < stop) {
        if (end - p >= Block) {
            const ByteBlock block = scanBytes(p);
            if ((block.breaks | block.nonAscii) == 0) {
                widenBlock(p, out);
                p += Block;
                out += Block;
                continue;
            }
            // No line break before blockStop. A sequence may run on past the block, never
            // past a line break: CR and LF are no continuation bytes.
            // What starts at stop or later waits for the next piece, which may complete it.
            const uchar *blockStop = std::min(
                p + (block.breaks == 0 ? Block : std::countr_zero(block.breaks)), stop);
            while (p < blockStop) {
                if (*p < 0x80)
                    *out++ = *p++;
                else if (!decodeUtf8Sequence(p, end, out))
                    return false;
            }
            if (block.breaks == 0 || p >= stop)
                continue;
        }
        // A line break, or one of the last few bytes.
        if (*p < 0x80)
            putAscii(p, end, out);
        else if (!decodeUtf8Sequence(p, end, out))
            return false;
    }
    return true;
}


namespace {

template <bool BigEndian>
inline char16_t unitAt(const uchar *p)
{
    return BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
}

// UTF-16 units pass through as they are, unpaired surrogates included; only CR and LF
// are looked at. stop - p and end - p are even.
template <bool BigEndian>
void decodeUtf16Until(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out)
{
    while (p < stop) {
#if defined(__SSE2__)
        // Eight units at a time; those before the first line break count. All eight are
        // stored: with eight units left to read, the buffer has room for sixteen.
        if (end - p >= 16) {
            __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if constexpr (BigEndian)
                units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), units);
            const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('\r')),
                                                _mm_cmpeq_epi16(units, _mm_set1_epi16('\n')));
            const auto stops = unsigned(_mm_movemask_epi8(breaks));
            const int count = stops == 0 ? 8 : std::countr_zero(stops) / 2;
            p += 2 * count;
            out += count;
            if (stops == 0 || p >= stop)
                continue;
        }
#endif
        const char16_t unit = unitAt<BigEndian>(p);
        p += 2;
        if (unit == u'\r') {
            putLineBreak(out);
            if (p != end && unitAt<BigEndian>(p) == u'\n')
                p += 2;
        } else if (unit == u'\n') {
            putLineBreak(out);
        } else {
            *out++ = unit;
        }
    }
}

// ---- Wide vectors ------------------------------------------------------------------------

bool s_wideVectorsAllowed = true;

bool useWideVectors()
{
#if defined(TEXTFILE_WIDE_DECODERS)
    return s_wideVectorsAllowed && processorHasAvx512();
#else
    return false;
#endif
}

void decodeCp1250(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out)
{
#if defined(TEXTFILE_WIDE_DECODERS)
    if (useWideVectors())
        return decodeCp1250Wide(p, stop, end, out);
#endif
    decodeCp1250Until(p, stop, end, out);
}

bool decodeUtf8(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out)
{
#if defined(TEXTFILE_WIDE_DECODERS)
    if (useWideVectors())
        return decodeUtf8Wide(p, stop, end, out);
#endif
    return decodeUtf8Until(p, stop, end, out);
}

} // namespace

bool processorHasWideVectors()
{
#if defined(TEXTFILE_WIDE_DECODERS)
    return processorHasAvx512();
#else
    return false;
#endif
}

void allowWideVectors(bool allowed)
{
    s_wideVectorsAllowed = allowed;
}

// ---- Piecewise driver --------------------------------------------------------------------

namespace {

bool isUtf16(Encoding encoding)
{
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
}

// Whether a byte from p to end is beyond ASCII; looks at a word at a time.
bool hasByteBeyondAscii(const uchar *p, const uchar *end)
{
    constexpr quint64 HighBits = 0x8080808080808080;
    while (end - p >= 64) {
        quint64 any = 0;
        for (int i = 0; i < 64; i += 8) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            any |= word;
        }
        if (any & HighBits)
            return true;
        p += 64;
    }
    for (; p != end; ++p) {
        if (*p >= 0x80)
            return true;
    }
    return false;
}

// A text is seldom longer than this for its bytes: windows-1250 and ASCII give a unit a
// byte and UTF-16 a unit a pair, plus a CR for each line that ends in LF alone (lines
// under 32 characters are rare). UTF-8 beyond ASCII gives fewer units than bytes, but
// room it leaves unused is never touched, so costs no memory, and goes back at the end,
// while growing a big text costs: measured on 100 MB of ASCII behind a UTF-8 preamble,
// room for one unit a byte made reading 3× slower than room for the CRs too.
qsizetype expectedUnits(Encoding encoding, qint64 bytes)
{
    switch (encoding) {
    case Encoding::SystemDefault:
    case Encoding::Utf8:
    case Encoding::Utf8NoPreamble:
        return qsizetype(bytes + bytes / 32);
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return qsizetype(bytes / 2 + bytes / 64);
    }
    return 0;
}

// Past the text, room for twice the bytes of a piece, plus the registers the wide loops
// store whole.
constexpr qsizetype StoreSlack = 72;

} // namespace

BodyDecoder BodyDecoder::detecting(qsizetype maxUnits, qint64 expectedBytes)
{
    BodyDecoder decoder(Encoding::SystemDefault, maxUnits, expectedBytes);
    decoder.m_encoding = Encoding::Utf8NoPreamble;
    decoder.m_detecting = true;
    return decoder;
}

Encoding BodyDecoder::encoding() const
{
    return m_detecting && !m_beyondAscii ? Encoding::SystemDefault : m_encoding;
}

BodyDecoder::BodyDecoder(Encoding encoding, qsizetype maxUnits, qint64 expectedBytes)
    : m_encoding(encoding), m_maxUnits(maxUnits)
{
    const qsizetype units = std::min<qsizetype>(expectedUnits(encoding, expectedBytes), maxUnits);
    if (units > 0) {
        m_text.reserve(units + StoreSlack);
        m_text.resize(units + StoreSlack);
        adviseHugePages(m_text.data(), m_text.size() * qsizetype(sizeof(char16_t)));
    }
}

void BodyDecoder::makeRoomFor(qsizetype bytes)
{
    const qsizetype needed = m_used + 2 * bytes + StoreSlack;
    if (needed <= m_text.size())
        return;
    // Grown by at least an eighth, so that a long text takes few steps. The string is
    // not shared, so growing is a reallocation, which for big blocks moves pages rather
    // than copying them.
    const qsizetype room = std::max(needed, m_text.size() + m_text.size() / 8);
    m_text.reserve(room);
    m_text.resize(room);
}

BodyDecoder::Status BodyDecoder::feed(QByteArrayView piece, bool last, qsizetype &taken)
{
    taken = 0;
    const auto *begin = reinterpret_cast<const uchar *>(piece.data());
    // UTF-16 goes in pairs of bytes: an odd one waits for its partner, or is dropped at
    // the very end. A sequence or a CR LF pair is at most four bytes.
    const qsizetype usable = isUtf16(m_encoding) ? piece.size() & ~qsizetype(1) : piece.size();
    const qsizetype lookahead = last ? 0 : 4;
    if (usable <= lookahead) {
        taken = last ? piece.size() : 0;
        return Status::Ok;
    }
    const uchar *p = begin;
    const uchar *const end = begin + usable;
    const uchar *const stop = end - lookahead;

    makeRoomFor(usable);
    char16_t *const start = reinterpret_cast<char16_t *>(m_text.data()) + m_used;
    char16_t *out = start;
    bool valid = true;
    switch (m_encoding) {
    case Encoding::SystemDefault:
        decodeCp1250(p, stop, end, out);
        break;
    case Encoding::Utf8:
    case Encoding::Utf8NoPreamble:
        valid = decodeUtf8(p, stop, end, out);
        break;
    case Encoding::Utf16LE:
        decodeUtf16Until<false>(p, stop, end, out);
        break;
    case Encoding::Utf16BE:
        decodeUtf16Until<true>(p, stop, end, out);
        break;
    }
    if (m_detecting) {
        // p stands at the byte that is not UTF-8, or where this piece's decoding stopped.
        if (!m_beyondAscii)
            m_beyondAscii = hasByteBeyondAscii(begin, p);
        if (!valid) {
            if (m_beyondAscii)
                return Status::NotUtf8;
            m_encoding = Encoding::SystemDefault;
            m_detecting = false;
            decodeCp1250(p, stop, end, out);
            valid = true;
        }
    }
    if (!valid)
        return Status::InvalidUtf8;
    m_used += out - start;
    taken = last ? piece.size() : p - begin;
    return m_used > m_maxUnits ? Status::TooLong : Status::Ok;
}

QString BodyDecoder::take()
{
    m_text.truncate(m_used);
    m_text.squeeze(); // shrinks in place: the spare room goes back
    m_used = 0;
    return std::move(m_text);
}

bool decodeWhole(const uchar *&p, const uchar *end, Encoding encoding, char16_t *&out)
{
    switch (encoding) {
    case Encoding::SystemDefault:
        decodeCp1250(p, end, end, out);
        return true;
    case Encoding::Utf8:
    case Encoding::Utf8NoPreamble:
        return decodeUtf8(p, end, end, out);
    case Encoding::Utf16LE:
        decodeUtf16Until<false>(p, end - ((end - p) & 1), end - ((end - p) & 1), out);
        p = end;
        return true;
    case Encoding::Utf16BE:
        decodeUtf16Until<true>(p, end - ((end - p) & 1), end - ((end - p) & 1), out);
        p = end;
        return true;
    }
    return true;
}

bool anyBeyondAscii(const uchar *p, const uchar *end)
{
    return hasByteBeyondAscii(p, end);
}

} // namespace detail

qsizetype decodeChunk(QByteArrayView bytes, Encoding encoding, char16_t *out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    char16_t *at = out;
    detail::decodeWhole(p, p + bytes.size(), encoding, at);
    return at - out;
}

std::optional<QString> decode(QByteArrayView body, Encoding encoding)
{
    // In pieces, as a file is read, so that the text grows with what it needs.
    detail::BodyDecoder decoder(encoding, std::numeric_limits<qsizetype>::max() / 4, body.size());
    while (true) {
        const bool last = body.size() <= detail::PieceBytes;
        qsizetype taken = 0;
        const auto status = decoder.feed(last ? body : body.first(detail::PieceBytes), last, taken);
        if (status != detail::BodyDecoder::Status::Ok)
            return std::nullopt;
        if (last)
            break;
        body = body.sliced(taken);
    }
    return decoder.take();
}

} // namespace textfile
