#pragma once

#include "textfile/TextFile.h"

#include <optional>

// Checking and counting a file's bytes without decoding them: what a chunk decodes to,
// told from its bytes by the decoders' rules, so that opening a file writes no UTF-16.
namespace textfile::detail {

struct ByteCount {
    qsizetype units = 0;      // UTF-16 units, each line break as CR LF
    qsizetype breaks = 0;     // line breaks: CR LF, a lone CR, a lone LF
    bool verbatim = false;    // every break already CR LF, and no odd byte of UTF-16
    bool beyondAscii = false; // a byte of 80 or above
};

// What decodeWhole makes of the bytes from p to end (all of them: nothing continues past
// end), counted without decoding; nullopt where decodeWhole refuses them (UTF-8 that is
// not strict).
std::optional<ByteCount> checkBytes(const uchar *p, const uchar *end, Encoding encoding);

// Whether the bytes from p to end are strict UTF-8, every sequence complete; beyondAscii
// says whether any byte is 80 or above (meaningful only where they are).
bool isStrictUtf8(const uchar *p, const uchar *end, bool &beyondAscii);

// The check uses AVX2 where the processor has it and detail::allowAvx2 (LineBreakScan.h)
// lets it.

} // namespace textfile::detail
