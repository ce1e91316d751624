#pragma once

#include "picture/Refusal.h"

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <expected>
#include <memory>

class QPainter;

// Enhanced (EMF) and placeable Windows (WMF) metafiles, recognised by content and
// played through a bounds-checked reader onto a QPainter.
namespace picture::metafile {

class Document;

// Parses and validates the whole file; when it is not a valid enhanced metafile nor a
// valid placeable Windows metafile, why it is not.
std::expected<std::shared_ptr<const Document>, Refusal> parse(const QByteArray &bytes);

// The picture's own size in pixels (from its bounds / frame).
QSize size(const Document &document);

// What a play cost, counted from its records at the target's size in device pixels
// before each shape was drawn (see Budgets.h): the same file, target and pixel ratio
// give the same figures on any machine.
struct PlayCost {
    double work = 0;          // about a nanosecond of CPU a unit
    double crossings = 0;     // rows of pixels crossed by the edges of fills and wide outlines
    double linePixels = 0;    // along thin pens' lines, past the first few of each piece
    double clipElements = 0;  // walked by clip combinations
    double clipPairs = 0;     // pairs of edges a clip combination tests against each other
    double bitmapPixels = 0;  // of the bitmaps decoded (blits, pattern brushes)
    double dashes = 0;        // of styled pens
    double glyphPixels = 0;   // the glyphs' boxes on the target, summed
    double widenedElements = 0; // of the outlines made by widening paths
    int aliasedShapes = 0;    // filled without antialiasing: too costly with it
    int skippedShapes = 0;    // not drawn: past the budget
    bool stopped = false;     // the budget ran out; nothing after was drawn
};

// The work a drawing may take, in units of about a nanosecond of CPU here: ten times the
// deadline a drawing is given (3 s). A picture predicted to need more cannot be drawn in
// time by any margin of error of the prediction, and is refused before anything is drawn.
inline constexpr double HopelessWork = 3e10;

struct PlayOptions {
    // What the play may spend; the shape that would pass it and everything after are not
    // drawn, and the play says it stopped.
    double maxWork = HopelessWork;
};

// Plays every record, mapping the picture's bounds onto target, within the work budget.
PlayCost play(const Document &document, QPainter &painter, const QRect &target, const PlayOptions &options = {});

// What play() would count onto a painter whose target is at this pixel ratio, without
// drawing anything: every shape is built and counted, none rasterised, no bitmap
// decoded and no clip combined. It walks each record a bounded number of times, so it
// takes about as long as reading the file; its figures may differ a little from the
// play's, whose count stays the limit.
PlayCost predict(const Document &document, const QRect &target, double pixelRatio, const PlayOptions &options = {});

// How many plays have run in this process: what keeps a played picture is checked by it.
quint64 playCount();

// The strings the picture's text records draw, decoded by their fonts' character
// sets, in drawing order.
QStringList texts(const Document &document);

} // namespace picture::metafile
