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

bool Gdi::clipAffordable(const QPainterPath *region)
{
    return m_work.clip((m_dc.clip ? m_dc.clip->elementCount() : 0) + (region ? region->elementCount() : 0));
}

void Gdi::setClip(std::optional<QPainterPath> clip)
{
    m_dc.clip = std::move(clip);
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
    const QPainterPath device = toDevice(rectPath(rect));
    if (!clipAffordable(&device))
        return;
    // With no clip yet the rectangle itself becomes the clip.
    setClip(combinedClip(m_dc.clip, &device, m_dc.clip ? RGN_AND : RGN_COPY, everything()));
}

void Gdi::excludeClipRect(const QRectF &rect)
{
    const QPainterPath device = toDevice(rectPath(rect));
    if (clipAffordable(&device))
        setClip(combinedClip(m_dc.clip, &device, RGN_DIFF, everything()));
}

void Gdi::offsetClip(QPointF logicalOffset)
{
    if (!m_dc.clip || !clipAffordable(nullptr))
        return;
    const QTransform t = logicalToDevice();
    setClip(m_dc.clip->translated(t.map(logicalOffset) - t.map(QPointF(0, 0))));
}

void Gdi::selectClipRegion(const QPainterPath *deviceRegion, int mode)
{
    if (clipAffordable(deviceRegion))
        setClip(combinedClip(m_dc.clip, deviceRegion, mode, everything()));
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
