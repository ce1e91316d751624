#include "picture/Picture.h"

#include "picture/IconDirectory.h"
#include "picture/PictureData.h"
#include "picture/TiffHeader.h"
#include "picture/bmp/Bmp.h"
#include "picture/metafile/Metafile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {

namespace {

// Decoders of the kinds read by content get the same budget as our own: 64 Mi pixels.
constexpr int AllocationLimitMiB = 256;
constexpr qint64 MaxContentPixels = qint64(AllocationLimitMiB) * 1024 * 1024 / 4;
// A picture file larger than this is refused before reading it into memory.
constexpr qint64 MaxFileSize = qint64(1) << 30;

enum class DrawMode {
    Stretch,   // the image fills the panel, proportions not kept
    OwnSize,   // the image at its own size in the panel's top-left corner
    PlayInto,  // the metafile's records mapped onto the panel
};

// A loader's refusal: why, when its decoder says.
struct Refused {
    std::optional<Refusal> reason;
};
using Loaded = std::expected<Picture::Data, Refused>;
using Loader = Loaded (*)(const QByteArray &bytes);
using Saver = QByteArray (*)(const Picture::Data &data);

struct KindRow {
    Kind kind;
    std::array<const char *, 2> extensions; // lower case; nullptr pads
    Loader load;
    ErrorKind invalid;
    const char *invalidText;
    DrawMode draw;
    Saver save;
};

Loaded loadBitmap(const QByteArray &bytes)
{
    auto image = bmp::decodeFile(bytes);
    if (!image)
        return std::unexpected(Refused{image.error()});
    return Picture::Data{Kind::Bitmap, image->size(), std::move(*image), {}, {}};
}

Loaded loadIcon(const QByteArray &bytes)
{
    const auto entry = checkIconDirectory(bytes);
    if (!entry)
        return std::unexpected(Refused{entry.error()});
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    reader.setAllocationLimit(AllocationLimitMiB);
    if (!reader.jumpToImage(entry->index))
        return std::unexpected(Refused{});
    const QImage image = reader.read();
    if (image.isNull() || image.size() != entry->size)
        return std::unexpected(Refused{});
    return Picture::Data{Kind::Icon, image.size(), image, bytes, {}};
}

Loaded loadMetafile(const QByteArray &bytes)
{
    auto document = metafile::parse(bytes);
    if (!document)
        return std::unexpected(Refused{document.error()});
    const QSize size = metafile::size(**document);
    return Picture::Data{Kind::Metafile, size, {}, bytes, std::move(*document)};
}

// Whatever Qt can read, recognised by content alone; only the first page or frame.
Loaded loadByContent(const QByteArray &bytes)
{
    // libtiff lays out a table entry per strip as it opens a file, from the rows the
    // first directory claims (16 MB for a 130-byte file claiming a million rows); the
    // allocation limit refuses that page only afterwards. Over our budget, it is
    // refused first.
    const auto page = tiffFirstPageSize(bytes);
    if (page && page->width * page->height > MaxContentPixels)
        return std::unexpected(Refused{Refusal::OverBudget});
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(AllocationLimitMiB);
    const QImage image = reader.read();
    if (image.isNull()) // a header we could not read is why; else the reader does not say
        return std::unexpected(Refused{page ? std::nullopt : std::optional(page.error())});
    return Picture::Data{Kind::Tiff, image.size(), image, bytes, {}};
}

QByteArray encodeBitmap(const Picture::Data &data)
{
    return bmp::encodeFile(data.image);
}

QByteArray originalBytes(const Picture::Data &data)
{
    return data.bytes;
}

const std::array<KindRow, 4> kindTable{{
    {Kind::Bitmap, {"bmp", nullptr}, loadBitmap, ErrorKind::InvalidBitmap,
     "Bitmap image is not valid", DrawMode::Stretch, encodeBitmap},
    {Kind::Icon, {"ico", nullptr}, loadIcon, ErrorKind::InvalidIcon, "Icon image is not valid",
     DrawMode::OwnSize, originalBytes},
    {Kind::Metafile, {"wmf", "emf"}, loadMetafile, ErrorKind::InvalidMetafile,
     "Metafile is not valid", DrawMode::PlayInto, originalBytes},
    {Kind::Tiff, {"tif", "tiff"}, loadByContent, ErrorKind::InvalidImage, "Invalid image",
     DrawMode::Stretch, originalBytes},
}};

const KindRow &rowForKind(Kind kind)
{
    for (const KindRow &row : kindTable) {
        if (row.kind == kind)
            return row;
    }
    Q_UNREACHABLE();
}

// The text after the last '.' of the file name part; empty when there is none.
QString extensionOf(const QString &fileName)
{
    qsizetype slash = fileName.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    slash = std::max(slash, fileName.lastIndexOf(u'\\'));
#endif
    const QStringView name = QStringView(fileName).sliced(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.sliced(dot + 1).toString();
}

QString systemErrorText(int errnum)
{
    QString text = QString::fromLocal8Bit(std::strerror(errnum));
    while (!text.isEmpty()
           && (text.back().isSpace() || text.back().category() == QChar::Other_Control
               || text.back() == u'.'))
        text.chop(1);
    return text;
}

Error systemError(ErrorKind kind, int errnum)
{
    return {kind, systemErrorText(errnum != 0 ? errnum : EIO)};
}

std::expected<QByteArray, Error> readWholeFile(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(systemError(ErrorKind::CannotOpen, errno));
    auto fail = [fd](int errnum) {
        ::close(fd);
        return std::unexpected(systemError(ErrorKind::CannotOpen, errnum));
    };

    struct stat status;
    if (::fstat(fd, &status) != 0)
        return fail(errno);
    if (S_ISDIR(status.st_mode))
        return fail(EISDIR);
    if (status.st_size > MaxFileSize)
        return fail(EFBIG);

    // Read straight into the result. One byte more than a regular file's size lets the
    // last read see the end without growing; other files grow as they go.
    QByteArray bytes(S_ISREG(status.st_mode) ? qsizetype(status.st_size) + 1 : 64 * 1024,
                     Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(std::min<qsizetype>(2 * used, MaxFileSize + 1));
        const ssize_t got = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(errno);
        if (got == 0)
            break;
        used += got;
        if (used > MaxFileSize)
            return fail(EFBIG);
    }
    ::close(fd);
    bytes.truncate(used);
    return bytes;
}

std::expected<void, Error> writeWholeFile(const QString &fileName, const QByteArray &bytes)
{
    if (QFileInfo(fileName).isDir())
        return std::unexpected(systemError(ErrorKind::CannotCreate, EISDIR));
    QSaveFile file(fileName);
    file.setDirectWriteFallback(true);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(systemError(ErrorKind::CannotCreate, errno));
    if (file.write(bytes) != bytes.size()) {
        const int errnum = errno;
        file.cancelWriting();
        return std::unexpected(systemError(ErrorKind::CannotCreate, errnum));
    }
    errno = 0;
    if (!file.commit())
        return std::unexpected(systemError(ErrorKind::CannotCreate, errno));
    return {};
}

} // namespace

Picture::Picture(std::shared_ptr<const Data> data) : m_data(std::move(data)) {}

Kind Picture::kind() const
{
    return m_data->kind;
}

QSize Picture::size() const
{
    return m_data->size;
}

void Picture::draw(QPainter &painter, const QRect &panel) const
{
    painter.save();
    // Stretching repeats pixels, as the system's own blits do.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    switch (rowForKind(m_data->kind).draw) {
    case DrawMode::Stretch:
        painter.drawImage(panel, m_data->image);
        break;
    case DrawMode::OwnSize:
        painter.setClipRect(panel, Qt::IntersectClip);
        painter.drawImage(panel.topLeft(), m_data->image);
        break;
    case DrawMode::PlayInto:
        metafile::play(*m_data->metafile, painter, panel);
        break;
    }
    painter.restore();
}

std::expected<Kind, Error> kindForFileName(const QString &fileName)
{
    const QString extension = extensionOf(fileName);
    const QString lower = extension.toLower();
    for (const KindRow &row : kindTable) {
        for (const char *candidate : row.extensions) {
            if (candidate && lower == QLatin1StringView(candidate))
                return row.kind;
        }
    }
    return std::unexpected(Error{ErrorKind::UnknownExtension, extension});
}

std::expected<Picture, Error> loadPicture(const QString &fileName)
{
    const auto kind = kindForFileName(fileName);
    if (!kind)
        return std::unexpected(kind.error());
    const auto bytes = readWholeFile(fileName);
    if (!bytes)
        return std::unexpected(bytes.error());
    return loadPictureFromBytes(*kind, *bytes);
}

std::expected<Picture, Error> loadPictureFromBytes(Kind kind, const QByteArray &bytes)
{
    const KindRow &row = rowForKind(kind);
    auto data = row.load(bytes);
    if (!data)
        return std::unexpected(Error{row.invalid, QString::fromLatin1(row.invalidText), data.error().reason});
    return Picture(std::make_shared<const Picture::Data>(std::move(*data)));
}

Picture bitmapPicture(const QImage &image)
{
    return Picture(std::make_shared<const Picture::Data>(
        Picture::Data{Kind::Bitmap, image.size(), image, {}, {}}));
}

std::expected<void, Error> savePicture(const Picture &picture, const QString &fileName)
{
    const QByteArray bytes = rowForKind(picture.kind()).save(picture.data());
    if (bytes.isEmpty())
        return std::unexpected(systemError(ErrorKind::CannotCreate, EFBIG));
    return writeWholeFile(fileName, bytes);
}

} // namespace picture
