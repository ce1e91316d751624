#pragma once

#include <QRectF>
#include <QtGlobal>

// The limits that keep a hostile metafile from taking minutes or gigabytes to play.
// Each stops at a size no real picture reaches; what lies past it is drawn in a cheaper
// way or not at all, as its comment says.
namespace picture::metafile::detail {

// Geometry further out than this (in target pixels) is not drawn: QPainter would spend
// minutes rasterising or stroking it, and no picture puts anything there.
constexpr double MaxTargetCoordinate = 1e7;

// A transform with a larger entry is refused: mapped through it, any coordinate a record
// can hold lands far beyond MaxTargetCoordinate.
constexpr double MaxTransformEntry = 1e12;

// Saves beyond this depth are only counted (each holds a copy of the clip and the open
// path): a file that saves in a loop would otherwise fill memory.
constexpr qsizetype MaxSavedContexts = 1024;

// Slots of the object table: the header's handle count sizes the table before any
// record is read.
constexpr qsizetype MaxObjects = 65536;

// An outline that would take more dashes than this is stroked solid: QPainter dashes
// each piece on its own, and a long thin pattern over a long outline takes minutes.
constexpr double MaxDashesPerShape = 20000;


// A pen wider than the whole target covers the same pixels as one this wide, and only
// costs time to stroke.
inline double maxPenPixels(const QRectF &target)
{
    return 4 * (target.width() + target.height()) + 16;
}

// Fonts are asked of the font engine at most this many pixels high; text larger still
// is that font scaled by the glyphs' transform.
constexpr double MaxFontPixels = 2000;

// Glyphs longer than this in any direction on the target are filled as outlines: the
// glyph cache cannot render them (see Gdi::textOut).
constexpr double MaxGlyphBitmapPixels = 256;

// The work of one play, counted from what the records ask for at the target's size in
// device pixels (the pixel ratio included), before each shape is drawn: the same file,
// target and ratio give the same count on any machine. Work is counted in units of about
// a nanosecond of CPU on our machine, at the rates QPainter was measured to draw at
// (docs/PERFORMANCE.md, "The metafile work budget"). What each record costs whatever its
// size is already bounded by the byte budget; this counts what grows with the size a
// record asks for.

// A play may do as much work as its options say (PlayOptions::maxWork, HopelessWork
// unless told otherwise): the shape that would pass it and everything after it are not
// drawn, and the play says it stopped. A picture is first counted without drawing
// (predict()), and refused at once when the count passes the limit; a drawing that
// passes it anyway (the count of a play can differ from the prediction's a little) is
// refused the same way.

// Reading and dispatching records, whatever they draw: 96 MiB of 8-pixel polylines, all
// their cost in this term and the thin pens' first pixels, play in 1.6 s, 16 ns a byte.
constexpr double WorkPerRecordByte = 16;

// A scanline fill walks every edge of the outline on every row of pixels it crosses: a
// fill (and the outline of a pen wider than a pixel) costs its crossings, the rows each
// edge spans summed, at 45-65 ns each without antialiasing.
constexpr double WorkPerCrossing = 60;
// The antialiasing rasteriser costs more a crossing the more edges share a row: about
// 130 ns a crossing for each edge crossing the shape's average row (capped at 64), so
// 5,000 edges across the 476 rows of the panel take 8.9 s antialiased against 76 ms
// without.
constexpr double WorkPerAntialiasedCrossingAndEdge = 130;
constexpr double MaxEdgesPerRowCounted = 64;
// A shape whose antialiasing alone would cost more than this (0.1 s) is filled without
// antialiasing: the same shape with hard edges. So is every shape once antialiasing would
// pass the play's budget where filling without it does not.
constexpr double MaxAntialiasingWorkPerShape = 1e8;
// The pixels a fill covers (its bounding box on the target): a solid colour costs about a
// quarter of a nanosecond a pixel (0.19 ns measured, the whole panel filled 115,000
// times over), a pattern or hatch 4.4 ns.
constexpr double WorkPerSolidPixel = 0.25;
constexpr double WorkPerPatternPixel = 5;
// Lines of thin pens (a pixel wide): 12 ns a pixel along them (20,000 polylines of 20
// random points across the panel: 68 million pixels in 1.35 s with the machine's two
// cores shared five ways, 20 ns a pixel; last measured alone at 33 ns with the older,
// shorter lines, whose cost is mostly the record's own). The first pixels of each piece
// are the record's own cost: 96 MiB of 8-pixel pieces play in 1.6 s.
constexpr double WorkPerLinePixel = 12;
constexpr double FreeLinePixelsPerPiece = 8;
// Combining clips walks both paths, at about 230 ns an element, and setting the clip
// fills it as a shape, always antialiased: a clip too costly for that is filled without
// antialiasing into a region of pixels (100,000 rectangles, then one more: 1.5 s before).
constexpr double WorkPerClipElement = 250;
// Combining two clips that are not upright rectangles tests the edges whose boxes
// overlap for crossings (overlappingPairs in Work.h), and then walks what the crossings
// made: the time grows with the square of the pairs. Two stars of 150, 300 and 450
// points, each edge crossing almost every other (8.1e4, 3.2e5, 7.2e5 pairs): 0.15-0.23 s,
// 2.8-3.6 s and 9.2 s, on the shared machine. 40 units a pair and 0.03 a pair squared
// give 0.2 s, 3 s and 15 s.
// Where every edge of one path crosses every edge of the other, the pairs are all of
// them: a combination is counted, before it is made, as testing at least the product of
// the two paths' edges (elements, for EMF+ paths and regions), whatever their boxes say.
// Two combs of 25, 50 and 100 teeth crossed at right angles, combined by symmetric
// difference as an EMF+ clip (3 combinations of 1.1e4, 4.2e4 and 1.6e5 pairs): 72 ms,
// 0.29 s and 1.8-2.1 s with the fill through the clip, counted 1.6e7, 1.7e8 and 2.4e9 (at
// load 12, where the reference polylines ran at 3 ns a unit): the square overcounts
// large combs up to fourfold, and 250 teeth (1e6 pairs, over a minute) pass HopelessWork.
constexpr double WorkPerClipPair = 40;
constexpr double WorkPerClipPairSquared = 0.03;
// The share of those pairs expected to cross, each crossing adding a point to both
// edges of the combination: what a play that only counts takes the combination's size to be.
constexpr double ClipPairsThatCross = 0.25;

// Bitmaps of blits and pattern brushes are decoded whole before anything is drawn: an
// image of the bitmap's size is allocated and cleared, filled from the bits, and turned
// into the format drawing takes. A run-length bitmap claiming 8192 x 8192 pixels took
// 2.5-3.7 s a blit and 1.1-1.6 s a brush on the shared machine (a unit there was about
// 0.6 ns, measured on the polylines above): 45 units a pixel. Counted from the DIB's
// header before anything is allocated; the decoder refuses more than 64 Mi pixels a
// bitmap, so each record holds at most 3e9 units of it.
constexpr double WorkPerDecodedPixel = 45;
constexpr double WorkPerBitmap = 2000;

// An image drawn under a rotation or shear, or a raster operation, is put down a pixel
// at a time, each sampled through the inverse transform: 20 units a target pixel (640
// exclusive-or blits of a small bitmap over the whole panel turned by 30 degrees: 1.8e9
// units counted, about 1 s on the shared machine).
constexpr double WorkPerTransformedPixel = 20;

// A styled pen strokes each dash as a shape of its own, with its caps: a wide pen's dash
// costs what filling a square as wide as the pen does, 30 units a pixel of it, on top of
// 300 for the dash (five zigzags of 20 points, 86,000 round dots 26 and 52 pixels wide:
// 1.7 s and 4.9 s on the shared machine).
constexpr double WorkPerDash = 300;
constexpr double WorkPerDashPixel = 30;

// Text: each string makes its font and measures it, 20,000 units even when it has no
// character (2,000 records of no text and an opaque rectangle: 80 ms on the shared
// machine; 115,000 of them, 8.8 MB: 20.7 s there); each glyph is looked up, placed and
// drawn, 1,000 units, and 15 units a pixel of its em square on the target (2,000 glyphs
// 200 pixels tall, each placed by its own advance: 0.84 s, and 2.1 s at a pixel ratio of
// 2, on the shared machine).
constexpr double WorkPerText = 20000;
constexpr double WorkPerGlyph = 1000;
constexpr double WorkPerGlyphPixel = 15;
// EMF+ text is filled as outlines: each character's outline is made by the font engine
// once a record, laying out a string of that one character, about 100 us (65,536
// glyphs of one driver string, each outlined, took 6.2 s at load 12, where the reference
// polylines ran at 3 ns a unit): 30,000 units; each glyph shown is then placed and
// appended to the record's outline, 11 us, and filled with the rest, 19 us: 10,000 units.
// Glyphs off the target are neither outlined nor counted. 65,536 glyphs of 26 letters on
// the panel: counted 1.2e9 in 0.15 s, played in 2.2 s (1.6 ns a unit, the reference 2).
constexpr double WorkPerOutlinedGlyph = 30000;
constexpr double WorkPerPlacedGlyph = 10000;

// Widening a path makes its outline, both sides and every join and cap: about five
// elements for each (measured: 824 after three widenings of a 4-point line, 3,780 after
// four), at 100 units an element made. An outline of more elements than
// MaxWidenedElements (24 MB of them) is not made, and the play stops: a path widened
// again and again grows fivefold each time.
constexpr double WidenedElementsPerElement = 5;
constexpr double WorkPerWidenedElement = 100;
constexpr double MaxWidenedElements = 1e6;

} // namespace picture::metafile::detail
