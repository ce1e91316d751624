#include "fileio/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

Error systemError(int errnum)
{
    return Error{ErrorKind::System, systemErrorText(errnum != 0 ? errnum : EIO)};
}

std::unexpected<Error> systemFailure(int errnum)
{
    return std::unexpected(systemError(errnum));
}

// What a name that is not a regular file stands for instead, in words.
QString notAFileText(FileType type)
{
    switch (type) {
    case FileType::Pipe:
        return QStringLiteral("Is a pipe, not a regular file");
    case FileType::CharacterDevice:
    case FileType::BlockDevice:
        return QStringLiteral("Is a device, not a regular file");
    case FileType::Socket:
        return QStringLiteral("Is a socket, not a regular file");
    case FileType::Other:
        break;
    }
    return QStringLiteral("Not a regular file");
}

// NotAFile for anything but a regular file or a folder (folders get EISDIR where it
// matters); nullopt for those two.
std::optional<Error> notAFile(mode_t mode)
{
    if (S_ISREG(mode) || S_ISDIR(mode))
        return std::nullopt;
    const FileType type = S_ISFIFO(mode) ? FileType::Pipe
                          : S_ISCHR(mode) ? FileType::CharacterDevice
                          : S_ISBLK(mode) ? FileType::BlockDevice
                          : S_ISSOCK(mode) ? FileType::Socket
                                           : FileType::Other;
    return Error{ErrorKind::NotAFile, notAFileText(type), type};
}

[[maybe_unused]] const char *errorMessage(int result, const char *buffer) // XSI strerror_r
{
    return result == 0 ? buffer : "Unknown error";
}

[[maybe_unused]] const char *errorMessage(const char *result, const char *) // GNU strerror_r
{
    return result;
}

} // namespace

QString systemErrorText(int errnum)
{
    char buffer[256] = {};
    return trimmedErrorText(
        QString::fromLocal8Bit(errorMessage(strerror_r(errnum, buffer, sizeof buffer), buffer)));
}

QString trimmedErrorText(QString text)
{
    qsizetype size = text.size();
    while (size > 0) {
        const QChar last = text.at(size - 1);
        if (!last.isSpace() && last.category() != QChar::Other_Control && last != u'.')
            break;
        --size;
    }
    text.truncate(size);
    return text;
}

// ---- Reading ---------------------------------------------------------------------------

std::expected<InputFile, Error> InputFile::open(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Opening a pipe waits for a writer, opening a device may do anything the device
    // does: such names are refused by what they are before they are opened. Whatever
    // takes the name's place meanwhile is opened without waiting and looked at again.
    struct stat status {};
    if (::stat(name.constData(), &status) != 0)
        return systemFailure(errno);
    if (auto refused = notAFile(status.st_mode))
        return std::unexpected(*refused);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return systemFailure(errno);
    const auto refuse = [fd](Error error) {
        ::close(fd);
        return std::unexpected(error);
    };
    if (::fstat(fd, &status) != 0)
        return refuse(systemError(errno));
    if (S_ISDIR(status.st_mode))
        return refuse(systemError(EISDIR));
    if (auto refused = notAFile(status.st_mode))
        return refuse(*refused);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Files of /proc and the like call themselves regular and empty, whatever they hold.
    std::optional<qint64> size;
    if (S_ISREG(status.st_mode) && status.st_size > 0)
        size = qint64(status.st_size);
    return InputFile(fd, size);
}

InputFile::InputFile(InputFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size)
{
}

InputFile::~InputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<qsizetype, Error> InputFile::read(char *into, qsizetype count)
{
    qsizetype done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, into + done, size_t(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return systemFailure(errno);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

std::expected<void, Error> InputFile::rewind()
{
    if (::lseek(m_fd, 0, SEEK_SET) != 0)
        return systemFailure(errno);
    return {};
}

std::expected<QByteArray, Error> readWholeFile(const QString &path, qint64 maxBytes, const Progress &progress)
{
    auto file = InputFile::open(path);
    if (!file)
        return std::unexpected(file.error());
    if (file->size() && *file->size() > maxBytes)
        return std::unexpected(Error{ErrorKind::TooLarge, {}});

    // Straight into the result. One byte more than a regular file's size lets the last
    // read see the end without growing; other files grow as they go.
    QByteArray bytes(file->size() ? qsizetype(*file->size()) + 1 : 64 * 1024, Qt::Uninitialized);
    // One byte past the limit is enough to know that a file is too large.
    const qint64 mostBytes = maxBytes < std::numeric_limits<qint64>::max() ? maxBytes + 1 : maxBytes;
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(2 * qint64(used), mostBytes)));
        const qsizetype room = bytes.size() - used;
        const qsizetype asked = progress ? std::min(room, ReadPieceBytes) : room;
        const auto got = file->read(bytes.data() + used, asked);
        if (!got)
            return std::unexpected(got.error());
        used += *got;
        if (used > maxBytes)
            return std::unexpected(Error{ErrorKind::TooLarge, {}});
        if (*got < asked)
            break;
        if (progress && !progress(used, file->size().value_or(0)))
            return std::unexpected(Error{ErrorKind::Stopped, {}});
    }
    bytes.truncate(used);
    return bytes;
}

// ---- Writing ---------------------------------------------------------------------------

namespace {

// Writes the bytes it is given from an offset on, skipping those before from.
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd, qint64 from = 0) : m_fd(fd), m_from(from) {}
    bool mayStop() const override { return false; }

    std::expected<void, Error> put(QByteArrayView bytes) override
    {
        const qint64 skip = std::clamp<qint64>(m_from - m_offset, 0, bytes.size());
        qsizetype done = qsizetype(skip);
        while (done < bytes.size()) {
            const ssize_t wrote = ::pwrite(m_fd, bytes.data() + done, size_t(bytes.size() - done), off_t(m_offset + done));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return systemFailure(wrote < 0 ? errno : EIO);
            done += wrote;
        }
        m_offset += bytes.size();
        return {};
    }

private:
    int m_fd;
    qint64 m_from;
    qint64 m_offset = 0;
};

// The bytes of a whole file held in memory.
class HeldBytes final : public ByteSource {
public:
    explicit HeldBytes(QByteArrayView bytes) : m_bytes(bytes) {}
    qint64 size() override { return m_bytes.size(); }
    std::expected<void, Error> writeTo(ByteSink &sink) override { return sink.put(m_bytes); }

private:
    QByteArrayView m_bytes;
};

// Takes the disk space for the new bytes before any old byte changes, so that writing
// them cannot run out of room half way: fallocate without changing the file. A file
// system that cannot reserve room (ext2, for one) gets the part beyond the old end
// written first, which takes the room for real without touching the old bytes; if that
// fails, the file is cut back to its old length. Counting free space instead is not
// enough: the blocks a file already holds include its index blocks, so it may need
// more than it seems.
std::expected<void, Error> reserve(int fd, qint64 size, ByteSource &source)
{
    if (size == 0)
        return {};
    int result;
    do
        result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size));
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return {};
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return systemFailure(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return systemFailure(errno);
    const qint64 oldSize = status.st_size;
    if (size <= oldSize)
        return {};
    FileSink beyondOldEnd(fd, oldSize);
    if (auto put = source.writeTo(beyondOldEnd); !put) {
        // Should this fail too, the old bytes are still there, followed by part of the
        // new ones.
        [[maybe_unused]] const int cut = ::ftruncate(fd, off_t(oldSize));
        return put;
    }
    return {};
}

// Overwrites a file where it stands, for a folder in which no new file may be made. The
// old bytes are touched only once the room for the new ones is taken; the new bytes are
// on the disk before this returns.
std::expected<void, Error> overwriteInPlace(const QByteArray &name, ByteSource &source)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return systemFailure(errno);
    const auto written = [&]() -> std::expected<void, Error> {
        struct stat status {};
        if (::fstat(fd, &status) != 0)
            return systemFailure(errno);
        if (auto refused = notAFile(status.st_mode))
            return std::unexpected(*refused);
        const qint64 size = source.size();
        if (auto reserved = reserve(fd, size, source); !reserved)
            return reserved;
        FileSink all(fd);
        if (auto put = source.writeTo(all); !put)
            return put;
        if (::ftruncate(fd, off_t(size)) != 0 || ::fdatasync(fd) != 0)
            return systemFailure(errno);
        return {};
    }();
    if (::close(fd) != 0 && written)
        return systemFailure(errno);
    return written;
}

} // namespace

std::expected<void, Error> writeWholeFile(const QString &path, QByteArrayView bytes)
{
    HeldBytes source(bytes);
    return writeFile(path, source);
}

namespace {

// Writes into a QSaveFile.
class SaveFileSink final : public ByteSink {
public:
    explicit SaveFileSink(QSaveFile &file) : m_file(file) {}
    std::expected<void, Error> put(QByteArrayView bytes) override
    {
        errno = 0;
        if (m_file.write(bytes.data(), bytes.size()) != bytes.size())
            return systemFailure(errno);
        return {};
    }

private:
    QSaveFile &m_file;
};

} // namespace

std::expected<void, Error> writeFile(const QString &path, ByteSource &source)
{
    // QSaveFile reports its failures in words of its own; the checks below give the
    // system's reason for the usual ones before anything is touched.
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    bool exists = false;
    if (::stat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return systemFailure(EISDIR);
        // A pipe or a device would be replaced by a file, or written to without end.
        if (auto refused = notAFile(status.st_mode))
            return std::unexpected(*refused);
        if (::access(name.constData(), W_OK) != 0)
            return systemFailure(errno); // a read-only file is not replaced behind its back
        exists = true;
    } else if (errno != ENOENT) {
        return systemFailure(errno); // e.g. ENOTDIR when a folder on the way is a file
    }
    // QSaveFile replaces the target of a symbolic link, so that target's folder counts.
    const QFileInfo target(exists ? QFileInfo(path).canonicalFilePath() : path);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    if (::stat(folder.constData(), &status) != 0)
        return systemFailure(errno);
    if (!S_ISDIR(status.st_mode))
        return systemFailure(ENOTDIR);
    if (::access(folder.constData(), W_OK) != 0) {
        const int error = errno;
        if (!exists)
            return systemFailure(error);
        return overwriteInPlace(QFile::encodeName(target.absoluteFilePath()), source);
    }

    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return systemFailure(errno != 0 ? errno : EACCES);
    SaveFileSink sink(file);
    if (auto put = source.writeTo(sink); !put) {
        file.cancelWriting(); // the temporary file goes, the previous file stays
        return put;
    }
    errno = 0;
    if (!file.commit())
        return systemFailure(errno);
    return {};
}

} // namespace fileio
