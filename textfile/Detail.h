#pragma once

#include <QString>

// Pieces of the text file code that the tests look at directly.
namespace textfile::detail {

// The text without trailing spaces, control characters and full stops.
QString trimmedErrorText(QString text);

// Whether the processor has the wide vector units the fastest decoders use, and a switch
// that makes decoding take the portable loops instead, so that both can be compared.
bool processorHasWideVectors();

// Asks for huge pages under a big buffer about to be filled; the benchmarks give their
// baselines the same advice.
void adviseHugePages(void *data, qsizetype bytes);
void allowWideVectors(bool allowed);

} // namespace textfile::detail
