#pragma once

// Why a decoder refused a file. The message shown stays the kind's own; the reason
// tells tests and callers which check it failed.
namespace picture {

enum class Refusal {
    MalformedHeader,    // a field holds a value the format does not allow
    UnsupportedVariant, // valid, but a variant this program does not read
    TruncatedData,      // the data ends before what the header promises
    OverBudget,         // larger than the memory this program gives one picture, or a
                        // metafile asking more drawing work than one play may do
    TooMuchWork,        // drawing would take, or took, longer than a picture may
};

} // namespace picture
