// Where EMF+ shapes reach the painter: through the same clip of the target, the same
// limits on coordinates and pens, and the same work budget as the GDI records' shapes.
#include "picture/metafile/Gdi.h"

#include "picture/metafile/Budgets.h"
#include "picture/metafile/Mapping.h"

#include <QBitmap>
#include <QPainter>

#include <cmath>

namespace picture::metafile::detail {

// Tests the control points' box, which encloses every curve of the path, so no outline has to be
// flattened. Coordinates that are not finite need their own test, since a comparison with NaN is
// false and would let them pass.
bool Gdi::plausibleOn(const QPainterPath &path, const QTransform &toPainter) const
{
    const QRectF box = toPainter.mapRect(path.controlPointRect());
    for (const double v : {box.left(), box.top(), box.right(), box.bottom()}) {
        if (!std::isfinite(v) || std::abs(v) > MaxTargetCoordinate)
            return false;
    }
    return true;
}

// Puts the clip on the painter at most once per generation, charging the work budget first; false
// means the shape must not be drawn. Generation 0 stands for no EMF+ clip in place, so a clip
// carrying it is set each time.
bool Gdi::applyPlusClip(const PlusClip &clip)
{
    // Ours is still on the painter when the GDI records have not set theirs since.
    if (m_plusClipGeneration != 0 && m_plusClipGeneration == clip.generation)
        return true;
    // The target and the mapped clip are in the painter's base coordinates, so costs are measured
    // from there to pixels.
    const QTransform toPixels = m_baseTransform * painterToPixels();
    QPainterPath path = rectPath(m_target);
    if (clip.device) {
        if (!m_work.clip(clip.device->elementCount()))
            return false;
        // A counting play counts the clip's fill from its own outline: the intersection
        // with the target is not made.
        path = counting() ? m_deviceToTarget.map(*clip.device) : path.intersected(m_deviceToTarget.map(*clip.device));
    }
    // The clip the painter came with bounds the drawing too, so it is intersected again each time
    // a new clip replaces it.
    if (m_baseClip && !counting())
        path = path.intersected(*m_baseClip);
    const Work::Way way = m_work.fill(fillCost(path, toPixels, targetPixels()), false);
    if (way == Work::Way::Skipped)
        return false;
    if (!counting()) {
        if (way == Work::Way::Antialiased) {
            m_painter.setTransform(m_baseTransform);
            m_painter.setClipPath(path);
        } else {
            // The region is in device pixels; undoing the painter's pixel mapping makes one
            // painter unit one pixel while it is set.
            m_painter.setTransform(painterToPixels().inverted());
            m_painter.setClipRegion(pixelRegion(path, toPixels));
        }
    }
    // The GDI records set their own clip again before they draw.
    m_clipDirty = true;
    // Records which clip now stands, so that shapes sharing it skip the work above.
    // Gdi::applyClip() resets this to 0 when it sets its own clip on the painter.
    m_plusClipGeneration = clip.generation;
    return true;
}

// Fills in the path's own coordinates and lets the painter's transform carry it to the target. The
// clip is applied last among the tests, so a shape rejected for another reason charges nothing for
// it.
void Gdi::plusFill(const QPainterPath &path, const QTransform &toDevice, const QBrush &brush, const PlusClip &clip,
                   bool antialias)
{
    const QTransform toPainter = toDevice * deviceToPainter();
    if (path.isEmpty() || brush.style() == Qt::NoBrush || m_work.stopped() || !plausibleOn(path, toPainter)
        || !applyPlusClip(clip))
        return;
    QBrush painted = brush;
    if (brush.style() >= Qt::Dense1Pattern && brush.style() <= Qt::DiagCrossPattern) {
        // Hatches repeat in target pixels, as on the device.
        const QTransform linear(toPainter.m11(), toPainter.m12(), toPainter.m21(), toPainter.m22(), 0, 0);
        bool invertible = false;
        const QTransform back = linear.inverted(&invertible);
        if (invertible)
            painted.setTransform(back);
    }
    m_painter.setTransform(toPainter);
    const FillCost cost = fillCost(path, toPainter * painterToPixels(), targetPixels());
    const Work::Way way = m_work.fill(cost, brush.style() != Qt::SolidPattern);
    // The charge is made in both passes; a counting one ends here with nothing painted.
    if (way == Work::Way::Skipped || counting())
        return;
    // Antialiasing needs both the caller's wish and a budget that allows it. The hint is put back
    // on afterwards because other drawing relies on finding it set.
    m_painter.setRenderHint(QPainter::Antialiasing, antialias && way == Work::Way::Antialiased);
    m_painter.fillPath(path, painted);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

// Strokes under the full transform, so a pen is stretched along with the path; its width in pixels
// is an estimate from the linear scale, used for limits and cost.
void Gdi::plusStroke(const QPainterPath &path, const QTransform &toDevice, const QPen &pen, const PlusClip &clip,
                     bool antialias)
{
    const QTransform toPainter = toDevice * deviceToPainter();
    if (path.isEmpty() || m_work.stopped() || !plausibleOn(path, toPainter) || !applyPlusClip(clip))
        return;
    m_painter.setTransform(toPainter);
    const QTransform toPixels = toPainter * painterToPixels();
    QPen painted = pen;
    const double scale = linearScale(toPixels);
    double penPixels = pen.widthF() * scale;
    // A pen thinner than a pixel is drawn a pixel wide, as the device draws it.
    if (penPixels < 1) {
        // A cosmetic pen ignores the transform. A pen 0.5 wide at 1.2 pixels a unit would cover
        // 0.6 of a pixel, and is drawn and costed as 1.
        painted.setCosmetic(true);
        painted.setWidthF(0);
        penPixels = 1;
    } else if (penPixels > maxPenPixels(targetPixels())) {
        // The limit is in pixels but the pen's width is in path units, hence the division by the
        // scale.
        painted.setWidthF(maxPenPixels(targetPixels()) / scale);
        penPixels = maxPenPixels(targetPixels());
    }
    if (painted.style() != Qt::SolidLine) {
        // Dash lengths are in pen widths: a pattern of 3 and 1 with a 2-pixel pen repeats every 8
        // pixels, so 8,000 pixels of line hold 1,000 repeats. Past the limit, or with a pattern of
        // no length, the line is drawn solid.
        double period = 0;
        for (const qreal d : painted.dashPattern())
            period += d;
        const double length = toPixels.map(path).length();
        if (!(period > 0) || length / (period * penPixels) > MaxDashesPerShape)
            painted.setStyle(Qt::SolidLine);
    }
    // Thin lines are charged by their length in pixels, wide ones below as the filled shape of
    // their outline.
    if (painted.isCosmetic()) {
        if (!m_work.lines(linePixels(path, toPixels, targetPixels())) || counting())
            return;
        m_painter.setRenderHint(QPainter::Antialiasing, antialias);
        m_painter.strokePath(path, painted);
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        return;
    }
    const Work::Way way = m_work.fill(strokeCost(path, toPixels, targetPixels(), penPixels),
                                      painted.brush().style() != Qt::SolidPattern);
    if (way == Work::Way::Skipped || counting())
        return;
    m_painter.setRenderHint(QPainter::Antialiasing, antialias && way == Work::Way::Antialiased);
    m_painter.strokePath(path, painted);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

// The source rectangle serves as the destination as well: toDevice alone carries image coordinates
// to their place.
void Gdi::plusImage(const QImage &image, const QRectF &source, const QTransform &toDevice, const PlusClip &clip,
                    bool smooth)
{
    const QTransform toPainter = toDevice * deviceToPainter();
    QPainterPath area;
    area.addRect(source);
    if (image.isNull() || m_work.stopped() || !plausibleOn(area, toPainter) || !applyPlusClip(clip))
        return;
    // The charge covers just the pixels that fall on the target, and is zero for an image wholly
    // outside it.
    const QRectF on = (toPainter * painterToPixels()).mapRect(source).intersected(targetPixels());
    // Rotation, shear and projection rank above TxScale, and are charged at the rate for
    // transformed images.
    const bool transformed = (toPainter * painterToPixels()).type() > QTransform::TxScale;
    if (!m_work.cover(on.isValid() ? on.width() * on.height() : 0,
                      transformed ? Work::Cover::Transformed : Work::Cover::Patterned)
        || counting())
        return;
    m_painter.setTransform(toPainter);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    m_painter.drawImage(source, image, source);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

} // namespace picture::metafile::detail
