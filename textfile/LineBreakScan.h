#pragma once

#include <QtGlobal>

#include <vector>

// The program's one scanner for line breaks: vector loops that find CR and LF in UTF-16
// units (the editor's text, the body of a UTF-16 file) and in bytes (windows-1250 and
// UTF-8 files), counting each of CR LF, CR and LF as one line break.
namespace textfile {

// The size in UTF-16 units that the chunks of a text aim at, both the editor's chunks
// and the chunks a file is cut into when it is read: the editor takes a file's chunks
// over as they are. 32 Ki units (64 KB) keep an edit's copy of a chunk small and the
// scan of one chunk within the processor's cache.
constexpr qsizetype ChunkUnits = 32 * 1024;

struct BreakTally {
    qsizetype crOrLf = 0; // units (or bytes) that are CR or LF
    qsizetype crLf = 0;   // CR LF pairs among them

    // Line breaks: CR LF, a lone CR and a lone LF, each once.
    qsizetype breaks() const { return crOrLf - crLf; }
    // UTF-16 units the line breaks take once each is CR LF, beyond the units they are.
    qsizetype addedUnits() const { return crOrLf - 2 * crLf; }
    bool allCrLf() const { return crOrLf == 2 * crLf; }
};

// The n bytes at p. A CR LF pair counts only where both bytes are among them.
BreakTally tallyBreakBytes(const uchar *p, qsizetype n);

// The n UTF-16 units whose bytes start at p, in the processor's byte order, or in the
// other one where swapped (UTF-16 BE on this processor). p needs no alignment.
BreakTally tallyBreakUnits(const uchar *p, qsizetype n, bool swapped = false);

// Whether UTF-16 in this byte order (big endian or not) is the processor's own.
constexpr bool isNativeUtf16(bool bigEndian)
{
    return bigEndian == (Q_BYTE_ORDER == Q_BIG_ENDIAN);
}

// CR LF pairs among the n units at p.
qsizetype countCrLf(const char16_t *p, qsizetype n);

// The index after the LF of each CR LF pair among the n units at p, in order.
void findLineStarts(const char16_t *p, qsizetype n, std::vector<qint32> &starts);

namespace detail {
// Whether the processor has AVX2, and whether the scanner and the UTF-8 check may use it
// (the default); off, the SSE2 loops run, so that both can be compared.
bool processorHasAvx2();
void allowAvx2(bool allowed);
bool avx2Allowed();

// The plain loops the vector loops must agree with (for tests and benchmarks).
BreakTally tallyBreakBytesPlain(const uchar *p, qsizetype n);
BreakTally tallyBreakUnitsPlain(const uchar *p, qsizetype n, bool swapped);
} // namespace detail

} // namespace textfile
