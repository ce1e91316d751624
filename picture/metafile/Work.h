#pragma once

#include "picture/metafile/Budgets.h"
#include "picture/metafile/Metafile.h"

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <algorithm>

// The work budget of one play (see Budgets.h): each shape's cost is counted from its
// geometry on the target before it is drawn, and the count decides how it is drawn.
namespace picture::metafile::detail {

// What filling a shape asks of the rasteriser, in device pixels.
struct FillCost {
    double crossings = 0; // rows of pixels crossed by its edges, summed
    double columns = 0;   // columns of pixels crossed by its edges, summed
    double edges = 0;     // its edges, closing ones included
    double rows = 0;      // rows its box spans on the target
    double pixels = 0;    // pixels of its box on the target
};

// What a clip is made of, counted once for each clip and kept with it: what combining it
// with another and setting it cost.
struct ClipSize {
    double elements = 0;
    FillCost fill;
    bool rectangle = false; // one upright rectangle: combined with another in one pass
};

// Pairs of edges, of two clips combined with each other, whose boxes on a target of
// width x height pixels are expected to overlap, each clip's own pairs included: what a
// path boolean tests for crossings (edges spread evenly over the target, each as wide
// and tall as the clip's edges are on average).
double overlappingPairs(const ClipSize &a, const ClipSize &b, double width, double height);

// A path filled through toPixels onto 'pixels'. Figures are closed as a fill closes them;
// a curve counts as its control polygon, which no flattening of it exceeds; each edge
// counts at least once.
FillCost fillCost(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels);

// The outline of a pen penPixels wide along the path: both sides of each piece, each as
// tall as the piece and the pen.
FillCost strokeCost(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels,
                    double penPixels);

// Pixels along the pieces of a thin pen's lines, past the first few of each piece.
double linePixels(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels,
                  double freePerPiece = FreeLinePixelsPerPiece);

class Work {
public:
    explicit Work(double maxWork) : m_maxWork(maxWork) {}

    enum class Way { Antialiased, Aliased, Skipped };

    // How a fill (or a wide pen's outline) of this cost is drawn; counted as drawn.
    Way fill(const FillCost &cost, bool patterned);
    // Whether thin lines of these pixels are drawn.
    bool lines(double pixels);
    // Whether a clip combination walking paths of these elements, and testing these
    // pairs of edges for crossings in each of its path combinations, is made.
    bool clip(double elements, double pairs = 0, int combinations = 1);
    // How an image or rectangle is put on the target, as far as its cost goes.
    enum class Cover { Solid, Patterned, Transformed };
    // Whether an image or rectangle covering these pixels is drawn.
    bool cover(double pixels, Cover how);
    // Whether a bitmap of these pixels is decoded (allocated, cleared, filled).
    bool decode(double pixels);
    // Whether a styled pen's dashes are drawn, each a shape of its own as wide as the pen.
    bool dashes(double count, double penPixels);
    // Whether text of these glyphs, covering these pixels of the target, is drawn.
    bool glyphs(double count, double pixels);
    // Whether text drawn as outlines is: 'outlined' outlines made, 'placed' glyphs placed.
    bool outlinedGlyphs(double outlined, double placed, double pixels);
    // Whether a path is widened into an outline of about these elements.
    bool widen(double elements);
    // A record of these bytes read and dispatched; false once the budget is spent.
    bool record(double bytes);
    // Work done elsewhere for this play (a metafile played inside it); false once the
    // budget is spent.
    bool add(double work) { return spend(work); }
    // What the play may still do.
    double left() const { return std::max(0.0, m_maxWork - m_cost.work); }
    // Past the budget: nothing more is drawn.
    bool stopped() const { return m_cost.stopped; }

    const PlayCost &cost() const { return m_cost; }

private:
    bool spend(double work);
    double m_maxWork;
    PlayCost m_cost;
};

} // namespace picture::metafile::detail
