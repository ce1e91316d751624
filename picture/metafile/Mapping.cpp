/*
 * Keeps the parts of a device context's mapping and turns them into one transform. The setters
 * check and store values whatever the mode is; logicalToDevice() works out the scales afresh on
 * each call, so extents stored under a fixed mode take effect once the mode becomes isotropic or
 * anisotropic. Scaled extents pass through the plain extent setters, and combined world transforms
 * through setWorld(), so the same refusals hold for them.
 */
#include "picture/metafile/Mapping.h"

#include "picture/metafile/Budgets.h"

#include <algorithm>
#include <cmath>

namespace picture::metafile::detail {

using namespace gdi;

void Mapping::setMode(quint32 mapMode)
{
    if (mapMode >= MM_TEXT && mapMode <= MM_ANISOTROPIC)
        mode = mapMode;
}

void Mapping::setWindowExt(QPointF extent)
{
    if (extent.x() != 0 && extent.y() != 0)
        windowExt = extent;
}

void Mapping::setViewportExt(QPointF extent)
{
    if (extent.x() != 0 && extent.y() != 0)
        viewportExt = extent;
}

void Mapping::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setWindowExt({windowExt.x() * xNum / xDenom, windowExt.y() * yNum / yDenom});
}

void Mapping::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setViewportExt({viewportExt.x() * xNum / xDenom, viewportExt.y() * yNum / yDenom});
}

bool Mapping::setWorld(const QTransform &transform)
{
    if (!finite(transform) || !transform.isInvertible())
        return false;
    world = transform;
    return true;
}

bool Mapping::modifyWorld(const QTransform &transform, quint32 how)
{
    switch (how) {
    case MWT_IDENTITY: world.reset(); return true;
    // QTransform applies the left factor first, so here the new transform acts on logical points
    // before the old world does; MWT_RIGHTMULTIPLY acts after it.
    case MWT_LEFTMULTIPLY: return setWorld(transform * world);
    case MWT_RIGHTMULTIPLY: return setWorld(world * transform);
    case MWT_SET: return setWorld(transform);
    default: return false;
    }
}

QTransform logicalToDevice(const Mapping &mapping, QPointF devicePixelsPerMm)
{
    double sx = 1;
    double sy = 1;
    switch (mapping.mode) {
    case MM_LOMETRIC: sx = 0.1; break;
    case MM_HIMETRIC: sx = 0.01; break;
    case MM_LOENGLISH: sx = 0.254; break;
    case MM_HIENGLISH: sx = 0.0254; break;
    case MM_TWIPS: sx = 25.4 / 1440; break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
        // The extent setters refuse zero, which keeps these divisions defined.
        sx = mapping.viewportExt.x() / mapping.windowExt.x();
        sy = mapping.viewportExt.y() / mapping.windowExt.y();
        if (mapping.mode == MM_ISOTROPIC) {
            // Both axes take the smaller scale and keep their own signs: scales of 2 and -1 become
            // 1 and -1.
            const double m = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
        }
        break;
    default: break;
    }
    if (mapping.mode >= MM_LOMETRIC && mapping.mode <= MM_TWIPS) {
        // Metric modes: millimetres of the reference device, y axis pointing up.
        sy = -sx * devicePixelsPerMm.y();
        // Comes after sy, which needs the factor still in millimetres.
        sx *= devicePixelsPerMm.x();
    }
    // The offsets make the window origin land on the viewport origin.
    const QTransform page(sx, 0, 0, sy, mapping.viewportOrg.x() - mapping.windowOrg.x() * sx,
                          mapping.viewportOrg.y() - mapping.windowOrg.y() * sy);
    return mapping.world * page;
}

bool finite(const QTransform &transform)
{
    for (const double v : {transform.m11(), transform.m12(), transform.m21(), transform.m22(), transform.dx(),
                           transform.dy()}) {
        // A NaN compares false with the limit, so it needs the isfinite test.
        if (!std::isfinite(v) || std::abs(v) > MaxTransformEntry)
            return false;
    }
    return true;
}

double linearScale(const QTransform &transform)
{
    // The root of the area factor: scales of 2 and 8 give 4.
    return std::sqrt(std::abs(transform.m11() * transform.m22() - transform.m12() * transform.m21()));
}

} // namespace picture::metafile::detail
