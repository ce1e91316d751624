/*
 * Counts CRs, LFs and CR LF pairs in a buffer of bytes or UTF-16 units, and lists where lines
 * start after CR LF pairs. The counting entry points hand the buffer to the widest loop the build
 * and processor allow, and one-at-a-time loops take the first element and the tail that fills no
 * block. Both totals together give the number of line breaks, as crOrLf - crLf: CR LF LF has three
 * such units and one pair, so two breaks. Calls share nothing but the switch that turns AVX2 off.
 */
#include "textfile/LineBreakScan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
// The AVX2 loops need the per-function target attribute and __builtin_cpu_supports, which GCC and
// compatible compilers offer.
#define TEXTFILE_AVX2_SCAN 1
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textfile {

namespace {

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';

template <bool Swapped>
inline char16_t unitAt(const uchar *p, qsizetype i)
{
    char16_t unit;
    // Copied rather than read through a char16_t pointer, since p may stand at an odd address.
    std::memcpy(&unit, p + 2 * i, sizeof unit);
    return Swapped ? char16_t(unit << 8 | unit >> 8) : unit;
}

// Units [from, n); the unit before from is looked at for a pair.
template <bool Swapped>
void tallyUnitsPlain(const uchar *p, qsizetype from, qsizetype n, BreakTally &tally)
{
    for (qsizetype i = from; i < n; ++i) {
        const char16_t unit = unitAt<Swapped>(p, i);
        tally.crOrLf += unit == CR || unit == LF;
        // A pair is counted at its LF. At i == 0 nothing is looked at before the buffer, so a pair
        // split between two calls is counted by neither.
        tally.crLf += unit == LF && i > 0 && unitAt<Swapped>(p, i - 1) == CR;
    }
}

void tallyBytesPlain(const uchar *p, qsizetype from, qsizetype n, BreakTally &tally)
{
    for (qsizetype i = from; i < n; ++i) {
        tally.crOrLf += p[i] == '\r' || p[i] == '\n';
        tally.crLf += p[i] == '\n' && i > 0 && p[i - 1] == '\r';
    }
}

#if defined(__SSE2__)
// Each step compares a block of units with CR and LF, and the same block one unit
// earlier (an overlapping load) with CR: a pair is an LF after a CR. Matches are summed
// in 16-bit lanes, emptied before they could overflow.
constexpr qsizetype MaxStepsPerSum = 32767;

inline qsizetype sumLanes16(__m128i sums)
{
    alignas(16) qint32 lanes[4];
    // The multiply by one reads the lanes as signed and adds neighbours into 32 bits, which is why
    // a lane may reach 32767 and no more.
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), _mm_madd_epi16(sums, _mm_set1_epi16(1)));
    return qsizetype(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

template <bool Swapped>
inline __m128i loadUnits(const uchar *p)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if constexpr (Swapped)
        return _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
    return units;
}

template <bool Swapped>
BreakTally tallyUnits(const uchar *p, qsizetype n)
{
    BreakTally tally;
    // The first unit goes alone because the block loop also loads from one unit earlier, which for
    // unit 0 would lie before the buffer. The min covers an empty buffer.
    tallyUnitsPlain<Swapped>(p, 0, std::min<qsizetype>(n, 1), tally);
    const __m128i cr = _mm_set1_epi16(short(CR));
    const __m128i lf = _mm_set1_epi16(short(LF));
    qsizetype i = 1;
    while (i + 8 <= n) {
        // i < n - 7 is the same as i + 8 <= n, so no load passes the end. With n = 20 the blocks
        // start at 1 and 9, and units 17 to 19 are left to the plain loop.
        const qsizetype stop = std::min(n - 7, i + 8 * MaxStepsPerSum);
        __m128i breaks = _mm_setzero_si128();
        __m128i pairs = _mm_setzero_si128();
        for (; i < stop; i += 8) {
            const __m128i units = loadUnits<Swapped>(p + 2 * i);
            const __m128i before = loadUnits<Swapped>(p + 2 * i - 2);
            const __m128i isLf = _mm_cmpeq_epi16(units, lf);
            // A matching lane compares to all ones, that is -1, so subtracting it adds one to the
            // lane's count.
            breaks = _mm_sub_epi16(breaks, _mm_or_si128(_mm_cmpeq_epi16(units, cr), isLf));
            pairs = _mm_sub_epi16(pairs, _mm_and_si128(isLf, _mm_cmpeq_epi16(before, cr)));
        }
        tally.crOrLf += sumLanes16(breaks);
        tally.crLf += sumLanes16(pairs);
    }
    // The tail still looks at the unit before i, so a pair whose CR ended the last block is
    // counted here.
    tallyUnitsPlain<Swapped>(p, i, n, tally);
    return tally;
}

#if defined(TEXTFILE_AVX2_SCAN)
template <bool Swapped>
__attribute__((target("avx2"))) inline __m256i loadUnitsAvx2(const uchar *p)
{
    const __m256i units = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (Swapped)
        return _mm256_or_si256(_mm256_slli_epi16(units, 8), _mm256_srli_epi16(units, 8));
    return units;
}

// Compiled for AVX2 whatever the rest of the file is built for, so it may run only after useAvx2
// has said yes.
__attribute__((target("avx2"))) inline qsizetype sumLanes16(__m256i sums)
{
    alignas(32) qint32 lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), _mm256_madd_epi16(sums, _mm256_set1_epi16(1)));
    qsizetype total = 0;
    for (const qint32 lane : lanes)
        total += lane;
    return total;
}

// The same, sixteen units at a time.
template <bool Swapped>
__attribute__((target("avx2"))) BreakTally tallyUnitsAvx2(const uchar *p, qsizetype n)
{
    BreakTally tally;
    tallyUnitsPlain<Swapped>(p, 0, std::min<qsizetype>(n, 1), tally);
    const __m256i cr = _mm256_set1_epi16(short(CR));
    const __m256i lf = _mm256_set1_epi16(short(LF));
    qsizetype i = 1;
    while (i + 16 <= n) {
        const qsizetype stop = std::min(n - 15, i + 16 * MaxStepsPerSum);
        __m256i breaks = _mm256_setzero_si256();
        __m256i pairs = _mm256_setzero_si256();
        for (; i < stop; i += 16) {
            const __m256i units = loadUnitsAvx2<Swapped>(p + 2 * i);
            const __m256i before = loadUnitsAvx2<Swapped>(p + 2 * i - 2);
            const __m256i isLf = _mm256_cmpeq_epi16(units, lf);
            breaks = _mm256_sub_epi16(breaks, _mm256_or_si256(_mm256_cmpeq_epi16(units, cr), isLf));
            pairs = _mm256_sub_epi16(pairs, _mm256_and_si256(isLf, _mm256_cmpeq_epi16(before, cr)));
        }
        tally.crOrLf += sumLanes16(breaks);
        tally.crLf += sumLanes16(pairs);
    }
    tallyUnitsPlain<Swapped>(p, i, n, tally);
    return tally;
}

bool s_avx2Allowed = true;

// The processor is asked once and the answer kept, while the switch is read at every call.
// Allowing AVX2 cannot turn it on where the processor lacks it.
bool useAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && s_avx2Allowed;
}
#endif

// The same for bytes, summed in byte lanes (at most 255 steps), then added up by a sum of
// absolute differences.
BreakTally tallyBytes(const uchar *p, qsizetype n)
{
    BreakTally tally;
    tallyBytesPlain(p, 0, std::min<qsizetype>(n, 1), tally);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto total = [](__m128i sums) {
        // Each half of the register gets the sum of its eight byte lanes, at most 8 * 255 = 2040,
        // so the low 16 bits of a half hold it whole; word 4 is where the upper half begins.
        const __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
        return qsizetype(_mm_cvtsi128_si32(halves)) + _mm_extract_epi16(halves, 4);
    };
    qsizetype i = 1;
    while (i + 16 <= n) {
        // A lane grows by at most one a step, so 255 steps just fit a byte; one more could wrap it
        // to zero.
        const qsizetype stop = std::min(n - 15, i + 16 * 255);
        __m128i breaks = _mm_setzero_si128();
        __m128i pairs = _mm_setzero_si128();
        for (; i < stop; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i - 1));
            const __m128i isLf = _mm_cmpeq_epi8(bytes, lf);
            breaks = _mm_sub_epi8(breaks, _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), isLf));
            pairs = _mm_sub_epi8(pairs, _mm_and_si128(isLf, _mm_cmpeq_epi8(before, cr)));
        }
        tally.crOrLf += total(breaks);
        tally.crLf += total(pairs);
    }
    tallyBytesPlain(p, i, n, tally);
    return tally;
}
#else
template <bool Swapped>
BreakTally tallyUnits(const uchar *p, qsizetype n)
{
    BreakTally tally;
    tallyUnitsPlain<Swapped>(p, 0, n, tally);
    return tally;
}

BreakTally tallyBytes(const uchar *p, qsizetype n)
{
    BreakTally tally;
    tallyBytesPlain(p, 0, n, tally);
    return tally;
}
#endif

} // namespace

BreakTally tallyBreakBytes(const uchar *p, qsizetype n)
{
    return tallyBytes(p, n);
}

BreakTally tallyBreakUnits(const uchar *p, qsizetype n, bool swapped)
{
#if defined(TEXTFILE_AVX2_SCAN)
    if (useAvx2())
        return swapped ? tallyUnitsAvx2<true>(p, n) : tallyUnitsAvx2<false>(p, n);
#endif
    return swapped ? tallyUnits<true>(p, n) : tallyUnits<false>(p, n);
}

qsizetype countCrLf(const char16_t *p, qsizetype n)
{
    return tallyBreakUnits(reinterpret_cast<const uchar *>(p), n, false).crLf;
}

// Gives the index after each CR LF, in rising order. The start at 0 is not listed, a lone CR or LF
// starts no line, and a text ending in CR LF gives n itself as the last entry. Indices are stored
// as qint32, so n must fit one.
void findLineStarts(const char16_t *p, qsizetype n, std::vector<qint32> &starts)
{
    starts.clear();
    qsizetype i = 1;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi16(short(CR));
    const __m128i lf = _mm_set1_epi16(short(LF));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i - 1));
        // Two mask bits per unit.
        unsigned bits = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(units, lf), _mm_cmpeq_epi16(before, cr))));
        while (bits) {
            // An LF in lane k sets bits 2k and 2k + 1. With i = 1 and an LF at index 3, the lowest
            // set bit is 4, and 1 + 4 / 2 + 1 = 4 is the unit after it.
            starts.push_back(qint32(i + std::countr_zero(bits) / 2 + 1));
            // Clears the lowest set bit twice, as both bits of a lane belong to one match.
            bits &= bits - 1;
            bits &= bits - 1;
        }
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == LF && p[i - 1] == CR)
            starts.push_back(qint32(i + 1));
    }
}

namespace detail {

bool processorHasAvx2()
{
#if defined(TEXTFILE_AVX2_SCAN)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

void allowAvx2([[maybe_unused]] bool allowed)
{
#if defined(TEXTFILE_AVX2_SCAN)
    s_avx2Allowed = allowed;
#endif
}

// Tells the switch alone: it can be true on a processor without AVX2.
bool avx2Allowed()
{
#if defined(TEXTFILE_AVX2_SCAN)
    return s_avx2Allowed;
#else
    return false;
#endif
}

BreakTally tallyBreakBytesPlain(const uchar *p, qsizetype n)
{
    BreakTally tally;
    tallyBytesPlain(p, 0, n, tally);
    return tally;
}

// The byte order is settled once, outside the loop, by choosing the template instance.
BreakTally tallyBreakUnitsPlain(const uchar *p, qsizetype n, bool swapped)
{
    BreakTally tally;
    if (swapped)
        tallyUnitsPlain<true>(p, 0, n, tally);
    else
        tallyUnitsPlain<false>(p, 0, n, tally);
    return tally;
}

} // namespace detail

} // namespace textfile
