#pragma once

#include "fileio/Failure.h"
#include "fileio/Progress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <optional>

// Reading and writing whole files, one policy for every caller: reads refuse a file that
// is too large by its size before reading it, writes replace a file atomically, and
// failures carry the system's text for what went wrong.
namespace fileio {

enum class ErrorKind {
    System,   // detail: the system's text for the error number (see systemErrorText)
    TooLarge, // more than the caller's limit; nothing was read or allocated for it; no detail
    NotAFile, // a pipe, device or socket, the reason says which, and the detail what it is
              // instead ("Is a pipe, not a regular file"); nothing was read or written
    Stopped,  // the caller's progress asked to stop; nothing is returned; no detail
};

// What a name that is not a regular file or folder stands for.
enum class FileType { Pipe, CharacterDevice, BlockDevice, Socket, Other };

using Error = Failure<ErrorKind, FileType>;

// The system's text for an errno value, with trailing spaces, control characters and
// full stops removed.
QString systemErrorText(int errnum);

// The text without trailing spaces, control characters and full stops.
QString trimmedErrorText(QString text);

// A file opened for reading from its start, read in pieces. Folders are refused with
// EISDIR, and pipes, devices and sockets with NotAFile, at once: the name is looked at
// before it is opened, and opened without waiting, so a pipe with no writer never
// blocks the caller.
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

    // Goes back to the file's start, to read it again.
    std::expected<void, Error> rewind();

private:
    InputFile(int fd, std::optional<qint64> size) : m_fd(fd), m_size(size) {}
    int m_fd;
    std::optional<qint64> m_size;
};

// Reads a whole file. A regular file larger than maxBytes is refused with TooLarge
// before anything is read; a file of unknown size, as soon as it passes maxBytes. With a
// progress, the file is read a piece (ReadPieceBytes) at a time and progress is told the
// bytes read so far between pieces; asked to stop, the read ends with Stopped.
inline constexpr qsizetype ReadPieceBytes = 1024 * 1024;
std::expected<QByteArray, Error> readWholeFile(const QString &path, qint64 maxBytes,
                                               const Progress &progress = {});

// Where a file's bytes go as they are written, in order.
class ByteSink {
public:
    virtual std::expected<void, Error> put(QByteArrayView bytes) = 0;
    // Whether the writing may stop part way and leave the old file as it was: not where a
    // file is overwritten in place.
    virtual bool mayStop() const { return true; }

protected:
    ~ByteSink() = default;
};

// The bytes of a file to be written, made as they are written, so that they need never
// be held whole.
class ByteSource {
public:
    // How many bytes writeTo hands out; asked only where room must be reserved first.
    virtual qint64 size() = 0;
    // Hands every byte to sink in order and returns the sink's first failure. May be
    // asked more than once, and must then give the same bytes.
    virtual std::expected<void, Error> writeTo(ByteSink &sink) = 0;

protected:
    ~ByteSource() = default;
};

// writeWholeFile for bytes made as they are written: the same policy, the same failures.
std::expected<void, Error> writeFile(const QString &path, ByteSource &source);

// Creates or replaces the file with bytes, through a temporary file in the same folder
// that takes the old file's place only when completely written, so a failure leaves any
// previous file as it was. A file that may not be written is not replaced (EACCES), even
// where its folder would allow it; nor is a pipe, device or socket (NotAFile). Where the
// folder itself may not be written, a file that may be is overwritten in place instead:
// the room for the new bytes is reserved first, so a full disk is reported with the old
// file untouched; only a failure of the disk itself while writing can leave it changed.
// Writing through a symbolic link replaces the file it points to and keeps the link.
std::expected<void, Error> writeWholeFile(const QString &path, QByteArrayView bytes);

} // namespace fileio
