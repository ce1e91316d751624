#include "Metafile.h"

#include "Document.h"
#include "Gdi.h"
#include "Players.h"
#include "RecordReader.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace picture::metafile {
namespace {

using detail::RecordReader;
using namespace gdi;

constexpr quint32 EmfSignature = 0x464D4520; // " EMF"
constexpr quint32 PlaceableKey = 0x9AC6CDD7;
constexpr qsizetype PlaceableHeaderSize = 22;
constexpr qsizetype WmfHeaderSize = 18;

QRect readRectL(RecordReader &r)
{
    const qint32 left = r.i32();
    const qint32 top = r.i32();
    const qint32 right = r.i32();
    const qint32 bottom = r.i32();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Extents of an inclusive rectangle, in 64 bits: INT32 corners must not overflow.
qint64 spanX(const QRect &r) { return qint64(r.right()) - r.left(); }
qint64 spanY(const QRect &r) { return qint64(r.bottom()) - r.top(); }

std::shared_ptr<Document> parseEnhanced(const QByteArray &bytes)
{
    RecordReader r(bytes);
    const quint32 type = r.u32();
    const quint32 headerSize = r.u32();
    auto document = std::make_shared<Document>();
    document->kind = Document::Kind::Enhanced;
    document->bounds = readRectL(r);
    document->frame = readRectL(r);
    const quint32 signature = r.u32();
    r.u32(); // version
    const quint32 totalBytes = r.u32();
    const quint32 recordCount = r.u32();
    document->handleCount = r.u16();
    r.u16(); // reserved
    const quint32 descriptionLength = r.u32();
    const quint32 descriptionOffset = r.u32();
    r.u32(); // palette entries
    const qint32 deviceWidth = r.i32();
    const qint32 deviceHeight = r.i32();
    const qint32 millimetresWidth = r.i32();
    const qint32 millimetresHeight = r.i32();
    if (!r.ok() || type != EMR_HEADER || headerSize < 88 || headerSize % 4 != 0
        || headerSize > quint64(bytes.size()) || signature != EmfSignature)
        return nullptr;
    if (totalBytes < headerSize || totalBytes > quint64(bytes.size()) || recordCount < 2
        || recordCount > totalBytes / 8 || document->handleCount == 0)
        return nullptr;
    if (descriptionLength > 0
        && (descriptionOffset < 88 || quint64(descriptionOffset) + 2ull * descriptionLength > headerSize))
        return nullptr;
    if (deviceWidth <= 0 || deviceHeight <= 0)
        return nullptr;
    document->deviceSize = QSize(deviceWidth, deviceHeight);
    document->deviceMillimetres = QSizeF(millimetresWidth, millimetresHeight);

    if (headerSize >= 100) {
        const quint32 pixelFormatSize = r.u32();
        const quint32 pixelFormatOffset = r.u32();
        r.u32(); // OpenGL
        if (!r.ok() || (pixelFormatSize > 0
                        && (pixelFormatOffset < 88 || quint64(pixelFormatOffset) + pixelFormatSize > headerSize)))
            return nullptr;
    }
    const bool micrometresPresent = headerSize >= 108
        && (descriptionLength == 0 || descriptionOffset >= 108);
    if (micrometresPresent) {
        const qint32 w = r.i32();
        const qint32 h = r.i32();
        if (r.ok() && w > 0 && h > 0)
            document->deviceMillimetres = QSizeF(w / 1000.0, h / 1000.0);
    }
    if (document->deviceMillimetres.width() <= 0 || document->deviceMillimetres.height() <= 0)
        document->deviceMillimetres = QSizeF(deviceWidth * 25.4 / 96, deviceHeight * 25.4 / 96);

    const bool frameUsable = spanX(document->frame) > 0 && spanY(document->frame) > 0;
    const bool boundsUsable = spanX(document->bounds) >= 0 && spanY(document->bounds) >= 0;
    if (!frameUsable && !boundsUsable)
        return nullptr;

    qsizetype at = 0;
    for (;;) {
        if (totalBytes - at < 8)
            return nullptr; // ran out of records before the end-of-file record
        RecordReader record(QByteArrayView(bytes).sliced(at, 8));
        const quint32 recordType = record.u32();
        const quint32 size = record.u32();
        if (size < 8 || size % 4 != 0 || size > totalBytes - at)
            return nullptr;
        document->records.push_back({at, qsizetype(size), recordType});
        at += size;
        if (recordType == EMR_EOF)
            break;
    }
    document->bytes = bytes;
    return document;
}

std::shared_ptr<Document> parsePlaceable(const QByteArray &bytes)
{
    RecordReader r(bytes);
    const quint32 key = r.u32();
    const quint16 handle = r.u16();
    const qint16 left = r.i16();
    const qint16 top = r.i16();
    const qint16 right = r.i16();
    const qint16 bottom = r.i16();
    const quint16 inch = r.u16();
    r.u32(); // reserved
    const quint16 checksum = r.u16();
    if (!r.ok() || key != PlaceableKey || handle != 0 || left == right || top == bottom || inch == 0)
        return nullptr;
    quint16 sum = 0;
    RecordReader words(bytes);
    for (int i = 0; i < 10; ++i)
        sum ^= words.u16();
    if (sum != checksum)
        return nullptr;

    const quint16 fileType = r.u16();
    const quint16 headerWords = r.u16();
    const quint16 version = r.u16();
    const quint32 sizeWords = r.u32();
    const quint16 objectCount = r.u16();
    r.u32(); // largest record
    r.u16(); // unused
    if (!r.ok() || (fileType != 1 && fileType != 2) || headerWords != 9
        || (version != 0x0100 && version != 0x0300))
        return nullptr;
    // Writers disagree whether the size counts the placeable header; either must fit.
    if (2ull * sizeWords > quint64(bytes.size()) || 2ull * sizeWords < WmfHeaderSize + 6)
        return nullptr;

    auto document = std::make_shared<Document>();
    document->kind = Document::Kind::Placeable;
    document->box = QRect(QPoint(left, top), QPoint(right, bottom));
    document->unitsPerInch = inch;
    document->objectCount = objectCount;

    qsizetype at = PlaceableHeaderSize + WmfHeaderSize;
    const qsizetype end = bytes.size();
    for (;;) {
        if (end - at < 6)
            return nullptr; // no end-of-file record
        RecordReader record(QByteArrayView(bytes).sliced(at, 6));
        const quint32 size = record.u32();
        const quint16 function = record.u16();
        if (size < 3 || quint64(size) * 2 > quint64(end - at))
            return nullptr;
        document->records.push_back({at, qsizetype(size) * 2, function});
        at += qsizetype(size) * 2;
        if (function == META_EOF)
            break;
    }
    document->bytes = bytes;
    return document;
}

// The picture's frame in device pixels of the reference device.
QRectF enhancedFrame(const Document &document)
{
    const QRect &frame = document.frame;
    if (spanX(frame) > 0 && spanY(frame) > 0) {
        const double perX = document.deviceSize.width() / document.deviceMillimetres.width() / 100;
        const double perY = document.deviceSize.height() / document.deviceMillimetres.height() / 100;
        return QRectF(frame.left() * perX, frame.top() * perY, spanX(frame) * perX, spanY(frame) * perY);
    }
    const QRect &bounds = document.bounds;
    return QRectF(bounds.left(), bounds.top(), double(spanX(bounds) + 1), double(spanY(bounds) + 1));
}

QTransform rectToRect(const QRectF &from, const QRectF &to)
{
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QTransform(sx, 0, 0, sy, to.left() - from.left() * sx, to.top() - from.top() * sy);
}

int clampedPixels(double value)
{
    return int(std::clamp(std::round(std::abs(value)), 1.0, 65535.0));
}

void playInto(const Document &document, QPainter &painter, const QRect &target, QStringList *textSink)
{
    if (target.isEmpty() || !painter.isActive())
        return;
    QRectF source;
    QPointF pixelsPerMm;
    if (document.kind == Document::Kind::Enhanced) {
        source = enhancedFrame(document);
        pixelsPerMm = QPointF(document.deviceSize.width() / document.deviceMillimetres.width(),
                              document.deviceSize.height() / document.deviceMillimetres.height());
    } else {
        // The device of a placeable metafile is its own coordinate space: the bounding
        // box in units of 1/inch.
        source = QRectF(document.box.left(), document.box.top(), double(spanX(document.box)),
                        double(spanY(document.box)));
        pixelsPerMm = QPointF(document.unitsPerInch / 25.4, document.unitsPerInch / 25.4);
    }
    if (source.width() == 0 || source.height() == 0)
        return;

    painter.save();
    detail::Gdi gdi(painter, rectToRect(source, QRectF(target)), QRectF(target), pixelsPerMm);
    gdi.setTextSink(textSink);
    if (document.kind == Document::Kind::Enhanced) {
        detail::playEnhanced(document, gdi);
    } else {
        // Players of placeable files map the bounding box onto the target; the file's
        // own window settings then replace the window.
        gdi.setMapMode(MM_ANISOTROPIC);
        gdi.setWindowOrg(source.topLeft());
        gdi.setWindowExt(QPointF(source.width(), source.height()));
        gdi.setViewportOrg(source.topLeft());
        gdi.setViewportExt(QPointF(source.width(), source.height()));
        detail::playPlaceable(document, gdi);
    }
    painter.restore();
}

} // namespace

std::shared_ptr<const Document> parse(const QByteArray &bytes)
{
    if (bytes.size() >= 4 && qFromLittleEndian<quint32>(bytes.constData()) == EMR_HEADER)
        return parseEnhanced(bytes);
    return parsePlaceable(bytes);
}

QSize size(const Document &document)
{
    if (document.kind == Document::Kind::Enhanced) {
        const QRect &bounds = document.bounds;
        if (spanX(bounds) >= 0 && spanY(bounds) >= 0 && spanX(bounds) < 65535 && spanY(bounds) < 65535)
            return QSize(int(spanX(bounds) + 1), int(spanY(bounds) + 1));
        const QRectF frame = enhancedFrame(document);
        return QSize(clampedPixels(frame.width()), clampedPixels(frame.height()));
    }
    const double scale = 96.0 / document.unitsPerInch;
    return QSize(clampedPixels(spanX(document.box) * scale), clampedPixels(spanY(document.box) * scale));
}

void play(const Document &document, QPainter &painter, const QRect &target)
{
    playInto(document, painter, target, nullptr);
}

QStringList texts(const Document &document)
{
    QStringList found;
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    playInto(document, painter, QRect(0, 0, 1, 1), &found);
    return found;
}

} // namespace picture::metafile
