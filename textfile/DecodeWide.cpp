// The decoders for processors with AVX-512: built for those instruction sets alone, and
// called only where the processor has them.
#include "textfile/Cp1250.h"
#include "textfile/Decoders.h"

#if defined(TEXTFILE_WIDE_DECODERS)

#include <array>
#include <bit>

#include <immintrin.h>

#define TEXTFILE_AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")))

namespace textfile::detail {

namespace {

// Windows-1250 and UTF-8 go 32 bytes at a time. The bytes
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

} // namespace

// The bytes from 80 up are looked up in the table by two-register permutes.
TEXTFILE_AVX512_TARGET void decodeCp1250Wide(const uchar *&p, const uchar *stop, const uchar *end,
                                             char16_t *&out)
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

    // The byte after the chunk is looked at too, for a CR at its end; it lies before stop.
    while (stop - p > Chunk) {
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
    decodeCp1250Until(p, stop, end, out);
}

// ASCII and two-byte sequences (lead C2..DF, the only two-byte leads that are strict
// UTF-8, then one continuation byte), the bulk of Czech text: each lead's unit is made
// from it and the byte after it, then the continuation bytes are squeezed out.
TEXTFILE_AVX512_TARGET bool decodeUtf8Wide(const uchar *&p, const uchar *stop, const uchar *end,
                                           char16_t *&out)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m512i nextIndex = _mm512_add_epi16(
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
        _mm512_set1_epi16(1));

    while (stop - p > Chunk) {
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
    return decodeUtf8Until(p, stop, end, out);
}

bool s_wideVectorsAllowed = true;

bool processorHasAvx512()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
               && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2")
               && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return has;
}

} // namespace textfile::detail

#endif
