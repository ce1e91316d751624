#include "picture/Picture.h"

#include "picture/IconDirectory.h"
#include "picture/PictureData.h"
#include "picture/TiffHeader.h"
#include "picture/bmp/Bmp.h"
#include "picture/metafile/Metafile.h"
#include "picture/tiff/TiffDecoder.h"

#include "fileio/WholeFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cerrno>

namespace picture {

namespace {

// Decoders of the kinds read by content get the same budget as our own: 64 Mi pixels.
constexpr int AllocationLimitMiB = 256;
constexpr qint64 MaxContentPixels = qint64(AllocationLimitMiB) * 1024 * 1024 / 4;

// The largest file each kind reads; a larger one is refused by its size before reading.
constexpr qint64 MiB = 1024 * 1024;
// A bitmap within the pixel budget at 32 bits a pixel, with room for headers, palette and
// row padding.
constexpr qint64 MaxBitmapFileSize = MaxContentPixels * 4 + MiB;
// An icon directory holds up to 65535 entries, but the entries anyone makes are at most
// 256 x 256 pixels, 256 KiB each uncompressed.
constexpr qint64 MaxIconFileSize = 64 * MiB;
// What plays in about 2 s: a metafile is played whole into the panel when it is shown,
// and the window waits for that. 96 MiB of short polylines, the densest common drawing,
// play in 1.6 s on our machine; 512 MiB took 10 s and more (docs/PERFORMANCE.md). A
// bitmap inside a metafile is held to the pixel budget as well.
constexpr qint64 MaxMetafileSize = 96 * MiB;
// Compressed data of any kind, several pages of which only the first is shown.
constexpr qint64 MaxContentFileSize = 1024 * MiB;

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
    qint64 maxFileSize;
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

// A TIFF through libtiff itself, whatever else Qt can read recognised by content alone;
// only the first page or frame.
Loaded loadByContent(const QByteArray &bytes)
{
    // libtiff lays out a table entry per strip as it opens a file, from the rows the
    // first directory claims (16 MB for a 130-byte file claiming a million rows). Over
    // our budget, it is refused first.
    const auto page = tiffFirstPageSize(bytes);
    if (page && page->width * page->height > MaxContentPixels)
        return std::unexpected(Refused{Refusal::OverBudget});
    // a header we could not read is why, where the decoder does not say
    const std::optional<Refusal> headerFault = page ? std::nullopt : std::optional(page.error());
    if (tiff::looksLikeTiff(bytes)) {
        auto image = tiff::decodeFirstPage(bytes, {MaxContentPixels, qint64(AllocationLimitMiB) * MiB});
        if (!image)
            return std::unexpected(Refused{image.error() ? image.error() : headerFault});
        return Picture::Data{Kind::Tiff, image->size(), std::move(*image), bytes, {}};
    }
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(AllocationLimitMiB);
    const QImage image = reader.read();
    if (image.isNull())
        return std::unexpected(Refused{headerFault});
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
    {Kind::Bitmap, {"bmp", nullptr}, MaxBitmapFileSize, loadBitmap, ErrorKind::InvalidBitmap,
     "Bitmap image is not valid", DrawMode::Stretch, encodeBitmap},
    {Kind::Icon, {"ico", nullptr}, MaxIconFileSize, loadIcon, ErrorKind::InvalidIcon, "Icon image is not valid",
     DrawMode::OwnSize, originalBytes},
    {Kind::Metafile, {"wmf", "emf"}, MaxMetafileSize, loadMetafile, ErrorKind::InvalidMetafile,
     "Metafile is not valid", DrawMode::PlayInto, originalBytes},
    {Kind::Tiff, {"tif", "tiff"}, MaxContentFileSize, loadByContent, ErrorKind::InvalidImage, "Invalid image",
     DrawMode::Stretch, originalBytes},
}};

Error invalidContent(const KindRow &row, std::optional<Refusal> reason)
{
    return {row.invalid, QString::fromLatin1(row.invalidText), reason};
}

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

std::expected<void, Error> Picture::predictDrawing(const QSize &panel, double pixelRatio, double maxWork) const
{
    if (rowForKind(m_data->kind).draw != DrawMode::PlayInto || !m_data->metafile || panel.isEmpty())
        return {};
    const metafile::PlayCost cost
        = metafile::predict(*m_data->metafile, QRect(QPoint(0, 0), panel), pixelRatio, {maxWork});
    if (cost.stopped)
        return std::unexpected(tooMuchWork());
    return {};
}

std::expected<void, Error> Picture::draw(QPainter &painter, const QRect &panel, double maxWork,
                                         Prediction prediction) const
{
    const KindRow &row = rowForKind(m_data->kind);
    if (row.draw == DrawMode::PlayInto && prediction == Prediction::First) {
        const double ratio = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
        if (auto predicted = predictDrawing(panel.size(), ratio, maxWork); !predicted)
            return predicted;
    }
    bool stopped = false;
    painter.save();
    // Stretching repeats pixels, as the system's own blits do.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    switch (row.draw) {
    case DrawMode::Stretch:
        painter.drawImage(panel, m_data->image);
        break;
    case DrawMode::OwnSize:
        painter.setClipRect(panel, Qt::IntersectClip);
        painter.drawImage(panel.topLeft(), m_data->image);
        break;
    case DrawMode::PlayInto:
        if (m_data->metafile)
            stopped = metafile::play(*m_data->metafile, painter, panel, {maxWork}).stopped;
        break;
    }
    painter.restore();
    if (stopped)
        return std::unexpected(tooMuchWork());
    return {};
}

Error tooMuchWork()
{
    return {ErrorKind::TooMuchWork, QString::fromLatin1(TooMuchWorkText), Refusal::TooMuchWork};
}

Error invalidPicture(Kind kind, std::optional<Refusal> reason)
{
    return invalidContent(rowForKind(kind), reason);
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

qint64 maxFileSize(Kind kind)
{
    return rowForKind(kind).maxFileSize;
}

std::expected<Picture, Error> loadPicture(const QString &fileName)
{
    const auto kind = kindForFileName(fileName);
    if (!kind)
        return std::unexpected(kind.error());
    const KindRow &row = rowForKind(*kind);
    const auto bytes = fileio::readWholeFile(fileName, row.maxFileSize);
    if (!bytes) {
        if (bytes.error().kind == fileio::ErrorKind::TooLarge)
            return std::unexpected(invalidContent(row, Refusal::OverBudget));
        return std::unexpected(Error{ErrorKind::CannotOpen, bytes.error().detail});
    }
    return loadPictureFromBytes(*kind, *bytes);
}

std::expected<Picture, Error> loadPictureFromBytes(Kind kind, const QByteArray &bytes)
{
    const KindRow &row = rowForKind(kind);
    auto data = row.load(bytes);
    if (!data)
        return std::unexpected(invalidContent(row, data.error().reason));
    return Picture(std::make_shared<const Picture::Data>(std::move(*data)));
}

Picture bitmapPicture(const QImage &image)
{
    return Picture(std::make_shared<const Picture::Data>(
        Picture::Data{Kind::Bitmap, image.size(), image, {}, {}}));
}

Picture keptPicture(Kind kind, QSize size, QByteArray bytes)
{
    return Picture(std::make_shared<const Picture::Data>(Picture::Data{kind, size, {}, std::move(bytes), {}}));
}

bool needsDecodingToSave(const Picture &picture)
{
    return rowForKind(picture.kind()).save == encodeBitmap && picture.data().image.isNull()
        && !picture.data().bytes.isEmpty();
}

QByteArray savedBytes(const Picture &picture)
{
    return rowForKind(picture.kind()).save(picture.data());
}

qint64 maxSavedSize(Kind kind)
{
    // The encoder writes at most 4 bytes a pixel, rows padded included, after its headers
    // and a palette of 256 colours.
    if (rowForKind(kind).save == encodeBitmap)
        return MaxContentPixels * 4 + 64 * 1024;
    return rowForKind(kind).maxFileSize;
}

std::expected<void, Error> savePicture(const Picture &picture, const QString &fileName)
{
    return saveBytes(savedBytes(picture), fileName);
}

std::expected<void, Error> saveBytes(const QByteArray &bytes, const QString &fileName)
{
    if (bytes.isEmpty()) // too big for the format
        return std::unexpected(Error{ErrorKind::CannotCreate, fileio::systemErrorText(EFBIG)});
    const auto written = fileio::writeWholeFile(fileName, bytes);
    if (!written)
        return std::unexpected(Error{ErrorKind::CannotCreate, written.error().detail});
    return {};
}

} // namespace picture
