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

} // namespace picture::metafile::detail
