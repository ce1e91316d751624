#pragma once

#include "fileio/Failure.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <limits>
#include <optional>

// Whole-file text reading and writing: the encoding is chosen by the file's preamble,
// or for a file without one by its bytes (UTF-8 or windows-1250); line breaks are CR LF
// in memory.
namespace textfile {

enum class Encoding {
    SystemDefault,  // windows-1250, no preamble
    Utf8,           // EF BB BF
    Utf16LE,        // FF FE
    Utf16BE,        // FE FF
    Utf8NoPreamble, // UTF-8 without a preamble, as nearly every text file on Linux
};

enum class ErrorKind {
    CannotOpen,   // the file could not be opened or read; detail: the system's error text
    CannotCreate, // the file could not be created or written; detail: the system's error text
    InvalidUtf8,  // a UTF-8 preamble followed by bytes that are not UTF-8; no detail
    TooLong,      // the text would have more units than the reader was allowed; no detail
    Stopped,      // the caller's progress asked to stop; nothing was read or written; no detail
};

using Error = fileio::Failure<ErrorKind>;

struct Decoded {
    Encoding encoding;
    QString text; // lines separated by CR LF
};

// The encoding announced by the leading bytes, tested as UTF-8, UTF-16 LE, UTF-16 BE;
// SystemDefault when no preamble matches.
Encoding preambleEncoding(QByteArrayView bytes);

// The encoding of a whole file's bytes: the one its preamble announces; without one,
// Utf8NoPreamble when the bytes are strict UTF-8 with at least one character beyond
// ASCII, else SystemDefault. ASCII reads the same either way, and windows-1250 text is
// practically never valid UTF-8: its letters beyond ASCII are single bytes of C0..FF or
// 80..BF, while UTF-8 needs a lead byte of C2..F4 followed by exactly the right number
// of bytes of 80..BF, so the first Czech letter between two ASCII characters breaks it.
Encoding detectEncoding(QByteArrayView bytes);

// The preamble bytes written before text in this encoding; empty for SystemDefault and
// Utf8NoPreamble.
QByteArrayView preamble(Encoding encoding);

// Decodes bytes that follow the preamble and normalises every line break to CR LF.
// Returns nullopt only for Utf8 or Utf8NoPreamble input that is not strictly valid UTF-8.
std::optional<QString> decode(QByteArrayView body, Encoding encoding);

// The fewest UTF-16 units that a body of this many bytes (after the preamble) can decode
// to: a windows-1250 byte is one unit, a UTF-16 pair of bytes one unit, and valid UTF-8
// needs at most three bytes for one unit. Line breaks only ever add units.
qint64 fewestUnits(Encoding encoding, qint64 bodyBytes);

// Reads a whole file; its encoding is the one detectEncoding gives for its bytes, found
// while decoding. A text of more than maxUnits units gives TooLong: at once, before the
// file is read, when its size alone says so (see fewestUnits), else as soon as the
// decoded text passes maxUnits. Reading holds the text and a small buffer, never the
// whole file beside it. Only regular files are read: pipes, devices and sockets give
// CannotOpen at once. On failure nothing is returned but the error.
std::expected<Decoded, Error> readTextFile(const QString &path,
                                           qsizetype maxUnits = std::numeric_limits<qsizetype>::max());

// The complete file content for text in this encoding, preamble first. Text that
// windows-1250 cannot hold exactly is encoded as UTF-8 with its preamble instead.
// Utf8NoPreamble is UTF-8 without one, except for text that begins with U+FEFF: bare, it
// would read back as a preamble, so that text gets one (EF BB BF EF BB BF ...).
QByteArray encode(const QString &text, Encoding encoding);

// Writes the whole file through a temporary file replaced atomically, so a failure
// leaves any previous file intact. Returns CannotCreate on failure.
std::expected<void, Error> writeTextFile(const QString &path, const QString &text, Encoding encoding);

} // namespace textfile
