#include "Players.h"

#include "Charset.h"
#include "Document.h"
#include "Gdi.h"
#include "RecordReader.h"
#include "picture/bmp/Bmp.h"

#include <cstring>

namespace picture::metafile::detail {
namespace {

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
            if (span.type == META_EOF)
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
    case META_SAVEDC:
        m_gdi.saveDc();
        break;
    case META_RESTOREDC: {
        const qint16 which = r.i16();
        if (r.ok())
            m_gdi.restoreDc(which);
        break;
    }
    case META_SETBKMODE: case META_SETMAPMODE: case META_SETPOLYFILLMODE: case META_SETTEXTALIGN:
    case META_SETTEXTCHAREXTRA: {
        const quint16 value = r.u16();
        if (!r.ok())
            return;
        if (function == META_SETBKMODE)
            dc.opaqueBackground = value == OPAQUE;
        else if (function == META_SETMAPMODE)
            m_gdi.setMapMode(value);
        else if (function == META_SETPOLYFILLMODE)
            dc.fillRule = value == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
        else if (function == META_SETTEXTALIGN)
            dc.textAlign = value;
        else
            dc.charExtra = qint16(value);
        break;
    }
    case META_SETBKCOLOR: case META_SETTEXTCOLOR: {
        const QColor color = readColorRef(r);
        if (r.ok())
            (function == META_SETTEXTCOLOR ? dc.textColor : dc.backgroundColor) = color;
        break;
    }
    case META_SETWINDOWORG: case META_SETWINDOWEXT: case META_SETVIEWPORTORG: case META_SETVIEWPORTEXT:
    case META_OFFSETWINDOWORG: case META_OFFSETVIEWPORTORG: {
        const QPointF value = readYX(r);
        if (!r.ok())
            return;
        switch (function) {
        case META_SETWINDOWORG: m_gdi.setWindowOrg(value); break;
        case META_SETWINDOWEXT: m_gdi.setWindowExt(value); break;
        case META_SETVIEWPORTORG: m_gdi.setViewportOrg(value); break;
        case META_SETVIEWPORTEXT: m_gdi.setViewportExt(value); break;
        case META_OFFSETWINDOWORG: m_gdi.setWindowOrg(dc.windowOrg + value); break;
        default: m_gdi.setViewportOrg(dc.viewportOrg + value); break;
        }
        break;
    }
    case META_SCALEWINDOWEXT: case META_SCALEVIEWPORTEXT: {
        const qint16 yDenom = r.i16();
        const qint16 yNum = r.i16();
        const qint16 xDenom = r.i16();
        const qint16 xNum = r.i16();
        if (!r.ok())
            return;
        if (function == META_SCALEWINDOWEXT)
            m_gdi.scaleWindowExt(xNum, xDenom, yNum, yDenom);
        else
            m_gdi.scaleViewportExt(xNum, xDenom, yNum, yDenom);
        break;
    }
    case META_LINETO: case META_MOVETO: {
        const QPointF at = readYX(r);
        if (!r.ok())
            return;
        if (function == META_LINETO)
            m_gdi.lineTo(at);
        else
            m_gdi.moveTo(at);
        break;
    }
    case META_EXCLUDECLIPRECT: case META_INTERSECTCLIPRECT: {
        const QRectF rect = readBottomRightTopLeft(r);
        if (!r.ok())
            return;
        if (function == META_EXCLUDECLIPRECT)
            m_gdi.excludeClipRect(rect);
        else
            m_gdi.intersectClipRect(rect);
        break;
    }
    case META_OFFSETCLIPRGN: {
        const QPointF offset = readYX(r);
        if (r.ok())
            m_gdi.offsetClip(offset);
        break;
    }
    case META_SELECTCLIPREGION: {
        const quint16 index = r.u16();
        if (!r.ok())
            return;
        if (region(index))
            m_gdi.selectObject(index);
        break;
    }
    case META_SELECTOBJECT: case META_DELETEOBJECT: {
        const quint16 index = r.u16();
        if (!r.ok())
            return;
        if (function == META_SELECTOBJECT)
            m_gdi.selectObject(index);
        else
            m_gdi.deleteObject(index);
        break;
    }
    case META_CREATEPENINDIRECT: case META_CREATEBRUSHINDIRECT: case META_CREATEFONTINDIRECT:
    case META_DIBCREATEPATTERNBRUSH: case META_CREATEPATTERNBRUSH: case META_CREATEPALETTE:
    case META_CREATEREGION:
        createObject(function, r);
        break;
    case META_FILLREGION: case META_PAINTREGION: {
        const quint16 regionIndex = r.u16();
        const quint16 brushIndex = function == META_FILLREGION ? r.u16() : 0;
        if (!r.ok())
            return;
        Brush brush = dc.brush;
        if (function == META_FILLREGION) {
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
    case META_POLYGON: case META_POLYLINE: {
        const qint16 count = r.i16();
        const std::vector<QPointF> points = readPoints(r, count);
        if (!r.ok() || points.empty())
            return;
        if (function == META_POLYGON)
            m_gdi.polygon(points);
        else
            m_gdi.polyline(points);
        break;
    }
    case META_POLYPOLYGON: {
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
    case META_ELLIPSE: case META_RECTANGLE: {
        const QRectF box = readBottomRightTopLeft(r);
        if (!r.ok())
            return;
        if (function == META_ELLIPSE)
            m_gdi.ellipse(box);
        else
            m_gdi.rectangle(box);
        break;
    }
    case META_ROUNDRECT: {
        const qint16 height = r.i16();
        const qint16 width = r.i16();
        const QRectF box = readBottomRightTopLeft(r);
        if (r.ok())
            m_gdi.roundRect(box, QSizeF(width, height));
        break;
    }
    case META_ARC: case META_PIE: case META_CHORD: {
        const QPointF end = readYX(r);
        const QPointF start = readYX(r);
        const QRectF box = readBottomRightTopLeft(r);
        if (!r.ok())
            return;
        m_gdi.arc(function == META_ARC ? Gdi::ArcKind::Arc
                  : function == META_PIE ? Gdi::ArcKind::Pie
                                        : Gdi::ArcKind::Chord,
                  box, start, end);
        break;
    }
    case META_SETPIXEL: {
        const QColor color = readColorRef(r);
        const QPointF at = readYX(r);
        if (r.ok())
            m_gdi.setPixel(at, color);
        break;
    }
    case META_TEXTOUT: case META_EXTTEXTOUT:
        text(function, r);
        break;
    case META_PATBLT: {
        const quint32 rop = r.u32();
        const qint16 height = r.i16();
        const qint16 width = r.i16();
        const QPointF at = readYX(r);
        if (r.ok())
            m_gdi.blit(QImage(), QRectF(), QRectF(at, QSizeF(width, height)), rop);
        break;
    }
    case META_DIBBITBLT: case META_DIBSTRETCHBLT: case META_SETDIBTODEV: case META_STRETCHDIB:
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
    case META_CREATEPENINDIRECT: {
        Pen pen;
        pen.style = r.u16();
        const qint16 width = r.i16();
        r.i16();
        const QColor color = readColorRef(r);
        if (r.ok()) {
            pen.style &= PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK;
            pen.cosmetic = false;
            pen.width = std::max<qint16>(0, width);
            pen.color = color;
        }
        m_gdi.createObjectInFreeSlot(pen);
        break;
    }
    case META_CREATEBRUSHINDIRECT: {
        Brush brush;
        const quint16 style = r.u16();
        const QColor color = readColorRef(r);
        const quint16 hatch = r.u16();
        if (r.ok()) {
            brush.kind = style == BS_NULL ? Brush::Kind::Null : style == BS_HATCHED ? Brush::Kind::Hatched : Brush::Kind::Solid;
            brush.color = color;
            brush.hatch = hatch;
        }
        m_gdi.createObjectInFreeSlot(brush);
        break;
    }
    case META_CREATEFONTINDIRECT: {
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
    case META_DIBCREATEPATTERNBRUSH: case META_CREATEPATTERNBRUSH: {
        Brush brush;
        brush.color = Qt::black;
        QImage pattern;
        if (function == META_DIBCREATEPATTERNBRUSH) {
            const quint16 style = r.u16();
            r.u16(); // colour usage
            if (style == BS_PATTERN) // a device-dependent bitmap follows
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
    case META_CREATEPALETTE:
        m_gdi.createObjectInFreeSlot(Palette{});
        break;
    case META_CREATEREGION: {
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
    if (function == META_TEXTOUT) {
        const quint16 length = r.u16();
        bytes = r.bytes(length);
        r.skip(length % 2);
        reference = readYX(r);
    } else {
        reference = readYX(r);
        const qint16 length = r.i16();
        options = r.u16();
        if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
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
        case META_DIBBITBLT: return r.size() != 24;
        case META_DIBSTRETCHBLT: return r.size() != 28;
        default: return true;
        }
    }();
    quint32 rop = SRCCOPY;
    qint16 srcHeight = 0, srcWidth = 0, ySrc = 0, xSrc = 0, destHeight = 0, destWidth = 0;
    quint16 scans = 0;
    QPointF dest;
    switch (function) {
    case META_STRETCHDIB:
        rop = r.u32();
        r.u16(); // colour usage
        [[fallthrough]];
    case META_DIBSTRETCHBLT:
        if (function == META_DIBSTRETCHBLT)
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
    case META_DIBBITBLT:
        rop = r.u32();
        ySrc = r.i16();
        xSrc = r.i16();
        if (!hasBitmap)
            r.i16();
        destHeight = srcHeight = r.i16();
        destWidth = srcWidth = r.i16();
        dest = readYX(r);
        break;
    case META_SETDIBTODEV:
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
    if (function == META_SETDIBTODEV) {
        // Drawn only when the record carries every row of the picture.
        const auto whole = bmp::decodePackedDib(packed);
        if (whole && scans == dibRows(packed)) {
            if (dibIsBottomUp(packed))
                source.moveTop(double(whole->height()) - ySrc - srcHeight);
            m_gdi.blit(*whole, source, destination, SRCCOPY);
        }
        return;
    }
    const auto image = bmp::decodePackedDib(packed);
    if (!image || image->isNull())
        return;
    if (function == META_STRETCHDIB && dibIsBottomUp(packed))
        source.moveTop(double(image->height()) - ySrc - srcHeight);
    m_gdi.blit(*image, source, destination, rop);
}

} // namespace

void playPlaceable(const Document &document, Gdi &gdi)
{
    WmfPlayer(document, gdi).play();
}

} // namespace picture::metafile::detail
