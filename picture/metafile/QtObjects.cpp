/*
 * Turns the device context's pens, brushes and fonts into Qt's. Pens are the involved case: the
 * width on the target decides between a one-pixel cosmetic pen and a scaled one, that choice fixes
 * the unit of the dash lengths, and the outline's length on the target decides whether the dashes
 * are used at all. Brushes undo the mapping's scale and rotation, and fonts are sized in whole
 * pixels.
 */
#include "picture/metafile/QtObjects.h"

#include "picture/metafile/Budgets.h"
#include "picture/metafile/Mapping.h"

#include <algorithm>
#include <cmath>

namespace picture::metafile::detail {
namespace {

using namespace gdi;

// The styled pens' dashes and gaps: in pixels where the pattern is the device's own,
// in pen widths where it follows the pen.
struct DashPattern {
    quint32 style;
    QList<qreal> devicePixels;
    QList<qreal> penWidths;
};

// Null for a style without a row, such as a solid one, which leaves the pen undashed.
const DashPattern *dashPattern(quint32 style)
{
    static const DashPattern rows[] = {
        {PS_DASH, {18, 6}, {3, 1}},
        {PS_DOT, {3, 3}, {1, 1}},
        {PS_DASHDOT, {9, 6, 3, 6}, {3, 1, 1, 1}},
        {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3}, {3, 1, 1, 1, 1, 1}},
        {PS_ALTERNATE, {1, 1}, {1, 1}},
    };
    const auto row = std::find_if(std::begin(rows), std::end(rows), [&](const DashPattern &r) { return r.style == style; });
    return row != std::end(rows) ? row : nullptr;
}

// An upper bound of the outline's length: the control polygon of every figure.
double outlineLength(const QPainterPath &path)
{
    double length = 0;
    for (int i = 1; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // The jump to a new figure draws nothing: two 10-pixel lines lying 500 pixels apart
        // measure 20.
        if (e.isMoveTo())
            continue;
        const QPainterPath::Element p = path.elementAt(i - 1);
        length += std::hypot(e.x - p.x, e.y - p.y);
    }
    return length;
}

Qt::BrushStyle hatchStyle(int hatch)
{
    switch (hatch) {
    case HS_HORIZONTAL: return Qt::HorPattern;
    case HS_VERTICAL: return Qt::VerPattern;
    case HS_FDIAGONAL: return Qt::FDiagPattern;
    case HS_BDIAGONAL: return Qt::BDiagPattern;
    case HS_CROSS: return Qt::CrossPattern;
    case HS_DIAGCROSS: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

} // namespace

QPen makePen(const Pen &pen, const QPainterPath &deviceShape, double deviceWidth,
             const QTransform &deviceToTarget, const QRectF &target)
{
    const quint32 style = pen.style & PS_STYLE_MASK;
    if (style == PS_NULL)
        return QPen(Qt::NoPen);

    const double scale = linearScale(deviceToTarget);
    const bool geometric = (pen.style & PS_GEOMETRIC) != 0;
    // A 3-unit pen at scale 0.25 would be 0.75 pixels wide and so becomes cosmetic. A zero scale
    // also ends up here, which keeps the division by scale below from dividing by zero.
    const bool cosmetic = pen.width <= 0 || deviceWidth * scale < 1.0 || (pen.cosmetic && !geometric);

    QPen result(pen.color);
    double widthPixels = 1;
    if (cosmetic) {
        result.setCosmetic(true);
        result.setWidthF(1);
        result.setCapStyle(Qt::FlatCap);
    } else {
        widthPixels = std::min(deviceWidth * scale, maxPenPixels(target));
        // The painter's transform multiplies the width by scale again, so it is set in device
        // units: 2 units at scale 3 are 6 pixels, set as 2.
        result.setWidthF(widthPixels / scale);
        if (geometric) {
            switch (pen.style & PS_ENDCAP_MASK) {
            case PS_ENDCAP_SQUARE: result.setCapStyle(Qt::SquareCap); break;
            case PS_ENDCAP_FLAT: result.setCapStyle(Qt::FlatCap); break;
            default: result.setCapStyle(Qt::RoundCap); break;
            }
            switch (pen.style & PS_JOIN_MASK) {
            case PS_JOIN_BEVEL: result.setJoinStyle(Qt::BevelJoin); break;
            case PS_JOIN_MITER: result.setJoinStyle(Qt::MiterJoin); break;
            default: result.setJoinStyle(Qt::RoundJoin); break;
            }
        } else {
            result.setCapStyle(Qt::RoundCap);
            result.setJoinStyle(Qt::RoundJoin);
        }
    }

    // Plain pens wider than one unit are always solid; styles belong to thin and
    // geometric pens. A geometric pen thinner than a pixel is drawn one pixel wide,
    // yet its dashes keep their length on the target: they follow its width and the
    // mapping, as they would drawn at full width.
    const bool styled = cosmetic || geometric || pen.width <= 1;
    const bool thinGeometric = cosmetic && geometric && pen.width > 0;
    const bool devicePattern = cosmetic && !thinGeometric; // lengths in pixels
    const double unitPixels = thinGeometric ? deviceWidth * scale : 1;
    QList<qreal> dashes;
    if (styled) {
        if (style == PS_USERSTYLE) {
            // Qt counts dashes in pen widths, which are pixels for a cosmetic pen one pixel wide.
            // Elsewhere a dash of 20 units on a 5-unit pen becomes 4; pen.width is above zero
            // whenever devicePattern is false.
            for (const double d : pen.userDashes)
                dashes.append(devicePattern ? std::max(d, 1.0) : std::max(d / pen.width, 0.01));
            // Qt takes dashes and gaps in pairs, so {4, 2, 1} becomes {4, 2, 1, 1}.
            if (dashes.size() % 2)
                dashes.append(dashes.last());
        } else if (const DashPattern *pattern = dashPattern(style)) {
            dashes = devicePattern ? pattern->devicePixels : pattern->penWidths;
        }
    }
    // The pen is now one pixel wide, so pen widths are turned into pixels: at 0.5 pixels, {3, 1}
    // becomes {1.5, 0.5}.
    if (thinGeometric) {
        for (qreal &d : dashes)
            d = std::max(d * unitPixels, 0.5);
    }
    if (!dashes.isEmpty()) {
        double period = 0;
        for (const qreal d : dashes)
            period += d;
        // From pen widths to target pixels, the unit of the length below: {3, 1} on a 2-pixel pen
        // repeats every 8 pixels, 100 times along an 800-pixel outline. An outline with too many
        // repeats is stroked solid, which bounds the cost of dashing.
        period *= widthPixels;
        const double length = outlineLength(deviceToTarget.map(deviceShape));
        if (period > 0 && length / period < MaxDashesPerShape)
            result.setDashPattern(dashes);
    }
    return result;
}

QBrush makeBrush(const Brush &brush, const QTransform &logicalToTarget)
{
    QBrush result;
    switch (brush.kind) {
    case Brush::Kind::Null: return QBrush(Qt::NoBrush);
    case Brush::Kind::Solid: return QBrush(brush.color);
    case Brush::Kind::Hatched: result = QBrush(brush.color, hatchStyle(brush.hatch)); break;
    case Brush::Kind::Pattern:
        // Without a bitmap the brush falls back to its plain colour.
        if (brush.pattern.isNull())
            return QBrush(brush.color);
        result = QBrush(brush.pattern);
        break;
    }
    const QTransform &t = logicalToTarget;
    // The translation is left out, so the pattern still moves with the picture's origin. At scale
    // 4 the inverse is 0.25: an 8-pixel pattern spans 2 logical units, which the painter maps back
    // to 8 pixels. A mapping with no inverse leaves the brush untransformed.
    const QTransform linear(t.m11(), t.m12(), t.m21(), t.m22(), 0, 0);
    bool invertible = false;
    const QTransform back = linear.inverted(&invertible);
    if (invertible)
        result.setTransform(back);
    return result;
}

QFont makeFont(const Font &font, double emPixels)
{
    QFont result;
    if (!font.face.isEmpty())
        result.setFamily(font.face);
    // The high four bits hold the family and the low two the pitch: 0x31 gives the typewriter hint
    // and fixed pitch.
    switch (font.pitchAndFamily >> 4) {
    case 1: result.setStyleHint(QFont::Serif); break;
    case 3: result.setStyleHint(QFont::TypeWriter); break;
    case 4: result.setStyleHint(QFont::Cursive); break;
    case 5: result.setStyleHint(QFont::Decorative); break;
    default: result.setStyleHint(QFont::SansSerif); break;
    }
    if ((font.pitchAndFamily & 3) == 1)
        result.setFixedPitch(true);
    // At least 1, as Qt ignores a pixel size of zero or less and textOut() divides by it.
    result.setPixelSize(int(std::lround(std::clamp(emPixels, 1.0, MaxFontPixels))));
    result.setWeight(QFont::Weight(font.weight <= 0 ? 400 : std::clamp(font.weight, 100, 900)));
    result.setItalic(font.italic);
    result.setUnderline(font.underline);
    result.setStrikeOut(font.strikeOut);
    return result;
}

} // namespace picture::metafile::detail
