// The device context's state changes that draw nothing: restores, selections and the
// clip. Every change of the clip goes through setClip(), which has the painter's clip
// set again before the next drawing.
#include "picture/metafile/Gdi.h"

#include "picture/metafile/Clip.h"

namespace picture::metafile::detail {

using namespace gdi;

void Gdi::restoreDc(int which)
{
    if (auto saved = m_saved.restore(which)) {
        m_dc = std::move(*saved);
        m_clipDirty = true;
    }
}

void Gdi::selectObject(quint32 index)
{
    if (index & STOCK_OBJECT) {
        selectStockObject(index);
        return;
    }
    if (const Object *selected = m_objects.at(index))
        select(*selected);
}

void Gdi::selectStockObject(quint32 stock)
{
    const Object *selected = stockObject(stock);
    if (!selected)
        return;
    if (const auto *brush = std::get_if<Brush>(selected); brush && brush->kind == Brush::Kind::Null) {
        // The null brush only stops filling: a pattern inversion still takes the colour
        // of the brush it replaced.
        m_dc.brush.kind = Brush::Kind::Null;
        return;
    }
    select(*selected);
}

void Gdi::select(const Object &object)
{
    if (const auto *pen = std::get_if<Pen>(&object))
        m_dc.pen = *pen;
    else if (const auto *brush = std::get_if<Brush>(&object))
        m_dc.brush = *brush;
    else if (const auto *font = std::get_if<Font>(&object))
        m_dc.font = *font;
    else if (const auto *region = std::get_if<Region>(&object)) {
        const QPainterPath device = toDevice(region->path);
        selectClipRegion(&device, RGN_COPY);
    }
}

double Gdi::clipPairs(const ClipSize &current, const ClipSize &other, bool region, int mode) const
{
    // Combining with an upright rectangle takes one pass; other combinations test the
    // edges of both against each other: every edge of one against every edge of the
    // other where the two cross everywhere (two combs), and no fewer than the pairs
    // whose boxes are expected to overlap, each path's own included (a star).
    const bool walksPairs = region && mode != RGN_COPY && !(mode == RGN_OR && !m_dc.clip)
        && !(mode == RGN_AND && (!m_dc.clip || current.rectangle || other.rectangle));
    if (!walksPairs)
        return 0;
    const QRectF pixels = targetPixels();
    return std::max(overlappingPairs(current, other, pixels.width(), pixels.height()),
                    current.fill.edges * other.fill.edges);
}

bool Gdi::clipAffordable(const QPainterPath *region, int mode)
{
    const ClipSize current = clipSize();
    const ClipSize other = region ? sizeOf(*region) : ClipSize{};
    // A symmetric difference is three combinations.
    return m_work.clip(current.elements + other.elements, clipPairs(current, other, region, mode),
                       mode == RGN_XOR ? 3 : 1);
}

void Gdi::combineClip(const QPainterPath *region, int mode)
{
    if (!clipAffordable(region, mode))
        return;
    if (!counting()) {
        setClip(combinedClip(m_dc.clip, region, mode, everything()));
        return;
    }
    // Counting combines nothing: boxes stand in for the clips, and the combination is
    // as large as both together, with the crossings expected between them.
    const ClipSize current = clipSize();
    const ClipSize other = region ? sizeOf(*region) : ClipSize{};
    auto box = [](const QPainterPath &path) { return rectPath(path.controlPointRect()); };
    const std::optional<QPainterPath> currentBox = m_dc.clip ? std::optional(box(*m_dc.clip)) : std::nullopt;
    const QPainterPath regionBox = region ? box(*region) : QPainterPath();
    const auto standIn = combinedClip(currentBox, region ? &regionBox : nullptr, mode, everything());
    ClipSize size = other;
    if (region && mode != RGN_COPY && m_dc.clip) {
        const double crossings = clipPairs(current, other, true, mode) * ClipPairsThatCross;
        size.elements = current.elements + other.elements + 2 * crossings;
        size.fill.edges = current.fill.edges + other.fill.edges + 2 * crossings;
        size.fill.crossings = current.fill.crossings + other.fill.crossings;
        size.fill.columns = current.fill.columns + other.fill.columns;
        size.fill.rows = std::max(current.fill.rows, other.fill.rows);
        size.fill.pixels = std::max(current.fill.pixels, other.fill.pixels);
        size.rectangle = false;
    } else if (!region) {
        size = current;
    }
    setClip(standIn ? std::optional(box(*standIn)) : std::nullopt);
    if (m_dc.clip)
        m_dc.clipSize = size;
}

void Gdi::setClip(std::optional<QPainterPath> clip)
{
    m_dc.clip = std::move(clip);
    m_dc.clipSize.reset();
    m_clipDirty = true;
}

// The whole device as a region: three times the target each way, so that no edge of
// it shows.
QPainterPath Gdi::everything() const
{
    bool invertible = false;
    const QTransform back = m_deviceToTarget.inverted(&invertible);
    QRectF device = invertible ? back.mapRect(m_target) : QRectF(-1e6, -1e6, 2e6, 2e6);
    device.adjust(-device.width() - 1, -device.height() - 1, device.width() + 1, device.height() + 1);
    return rectPath(device);
}

void Gdi::intersectClipRect(const QRectF &rect)
{
    // With no clip yet the rectangle itself becomes the clip.
    const QPainterPath device = toDevice(rectPath(rect));
    combineClip(&device, m_dc.clip ? RGN_AND : RGN_COPY);
}

void Gdi::excludeClipRect(const QRectF &rect)
{
    const QPainterPath device = toDevice(rectPath(rect));
    combineClip(&device, RGN_DIFF);
}

void Gdi::offsetClip(QPointF logicalOffset)
{
    if (!m_dc.clip || !m_work.clip(clipSize().elements))
        return;
    const QTransform t = logicalToDevice();
    const ClipSize size = clipSize();
    setClip(m_dc.clip->translated(t.map(logicalOffset) - t.map(QPointF(0, 0))));
    m_dc.clipSize = size;
}

void Gdi::selectClipRegion(const QPainterPath *deviceRegion, int mode)
{
    combineClip(deviceRegion, mode);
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

} // namespace picture::metafile::detail
