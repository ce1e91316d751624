// The drawing funnel (every shape reaches the painter through draw(), clipped and
// mapped there), the path bracket, and the primitives that build shapes for it.
#include "picture/metafile/Gdi.h"

#include "picture/metafile/Budgets.h"
#include "picture/metafile/Clip.h"
#include "picture/metafile/Mapping.h"
#include "picture/metafile/QtObjects.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace picture::metafile::detail {

QPainterPath rectPath(const QRectF &rect)
{
    QPainterPath path;
    // Normalising lets a box given with its corners swapped, and so a negative width or height,
    // yield the same outline as an upright one.
    path.addRect(rect.normalized());
    return path;
}

// Takes the painter's state as the base that later drawing builds on: transforms set from here on
// are composed with m_baseTransform, because QPainter::setTransform replaces what was there.
Gdi::Gdi(QPainter &painter, const QTransform &deviceToTarget, const QRectF &target,
         QPointF devicePixelsPerMm, double maxWork, Pass pass)
    : m_painter(painter)
    , m_baseTransform(painter.transform())
    , m_deviceToTarget(deviceToTarget)
    , m_target(target)
    , m_pixelsPerMm(devicePixelsPerMm)
    , m_pass(pass)
    , m_work(maxWork)
{
    // Read while the painter still has its base transform, since clipPath() answers in the current
    // coordinates. applyClip() and applyPlusClip() intersect it with paths in those same
    // coordinates.
    if (painter.hasClipping())
        m_baseClip = painter.clipPath();
    if (painter.device())
        m_pixelRatio = painter.device()->devicePixelRatio();
}

// The target's bounds in device pixels; the cost estimates and covered areas are limited to it.
QRectF Gdi::targetPixels() const
{
    return (m_baseTransform * painterToPixels()).mapRect(m_target);
}

// Charges a fill, then paints it as the budget allows. The cost is taken from the painter's
// current transform, so callers set that, and the clip, beforehand, in a counting pass as well.
void Gdi::fillCounted(const QPainterPath &path, const QBrush &brush)
{
    const FillCost cost = fillCost(path, m_painter.transform() * painterToPixels(), targetPixels());
    const Work::Way way = m_work.fill(cost, brush.style() != Qt::SolidPattern);
    if (way == Work::Way::Skipped || counting())
        return;
    m_painter.setRenderHint(QPainter::Antialiasing, way == Work::Way::Antialiased);
    m_painter.fillPath(path, brush);
    // Antialiasing is the resting state of the hint; a fill done without it must not leave it off
    // for the next shape.
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

// Charges for an operation that covers a box rather than an outline, by the pixels of the box that
// lie on the target. It paints nothing itself; the caller goes on when it returns true.
bool Gdi::coverCounted(const QRectF &logical, bool patterned, bool sampled)
{
    const QTransform toPixels = logicalToTarget() * painterToPixels();
    const QRectF on = toPixels.mapRect(logical).intersected(targetPixels());
    // An image or a raster operation under a rotation or shear is put down a pixel at a
    // time, each sampled through the inverse transform.
    const bool transformed = sampled && toPixels.type() > QTransform::TxScale;
    return m_work.cover(on.isValid() ? on.width() * on.height() : 0,
                        transformed ? Work::Cover::Transformed
                            : patterned ? Work::Cover::Patterned : Work::Cover::Solid);
}

// Charges for the pixels the header announces, before any are decoded, so an image too large for
// the budget costs no memory or time.
bool Gdi::decodeAffordable(QByteArrayView header)
{
    return m_work.decode(double(bmp::dibPixels(header)));
}

std::optional<QImage> Gdi::dib(QByteArrayView header, QByteArrayView bits)
{
    if (!decodeAffordable(header))
        return std::nullopt;
    if (counting())
        return bmp::dibPixels(header) > 0 ? std::optional(QImage(1, 1, QImage::Format_RGB32)) : std::nullopt;
    const auto image = bmp::decodeDib(header, bits);
    return image ? std::optional(*image) : std::nullopt;
}

// As dib(), for an image whose header and bits lie in one block.
std::optional<QImage> Gdi::packedDib(QByteArrayView packed)
{
    if (!decodeAffordable(packed))
        return std::nullopt;
    if (counting())
        return bmp::dibPixels(packed) > 0 ? std::optional(QImage(1, 1, QImage::Format_RGB32)) : std::nullopt;
    const auto image = bmp::decodePackedDib(packed);
    return image ? std::optional(*image) : std::nullopt;
}

std::optional<bmp::DibStrip> Gdi::dibStrip(QByteArrayView header, QByteArrayView bits, quint32 firstScan,
                                           quint32 scans)
{
    // The charge is for the whole image of the header, however few scans the strip holds.
    if (!decodeAffordable(header))
        return std::nullopt;
    if (counting()) {
        if (bmp::dibPixels(header) <= 0)
            return std::nullopt;
        return bmp::DibStrip{QImage(1, 1, QImage::Format_RGB32), 0};
    }
    const auto strip = bmp::decodeDibStrip(header, bits, firstScan, scans);
    return strip ? std::optional(*strip) : std::nullopt;
}

// Strokes a path given in the coordinates of the painter's current transform, charging first.
// False means the budget refused it; true in a counting pass means it would have been drawn.
bool Gdi::strokeCounted(const QPainterPath &device, const QPen &pen)
{
    const QTransform toPixels = m_painter.transform() * painterToPixels();
    // Each dash is stroked as a shape of its own: counted as many, and for a wide pen
    // its ends cross the pen's width of rows twice more.
    const double penPixels = pen.isCosmetic() ? 1 : pen.widthF() * linearScale(toPixels);
    double dashes = 0;
    if (pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen) {
        double period = 0;
        for (const qreal d : pen.dashPattern())
            period += d;
        // Dash lengths are multiples of the pen's width, and a pen under a pixel wide counts as
        // one pixel.
        period *= std::max(penPixels, 1.0);
        // Entries alternate between dash and gap, so half of them are dashes. With a pattern of 4,
        // 2, 1, 2 and a 2-pixel pen the period is 18 pixels: 1,800 pixels of line make 100 repeats
        // of 2 dashes, 200 in all.
        if (period > 0)
            dashes = std::ceil(linePixels(device, toPixels, targetPixels(), 0) / period) * pen.dashPattern().size() / 2;
        // The width is held to the target's height, as a dash end cannot cross more rows than the
        // target has.
        if (!m_work.dashes(dashes, std::min(penPixels, targetPixels().height())))
            return false;
    }
    if (pen.isCosmetic()) {
        if (!m_work.lines(linePixels(device, toPixels, targetPixels())))
            return false;
        if (!counting())
            m_painter.strokePath(device, pen);
        return true;
    }
    // Whether the outline is antialiased follows from its own cost: the ends of short
    // dashes along it cost the antialiasing rasteriser little more than those of the
    // line (1,200 dashes of a 30-pixel pen: 1.6 ms, with antialiasing or without), and
    // thin dashes filled without it merge into a solid block. The ends are counted as
    // crossings of their own.
    const Work::Way way = m_work.fill(strokeCost(device, toPixels, targetPixels(), penPixels),
                                      pen.brush().style() != Qt::SolidPattern);
    if (way == Work::Way::Skipped)
        return false;
    const double width = std::min(penPixels, targetPixels().height());
    const double perEnd = way == Work::Way::Antialiased ? WorkPerCrossing + WorkPerAntialiasedCrossingAndEdge
                                                        : WorkPerCrossing;
    // Two ends to a dash, each crossing the pen's width of rows and one more: 100 dashes of a
    // 9-pixel pen add 100 * 2 * 10 = 2,000 crossings.
    if (dashes > 0 && !m_work.add(dashes * 2 * (1 + width) * perEnd))
        return false;
    if (counting())
        return true;
    m_painter.setRenderHint(QPainter::Antialiasing, way == Work::Way::Antialiased);
    m_painter.strokePath(device, pen);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    return true;
}

Gdi::~Gdi() = default;

QTransform Gdi::logicalToTarget() const
{
    // QTransform products apply the left factor first: logical to device, then device to the
    // painter's coordinates.
    return logicalToDevice() * deviceToPainter();
}

QPainterPath Gdi::toDevice(const QPainterPath &logical) const
{
    return logicalToDevice().map(logical);
}

// The same test as plausibleOn(), under the current logical mapping. Coordinates beyond the limit,
// or not finite, keep the shape from the painter.
bool Gdi::plausible(const QPainterPath &logical) const
{
    const QRectF box = logicalToTarget().mapRect(logical.controlPointRect());
    for (const double v : {box.left(), box.top(), box.right(), box.bottom()}) {
        if (!std::isfinite(v) || std::abs(v) > MaxTargetCoordinate)
            return false;
    }
    return true;
}

// Sets the clip lazily: changes mark it dirty, and the next shape pays for it once. When the
// budget refuses, the flag stays set and the caller must not draw, as the painter may still hold
// another clip.
bool Gdi::applyClip()
{
    if (!m_clipDirty)
        return true;
    // The clip is intersected with the target, walking it once, and filled as a shape.
    const QTransform toPixels = m_baseTransform * painterToPixels();
    const ClipSize size = clipSize();
    if (m_dc.clip && !m_work.clip(size.elements))
        return false;
    // Without a clip of its own the drawing is still held to the target's rectangle, which is
    // charged as the fill.
    const FillCost fill = m_dc.clip ? size.fill : fillCost(rectPath(m_target), toPixels, targetPixels());
    const Work::Way way = m_work.fill(fill, false);
    if (way == Work::Way::Skipped)
        return false;
    m_clipDirty = false;
    if (counting())
        return true;
    // The clip is built in base coordinates and has to be set under the base transform, since
    // setClipPath() reads its path in the current one.
    m_painter.setTransform(m_baseTransform);
    QPainterPath clip = rectPath(m_target);
    if (m_dc.clip)
        clip = clip.intersected(m_deviceToTarget.map(*m_dc.clip));
    if (m_baseClip)
        clip = clip.intersected(*m_baseClip);
    // The painter fills a clip path's outline with antialiasing, whatever its render
    // hint; a clip too costly for that is filled without it, into a region of pixels.
    if (way == Work::Way::Antialiased) {
        m_painter.setClipPath(clip);
    } else {
        // Under this transform a painter unit is a device pixel, which is what the region is
        // measured in. Callers set their own transform after the clip.
        m_painter.setTransform(painterToPixels().inverted());
        m_painter.setClipRegion(pixelRegion(clip, toPixels));
    }
    // Whatever EMF+ clip was there has been replaced, so applyPlusClip() has to set its own again
    // even for the same generation.
    m_plusClipGeneration = 0;
    return true;
}

// Measures the clip on first use and keeps the result beside it. Code that changes m_dc.clip must
// drop m_dc.clipSize with it, or the old clip's size would be charged for the new one.
ClipSize Gdi::clipSize()
{
    if (!m_dc.clip)
        return {};
    if (!m_dc.clipSize)
        m_dc.clipSize = sizeOf(*m_dc.clip);
    return *m_dc.clipSize;
}

ClipSize Gdi::sizeOf(const QPainterPath &device) const
{
    ClipSize size;
    size.elements = device.elementCount();
    size.fill = fillCost(device, deviceToPainter() * painterToPixels(), targetPixels());
    size.rectangle = uprightRectangle(device);
    return size;
}

// Turns a path into the set of pixels it fills, by painting it on a transparent mask as large as
// the target's pixels and reading back the alpha. A fresh painter on an image has antialiasing
// off, so each pixel is wholly in or out.
QRegion Gdi::pixelRegion(const QPainterPath &path, const QTransform &toPixels) const
{
    const QRect box = targetPixels().toAlignedRect();
    QImage mask(box.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    // The mask's corner stands for the box's: with the box at (100, 50), pixel (100, 50) is
    // painted at (0, 0), and the final translation takes it back.
    painter.setTransform(toPixels * QTransform::fromTranslate(-box.left(), -box.top()));
    painter.fillPath(path, Qt::black);
    // Painting has to be finished before the mask is read.
    painter.end();
    return QRegion(QBitmap::fromImage(mask.createAlphaMask())).translated(box.topLeft());
}

void Gdi::beginPath()
{
    // A bracket starts empty: a path left from an earlier one is dropped.
    m_dc.path = QPainterPath();
    m_dc.pathOpen = true;
}

void Gdi::abortPath()
{
    m_dc.path = QPainterPath();
    m_dc.pathOpen = false;
}

void Gdi::closeFigure()
{
    if (m_dc.pathOpen)
        m_dc.path.closeSubpath();
}

// Paints the finished path and uses it up, even when nothing can be drawn.
void Gdi::fillPath(Shape shape)
{
    const QPainterPath device = m_dc.path;
    m_dc.path = QPainterPath();
    // The bracket has to be closed before draw(), which would otherwise add the shape to the path
    // again.
    m_dc.pathOpen = false;
    bool invertible = false;
    // The path is stored in device coordinates but draw() takes logical ones. Mapping back cancels
    // the mapping draw() applies; a mapping without an inverse leaves nothing to draw.
    const QTransform back = logicalToDevice().inverted(&invertible);
    if (device.isEmpty() || !invertible)
        return;
    draw(back.map(device), shape);
}

// Replaces the path by the outline its pen would leave. When the budget refuses, the path stays as
// it was.
void Gdi::widenPath()
{
    // The outline has both sides of every piece, and joins and caps: counted, and not
    // made at all past MaxWidenedElements.
    if (!m_work.widen(m_dc.path.elementCount() * WidenedElementsPerElement))
        return;
    // The path is in device units, so the pen's width is scaled to them, and is at least one unit.
    const double width = std::max(1.0, m_dc.pen.width * linearScale(logicalToDevice()));
    if (counting()) {
        // The path as many times over as the outline has elements stands in for it.
        const QPainterPath path = m_dc.path;
        // The copies are shifted so that they spread over about the area of the outline: copy 1 by
        // half a width in x, copy 2 by half in y, copy 3 by both.
        for (int i = 1; i < int(WidenedElementsPerElement); ++i)
            m_dc.path.addPath(path.translated(width / 2 * (i % 2), width / 2 * (i / 2 % 2)));
        return;
    }
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    m_dc.path = stroker.createStroke(m_dc.path);
}

void Gdi::addToPath(const QPainterPath &logical, Figure figure)
{
    // The path is kept in device coordinates, so a mapping changed within the bracket affects just
    // the pieces added after it.
    const QPainterPath device = toDevice(logical);
    if (device.isEmpty())
        return;
    const QPointF start = device.elementAt(0);
    // A piece continues the figure when it starts where the path stands, give or take rounding;
    // with a gap between them it becomes a figure of its own.
    if (figure == Figure::New || m_dc.path.isEmpty() || QLineF(m_dc.path.currentPosition(), start).length() >= 1e-6) {
        m_dc.path.addPath(device);
        return;
    }
    // The piece goes on from where the figure stands. (QPainterPath::connectPath
    // would turn a figure's opening move into a line, joining it to the figure
    // before: a wedge across a filled path.)
    for (int i = 1; i < device.elementCount(); ++i) {
        const QPainterPath::Element e = device.elementAt(i);
        if (e.isMoveTo()) {
            m_dc.path.moveTo(e);
        } else if (e.isLineTo()) {
            m_dc.path.lineTo(e);
        } else if (e.isCurveTo() && i + 2 < device.elementCount()) {
            // A cubic takes three elements: the curve element with the first control point, then
            // two holding the second control point and the end. The index skips those two.
            m_dc.path.cubicTo(e, device.elementAt(i + 1), device.elementAt(i + 2));
            i += 2;
        }
    }
}

// While a path bracket is open the shape joins the path, and its kind of painting is left to the
// record that ends the bracket. Otherwise it is filled first and stroked over the fill.
void Gdi::draw(const QPainterPath &logical, Shape shape)
{
    if (m_dc.pathOpen) {
        addToPath(logical, Figure::New);
        return;
    }
    // The clip comes last because applying it costs work, which an empty or implausible shape
    // should not use up.
    if (logical.isEmpty() || m_work.stopped() || !plausible(logical) || !applyClip())
        return;
    m_painter.setTransform(logicalToTarget());
    QPainterPath path = logical;
    path.setFillRule(m_dc.fillRule);
    if (shape != Shape::Stroke && m_dc.brush.kind != Brush::Kind::Null) {
        // A hatch paints just its lines; with an opaque background the colour between them is laid
        // down first, as a fill charged on its own.
        if (m_dc.brush.kind == Brush::Kind::Hatched && m_dc.opaqueBackground)
            fillCounted(path, m_dc.backgroundColor);
        fillCounted(path, makeBrush(m_dc.brush, logicalToTarget()));
    }
    if (shape != Shape::Fill) {
        // Outlines are stroked on the device: a pen is round there, its width the
        // length of its logical width along x, however the mapping stretches.
        const QTransform toDevice = logicalToDevice();
        const QPainterPath device = toDevice.map(path);
        // The length of the mapped unit x vector gives the scale: where x is doubled and y is
        // multiplied by 5, a pen 3 wide becomes 6 on the device.
        const double deviceWidth = m_dc.pen.width * QLineF(toDevice.map(QPointF(0, 0)), toDevice.map(QPointF(1, 0))).length();
        m_painter.setTransform(deviceToPainter());
        const QPen pen = makePen(m_dc.pen, device, deviceWidth, deviceToPainter(), m_target);
        if (pen.style() == Qt::NoPen)
            return;
        // With an opaque background the gaps of a dashed line show the background colour: a solid
        // line goes under the dashes. If that cannot be afforded, the dashes are left out as well.
        if (pen.style() != Qt::SolidLine && m_dc.opaqueBackground) {
            QPen gaps = pen;
            gaps.setStyle(Qt::SolidLine);
            gaps.setColor(m_dc.backgroundColor);
            if (!strokeCounted(device, gaps))
                return;
        }
        strokeCounted(device, pen);
    }
}

// For the primitives that start at the current position: in a bracket they extend the figure
// there, outside one each is stroked by itself.
void Gdi::continueFigure(const QPainterPath &logical)
{
    if (m_dc.pathOpen)
        addToPath(logical, Figure::Continue);
    else
        draw(logical, Shape::Stroke);
}

void Gdi::moveTo(QPointF point)
{
    m_dc.position = point;
    // The position is logical, the path is in device coordinates; in a bracket both have to move.
    if (m_dc.pathOpen)
        m_dc.path.moveTo(logicalToDevice().map(point));
}

void Gdi::lineTo(QPointF point)
{
    QPainterPath path(m_dc.position);
    path.lineTo(point);
    // The position moves even if the line is not drawn, for the next record starts from it. It
    // changes after the path has taken its start from the old one.
    m_dc.position = point;
    continueFigure(path);
}

// Leaves the current position alone, unlike polylineTo().
void Gdi::polyline(std::span<const QPointF> points)
{
    if (points.size() < 2)
        return;
    QPainterPath path(points.front());
    for (const QPointF &p : points.subspan(1))
        path.lineTo(p);
    draw(path, Shape::Stroke);
}

void Gdi::polylineTo(std::span<const QPointF> points)
{
    if (points.empty())
        return;
    QPainterPath path(m_dc.position);
    for (const QPointF &p : points)
        path.lineTo(p);
    m_dc.position = points.back();
    continueFigure(path);
}

void Gdi::polyBezier(std::span<const QPointF> points)
{
    if (points.size() < 4)
        return;
    QPainterPath path(points.front());
    // The first point is the start, then each curve takes three: 7 points make two curves, and
    // with 9 the last two are left out.
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    draw(path, Shape::Stroke);
}

void Gdi::polyBezierTo(std::span<const QPointF> points)
{
    if (points.size() < 3)
        return;
    QPainterPath path(m_dc.position);
    size_t i = 0;
    for (; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    // The loop stops just past the last whole curve: with 7 points i ends at 6, and the position
    // becomes points[5], the end of the second curve. The check on the size above ensures i is at
    // least 3.
    m_dc.position = points[i - 1];
    continueFigure(path);
}

void Gdi::polygon(std::span<const QPointF> points)
{
    if (points.size() < 2)
        return;
    QPainterPath path(points.front());
    for (const QPointF &p : points.subspan(1))
        path.lineTo(p);
    path.closeSubpath();
    draw(path, Shape::StrokeAndFill);
}

namespace {

// Figures of a poly-poly record: count points each; figures past the points are left out.
QPainterPath figures(std::span<const QPointF> points, std::span<const quint32> counts, bool closed)
{
    QPainterPath path;
    size_t at = 0;
    for (const quint32 count : counts) {
        // Compared with what remains rather than by adding to 'at', so a huge count cannot
        // overflow. The figures before it are kept.
        if (count > points.size() - at)
            break;
        if (count >= 2) {
            path.moveTo(points[at]);
            for (size_t i = 1; i < count; ++i)
                path.lineTo(points[at + i]);
            if (closed)
                path.closeSubpath();
        }
        // A figure of fewer than two points draws nothing, but its points are still consumed, or
        // the later figures would start at the wrong ones.
        at += count;
    }
    return path;
}

} // namespace

void Gdi::polyPolygon(std::span<const QPointF> points, std::span<const quint32> counts)
{
    draw(figures(points, counts, true), Shape::StrokeAndFill);
}

void Gdi::polyPolyline(std::span<const QPointF> points, std::span<const quint32> counts)
{
    draw(figures(points, counts, false), Shape::Stroke);
}

void Gdi::rectangle(const QRectF &box)
{
    draw(rectPath(box), Shape::StrokeAndFill);
}

void Gdi::roundRect(const QRectF &box, QSizeF corner)
{
    QPainterPath path;
    // The corner size gives the full width and height of the corner's ellipse, while Qt takes
    // radii, hence the halves; signs are ignored.
    path.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
    draw(path, Shape::StrokeAndFill);
}

void Gdi::ellipse(const QRectF &box)
{
    QPainterPath path;
    path.addEllipse(box.normalized());
    draw(path, Shape::StrokeAndFill);
}

// Builds the outline of an arc, pie or chord from a box and two points whose directions from the
// centre mark its ends. The points need not lie on the ellipse.
QPainterPath Gdi::arcPath(ArcKind kind, const QRectF &box, QPointF start, QPointF end) const
{
    const QRectF r = box.normalized();
    QPainterPath path;
    // A box without area has no ellipse, and dividing by its sides below would fail; callers get
    // an empty path.
    if (r.width() <= 0 || r.height() <= 0)
        return path;
    const QPointF c = r.center();
    // The radials cut the ellipse where its parametric angle matches theirs after
    // scaling the ellipse to a circle.
    auto angleOf = [&](QPointF p) {
        // Angles run counterclockwise in Qt while y grows downwards, hence the minus. In a box 200
        // by 100 centred on the origin, the point (200, -100) scales to (1, 1), which is 45
        // degrees.
        return qRadiansToDegrees(std::atan2(-(p.y() - c.y()) / r.height(), (p.x() - c.x()) / r.width()));
    };
    const double from = angleOf(start);
    double sweep = angleOf(end) - from;
    // The sweep is brought to the arc direction's sign. From 90 to 0 degrees the difference is
    // -90: kept when clockwise, 270 otherwise. Equal angles give a full ellipse.
    if (m_dc.clockwiseArcs) {
        if (sweep >= 0)
            sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    switch (kind) {
    case ArcKind::Arc:
        path.arcMoveTo(r, from);
        path.arcTo(r, from, sweep);
        break;
    case ArcKind::ArcTo: {
        // The line from the current position to the arc's start belongs to the figure. A scratch
        // path finds that start, as arcMoveTo() on this one would begin a new subpath.
        path.moveTo(m_dc.position);
        QPainterPath arc;
        arc.arcMoveTo(r, from);
        path.lineTo(arc.currentPosition());
        path.arcTo(r, from, sweep);
        break;
    }
    case ArcKind::Pie:
        path.moveTo(c);
        // arcTo() draws the line from the centre to the arc's start itself; closing the subpath
        // adds the other radius.
        path.arcTo(r, from, sweep);
        path.closeSubpath();
        break;
    case ArcKind::Chord:
        path.arcMoveTo(r, from);
        path.arcTo(r, from, sweep);
        path.closeSubpath();
        break;
    }
    return path;
}

void Gdi::arc(ArcKind kind, const QRectF &box, QPointF start, QPointF end)
{
    const QPainterPath path = arcPath(kind, box, start, end);
    if (kind == ArcKind::ArcTo) {
        // An empty path has no end to move to, so a box without area leaves the position alone.
        // The path is built before this, from the old position.
        if (!path.isEmpty())
            m_dc.position = path.currentPosition();
        continueFigure(path);
    } else {
        draw(path, kind == ArcKind::Arc ? Shape::Stroke : Shape::StrokeAndFill);
    }
}

// Draws a line from the current position to the start of a circular arc, then the arc, and leaves
// the position at its end. Positive angles run counterclockwise, as in arcTo().
void Gdi::angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees)
{
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees) || radius <= 0)
        return;
    // More than one turn adds nothing: a sweep of 720 degrees is drawn as 360.
    sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(m_dc.position);
    QPainterPath arc;
    arc.arcMoveTo(box, startDegrees);
    path.lineTo(arc.currentPosition());
    path.arcTo(box, startDegrees, sweepDegrees);
    m_dc.position = path.currentPosition();
    continueFigure(path);
}

void Gdi::setPixel(QPointF point, const QColor &color)
{
    // The point goes to base coordinates, leaving out the painter's own transform, which is set
    // before the fill. It is checked here because the other shapes' test takes a path.
    const QPointF at = (logicalToDevice() * m_deviceToTarget).map(point);
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()) || std::abs(at.x()) > MaxTargetCoordinate
        || std::abs(at.y()) > MaxTargetCoordinate)
        return;
    if (!applyClip())
        return;
    m_painter.setTransform(m_baseTransform);
    // A device pixel is drawn at the size it has on the target, and at least one unit. At a scale
    // of 2.5, a point at x = 10.7 fills from 10 to 13, so neighbouring pixels leave no gaps.
    const double w = std::max(1.0, std::abs(m_deviceToTarget.m11()));
    const double h = std::max(1.0, std::abs(m_deviceToTarget.m22()));
    m_painter.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), std::ceil(w), std::ceil(h)), color);
}

// Maps the region back to logical coordinates, so that the fill's mapping returns it to its place
// on the device; with no inverse nothing is drawn.
void Gdi::fillDeviceRegion(const QPainterPath &deviceRegion, const Brush &brush)
{
    bool invertible = false;
    const QTransform back = logicalToDevice().inverted(&invertible);
    if (invertible)
        fillLogicalRegion(back.map(deviceRegion), brush);
}

// Fills with the brush it is given rather than the selected one, and paints at once: a region does
// not join an open path bracket as the shapes given to draw() do.
void Gdi::fillLogicalRegion(const QPainterPath &logicalRegion, const Brush &brush)
{
    if (brush.kind == Brush::Kind::Null || logicalRegion.isEmpty() || m_work.stopped() || !plausible(logicalRegion)
        || !applyClip())
        return;
    m_painter.setTransform(logicalToTarget());
    fillCounted(logicalRegion, makeBrush(brush, logicalToTarget()));
}

} // namespace picture::metafile::detail
