#include "Players.h"

#include "Charset.h"
#include "Document.h"
#include "Gdi.h"
#include "RecordReader.h"
#include "picture/bmp/Bmp.h"

#include <cmath>

namespace picture::metafile::detail {
namespace {

QPointF readPointL(RecordReader &r)
{
    const qint32 x = r.i32();
    const qint32 y = r.i32();
    return QPointF(x, y);
}

QRectF readRectL(RecordReader &r)
{
    const qint32 left = r.i32();
    const qint32 top = r.i32();
    const qint32 right = r.i32();
    const qint32 bottom = r.i32();
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QColor readColorRef(RecordReader &r)
{
    const quint32 c = r.u32();
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QTransform readXForm(RecordReader &r)
{
    const float m11 = r.f32();
    const float m12 = r.f32();
    const float m21 = r.f32();
    const float m22 = r.f32();
    const float dx = r.f32();
    const float dy = r.f32();
    return QTransform(m11, m12, m21, m22, dx, dy);
}

// The points of a poly record: count, then 32- or 16-bit pairs. Empty when they do
// not fit the record.
std::vector<QPointF> readPoints(RecordReader &r, quint32 count, bool shortPoints)
{
    std::vector<QPointF> points;
    if (!r.has(count, shortPoints ? 4 : 8))
        return points;
    points.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        if (shortPoints) {
            const qint16 x = r.i16();
            const qint16 y = r.i16();
            points.emplace_back(x, y);
        } else {
            points.push_back(readPointL(r));
        }
    }
    return points;
}

// RGNDATA: a 32-byte header, then rectangles in device units.
std::optional<QPainterPath> readRegion(RecordReader &r, quint32 byteCount)
{
    const qsizetype start = r.position();
    const quint32 headerSize = r.u32();
    r.u32(); // type
    const quint32 count = r.u32();
    r.u32(); // size hint
    r.skip(16);
    if (!r.ok() || headerSize != 32 || byteCount < 32 || !r.has(count, 16)
        || qint64(count) * 16 > qint64(byteCount) - 32)
        return std::nullopt;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (quint32 i = 0; i < count; ++i) {
        const QRectF rect = readRectL(r);
        if (rect.width() > 0 && rect.height() > 0)
            path.addRect(rect);
    }
    r.seek(start + byteCount);
    return path;
}

QString readUtf16(RecordReader &r, quint32 count)
{
    QString text;
    if (!r.has(count, 2))
        return text;
    text.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        text.append(QChar(r.u16()));
    return text;
}

class EmfPlayer {
public:
    EmfPlayer(const Document &document, Gdi &gdi) : m_document(document), m_gdi(gdi) {}

    void play()
    {
        m_gdi.resizeObjectTable(m_document.handleCount);
        for (const RecordSpan &span : m_document.records) {
            const QByteArrayView record = QByteArrayView(m_document.bytes).sliced(span.offset, span.size);
            if (span.type == EMR_EOF)
                break;
            RecordReader r(record);
            r.seek(8);
            playRecord(span.type, r, record);
        }
    }

private:
    void playRecord(quint32 type, RecordReader &r, QByteArrayView record);
    void poly(quint32 type, RecordReader &r);
    void polyPoly(quint32 type, RecordReader &r);
    void text(quint32 type, RecordReader &r, QByteArrayView record, qsizetype emrText);
    void smallText(RecordReader &r);
    void bitmap(quint32 type, RecordReader &r);
    void createPen(RecordReader &r, bool extended);
    void createBrush(quint32 type, RecordReader &r);
    void createFont(RecordReader &r);

    const Document &m_document;
    Gdi &m_gdi;
};

void EmfPlayer::playRecord(quint32 type, RecordReader &r, QByteArrayView record)
{
    DeviceContext &dc = m_gdi.dc();
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYBEZIER16: case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16:
        poly(type, r);
        break;
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16:
        polyPoly(type, r);
        break;
    case EMR_SETWINDOWEXTEX: case EMR_SETWINDOWORGEX: case EMR_SETVIEWPORTEXTEX: case EMR_SETVIEWPORTORGEX: {
        const QPointF value = readPointL(r);
        if (!r.ok())
            return;
        if (type == EMR_SETWINDOWEXTEX)
            m_gdi.setWindowExt(value);
        else if (type == EMR_SETWINDOWORGEX)
            m_gdi.setWindowOrg(value);
        else if (type == EMR_SETVIEWPORTEXTEX)
            m_gdi.setViewportExt(value);
        else
            m_gdi.setViewportOrg(value);
        break;
    }
    case EMR_SCALEVIEWPORTEXTEX: case EMR_SCALEWINDOWEXTEX: {
        const qint32 xNum = r.i32();
        const qint32 xDenom = r.i32();
        const qint32 yNum = r.i32();
        const qint32 yDenom = r.i32();
        if (!r.ok())
            return;
        if (type == EMR_SCALEVIEWPORTEXTEX)
            m_gdi.scaleViewportExt(xNum, xDenom, yNum, yDenom);
        else
            m_gdi.scaleWindowExt(xNum, xDenom, yNum, yDenom);
        break;
    }
    case EMR_SETPIXELV: {
        const QPointF at = readPointL(r);
        const QColor color = readColorRef(r);
        if (r.ok())
            m_gdi.setPixel(at, color);
        break;
    }
    case EMR_SETMAPMODE: case EMR_SETBKMODE: case EMR_SETPOLYFILLMODE: case EMR_SETTEXTALIGN:
    case EMR_SETARCDIRECTION: {
        const quint32 value = r.u32();
        if (!r.ok())
            return;
        if (type == EMR_SETMAPMODE)
            m_gdi.setMapMode(int(value));
        else if (type == EMR_SETBKMODE)
            dc.opaqueBackground = value == OPAQUE;
        else if (type == EMR_SETPOLYFILLMODE)
            dc.fillRule = value == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
        else if (type == EMR_SETTEXTALIGN)
            dc.textAlign = value;
        else
            dc.clockwiseArcs = value == AD_CLOCKWISE;
        break;
    }
    case EMR_SETTEXTCOLOR: case EMR_SETBKCOLOR: {
        const QColor color = readColorRef(r);
        if (!r.ok())
            return;
        (type == EMR_SETTEXTCOLOR ? dc.textColor : dc.backgroundColor) = color;
        break;
    }
    case EMR_OFFSETCLIPRGN: {
        const QPointF offset = readPointL(r);
        if (r.ok())
            m_gdi.offsetClip(offset);
        break;
    }
    case EMR_MOVETOEX: case EMR_LINETO: {
        const QPointF at = readPointL(r);
        if (!r.ok())
            return;
        if (type == EMR_MOVETOEX)
            m_gdi.moveTo(at);
        else
            m_gdi.lineTo(at);
        break;
    }
    case EMR_EXCLUDECLIPRECT: case EMR_INTERSECTCLIPRECT: {
        const QRectF rect = readRectL(r);
        if (!r.ok())
            return;
        if (type == EMR_EXCLUDECLIPRECT)
            m_gdi.excludeClipRect(rect);
        else
            m_gdi.intersectClipRect(rect);
        break;
    }
    case EMR_SAVEDC:
        m_gdi.saveDc();
        break;
    case EMR_RESTOREDC: {
        const qint32 which = r.i32();
        if (r.ok() && which < 0) // enhanced metafiles only restore relative to the top
            m_gdi.restoreDc(which);
        break;
    }
    case EMR_SETWORLDTRANSFORM: {
        const QTransform transform = readXForm(r);
        if (r.ok())
            m_gdi.setWorldTransform(transform);
        break;
    }
    case EMR_MODIFYWORLDTRANSFORM: {
        const QTransform transform = readXForm(r);
        const quint32 mode = r.u32();
        if (r.ok())
            m_gdi.modifyWorldTransform(transform, mode);
        break;
    }
    case EMR_SELECTOBJECT: {
        const quint32 index = r.u32();
        if (r.ok())
            m_gdi.selectObject(index);
        break;
    }
    case EMR_DELETEOBJECT: {
        const quint32 index = r.u32();
        if (r.ok() && !(index & STOCK_OBJECT))
            m_gdi.deleteObject(index);
        break;
    }
    case EMR_CREATEPEN: case EMR_EXTCREATEPEN:
        createPen(r, type == EMR_EXTCREATEPEN);
        break;
    case EMR_CREATEBRUSHINDIRECT: case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT:
        createBrush(type, r);
        break;
    case EMR_EXTCREATEFONTINDIRECTW:
        createFont(r);
        break;
    case EMR_CREATEPALETTE: {
        const quint32 index = r.u32();
        if (r.ok())
            m_gdi.createObjectAt(index, Palette{});
        break;
    }
    case EMR_ANGLEARC: {
        const QPointF centre = readPointL(r);
        const quint32 radius = r.u32();
        const float start = r.f32();
        const float sweep = r.f32();
        if (r.ok())
            m_gdi.angleArc(centre, radius, start, sweep);
        break;
    }
    case EMR_ELLIPSE: case EMR_RECTANGLE: {
        const QRectF box = readRectL(r);
        if (!r.ok())
            return;
        if (type == EMR_ELLIPSE)
            m_gdi.ellipse(box);
        else
            m_gdi.rectangle(box);
        break;
    }
    case EMR_ROUNDRECT: {
        const QRectF box = readRectL(r);
        const qint32 w = r.i32();
        const qint32 h = r.i32();
        if (r.ok())
            m_gdi.roundRect(box, QSizeF(w, h));
        break;
    }
    case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_ARCTO: {
        const QRectF box = readRectL(r);
        const QPointF start = readPointL(r);
        const QPointF end = readPointL(r);
        if (!r.ok())
            return;
        const Gdi::ArcKind kind = type == EMR_ARC ? Gdi::ArcKind::Arc
            : type == EMR_CHORD                   ? Gdi::ArcKind::Chord
            : type == EMR_PIE                     ? Gdi::ArcKind::Pie
                                                 : Gdi::ArcKind::ArcTo;
        m_gdi.arc(kind, box, start, end);
        break;
    }
    case EMR_BEGINPATH: m_gdi.beginPath(); break;
    case EMR_ENDPATH: m_gdi.endPath(); break;
    case EMR_CLOSEFIGURE: m_gdi.closeFigure(); break;
    case EMR_ABORTPATH: m_gdi.abortPath(); break;
    case EMR_FILLPATH: m_gdi.fillPath(Shape::Fill); break;
    case EMR_STROKEANDFILLPATH: m_gdi.fillPath(Shape::StrokeAndFill); break;
    case EMR_STROKEPATH: m_gdi.fillPath(Shape::Stroke); break;
    case EMR_WIDENPATH: m_gdi.widenPath(); break;
    case EMR_SELECTCLIPPATH: {
        const quint32 mode = r.u32();
        if (r.ok())
            m_gdi.selectClipPath(int(mode));
        break;
    }
    case EMR_EXTSELECTCLIPRGN: {
        const quint32 size = r.u32();
        const quint32 mode = r.u32();
        if (!r.ok())
            return;
        if (size < 32) {
            m_gdi.selectClipRegion(nullptr, int(mode));
            return;
        }
        if (const auto region = readRegion(r, size))
            m_gdi.selectClipRegion(&*region, int(mode));
        break;
    }
    case EMR_FILLRGN: case EMR_PAINTRGN: {
        r.skip(16);
        const quint32 size = r.u32();
        const quint32 brushIndex = type == EMR_FILLRGN ? r.u32() : 0;
        if (!r.ok())
            return;
        Brush brush = dc.brush;
        if (type == EMR_FILLRGN) {
            const Object *object = m_gdi.object(brushIndex);
            const auto *selected = object ? std::get_if<Brush>(object) : nullptr;
            if (!selected)
                return;
            brush = *selected;
        }
        if (const auto region = readRegion(r, size))
            m_gdi.fillDeviceRegion(*region, brush);
        break;
    }
    case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW:
        text(type, r, record, 36);
        break;
    case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: {
        r.skip(28);
        const quint32 count = r.u32();
        if (!r.ok() || !r.has(count, 40))
            return;
        for (quint32 i = 0; i < count; ++i)
            text(type == EMR_POLYTEXTOUTA ? EMR_EXTTEXTOUTA : EMR_EXTTEXTOUTW, r, record, 40 + 40 * qsizetype(i));
        break;
    }
    case EMR_SMALLTEXTOUT:
        smallText(r);
        break;
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_SETDIBITSTODEVICE: case EMR_STRETCHDIBITS:
    case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
        bitmap(type, r);
        break;
    default:
        // Comments (EMF+ among them), palettes, colour management, mapper flags and
        // the rest change nothing we draw.
        break;
    }
}

void EmfPlayer::poly(quint32 type, RecordReader &r)
{
    r.skip(16); // bounds
    const quint32 count = r.u32();
    const bool shortPoints = type >= EMR_POLYBEZIER16;
    const std::vector<QPointF> points = readPoints(r, count, shortPoints);
    if (!r.ok() || points.size() != count || points.empty())
        return;
    switch (shortPoints ? type - (EMR_POLYBEZIER16 - EMR_POLYBEZIER) : type) {
    case EMR_POLYBEZIER: m_gdi.polyBezier(points); break;
    case EMR_POLYGON: m_gdi.polygon(points); break;
    case EMR_POLYLINE: m_gdi.polyline(points); break;
    case EMR_POLYBEZIERTO: m_gdi.polyBezierTo(points); break;
    case EMR_POLYLINETO: m_gdi.polylineTo(points); break;
    default: break;
    }
}

void EmfPlayer::polyPoly(quint32 type, RecordReader &r)
{
    r.skip(16); // bounds
    const quint32 polygons = r.u32();
    const quint32 total = r.u32();
    if (!r.ok() || !r.has(polygons, 4))
        return;
    std::vector<quint32> counts;
    counts.reserve(polygons);
    quint64 sum = 0;
    for (quint32 i = 0; i < polygons; ++i) {
        counts.push_back(r.u32());
        sum += counts.back();
    }
    if (sum != total)
        return;
    const bool shortPoints = type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16;
    const std::vector<QPointF> points = readPoints(r, total, shortPoints);
    if (!r.ok() || points.size() != total)
        return;
    if (type == EMR_POLYPOLYGON || type == EMR_POLYPOLYGON16)
        m_gdi.polyPolygon(points, counts);
    else
        m_gdi.polyPolyline(points, counts);
}

void EmfPlayer::text(quint32 type, RecordReader &r, QByteArrayView record, qsizetype emrText)
{
    RecordReader t(record);
    t.seek(emrText);
    const QPointF reference = readPointL(t);
    const quint32 count = t.u32();
    const quint32 offString = t.u32();
    const quint32 options = t.u32();
    const QRectF rect = readRectL(t);
    const quint32 offDx = t.u32();
    if (!t.ok())
        return r.fail(), void();
    if (options & ETO_GLYPH_INDEX) // font-specific glyph numbers, not characters
        return;

    const qint64 unit = type == EMR_EXTTEXTOUTW ? 2 : 1;
    const QByteArrayView bytes = t.sliceAt(offString, qint64(count) * unit);
    if (count > 0 && bytes.isEmpty())
        return;
    QString string;
    if (type == EMR_EXTTEXTOUTW) {
        RecordReader s(bytes);
        string = readUtf16(s, count);
    } else {
        string = decodeCharsetText(bytes, m_gdi.dc().font.charset);
    }

    std::vector<double> advances;
    const qint64 stride = (options & ETO_PDY) ? 2 : 1;
    const QByteArrayView dx = offDx ? t.sliceAt(offDx, qint64(count) * stride * 4) : QByteArrayView();
    if (!dx.isEmpty() && string.size() == qsizetype(count)) {
        RecordReader d(dx);
        advances.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            advances.push_back(d.i32());
            if (stride == 2)
                d.i32();
        }
    }
    std::optional<QRectF> clip;
    if (options & (ETO_OPAQUE | ETO_CLIPPED))
        clip = rect;
    m_gdi.textOut(reference, string, advances, options, clip);
}

void EmfPlayer::smallText(RecordReader &r)
{
    const QPointF reference = readPointL(r);
    const quint32 count = r.u32();
    const quint32 options = r.u32();
    r.skip(12); // graphics mode, scales
    std::optional<QRectF> rect;
    if (!(options & ETO_NO_RECT))
        rect = readRectL(r);
    if (!r.ok())
        return;
    QString string;
    if (options & ETO_SMALL_CHARS) { // one byte per character
        const QByteArrayView bytes = r.bytes(count);
        string = decodeCharsetText(bytes, m_gdi.dc().font.charset);
    } else {
        if (!r.has(count, 2))
            return;
        string = readUtf16(r, count);
    }
    if (!r.ok())
        return;
    if (rect && !(options & (ETO_OPAQUE | ETO_CLIPPED)))
        rect.reset();
    m_gdi.textOut(reference, string, {}, options, rect);
}

void EmfPlayer::bitmap(quint32 type, RecordReader &r)
{
    r.skip(16); // bounds
    const qint32 xDest = r.i32();
    const qint32 yDest = r.i32();
    qint32 cxDest = 0, cyDest = 0, xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0;
    quint32 rop = SRCCOPY, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
    quint32 firstScan = 0, scans = 0;
    double srcScaleX = 1, srcScaleY = 1;

    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
        xSrc = r.i32();
        ySrc = r.i32();
        cxSrc = r.i32();
        cySrc = r.i32();
        offBmi = r.u32();
        cbBmi = r.u32();
        offBits = r.u32();
        cbBits = r.u32();
        r.u32(); // colour usage
        if (type == EMR_STRETCHDIBITS) {
            rop = r.u32();
            cxDest = r.i32();
            cyDest = r.i32();
        } else {
            firstScan = r.u32();
            scans = r.u32();
            cxDest = cxSrc;
            cyDest = cySrc;
        }
    } else {
        cxDest = r.i32();
        cyDest = r.i32();
        rop = r.u32();
        xSrc = r.i32();
        ySrc = r.i32();
        const QTransform xformSrc = readXForm(r);
        r.u32(); // background colour
        r.u32(); // colour usage
        offBmi = r.u32();
        cbBmi = r.u32();
        offBits = r.u32();
        cbBits = r.u32();
        if (type == EMR_BITBLT) {
            if (std::isfinite(xformSrc.m11()) && std::isfinite(xformSrc.m22())) {
                srcScaleX = xformSrc.m11() == 0 ? 1 : std::abs(xformSrc.m11());
                srcScaleY = xformSrc.m22() == 0 ? 1 : std::abs(xformSrc.m22());
            }
            cxSrc = cxDest;
            cySrc = cyDest;
        } else {
            cxSrc = r.i32();
            cySrc = r.i32();
        }
    }
    if (!r.ok())
        return;

    const QRectF destination(xDest, yDest, cxDest, cyDest);
    if (cbBmi == 0) {
        // A pattern-only operation.
        if (type == EMR_BITBLT || type == EMR_STRETCHBLT)
            m_gdi.blit(QImage(), QRectF(), destination, rop);
        return;
    }
    const QByteArrayView header = r.sliceAt(offBmi, cbBmi);
    const QByteArrayView bits = r.sliceAt(offBits, cbBits);
    if (header.isEmpty() || (cbBits > 0 && bits.isEmpty()))
        return;

    std::optional<QImage> image;
    qint64 stripTop = 0;
    if (type == EMR_SETDIBITSTODEVICE)
        image = decodeDibStrip(header, bits, firstScan, scans, &stripTop);
    else
        image = bmp::decodeDib(header, bits);
    if (!image || image->isNull())
        return;

    // DIB-bits records count source rows from the bottom of a bottom-up picture.
    QRectF source(xSrc, ySrc, cxSrc * srcScaleX, cySrc * srcScaleY);
    if (type == EMR_STRETCHDIBITS || type == EMR_SETDIBITSTODEVICE) {
        if (dibIsBottomUp(header))
            source.moveTop(double(dibRows(header)) - ySrc - cySrc);
        if (type == EMR_SETDIBITSTODEVICE) {
            // Keep only the rows the strip holds; the destination follows 1:1.
            const QRectF strip(source.left(), double(stripTop), source.width(), image->height());
            const QRectF kept = source.intersected(strip);
            if (kept.isEmpty())
                return;
            const QRectF placed(destination.left() + (kept.left() - source.left()),
                                destination.top() + (kept.top() - source.top()), kept.width(), kept.height());
            m_gdi.blit(*image, kept.translated(0, -double(stripTop)), placed, SRCCOPY);
            return;
        }
    }

    if (type == EMR_ALPHABLEND) {
        // The blend function takes the raster operation's place.
        const int constantAlpha = int((rop >> 16) & 0xFF);
        const bool perPixel = ((rop >> 24) & 0xFF) == AC_SRC_ALPHA;
        m_gdi.alphaBlend(*image, source, destination, constantAlpha, perPixel);
    } else if (type == EMR_TRANSPARENTBLT) {
        QImage keyed = image->convertToFormat(QImage::Format_ARGB32);
        const QRgb key = qRgb(int(rop & 0xFF), int((rop >> 8) & 0xFF), int((rop >> 16) & 0xFF));
        for (int y = 0; y < keyed.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
            for (int x = 0; x < keyed.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                    line[x] = 0;
            }
        }
        m_gdi.alphaBlend(keyed, source, destination, 255, true);
    } else {
        m_gdi.blit(*image, source, destination, rop);
    }
}

void EmfPlayer::createPen(RecordReader &r, bool extended)
{
    const quint32 index = r.u32();
    Pen pen;
    if (extended) {
        r.skip(16); // brush bitmap of a patterned pen: drawn with its colour instead
        pen.style = r.u32();
        const quint32 width = r.u32();
        const quint32 brushStyle = r.u32();
        pen.color = readColorRef(r);
        r.u32(); // hatch
        const quint32 entries = r.u32();
        if (!r.ok())
            return;
        pen.cosmetic = (pen.style & PS_GEOMETRIC) == 0;
        pen.width = pen.cosmetic ? 0 : double(width);
        if (brushStyle == BS_NULL)
            pen.style = PS_NULL;
        if ((pen.style & PS_STYLE_MASK) == PS_USERSTYLE && r.has(entries, 4)) {
            for (quint32 i = 0; i < std::min<quint32>(entries, 16); ++i)
                pen.userDashes.append(r.u32());
        }
    } else {
        pen.style = r.u32();
        const qint32 width = r.i32();
        r.i32();
        pen.color = readColorRef(r);
        if (!r.ok())
            return;
        pen.style &= PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK;
        pen.cosmetic = false;
        pen.width = std::max(0, width);
    }
    m_gdi.createObjectAt(index, pen);
}

void EmfPlayer::createBrush(quint32 type, RecordReader &r)
{
    const quint32 index = r.u32();
    Brush brush;
    if (type == EMR_CREATEBRUSHINDIRECT) {
        const quint32 style = r.u32();
        brush.color = readColorRef(r);
        brush.hatch = int(r.u32());
        if (!r.ok())
            return;
        brush.kind = style == BS_NULL ? Brush::Kind::Null : style == BS_HATCHED ? Brush::Kind::Hatched : Brush::Kind::Solid;
    } else {
        r.u32(); // colour usage
        const quint32 offBmi = r.u32();
        const quint32 cbBmi = r.u32();
        const quint32 offBits = r.u32();
        const quint32 cbBits = r.u32();
        if (!r.ok())
            return;
        brush.color = Qt::black;
        if (const auto image = bmp::decodeDib(r.sliceAt(offBmi, cbBmi), r.sliceAt(offBits, cbBits))) {
            brush.kind = Brush::Kind::Pattern;
            brush.pattern = *image;
        }
    }
    m_gdi.createObjectAt(index, brush);
}

void EmfPlayer::createFont(RecordReader &r)
{
    const quint32 index = r.u32();
    Font font;
    font.height = r.i32();
    font.width = r.i32();
    font.escapement = r.i32();
    r.i32(); // orientation follows escapement on our devices
    font.weight = r.i32();
    font.italic = r.u8() != 0;
    font.underline = r.u8() != 0;
    font.strikeOut = r.u8() != 0;
    font.charset = r.u8();
    r.skip(3);
    font.pitchAndFamily = r.u8();
    const QString face = readUtf16(r, 32);
    if (!r.ok())
        return;
    font.face = face.left(face.indexOf(QChar(0)) < 0 ? face.size() : face.indexOf(QChar(0)));
    m_gdi.createObjectAt(index, font);
}

} // namespace

void playEnhanced(const Document &document, Gdi &gdi)
{
    EmfPlayer(document, gdi).play();
}

} // namespace picture::metafile::detail
