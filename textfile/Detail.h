#pragma once

#include <QtGlobal>

// Pieces of the text file code that the tests and benchmarks look at directly.
namespace textfile::detail {

// Whether the processor has the wide vector units the fastest decoders use.
bool processorHasWideVectors();

// Switches the wide-vector decoders on (the default, where the processor has them) or
// off, so that the portable loops can be compared with them.
void allowWideVectors(bool allowed);

// Asks for huge pages under a big buffer about to be filled; the benchmarks give their
// baselines the same advice.
void adviseHugePages(void *data, qsizetype bytes);

} // namespace textfile::detail
