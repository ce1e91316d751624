#pragma once

#include "picture/ByteReader.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

// The objects EMF+ records define (brushes, pens, paths, regions, images, fonts and
// string formats), read from their serialised form. Coordinates stay in world units.
namespace picture::metafile::detail::plus {

// Units of the page, pens and fonts.
enum Unit : quint32 { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4,
                      UnitDocument = 5, UnitMillimeter = 6 };

// Device pixels a unit spans at dpi; the world unit (and anything unknown) as one pixel.
double unitPixels(quint32 unit, double dpi);

struct Brush {
    QBrush brush;                    // in world coordinates
    std::optional<QColor> backColor; // a hatch's background, filled first
    // A path gradient paints only inside its boundary (world coordinates).
    std::optional<QPainterPath> boundary;
};

// A custom line cap: a shape in units of the pen's width, its y axis along the line
// at its end, pointing out of the line, the line's end at its origin. The line stops
// 'inset' widths short of its end, under the shape.
struct LineCap {
    QPainterPath shape;
    double inset = 0;
};

struct Pen {
    QPen pen;          // width in its unit; brush in world coordinates
    quint32 unit = UnitWorld;
    std::optional<LineCap> startCap, endCap;
};

struct Region {
    std::optional<QPainterPath> path; // nullopt: infinite
    // What the path counts as when combined again: its elements, or, where a counting
    // play let a box stand in for a combination, the elements expected of it.
    double elements = 0;
};

struct Image {
    QImage bitmap;       // null for a metafile image
    QByteArray metafile; // an enhanced or placeable metafile's bytes, played where drawn
};

struct Font {
    double emSize = 0;
    quint32 unit = UnitWorld;
    qint32 style = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
    QString family;
};

struct StringFormat {
    quint32 flags = 0;
    quint32 alignment = 0;     // along the line: near, centre, far
    quint32 lineAlignment = 0; // across the lines
};

using Object = std::variant<Brush, Pen, QPainterPath, Region, Image, Font, StringFormat>;

enum ObjectType : quint32 { ObjectBrush = 1, ObjectPen = 2, ObjectPath = 3, ObjectRegion = 4, ObjectImage = 5,
                            ObjectFont = 6, ObjectStringFormat = 7 };

// An image holds at most this many pixels: the size the bitmap decoder allows.
constexpr qint64 MaxImagePixels = qint64(64) * 1024 * 1024;
// A region's nodes nest at most this deep; a deeper one is taken for damaged.
constexpr int MaxRegionDepth = 64;
// The paths a region combines hold at most this many elements together at each node:
// combining is slower than linear, and regions that office programs write hold a few
// dozen.
constexpr int MaxRegionElements = 20000;

// How a region node or a clip combines its two paths (CombineComplement: b less a).
enum CombineMode { CombineReplace, CombineIntersect, CombineUnion, CombineXor, CombineExclude, CombineComplement };
QPainterPath combinedPaths(const QPainterPath &a, const QPainterPath &b, int mode);

// Combines two paths of the given elements as the play can afford it (counted before
// anything is combined); nothing past its budget.
using CombinePaths = std::function<std::optional<Region>(const QPainterPath &a, double aElements,
                                                         const QPainterPath &b, double bElements, int mode)>;

// The object of the type in 'data' (its serialised form, version first); nothing when
// the data is malformed or of a kind not drawn, or a region's nodes could not be combined.
std::optional<Object> readObject(quint32 type, QByteArrayView data, const CombinePaths &combine);

// An ARGB colour as EMF+ stores it.
QColor argb(quint32 value);

// Points of a drawing record: 'count' of them, 16-bit integers when compressed,
// relative to the one before when relative, floats otherwise. Empty when they do not fit.
std::vector<QPointF> readPoints(ByteReader &r, quint32 count, bool compressed, bool relative);
// A rectangle of a drawing record: x, y, width, height.
std::optional<QRectF> readRect(ByteReader &r, bool compressed);
std::optional<QTransform> readMatrix(ByteReader &r);

} // namespace picture::metafile::detail::plus
