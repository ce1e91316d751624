/*
 * Estimates from geometry what drawing a shape will cost and charges it to the budget of one play.
 * The free functions walk a path's edges in device pixels and return counts; the Work methods
 * weight such counts with the constants of Budgets.h and ask spend whether they still fit. Callers
 * therefore ask first and draw afterwards. The first charge that spend refuses sets a stopped flag
 * that nothing here clears, so later charges are refused too, however small.
 */
#include "picture/metafile/Work.h"

#include "picture/metafile/Budgets.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace picture::metafile::detail {
namespace {

// Calls piece(from, to) for every edge of the path in pixels and, when figures are
// closed, for the edge back to each figure's start.
template <typename Piece>
void forEachEdge(const QPainterPath &path, const QTransform &toPixels, bool closeFigures, Piece piece)
{
    QPointF start, previous;
    bool open = false;
    // Curve elements are treated like line ends, so a cubic curve gives three pieces along its
    // control points. A move and two lines give two pieces, or three when figures are closed.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p = toPixels.map(QPointF(e.x, e.y));
        if (e.isMoveTo()) {
            // The closing edge of the finished figure must go out before start is overwritten; the
            // last figure gets its own after the loop.
            if (open && closeFigures)
                piece(previous, start);
            start = p;
            open = true;
        } else {
            piece(previous, p);
        }
        previous = p;
    }
    if (open && closeFigures)
        piece(previous, start);
}

// The extent from a to b along one axis, within [low, high].
double span(double a, double b, double low, double high)
{
    // A coordinate that is infinite or not a number is charged the whole range, so a broken
    // transform makes a shape dearer and not free.
    if (!std::isfinite(a) || !std::isfinite(b))
        return high - low;
    // Within 0 to 100, an edge from -50 to 30 counts 30, and one that lies wholly beyond 100
    // counts 0.
    return std::clamp(std::max(a, b), low, high) - std::clamp(std::min(a, b), low, high);
}

void addBox(FillCost &cost, const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels, double margin)
{
    const QRectF box = toPixels.mapRect(path.controlPointRect()).adjusted(-margin, -margin, margin, margin);
    const QRectF on = box.intersected(pixels);
    // Taken when the box misses the target, has no area or is not finite. pixels stays 0, and rows
    // becomes 1 because fill divides by it.
    if (!on.isValid() || !std::isfinite(box.width()) || !std::isfinite(box.height())) {
        cost.rows = 1;
        return;
    }
    cost.rows = std::max(1.0, on.height());
    cost.pixels = on.width() * on.height();
}

} // namespace

FillCost fillCost(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels)
{
    FillCost cost;
    forEachEdge(path, toPixels, true, [&](QPointF a, QPointF b) {
        // The 1 makes flat and off-target edges count too. A square from 10 to 20 on a target of
        // 100 x 100 has four edges, two of them 10 rows tall: crossings are 4 + 20 = 24, and so
        // are columns.
        cost.crossings += 1 + span(a.y(), b.y(), pixels.top(), pixels.bottom());
        cost.columns += 1 + span(a.x(), b.x(), pixels.left(), pixels.right());
        ++cost.edges;
    });
    addBox(cost, path, toPixels, pixels, 0);
    return cost;
}

double overlappingPairs(const ClipSize &a, const ClipSize &b, double width, double height)
{
    const auto overlap = [&](const FillCost &p, const FillCost &q) {
        // Keeps the averages below from dividing by zero for an empty clip.
        if (p.edges == 0 || q.edges == 0)
            return 0.0;
        // The two average edge heights, added and divided by the target's height, give the chance
        // that the edges share a row. With averages of 6 and 6 on 100 rows that is 0.12; the same
        // across gives 0.12 * 0.12 = 0.0144.
        const double rows = std::min(1.0, (p.crossings / p.edges + q.crossings / q.edges) / std::max(height, 1.0));
        const double columns = std::min(1.0, (p.columns / p.edges + q.columns / q.edges) / std::max(width, 1.0));
        return rows * columns;
    };
    // Pairs within one clip are halved since the product counts each of them twice. Two clips of 4
    // edges at 0.0144 give 0.2304 between them and 0.1152 within each, 0.4608 in all.
    return a.fill.edges * b.fill.edges * overlap(a.fill, b.fill)
        + a.fill.edges * a.fill.edges / 2 * overlap(a.fill, a.fill)
        + b.fill.edges * b.fill.edges / 2 * overlap(b.fill, b.fill);
}

FillCost strokeCost(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels, double penPixels)
{
    // A pen taller than the target cannot touch more rows than the target has.
    const double pen = std::clamp(penPixels, 0.0, pixels.height());
    FillCost cost;
    forEachEdge(path, toPixels, false, [&](QPointF a, QPointF b) {
        // The range is widened by the pen because a line just outside the target can still reach
        // in. A flat piece under a pen of 5 pixels counts 2 * (1 + 5) = 12. columns and edges stay
        // 0; fill does not use them.
        cost.crossings += 2 * (1 + pen + span(a.y(), b.y(), pixels.top() - pen, pixels.bottom() + pen));
    });
    addBox(cost, path, toPixels, pixels, pen / 2);
    return cost;
}

double linePixels(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels, double freePerPiece)
{
    double length = 0;
    forEachEdge(path, toPixels, false, [&](QPointF a, QPointF b) {
        // A thin line sets about one pixel per step along its longer axis, so a piece 30 across
        // and 40 down counts 40, less the free allowance.
        const double along = std::max(span(a.x(), b.x(), pixels.left(), pixels.right()),
                                      span(a.y(), b.y(), pixels.top(), pixels.bottom()));
        length += std::max(0.0, along - freePerPiece);
    });
    return length;
}

bool Work::spend(double work)
{
    // The comparison is negated so that a cost that is not a number stops the play as well. The
    // refused amount is not added: with 90 of 100 used, 10 more is accepted and 11 stops
    // everything.
    if (m_cost.stopped || !(m_cost.work + work <= m_maxWork)) {
        m_cost.stopped = true;
        ++m_cost.skippedShapes;
        return false;
    }
    m_cost.work += work;
    return true;
}

Work::Way Work::fill(const FillCost &cost, bool patterned)
{
    const double aliased = cost.crossings * WorkPerCrossing
        + cost.pixels * (patterned ? WorkPerPatternPixel : WorkPerSolidPixel);
    // Antialiasing is dearer the more edges share a row, hence a product: 400 crossings over 100
    // rows average 4 edges and weigh 1600 before the constant. The cap limits the average.
    const double edgesPerRow = std::min(cost.crossings / std::max(cost.rows, 1.0), MaxEdgesPerRowCounted);
    const double antialiasing = cost.crossings * edgesPerRow * WorkPerAntialiasedCrossingAndEdge;
    m_cost.crossings += cost.crossings;
    // Failing this test does not stop the play; the shape falls back to aliased drawing, and it
    // takes the cheaper charge failing in spend to do that.
    if (!m_cost.stopped && antialiasing <= MaxAntialiasingWorkPerShape
        && m_cost.work + aliased + antialiasing <= m_maxWork) {
        m_cost.work += aliased + antialiasing;
        return Way::Antialiased;
    }
    if (!spend(aliased))
        return Way::Skipped;
    ++m_cost.aliasedShapes;
    return Way::Aliased;
}

bool Work::lines(double pixels)
{
    m_cost.linePixels += pixels;
    return spend(pixels * WorkPerLinePixel);
}

bool Work::clip(double elements, double pairs, int combinations)
{
    m_cost.clipElements += elements;
    m_cost.clipPairs += pairs * combinations;
    // Walking the elements is charged once, the pair tests once per combination. The squared term
    // makes dense clips grow expensive faster than their pair count.
    return spend(elements * WorkPerClipElement
                 + combinations * (pairs * WorkPerClipPair + pairs * pairs * WorkPerClipPairSquared));
}

bool Work::cover(double pixels, Cover how)
{
    switch (how) {
    case Cover::Solid: return spend(pixels * WorkPerSolidPixel);
    case Cover::Patterned: return spend(pixels * WorkPerPatternPixel);
    case Cover::Transformed: return spend(pixels * WorkPerTransformedPixel);
    }
    // Reached for a value outside the enum, which is charged like a transformed image.
    return spend(pixels * WorkPerTransformedPixel);
}

bool Work::decode(double pixels)
{
    m_cost.bitmapPixels += pixels;
    // The fixed part makes a flood of tiny bitmaps use up the budget too.
    return spend(WorkPerBitmap + pixels * WorkPerDecodedPixel);
}

bool Work::dashes(double count, double penPixels)
{
    m_cost.dashes += count;
    // A dash is charged as a square of the pen's width: at 10 pixels it weighs 100 pixels besides
    // its fixed cost.
    return spend(count * (WorkPerDash + WorkPerDashPixel * penPixels * penPixels));
}

bool Work::glyphs(double count, double pixels)
{
    m_cost.glyphPixels += pixels;
    return spend(WorkPerText + count * WorkPerGlyph + pixels * WorkPerGlyphPixel);
}

bool Work::outlinedGlyphs(double outlined, double placed, double pixels)
{
    m_cost.glyphPixels += pixels;
    return spend(WorkPerText + outlined * WorkPerOutlinedGlyph + placed * WorkPerPlacedGlyph
                 + pixels * WorkPerGlyphPixel);
}

bool Work::widen(double elements)
{
    m_cost.widenedElements += elements;
    if (elements > MaxWidenedElements) {
        spend(std::numeric_limits<double>::infinity()); // the outline could not be held: nothing more is drawn
        return false;
    }
    return spend(elements * WorkPerWidenedElement);
}

bool Work::record(double bytes)
{
    // Charged by size whatever the record does, so a long file of records that draw nothing also
    // ends at the budget.
    return spend(bytes * WorkPerRecordByte);
}

} // namespace picture::metafile::detail
