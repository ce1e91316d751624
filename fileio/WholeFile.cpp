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

std::unexpected<Error> systemFailure(int errnum)
{
    return std::unexpected(Error{Failure::System, errnum != 0 ? errnum : EIO});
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

QString Error::systemText() const
{
    return failure == Failure::System ? systemErrorText(errnum) : QString();
}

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
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return systemFailure(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        return systemFailure(error);
    }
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

std::expected<QByteArray, Error> readWholeFile(const QString &path, qint64 maxBytes)
{
    auto file = InputFile::open(path);
    if (!file)
        return std::unexpected(file.error());
    if (file->size() && *file->size() > maxBytes)
        return std::unexpected(Error{Failure::TooLarge});

    // Straight into the result. One byte more than a regular file's size lets the last
    // read see the end without growing; other files grow as they go.
    QByteArray bytes(file->size() ? qsizetype(*file->size()) + 1 : 64 * 1024, Qt::Uninitialized);
    // One byte past the limit is enough to know that a file is too large.
    const qint64 mostBytes = maxBytes < std::numeric_limits<qint64>::max() ? maxBytes + 1 : maxBytes;
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(qsizetype(std::min<qint64>(2 * qint64(used), mostBytes)));
        const auto got = file->read(bytes.data() + used, bytes.size() - used);
        if (!got)
            return std::unexpected(got.error());
        used += *got;
        if (used > maxBytes)
            return std::unexpected(Error{Failure::TooLarge});
        if (used < bytes.size())
            break;
    }
    bytes.truncate(used);
    return bytes;
}

// ---- Writing ---------------------------------------------------------------------------

std::expected<void, Error> writeWholeFile(const QString &path, QByteArrayView bytes)
{
    // QSaveFile reports its failures in words of its own; the checks below give the
    // system's reason for the usual ones before anything is touched.
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    bool exists = false;
    if (::stat(name.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return systemFailure(EISDIR);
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

    QSaveFile file(path);
    if (::access(folder.constData(), W_OK) != 0)
        file.setDirectWriteFallback(true);

    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return systemFailure(errno != 0 ? errno : EACCES);
    errno = 0;
    if (file.write(bytes.data(), bytes.size()) != bytes.size()) {
        const int error = errno;
        file.cancelWriting(); // the temporary file goes, the previous file stays
        return systemFailure(error);
    }
    errno = 0;
    if (!file.commit())
        return systemFailure(errno);
    return {};
}

} // namespace fileio
