/*
 * Reads enhanced and placeable metafiles into a Document and plays them through a QPainter.
 * parse() picks the kind by the first four bytes; the parser for that kind checks the header, then
 * walks the records up to the end-of-file record and stores where each one lies, without
 * interpreting its parameters. Playing, predicting the cost and collecting texts share playInto(),
 * which maps the picture's source rectangle onto the target and hands the records to the player of
 * their kind. Only the pass, the target and what is kept of the result differ between them.
 */
#include "picture/metafile/Metafile.h"

#include "picture/metafile/Document.h"
#include "picture/metafile/Gdi.h"
#include "picture/metafile/Players.h"
#include "picture/ByteReader.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace picture::metafile {
namespace {

// Counts calls of play() alone; predict() and texts() leave it as it is. Relaxed order is enough,
// since no other data is published through it.
std::atomic<quint64> plays{0};

using namespace gdi;

constexpr quint32 EmfSignature = 0x464D4520; // " EMF"
constexpr quint32 PlaceableKey = 0x9AC6CDD7;
// In bytes: the nine words that headerWords must state. Six more bytes, the smallest record, make
// up the least size parsePlaceable() accepts.
constexpr qsizetype WmfHeaderSize = 18;

std::optional<QRect> readRectL(ByteReader &r)
{
    qint32 left = 0, top = 0, right = 0, bottom = 0;
    if (!r.read(left, top, right, bottom))
        return std::nullopt;
    // The two-point constructor keeps the corners as read, even when they are reversed, so callers
    // can tell a reversed rectangle by a negative span.
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// Extents of an inclusive rectangle, in 64 bits: INT32 corners must not overflow.
qint64 spanX(const QRect &r) { return qint64(r.right()) - r.left(); }
qint64 spanY(const QRect &r) { return qint64(r.bottom()) - r.top(); }

using Parsed = std::expected<std::shared_ptr<const Document>, Refusal>;

// Checks run from the fixed fields to the optional ones and then to the records. The document is
// returned only after EMR_EOF was found, so a caller never gets a partly read one.
Parsed parseEnhanced(const QByteArray &bytes)
{
    ByteReader r(bytes);
    quint32 type = 0, headerSize = 0;
    if (!r.read(type, headerSize))
        return std::unexpected(Refusal::TruncatedData);
    const auto bounds = readRectL(r);
    const auto frame = bounds ? readRectL(r) : std::nullopt;
    quint32 signature = 0, totalBytes = 0, recordCount = 0, descriptionLength = 0, descriptionOffset = 0;
    quint16 handleCount = 0;
    qint32 deviceWidth = 0, deviceHeight = 0, millimetresWidth = 0, millimetresHeight = 0;
    // version; reserved; palette entries
    if (!frame
        || !r.read(signature, Skip{4}, totalBytes, recordCount, handleCount, Skip{2}, descriptionLength,
                   descriptionOffset, Skip{4}, deviceWidth, deviceHeight, millimetresWidth, millimetresHeight))
        return std::unexpected(Refusal::TruncatedData);
    // The reads above consumed exactly 88 bytes, the smallest header accepted. Records are made of
    // 4-byte units, hence the test on the remainder.
    if (type != EMR_HEADER || headerSize < 88 || headerSize % 4 != 0 || signature != EmfSignature)
        return std::unexpected(Refusal::MalformedHeader);
    if (headerSize > quint64(bytes.size()) || totalBytes > quint64(bytes.size()))
        return std::unexpected(Refusal::TruncatedData);
    // A file has at least a header and an end-of-file record, and no record is shorter than 8
    // bytes: 800 bytes can hold at most 100 records.
    if (totalBytes < headerSize || recordCount < 2 || recordCount > totalBytes / 8 || handleCount == 0)
        return std::unexpected(Refusal::MalformedHeader);
    // The length counts UTF-16 units, two bytes each. The sum is taken in 64 bits because offset
    // and length are both 32-bit values from the file and could wrap.
    if (descriptionLength > 0
        && (descriptionOffset < 88 || quint64(descriptionOffset) + 2ull * descriptionLength > headerSize))
        return std::unexpected(Refusal::MalformedHeader);
    if (deviceWidth <= 0 || deviceHeight <= 0)
        return std::unexpected(Refusal::MalformedHeader);
    auto document = std::make_shared<Document>();
    document->kind = Document::Kind::Enhanced;
    document->bounds = *bounds;
    document->frame = *frame;
    document->handleCount = handleCount;
    document->deviceSize = QSize(deviceWidth, deviceHeight);
    document->deviceMillimetres = QSizeF(millimetresWidth, millimetresHeight);

    // The header's optional fields end where the description or the pixel format block
    // begins: a header of 88 bytes, one with the pixel format fields (to 100), or one
    // with the micrometre size as well (to 108). Writers that put the description at
    // 88 have neither, whatever the record's size.
    qint64 fieldsEnd = headerSize;
    if (descriptionLength > 0)
        fieldsEnd = std::min<qint64>(fieldsEnd, descriptionOffset);
    // The reader still stands at byte 88, so these three fields take it to 100, where the
    // micrometre size begins.
    if (fieldsEnd >= 100) {
        quint32 pixelFormatSize = 0, pixelFormatOffset = 0;
        if (!r.read(pixelFormatSize, pixelFormatOffset, Skip{4})) // OpenGL
            return std::unexpected(Refusal::TruncatedData);
        if (pixelFormatSize > 0) {
            if (pixelFormatOffset < 100 || quint64(pixelFormatOffset) + pixelFormatSize > headerSize)
                return std::unexpected(Refusal::MalformedHeader);
            // A pixel format block placed at 100 leaves no room for the micrometre size; its bytes
            // must not be read as one.
            fieldsEnd = std::min<qint64>(fieldsEnd, pixelFormatOffset);
        }
    }
    qint32 w = 0, h = 0;
    // Reaching 108 implies that the block above ran and left the reader at 100. Micrometres are
    // finer than the whole millimetres read before, so they replace them when both are positive.
    if (fieldsEnd >= 108 && r.read(w, h) && w > 0 && h > 0)
        document->deviceMillimetres = QSizeF(w / 1000.0, h / 1000.0);
    // Without a usable physical size the device is taken to have 96 pixels per inch: 1920 pixels
    // become 508 mm. Later divisions by the millimetres rely on this being positive.
    if (document->deviceMillimetres.width() <= 0 || document->deviceMillimetres.height() <= 0)
        document->deviceMillimetres = QSizeF(deviceWidth * 25.4 / 96, deviceHeight * 25.4 / 96);

    // The frame needs a real extent to be scaled from. The bounds include their last pixel, so a
    // span of 0 still means one pixel.
    const bool frameUsable = spanX(document->frame) > 0 && spanY(document->frame) > 0;
    const bool boundsUsable = spanX(document->bounds) >= 0 && spanY(document->bounds) >= 0;
    if (!frameUsable && !boundsUsable)
        return std::unexpected(Refusal::MalformedHeader);

    // Starts again at byte 0, so the header is the first entry of the record list. Bytes after
    // totalBytes are left out of the walk.
    ByteReader records(QByteArrayView(bytes).first(totalBytes));
    for (;;) {
        const qsizetype at = records.position();
        quint32 recordType = 0, size = 0;
        if (!records.read(recordType, size))
            return std::unexpected(Refusal::TruncatedData); // ran out of records before the end-of-file record
        // The size includes the 8 bytes just read; a smaller one would make the skip below
        // negative.
        if (size < 8 || size % 4 != 0)
            return std::unexpected(Refusal::MalformedHeader);
        if (!records.skip(qint64(size) - 8))
            return std::unexpected(Refusal::TruncatedData);
        document->records.push_back({at, qsizetype(size), recordType});
        if (recordType == EMR_EOF)
            break;
    }
    // Record positions are offsets into these bytes, so the two belong together.
    document->bytes = bytes;
    return document;
}

// The placeable header of 22 bytes comes first, then the ordinary header of 18, so the first
// record starts at byte 40.
Parsed parsePlaceable(const QByteArray &bytes)
{
    ByteReader r(bytes);
    quint32 key = 0;
    quint16 handle = 0, inch = 0, checksum = 0;
    qint16 left = 0, top = 0, right = 0, bottom = 0;
    if (!r.read(key, handle, left, top, right, bottom, inch, Skip{4}, checksum)) // reserved
        return std::unexpected(Refusal::TruncatedData);
    if (key != PlaceableKey) {
        // A Windows metafile without the placeable header: no size to show it at.
        const auto fileType = r.at<quint16>(0);
        const auto headerWords = r.at<quint16>(2);
        const bool plain = (fileType == 1 || fileType == 2) && headerWords == 9;
        return std::unexpected(plain ? Refusal::UnsupportedVariant : Refusal::MalformedHeader);
    }
    // Only an empty box is refused. One with right below left passes and gives a negative span,
    // which mirrors the picture when it is played.
    if (handle != 0 || left == right || top == bottom || inch == 0)
        return std::unexpected(Refusal::MalformedHeader);
    quint16 sum = 0;
    // The checksum is the exclusive or of the ten 16-bit words before it, bytes 0 to 19.
    for (int i = 0; i < 10; ++i)
        sum ^= r.at<quint16>(2 * i).value_or(0); // inside the header just read
    if (sum != checksum)
        return std::unexpected(Refusal::MalformedHeader);

    quint16 fileType = 0, headerWords = 0, version = 0, objectCount = 0;
    quint32 sizeWords = 0;
    // largest record, unused
    if (!r.read(fileType, headerWords, version, sizeWords, objectCount, Skip{4}, Skip{2}))
        return std::unexpected(Refusal::TruncatedData);
    if ((fileType != 1 && fileType != 2) || headerWords != 9)
        return std::unexpected(Refusal::MalformedHeader);
    if (version != 0x0100 && version != 0x0300)
        return std::unexpected(Refusal::UnsupportedVariant);
    // Writers disagree whether the size counts the placeable header; either must fit.
    if (2ull * sizeWords < WmfHeaderSize + 6)
        return std::unexpected(Refusal::MalformedHeader);
    if (2ull * sizeWords > quint64(bytes.size()))
        return std::unexpected(Refusal::TruncatedData);

    auto document = std::make_shared<Document>();
    document->kind = Document::Kind::Placeable;
    document->box = QRect(QPoint(left, top), QPoint(right, bottom));
    document->unitsPerInch = inch;
    document->objectCount = objectCount;

    // Sizes here count 16-bit words and include the record's own three-word header. A size of 3
    // thus has no parameters and skips nothing; a size of 5 skips 4 bytes.
    for (;;) {
        const qsizetype at = r.position();
        quint32 size = 0;
        quint16 function = 0;
        if (!r.read(size, function))
            return std::unexpected(Refusal::TruncatedData); // no end-of-file record
        if (size < 3)
            return std::unexpected(Refusal::MalformedHeader);
        if (!r.skip(2 * qint64(size) - 6))
            return std::unexpected(Refusal::TruncatedData);
        // Stored in bytes, as for enhanced records, so users of the list need not know the unit of
        // the file.
        document->records.push_back({at, qsizetype(size) * 2, function});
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
        // The frame is in hundredths of a millimetre. With 1920 pixels over 508 mm, a frame 2540
        // units wide comes to 96 pixels.
        const double perX = document.deviceSize.width() / document.deviceMillimetres.width() / 100;
        const double perY = document.deviceSize.height() / document.deviceMillimetres.height() / 100;
        return QRectF(frame.left() * perX, frame.top() * perY, spanX(frame) * perX, spanY(frame) * perY);
    }
    // parseEnhanced() refuses a document in which neither rectangle is usable, so the bounds can
    // be relied on here. Being inclusive, 0 to 99 makes 100 pixels.
    const QRect &bounds = document.bounds;
    return QRectF(bounds.left(), bounds.top(), double(spanX(bounds) + 1), double(spanY(bounds) + 1));
}

// Neither side of the source may be zero. A negative side gives a negative scale: its left edge
// still lands on the target's left, and the picture is mirrored.
QTransform rectToRect(const QRectF &from, const QRectF &to)
{
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QTransform(sx, 0, 0, sy, to.left() - from.left() * sx, to.top() - from.top() * sy);
}

int clampedPixels(double value)
{
    // Reversed boxes count by their absolute size, and even a tiny picture gets one pixel.
    return int(std::clamp(std::round(std::abs(value)), 1.0, 65535.0));
}

// Whether a play also keeps the strings the text records draw.
enum class CollectTexts { No, Yes };

struct Played {
    QStringList texts;
    PlayCost cost;
};

// Returns an empty result, with no texts and a default cost, when the target is empty, the painter
// is inactive or the source has no extent.
Played playInto(const Document &document, QPainter &painter, const QRect &target, CollectTexts collect,
                const PlayOptions &options = {}, detail::Gdi::Pass pass = detail::Gdi::Pass::Draw)
{
    if (target.isEmpty() || !painter.isActive())
        return {};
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
        // Metric map modes then count in the units of the box: at 1440 units per inch, a
        // millimetre is about 56.7 of them.
        pixelsPerMm = QPointF(document.unitsPerInch / 25.4, document.unitsPerInch / 25.4);
    }
    if (source.width() == 0 || source.height() == 0)
        return {};

    // Paired with the restore after playing, so that the caller's painter keeps its own settings.
    painter.save();
    // Edges smoothed as the drawing's source would show them: glyphs that writers
    // turned into outlines, thin pens and stretched edges would look ragged otherwise.
    painter.setRenderHint(QPainter::Antialiasing, true);
    detail::Gdi gdi(painter, rectToRect(source, QRectF(target)), QRectF(target), pixelsPerMm, options.maxWork, pass);
    // Has to be asked for before the records are played, as the texts are gathered on the way.
    if (collect == CollectTexts::Yes)
        gdi.collectTexts();
    if (document.kind == Document::Kind::Enhanced) {
        detail::playEnhanced(document, gdi);
    } else {
        // Players of placeable files map the bounding box onto the target; the file's
        // own window settings then replace the window.
        gdi.setMapMode(MM_ANISOTROPIC);
        // Window and viewport start out equal, which makes the mapping the identity. If the file
        // then sets a window twice as wide as the box, its coordinates are halved to fit.
        gdi.setWindowOrg(source.topLeft());
        gdi.setWindowExt(QPointF(source.width(), source.height()));
        gdi.setViewportOrg(source.topLeft());
        gdi.setViewportExt(QPointF(source.width(), source.height()));
        detail::playPlaceable(document, gdi);
    }
    painter.restore();
    return {gdi.takeTexts(), gdi.cost()};
}

} // namespace

std::expected<std::shared_ptr<const Document>, Refusal> parse(const QByteArray &bytes)
{
    // A Windows metafile without the placeable header starts with the words 1 and 9, which read
    // together as 0x00090001 and not as EMR_HEADER, so it goes on to parsePlaceable() and gets its
    // refusal there.
    if (bytes.size() >= 4 && qFromLittleEndian<quint32>(bytes.constData()) == EMR_HEADER)
        return parseEnhanced(bytes);
    return parsePlaceable(bytes);
}

QSize size(const Document &document)
{
    if (document.kind == Document::Kind::Enhanced) {
        const QRect &bounds = document.bounds;
        // Bounds give the size as long as it stays within 65535 pixels after the inclusive one is
        // added; otherwise the frame does, clamped.
        if (spanX(bounds) >= 0 && spanY(bounds) >= 0 && spanX(bounds) < 65535 && spanY(bounds) < 65535)
            return QSize(int(spanX(bounds) + 1), int(spanY(bounds) + 1));
        const QRectF frame = enhancedFrame(document);
        return QSize(clampedPixels(frame.width()), clampedPixels(frame.height()));
    }
    // At 96 pixels per inch, a box 2880 units wide with 1440 units per inch is 192 pixels wide.
    const double scale = 96.0 / document.unitsPerInch;
    return QSize(clampedPixels(spanX(document.box) * scale), clampedPixels(spanY(document.box) * scale));
}

PlayCost play(const Document &document, QPainter &painter, const QRect &target, const PlayOptions &options)
{
    plays.fetch_add(1, std::memory_order_relaxed);
    return playInto(document, painter, target, CollectTexts::No, options).cost;
}

PlayCost predict(const Document &document, const QRect &target, double pixelRatio, const PlayOptions &options)
{
    // Nothing is drawn: a pixel stands in for the target, at the target's pixel ratio.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Zero, negative, infinite and NaN ratios fall back to 1.
    scratch.setDevicePixelRatio(pixelRatio > 0 && std::isfinite(pixelRatio) ? pixelRatio : 1);
    QPainter painter(&scratch);
    // The target keeps its full size although the image has one pixel, so the cost is counted for
    // the real target.
    return playInto(document, painter, target, CollectTexts::No, options, detail::Gdi::Pass::Count).cost;
}

quint64 playCount()
{
    return plays.load(std::memory_order_relaxed);
}

QStringList texts(const Document &document)
{
    // The image exists to give playInto() an active painter, and the target of one pixel is there
    // because an empty one would end the play before any text is collected.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    return playInto(document, painter, QRect(0, 0, 1, 1), CollectTexts::Yes, {}, detail::Gdi::Pass::Count).texts;
}

} // namespace picture::metafile
