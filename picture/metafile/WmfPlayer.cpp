#include "Players.h"

#include "Charset.h"
#include "Document.h"
#include "Gdi.h"
#include "RecordReader.h"
#include "picture/bmp/Bmp.h"

#include <cstring>

namespace picture::metafile::detail {
namespace {

enum WmfRecord : quint32 {
    MetaEof = 0x0000,
    MetaSaveDc = 0x001E,
    MetaSetBkMode = 0x0102,
    MetaSetMapMode = 0x0103,
    MetaSetPolyFillMode = 0x0106,
    MetaSetTextCharExtra = 0x0108,
    MetaRestoreDc = 0x0127,
    MetaPaintRegion = 0x012B,
    MetaSelectClipRegion = 0x012C,
    MetaSelectObject = 0x012D,
    MetaSetTextAlign = 0x012E,
    MetaDibCreatePatternBrush = 0x0142,
    MetaDeleteObject = 0x01F0,
    MetaCreatePatternBrush = 0x01F9,
    MetaSetBkColor = 0x0201,
    MetaSetTextColor = 0x0209,
    MetaSetWindowOrg = 0x020B,
    MetaSetWindowExt = 0x020C,
    MetaSetViewportOrg = 0x020D,
    MetaSetViewportExt = 0x020E,
    MetaOffsetWindowOrg = 0x020F,
    MetaOffsetViewportOrg = 0x0211,
    MetaLineTo = 0x0213,
    MetaMoveTo = 0x0214,
    MetaOffsetClipRgn = 0x0220,
    MetaFillRegion = 0x0228,
    MetaCreatePenIndirect = 0x02FA,
    MetaCreateFontIndirect = 0x02FB,
    MetaCreateBrushIndirect = 0x02FC,
    MetaCreatePalette = 0x00F7,
    MetaPolygon = 0x0324,
    MetaPolyline = 0x0325,
    MetaScaleWindowExt = 0x0410,
    MetaScaleViewportExt = 0x0412,
    MetaExcludeClipRect = 0x0415,
    MetaIntersectClipRect = 0x0416,
    MetaEllipse = 0x0418,
    MetaRectangle = 0x041B,
    MetaSetPixel = 0x041F,
    MetaTextOut = 0x0521,
    MetaPolyPolygon = 0x0538,
    MetaRoundRect = 0x061C,
    MetaPatBlt = 0x061D,
    MetaCreateRegion = 0x06FF,
    MetaArc = 0x0817,
    MetaPie = 0x081A,
    MetaChord = 0x0830,
    MetaDibBitBlt = 0x0940,
    MetaExtTextOut = 0x0A32,
    MetaDibStretchBlt = 0x0B41,
    MetaSetDibToDev = 0x0D33,
    MetaStretchDib = 0x0F43,
};

// Most records store their parameters last first: y before x, bottom before top.
QPointF readYX(RecordReader &r)
{
    const qint16 y = r.i16();
    const qint16 x = r.i16();
    return QPointF(x, y);
}

QRectF readBottomRightTopLeft(RecordReader &r)
{
    const qint16 bottom = r.i16();
    const qint16 right = r.i16();
    const qint16 top = r.i16();
    const qint16 left = r.i16();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QColor readColorRef(RecordReader &r)
{
    const quint32 c = r.u32();
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

std::vector<QPointF> readPoints(RecordReader &r, qint64 count)
{
    std::vector<QPointF> points;
    if (!r.has(count, 4))
        return points;
    points.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const qint16 x = r.i16();
        const qint16 y = r.i16();
        points.emplace_back(x, y);
    }
    return points;
}

// A device-dependent monochrome bitmap (Bitmap16), the only kind old pattern
// brushes carry in practice.
QImage readMonoBitmap16(RecordReader &r)
{
    r.i16(); // type
    const qint16 width = r.i16();
    const qint16 height = r.i16();
    const qint16 widthBytes = r.i16();
    r.u8(); // planes
    const quint8 bitsPerPixel = r.u8();
    if (!r.ok() || bitsPerPixel != 1 || width <= 0 || height <= 0 || widthBytes < (width + 7) / 8
        || !r.has(qint64(widthBytes) * height, 1))
        return {};
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < height; ++y) {
        const QByteArrayView row = r.bytes(widthBytes);
        std::memcpy(image.scanLine(y), row.data(), size_t((width + 7) / 8));
    }
    return image;
}

class WmfPlayer {
public:
    WmfPlayer(const Document &document, Gdi &gdi) : m_document(document), m_gdi(gdi) {}

    void play()
    {
        m_gdi.resizeObjectTable(m_document.objectCount);
        for (const RecordSpan &span : m_document.records) {
            if (span.type == MetaEof)
                break;
            RecordReader r(QByteArrayView(m_document.bytes).sliced(span.offset, span.size));
            r.seek(6);
            playRecord(span.type, r);
        }
    }

private:
    void playRecord(quint32 function, RecordReader &r);
    void createObject(quint32 function, RecordReader &r);
    void text(quint32 function, RecordReader &r);
    void bitmap(quint32 function, RecordReader &r);
    const Region *region(quint32 index) const
    {
        const Object *object = m_gdi.object(index);
        return object ? std::get_if<Region>(object) : nullptr;
    }

    const Document &m_document;
    Gdi &m_gdi;
};

void WmfPlayer::playRecord(quint32 function, RecordReader &r)
{
    DeviceContext &dc = m_gdi.dc();
    switch (function) {
    case MetaSaveDc:
        m_gdi.saveDc();
        break;
    case MetaRestoreDc: {
        const qint16 which = r.i16();
        if (r.ok())
            m_gdi.restoreDc(which);
        break;
    }
    case MetaSetBkMode: case MetaSetMapMode: case MetaSetPolyFillMode: case MetaSetTextAlign:
    case MetaSetTextCharExtra: {
        const quint16 value = r.u16();
        if (!r.ok())
            return;
        if (function == MetaSetBkMode)
            dc.opaqueBackground = value == 2;
        else if (function == MetaSetMapMode)
            m_gdi.setMapMode(value);
        else if (function == MetaSetPolyFillMode)
            dc.fillRule = value == 2 ? Qt::WindingFill : Qt::OddEvenFill;
        else if (function == MetaSetTextAlign)
            dc.textAlign = value;
        else
            dc.charExtra = qint16(value);
        break;
    }
    case MetaSetBkColor: case MetaSetTextColor: {
        const QColor color = readColorRef(r);
        if (r.ok())
            (function == MetaSetTextColor ? dc.textColor : dc.backgroundColor) = color;
        break;
    }
    case MetaSetWindowOrg: case MetaSetWindowExt: case MetaSetViewportOrg: case MetaSetViewportExt:
    case MetaOffsetWindowOrg: case MetaOffsetViewportOrg: {
        const QPointF value = readYX(r);
        if (!r.ok())
            return;
        switch (function) {
        case MetaSetWindowOrg: m_gdi.setWindowOrg(value); break;
        case MetaSetWindowExt: m_gdi.setWindowExt(value); break;
        case MetaSetViewportOrg: m_gdi.setViewportOrg(value); break;
        case MetaSetViewportExt: m_gdi.setViewportExt(value); break;
        case MetaOffsetWindowOrg: m_gdi.setWindowOrg(dc.windowOrg + value); break;
        default: m_gdi.setViewportOrg(dc.viewportOrg + value); break;
        }
        break;
    }
    case MetaScaleWindowExt: case MetaScaleViewportExt: {
        const qint16 yDenom = r.i16();
        const qint16 yNum = r.i16();
        const qint16 xDenom = r.i16();
        const qint16 xNum = r.i16();
        if (!r.ok())
            return;
        if (function == MetaScaleWindowExt)
            m_gdi.scaleWindowExt(xNum, xDenom, yNum, yDenom);
        else
            m_gdi.scaleViewportExt(xNum, xDenom, yNum, yDenom);
        break;
    }
    case MetaLineTo: case MetaMoveTo: {
        const QPointF at = readYX(r);
        if (!r.ok())
            return;
        if (function == MetaLineTo)
            m_gdi.lineTo(at);
        else
            m_gdi.moveTo(at);
        break;
    }
    case MetaExcludeClipRect: case MetaIntersectClipRect: {
        const QRectF rect = readBottomRightTopLeft(r);
        if (!r.ok())
            return;
        if (function == MetaExcludeClipRect)
            m_gdi.excludeClipRect(rect);
        else
            m_gdi.intersectClipRect(rect);
        break;
    }
    case MetaOffsetClipRgn: {
        const QPointF offset = readYX(r);
        if (r.ok())
            m_gdi.offsetClip(offset);
        break;
    }
    case MetaSelectClipRegion: {
        const quint16 index = r.u16();
        if (!r.ok())
            return;
        if (region(index))
            m_gdi.selectObject(index);
        break;
    }
    case MetaSelectObject: case MetaDeleteObject: {
        const quint16 index = r.u16();
        if (!r.ok())
            return;
        if (function == MetaSelectObject)
            m_gdi.selectObject(index);
        else
            m_gdi.deleteObject(index);
        break;
    }
    case MetaCreatePenIndirect: case MetaCreateBrushIndirect: case MetaCreateFontIndirect:
    case MetaDibCreatePatternBrush: case MetaCreatePatternBrush: case MetaCreatePalette:
    case MetaCreateRegion:
        createObject(function, r);
        break;
    case MetaFillRegion: case MetaPaintRegion: {
        const quint16 regionIndex = r.u16();
        const quint16 brushIndex = function == MetaFillRegion ? r.u16() : 0;
        if (!r.ok())
            return;
        Brush brush = dc.brush;
        if (function == MetaFillRegion) {
            const Object *object = m_gdi.object(brushIndex);
            const auto *selected = object ? std::get_if<Brush>(object) : nullptr;
            if (!selected)
                return;
            brush = *selected;
        }
        if (const Region *filled = region(regionIndex))
            m_gdi.fillLogicalRegion(filled->path, brush);
        break;
    }
    case MetaPolygon: case MetaPolyline: {
        const qint16 count = r.i16();
        const std::vector<QPointF> points = readPoints(r, count);
        if (!r.ok() || points.empty())
            return;
        if (function == MetaPolygon)
            m_gdi.polygon(points);
        else
            m_gdi.polyline(points);
        break;
    }
    case MetaPolyPolygon: {
        const quint16 polygons = r.u16();
        if (!r.has(polygons, 2))
            return;
        std::vector<quint32> counts;
        counts.reserve(polygons);
        qint64 total = 0;
        for (quint16 i = 0; i < polygons; ++i) {
            counts.push_back(r.u16());
            total += counts.back();
        }
        const std::vector<QPointF> points = readPoints(r, total);
        if (r.ok() && qint64(points.size()) == total)
            m_gdi.polyPolygon(points, counts);
        break;
    }
    case MetaEllipse: case MetaRectangle: {
        const QRectF box = readBottomRightTopLeft(r);
        if (!r.ok())
            return;
        if (function == MetaEllipse)
            m_gdi.ellipse(box);
        else
            m_gdi.rectangle(box);
        break;
    }
    case MetaRoundRect: {
        const qint16 height = r.i16();
        const qint16 width = r.i16();
        const QRectF box = readBottomRightTopLeft(r);
        if (r.ok())
            m_gdi.roundRect(box, QSizeF(width, height));
        break;
    }
    case MetaArc: case MetaPie: case MetaChord: {
        const QPointF end = readYX(r);
        const QPointF start = readYX(r);
        const QRectF box = readBottomRightTopLeft(r);
        if (!r.ok())
            return;
        m_gdi.arc(function == MetaArc ? Gdi::ArcKind::Arc
                  : function == MetaPie ? Gdi::ArcKind::Pie
                                        : Gdi::ArcKind::Chord,
                  box, start, end);
        break;
    }
    case MetaSetPixel: {
        const QColor color = readColorRef(r);
        const QPointF at = readYX(r);
        if (r.ok())
            m_gdi.setPixel(at, color);
        break;
    }
    case MetaTextOut: case MetaExtTextOut:
        text(function, r);
        break;
    case MetaPatBlt: {
        const quint32 rop = r.u32();
        const qint16 height = r.i16();
        const qint16 width = r.i16();
        const QPointF at = readYX(r);
        if (r.ok())
            m_gdi.blit(QImage(), QRectF(), QRectF(at, QSizeF(width, height)), rop);
        break;
    }
    case MetaDibBitBlt: case MetaDibStretchBlt: case MetaSetDibToDev: case MetaStretchDib:
        bitmap(function, r);
        break;
    default:
        // Escapes (embedded comments), palettes, mapper flags, raster modes and the
        // device-dependent bitmap records draw nothing we can show.
        break;
    }
}

void WmfPlayer::createObject(quint32 function, RecordReader &r)
{
    // Every create record takes a slot, even when its content is unreadable, so that
    // the indices of later objects stay where the writer put them.
    switch (function) {
    case MetaCreatePenIndirect: {
        Pen pen;
        pen.style = r.u16();
        const qint16 width = r.i16();
        r.i16();
        const QColor color = readColorRef(r);
        if (r.ok()) {
            pen.style &= PenStyleMask | PenEndCapMask | PenJoinMask;
            pen.cosmetic = false;
            pen.width = std::max<qint16>(0, width);
            pen.color = color;
        }
        m_gdi.createObjectInFreeSlot(pen);
        break;
    }
    case MetaCreateBrushIndirect: {
        Brush brush;
        const quint16 style = r.u16();
        const QColor color = readColorRef(r);
        const quint16 hatch = r.u16();
        if (r.ok()) {
            brush.kind = style == 1 ? Brush::Kind::Null : style == 2 ? Brush::Kind::Hatched : Brush::Kind::Solid;
            brush.color = color;
            brush.hatch = hatch;
        }
        m_gdi.createObjectInFreeSlot(brush);
        break;
    }
    case MetaCreateFontIndirect: {
        Font font;
        font.height = r.i16();
        font.width = r.i16();
        font.escapement = r.i16();
        r.i16(); // orientation
        font.weight = r.i16();
        font.italic = r.u8() != 0;
        font.underline = r.u8() != 0;
        font.strikeOut = r.u8() != 0;
        font.charset = r.u8();
        r.skip(3);
        font.pitchAndFamily = r.u8();
        QByteArrayView face = r.bytes(std::min<qsizetype>(r.remaining(), 32));
        if (const qsizetype end = face.indexOf('\0'); end >= 0)
            face = face.first(end);
        if (r.ok())
            font.face = decodeCharsetText(face, font.charset);
        else
            font = Font{};
        m_gdi.createObjectInFreeSlot(font);
        break;
    }
    case MetaDibCreatePatternBrush: case MetaCreatePatternBrush: {
        Brush brush;
        brush.color = Qt::black;
        QImage pattern;
        if (function == MetaDibCreatePatternBrush) {
            const quint16 style = r.u16();
            r.u16(); // colour usage
            if (style == 3) // BS_PATTERN: a device-dependent bitmap follows
                pattern = readMonoBitmap16(r);
            else if (const auto image = bmp::decodePackedDib(r.bytes(r.remaining())))
                pattern = *image;
        } else {
            pattern = readMonoBitmap16(r);
        }
        if (r.ok() && !pattern.isNull()) {
            brush.kind = Brush::Kind::Pattern;
            brush.pattern = pattern;
        }
        m_gdi.createObjectInFreeSlot(brush);
        break;
    }
    case MetaCreatePalette:
        m_gdi.createObjectInFreeSlot(Palette{});
        break;
    case MetaCreateRegion: {
        Region region;
        region.path.setFillRule(Qt::WindingFill);
        r.skip(10); // next in chain, object type, object count, region size
        const qint16 scanCount = r.i16();
        r.i16(); // largest scan
        r.skip(8); // bounds
        for (qint32 scan = 0; r.ok() && scan < scanCount; ++scan) {
            const quint16 count = r.u16();
            const qint16 top = r.i16();
            const qint16 bottom = r.i16();
            if (!r.has(count, 2))
                break;
            for (quint16 i = 0; i + 1 < count; i += 2) {
                const qint16 left = r.i16();
                const qint16 right = r.i16();
                if (right > left && bottom > top)
                    region.path.addRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
            }
            if (count % 2)
                r.u16();
            r.u16(); // count repeated
        }
        m_gdi.createObjectInFreeSlot(region);
        break;
    }
    default:
        break;
    }
}

void WmfPlayer::text(quint32 function, RecordReader &r)
{
    QPointF reference;
    quint16 options = 0;
    std::optional<QRectF> rect;
    QByteArrayView bytes;
    std::vector<double> advances;
    if (function == MetaTextOut) {
        const quint16 length = r.u16();
        bytes = r.bytes(length);
        r.skip(length % 2);
        reference = readYX(r);
    } else {
        reference = readYX(r);
        const qint16 length = r.i16();
        options = r.u16();
        if (options & (TextOpaque | TextClipped)) {
            const qint16 left = r.i16();
            const qint16 top = r.i16();
            const qint16 right = r.i16();
            const qint16 bottom = r.i16();
            rect = QRectF(QPointF(left, top), QPointF(right, bottom));
        }
        if (length < 0)
            return;
        bytes = r.bytes(length);
        r.skip(length % 2);
        if (r.ok() && r.has(length, 2)) {
            advances.reserve(size_t(length));
            for (qint16 i = 0; i < length; ++i)
                advances.push_back(r.i16());
        }
    }
    if (!r.ok())
        return;
    const QString string = decodeCharsetText(bytes, m_gdi.dc().font.charset);
    if (string.size() != bytes.size()) // a double-byte set: advances count bytes, not characters
        advances.clear();
    m_gdi.textOut(reference, string, advances, options, rect);
}

void WmfPlayer::bitmap(quint32 function, RecordReader &r)
{
    // BITBLT and STRETCHBLT come in two forms: with a DIB, or as a pattern-only
    // operation whose record ends after the destination (and holds a reserved word).
    // The DIB-bits records always carry their bitmap.
    const bool hasBitmap = [&] {
        switch (function) {
        case MetaDibBitBlt: return r.size() != 24;
        case MetaDibStretchBlt: return r.size() != 28;
        default: return true;
        }
    }();
    quint32 rop = 0x00CC0020;
    qint16 srcHeight = 0, srcWidth = 0, ySrc = 0, xSrc = 0, destHeight = 0, destWidth = 0;
    quint16 scans = 0;
    QPointF dest;
    switch (function) {
    case MetaStretchDib:
        rop = r.u32();
        r.u16(); // colour usage
        [[fallthrough]];
    case MetaDibStretchBlt:
        if (function == MetaDibStretchBlt)
            rop = r.u32();
        srcHeight = r.i16();
        srcWidth = r.i16();
        ySrc = r.i16();
        xSrc = r.i16();
        if (!hasBitmap)
            r.i16();
        destHeight = r.i16();
        destWidth = r.i16();
        dest = readYX(r);
        break;
    case MetaDibBitBlt:
        rop = r.u32();
        ySrc = r.i16();
        xSrc = r.i16();
        if (!hasBitmap)
            r.i16();
        destHeight = srcHeight = r.i16();
        destWidth = srcWidth = r.i16();
        dest = readYX(r);
        break;
    case MetaSetDibToDev:
        r.u16(); // colour usage
        scans = r.u16();
        r.u16(); // first scan line: only whole pictures are drawn
        ySrc = r.i16();
        xSrc = r.i16();
        destHeight = srcHeight = r.i16();
        destWidth = srcWidth = r.i16();
        dest = readYX(r);
        break;
    default:
        return;
    }
    if (!r.ok())
        return;
    const QRectF destination(dest, QSizeF(destWidth, destHeight));
    if (!hasBitmap) {
        m_gdi.blit(QImage(), QRectF(), destination, rop);
        return;
    }

    // The packed DIB: header and colour table, then the bits.
    const QByteArrayView packed = r.bytes(r.remaining());
    RecordReader header(packed);
    const quint32 headerSize = header.u32();
    if (!header.ok() || headerSize < 12 || headerSize > quint32(packed.size()))
        return;
    QRectF source(xSrc, ySrc, srcWidth, srcHeight);
    if (function == MetaSetDibToDev) {
        // Drawn only when the record carries every row of the picture.
        const auto whole = bmp::decodePackedDib(packed);
        if (whole && scans == dibRows(packed)) {
            if (dibIsBottomUp(packed))
                source.moveTop(double(whole->height()) - ySrc - srcHeight);
            m_gdi.blit(*whole, source, destination, 0x00CC0020);
        }
        return;
    }
    const auto image = bmp::decodePackedDib(packed);
    if (!image || image->isNull())
        return;
    if (function == MetaStretchDib && dibIsBottomUp(packed))
        source.moveTop(double(image->height()) - ySrc - srcHeight);
    m_gdi.blit(*image, source, destination, rop);
}

} // namespace

void playPlaceable(const Document &document, Gdi &gdi)
{
    WmfPlayer(document, gdi).play();
}

} // namespace picture::metafile::detail
