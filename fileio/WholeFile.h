#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <optional>

// Reading and writing whole files, one policy for every caller: reads refuse a file that
// is too large by its size before reading it, writes replace a file atomically, and
// failures carry the system's error number.
namespace fileio {

enum class Failure {
    System,   // errnum says why
    TooLarge, // more than the caller's limit; nothing was read or allocated for it
};

struct Error {
    Failure failure;
    int errnum = 0; // for System

    // The system's text for errnum, trimmed (see systemErrorText).
    QString systemText() const;
};

// The system's text for an errno value, with trailing spaces, control characters and
// full stops removed.
QString systemErrorText(int errnum);

// The text without trailing spaces, control characters and full stops.
QString trimmedErrorText(QString text);

// A file opened for reading from its start, read in pieces. Folders are refused with
// EISDIR when opened.
class InputFile {
public:
    static std::expected<InputFile, Error> open(const QString &path);
    InputFile(InputFile &&other) noexcept;
    InputFile &operator=(InputFile &&other) = delete;
    ~InputFile();

    // The size of a regular file; nullopt for pipes, devices, /proc files and empty
    // files, whose size is only known at their end.
    std::optional<qint64> size() const { return m_size; }

    // Reads until count bytes are in or the file ends; returns how many were read (fewer
    // than count only at the end).
    std::expected<qsizetype, Error> read(char *into, qsizetype count);

private:
    InputFile(int fd, std::optional<qint64> size) : m_fd(fd), m_size(size) {}
    int m_fd;
    std::optional<qint64> m_size;
};

// Reads a whole file. A regular file larger than maxBytes is refused with TooLarge
// before anything is read; a file of unknown size, as soon as it passes maxBytes.
std::expected<QByteArray, Error> readWholeFile(const QString &path, qint64 maxBytes);

// Creates or replaces the file with bytes, through a temporary file in the same folder
// that takes the old file's place only when completely written, so a failure leaves any
// previous file as it was. A file that may not be written is not replaced (EACCES), even
// where its folder would allow it. Where the folder itself may not be written, a file
// that may be is overwritten in place instead: not atomic, but it can still be saved.
// Writing through a symbolic link replaces the file it points to and keeps the link.
std::expected<void, Error> writeWholeFile(const QString &path, QByteArrayView bytes);

} // namespace fileio
