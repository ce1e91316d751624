#pragma once

#include "picture/metafile/Metafile.h"

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

// The work budget of one play (see Budgets.h): each shape's cost is counted from its
// geometry on the target before it is drawn, and the count decides how it is drawn.
namespace picture::metafile::detail {

// What filling a shape asks of the rasteriser, in device pixels.
struct FillCost {
    double crossings = 0; // rows of pixels crossed by its edges, summed
    double rows = 0;      // rows its box spans on the target
    double pixels = 0;    // pixels of its box on the target
};

// A path filled through toPixels onto 'pixels'. Figures are closed as a fill closes them;
// a curve counts as its control polygon, which no flattening of it exceeds; each edge
// counts at least once.
FillCost fillCost(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels);

// The outline of a pen penPixels wide along the path: both sides of each piece, each as
// tall as the piece and the pen.
FillCost strokeCost(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels,
                    double penPixels);

// Pixels along the pieces of a thin pen's lines, past the first few of each piece.
double linePixels(const QPainterPath &path, const QTransform &toPixels, const QRectF &pixels);

class Work {
public:
    enum class Way { Antialiased, Aliased, Skipped };

    // How a fill (or a wide pen's outline) of this cost is drawn; counted as drawn.
    Way fill(const FillCost &cost, bool patterned);
    // Whether thin lines of these pixels are drawn.
    bool lines(double pixels);
    // Whether a clip combination walking paths of these elements is made.
    bool clip(double elements);
    // Whether an image or rectangle covering these pixels is drawn.
    bool cover(double pixels, bool patterned);
    // Past the budget: nothing more is drawn.
    bool stopped() const { return m_cost.stopped; }

    const PlayCost &cost() const { return m_cost; }

private:
    bool spend(double work);
    PlayCost m_cost;
};

} // namespace picture::metafile::detail
