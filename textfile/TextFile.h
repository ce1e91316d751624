#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <optional>

// Whole-file text reading and writing: the encoding is chosen by the file's preamble,
// line breaks are CR LF in memory, and the default code page is windows-1250.
namespace textfile {

enum class Encoding {
    SystemDefault, // windows-1250, no preamble
    Utf8,          // EF BB BF
    Utf16LE,       // FF FE
    Utf16BE,       // FE FF
};

enum class ErrorKind {
    CannotOpen,   // the file could not be opened or read
    CannotCreate, // the file could not be created or written
    InvalidUtf8,  // a UTF-8 preamble followed by bytes that are not UTF-8
};

struct Error {
    ErrorKind kind;
    QString systemText; // the system's error text, trimmed; empty for InvalidUtf8
};

struct Decoded {
    Encoding encoding;
    QString text; // lines separated by CR LF
};

// The encoding announced by the leading bytes, tested as UTF-8, UTF-16 LE, UTF-16 BE;
// SystemDefault when no preamble matches.
Encoding detectEncoding(QByteArrayView bytes);

// The preamble bytes written before text in this encoding; empty for SystemDefault.
QByteArrayView preamble(Encoding encoding);

// Decodes bytes that follow the preamble and normalises every line break to CR LF.
// Returns nullopt only for Utf8 input that is not strictly valid UTF-8.
std::optional<QString> decode(QByteArrayView body, Encoding encoding);

// Reads a whole file. On failure nothing is returned but the error.
std::expected<Decoded, Error> readTextFile(const QString &path);

// The complete file content for text in this encoding, preamble first. Text that
// windows-1250 cannot hold exactly is encoded as UTF-8 with its preamble instead.
QByteArray encode(const QString &text, Encoding encoding);

// Writes the whole file through a temporary file replaced atomically, so a failure
// leaves any previous file intact. Returns CannotCreate on failure.
std::expected<void, Error> writeTextFile(const QString &path, const QString &text, Encoding encoding);

// The system's text for errno value, with trailing spaces, control characters and
// full stops removed.
QString systemErrorText(int errnum);

} // namespace textfile
