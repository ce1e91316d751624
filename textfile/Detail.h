#pragma once

#include "memory/HugePages.h"

#include <QtGlobal>

// Pieces of the text file code that the tests and benchmarks look at directly.
namespace textfile::detail {

// Whether the processor has the wide vector units the fastest decoders use.
bool processorHasWideVectors();

// Switches the wide-vector decoders on (the default, where the processor has them) or
// off, so that the portable loops can be compared with them.
void allowWideVectors(bool allowed);

// The benchmarks give their baselines the same advice as the decoders.
using memory::adviseHugePages;

} // namespace textfile::detail
