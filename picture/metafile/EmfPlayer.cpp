#include "Players.h"

#include "Charset.h"
#include "Document.h"
#include "Gdi.h"
#include "RecordReader.h"
#include "picture/bmp/Bmp.h"

#include <cmath>

namespace picture::metafile::detail {
namespace {

enum EmfRecord : quint32 {
    EmrHeader = 1, EmrPolyBezier, EmrPolygon, EmrPolyline, EmrPolyBezierTo, EmrPolylineTo,
    EmrPolyPolyline, EmrPolyPolygon, EmrSetWindowExtEx, EmrSetWindowOrgEx, EmrSetViewportExtEx,
    EmrSetViewportOrgEx, EmrSetBrushOrgEx, EmrEof, EmrSetPixelV, EmrSetMapperFlags, EmrSetMapMode,
    EmrSetBkMode, EmrSetPolyFillMode, EmrSetRop2, EmrSetStretchBltMode, EmrSetTextAlign,
    EmrSetColorAdjustment, EmrSetTextColor, EmrSetBkColor, EmrOffsetClipRgn, EmrMoveToEx,
    EmrSetMetaRgn, EmrExcludeClipRect, EmrIntersectClipRect, EmrScaleViewportExtEx,
    EmrScaleWindowExtEx, EmrSaveDc, EmrRestoreDc, EmrSetWorldTransform, EmrModifyWorldTransform,
    EmrSelectObject, EmrCreatePen, EmrCreateBrushIndirect, EmrDeleteObject, EmrAngleArc, EmrEllipse,
    EmrRectangle, EmrRoundRect, EmrArc, EmrChord, EmrPie, EmrSelectPalette, EmrCreatePalette,
    EmrSetPaletteEntries, EmrResizePalette, EmrRealizePalette, EmrExtFloodFill, EmrLineTo, EmrArcTo,
    EmrPolyDraw, EmrSetArcDirection, EmrSetMiterLimit, EmrBeginPath, EmrEndPath, EmrCloseFigure,
    EmrFillPath, EmrStrokeAndFillPath, EmrStrokePath, EmrFlattenPath, EmrWidenPath,
    EmrSelectClipPath, EmrAbortPath,
    EmrGdiComment = 70, EmrFillRgn, EmrFrameRgn, EmrInvertRgn, EmrPaintRgn, EmrExtSelectClipRgn,
    EmrBitBlt, EmrStretchBlt, EmrMaskBlt, EmrPlgBlt, EmrSetDiBitsToDevice, EmrStretchDiBits,
    EmrExtCreateFontIndirectW, EmrExtTextOutA, EmrExtTextOutW, EmrPolyBezier16, EmrPolygon16,
    EmrPolyline16, EmrPolyBezierTo16, EmrPolylineTo16, EmrPolyPolyline16, EmrPolyPolygon16,
    EmrPolyDraw16, EmrCreateMonoBrush, EmrCreateDibPatternBrushPt, EmrExtCreatePen, EmrPolyTextOutA,
    EmrPolyTextOutW,
    EmrSmallTextOut = 108,
    EmrAlphaBlend = 114,
    EmrTransparentBlt = 116,
};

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
            if (span.type == EmrEof)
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
    case EmrPolyBezier: case EmrPolygon: case EmrPolyline: case EmrPolyBezierTo: case EmrPolylineTo:
    case EmrPolyBezier16: case EmrPolygon16: case EmrPolyline16: case EmrPolyBezierTo16:
    case EmrPolylineTo16:
        poly(type, r);
        break;
    case EmrPolyPolyline: case EmrPolyPolygon: case EmrPolyPolyline16: case EmrPolyPolygon16:
        polyPoly(type, r);
        break;
    case EmrSetWindowExtEx: case EmrSetWindowOrgEx: case EmrSetViewportExtEx: case EmrSetViewportOrgEx: {
        const QPointF value = readPointL(r);
        if (!r.ok())
            return;
        if (type == EmrSetWindowExtEx)
            m_gdi.setWindowExt(value);
        else if (type == EmrSetWindowOrgEx)
            m_gdi.setWindowOrg(value);
        else if (type == EmrSetViewportExtEx)
            m_gdi.setViewportExt(value);
        else
            m_gdi.setViewportOrg(value);
        break;
    }
    case EmrScaleViewportExtEx: case EmrScaleWindowExtEx: {
        const qint32 xNum = r.i32();
        const qint32 xDenom = r.i32();
        const qint32 yNum = r.i32();
        const qint32 yDenom = r.i32();
        if (!r.ok())
            return;
        if (type == EmrScaleViewportExtEx)
            m_gdi.scaleViewportExt(xNum, xDenom, yNum, yDenom);
        else
            m_gdi.scaleWindowExt(xNum, xDenom, yNum, yDenom);
        break;
    }
    case EmrSetPixelV: {
        const QPointF at = readPointL(r);
        const QColor color = readColorRef(r);
        if (r.ok())
            m_gdi.setPixel(at, color);
        break;
    }
    case EmrSetMapMode: case EmrSetBkMode: case EmrSetPolyFillMode: case EmrSetTextAlign:
    case EmrSetArcDirection: {
        const quint32 value = r.u32();
        if (!r.ok())
            return;
        if (type == EmrSetMapMode)
            m_gdi.setMapMode(int(value));
        else if (type == EmrSetBkMode)
            dc.opaqueBackground = value == 2;
        else if (type == EmrSetPolyFillMode)
            dc.fillRule = value == 2 ? Qt::WindingFill : Qt::OddEvenFill;
        else if (type == EmrSetTextAlign)
            dc.textAlign = value;
        else
            dc.clockwiseArcs = value == 2;
        break;
    }
    case EmrSetTextColor: case EmrSetBkColor: {
        const QColor color = readColorRef(r);
        if (!r.ok())
            return;
        (type == EmrSetTextColor ? dc.textColor : dc.backgroundColor) = color;
        break;
    }
    case EmrOffsetClipRgn: {
        const QPointF offset = readPointL(r);
        if (r.ok())
            m_gdi.offsetClip(offset);
        break;
    }
    case EmrMoveToEx: case EmrLineTo: {
        const QPointF at = readPointL(r);
        if (!r.ok())
            return;
        if (type == EmrMoveToEx)
            m_gdi.moveTo(at);
        else
            m_gdi.lineTo(at);
        break;
    }
    case EmrExcludeClipRect: case EmrIntersectClipRect: {
        const QRectF rect = readRectL(r);
        if (!r.ok())
            return;
        if (type == EmrExcludeClipRect)
            m_gdi.excludeClipRect(rect);
        else
            m_gdi.intersectClipRect(rect);
        break;
    }
    case EmrSaveDc:
        m_gdi.saveDc();
        break;
    case EmrRestoreDc: {
        const qint32 which = r.i32();
        if (r.ok() && which < 0) // enhanced metafiles only restore relative to the top
            m_gdi.restoreDc(which);
        break;
    }
    case EmrSetWorldTransform: {
        const QTransform transform = readXForm(r);
        if (r.ok())
            m_gdi.setWorldTransform(transform);
        break;
    }
    case EmrModifyWorldTransform: {
        const QTransform transform = readXForm(r);
        const quint32 mode = r.u32();
        if (r.ok())
            m_gdi.modifyWorldTransform(transform, mode);
        break;
    }
    case EmrSelectObject: {
        const quint32 index = r.u32();
        if (r.ok())
            m_gdi.selectObject(index);
        break;
    }
    case EmrDeleteObject: {
        const quint32 index = r.u32();
        if (r.ok() && !(index & 0x80000000u))
            m_gdi.deleteObject(index);
        break;
    }
    case EmrCreatePen: case EmrExtCreatePen:
        createPen(r, type == EmrExtCreatePen);
        break;
    case EmrCreateBrushIndirect: case EmrCreateMonoBrush: case EmrCreateDibPatternBrushPt:
        createBrush(type, r);
        break;
    case EmrExtCreateFontIndirectW:
        createFont(r);
        break;
    case EmrCreatePalette: {
        const quint32 index = r.u32();
        if (r.ok())
            m_gdi.createObjectAt(index, Palette{});
        break;
    }
    case EmrAngleArc: {
        const QPointF centre = readPointL(r);
        const quint32 radius = r.u32();
        const float start = r.f32();
        const float sweep = r.f32();
        if (r.ok())
            m_gdi.angleArc(centre, radius, start, sweep);
        break;
    }
    case EmrEllipse: case EmrRectangle: {
        const QRectF box = readRectL(r);
        if (!r.ok())
            return;
        if (type == EmrEllipse)
            m_gdi.ellipse(box);
        else
            m_gdi.rectangle(box);
        break;
    }
    case EmrRoundRect: {
        const QRectF box = readRectL(r);
        const qint32 w = r.i32();
        const qint32 h = r.i32();
        if (r.ok())
            m_gdi.roundRect(box, QSizeF(w, h));
        break;
    }
    case EmrArc: case EmrChord: case EmrPie: case EmrArcTo: {
        const QRectF box = readRectL(r);
        const QPointF start = readPointL(r);
        const QPointF end = readPointL(r);
        if (!r.ok())
            return;
        const Gdi::ArcKind kind = type == EmrArc ? Gdi::ArcKind::Arc
            : type == EmrChord                   ? Gdi::ArcKind::Chord
            : type == EmrPie                     ? Gdi::ArcKind::Pie
                                                 : Gdi::ArcKind::ArcTo;
        m_gdi.arc(kind, box, start, end);
        break;
    }
    case EmrBeginPath: m_gdi.beginPath(); break;
    case EmrEndPath: m_gdi.endPath(); break;
    case EmrCloseFigure: m_gdi.closeFigure(); break;
    case EmrAbortPath: m_gdi.abortPath(); break;
    case EmrFillPath: m_gdi.fillPath(Shape::Fill); break;
    case EmrStrokeAndFillPath: m_gdi.fillPath(Shape::StrokeAndFill); break;
    case EmrStrokePath: m_gdi.fillPath(Shape::Stroke); break;
    case EmrWidenPath: m_gdi.widenPath(); break;
    case EmrSelectClipPath: {
        const quint32 mode = r.u32();
        if (r.ok())
            m_gdi.selectClipPath(int(mode));
        break;
    }
    case EmrExtSelectClipRgn: {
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
    case EmrFillRgn: case EmrPaintRgn: {
        r.skip(16);
        const quint32 size = r.u32();
        const quint32 brushIndex = type == EmrFillRgn ? r.u32() : 0;
        if (!r.ok())
            return;
        Brush brush = dc.brush;
        if (type == EmrFillRgn) {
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
    case EmrExtTextOutA: case EmrExtTextOutW:
        text(type, r, record, 36);
        break;
    case EmrPolyTextOutA: case EmrPolyTextOutW: {
        r.skip(28);
        const quint32 count = r.u32();
        if (!r.ok() || !r.has(count, 40))
            return;
        for (quint32 i = 0; i < count; ++i)
            text(type == EmrPolyTextOutA ? EmrExtTextOutA : EmrExtTextOutW, r, record, 40 + 40 * qsizetype(i));
        break;
    }
    case EmrSmallTextOut:
        smallText(r);
        break;
    case EmrBitBlt: case EmrStretchBlt: case EmrSetDiBitsToDevice: case EmrStretchDiBits:
    case EmrAlphaBlend: case EmrTransparentBlt:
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
    const bool shortPoints = type >= EmrPolyBezier16;
    const std::vector<QPointF> points = readPoints(r, count, shortPoints);
    if (!r.ok() || points.size() != count || points.empty())
        return;
    switch (shortPoints ? type - (EmrPolyBezier16 - EmrPolyBezier) : type) {
    case EmrPolyBezier: m_gdi.polyBezier(points); break;
    case EmrPolygon: m_gdi.polygon(points); break;
    case EmrPolyline: m_gdi.polyline(points); break;
    case EmrPolyBezierTo: m_gdi.polyBezierTo(points); break;
    case EmrPolylineTo: m_gdi.polylineTo(points); break;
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
    const bool shortPoints = type == EmrPolyPolyline16 || type == EmrPolyPolygon16;
    const std::vector<QPointF> points = readPoints(r, total, shortPoints);
    if (!r.ok() || points.size() != total)
        return;
    if (type == EmrPolyPolygon || type == EmrPolyPolygon16)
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
    if (options & 0x10) // ETO_GLYPH_INDEX: font-specific glyph numbers, not characters
        return;

    const qint64 unit = type == EmrExtTextOutW ? 2 : 1;
    const QByteArrayView bytes = t.sliceAt(offString, qint64(count) * unit);
    if (count > 0 && bytes.isEmpty())
        return;
    QString string;
    if (type == EmrExtTextOutW) {
        RecordReader s(bytes);
        string = readUtf16(s, count);
    } else {
        string = decodeCharsetText(bytes, m_gdi.dc().font.charset);
    }

    std::vector<double> advances;
    const qint64 stride = (options & TextPdy) ? 2 : 1;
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
    if (options & (TextOpaque | TextClipped))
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
    if (!(options & 0x100)) // ETO_NO_RECT
        rect = readRectL(r);
    if (!r.ok())
        return;
    QString string;
    if (options & 0x200) { // ETO_SMALL_CHARS: one byte per character
        const QByteArrayView bytes = r.bytes(count);
        string = decodeCharsetText(bytes, m_gdi.dc().font.charset);
    } else {
        if (!r.has(count, 2))
            return;
        string = readUtf16(r, count);
    }
    if (!r.ok())
        return;
    if (rect && !(options & (TextOpaque | TextClipped)))
        rect.reset();
    m_gdi.textOut(reference, string, {}, options, rect);
}

void EmfPlayer::bitmap(quint32 type, RecordReader &r)
{
    r.skip(16); // bounds
    const qint32 xDest = r.i32();
    const qint32 yDest = r.i32();
    qint32 cxDest = 0, cyDest = 0, xSrc = 0, ySrc = 0, cxSrc = 0, cySrc = 0;
    quint32 rop = 0x00CC0020, offBmi = 0, cbBmi = 0, offBits = 0, cbBits = 0;
    quint32 firstScan = 0, scans = 0;
    double srcScaleX = 1, srcScaleY = 1;

    if (type == EmrStretchDiBits || type == EmrSetDiBitsToDevice) {
        xSrc = r.i32();
        ySrc = r.i32();
        cxSrc = r.i32();
        cySrc = r.i32();
        offBmi = r.u32();
        cbBmi = r.u32();
        offBits = r.u32();
        cbBits = r.u32();
        r.u32(); // colour usage
        if (type == EmrStretchDiBits) {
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
        if (type == EmrBitBlt) {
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
        if (type == EmrBitBlt || type == EmrStretchBlt)
            m_gdi.blit(QImage(), QRectF(), destination, rop);
        return;
    }
    const QByteArrayView header = r.sliceAt(offBmi, cbBmi);
    const QByteArrayView bits = r.sliceAt(offBits, cbBits);
    if (header.isEmpty() || (cbBits > 0 && bits.isEmpty()))
        return;

    std::optional<QImage> image;
    qint64 stripTop = 0;
    if (type == EmrSetDiBitsToDevice)
        image = decodeDibStrip(header, bits, firstScan, scans, &stripTop);
    else
        image = bmp::decodeDib(header, bits);
    if (!image || image->isNull())
        return;

    // DIB-bits records count source rows from the bottom of a bottom-up picture.
    QRectF source(xSrc, ySrc, cxSrc * srcScaleX, cySrc * srcScaleY);
    if (type == EmrStretchDiBits || type == EmrSetDiBitsToDevice) {
        if (dibIsBottomUp(header))
            source.moveTop(double(dibRows(header)) - ySrc - cySrc);
        if (type == EmrSetDiBitsToDevice) {
            // Keep only the rows the strip holds; the destination follows 1:1.
            const QRectF strip(source.left(), double(stripTop), source.width(), image->height());
            const QRectF kept = source.intersected(strip);
            if (kept.isEmpty())
                return;
            const QRectF placed(destination.left() + (kept.left() - source.left()),
                                destination.top() + (kept.top() - source.top()), kept.width(), kept.height());
            m_gdi.blit(*image, kept.translated(0, -double(stripTop)), placed, 0x00CC0020);
            return;
        }
    }

    if (type == EmrAlphaBlend) {
        const int constantAlpha = int((rop >> 16) & 0xFF);
        const bool perPixel = ((rop >> 24) & 0xFF) == 1;
        m_gdi.alphaBlend(*image, source, destination, constantAlpha, perPixel);
    } else if (type == EmrTransparentBlt) {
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
        pen.cosmetic = (pen.style & PenGeometric) == 0;
        pen.width = pen.cosmetic ? 0 : double(width);
        if (brushStyle == 1) // BS_NULL
            pen.style = PenNull;
        if ((pen.style & PenStyleMask) == PenUserStyle && r.has(entries, 4)) {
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
        pen.style &= PenStyleMask | PenEndCapMask | PenJoinMask;
        pen.cosmetic = false;
        pen.width = std::max(0, width);
    }
    m_gdi.createObjectAt(index, pen);
}

void EmfPlayer::createBrush(quint32 type, RecordReader &r)
{
    const quint32 index = r.u32();
    Brush brush;
    if (type == EmrCreateBrushIndirect) {
        const quint32 style = r.u32();
        brush.color = readColorRef(r);
        brush.hatch = int(r.u32());
        if (!r.ok())
            return;
        brush.kind = style == 1 ? Brush::Kind::Null : style == 2 ? Brush::Kind::Hatched : Brush::Kind::Solid;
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
