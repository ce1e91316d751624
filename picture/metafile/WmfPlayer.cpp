/*
 * Replays the records of a Windows metafile on a Gdi object. playRecord picks the action by
 * function number, reads the record's 16-bit fields in stored order through the RecordReader, and
 * either changes the device context, adds an object or draws. Create records fill slots in the
 * object table that later records name by index, so the order of records matters. Text and bitmap
 * records have several layouts and get functions of their own. A record whose required fields
 * cannot be read draws nothing.
 */
#include "picture/metafile/Players.h"

#include "picture/metafile/Charset.h"
#include "picture/metafile/Document.h"
#include "picture/metafile/Gdi.h"
#include "picture/metafile/GdiRecords.h"
#include "picture/metafile/RecordReader.h"
#include "picture/bmp/Bmp.h"

#include <cstring>

namespace picture::metafile::detail {
namespace {

using namespace gdi;

// A device-dependent monochrome bitmap (Bitmap16), the only kind old pattern
// brushes carry in practice.
std::optional<QImage> readMonoBitmap16(RecordReader &r)
{
    qint16 width = 0, height = 0, widthBytes = 0;
    quint8 bitsPerPixel = 0;
    // The skipped bytes are the bitmap type and the plane count. A row must hold at least its
    // pixels rounded up to whole bytes, so a width of 10 needs a widthBytes of 2 or more; without
    // this check the copy below would read beyond a row, and on the last row beyond the data.
    if (!r.read(Skip{2}, width, height, widthBytes, Skip{1}, bitsPerPixel) || bitsPerPixel != 1
        || width <= 0 || height <= 0 || widthBytes < (width + 7) / 8)
        return std::nullopt;
    const auto bits = r.take(qint64(widthBytes) * height);
    if (!bits)
        return std::nullopt;
    QImage image(width, height, QImage::Format_Mono);
    // Index 0 is black and 1 is white. Format_Mono keeps the leftmost pixel in the high bit, as
    // the stored rows do, so whole bytes can be copied.
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Rows are copied one by one because the two strides differ: QImage pads a row to 4 bytes,
    // while the record pads it to widthBytes. For a width of 10 just 2 bytes of each row are
    // copied.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bits->data() + qsizetype(y) * widthBytes, size_t((width + 7) / 8));
    return image;
}

// A region of scans, each a band of rectangles between a top and a bottom.
Region readRegion(RecordReader &r)
{
    // Input that ends early gives the region made of the rectangles read so far, possibly an empty
    // one, and not a failure, so the caller has something to put in the slot.
    Region region;
    // With winding fill, rectangles that overlap add up; the default odd-even rule would punch a
    // hole where two of them meet.
    region.path.setFillRule(Qt::WindingFill);
    qint16 scanCount = 0;
    // next in chain, object type, object count, region size; scans; largest scan, bounds
    if (!r.read(Skip{10}, scanCount, Skip{2}, Skip{8}))
        return region;
    // A negative scan count runs no iteration and leaves the region empty.
    for (qint32 scan = 0; scan < scanCount; ++scan) {
        quint16 count = 0;
        qint16 top = 0, bottom = 0;
        if (!r.read(count, top, bottom) || !r.has(count, 2))
            break;
        // count is the number of x coordinates, two to a rectangle, so a count of 4 gives two
        // rectangles in this band.
        for (quint16 i = 0; i + 1 < count; i += 2) {
            qint16 left = 0, right = 0;
            // The read stands first in the condition so that the pair is consumed even when the
            // rectangle is empty or inverted and is not added.
            if (r.read(left, right) && right > left && bottom > top)
                region.path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
        }
        // With a count of 5 the loop reads two pairs, and this skips 4 bytes: the unpaired fifth
        // word and the trailing count. The next scan would be read from the wrong place otherwise.
        if (!r.skip(2 * (count % 2) + 2)) // an odd word, then the count repeated
            break;
    }
    return region;
}

void createObject(Gdi &gdi, quint32 function, RecordReader &r);
void text(Gdi &gdi, quint32 function, RecordReader &r);
void bitmap(Gdi &gdi, quint32 function, RecordReader &r);

void playRecord(Gdi &gdi, quint32 function, RecordReader &r)
{
    // A reference to the context, used below for the current origins and the current brush.
    const DeviceContext &dc = gdi.dc();
    switch (function) {
    case META_RESTOREDC:
        if (const auto which = r.i16())
            gdi.restoreDc(*which);
        break;
    case META_SETTEXTCHAREXTRA:
        if (const auto extra = r.i16())
            gdi.setTextCharExtra(*extra);
        break;
    // The record holds a distance, not a position: an origin of (100, 50) and an offset of (10, 0)
    // give (110, 50).
    case META_OFFSETWINDOWORG:
        if (const auto offset = r.point())
            gdi.setWindowOrg(dc.mapping.windowOrg + *offset);
        break;
    case META_OFFSETVIEWPORTORG:
        if (const auto offset = r.point())
            gdi.setViewportOrg(dc.mapping.viewportOrg + *offset);
        break;
    case META_SELECTCLIPREGION:
        // The slot must hold a region. An index that names a pen or a brush is ignored here, where
        // selecting it would change the drawing tools and not the clip.
        if (const auto index = r.u16(); index && gdi.objects().as<Region>(*index))
            gdi.selectObject(*index);
        break;
    case META_CREATEPENINDIRECT: case META_CREATEBRUSHINDIRECT: case META_CREATEFONTINDIRECT:
    case META_DIBCREATEPATTERNBRUSH: case META_CREATEPATTERNBRUSH: case META_CREATEPALETTE:
    case META_CREATEREGION:
        createObject(gdi, function, r);
        break;
    case META_FILLREGION: case META_PAINTREGION: {
        quint16 regionIndex = 0, brushIndex = 0;
        // The brush index follows the region index in a fill record and is absent from a paint
        // record, which uses the brush of the context.
        if (!r.read(regionIndex) || (function == META_FILLREGION && !r.read(brushIndex)))
            return;
        const Brush *brush = function == META_FILLREGION ? gdi.objects().as<Brush>(brushIndex) : &dc.brush;
        const Region *region = gdi.objects().as<Region>(regionIndex);
        // as() gives null for a slot that does not hold the wanted kind, and then nothing is
        // filled.
        if (brush && region)
            gdi.fillLogicalRegion(region->path, *brush);
        break;
    }
    case META_POLYGON: case META_POLYLINE: {
        const auto count = r.i16();
        const std::vector<QPointF> points = count ? r.points(*count, true) : std::vector<QPointF>();
        // A missing count and unreadable points both end up as an empty list, which draws nothing.
        if (points.empty())
            return;
        if (function == META_POLYGON)
            gdi.polygon(points);
        else
            gdi.polyline(points);
        break;
    }
    case META_POLYPOLYGON: {
        quint16 polygons = 0;
        // All counts come before the first point. Their presence is checked before the vector is
        // allocated, so a record too short for its polygon count costs no memory.
        if (!r.read(polygons) || !r.has(polygons, 2))
            return;
        std::vector<quint32> counts(polygons);
        // 64 bits are needed for the sum: 65535 polygons of 65535 points make 4294836225, more
        // than a signed 32-bit number holds.
        qint64 total = 0;
        for (quint32 &count : counts) {
            count = r.u16().value_or(0); // present: checked above
            total += count;
        }
        const std::vector<QPointF> points = r.points(total, true);
        // The counts cut one flat list into polygons, so counts of 3 and 4 need exactly 7 points.
        // With fewer, the whole record is dropped and not just its last polygon.
        if (qint64(points.size()) == total)
            gdi.polyPolygon(points, counts);
        break;
    }
    case META_TEXTOUT: case META_EXTTEXTOUT:
        text(gdi, function, r);
        break;
    case META_PATBLT: {
        quint32 rop = 0;
        qint16 height = 0, width = 0;
        // The destination point comes after the other fields, so it is read once those have
        // succeeded.
        const auto at = r.read(rop, height, width) ? r.point() : std::nullopt;
        // A pattern operation has no source picture, which blit is told by a null image and an
        // empty source rectangle.
        if (at)
            gdi.blit(QImage(), QRectF(), QRectF(*at, QSizeF(width, height)), rop);
        break;
    }
    case META_DIBBITBLT: case META_DIBSTRETCHBLT: case META_SETDIBTODEV: case META_STRETCHDIB:
        bitmap(gdi, function, r);
        break;
    default:
        // Escapes (embedded comments), palettes, mapper flags, raster modes and the
        // device-dependent bitmap records draw nothing we can show.
        break;
    }
}

void createObject(Gdi &gdi, quint32 function, RecordReader &r)
{
    // Every create record takes a slot, even when its content is unreadable, so that
    // the indices of later objects stay where the writer put them.
    switch (function) {
    case META_CREATEPENINDIRECT:
        gdi.objects().createInFreeSlot(readLogPen(r).value_or(Pen{}));
        break;
    case META_CREATEBRUSHINDIRECT:
        // value_or puts a default-constructed object in the slot when the record's description
        // cannot be read.
        gdi.objects().createInFreeSlot(readLogBrush(r).value_or(Brush{}));
        break;
    case META_CREATEFONTINDIRECT:
        gdi.objects().createInFreeSlot(readLogFont(r).value_or(Font{}));
        break;
    case META_DIBCREATEPATTERNBRUSH: {
        quint16 style = 0;
        QImage pattern;
        if (r.read(style, Skip{2})) { // colour usage
            // The style decides the layout of what follows: BS_PATTERN brings a Bitmap16, and for
            // other styles the rest of the record is taken as a packed DIB.
            if (style == BS_PATTERN) // a device-dependent bitmap follows
                pattern = readMonoBitmap16(r).value_or(QImage());
            else if (const auto packed = r.take(r.remaining()))
                pattern = gdi.packedDib(*packed).value_or(QImage());
        }
        // Reached on failure too, with a null pattern, since the slot has to be taken in either
        // case.
        gdi.objects().createInFreeSlot(patternBrush(pattern));
        break;
    }
    // The Bitmap16 starts at once here, without the style and usage words of the DIB variant.
    case META_CREATEPATTERNBRUSH:
        gdi.objects().createInFreeSlot(patternBrush(readMonoBitmap16(r).value_or(QImage())));
        break;
    case META_CREATEPALETTE:
        // The colours are not read; the empty Palette just holds the slot.
        gdi.objects().createInFreeSlot(Palette{});
        break;
    case META_CREATEREGION:
        gdi.objects().createInFreeSlot(readRegion(r));
        break;
    default:
        break;
    }
}

void text(Gdi &gdi, quint32 function, RecordReader &r)
{
    // The two records order their fields differently. TEXTOUT has length, string, position;
    // EXTTEXTOUT has position, length, options, an optional rectangle, string and optional
    // advances.
    std::optional<QPointF> reference;
    quint16 options = 0;
    std::optional<QRectF> rect;
    std::optional<QByteArrayView> bytes;
    std::vector<double> advances;
    if (function == META_TEXTOUT) {
        const auto length = r.u16();
        bytes = length ? r.take(*length) : std::nullopt;
        // Strings are padded to a whole word: a length of 5 takes 5 bytes and skips 1. Without the
        // skip the position would be read one byte off.
        if (!bytes || !r.skip(*length % 2))
            return;
        reference = r.point();
    } else {
        reference = r.point();
        qint16 length = 0;
        if (!reference || !r.read(length, options) || length < 0)
            return;
        // The rectangle is stored just when one of these flags is set. Reading it without a flag
        // would swallow the first 8 bytes of the string.
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
            qint16 left = 0, top = 0, right = 0, bottom = 0;
            if (!r.read(left, top, right, bottom))
                return;
            rect = QRectF(QPointF(left, top), QPointF(right, bottom));
        }
        bytes = r.take(length);
        if (!bytes || !r.skip(length % 2))
            return;
        // Advances are optional and taken all or none: a string of 3 bytes needs 6 more bytes
        // here. When they are missing the list stays empty and the text is still drawn.
        if (r.has(length, 2)) {
            advances.reserve(size_t(length));
            qint16 advance = 0;
            for (qint16 i = 0; i < length && r.read(advance); ++i)
                advances.push_back(advance);
        }
    }
    // Catches a TEXTOUT record that ends after its string.
    if (!reference)
        return;
    // The bytes have no encoding of their own; the charset of the font selected at this moment
    // decides how they decode.
    const QString string = decodeCharsetText(*bytes, gdi.dc().font.charset);
    if (string.size() != bytes->size()) // a double-byte set: advances count bytes, not characters
        advances.clear();
    gdi.textOut(*reference, string, advances, options, rect);
}

void bitmap(Gdi &gdi, quint32 function, RecordReader &r)
{
    // DIBBITBLT and DIBSTRETCHBLT come in two forms: with a DIB, or as a pattern-only
    // operation whose record ends after the destination (and holds a reserved word).
    // The DIB-bits records always carry their bitmap.
    const bool hasBitmap = [&] {
        // Both sizes count the whole record: 6 bytes of size and function, 4 of raster operation,
        // then words. DIBBITBLT without a picture has 7 words, 6 + 4 + 14 = 24; DIBSTRETCHBLT has
        // 9, 6 + 4 + 18 = 28.
        switch (function) {
        case META_DIBBITBLT: return r.size() != 24;
        case META_DIBSTRETCHBLT: return r.size() != 28;
        default: return true;
        }
    }();
    quint32 rop = SRCCOPY;
    qint16 srcHeight = 0, srcWidth = 0, ySrc = 0, xSrc = 0, destHeight = 0, destWidth = 0;
    quint16 scans = 0;
    // Skipping nothing in the bitmap form lets one read call serve both forms of a record.
    const Skip reserved{hasBitmap ? 0 : 2};
    bool read = false;
    switch (function) {
    case META_STRETCHDIB:
        read = r.read(rop, Skip{2}, srcHeight, srcWidth, ySrc, xSrc, destHeight, destWidth); // colour usage
        break;
    case META_DIBSTRETCHBLT:
        read = r.read(rop, srcHeight, srcWidth, ySrc, xSrc, reserved, destHeight, destWidth);
        break;
    case META_DIBBITBLT:
        read = r.read(rop, ySrc, xSrc, reserved, destHeight, destWidth);
        // This record has no source size because it does not stretch, so the source is as large as
        // the destination.
        srcHeight = destHeight;
        srcWidth = destWidth;
        break;
    case META_SETDIBTODEV:
        // colour usage, scans, first scan: only whole pictures are drawn
        read = r.read(Skip{2}, scans, Skip{2}, ySrc, xSrc, destHeight, destWidth);
        srcHeight = destHeight;
        srcWidth = destWidth;
        break;
    default:
        return;
    }
    // In these four layouts the destination point ends the fixed fields; whatever follows it is
    // the DIB.
    const auto dest = read ? r.point() : std::nullopt;
    if (!dest)
        return;
    const QRectF destination(*dest, QSizeF(destWidth, destHeight));
    if (!hasBitmap) {
        gdi.blit(QImage(), QRectF(), destination, rop);
        return;
    }

    // The packed DIB: header and colour table, then the bits.
    const QByteArrayView packed = r.take(r.remaining()).value_or(QByteArrayView());
    const auto image = gdi.packedDib(packed);
    if (!image || image->isNull())
        return;
    // The source rectangle is taken as stored for the two BLT records; the two DIB-bits records
    // pass theirs through dibSourceFromTop first.
    QRectF source(xSrc, ySrc, srcWidth, srcHeight);
    if (function == META_SETDIBTODEV) {
        // Drawn only when the record carries every row of the picture.
        if (scans == bmp::dibRows(packed))
            gdi.blit(*image, dibSourceFromTop(packed, source), destination, SRCCOPY);
        return;
    }
    if (function == META_STRETCHDIB)
        source = dibSourceFromTop(packed, source);
    gdi.blit(*image, source, destination, rop);
}

} // namespace

void playPlaceable(const Document &document, Gdi &gdi)
{
    playRecords(document, gdi, playRecord);
}

} // namespace picture::metafile::detail
