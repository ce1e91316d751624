/*
 * Combines clip paths by region mode, and recognises the plain rectangles for which that is cheap.
 */
#include "picture/metafile/Clip.h"

#include "picture/metafile/GdiConstants.h"

namespace picture::metafile::detail {

using namespace gdi;

std::optional<QPainterPath> combinedClip(const std::optional<QPainterPath> &current,
                                         const QPainterPath *region, int mode,
                                         const QPainterPath &everything)
{
    if (!region)
        return mode == RGN_COPY ? std::nullopt : current;
    // An absent clip becomes the whole area here, so RGN_DIFF can cut a hole in it.
    const QPainterPath area = current.value_or(everything);
    switch (mode) {
    case RGN_AND: return area.intersected(*region);
    case RGN_OR: return current ? std::optional(area.united(*region)) : std::nullopt;
    // What lies in either area but not both: each minus the other, joined.
    case RGN_XOR: return area.subtracted(*region).united(region->subtracted(area));
    case RGN_DIFF: return area.subtracted(*region);
    case RGN_COPY: return *region;
    default: return current;
    }
}

bool uprightRectangle(const QPainterPath &path)
{
    // A closed rectangle has five elements: a move and four lines, the last returning to the
    // start.
    if (path.elementCount() != 5)
        return false;
    const QRectF box = path.controlPointRect();
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (!(e.isMoveTo() || e.isLineTo()) || (e.x != box.left() && e.x != box.right())
            || (e.y != box.top() && e.y != box.bottom()))
            return false;
    }
    return true;
}

} // namespace picture::metafile::detail
