#include "Gdi.h"

#include "picture/bmp/Bmp.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPen>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace picture::metafile::detail {
namespace {

// Geometry further out than this (in target pixels) is treated as garbage: QPainter
// would spend minutes rasterising or stroking it.
constexpr double MaxTargetCoordinate = 1e7;
constexpr qsizetype MaxSavedContexts = 1024;
constexpr qsizetype MaxObjects = 65536;
constexpr double MaxDashesPerShape = 20000;
// Glyphs longer than this in any direction on the target are filled as outlines.
constexpr double MaxGlyphBitmapPixels = 256;

double linearScale(const QTransform &transform)
{
    return std::sqrt(std::abs(transform.m11() * transform.m22() - transform.m12() * transform.m21()));
}

bool finite(const QTransform &t)
{
    for (const double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) {
        if (!std::isfinite(v) || std::abs(v) > 1e12)
            return false;
    }
    return true;
}

QPainterPath rectPath(const QRectF &rect)
{
    QPainterPath path;
    path.addRect(rect.normalized());
    return path;
}

// An upper bound of the outline's length: the control polygon of every figure.
double outlineLength(const QPainterPath &path)
{
    double length = 0;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo())
            continue;
        const QPainterPath::Element p = path.elementAt(i - 1);
        length += std::hypot(e.x - p.x, e.y - p.y);
    }
    return length;
}

Qt::BrushStyle hatchStyle(int hatch)
{
    switch (hatch) {
    case HS_HORIZONTAL: return Qt::HorPattern;
    case HS_VERTICAL: return Qt::VerPattern;
    case HS_FDIAGONAL: return Qt::FDiagPattern;
    case HS_BDIAGONAL: return Qt::BDiagPattern;
    case HS_CROSS: return Qt::CrossPattern;
    case HS_DIAGCROSS: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

} // namespace

Gdi::Gdi(QPainter &painter, const QTransform &deviceToTarget, const QRectF &target,
         QPointF devicePixelsPerMm)
    : m_painter(painter)
    , m_baseTransform(painter.transform())
    , m_deviceToTarget(deviceToTarget)
    , m_target(target)
    , m_pixelsPerMm(devicePixelsPerMm)
{
    if (painter.hasClipping())
        m_baseClip = painter.clipPath();
    m_dc.font.height = -16;
}

Gdi::~Gdi() = default;

void Gdi::saveDc()
{
    if (qsizetype(m_saved.size()) < MaxSavedContexts)
        m_saved.push_back(m_dc);
    else
        ++m_droppedSaves;
}

// Saves beyond the nesting limit are only counted: restoring one of them keeps the
// current state, and the saves below it keep their relative numbers.
void Gdi::restoreDc(int which)
{
    const qint64 kept = qint64(m_saved.size());
    const qint64 depth = kept + m_droppedSaves;
    qint64 index;
    if (which < 0)
        index = depth + qint64(which); // -1 is the most recent save
    else if (which > 0)
        index = qint64(which) - 1;
    else
        return;
    if (index < 0 || index >= depth)
        return;
    if (index >= kept) {
        m_droppedSaves = index - kept;
        return;
    }
    m_droppedSaves = 0;
    m_dc = std::move(m_saved[size_t(index)]);
    m_saved.resize(size_t(index));
    markClipDirty();
}

void Gdi::resizeObjectTable(qsizetype count)
{
    m_objects.assign(size_t(std::clamp<qsizetype>(count, 0, MaxObjects)), std::nullopt);
}

bool Gdi::createObjectAt(quint32 index, Object object)
{
    if (index == 0 || index >= m_objects.size())
        return false;
    m_objects[index] = std::move(object);
    return true;
}

void Gdi::createObjectInFreeSlot(Object object)
{
    const auto free = std::find(m_objects.begin(), m_objects.end(), std::nullopt);
    if (free != m_objects.end())
        *free = std::move(object);
    else if (qsizetype(m_objects.size()) < MaxObjects)
        m_objects.emplace_back(std::move(object));
}

const Object *Gdi::object(quint32 index) const
{
    if (index >= m_objects.size() || !m_objects[index])
        return nullptr;
    return &*m_objects[index];
}

void Gdi::selectObject(quint32 index)
{
    if (index & STOCK_OBJECT) {
        selectStockObject(index);
        return;
    }
    const Object *selected = object(index);
    if (!selected)
        return;
    if (const auto *pen = std::get_if<Pen>(selected))
        m_dc.pen = *pen;
    else if (const auto *brush = std::get_if<Brush>(selected))
        m_dc.brush = *brush;
    else if (const auto *font = std::get_if<Font>(selected))
        m_dc.font = *font;
    else if (const auto *region = std::get_if<Region>(selected)) {
        const QPainterPath device = toDevice(region->path);
        selectClipRegion(&device, RGN_COPY);
    }
}

void Gdi::deleteObject(quint32 index)
{
    if (index < m_objects.size())
        m_objects[index].reset();
}

void Gdi::selectStockObject(quint32 stock)
{
    auto solid = [](QColor color) {
        Brush brush;
        brush.color = color;
        return brush;
    };
    switch (stock) {
    case WHITE_BRUSH: m_dc.brush = solid(Qt::white); break;
    case LTGRAY_BRUSH: m_dc.brush = solid(QColor(0xC0, 0xC0, 0xC0)); break;
    case GRAY_BRUSH: m_dc.brush = solid(QColor(0x80, 0x80, 0x80)); break;
    case DKGRAY_BRUSH: m_dc.brush = solid(QColor(0x40, 0x40, 0x40)); break;
    case BLACK_BRUSH: m_dc.brush = solid(Qt::black); break;
    case NULL_BRUSH: m_dc.brush.kind = Brush::Kind::Null; break;
    case WHITE_PEN: m_dc.pen = Pen{PS_SOLID, 0, Qt::white, true, {}}; break;
    case BLACK_PEN: m_dc.pen = Pen{}; break;
    case NULL_PEN: m_dc.pen = Pen{PS_NULL, 0, Qt::black, true, {}}; break;
    case OEM_FIXED_FONT: case ANSI_FIXED_FONT: case SYSTEM_FIXED_FONT:
        m_dc.font = Font{};
        m_dc.font.height = -16;
        m_dc.font.pitchAndFamily = 0x31;
        break;
    case ANSI_VAR_FONT: case SYSTEM_FONT: case DEVICE_DEFAULT_FONT: case DEFAULT_GUI_FONT:
        m_dc.font = Font{};
        m_dc.font.height = -16;
        break;
    case DC_BRUSH: m_dc.brush = solid(Qt::white); break;
    case DC_PEN: m_dc.pen = Pen{}; break;
    default: break;
    }
}

void Gdi::setMapMode(quint32 mode)
{
    if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC)
        m_dc.mapMode = mode;
}

void Gdi::setWindowExt(QPointF extent)
{
    if (extent.x() != 0 && extent.y() != 0)
        m_dc.windowExt = extent;
}

void Gdi::setViewportExt(QPointF extent)
{
    if (extent.x() != 0 && extent.y() != 0)
        m_dc.viewportExt = extent;
}

void Gdi::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setWindowExt({m_dc.windowExt.x() * xNum / xDenom, m_dc.windowExt.y() * yNum / yDenom});
}

void Gdi::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setViewportExt({m_dc.viewportExt.x() * xNum / xDenom, m_dc.viewportExt.y() * yNum / yDenom});
}

bool Gdi::setWorldTransform(const QTransform &transform)
{
    if (!finite(transform) || !transform.isInvertible())
        return false;
    m_dc.world = transform;
    return true;
}

bool Gdi::modifyWorldTransform(const QTransform &transform, quint32 mode)
{
    switch (mode) {
    case MWT_IDENTITY: m_dc.world.reset(); return true;
    case MWT_LEFTMULTIPLY: return setWorldTransform(transform * m_dc.world);
    case MWT_RIGHTMULTIPLY: return setWorldTransform(m_dc.world * transform);
    case MWT_SET: return setWorldTransform(transform);
    default: return false;
    }
}

QTransform Gdi::logicalToDevice() const
{
    double sx = 1;
    double sy = 1;
    switch (m_dc.mapMode) {
    case MM_LOMETRIC: sx = 0.1; break;
    case MM_HIMETRIC: sx = 0.01; break;
    case MM_LOENGLISH: sx = 0.254; break;
    case MM_HIENGLISH: sx = 0.0254; break;
    case MM_TWIPS: sx = 25.4 / 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        sx = m_dc.viewportExt.x() / m_dc.windowExt.x();
        sy = m_dc.viewportExt.y() / m_dc.windowExt.y();
        if (m_dc.mapMode == MM_ISOTROPIC) {
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default: break;
    }
    if (m_dc.mapMode >= MM_LOMETRIC && m_dc.mapMode <= MM_TWIPS) {
        // Metric modes: millimetres of the reference device, y axis pointing up.
        sy = -sx * m_pixelsPerMm.y();
        sx *= m_pixelsPerMm.x();
    }
    const QTransform page(sx, 0, 0, sy, m_dc.viewportOrg.x() - m_dc.windowOrg.x() * sx,
                          m_dc.viewportOrg.y() - m_dc.windowOrg.y() * sy);
    return m_dc.world * page;
}

QTransform Gdi::logicalToTarget() const
{
    return logicalToDevice() * m_deviceToTarget * m_baseTransform;
}

QPainterPath Gdi::toDevice(const QPainterPath &logical) const
{
    return logicalToDevice().map(logical);
}

QPainterPath Gdi::everything() const
{
    bool invertible = false;
    const QTransform back = m_deviceToTarget.inverted(&invertible);
    QRectF device = invertible ? back.mapRect(m_target) : QRectF(-1e6, -1e6, 2e6, 2e6);
    device.adjust(-device.width() - 1, -device.height() - 1, device.width() + 1, device.height() + 1);
    return rectPath(device);
}

bool Gdi::plausible(const QPainterPath &logical) const
{
    const QRectF box = logicalToTarget().mapRect(logical.controlPointRect());
    for (const double v : {box.left(), box.top(), box.right(), box.bottom()}) {
        if (!std::isfinite(v) || std::abs(v) > MaxTargetCoordinate)
            return false;
    }
    return true;
}

void Gdi::applyClip()
{
    if (!m_clipDirty)
        return;
    m_painter.setTransform(m_baseTransform);
    QPainterPath clip = rectPath(m_target);
    if (m_dc.clip)
        clip = clip.intersected(m_deviceToTarget.map(*m_dc.clip));
    if (m_baseClip)
        clip = clip.intersected(*m_baseClip);
    m_painter.setClipPath(clip);
    m_clipDirty = false;
}

void Gdi::intersectClipRect(const QRectF &rect)
{
    const QPainterPath device = toDevice(rectPath(rect));
    m_dc.clip = m_dc.clip ? m_dc.clip->intersected(device) : device;
    markClipDirty();
}

void Gdi::excludeClipRect(const QRectF &rect)
{
    const QPainterPath device = toDevice(rectPath(rect));
    m_dc.clip = m_dc.clip.value_or(everything()).subtracted(device);
    markClipDirty();
}

void Gdi::offsetClip(QPointF logicalOffset)
{
    if (!m_dc.clip)
        return;
    const QTransform t = logicalToDevice();
    m_dc.clip->translate(t.map(logicalOffset) - t.map(QPointF(0, 0)));
    markClipDirty();
}

void Gdi::selectClipRegion(const QPainterPath *deviceRegion, int mode)
{
    markClipDirty();
    if (!deviceRegion) {
        if (mode == RGN_COPY)
            m_dc.clip.reset();
        return;
    }
    const QPainterPath &region = *deviceRegion;
    const QPainterPath current = m_dc.clip.value_or(everything());
    switch (mode) {
    case RGN_AND: m_dc.clip = current.intersected(region); break;
    case RGN_OR:
        if (m_dc.clip)
            m_dc.clip = current.united(region);
        break;
    case RGN_XOR: m_dc.clip = current.subtracted(region).united(region.subtracted(current)); break;
    case RGN_DIFF: m_dc.clip = current.subtracted(region); break;
    case RGN_COPY: m_dc.clip = region; break;
    default: break;
    }
}

void Gdi::selectClipPath(int mode)
{
    if (m_dc.path.isEmpty())
        return; // no path was built: the clip stays
    QPainterPath path = m_dc.path;
    path.setFillRule(m_dc.fillRule);
    m_dc.path = QPainterPath();
    m_dc.pathOpen = false;
    selectClipRegion(&path, mode);
}

void Gdi::beginPath()
{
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

void Gdi::fillPath(Shape shape)
{
    const QPainterPath device = m_dc.path;
    m_dc.path = QPainterPath();
    m_dc.pathOpen = false;
    bool invertible = false;
    const QTransform back = logicalToDevice().inverted(&invertible);
    if (device.isEmpty() || !invertible)
        return;
    draw(back.map(device), shape);
}

void Gdi::widenPath()
{
    QPainterPathStroker stroker;
    stroker.setWidth(std::max(1.0, m_dc.pen.width * linearScale(logicalToDevice())));
    m_dc.path = stroker.createStroke(m_dc.path);
}

void Gdi::addToPath(const QPainterPath &logical, Figure figure)
{
    const QPainterPath device = toDevice(logical);
    if (device.isEmpty())
        return;
    const QPointF start = device.elementAt(0);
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
            m_dc.path.cubicTo(e, device.elementAt(i + 1), device.elementAt(i + 2));
            i += 2;
        }
    }
}

QPen Gdi::makePen(const QPainterPath &deviceShape, double deviceWidth) const
{
    const Pen &pen = m_dc.pen;
    const quint32 style = pen.style & PS_STYLE_MASK;
    if (style == PS_NULL)
        return QPen(Qt::NoPen);

    const QTransform toTarget = m_deviceToTarget * m_baseTransform;
    const double scale = linearScale(toTarget);
    const bool geometric = (pen.style & PS_GEOMETRIC) != 0;
    const bool cosmetic = pen.width <= 0 || deviceWidth * scale < 1.0 || (pen.cosmetic && !geometric);

    QPen result(pen.color);
    double widthPixels = 1;
    if (cosmetic) {
        result.setCosmetic(true);
        result.setWidthF(1);
        result.setCapStyle(Qt::FlatCap);
    } else {
        // Wider than the whole target only costs time; it covers the same pixels.
        const double maxPixels = 4 * (m_target.width() + m_target.height()) + 16;
        widthPixels = std::min(deviceWidth * scale, maxPixels);
        result.setWidthF(widthPixels / scale);
        if (geometric) {
            switch (pen.style & PS_ENDCAP_MASK) {
            case PS_ENDCAP_SQUARE: result.setCapStyle(Qt::SquareCap); break;
            case PS_ENDCAP_FLAT: result.setCapStyle(Qt::FlatCap); break;
            default: result.setCapStyle(Qt::RoundCap); break;
            }
            switch (pen.style & PS_JOIN_MASK) {
            case PS_JOIN_BEVEL: result.setJoinStyle(Qt::BevelJoin); break;
            case PS_JOIN_MITER: result.setJoinStyle(Qt::MiterJoin); break;
            default: result.setJoinStyle(Qt::RoundJoin); break;
            }
        } else {
            result.setCapStyle(Qt::RoundCap);
            result.setJoinStyle(Qt::RoundJoin);
        }
    }

    // Plain pens wider than one unit are always solid; styles belong to thin and
    // geometric pens. A geometric pen thinner than a pixel is drawn one pixel wide,
    // yet its dashes keep their length on the target: they follow its width and the
    // mapping, as they would drawn at full width.
    const bool styled = cosmetic || geometric || pen.width <= 1;
    const bool thinGeometric = cosmetic && geometric && pen.width > 0;
    const bool devicePattern = cosmetic && !thinGeometric; // lengths in pixels
    const double unitPixels = thinGeometric ? deviceWidth * scale : 1;
    QList<qreal> dashes;
    if (styled) {
        switch (style) {
        case PS_DASH: dashes = devicePattern ? QList<qreal>{18, 6} : QList<qreal>{3, 1}; break;
        case PS_DOT: dashes = devicePattern ? QList<qreal>{3, 3} : QList<qreal>{1, 1}; break;
        case PS_DASHDOT: dashes = devicePattern ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1}; break;
        case PS_DASHDOTDOT:
            dashes = devicePattern ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1};
            break;
        case PS_ALTERNATE: dashes = {1, 1}; break;
        case PS_USERSTYLE:
            for (const double d : pen.userDashes)
                dashes.append(devicePattern ? std::max(d, 1.0) : std::max(d / pen.width, 0.01));
            if (dashes.size() % 2)
                dashes.append(dashes.last());
            break;
        default: break;
        }
    }
    if (thinGeometric) {
        for (qreal &d : dashes)
            d = std::max(d * unitPixels, 0.5);
    }
    if (!dashes.isEmpty()) {
        double period = 0;
        for (const qreal d : dashes)
            period += d;
        period *= widthPixels;
        const double length = outlineLength(toTarget.map(deviceShape));
        if (period > 0 && length / period < MaxDashesPerShape)
            result.setDashPattern(dashes);
    }
    return result;
}

QBrush Gdi::makeBrush(const Brush &brush) const
{
    QBrush result;
    switch (brush.kind) {
    case Brush::Kind::Null: return QBrush(Qt::NoBrush);
    case Brush::Kind::Solid: return QBrush(brush.color);
    case Brush::Kind::Hatched: result = QBrush(brush.color, hatchStyle(brush.hatch)); break;
    case Brush::Kind::Pattern:
        if (brush.pattern.isNull())
            return QBrush(brush.color);
        result = QBrush(brush.pattern);
        break;
    }
    // Patterns repeat in target pixels, as they would on the device.
    const QTransform toTarget = logicalToTarget();
    const QTransform linear(toTarget.m11(), toTarget.m12(), toTarget.m21(), toTarget.m22(), 0, 0);
    bool invertible = false;
    const QTransform back = linear.inverted(&invertible);
    if (invertible)
        result.setTransform(back);
    return result;
}

void Gdi::draw(const QPainterPath &logical, Shape shape)
{
    if (m_dc.pathOpen) {
        addToPath(logical, Figure::New);
        return;
    }
    if (logical.isEmpty() || !plausible(logical))
        return;
    applyClip();
    m_painter.setTransform(logicalToTarget());
    QPainterPath path = logical;
    path.setFillRule(m_dc.fillRule);
    if (shape != Shape::Stroke && m_dc.brush.kind != Brush::Kind::Null) {
        if (m_dc.brush.kind == Brush::Kind::Hatched && m_dc.opaqueBackground)
            m_painter.fillPath(path, m_dc.backgroundColor);
        m_painter.fillPath(path, makeBrush(m_dc.brush));
    }
    if (shape != Shape::Fill) {
        // Outlines are stroked on the device: a pen is round there, its width the
        // length of its logical width along x, however the mapping stretches.
        const QTransform toDevice = logicalToDevice();
        const QPainterPath device = toDevice.map(path);
        const double deviceWidth = m_dc.pen.width * QLineF(toDevice.map(QPointF(0, 0)), toDevice.map(QPointF(1, 0))).length();
        m_painter.setTransform(m_deviceToTarget * m_baseTransform);
        const QPen pen = makePen(device, deviceWidth);
        if (pen.style() == Qt::NoPen)
            return;
        if (pen.style() != Qt::SolidLine && m_dc.opaqueBackground) {
            QPen gaps = pen;
            gaps.setStyle(Qt::SolidLine);
            gaps.setColor(m_dc.backgroundColor);
            m_painter.strokePath(device, gaps);
        }
        m_painter.strokePath(device, pen);
    }
}

void Gdi::moveTo(QPointF point)
{
    m_dc.position = point;
    if (m_dc.pathOpen)
        m_dc.path.moveTo(logicalToDevice().map(point));
}

void Gdi::lineTo(QPointF point)
{
    QPainterPath path(m_dc.position);
    path.lineTo(point);
    m_dc.position = point;
    if (m_dc.pathOpen)
        addToPath(path, Figure::Continue);
    else
        draw(path, Shape::Stroke);
}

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
    if (m_dc.pathOpen)
        addToPath(path, Figure::Continue);
    else
        draw(path, Shape::Stroke);
}

void Gdi::polyBezier(std::span<const QPointF> points)
{
    if (points.size() < 4)
        return;
    QPainterPath path(points.front());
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
    m_dc.position = points[i - 1];
    if (m_dc.pathOpen)
        addToPath(path, Figure::Continue);
    else
        draw(path, Shape::Stroke);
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
        if (count > points.size() - at)
            break;
        if (count >= 2) {
            path.moveTo(points[at]);
            for (size_t i = 1; i < count; ++i)
                path.lineTo(points[at + i]);
            if (closed)
                path.closeSubpath();
        }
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
    path.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
    draw(path, Shape::StrokeAndFill);
}

void Gdi::ellipse(const QRectF &box)
{
    QPainterPath path;
    path.addEllipse(box.normalized());
    draw(path, Shape::StrokeAndFill);
}

QPainterPath Gdi::arcPath(ArcKind kind, const QRectF &box, QPointF start, QPointF end) const
{
    const QRectF r = box.normalized();
    QPainterPath path;
    if (r.width() <= 0 || r.height() <= 0)
        return path;
    const QPointF c = r.center();
    // The radials cut the ellipse where its parametric angle matches theirs after
    // scaling the ellipse to a circle.
    auto angleOf = [&](QPointF p) {
        return qRadiansToDegrees(std::atan2(-(p.y() - c.y()) / r.height(), (p.x() - c.x()) / r.width()));
    };
    const double from = angleOf(start);
    double sweep = angleOf(end) - from;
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
        path.moveTo(m_dc.position);
        QPainterPath arc;
        arc.arcMoveTo(r, from);
        path.lineTo(arc.currentPosition());
        path.arcTo(r, from, sweep);
        break;
    }
    case ArcKind::Pie:
        path.moveTo(c);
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
    if (kind == ArcKind::ArcTo && !path.isEmpty())
        m_dc.position = path.currentPosition();
    const bool open = kind == ArcKind::Arc || kind == ArcKind::ArcTo;
    if (m_dc.pathOpen)
        addToPath(path, kind == ArcKind::ArcTo ? Figure::Continue : Figure::New);
    else
        draw(path, open ? Shape::Stroke : Shape::StrokeAndFill);
}

void Gdi::angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees)
{
    if (!std::isfinite(startDegrees) || !std::isfinite(sweepDegrees) || radius <= 0)
        return;
    sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(m_dc.position);
    QPainterPath arc;
    arc.arcMoveTo(box, startDegrees);
    path.lineTo(arc.currentPosition());
    path.arcTo(box, startDegrees, sweepDegrees);
    m_dc.position = path.currentPosition();
    if (m_dc.pathOpen)
        addToPath(path, Figure::Continue);
    else
        draw(path, Shape::Stroke);
}

void Gdi::setPixel(QPointF point, const QColor &color)
{
    const QPointF at = (logicalToDevice() * m_deviceToTarget).map(point);
    if (!std::isfinite(at.x()) || !std::isfinite(at.y()) || std::abs(at.x()) > MaxTargetCoordinate
        || std::abs(at.y()) > MaxTargetCoordinate)
        return;
    applyClip();
    m_painter.setTransform(m_baseTransform);
    const double w = std::max(1.0, std::abs(m_deviceToTarget.m11()));
    const double h = std::max(1.0, std::abs(m_deviceToTarget.m22()));
    m_painter.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), std::ceil(w), std::ceil(h)), color);
}

void Gdi::fillDeviceRegion(const QPainterPath &deviceRegion, const Brush &brush)
{
    bool invertible = false;
    const QTransform back = logicalToDevice().inverted(&invertible);
    if (invertible)
        fillLogicalRegion(back.map(deviceRegion), brush);
}

void Gdi::fillLogicalRegion(const QPainterPath &logicalRegion, const Brush &brush)
{
    if (brush.kind == Brush::Kind::Null || logicalRegion.isEmpty() || !plausible(logicalRegion))
        return;
    applyClip();
    m_painter.setTransform(logicalToTarget());
    m_painter.fillPath(logicalRegion, makeBrush(brush));
}

QFont Gdi::makeFont(double emPixels) const
{
    const Font &font = m_dc.font;
    QFont result;
    if (!font.face.isEmpty())
        result.setFamily(font.face);
    switch (font.pitchAndFamily >> 4) {
    case 1: result.setStyleHint(QFont::Serif); break;
    case 3: result.setStyleHint(QFont::TypeWriter); break;
    case 4: result.setStyleHint(QFont::Cursive); break;
    case 5: result.setStyleHint(QFont::Decorative); break;
    default: result.setStyleHint(QFont::SansSerif); break;
    }
    if ((font.pitchAndFamily & 3) == 1)
        result.setFixedPitch(true);
    result.setPixelSize(int(std::lround(std::clamp(emPixels, 1.0, 2000.0))));
    result.setWeight(QFont::Weight(font.weight <= 0 ? 400 : std::clamp(font.weight, 100, 900)));
    result.setItalic(font.italic);
    result.setUnderline(font.underline);
    result.setStrikeOut(font.strikeOut);
    return result;
}

void Gdi::textOut(QPointF reference, const QString &text, std::span<const double> advances,
                  quint32 options, const std::optional<QRectF> &rect)
{
    if (m_collectTexts)
        m_texts.append(text);
    const bool updatePosition = (m_dc.textAlign & TA_UPDATECP) != 0;
    if (updatePosition)
        reference = m_dc.position;

    const QTransform device = logicalToDevice();
    const QTransform target = logicalToTarget();
    const Font &font = m_dc.font;

    // Glyphs stay upright even when the logical y axis points up.
    const QPointF up = device.map(QPointF(0, 1)) - device.map(QPointF(0, 0));
    const double flip = up.y() < 0 ? -1 : 1;
    const double verticalScale = QLineF(target.map(QPointF(0, 0)), target.map(QPointF(0, 1))).length();
    if (!std::isfinite(verticalScale) || verticalScale <= 0)
        return;

    double em = font.height == 0 ? 16 / std::max(verticalScale, 1e-9) : std::abs(double(font.height));
    QFont qfont = makeFont(em * verticalScale);
    if (font.height > 0) {
        // A positive height is the whole cell, ascent plus descent.
        const QFontMetricsF cell(qfont);
        if (cell.height() > 0)
            em *= qfont.pixelSize() / cell.height();
        qfont = makeFont(em * verticalScale);
    }
    const double glyphScale = em / qfont.pixelSize(); // logical units per font pixel
    const QFontMetricsF metrics(qfont);
    double stretch = 1;
    if (font.width > 0 && metrics.averageCharWidth() > 0)
        stretch = std::clamp(font.width / (metrics.averageCharWidth() * glyphScale), 0.1, 10.0);
    const double unitsPerPixel = glyphScale * stretch; // along the baseline

    // Pen positions of each character in font pixels along the baseline.
    std::vector<double> positions;
    positions.reserve(size_t(text.size()) + 1);
    double x = 0;
    const bool haveAdvances = !advances.empty() && advances.size() >= size_t(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        positions.push_back(x);
        if (haveAdvances)
            x += advances[size_t(i)] / unitsPerPixel;
        else
            x += metrics.horizontalAdvance(text.at(i));
        x += m_dc.charExtra / unitsPerPixel;
    }
    const double width = x;
    if (!std::isfinite(width))
        return;

    double originX = 0;
    switch (m_dc.textAlign & TA_HORIZONTAL_MASK) {
    case TA_CENTER: originX = -width / 2; break;
    case TA_RIGHT: originX = -width; break;
    default: break;
    }
    double baseline = 0;
    switch (m_dc.textAlign & TA_VERTICAL_MASK) {
    case TA_BASELINE: baseline = 0; break;
    case TA_BOTTOM: baseline = -metrics.descent(); break;
    default: baseline = metrics.ascent(); break;
    }

    const QTransform glyphs = QTransform::fromScale(unitsPerPixel, glyphScale * flip)
        * QTransform().rotate(-(font.escapement / 10.0) * flip)
        * QTransform::fromTranslate(reference.x(), reference.y()) * target;
    const QRectF box(originX, baseline - metrics.ascent(), width, metrics.height());
    const QPainterPath boxPath = rectPath(box);
    if (!finite(glyphs) || !plausible(QTransform::fromScale(unitsPerPixel, glyphScale).map(boxPath)
                                         .translated(reference)))
        return;

    applyClip();
    if (rect && (options & ETO_OPAQUE)) {
        m_painter.setTransform(target);
        m_painter.fillRect(rect->normalized(), m_dc.backgroundColor);
    }
    m_painter.save();
    if (rect && (options & ETO_CLIPPED)) {
        m_painter.setTransform(target);
        m_painter.setClipRect(rect->normalized(), Qt::IntersectClip);
    }
    m_painter.setTransform(glyphs);
    if (m_dc.opaqueBackground && !(rect && (options & ETO_OPAQUE)))
        m_painter.fillRect(box, m_dc.backgroundColor);
    m_painter.setFont(qfont);
    m_painter.setPen(m_dc.textColor);

    // The raster engine renders glyphs through its cache whenever their area is small,
    // however long they are in one direction; FreeType cannot render a glyph stretched
    // thousands of times, and Qt then copies its bitmap from nowhere. Glyphs that long
    // are filled as outlines, which the path rasteriser clips to the target.
    const QTransform onTarget = m_painter.combinedTransform();
    const double longest = qfont.pixelSize()
        * std::max(std::hypot(onTarget.m11(), onTarget.m12()), std::hypot(onTarget.m21(), onTarget.m22()));
    // Glyphs stretched more one way than the other are filled as outlines too, smoothed
    // as text is: the glyph cache would hint them at the unstretched size and set each
    // at a whole pixel, ragged once stretched.
    const double xLength = std::hypot(onTarget.m11(), onTarget.m12());
    const double yLength = std::hypot(onTarget.m21(), onTarget.m22());
    const bool stretched = std::abs(xLength - yLength) > 0.02 * std::max(xLength, yLength);
    const bool asOutlines = longest > MaxGlyphBitmapPixels || stretched;
    QPainterPath outlines;
    auto put = [&](QPointF at, const QString &piece) {
        if (asOutlines)
            outlines.addText(at, qfont, piece);
        else
            m_painter.drawText(at, piece);
    };
    if (haveAdvances || m_dc.charExtra != 0) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            qsizetype n = 1;
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                n = 2;
            put(QPointF(originX + positions[size_t(i)], baseline), text.mid(i, n));
            i += n - 1;
        }
    } else {
        put(QPointF(originX, baseline), text);
    }
    if (!outlines.isEmpty()) {
        m_painter.setRenderHint(QPainter::Antialiasing, m_painter.testRenderHint(QPainter::TextAntialiasing));
        m_painter.fillPath(outlines, m_dc.textColor);
    }
    m_painter.restore();
    // The painter's clip came back with restore(); our cached clip is still in force.

    if (updatePosition) {
        const double advance = width * unitsPerPixel;
        const quint32 horizontal = m_dc.textAlign & TA_HORIZONTAL_MASK;
        const double sign = horizontal == TA_RIGHT ? -1 : horizontal == TA_CENTER ? 0 : 1;
        m_dc.position = reference + QPointF(sign * advance, 0);
    }
}

void Gdi::blit(const QImage &image, const QRectF &source, const QRectF &destination, quint32 rop)
{
    const quint32 op = ropIndex(rop);
    if (op == ropIndex(DSTCOPY) || m_dc.pathOpen)
        return;
    QRectF dest = destination;
    QRectF src = source;
    QImage picture = image;
    // Negative extents mirror the picture.
    const bool mirrorX = (dest.width() < 0) != (src.width() < 0);
    const bool mirrorY = (dest.height() < 0) != (src.height() < 0);
    dest = dest.normalized();
    src = src.normalized();
    if (dest.isEmpty() || !plausible(rectPath(dest)))
        return;

    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    const bool rasterOps = m_painter.paintEngine()
        && m_painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    auto rasterOp = [&](QPainter::CompositionMode exact, QPainter::CompositionMode approximate) {
        return rasterOps ? exact : approximate;
    };
    bool needsSource = true;
    std::optional<QBrush> fill;
    switch (op) {
    case ropIndex(SRCCOPY): break;
    case ropIndex(SRCPAINT): mode = rasterOp(QPainter::RasterOp_SourceOrDestination, QPainter::CompositionMode_Lighten); break;
    case ropIndex(SRCAND): mode = rasterOp(QPainter::RasterOp_SourceAndDestination, QPainter::CompositionMode_Multiply); break;
    case ropIndex(SRCINVERT): mode = rasterOp(QPainter::RasterOp_SourceXorDestination, QPainter::CompositionMode_Difference); break;
    case ropIndex(SRCERASE): mode = rasterOp(QPainter::RasterOp_SourceAndNotDestination, QPainter::CompositionMode_SourceOver); break;
    case ropIndex(NOTSRCCOPY): mode = rasterOp(QPainter::RasterOp_NotSource, QPainter::CompositionMode_SourceOver); break;
    case ropIndex(NOTSRCERASE): mode = rasterOp(QPainter::RasterOp_NotSourceAndNotDestination, QPainter::CompositionMode_SourceOver); break;
    case ropIndex(MERGEPAINT): mode = rasterOp(QPainter::RasterOp_NotSourceOrDestination, QPainter::CompositionMode_SourceOver); break;
    case ropIndex(BLACKNESS): needsSource = false; fill = QBrush(Qt::black); break;
    case ropIndex(WHITENESS): needsSource = false; fill = QBrush(Qt::white); break;
    case ropIndex(PATCOPY): needsSource = false; fill = makeBrush(m_dc.brush); break;
    case ropIndex(PATINVERT):
        needsSource = false;
        fill = QBrush(m_dc.brush.color);
        mode = rasterOp(QPainter::RasterOp_SourceXorDestination, QPainter::CompositionMode_Difference);
        break;
    case ropIndex(DSTINVERT):
        needsSource = false;
        fill = QBrush(Qt::white);
        mode = rasterOp(QPainter::RasterOp_NotDestination, QPainter::CompositionMode_Difference);
        break;
    default: break; // the remaining ternary operations are drawn as a plain copy
    }
    if (needsSource && picture.isNull())
        return;
    if (!needsSource && m_dc.brush.kind == Brush::Kind::Null && op == ropIndex(PATCOPY))
        return;

    applyClip();
    m_painter.setTransform(logicalToTarget());
    const bool smooth = m_painter.testRenderHint(QPainter::SmoothPixmapTransform);
    m_painter.setCompositionMode(mode);
    if (fill) {
        m_painter.fillRect(dest, *fill);
    } else {
        if (mirrorX || mirrorY) {
            picture = picture.mirrored(mirrorX, mirrorY);
            if (mirrorX)
                src.moveLeft(picture.width() - src.right());
            if (mirrorY)
                src.moveTop(picture.height() - src.bottom());
        }
        // Bitwise operations work on whole pixels: an alpha byte of zero would leak through.
        if (picture.format() != QImage::Format_RGB32)
            picture = picture.convertToFormat(QImage::Format_RGB32);
        if (mode != QPainter::CompositionMode_SourceOver)
            m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        m_painter.drawImage(dest, picture, src);
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Gdi::alphaBlend(const QImage &image, const QRectF &source, const QRectF &destination,
                     int constantAlpha, bool perPixelAlpha)
{
    if (image.isNull() || m_dc.pathOpen)
        return;
    const QRectF dest = destination.normalized();
    if (dest.isEmpty() || !plausible(rectPath(dest)))
        return;
    applyClip();
    m_painter.setTransform(logicalToTarget());
    const double opacity = m_painter.opacity();
    m_painter.setOpacity(opacity * std::clamp(constantAlpha, 0, 255) / 255.0);
    m_painter.drawImage(dest, perPixelAlpha ? image : image.convertToFormat(QImage::Format_RGB32),
                        source.normalized());
    m_painter.setOpacity(opacity);
}

} // namespace picture::metafile::detail
