/*
 * Turns the records of an enhanced metafile into calls on a Gdi. playEnhanced() hands playRecord()
 * to playRecords(), and playRecord() either makes the call itself or passes the reader to a
 * function for that family of records, such as poly(), text() or bitmap(). What one record leaves
 * for the next lives in the Gdi: created objects go into its table by index, and its device
 * context supplies the current brush and the font's character set. Fields must be read in the
 * order the record stores them, and a failed read of a required field returns before any drawing
 * call.
 */
#include "picture/metafile/Players.h"

#include "picture/metafile/Charset.h"
#include "picture/metafile/Document.h"
#include "picture/metafile/EmfPlus.h"
#include "picture/metafile/Gdi.h"
#include "picture/metafile/GdiRecords.h"
#include "picture/metafile/RecordReader.h"
#include "picture/bmp/Bmp.h"

#include <cmath>

namespace picture::metafile::detail {
namespace {

using namespace gdi;

// RGNDATA: a 32-byte header, then rectangles in device units.
std::optional<QPainterPath> readRegion(RecordReader &r, quint32 byteCount)
{
    const qsizetype start = r.position();
    quint32 headerSize = 0, count = 0;
    // The rectangles must fit both the record and the declared size: three of them need 48 bytes,
    // so a region of 64 bytes, with 32 left after its header, is refused. The product is taken in
    // 64 bits so that a huge count cannot wrap.
    if (!r.read(headerSize, Skip{4}, count, Skip{4}, Skip{16}) || headerSize != 32 || byteCount < 32
        || !r.has(count, 16) || qint64(count) * 16 > qint64(byteCount) - 32)
        return std::nullopt;
    QPainterPath path;
    // Overlapping rectangles add up to their union; under the odd-even rule the overlaps would
    // become holes.
    path.setFillRule(Qt::WindingFill);
    for (quint32 i = 0; i < count; ++i) {
        const auto rect = r.rect();
        if (rect && rect->width() > 0 && rect->height() > 0)
            path.addRect(*rect);
    }
    // Moves to the declared end of the region, past any bytes after the last rectangle; a size
    // that leads to no valid position refuses the region.
    if (!r.seek(start + byteCount))
        return std::nullopt;
    return path;
}

QString utf16Text(QByteArrayView bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
}

void poly(Gdi &gdi, quint32 type, RecordReader &r);
void polyPoly(Gdi &gdi, quint32 type, RecordReader &r);
void text(Gdi &gdi, quint32 type, RecordReader &record, qsizetype emrText);
void smallText(Gdi &gdi, RecordReader &r);
void bitmap(Gdi &gdi, quint32 type, RecordReader &r);
void createPen(Gdi &gdi, RecordReader &r);
void createPatternBrush(Gdi &gdi, RecordReader &r);

// Plays one record. Creation records read the index first, because it comes first, and call
// createAt() only once the whole object is read, so a truncated one leaves its slot untouched.
void playRecord(Gdi &gdi, quint32 type, RecordReader &r)
{
    const DeviceContext &dc = gdi.dc();
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
        poly(gdi, type, r);
        break;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
        polyPoly(gdi, type, r);
        break;
    case EMR_SETARCDIRECTION:
        if (const auto direction = r.u32())
            gdi.setArcDirection(*direction);
        break;
    case EMR_RESTOREDC:
        // Enhanced metafiles only restore relative to the top.
        if (const auto which = r.i32(); which && *which < 0)
            gdi.restoreDc(*which);
        break;
    case EMR_SETWORLDTRANSFORM:
        if (const auto transform = r.xform())
            gdi.setWorldTransform(*transform);
        break;
    case EMR_MODIFYWORLDTRANSFORM: {
        const auto transform = r.xform();
        // The mode is read only when the transform was, so the body never dereferences an empty
        // transform.
        if (const auto mode = transform ? r.u32() : std::nullopt)
            gdi.modifyWorldTransform(*transform, *mode);
        break;
    }
    case EMR_CREATEPEN:
        if (const auto index = r.u32()) {
            if (const auto pen = readLogPen(r))
                gdi.objects().createAt(*index, *pen);
        }
        break;
    case EMR_EXTCREATEPEN:
        createPen(gdi, r);
        break;
    case EMR_CREATEBRUSHINDIRECT:
        if (const auto index = r.u32()) {
            if (const auto brush = readLogBrush(r))
                gdi.objects().createAt(*index, *brush);
        }
        break;
    case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
        createPatternBrush(gdi, r);
        break;
    case EMR_EXTCREATEFONTINDIRECTW:
        if (const auto index = r.u32()) {
            if (const auto font = readLogFont(r))
                gdi.objects().createAt(*index, *font);
        }
        break;
    case EMR_CREATEPALETTE:
        if (const auto index = r.u32())
            gdi.objects().createAt(*index, Palette{});
        break;
    case EMR_ANGLEARC: {
        const auto centre = r.point();
        quint32 radius = 0;
        float start = 0, sweep = 0;
        if (centre && r.read(radius, start, sweep))
            gdi.angleArc(*centre, radius, start, sweep);
        break;
    }
    case EMR_ARCTO:
        if (const auto arc = r.arc())
            gdi.arc(Gdi::ArcKind::ArcTo, arc->box, arc->start, arc->end);
        break;
    case EMR_BEGINPATH: gdi.beginPath(); break;
    case EMR_ENDPATH: gdi.endPath(); break;
    case EMR_CLOSEFIGURE: gdi.closeFigure(); break;
    case EMR_ABORTPATH: gdi.abortPath(); break;
    case EMR_FILLPATH: gdi.fillPath(Shape::Fill); break;
    case EMR_STROKEANDFILLPATH: gdi.fillPath(Shape::StrokeAndFill); break;
    case EMR_STROKEPATH: gdi.fillPath(Shape::Stroke); break;
    case EMR_WIDENPATH: gdi.widenPath(); break;
    case EMR_SELECTCLIPPATH:
        if (const auto mode = r.u32())
            gdi.selectClipPath(int(*mode));
        break;
    case EMR_EXTSELECTCLIPRGN: {
        quint32 size = 0, mode = 0;
        if (!r.read(size, mode))
            return;
        // Fewer than 32 bytes cannot hold a region header, so the record names no region and
        // passes null. A larger region that cannot be read is a different case and leaves the clip
        // as it is.
        if (size < 32)
            gdi.selectClipRegion(nullptr, int(mode));
        else if (const auto region = readRegion(r, size))
            gdi.selectClipRegion(&*region, int(mode));
        break;
    }
    case EMR_FILLRGN: case EMR_PAINTRGN: {
        quint32 size = 0, brushIndex = 0;
        // Only EMR_FILLRGN stores a brush index between the size and the region. It has to be
        // consumed here, because readRegion() starts at the reader's position; EMR_PAINTRGN uses
        // the context's brush instead.
        if (!r.read(Skip{16}, size) || (type == EMR_FILLRGN && !r.read(brushIndex)))
            return;
        const Brush *brush = type == EMR_FILLRGN ? gdi.objects().as<Brush>(brushIndex) : &dc.brush;
        if (!brush)
            return;
        if (const auto region = readRegion(r, size))
            gdi.fillDeviceRegion(*region, *brush);
        break;
    }
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        // The string's description starts 36 bytes into the record: 8 of type and size, 16 of
        // bounds, 4 of graphics mode and 8 of scales.
        text(gdi, type, r, 36);
        break;
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: {
        quint32 count = 0;
        if (!r.read(Skip{28}, count) || !r.has(count, 40))
            return;
        // The descriptions follow the count, 40 bytes each, so the third one (i = 2) is at 40 + 80
        // = 120.
        for (quint32 i = 0; i < count; ++i)
            text(gdi, type == EMR_POLYTEXTOUTA ? EMR_EXTTEXTOUTA : EMR_EXTTEXTOUTW, r, 40 + 40 * qsizetype(i));
        break;
    }
    case EMR_SMALLTEXTOUT:
        smallText(gdi, r);
        break;
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_SETDIBITSTODEVICE: case EMR_STRETCHDIBITS:
    case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        bitmap(gdi, type, r);
        break;
    default:
        // Comments (EMF+ among them), palettes, colour management, mapper flags and
        // the rest change nothing we draw.
        break;
    }
}

void poly(Gdi &gdi, quint32 type, RecordReader &r)
{
    quint32 count = 0;
    if (!r.read(Skip{16}, count)) // bounds, count
        return;
    // Relies on the numbering of the record types: those with 16-bit points that reach this
    // function all lie at or above EMR_POLYBEZIER16.
    const bool shortPoints = type >= EMR_POLYBEZIER16;
    const std::vector<QPointF> points = r.points(count, shortPoints);
    if (points.size() != count || points.empty())
        return;
    // Both families are numbered in the same order, so subtracting their distance maps a 16-bit
    // type onto its 32-bit twin: 87 (EMR_POLYLINE16) less 85 - 2 = 83 gives 4, EMR_POLYLINE.
    switch (shortPoints ? type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : type) {
    case EMR_POLYBEZIER: gdi.polyBezier(points); break;
    case EMR_POLYGON: gdi.polygon(points); break;
    case EMR_POLYLINE: gdi.polyline(points); break;
    case EMR_POLYBEZIERTO: gdi.polyBezierTo(points); break;
    case EMR_POLYLINETO: gdi.polylineTo(points); break;
    default: break;
    }
}

void polyPoly(Gdi &gdi, quint32 type, RecordReader &r)
{
    quint32 polygons = 0, total = 0;
    // Checking that the counts fit in the record comes before the vector is sized by them, so a
    // false number cannot cause a huge allocation.
    if (!r.read(Skip{16}, polygons, total) || !r.has(polygons, 4))
        return;
    std::vector<quint32> counts(polygons);
    // Summed in 64 bits: in 32, counts of 0xFFFFFFFF and 5 would wrap to 4 and could match a total
    // of 4.
    quint64 sum = 0;
    for (quint32 &count : counts) {
        if (!r.read(count))
            return;
        sum += count;
    }
    // The counts have to divide the points exactly, since both lists go to the Gdi together and
    // the counts say where each figure ends.
    if (sum != total)
        return;
    const bool shortPoints = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
    const std::vector<QPointF> points = r.points(total, shortPoints);
    if (points.size() != total)
        return;
    if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
        gdi.polyPolygon(points, counts);
    else
        gdi.polyPolyline(points, counts);
}

// An EMRTEXT at emrText inside the record; its offsets count from the record's start.
void text(Gdi &gdi, quint32 type, RecordReader &record, qsizetype emrText)
{
    // Works on a copy, so the seeks below do not move the caller's reader, which the multi-string
    // records pass in again for each string.
    RecordReader t = record;
    quint32 count = 0, offString = 0, options = 0, offDx = 0;
    if (!t.seek(emrText))
        return;
    const auto reference = t.point();
    if (!reference || !t.read(count, offString, options))
        return;
    const auto rect = t.rect();
    if (!rect || !t.read(offDx))
        return;
    if (options & ETO_GLYPH_INDEX) // font-specific glyph numbers, not characters
        return;

    const qint64 unit = type == EMR_EXTTEXTOUTW ? 2 : 1;
    // No characters at all is how writers fill a rectangle with the background.
    const auto bytes = count == 0 ? QByteArrayView() : t.sliceAt(offString, qint64(count) * unit);
    if (!bytes)
        return;
    const QString string = type == EMR_EXTTEXTOUTW ? utf16Text(*bytes)
                                                   : decodeCharsetText(*bytes, gdi.dc().font.charset);

    std::vector<double> advances;
    // With ETO_PDY each entry is a pair of 32-bit steps, across and down. Only the first is kept:
    // the loop below reads 4 bytes and skips the other 4, or skips none when the stride is 4.
    const qint64 stride = (options & ETO_PDY) ? 8 : 4;
    // The advances are used only when there is one for each decoded character. Four bytes of a
    // double-byte character set may decode to two characters, and four advances would then fall on
    // the wrong ones; the list stays empty instead.
    if (const auto dx = offDx ? t.sliceAt(offDx, qint64(count) * stride) : std::nullopt;
        dx && string.size() == qsizetype(count)) {
        ByteReader d(*dx);
        advances.reserve(count);
        qint32 advance = 0;
        while (d.read(advance, Skip{stride - 4}))
            advances.push_back(advance);
    }
    std::optional<QRectF> clip;
    // The rectangle is always present in the record but is passed on only when the options give it
    // a use.
    if (options & (ETO_OPAQUE | ETO_CLIPPED))
        clip = *rect;
    gdi.textOut(*reference, string, advances, options, clip);
}

void smallText(Gdi &gdi, RecordReader &r)
{
    const auto reference = r.point();
    quint32 count = 0, options = 0;
    if (!reference || !r.read(count, options, Skip{12})) // graphics mode, scales
        return;
    std::optional<QRectF> rect;
    // The rectangle lies before the characters, so it has to be read even if it is dropped below;
    // otherwise its bytes would be taken as text.
    if (!(options & ETO_NO_RECT)) {
        rect = r.rect();
        if (!rect)
            return;
    }
    const bool smallChars = options & ETO_SMALL_CHARS; // one byte per character
    const auto bytes = r.take(qint64(count) * (smallChars ? 1 : 2));
    if (!bytes)
        return;
    const QString string = smallChars ? decodeCharsetText(*bytes, gdi.dc().font.charset) : utf16Text(*bytes);
    // Leaves textOut() with a rectangle under the same options as text() does.
    if (rect && !(options & (ETO_OPAQUE | ETO_CLIPPED)))
        rect.reset();
    gdi.textOut(*reference, string, {}, options, rect);
}

void bitmap(Gdi &gdi, quint32 type, RecordReader &r)
{
    qint32 xDest = 0, yDest = 0, cxDest = 0, cyDest = 0, xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0;
    quint32 rop = SRCCOPY, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
    quint32 firstScan = 0, scans = 0;
    double srcScaleX = 1, srcScaleY = 1;
    if (!r.read(Skip{16}, xDest, yDest)) // bounds
        return;

    // There are two layouts. The DIB records put the source and the bitmap offsets first; the
    // others start with the destination and the raster operation, and carry a source transform.
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
        if (!r.read(xSrc, ySrc, cxSrc, cySrc, offBmi, cbBmi, offBits, cbBits, Skip{4})) // colour usage
            return;
        if (type == EMR_STRETCHDIBITS) {
            if (!r.read(rop, cxDest, cyDest))
                return;
        } else {
            if (!r.read(firstScan, scans))
                return;
            // This record has no destination extent: its pixels are placed one to one.
            cxDest = cxSrc;
            cyDest = cySrc;
        }
    } else {
        if (!r.read(cxDest, cyDest, rop, xSrc, ySrc))
            return;
        const auto xformSrc = r.xform();
        if (!xformSrc || !r.read(Skip{8}, offBmi, cbBmi, offBits, cbBits)) // background, colour usage
            return;
        if (type == EMR_BITBLT) {
            // EMR_BITBLT has no source extent either, so it is the destination's times the scale
            // of the source transform: a width of 100 with m11 of 2 takes 200 source pixels. A
            // zero or non-finite scale counts as 1, which keeps the source from vanishing.
            if (std::isfinite(xformSrc->m11()) && std::isfinite(xformSrc->m22())) {
                srcScaleX = xformSrc->m11() == 0 ? 1 : std::abs(xformSrc->m11());
                srcScaleY = xformSrc->m22() == 0 ? 1 : std::abs(xformSrc->m22());
            }
            cxSrc = cxDest;
            cySrc = cyDest;
        } else if (!r.read(cxSrc, cySrc)) {
            return;
        }
    }

    const QRectF destination(xDest, yDest, cxDest, cyDest);
    if (cbBmi == 0) {
        // A pattern-only operation.
        if (type == EMR_BITBLT || type == EMR_STRETCHBLT)
            gdi.blit(QImage(), QRectF(), destination, rop);
        return;
    }
    // Offsets count from the start of the record, so these slices do not depend on how far the
    // fields were read.
    const auto header = r.sliceAt(offBmi, cbBmi);
    const auto bits = r.sliceAt(offBits, cbBits);
    if (!header || !bits)
        return;

    QRectF source(xSrc, ySrc, cxSrc * srcScaleX, cySrc * srcScaleY);
    if (type == EMR_SETDIBITSTODEVICE) {
        // The record may hold only some of the bitmap's rows, so the strip comes with the row it
        // starts at.
        const auto strip = gdi.dibStrip(*header, *bits, firstScan, scans);
        if (!strip)
            return;
        // Keep only the rows the strip holds; the destination follows 1:1.
        source = dibSourceFromTop(*header, source);
        const QRectF held(source.left(), double(strip->top), source.width(), strip->image.height());
        // For a source of rows 0 to 100 and a strip of 20 rows from row 40, rows 40 to 60 are
        // kept. They are placed 40 below the destination's top, and are rows 0 to 20 of the
        // strip's own image.
        const QRectF kept = source.intersected(held);
        if (kept.isEmpty())
            return;
        const QRectF placed(destination.left() + (kept.left() - source.left()),
                            destination.top() + (kept.top() - source.top()), kept.width(), kept.height());
        gdi.blit(strip->image, kept.translated(0, -double(strip->top)), placed, SRCCOPY);
        return;
    }
    const auto image = gdi.dib(*header, *bits);
    if (!image || image->isNull())
        return;
    if (type == EMR_STRETCHDIBITS)
        source = dibSourceFromTop(*header, source);

    if (type == EMR_ALPHABLEND) {
        // The blend function takes the raster operation's place.
        const int constantAlpha = int((rop >> 16) & 0xFF);
        // In 0x01800000 the constant alpha is 0x80, or 128, and the top byte, 1, is AC_SRC_ALPHA.
        const bool perPixel = ((rop >> 24) & 0xFF) == AC_SRC_ALPHA;
        gdi.alphaBlend(*image, source, destination, constantAlpha, perPixel);
    } else if (type == EMR_TRANSPARENTBLT) {
        // The colour made transparent takes the raster operation's place.
        QImage keyed = image->convertToFormat(QImage::Format_ARGB32);
        // The record keeps red in the lowest byte and QRgb keeps it in the third, so 0x000000FF,
        // pure red, has to be rebuilt as 0xFFFF0000 before pixels are compared.
        const QRgb key = qRgb(int(rop & 0xFF), int((rop >> 8) & 0xFF), int((rop >> 16) & 0xFF));
        for (int y = 0; y < keyed.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
            for (int x = 0; x < keyed.width(); ++x) {
                // The alpha byte is masked off both sides, so a pixel matches by colour alone.
                // Zero makes it fully transparent for the per-pixel blend below.
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                    line[x] = 0;
            }
        }
        gdi.alphaBlend(keyed, source, destination, 255, true);
    } else {
        gdi.blit(*image, source, destination, rop);
    }
}

// EXTLOGPEN: a geometric pen may carry its own dash lengths.
void createPen(Gdi &gdi, RecordReader &r)
{
    quint32 index = 0, style = 0, width = 0, brushStyle = 0, entries = 0;
    // The brush bitmap of a patterned pen is skipped: it is drawn with its colour instead.
    if (!r.read(index, Skip{16}, style, width, brushStyle))
        return;
    const auto color = r.color();
    if (!color || !r.read(Skip{4}, entries)) // hatch
        return;
    Pen pen;
    // A pen with a null brush becomes a null pen whatever its line style. The cosmetic test below
    // still reads the record's own style, since PS_NULL alone carries no geometric bit.
    pen.style = brushStyle == BS_NULL ? quint32(PS_NULL) : style;
    pen.color = *color;
    pen.cosmetic = (style & PS_GEOMETRIC) == 0;
    // Cosmetic pens get width 0, which stands for one device pixel.
    pen.width = pen.cosmetic ? 0 : double(width);
    if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE) {
        quint32 dash = 0;
        // At most 16 dashes are taken, and a record that ends early keeps those already read.
        for (quint32 i = 0; i < std::min<quint32>(entries, 16) && r.read(dash); ++i)
            pen.userDashes.append(dash);
    }
    gdi.objects().createAt(index, pen);
}

void createPatternBrush(Gdi &gdi, RecordReader &r)
{
    quint32 index = 0, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
    if (!r.read(index, Skip{4}, offBmi, cbBmi, offBits, cbBits)) // colour usage
        return;
    const auto header = r.sliceAt(offBmi, cbBmi);
    const auto bits = r.sliceAt(offBits, cbBits);
    // Stays null when the bitmap is missing or cannot be decoded. The brush is created all the
    // same, so the slot does not keep an older object that later records would select by this
    // index.
    QImage pattern;
    if (header && bits)
        pattern = gdi.dib(*header, *bits).value_or(QImage());
    gdi.objects().createAt(index, patternBrush(pattern));
}

} // namespace

void playEnhanced(const Document &document, Gdi &gdi)
{
    // Lives for the whole play, since it is offered records through the lambda's reference, and
    // draws on the same Gdi as the plain records.
    EmfPlusPlayer plus(gdi);
    playRecords(document, gdi, playRecord,
                [&plus](quint32 type, QByteArrayView record) { return plus.takes(type, record); });
}

} // namespace picture::metafile::detail
