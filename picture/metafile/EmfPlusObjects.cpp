/*
 * Turns the bytes of EMF+ objects into values Qt can draw with: brushes, pens, paths, regions,
 * images, fonts and string formats. readObject picks the reader by object type; each reader walks
 * its bytes front to back with a ByteReader and answers nullopt once something does not fit or is
 * not supported. Objects nest: a pen ends with a brush and may carry line caps, a brush may hold
 * an image or a path, and a region is a tree of nodes. Optional parts must be consumed in file
 * order, even those not drawn.
 */
#include "picture/metafile/EmfPlusObjects.h"

#include <QBuffer>
#include <QImageReader>
#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>

namespace picture::metafile::detail::plus {
namespace {

enum BrushType : quint32 { SolidColor = 0, HatchFill = 1, TextureFill = 2, PathGradient = 3, LinearGradient = 4 };

// Optional parts of a gradient or texture brush.
enum BrushDataFlags : quint32 {
    BrushDataPath = 0x01,
    BrushDataTransform = 0x02,
    BrushDataPresetColors = 0x04,
    BrushDataBlendFactorsH = 0x08,
    BrushDataBlendFactorsV = 0x10,
    BrushDataFocusScales = 0x40,
};

// Optional parts of a pen, in the order they follow its width.
enum PenDataFlags : quint32 {
    PenDataTransform = 0x0001,
    PenDataStartCap = 0x0002,
    PenDataEndCap = 0x0004,
    PenDataJoin = 0x0008,
    PenDataMiterLimit = 0x0010,
    PenDataLineStyle = 0x0020,
    PenDataDashedLineCap = 0x0040,
    PenDataDashedLineOffset = 0x0080,
    PenDataDashedLine = 0x0100,
    PenDataNonCenter = 0x0200,
    PenDataCompoundLine = 0x0400,
    PenDataCustomStartCap = 0x0800,
    PenDataCustomEndCap = 0x1000,
};

enum PathPointFlags : quint32 { PathRelative = 0x0800, PathRle = 0x1000, PathCompressed = 0x4000 };

enum RegionNode : quint32 {
    RegionAnd = 1, RegionUnion = 2, RegionXor = 3, RegionExclude = 4, RegionComplement = 5,
    RegionRect = 0x10000000, RegionPath = 0x10000001, RegionEmpty = 0x10000002, RegionInfinite = 0x10000003,
};

// Dashes of the preset line styles, in pen widths: dash, dot, dash-dot, dash-dot-dot.
const QList<qreal> PresetDashes[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};

// Counts of an array of items of itemSize bytes that must fit in what is left.
bool countFits(const ByteReader &r, quint32 count, qint64 itemSize)
{
    return r.has(count, itemSize);
}

// Reads count floats, failing on NaN or infinity so that later clamps, sorts and gradient stops
// work on finite numbers.
std::optional<std::vector<float>> readFloats(ByteReader &r, quint32 count)
{
    // Checked before the vector is sized, so a huge count in a short record fails here instead of
    // allocating memory for it.
    if (!countFits(r, count, 4))
        return std::nullopt;
    std::vector<float> values(count);
    for (float &v : values) {
        if (!r.read(v) || !std::isfinite(v))
            return std::nullopt;
    }
    return values;
}

std::optional<std::vector<QColor>> readColors(ByteReader &r, quint32 count)
{
    if (!countFits(r, count, 4))
        return std::nullopt;
    std::vector<QColor> colors;
    colors.reserve(count);
    for (quint32 i = 0; i < count; ++i)
        colors.push_back(argb(*r.u32()));
    return colors;
}

// Blends each channel, alpha included: 0 and 200 at t = 0.25 give 50. Clamping t keeps the result
// within the 0..255 that QColor accepts, even for factors outside 0..1.
QColor mix(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    auto lerp = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

QGradient::Spread spreadOf(qint32 wrap)
{
    switch (wrap) {
    case 0: return QGradient::RepeatSpread; // tile
    case 1: case 2: case 3: return QGradient::ReflectSpread; // flipped tiles
    default: return QGradient::PadSpread; // clamp
    }
}

// Qt has far fewer patterns than the file has hatch styles, so several styles share one. The
// percentages go by density: Dense7 is Qt's sparsest pattern and Dense1 its heaviest, so the
// numbers fall as the percentage rises.
Qt::BrushStyle hatchStyleOf(quint32 style)
{
    switch (style) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;
    case 3: return Qt::BDiagPattern;
    case 4: return Qt::CrossPattern;
    case 5: return Qt::DiagCrossPattern;
    case 6: return Qt::Dense7Pattern;  // 5 %
    case 7: return Qt::Dense6Pattern;  // 10 %
    case 8: return Qt::Dense6Pattern;  // 20 %
    case 9: return Qt::Dense5Pattern;  // 25 %
    case 10: return Qt::Dense5Pattern; // 30 %
    case 11: return Qt::Dense4Pattern; // 40 %
    case 12: return Qt::Dense4Pattern; // 50 %
    case 13: return Qt::Dense3Pattern; // 60 %
    case 14: return Qt::Dense2Pattern; // 70 %
    case 15: return Qt::Dense2Pattern; // 75 %
    case 16: return Qt::Dense1Pattern; // 80 %
    case 17: return Qt::Dense1Pattern; // 90 %
    case 18: case 20: case 22: case 24: return Qt::BDiagPattern; // light, dark, wide, dashed downward diagonals
    case 19: case 21: case 23: case 25: return Qt::FDiagPattern;
    case 26: case 28: case 30: return Qt::VerPattern;
    case 27: case 29: case 31: return Qt::HorPattern;
    default: return Qt::CrossPattern; // grids, checks, weaves and the rest
    }
}

std::optional<Image> readImage(QByteArrayView data);
std::optional<QPainterPath> readPath(QByteArrayView data);
std::optional<LineCap> readLineCap(QByteArrayView data);

// Stops of a gradient from its preset colours, or its blend factors between two colours.
// Positions run 0..1 along the gradient; reversed for a path gradient's centre-out stops.
std::optional<QGradientStops> readBlend(ByteReader &r, quint32 flags, const QColor &from, const QColor &to)
{
    // Stays empty when no blend flag is set; callers take fewer than two stops as a sign to use
    // their own two colours.
    QGradientStops stops;
    if (flags & BrushDataPresetColors) {
        quint32 count = 0;
        if (!r.read(count))
            return std::nullopt;
        const auto positions = readFloats(r, count);
        const auto colors = positions ? readColors(r, count) : std::nullopt;
        if (!colors)
            return std::nullopt;
        for (quint32 i = 0; i < count; ++i)
            stops.append({std::clamp(double((*positions)[i]), 0.0, 1.0), (*colors)[i]});
    } else if (flags & (BrushDataBlendFactorsH | BrushDataBlendFactorsV)) {
        quint32 count = 0;
        if (!r.read(count))
            return std::nullopt;
        const auto positions = readFloats(r, count);
        const auto factors = positions ? readFloats(r, count) : std::nullopt;
        if (!factors)
            return std::nullopt;
        for (quint32 i = 0; i < count; ++i)
            stops.append({std::clamp(double((*positions)[i]), 0.0, 1.0), mix(from, to, (*factors)[i])});
        // Both directions at once blend as one: the second set only read past.
        if ((flags & BrushDataBlendFactorsH) && (flags & BrushDataBlendFactorsV)) {
            quint32 second = 0;
            if (!r.read(second) || !r.skip(qint64(second) * 8))
                return std::nullopt;
        }
    }
    std::stable_sort(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return stops;
}

// Reads a brush whose layout depends on its type word. Gradients and textures come back as a
// QBrush with the file's matrix worked into its transform; an unknown type gives nullopt.
std::optional<Brush> readBrush(QByteArrayView data)
{
    ByteReader r(data);
    quint32 type = 0;
    if (!r.read(Skip{4}, type)) // version
        return std::nullopt;
    Brush result;
    switch (type) {
    case SolidColor: {
        const auto color = r.u32();
        if (!color)
            return std::nullopt;
        result.brush = QBrush(argb(*color));
        return result;
    }
    case HatchFill: {
        quint32 style = 0, fore = 0, back = 0;
        if (!r.read(style, fore, back))
            return std::nullopt;
        result.brush = QBrush(argb(fore), hatchStyleOf(style));
        // A QBrush has one colour, so the hatch's background travels beside it.
        result.backColor = argb(back);
        return result;
    }
    case TextureFill: {
        quint32 flags = 0;
        qint32 wrap = 0;
        if (!r.read(flags, wrap))
            return std::nullopt;
        QTransform transform;
        if (flags & BrushDataTransform) {
            const auto m = readMatrix(r);
            if (!m)
                return std::nullopt;
            transform = *m;
        }
        const auto image = readImage(data.sliced(r.position()));
        if (!image || image->bitmap.isNull())
            return std::nullopt; // a metafile texture is not drawn
        result.brush = QBrush(image->bitmap);
        result.brush.setTransform(transform);
        return result;
    }
    case LinearGradient: {
        quint32 flags = 0, start = 0, end = 0;
        qint32 wrap = 0;
        float x = 0, y = 0, w = 0, h = 0;
        if (!r.read(flags, wrap, x, y, w, h, start, end, Skip{8}))
            return std::nullopt;
        QTransform transform;
        if (flags & BrushDataTransform) {
            const auto m = readMatrix(r);
            if (!m)
                return std::nullopt;
            transform = *m;
        }
        const auto stops = readBlend(r, flags, argb(start), argb(end));
        // A sum is finite only when its terms are, so one test covers all four numbers.
        if (!stops || !std::isfinite(x + y + w + h))
            return std::nullopt;
        // Colours change along the rectangle's width; the transform turns that where it goes.
        QLinearGradient gradient(QPointF(x, y), QPointF(x + w, y));
        if (stops->size() >= 2)
            gradient.setStops(*stops);
        else
            gradient.setStops({{0.0, argb(start)}, {1.0, argb(end)}});
        gradient.setSpread(spreadOf(wrap));
        result.brush = QBrush(gradient);
        result.brush.setTransform(transform);
        return result;
    }
    case PathGradient: {
        quint32 flags = 0, centreColor = 0, surroundingCount = 0;
        qint32 wrap = 0;
        float cx = 0, cy = 0;
        if (!r.read(flags, wrap, centreColor, cx, cy, surroundingCount))
            return std::nullopt;
        const auto surrounding = readColors(r, surroundingCount);
        if (!surrounding || surrounding->empty())
            return std::nullopt;
        QPainterPath boundary;
        // The boundary is either a path object with its size in front or a bare list of float
        // points, which needs at least three to enclose an area.
        if (flags & BrushDataPath) {
            quint32 size = 0;
            const auto bytes = r.read(size) ? r.take(size) : std::nullopt;
            const auto path = bytes ? readPath(*bytes) : std::nullopt;
            if (!path)
                return std::nullopt;
            boundary = *path;
        } else {
            quint32 count = 0;
            if (!r.read(count))
                return std::nullopt;
            const std::vector<QPointF> points = readPoints(r, count, false, false);
            if (points.size() < 3 || points.size() != count)
                return std::nullopt;
            boundary.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
            boundary.closeSubpath();
        }
        QTransform transform;
        if (flags & BrushDataTransform) {
            const auto m = readMatrix(r);
            if (!m)
                return std::nullopt;
            transform = *m;
        }
        // Drawn as a radial gradient from the centre to the boundary's box, in the colour
        // of the first surrounding point: the colours of the other points are not blended.
        const QColor edge = surrounding->front();
        // The file's stops run from the boundary (0) to the centre (1), so edge is passed as the
        // colour at factor 0 and the centre colour at factor 1.
        const auto stops = readBlend(r, flags, edge, argb(centreColor));
        const QRectF box = boundary.boundingRect();
        if (!stops || box.isEmpty() || !std::isfinite(cx + cy))
            return std::nullopt;
        const QPointF centre(cx, cy);
        // The farther side of the box in each direction gives the radius, so the ellipse's extent
        // reaches both sides: for a box from 0 to 100 across and 0 to 40 down with its centre at
        // (30, 20), rx is 70 and ry is 20.
        const double rx = std::max(std::abs(box.left() - cx), std::abs(box.right() - cx));
        const double ry = std::max(std::abs(box.top() - cy), std::abs(box.bottom() - cy));
        if (rx <= 0 || ry <= 0)
            return std::nullopt;
        QRadialGradient gradient(QPointF(0, 0), 1);
        QGradientStops fromCentre;
        if (stops->size() >= 2) {
            // Qt's radial gradient runs from centre to edge, so positions are mirrored and walked
            // backwards to stay ascending: stops at 0, 0.25 and 1 become 0, 0.75 and 1.
            for (auto it = stops->rbegin(); it != stops->rend(); ++it)
                fromCentre.append({1 - it->first, it->second});
        } else {
            fromCentre = {{0.0, argb(centreColor)}, {1.0, edge}};
        }
        gradient.setStops(fromCentre);
        result.brush = QBrush(gradient);
        // The gradient is defined on a unit circle at the origin. QTransform products apply left
        // to right: scale to the radii, move to the centre, then the brush's own matrix. Moving
        // before scaling would scale the centre's position too.
        result.brush.setTransform(QTransform::fromScale(rx, ry) * QTransform::fromTranslate(centre.x(), centre.y())
                                  * transform);
        result.boundary = transform.map(boundary);
        return result;
    }
    default:
        return std::nullopt;
    }
}

// A custom line cap: an adjustable arrow, or a filled path of its own. Caps drawn as
// outlines only are left out.
std::optional<LineCap> readLineCap(QByteArrayView data)
{
    ByteReader r(data);
    quint32 type = 0;
    if (!r.read(Skip{4}, type)) // version
        return std::nullopt;
    if (type == 1) {
        float width = 0, height = 0, middleInset = 0;
        quint32 filled = 0;
        if (!r.read(width, height, middleInset, filled) || !filled || !std::isfinite(width + height + middleInset)
            || width <= 0 || height <= 0 || width > 100 || height > 100)
            return std::nullopt;
        QPainterPath arrow;
        // The tip sits at the origin and the base at negative y; the middle inset pulls the base's
        // midpoint towards the tip. Width 4, height 6 and inset 2 give (-2, -6), (0, 0), (2, -6)
        // and (0, -4). Clamping the inset to the height keeps that midpoint from passing the tip.
        arrow.moveTo(-width / 2, -height);
        arrow.lineTo(0, 0);
        arrow.lineTo(width / 2, -height);
        arrow.lineTo(0, -height + std::clamp(double(middleInset), 0.0, double(height)));
        arrow.closeSubpath();
        return LineCap{arrow, height};
    }
    quint32 flags = 0;
    float inset = 0, widthScale = 1;
    if (type != 0 || !r.read(flags, Skip{4}, inset, Skip{16}, widthScale, Skip{16}) || !(flags & 1))
        return std::nullopt; // base cap; stroke caps, join, miter limit; hot spots
    quint32 size = 0;
    const auto bytes = r.read(size) ? r.take(size) : std::nullopt;
    const auto shape = bytes ? readPath(*bytes) : std::nullopt;
    if (!shape || !std::isfinite(inset + widthScale) || widthScale <= 0 || widthScale > 100
        || shape->controlPointRect().width() > 1000 || shape->controlPointRect().height() > 1000)
        return std::nullopt;
    return LineCap{QTransform::fromScale(widthScale, widthScale).map(*shape),
                   std::clamp(double(inset) * widthScale, 0.0, 1000.0)};
}

std::optional<Pen> readPen(QByteArrayView data)
{
    ByteReader r(data);
    quint32 flags = 0, unit = 0;
    float width = 0;
    if (!r.read(Skip{8}, flags, unit, width) || !std::isfinite(width)) // version, type
        return std::nullopt;
    QPen pen;
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    auto capOf = [](qint32 cap) {
        switch (cap) {
        case 1: case 0x11: return Qt::SquareCap;
        case 2: case 0x12: return Qt::RoundCap;
        default: return Qt::FlatCap; // flat, triangles, anchors and custom caps
        }
    };
    qint32 startCap = 0, endCap = 0, lineStyle = 0;
    quint32 join = 0;
    float miter = 10;
    QList<qreal> dashes;
    // From here to the brush each flagged part must be read or skipped at its exact size, even if
    // unused: the brush starts wherever the reader stands afterwards, and one part left out would
    // shift all that follows. The matrix is six 4-byte floats, 24 bytes.
    if ((flags & PenDataTransform) && !r.skip(24))
        return std::nullopt;
    if ((flags & PenDataStartCap) && !r.read(startCap))
        return std::nullopt;
    if ((flags & PenDataEndCap) && !r.read(endCap))
        return std::nullopt;
    if ((flags & PenDataJoin) && !r.read(join))
        return std::nullopt;
    if ((flags & PenDataMiterLimit) && !r.read(miter))
        return std::nullopt;
    if ((flags & PenDataLineStyle) && !r.read(lineStyle))
        return std::nullopt;
    if ((flags & PenDataDashedLineCap) && !r.skip(4))
        return std::nullopt;
    float dashOffset = 0;
    if ((flags & PenDataDashedLineOffset) && !r.read(dashOffset))
        return std::nullopt;
    if (flags & PenDataDashedLine) {
        quint32 count = 0;
        const auto lengths = r.read(count) ? readFloats(r, count) : std::nullopt;
        if (!lengths)
            return std::nullopt;
        for (const float length : *lengths)
            dashes.append(std::max(double(length), 0.01));
    }
    if ((flags & PenDataNonCenter) && !r.skip(4))
        return std::nullopt;
    std::optional<LineCap> caps[2];
    for (const quint32 part : {PenDataCompoundLine, PenDataCustomStartCap, PenDataCustomEndCap}) {
        if (!(flags & part))
            continue;
        quint32 count = 0;
        // Compound lines hold floats (not drawn); custom caps their size in bytes.
        if (!r.read(count))
            return std::nullopt;
        if (part == PenDataCompoundLine) {
            if (!r.skip(qint64(count) * 4))
                return std::nullopt;
            continue;
        }
        // Taken whole by its declared size, so the reader moves past the cap whatever readLineCap
        // makes of it; an unsupported cap leaves its slot empty and the pen is still read. Slot 0
        // is the start, slot 1 the end.
        const auto cap = r.take(count);
        if (!cap)
            return std::nullopt;
        caps[part == PenDataCustomEndCap] = readLineCap(*cap);
    }
    const auto brush = readBrush(data.sliced(r.position()));
    if (!brush)
        return std::nullopt;
    pen.setBrush(brush->brush);
    pen.setWidthF(std::max(0.0f, width));
    // QPen has one cap style for both ends. When they differ the higher number decides: a flat
    // start (0) with a round end (2) gives round caps at both.
    pen.setCapStyle(startCap == endCap ? capOf(startCap) : capOf(std::max(startCap, endCap)));
    switch (join) {
    case 1: pen.setJoinStyle(Qt::BevelJoin); break;
    case 2: pen.setJoinStyle(Qt::RoundJoin); break;
    default: pen.setJoinStyle(Qt::SvgMiterJoin); break;
    }
    if (std::isfinite(miter))
        pen.setMiterLimit(std::clamp(double(miter), 1.0, 1000.0));
    // Styles 1 to 4 index the preset table from 0. Style 5 uses the pen's own lengths; Qt wants an
    // even number of them, so an odd list is repeated, {3, 1, 2} becoming {3, 1, 2, 3, 1, 2}.
    // Other values leave a solid line, as does a style 5 with fewer than two lengths.
    if (lineStyle >= 1 && lineStyle <= 4)
        pen.setDashPattern(PresetDashes[lineStyle - 1]);
    else if (lineStyle == 5 && dashes.size() >= 2)
        pen.setDashPattern(dashes.size() % 2 ? dashes + dashes : dashes);
    // Tested on the pen rather than on lineStyle, because a custom style with too few lengths is
    // solid; giving a solid pen an offset would turn it into a custom dash style in Qt.
    if (pen.style() != Qt::SolidLine && std::isfinite(dashOffset))
        pen.setDashOffset(dashOffset);
    return Pen{pen, unit, caps[0], caps[1]};
}

// One signed coordinate of a relative point: 7 bits in a byte, or 15 in two.
std::optional<qint32> readRelative(ByteReader &r)
{
    // Bit 7 of the first byte chooses the long form; the rest is two's complement with the sign in
    // its top bit. Short: 0x7F has bit 6 set, so it is 127 - 128 = -1, and the range is -64 to 63.
    // Long: 0x81 0x00 drops bit 7 and gives 256, while 0xFF 0xFF gives 32767 - 32768 = -1.
    const auto first = r.u8();
    if (!first)
        return std::nullopt;
    if (!(*first & 0x80))
        return qint32(*first & 0x40 ? int(*first) - 0x80 : int(*first));
    const auto second = r.u8();
    if (!second)
        return std::nullopt;
    const int value = ((*first & 0x7F) << 8) | *second;
    return qint32(value & 0x4000 ? value - 0x8000 : value);
}

std::optional<QPainterPath> readPath(QByteArrayView data)
{
    ByteReader r(data);
    quint32 count = 0, flags = 0;
    if (!r.read(Skip{4}, count, flags)) // version
        return std::nullopt;
    const std::vector<QPointF> points = readPoints(r, count, flags & PathCompressed, flags & PathRelative);
    // readPoints answers with an empty list on failure, so a size other than count shows it.
    // Passing this also ties count to the bytes at hand before room for the types is reserved.
    if (points.size() != count)
        return std::nullopt;
    std::vector<quint8> types;
    types.reserve(count);
    while (types.size() < count) {
        const auto type = r.u8();
        if (!type)
            return std::nullopt;
        // With RLE, a byte with bit 6 set holds a run length in its low six bits and the type in
        // the next byte: 0x43 0x01 adds three line points. The run is cut to the points still
        // without a type, so types never outgrows points.
        if ((flags & PathRle) && (*type & 0x40)) {
            const auto runType = r.u8();
            if (!runType)
                return std::nullopt;
            const size_t run = std::min<size_t>(*type & 0x3F, count - types.size());
            types.insert(types.end(), run, *runType);
        } else {
            types.push_back(*type);
        }
    }
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (size_t i = 0; i < points.size(); ++i) {
        const int kind = types[i] & 0x07;
        // The low three bits give the kind: 0 starts a figure, 3 begins a cubic of three points,
        // others are lines. The first point is a move whatever its kind, and a cubic with fewer
        // than three points left falls back to lines.
        if (kind == 0 || path.elementCount() == 0) {
            path.moveTo(points[i]);
        } else if (kind == 3 && i + 2 < points.size()) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        } else {
            path.lineTo(points[i]);
        }
        // After a cubic, i stands on its end point, so the close bit is taken from that point's
        // type.
        if (types[i] & 0x80)
            path.closeSubpath();
    }
    return path;
}

// A region node and its children; 'everything' stands for the infinite region.
std::optional<Region> readRegionNode(ByteReader &r, const QPainterPath &everything, int depth,
                                     const CombinePaths &combine)
{
    // Nodes are stored parent first, then the left and right subtrees. The depth limit bounds the
    // recursion, and with it the stack, on deeply nested input.
    quint32 type = 0;
    if (depth > MaxRegionDepth || !r.read(type))
        return std::nullopt;
    switch (type) {
    case RegionRect: {
        const auto rect = readRect(r, false);
        if (!rect)
            return std::nullopt;
        QPainterPath path;
        path.addRect(rect->normalized());
        return Region{path, double(path.elementCount())};
    }
    case RegionPath: {
        quint32 size = 0;
        const auto bytes = r.read(size) ? r.take(size) : std::nullopt;
        const auto path = bytes ? readPath(*bytes) : std::nullopt;
        if (!path)
            return std::nullopt;
        return Region{*path, double(path->elementCount())};
    }
    case RegionEmpty:
        return Region{QPainterPath()};
    case RegionInfinite:
        // A Region without a path means no limit, while the empty region above has a path with
        // nothing in it. The two must not be confused when combining.
        return Region{std::nullopt};
    case RegionAnd: case RegionUnion: case RegionXor: case RegionExclude: case RegionComplement: {
        const auto left = readRegionNode(r, everything, depth + 1, combine);
        const auto right = left ? readRegionNode(r, everything, depth + 1, combine) : std::nullopt;
        if (!right)
            return std::nullopt;
        // An infinite side is replaced by the large square, so it counts with that square's
        // elements. Counting before combining keeps costly path operations off oversized shapes.
        const double a = left->path ? left->elements : everything.elementCount();
        const double b = right->path ? right->elements : everything.elementCount();
        // A region past this is taken for hostile.
        if (a + b > MaxRegionElements)
            return std::nullopt;
        // The nodes' types are the clip's combine modes.
        return combine(left->path.value_or(everything), a, right->path.value_or(everything), b, int(type));
    }
    default:
        return std::nullopt;
    }
}

std::optional<Region> readRegion(QByteArrayView data, const CombinePaths &combine)
{
    ByteReader r(data);
    if (!r.skip(8)) // version, node count
        return std::nullopt;
    // What "everything" is when an infinite region meets another: far beyond any picture.
    QPainterPath everything;
    everything.addRect(QRectF(-1e6, -1e6, 2e6, 2e6));
    return readRegionNode(r, everything, 0, combine);
}

// Pixel formats of a bitmap image.
enum PixelFormat : quint32 {
    Format1bppIndexed = 0x00030101,
    Format4bppIndexed = 0x00030402,
    Format8bppIndexed = 0x00030803,
    Format16bppRGB555 = 0x00021005,
    Format16bppRGB565 = 0x00021006,
    Format16bppARGB1555 = 0x00061007,
    Format24bppRGB = 0x00021808,
    Format32bppRGB = 0x00022009,
    Format32bppARGB = 0x0026200A,
    Format32bppPARGB = 0x000E200B,
};

std::optional<QImage> readPixels(ByteReader &r, qint32 width, qint32 height, qint64 stride, quint32 format)
{
    std::vector<QRgb> palette;
    // Bit 16 marks a palette. Its entries are ARGB words, the layout of QRgb, so they are stored
    // as read.
    if (format & 0x00010000) { // indexed: a palette comes first
        quint32 count = 0;
        if (!r.read(Skip{4}, count) || count > 256 || !countFits(r, count, 4))
            return std::nullopt;
        for (quint32 i = 0; i < count; ++i)
            palette.push_back(*r.u32());
    }
    // Bits 8 to 15 of the format are its bits per pixel: 0x00030402 gives 4. The stride must hold
    // a full row, rounded up to bytes (10 pixels at 1 bit need 2), and all rows must be present;
    // the unchecked row and pixel reads below depend on it.
    const int bits = int((format >> 8) & 0xFF);
    if (bits == 0 || stride < (qint64(width) * bits + 7) / 8 || !r.has(height, stride))
        return std::nullopt;
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    const qsizetype start = r.position();
    for (int y = 0; y < height; ++y) {
        const auto row = r.sliceAt(start + qint64(y) * stride, stride);
        const auto *p = reinterpret_cast<const uchar *>(row->data());
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            QRgb pixel = 0;
            switch (format) {
            case Format1bppIndexed: case Format4bppIndexed: case Format8bppIndexed: {
                // Indexed pixels are packed from the high bits down. At 4 bits, x = 3 gives at =
                // 12: byte 1, shift 8 - 4 - 4 = 0, the low nibble. An index past the palette is
                // drawn opaque black.
                const int at = x * bits;
                const int index = (p[at / 8] >> (8 - bits - at % 8)) & ((1 << bits) - 1);
                pixel = size_t(index) < palette.size() ? palette[size_t(index)] : 0xFF000000;
                break;
            }
            case Format16bppRGB555: case Format16bppARGB1555: case Format16bppRGB565: {
                const int v = p[2 * x] | p[2 * x + 1] << 8;
                // Each field is stretched to 0..255, so 31 of 31 gives 255. In 1555 a clear top
                // bit makes the pixel fully transparent.
                if (format == Format16bppRGB565)
                    pixel = qRgb((v >> 11 & 31) * 255 / 31, (v >> 5 & 63) * 255 / 63, (v & 31) * 255 / 31);
                else
                    pixel = qRgba((v >> 10 & 31) * 255 / 31, (v >> 5 & 31) * 255 / 31, (v & 31) * 255 / 31,
                                  format == Format16bppARGB1555 && !(v & 0x8000) ? 0 : 255);
                break;
            }
            case Format24bppRGB:
                pixel = qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
                break;
            case Format32bppRGB:
                pixel = qRgb(p[4 * x + 2], p[4 * x + 1], p[4 * x]);
                break;
            case Format32bppARGB:
                pixel = qRgba(p[4 * x + 2], p[4 * x + 1], p[4 * x], p[4 * x + 3]);
                break;
            case Format32bppPARGB:
                // The target image holds straight alpha, so premultiplied colours are divided
                // back.
                pixel = qUnpremultiply(qRgba(p[4 * x + 2], p[4 * x + 1], p[4 * x], p[4 * x + 3]));
                break;
            default:
                return std::nullopt; // 48 and 64 bits a pixel, grey: not drawn
            }
            out[x] = pixel;
        }
    }
    return image;
}

// Such writers also lose the end of a Windows metafile they embed: its records are cut
// after the last whole one and closed with an end-of-file record, the declared size kept.
void endWindowsMetafile(QByteArray &bytes)
{
    constexpr qsizetype FirstRecord = 22 + 18;
    const ByteReader r(bytes);
    qsizetype at = FirstRecord;
    for (;;) {
        const auto size = r.at<quint32>(quint64(at));
        const auto function = r.at<quint16>(quint64(at) + 4);
        // Sizes count 16-bit words and include the record's own 6-byte head, so less than 3 is
        // impossible; refusing it also keeps the loop moving forward. A record reaching past the
        // end stops the walk.
        if (!size || !function || *size < 3 || quint64(at) + 2ull * *size > quint64(bytes.size()))
            break;
        if (*function == 0)
            return; // it has its end
        at += qsizetype(2 * *size);
    }
    if (at < FirstRecord)
        return;
    const qsizetype declared = bytes.size();
    // Six bytes make the closing record: size 3 words, function 0. With 100 bytes, a whole record
    // from 40 to 50 and a broken one after it, the cut is at 50, the closing record ends at 56 and
    // 44 zeros bring the total back to 100.
    bytes.truncate(at);
    bytes.append("\x03\0\0\0\0\0", 6);
    if (bytes.size() < declared)
        bytes.append(declared - bytes.size(), '\0');
}

std::optional<Image> readImage(QByteArrayView data)
{
    ByteReader r(data);
    quint32 type = 0;
    if (!r.read(Skip{4}, type)) // version
        return std::nullopt;
    if (type == 2) {
        // A placeable Windows metafile or an enhanced one (with or without EMF+); a
        // Windows metafile without the placeable header has no size and is not drawn.
        quint32 kind = 0, size = 0;
        const auto bytes = r.read(kind, size) ? r.take(size) : std::nullopt;
        if (!bytes || kind < 2 || kind > 5)
            return std::nullopt;
        QByteArray metafile = bytes->toByteArray();
        // Some writers pad the 22-byte placeable header to 24 bytes, and count the
        // padding in the size the Windows metafile header gives: the two bytes move to
        // the end, where that size still finds them.
        const ByteReader m(*bytes);
        // Without padding, offset 22 holds the type (1 or 2) and offset 24 the header size of 9
        // words. A zero at 22 with both values two bytes later tells the padded form; data too
        // short for these fields yields no match.
        if (kind == 2 && m.at<quint16>(22) == 0 && (m.at<quint16>(24) == 1 || m.at<quint16>(24) == 2)
            && m.at<quint16>(26) == 9) {
            metafile.remove(22, 2);
            metafile.append(2, '\0');
        }
        // Runs after the padding is moved, because the walk starts at a fixed offset of 40.
        if (kind == 2)
            endWindowsMetafile(metafile);
        return Image{QImage(), metafile};
    }
    qint32 width = 0, height = 0, stride = 0;
    quint32 format = 0, compression = 0;
    if (type != 1 || !r.read(width, height, stride, format, compression))
        return std::nullopt;
    QImage image;
    if (compression == 0) {
        if (width <= 0 || height <= 0 || qint64(width) * height > MaxImagePixels)
            return std::nullopt;
        const auto pixels = readPixels(r, width, height, std::abs(qint64(stride)), format);
        if (!pixels)
            return std::nullopt;
        image = *pixels;
    } else {
        // PNG, JPEG, GIF, TIFF or BMP, as Qt reads them, within the same pixel budget.
        QByteArray copy = data.sliced(r.position()).toByteArray();
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The limit is in megabytes, at 4 bytes a pixel. It also covers formats whose size is not
        // known before decoding, where the check below has nothing to compare.
        reader.setAllocationLimit(int(MaxImagePixels * 4 / (1024 * 1024)));
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() > MaxImagePixels)
            return std::nullopt;
        image = reader.read();
        if (image.isNull())
            return std::nullopt;
    }
    return Image{image, {}};
}

std::optional<Font> readFont(QByteArrayView data)
{
    ByteReader r(data);
    float size = 0;
    quint32 unit = 0, length = 0;
    qint32 style = 0;
    if (!r.read(Skip{4}, size, unit, style, Skip{4}, length) || !std::isfinite(size) || size <= 0)
        return std::nullopt;
    // At most 64 characters of the name are read, each two bytes of UTF-16; the explicit length
    // given to fromUtf16 means no terminator is needed.
    const auto name = r.take(qint64(std::min<quint32>(length, 64)) * 2);
    if (!name)
        return std::nullopt;
    return Font{size, unit, style,
                QString::fromUtf16(reinterpret_cast<const char16_t *>(name->data()), name->size() / 2)};
}

std::optional<StringFormat> readStringFormat(QByteArrayView data)
{
    ByteReader r(data);
    StringFormat format;
    if (!r.read(Skip{4}, format.flags, Skip{4}, format.alignment, format.lineAlignment)) // version, language
        return std::nullopt;
    return format;
}

} // namespace

// Pixels in one unit at the given resolution: at 96 dpi a point is 96 / 72 = 1.33 pixels and a
// document unit 0.32.
double unitPixels(quint32 unit, double dpi)
{
    switch (unit) {
    case UnitPoint: return dpi / 72;
    case UnitInch: return dpi;
    case UnitDocument: return dpi / 300;
    case UnitMillimeter: return dpi / 25.4;
    default: return 1; // world, display and pixel units
    }
}

// Alpha is in the top byte, then red, green and blue: 0x80FF0000 is red at alpha 128.
QColor argb(quint32 value)
{
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF), int(value >> 24));
}

// Reads count points as floats, 16-bit integers or relative steps; relative wins when both flags
// are set. On failure the list is empty, so callers compare its size with count.
std::vector<QPointF> readPoints(ByteReader &r, quint32 count, bool compressed, bool relative)
{
    std::vector<QPointF> points;
    // Each point takes at least two bytes, whatever its form.
    if (!r.has(count, relative ? 2 : compressed ? 4 : 8))
        return points;
    points.reserve(count);
    QPointF previous;
    for (quint32 i = 0; i < count; ++i) {
        if (relative) {
            const auto dx = readRelative(r);
            const auto dy = dx ? readRelative(r) : std::nullopt;
            if (!dy)
                return {};
            // Steps add up from (0, 0): (5, 5) then (-2, 3) gives points (5, 5) and (3, 8).
            previous += QPointF(*dx, *dy);
            points.push_back(previous);
        } else if (compressed) {
            qint16 x = 0, y = 0;
            if (!r.read(x, y))
                return {};
            points.emplace_back(x, y);
        } else {
            float x = 0, y = 0;
            if (!r.read(x, y) || !std::isfinite(x) || !std::isfinite(y))
                return {};
            points.emplace_back(x, y);
        }
    }
    return points;
}

// Width and height are kept as stored, negative ones included, so callers that need positive sides
// normalize the result.
std::optional<QRectF> readRect(ByteReader &r, bool compressed)
{
    if (compressed) {
        qint16 x = 0, y = 0, w = 0, h = 0;
        if (!r.read(x, y, w, h))
            return std::nullopt;
        return QRectF(x, y, w, h);
    }
    float x = 0, y = 0, w = 0, h = 0;
    if (!r.read(x, y, w, h) || !std::isfinite(x + y + w + h))
        return std::nullopt;
    return QRectF(x, y, w, h);
}

// The six floats are in the order QTransform's constructor takes for an affine matrix: the 2 by 2
// part row by row, then the translation.
std::optional<QTransform> readMatrix(ByteReader &r)
{
    float m[6];
    if (!r.read(m[0], m[1], m[2], m[3], m[4], m[5]))
        return std::nullopt;
    for (const float v : m) {
        if (!std::isfinite(v))
            return std::nullopt;
    }
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// The order of the paths matters for two modes: exclude keeps a outside b, complement b outside a.
// A mode not listed gives b alone.
QPainterPath combinedPaths(const QPainterPath &a, const QPainterPath &b, int mode)
{
    switch (mode) {
    case CombineIntersect: return a.intersected(b);
    case CombineUnion: return a.united(b);
    case CombineXor: return a.united(b).subtracted(a.intersected(b));
    case CombineExclude: return a.subtracted(b);
    case CombineComplement: return b.subtracted(a);
    default: return b;
    }
}

std::optional<Object> readObject(quint32 type, QByteArrayView data, const CombinePaths &combine)
{
    // Lifts a reader's optional of its own type into an optional Object, moving the value and
    // passing nullopt through, so the cases below share one shape.
    auto wrap = [](auto &&value) -> std::optional<Object> {
        if (!value)
            return std::nullopt;
        return Object(std::move(*value));
    };
    switch (type) {
    case ObjectBrush: return wrap(readBrush(data));
    case ObjectPen: return wrap(readPen(data));
    case ObjectPath: return wrap(readPath(data));
    case ObjectRegion: return wrap(readRegion(data, combine));
    case ObjectImage: return wrap(readImage(data));
    case ObjectFont: return wrap(readFont(data));
    case ObjectStringFormat: return wrap(readStringFormat(data));
    default: return std::nullopt; // image attributes, custom line caps
    }
}

} // namespace picture::metafile::detail::plus
