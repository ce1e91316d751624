#pragma once

#include <QString>

#include <optional>

namespace fileio {

// For failures whose kind and text say everything.
enum class NoReason {};

// A failure as every layer reports it: the layer's own kind of failure, the system's or
// the decoder's text for it, and the reason beneath the kind where the layer knows one.
// Each layer names its instance Error (fileio::Error, textfile::Error, picture::Error).
template <class Kind, class Reason = NoReason>
struct Failure {
    Kind kind;
    QString detail; // the system's error text, trimmed, or the decoder's text; may be empty
    std::optional<Reason> reason = std::nullopt;
};

} // namespace fileio
