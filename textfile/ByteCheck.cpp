#include "textfile/ByteCheck.h"

#include "textfile/LineBreakScan.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define TEXTFILE_AVX2_CHECK 1
#include <immintrin.h>
#define TEXTFILE_AVX2 __attribute__((target("avx2")))
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

// UTF-8 is checked as the decoders decode it, after the Unicode standard's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing above U+10FFFF,
// no sequence cut short. With AVX2, 32 bytes at a time by the method of Keiser and
// Lemire ("Validating UTF-8 In Less Than One Instruction Per Byte", 2021): three table
// lookups on the nibbles of each byte and of the byte before it flag every error that
// two neighbouring bytes show, and the bytes two and three back tell which continuation
// bytes a three- or four-byte sequence needs. Without AVX2, blocks of ASCII are passed
// 16 bytes at a time and the others checked a sequence at a time.
//
// The counts: a UTF-16 unit for every byte that is no continuation byte (80..BF), and a
// second one for each four-byte sequence (lead F0..F4); each line break as CR LF.
namespace textfile::detail {

namespace {

inline bool isContinuation(uchar byte)
{
    return (byte & 0xC0) == 0x80;
}

// Passes the sequence at p, whose lead byte is 80 or above; false where it is not strict
// UTF-8 (the rules of decodeUtf8Sequence in Decode.cpp).
inline bool passSequence(const uchar *&p, const uchar *end)
{
    const uchar lead = *p;
    if (lead < 0xC2)
        return false;
    if (lead < 0xE0) {
        if (end - p < 2 || !isContinuation(p[1]))
            return false;
        p += 2;
        return true;
    }
    if (lead < 0xF0) {
        if (end - p < 3)
            return false;
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar high = lead == 0xED ? 0x9F : 0xBF;
        if (p[1] < low || p[1] > high || !isContinuation(p[2]))
            return false;
        p += 3;
        return true;
    }
    if (lead < 0xF5) {
        if (end - p < 4)
            return false;
        const uchar low = lead == 0xF0 ? 0x90 : 0x80;
        const uchar high = lead == 0xF4 ? 0x8F : 0xBF;
        if (p[1] < low || p[1] > high || !isContinuation(p[2]) || !isContinuation(p[3]))
            return false;
        p += 4;
        return true;
    }
    return false;
}

struct Utf8Sums {
    bool valid = true;
    qsizetype continuations = 0;
    qsizetype fourByteLeads = 0;
    BreakTally breaks;
};

// Sequence by sequence, for the bytes the vector loops leave.
bool passUtf8(const uchar *p, const uchar *end)
{
    while (p < end) {
        if (*p < 0x80)
            ++p;
        else if (!passSequence(p, end))
            return false;
    }
    return true;
}

#if defined(__SSE2__)
// Blocks of 16 bytes: counted in byte lanes, checked only where a byte is 80 or above.
Utf8Sums checkUtf8Sse2(const uchar *p, const uchar *end)
{
    Utf8Sums sums;
    const uchar *checked = p; // every sequence before this is strict UTF-8
    const __m128i belowC0 = _mm_set1_epi8(char(0xC0));
    const __m128i f0 = _mm_set1_epi8(char(0xF0));
    const auto total = [](__m128i lanes) {
        const __m128i halves = _mm_sad_epu8(lanes, _mm_setzero_si128());
        return qsizetype(_mm_cvtsi128_si32(halves)) + _mm_extract_epi16(halves, 4);
    };
    const uchar *at = p;
    while (end - at >= 16) {
        __m128i continuations = _mm_setzero_si128();
        __m128i fourByteLeads = _mm_setzero_si128();
        for (int step = 0; step < 255 && end - at >= 16; ++step, at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            if (_mm_movemask_epi8(bytes) == 0)
                continue;
            // 80..BF are the signed bytes below C0 (-64).
            continuations = _mm_sub_epi8(continuations, _mm_cmpgt_epi8(belowC0, bytes));
            fourByteLeads = _mm_sub_epi8(fourByteLeads, _mm_cmpeq_epi8(_mm_max_epu8(bytes, f0), bytes));
            const uchar *blockEnd = at + 16;
            const uchar *q = std::max(checked, at);
            while (q < blockEnd) {
                if (*q < 0x80)
                    ++q;
                else if (!passSequence(q, end))
                    return Utf8Sums{false, 0, 0, {}};
            }
            checked = q;
        }
        sums.continuations += total(continuations);
        sums.fourByteLeads += total(fourByteLeads);
    }
    if (!passUtf8(std::max(checked, at), end))
        return Utf8Sums{false, 0, 0, {}};
    for (; at < end; ++at) {
        sums.continuations += isContinuation(*at);
        sums.fourByteLeads += *at >= 0xF0;
    }
    sums.breaks = tallyBreakBytes(p, end - p);
    return sums;
}
#endif

#if defined(TEXTFILE_AVX2_CHECK)

constexpr char TooShort = 1 << 0;     // a lead, then no continuation; or two leads
constexpr char TooLong = 1 << 1;      // ASCII, then a continuation
constexpr char Overlong3 = 1 << 2;    // E0 80..9F
constexpr char TooLarge = 1 << 3;     // F4 90..BF, F5.. 
constexpr char Surrogate = 1 << 4;    // ED A0..BF
constexpr char Overlong2 = 1 << 5;    // C0, C1
constexpr char TooLarge1000 = 1 << 6; // F5.. 80..8F
constexpr char Overlong4 = 1 << 6;    // F0 80..8F
constexpr char TwoConts = char(1 << 7); // two continuations: an error unless a three- or four-byte sequence needs them
constexpr char Carry = TooShort | TooLong | TwoConts;

// The 32 bytes ending N bytes before the end of input, the first N from prev; seam is
// the high half of prev and the low half of input (seamOf).
template <int N>
TEXTFILE_AVX2 __attribute__((always_inline)) inline __m256i before(__m256i input, __m256i seam)
{
    return _mm256_alignr_epi8(input, seam, 16 - N);
}

TEXTFILE_AVX2 __attribute__((always_inline)) inline __m256i seamOf(__m256i input, __m256i prev)
{
    return _mm256_permute2x128_si256(prev, input, 0x21);
}

TEXTFILE_AVX2 __attribute__((always_inline)) inline __m256i table(char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7,
                                   char a8, char a9, char a10, char a11, char a12, char a13, char a14, char a15)
{
    return _mm256_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a0, a1,
                            a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
}

// Nonzero lanes where the bytes of input (after those of the block before, whose seam
// with input is seam) are not strict UTF-8.
TEXTFILE_AVX2 __attribute__((always_inline)) inline __m256i utf8Errors(__m256i input, __m256i seam, __m256i prev1)
{
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i byte1High = _mm256_shuffle_epi8(
        table(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoConts, TwoConts,
              TwoConts, TwoConts, TooShort | Overlong2, TooShort, TooShort | Overlong3 | Surrogate,
              TooShort | TooLarge | TooLarge1000 | Overlong4),
        _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
    const __m256i byte1Low = _mm256_shuffle_epi8(
        table(Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry, Carry | TooLarge,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000 | Surrogate, Carry | TooLarge | TooLarge1000,
              Carry | TooLarge | TooLarge1000),
        _mm256_and_si256(prev1, nibble));
    const char cont8 = TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge1000 | Overlong4;
    const char cont9 = TooLong | Overlong2 | TwoConts | Overlong3 | TooLarge;
    const char contAB = TooLong | Overlong2 | TwoConts | Surrogate | TooLarge;
    const __m256i byte2High = _mm256_shuffle_epi8(
        table(TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, cont8, cont9,
              contAB, contAB, TooShort, TooShort, TooShort, TooShort),
        _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
    // Continuations the lead two or three bytes back asks for: those are no errors.
    const __m256i third = _mm256_subs_epu8(before<2>(input, seam), _mm256_set1_epi8(char(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(before<3>(input, seam), _mm256_set1_epi8(char(0xF0 - 0x80)));
    const __m256i needed = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
    return _mm256_xor_si256(needed, special);
}

TEXTFILE_AVX2 __attribute__((always_inline)) inline qsizetype total(__m256i lanes)
{
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    alignas(32) qint64 parts[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(parts), sums);
    return qsizetype(parts[0] + parts[1] + parts[2] + parts[3]);
}

// What the AVX2 loop carries from one block of 32 bytes to the next.
struct Avx2State {
    __m256i errors;
    __m256i prev;
    __m256i prevIncomplete;
    __m256i breaks;
    __m256i pairs;
    __m256i continuations;
    __m256i fourByteLeads;
    int steps = 0;
};

TEXTFILE_AVX2 __attribute__((always_inline)) inline void flush(Avx2State &state, Utf8Sums &sums)
{
    sums.breaks.crOrLf += total(state.breaks);
    sums.breaks.crLf += total(state.pairs);
    sums.continuations += total(state.continuations);
    sums.fourByteLeads += total(state.fourByteLeads);
    state.breaks = state.pairs = state.continuations = state.fourByteLeads = _mm256_setzero_si256();
    state.steps = 0;
}

// One block of 32 bytes: its line breaks counted, and unless it is ASCII, its UTF-8
// checked and its units counted (ASCII has nothing to check nor count but what a
// sequence cut short by the block before needs).
template <bool Ascii>
TEXTFILE_AVX2 __attribute__((always_inline)) inline void step(Avx2State &state, Utf8Sums &sums, __m256i input)
{
    const __m256i cr = _mm256_set1_epi8('\r');
    const __m256i isLf = _mm256_cmpeq_epi8(input, _mm256_set1_epi8('\n'));
    state.breaks = _mm256_sub_epi8(state.breaks, _mm256_or_si256(_mm256_cmpeq_epi8(input, cr), isLf));
    const __m256i seam = seamOf(input, state.prev);
    const __m256i prev1 = before<1>(input, seam);
    state.pairs = _mm256_sub_epi8(state.pairs, _mm256_and_si256(isLf, _mm256_cmpeq_epi8(prev1, cr)));
    if constexpr (Ascii) {
        state.errors = _mm256_or_si256(state.errors, state.prevIncomplete);
    } else {
        // 80..BF are the signed bytes below C0 (-64).
        state.continuations =
            _mm256_sub_epi8(state.continuations, _mm256_cmpgt_epi8(_mm256_set1_epi8(char(0xC0)), input));
        const __m256i f0 = _mm256_set1_epi8(char(0xF0));
        state.fourByteLeads =
            _mm256_sub_epi8(state.fourByteLeads, _mm256_cmpeq_epi8(_mm256_max_epu8(input, f0), input));
        state.errors = _mm256_or_si256(state.errors, utf8Errors(input, seam, prev1));
        // The last bytes of the block that begin a sequence longer than what is left of it.
        const __m256i lastLeads = _mm256_setr_epi8(
            char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
            char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
            char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
            char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xF0 - 1), char(0xE0 - 1),
            char(0xC0 - 1));
        state.prevIncomplete = _mm256_subs_epu8(input, lastLeads);
    }
    state.prev = input;
    if (++state.steps == 255) // a byte lane holds no more
        flush(state, sums);
}

TEXTFILE_AVX2 Utf8Sums checkUtf8Avx2(const uchar *p, const uchar *end)
{
    Utf8Sums sums;
    Avx2State state;
    state.errors = state.prev = state.prevIncomplete = _mm256_setzero_si256();
    state.breaks = state.pairs = state.continuations = state.fourByteLeads = _mm256_setzero_si256();
    // Four blocks at a time, checked whole unless all four are ASCII: text with letters
    // beyond ASCII has some in nearly every 128 bytes, so the branch is taken alike
    // nearly always (a branch for each block, taken now one way and now the other, cost
    // a third of the speed on Czech prose).
    for (; end - p >= 128; p += 128) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 64));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 96));
        if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d))) == 0) {
            step<true>(state, sums, a);
            step<true>(state, sums, b);
            step<true>(state, sums, c);
            step<true>(state, sums, d);
        } else {
            step<false>(state, sums, a);
            step<false>(state, sums, b);
            step<false>(state, sums, c);
            step<false>(state, sums, d);
        }
    }
    for (; end - p >= 32; p += 32) {
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        if (_mm256_movemask_epi8(input) == 0)
            step<true>(state, sums, input);
        else
            step<false>(state, sums, input);
    }
    // The rest, then zeros: a sequence cut short by the end meets a zero, which is an error.
    alignas(32) uchar last[32] = {};
    if (end > p) // an empty body may come as two null pointers
        std::memcpy(last, p, size_t(end - p));
    step<false>(state, sums, _mm256_load_si256(reinterpret_cast<const __m256i *>(last)));
    flush(state, sums);
    const __m256i errors = _mm256_or_si256(state.errors, state.prevIncomplete);
    sums.valid = _mm256_testz_si256(errors, errors) != 0;
    return sums;
}

#endif

Utf8Sums checkUtf8(const uchar *p, const uchar *end)
{
#if defined(TEXTFILE_AVX2_CHECK)
    if (avx2Allowed() && processorHasAvx2())
        return checkUtf8Avx2(p, end);
#endif
#if defined(__SSE2__)
    return checkUtf8Sse2(p, end);
#else
    Utf8Sums sums;
    sums.valid = passUtf8(p, end);
    for (const uchar *at = p; at < end; ++at) {
        sums.continuations += isContinuation(*at);
        sums.fourByteLeads += *at >= 0xF0;
    }
    sums.breaks = tallyBreakBytes(p, end - p);
    return sums;
#endif
}

} // namespace

bool isStrictUtf8(const uchar *p, const uchar *end, bool &beyondAscii)
{
    const Utf8Sums sums = checkUtf8(p, end);
    beyondAscii = sums.continuations > 0;
    return sums.valid;
}

std::optional<ByteCount> checkBytes(const uchar *p, const uchar *end, Encoding encoding)
{
    const qsizetype bytes = end - p;
    ByteCount count;
    switch (encoding) {
    case Encoding::SystemDefault: {
        const BreakTally tally = tallyBreakBytes(p, bytes);
        count.units = bytes + tally.addedUnits();
        count.breaks = tally.breaks();
        count.verbatim = tally.allCrLf();
        return count;
    }
    case Encoding::Utf8:
    case Encoding::Utf8NoPreamble: {
        const Utf8Sums sums = checkUtf8(p, end);
        if (!sums.valid)
            return std::nullopt;
        count.units = bytes - sums.continuations + sums.fourByteLeads + sums.breaks.addedUnits();
        count.breaks = sums.breaks.breaks();
        count.verbatim = sums.breaks.allCrLf();
        count.beyondAscii = sums.continuations > 0;
        return count;
    }
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        // An odd last byte reads as nothing.
        const qsizetype units = bytes / 2;
        const BreakTally tally =
            tallyBreakUnits(p, units, !isNativeUtf16(encoding == Encoding::Utf16BE));
        count.units = units + tally.addedUnits();
        count.breaks = tally.breaks();
        count.verbatim = tally.allCrLf() && bytes % 2 == 0;
        return count;
    }
    }
    return std::nullopt;
}

} // namespace textfile::detail
