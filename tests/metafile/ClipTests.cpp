/*
 * Runs combinedClip over a table of region modes and probes the resulting path with points. Each
 * row gives an optional current clip, an optional region and a mode; the loop turns the rectangles
 * into painter paths, makes the call, then compares first whether there is a clip at all and after
 * that which points it holds. An empty optional means "unclipped" on the way in and on the way
 * out.
 */
#include "picture/metafile/Clip.h"
#include "picture/metafile/GdiConstants.h"

#include <QRectF>

#include <gtest/gtest.h>

#include <vector>

using picture::metafile::detail::combinedClip;
using namespace picture::metafile::gdi;

namespace {

QPainterPath rect(const QRectF &r)
{
    QPainterPath path;
    path.addRect(r);
    return path;
}

TEST(MetafileClip, RegionCombinesWithTheClipByItsMode)
{
    // The clip A and the region B overlap in the middle; "everything" reaches far beyond both.
    const QRectF a(0, 0, 10, 10);
    const QRectF b(5, 0, 10, 10);
    // Stands in for the unclipped plane: XOR and DIFF with no current clip need a finite area to
    // take the region out of.
    const QPainterPath everything = rect(QRectF(-1000, -1000, 2000, 2000));
    // A covers x 0 to 10 and B covers x 5 to 15, so x = 2, 7, 12 and 20 fall one in each zone.
    // They keep clear of the edges, where contains() could go either way.
    const QPointF onlyA(2, 5), both(7, 5), onlyB(12, 5), neither(20, 5);

    struct Case {
        const char *name;
        std::optional<QRectF> current; // none: unclipped
        std::optional<QRectF> region;  // none: no region at all
        int mode;
        // Rows that set this leave both point lists empty, as there is no path to probe.
        bool wantUnclipped;
        std::vector<QPointF> inside;
        std::vector<QPointF> outside;
    };
    const Case cases[] = {
        {"AND keeps the overlap", a, b, RGN_AND, false, {both}, {onlyA, onlyB, neither}},
        {"AND with no clip is the region", {}, b, RGN_AND, false, {both, onlyB}, {onlyA, neither}},
        {"OR unites", a, b, RGN_OR, false, {onlyA, both, onlyB}, {neither}},
        {"OR with no clip stays unclipped", {}, b, RGN_OR, true, {}, {}},
        {"XOR leaves out the overlap", a, b, RGN_XOR, false, {onlyA, onlyB}, {both, neither}},
        {"XOR with no clip is everything but the region", {}, b, RGN_XOR, false, {onlyA, neither}, {both, onlyB}},
        {"DIFF takes the region away", a, b, RGN_DIFF, false, {onlyA}, {both, onlyB, neither}},
        {"DIFF from no clip is everything but the region", {}, b, RGN_DIFF, false, {onlyA, neither}, {both, onlyB}},
        {"COPY replaces the clip", a, b, RGN_COPY, false, {both, onlyB}, {onlyA, neither}},
        {"COPY of no region unclips", a, {}, RGN_COPY, true, {}, {}},
        {"no region under another mode leaves the clip", a, {}, RGN_AND, false, {onlyA, both}, {onlyB}},
        {"an unknown mode leaves the clip", a, b, 0, false, {onlyA, both}, {onlyB}},
        {"an unknown mode leaves no clip unclipped", {}, b, RGN_COPY + 1, true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QPainterPath> current = c.current ? std::optional(rect(*c.current)) : std::nullopt;
        // The empty path is a placeholder: a row without a region passes a null pointer below,
        // which is a different input from a region that is empty.
        const QPainterPath region = c.region ? rect(*c.region) : QPainterPath();
        const auto have = combinedClip(current, c.region ? &region : nullptr, c.mode, everything);
        // A mismatch ends the whole test here, since the point checks below would dereference an
        // empty optional. Past this line a missing clip is the wanted result.
        ASSERT_EQ(!have, c.wantUnclipped) << (have ? "have a clip, want none" : "have none, want a clip");
        if (!have)
            continue;
        for (const QPointF &p : c.inside)
            EXPECT_TRUE(have->contains(p)) << "(" << p.x() << ", " << p.y() << ") is outside, want inside";
        for (const QPointF &p : c.outside)
            EXPECT_FALSE(have->contains(p)) << "(" << p.x() << ", " << p.y() << ") is inside, want outside";
    }
}

} // namespace
