#include "textfile/TextFile.h"

#include "textfile/Cp1250.h"
#include "textfile/Detail.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace textfile {

namespace detail {

// Asks for huge pages under a big buffer that is about to be filled. Each first touch of
// a page costs a fault; for the text of a big file those faults can take longer than
// the conversion itself, and a 2 MB page needs one fault where 4 KB pages need 512.
// Only advice: where the system does not follow it, nothing changes.
void adviseHugePages([[maybe_unused]] void *data, [[maybe_unused]] qsizetype bytes)
{
#if defined(MADV_HUGEPAGE)
    constexpr quintptr HugePage = 2 * 1024 * 1024;
    if (bytes < qsizetype(4 * HugePage))
        return;
    const auto begin = (quintptr(data) + HugePage - 1) & ~(HugePage - 1);
    const auto end = (quintptr(data) + quintptr(bytes)) & ~(HugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace detail

namespace {

constexpr QByteArrayView Utf8Preamble("\xEF\xBB\xBF", 3);
constexpr QByteArrayView Utf16LEPreamble("\xFF\xFE", 2);
constexpr QByteArrayView Utf16BEPreamble("\xFE\xFF", 2);

using detail::adviseHugePages;

// ---- Blocks ------------------------------------------------------------------------------
//
// The converters look at 16 bytes (or 16 UTF-16 units) at a time: a block of plain ASCII
// without line breaks, the bulk of most text, is widened or narrowed whole; other blocks
// go character by character. With SSE2 a block takes a few instructions.

constexpr qsizetype Block = 16;

struct ByteBlock {
    unsigned breaks;   // bit i set: byte i is CR or LF
    unsigned nonAscii; // bit i set: byte i is 0x80 or above
};

inline ByteBlock scanBytes(const uchar *p)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    return {unsigned(_mm_movemask_epi8(breaks)), unsigned(_mm_movemask_epi8(bytes))};
#else
    ByteBlock block{0, 0};
    for (int i = 0; i < Block; ++i) {
        block.breaks |= unsigned(p[i] == '\r' || p[i] == '\n') << i;
        block.nonAscii |= unsigned(p[i] >> 7) << i;
    }
    return block;
#endif
}

// The 16 ASCII bytes at p as UTF-16.
inline void widenBlock(const uchar *p, char16_t *out)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
#else
    for (int i = 0; i < Block; ++i)
        out[i] = p[i];
#endif
}

// Whether the 16 units at p are all below U+0080.
inline bool isAsciiBlock(const char16_t *p)
{
#if defined(__SSE2__)
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
    const __m128i high = _mm_and_si128(_mm_or_si128(first, second), _mm_set1_epi16(qint16(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
#else
    char16_t all = 0;
    for (int i = 0; i < Block; ++i)
        all |= p[i];
    return all < 0x80;
#endif
}

// The 16 ASCII units at p as bytes.
inline void narrowBlock(const char16_t *p, char *out)
{
#if defined(__SSE2__)
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(first, second));
#else
    for (int i = 0; i < Block; ++i)
        out[i] = char(p[i]);
#endif
}

// ---- Decoding ----------------------------------------------------------------------------
//
// Every decoder writes straight into a buffer of twice as many UTF-16 units as the input
// has characters (bytes, or units for UTF-16): each input character gives at most two
// units, a line break CR LF being the widest.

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

// Decodes from p until at least stop (a CR LF pair may take p one byte past it).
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
            if (block.breaks == 0)
                continue;
        }
        // A line break, or one of the last few bytes.
        if (*p < 0x80)
            putAscii(p, end, out);
        else
            *out++ = cp1250::toUnicode[*p++];
    }
}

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

// Decodes from p until at least stop (a sequence or a CR LF pair may take p a few bytes
// past it). False for bytes that are not strict UTF-8.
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
            const uchar *blockStop =
                p + (block.breaks == 0 ? Block : std::countr_zero(block.breaks));
            while (p < blockStop) {
                if (*p < 0x80)
                    *out++ = *p++;
                else if (!decodeUtf8Sequence(p, end, out))
                    return false;
            }
            if (block.breaks == 0)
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

#if defined(__x86_64__) && defined(__GNUC__)
#define TEXTFILE_AVX512 1
#define TEXTFILE_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")))

// ---- AVX-512 -----------------------------------------------------------------------------
//
// Where the processor has it, windows-1250 and UTF-8 go 32 bytes at a time. The bytes
// become up to 32 UTF-16 units in one register; a CR is put before each LF that has none
// by an expand, which leaves the gaps, and a blend, which fills them. A chunk with a lone
// CR, rare in practice, goes through the plain loop instead; so does, for UTF-8, a chunk
// with anything but ASCII and two-byte sequences that end inside it.

constexpr int Chunk = 32;

// Whether the chunk at p has a CR without an LF after it; p[Chunk] is readable.
TEXTFILE_AVX512_TARGET inline bool hasLoneCr(const uchar *p, quint32 crs, quint32 lfs)
{
    const quint32 lfNext = lfs >> 1 | quint32(p[Chunk] == '\n') << (Chunk - 1);
    return (crs & ~lfNext) != 0;
}

// Stores count units (at most 32) with a CR put before each one whose bit is set in
// inserts, and returns how many units that makes. Writes 64 units: the buffer has room
// for twice the units of the bytes left, and more than a chunk is left.
TEXTFILE_AVX512_TARGET inline int storeWithCrs(__m512i units, int count, quint32 inserts,
                                               char16_t *out)
{
    const __m512i crUnits = _mm512_set1_epi16(u'\r');
    if (inserts == 0) {
        _mm512_storeu_si512(out, units);
        return count;
    }
    // Output position of the i-th inserted CR: its LF's position plus i.
    quint64 gaps = 0;
    int added = 0;
    for (quint32 left = inserts; left != 0; left &= left - 1, ++added)
        gaps |= quint64(1) << (std::countr_zero(left) + added);
    const quint64 take = ~gaps;
    const auto first = __mmask32(take);
    const int used = std::popcount(quint32(first));
    const __m512i rest = _mm512_maskz_compress_epi16(__mmask32(~quint64(0) << used), units);
    _mm512_storeu_si512(out, _mm512_mask_expand_epi16(crUnits, first, units));
    _mm512_storeu_si512(out + Chunk, _mm512_mask_expand_epi16(crUnits, __mmask32(take >> 32), rest));
    return count + added;
}

// The bytes from 80 up are looked up in the table by two-register permutes.
TEXTFILE_AVX512_TARGET void decodeCp1250Avx512(const uchar *p, const uchar *end, char16_t *&out)
{
    alignas(64) static const auto table = [] {
        std::array<char16_t, 128> high{};
        for (int i = 0; i < 128; ++i)
            high[i] = cp1250::toUnicode[0x80 + i];
        return high;
    }();
    const __m512i from80 = _mm512_load_si512(table.data());      // bytes 80..9F
    const __m512i fromA0 = _mm512_load_si512(table.data() + 32); // A0..BF
    const __m512i fromC0 = _mm512_load_si512(table.data() + 64); // C0..DF
    const __m512i fromE0 = _mm512_load_si512(table.data() + 96); // E0..FF
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m512i bit6 = _mm512_set1_epi16(0x40);

    // The byte after the chunk is looked at too, for a CR at its end.
    while (end - p > Chunk) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const quint32 crs = _mm256_cmpeq_epi8_mask(bytes, cr);
        const quint32 lfs = _mm256_cmpeq_epi8_mask(bytes, lf);
        if (crs != 0 && hasLoneCr(p, crs, lfs)) {
            decodeCp1250Until(p, p + Chunk, end, out);
            continue;
        }
        __m512i units = _mm512_cvtepu8_epi16(bytes);
        const __mmask32 high = _mm256_movepi8_mask(bytes);
        if (high != 0) {
            const __m512i low = _mm512_permutex2var_epi16(from80, units, fromA0);
            const __m512i upper = _mm512_permutex2var_epi16(fromC0, units, fromE0);
            const __m512i mapped =
                _mm512_mask_blend_epi16(_mm512_test_epi16_mask(units, bit6), low, upper);
            units = _mm512_mask_blend_epi16(high, units, mapped);
        }
        // A chunk never starts with the LF of a CR before it: see the end of the loop.
        out += storeWithCrs(units, Chunk, lfs & ~(crs << 1), out);
        p += Chunk;
        if (crs >> (Chunk - 1)) { // its LF follows, and goes with it
            *out++ = u'\n';
            ++p;
        }
    }
    decodeCp1250Until(p, end, end, out);
}

// ASCII and two-byte sequences (lead C2..DF, the only two-byte leads that are strict
// UTF-8, then one continuation byte), the bulk of Czech text: each lead's unit is made
// from it and the byte after it, then the continuation bytes are squeezed out.
TEXTFILE_AVX512_TARGET bool decodeUtf8Avx512(const uchar *p, const uchar *end, char16_t *&out)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m512i nextIndex = _mm512_add_epi16(
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
        _mm512_set1_epi16(1));

    while (end - p > Chunk) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const quint32 crs = _mm256_cmpeq_epi8_mask(bytes, cr);
        const quint32 lfs = _mm256_cmpeq_epi8_mask(bytes, lf);
        const quint32 high = _mm256_movepi8_mask(bytes);
        quint32 leads = 0;
        quint32 continuations = 0;
        if (high != 0) {
            continuations = _mm256_cmpeq_epi8_mask(_mm256_and_si256(bytes, _mm256_set1_epi8(char(0xC0))),
                                                   _mm256_set1_epi8(char(0x80)));
            leads = _mm256_cmpge_epu8_mask(bytes, _mm256_set1_epi8(char(0xC2)))
                    & _mm256_cmple_epu8_mask(bytes, _mm256_set1_epi8(char(0xDF)));
        }
        // Every continuation right after a lead and every lead before one. A lead in the
        // last byte waits for the next chunk: this one takes 31 bytes.
        const bool plain = (high & ~(leads | continuations)) == 0 && continuations == leads << 1;
        if (!plain || (crs != 0 && hasLoneCr(p, crs, lfs))) {
            if (!decodeUtf8Until(p, p + Chunk, end, out))
                return false;
            continue;
        }
        const int length = Chunk - int(leads >> (Chunk - 1));
        __m512i units = _mm512_cvtepu8_epi16(bytes);
        int count = Chunk;
        quint32 outCrs = crs;
        quint32 outLfs = lfs;
        if (high != 0) {
            const __m512i next = _mm512_permutexvar_epi16(nextIndex, units);
            const __m512i pair =
                _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(units, _mm512_set1_epi16(0x1F)), 6),
                                _mm512_and_si512(next, _mm512_set1_epi16(0x3F)));
            const quint32 keep = ~continuations & (~quint32(0) >> (Chunk - length));
            units = _mm512_maskz_compress_epi16(keep, _mm512_mask_blend_epi16(leads, units, pair));
            count = std::popcount(keep);
            outCrs = _pext_u32(crs, keep);
            outLfs = _pext_u32(lfs, keep);
        }
        out += storeWithCrs(units, count, outLfs & ~(outCrs << 1), out);
        p += length;
        if (crs >> (Chunk - 1)) { // its LF follows, and goes with it
            *out++ = u'\n';
            ++p;
        }
    }
    return decodeUtf8Until(p, end, end, out);
}

bool s_wideVectorsAllowed = true;

bool hasAvx512()
{
    if (!s_wideVectorsAllowed)
        return false;
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2")
               && __builtin_cpu_supports("bmi2");
    }();
    return has;
}
#endif

void decodeCp1250(const uchar *p, const uchar *end, char16_t *&out)
{
#if defined(TEXTFILE_AVX512)
    if (hasAvx512())
        return decodeCp1250Avx512(p, end, out);
#endif
    decodeCp1250Until(p, end, end, out);
}

bool decodeUtf8(const uchar *p, const uchar *end, char16_t *&out)
{
#if defined(TEXTFILE_AVX512)
    if (hasAvx512())
        return decodeUtf8Avx512(p, end, out);
#endif
    return decodeUtf8Until(p, end, end, out);
}

template <bool BigEndian>
inline char16_t unitAt(const uchar *p)
{
    return BigEndian ? char16_t(p[0] << 8 | p[1]) : char16_t(p[1] << 8 | p[0]);
}

// UTF-16 units pass through as they are, unpaired surrogates included; only CR and LF
// are looked at. end - p is even.
template <bool BigEndian>
void decodeUtf16(const uchar *p, const uchar *end, char16_t *&out)
{
    while (p != end) {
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
            if (stops == 0)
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

// ---- Encoding ----------------------------------------------------------------------------

// The text in windows-1250, or nullopt when a character has no byte there.
std::optional<QByteArray> encodeCp1250(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    adviseHugePages(bytes.data(), bytes.size());
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
    char *out = bytes.data();
    while (p != end) {
        if (end - p >= Block && isAsciiBlock(p)) {
            narrowBlock(p, out);
            p += Block;
            out += Block;
            continue;
        }
        for (const char16_t *stop = p + std::min<qsizetype>(Block, end - p); p != stop; ++p) {
            const char16_t unit = *p;
            if (unit < 0x80)
                *out++ = char(unit);
            else if (unit <= cp1250::maxCodePoint && cp1250::fromUnicode[unit] != 0)
                *out++ = char(cp1250::fromUnicode[unit]);
            else
                return std::nullopt;
        }
    }
    return bytes;
}

// UTF-8 with its preamble. An unpaired surrogate has no UTF-8 form; it is written as
// U+FFFD REPLACEMENT CHARACTER so that the file stays valid UTF-8 and can be read back
// (the surrogate itself is lost). Surrogates only reach here from text that came from a
// UTF-16 file; saving such text as UTF-16 keeps them.
QByteArray encodeUtf8(const QString &text)
{
    QByteArray bytes(Utf8Preamble.size() + 3 * text.size(), Qt::Uninitialized);
    adviseHugePages(bytes.data(), bytes.size());
    std::memcpy(bytes.data(), Utf8Preamble.data(), Utf8Preamble.size());
    char *out = bytes.data() + Utf8Preamble.size();
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
    while (p != end) {
        if (end - p >= Block && isAsciiBlock(p)) {
            narrowBlock(p, out);
            p += Block;
            out += Block;
            continue;
        }
        // A pair of surrogates may run on past the block.
        for (const char16_t *stop = p + std::min<qsizetype>(Block, end - p); p < stop;) {
            char32_t codePoint = *p++;
            if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
                if (codePoint <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF)
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*p++ - 0xDC00);
                else
                    codePoint = 0xFFFD;
            }
            if (codePoint < 0x80) {
                *out++ = char(codePoint);
            } else if (codePoint < 0x800) {
                *out++ = char(0xC0 | codePoint >> 6);
                *out++ = char(0x80 | (codePoint & 0x3F));
            } else if (codePoint < 0x10000) {
                *out++ = char(0xE0 | codePoint >> 12);
                *out++ = char(0x80 | (codePoint >> 6 & 0x3F));
                *out++ = char(0x80 | (codePoint & 0x3F));
            } else {
                *out++ = char(0xF0 | codePoint >> 18);
                *out++ = char(0x80 | (codePoint >> 12 & 0x3F));
                *out++ = char(0x80 | (codePoint >> 6 & 0x3F));
                *out++ = char(0x80 | (codePoint & 0x3F));
            }
        }
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

template <bool BigEndian>
QByteArray encodeUtf16(const QString &text)
{
    const QByteArrayView preamble = BigEndian ? Utf16BEPreamble : Utf16LEPreamble;
    QByteArray bytes(preamble.size() + 2 * text.size(), Qt::Uninitialized);
    adviseHugePages(bytes.data(), bytes.size());
    std::memcpy(bytes.data(), preamble.data(), preamble.size());
    if constexpr (BigEndian)
        qToBigEndian<quint16>(text.constData(), text.size(), bytes.data() + preamble.size());
    else
        qToLittleEndian<quint16>(text.constData(), text.size(), bytes.data() + preamble.size());
    return bytes;
}

// ---- Files -------------------------------------------------------------------------------

// The whole content of the file, or the errno of the call that failed.
std::expected<QByteArray, int> readAllBytes(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(errno);

    // One byte more than the size of a regular file lets the final read see the end
    // without growing the buffer. Files of unknown size (pipes, /proc) grow as they go.
    struct stat status {};
    qsizetype capacity = 64 * 1024;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
        capacity = qsizetype(status.st_size) + 1;
    QByteArray bytes(capacity, Qt::Uninitialized);
    adviseHugePages(bytes.data(), bytes.size());
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(2 * bytes.size());
        const ssize_t count = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno; // a folder fails here with EISDIR
            ::close(fd);
            return std::unexpected(error);
        }
        if (count == 0)
            break;
        used += count;
    }
    ::close(fd);
    bytes.truncate(used);
    return bytes;
}

std::unexpected<Error> cannotCreate(int errnum)
{
    return std::unexpected(Error{ErrorKind::CannotCreate, systemErrorText(errnum)});
}

[[maybe_unused]] const char *errorMessage(int result, const char *buffer) // XSI strerror_r
{
    return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char *errorMessage(const char *result, const char *) // GNU strerror_r
{
    return result;
}

} // namespace

Encoding detectEncoding(QByteArrayView bytes)
{
    if (bytes.startsWith(Utf8Preamble))
        return Encoding::Utf8;
    if (bytes.startsWith(Utf16LEPreamble))
        return Encoding::Utf16LE;
    if (bytes.startsWith(Utf16BEPreamble))
        return Encoding::Utf16BE;
    return Encoding::SystemDefault;
}

QByteArrayView preamble(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return Utf8Preamble;
    case Encoding::Utf16LE:
        return Utf16LEPreamble;
    case Encoding::Utf16BE:
        return Utf16BEPreamble;
    case Encoding::SystemDefault:
        break;
    }
    return {};
}

std::optional<QString> decode(QByteArrayView body, Encoding encoding)
{
    const auto *p = reinterpret_cast<const uchar *>(body.data());
    const bool utf16 = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
    // An odd last byte of UTF-16 is dropped.
    const qsizetype characters = utf16 ? body.size() / 2 : body.size();
    const uchar *end = p + (utf16 ? 2 * characters : characters);

    QString text(2 * characters, Qt::Uninitialized);
    auto *begin = reinterpret_cast<char16_t *>(text.data());
    adviseHugePages(begin, text.size() * qsizetype(sizeof(char16_t)));
    char16_t *out = begin;
    switch (encoding) {
    case Encoding::SystemDefault:
        decodeCp1250(p, end, out);
        break;
    case Encoding::Utf8:
        if (!decodeUtf8(p, end, out))
            return std::nullopt;
        break;
    case Encoding::Utf16LE:
        decodeUtf16<false>(p, end, out);
        break;
    case Encoding::Utf16BE:
        decodeUtf16<true>(p, end, out);
        break;
    }
    text.truncate(out - begin);
    text.squeeze(); // shrinks in place: the spare room for line breaks is given back
    return text;
}

std::expected<Decoded, Error> readTextFile(const QString &path)
{
    const auto bytes = readAllBytes(path);
    if (!bytes)
        return std::unexpected(Error{ErrorKind::CannotOpen, systemErrorText(bytes.error())});
    const Encoding encoding = detectEncoding(*bytes);
    auto text = decode(QByteArrayView(*bytes).sliced(preamble(encoding).size()), encoding);
    if (!text)
        return std::unexpected(Error{ErrorKind::InvalidUtf8, QString()});
    return Decoded{encoding, std::move(*text)};
}

QByteArray encode(const QString &text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::SystemDefault:
        if (auto bytes = encodeCp1250(text))
            return std::move(*bytes);
        return encodeUtf8(text); // never lose characters silently
    case Encoding::Utf8:
        return encodeUtf8(text);
    case Encoding::Utf16LE:
        return encodeUtf16<false>(text);
    case Encoding::Utf16BE:
        return encodeUtf16<true>(text);
    }
    return {};
}

std::expected<void, Error> writeTextFile(const QString &path, const QString &text,
                                         Encoding encoding)
{
    const QByteArray bytes = encode(text, encoding);

    // QSaveFile reports its failures in words of its own; the checks below give the
    // system's reason for the usual ones before anything is touched.
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    bool exists = false;
    if (::stat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return cannotCreate(EISDIR);
        if (::access(name.constData(), W_OK) != 0)
            return cannotCreate(errno); // a read-only file is not replaced behind its back
        exists = true;
    } else if (errno != ENOENT) {
        return cannotCreate(errno); // e.g. ENOTDIR when a folder on the way is a file
    }
    // QSaveFile replaces the target of a symbolic link, so that target's folder counts.
    const QFileInfo target(exists ? QFileInfo(path).canonicalFilePath() : path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    if (::stat(folder.constData(), &status) != 0)
        return cannotCreate(errno);
    if (!S_ISDIR(status.st_mode))
        return cannotCreate(ENOTDIR);

    QSaveFile file(path);
    // The temporary file needs a writable folder. Without one, a file that may itself
    // be written is overwritten in place: not atomic, but it can still be saved.
    if (::access(folder.constData(), W_OK) != 0)
        file.setDirectWriteFallback(true);

    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return cannotCreate(errno != 0 ? errno : EACCES);
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const int error = errno != 0 ? errno : EIO;
        file.cancelWriting(); // the temporary file goes, the previous file stays
        return cannotCreate(error);
    }
    errno = 0;
    if (!file.commit())
        return cannotCreate(errno != 0 ? errno : EIO);
    return {};
}

QString systemErrorText(int errnum)
{
    char buffer[256] = {};
    return detail::trimmedErrorText(
        QString::fromLocal8Bit(errorMessage(strerror_r(errnum, buffer, sizeof buffer), buffer)));
}

namespace detail {

bool processorHasWideVectors()
{
#if defined(TEXTFILE_AVX512)
    const bool allowed = std::exchange(s_wideVectorsAllowed, true);
    const bool has = hasAvx512();
    s_wideVectorsAllowed = allowed;
    return has;
#else
    return false;
#endif
}

void allowWideVectors(bool allowed)
{
#if defined(TEXTFILE_AVX512)
    s_wideVectorsAllowed = allowed;
#else
    Q_UNUSED(allowed);
#endif
}

QString trimmedErrorText(QString text)
{
    qsizetype size = text.size();
    while (size > 0) {
        const QChar last = text.at(size - 1);
        if (!last.isSpace() && last.category() != QChar::Other_Control && last != u'.')
            break;
        --size;
    }
    text.truncate(size);
    return text;
}

} // namespace detail

} // namespace textfile
