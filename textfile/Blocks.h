#pragma once

#include <QtGlobal>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The converters look at 16 bytes (or 16 UTF-16 units) at a time: a block of plain ASCII
// without line breaks, the bulk of most text, is widened or narrowed whole; other blocks
// go character by character. With SSE2 a block takes a few instructions.
namespace textfile::detail {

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

} // namespace textfile::detail
