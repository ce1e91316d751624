/*
 * Plays EMF+ records, which travel inside the comment records of an enhanced metafile, through a
 * Gdi object that does the painting. EmfPlusPlayer::takes is the way in: it hands EMF+ comments to
 * playRecords, which cuts them into records, and it holds back ordinary GDI drawing while EMF+ has
 * the lead. playRecord then either changes the state or builds a path, text or image in world
 * coordinates and passes it on with worldToDevice and the current clip. Brushes, pens, paths,
 * fonts and images come from a table of 64 slots that object records must fill before a drawing
 * record names them. Nothing plays until a header was read, and the shared work budget can stop
 * the play between records. In a counting play the same code runs, but costs are estimated in
 * place of combining clips or outlining text.
 */
#include "picture/metafile/EmfPlus.h"

#include "picture/metafile/Clip.h"
#include "picture/metafile/Document.h"
#include "picture/metafile/EmfPlusObjects.h"
#include "picture/metafile/Gdi.h"
#include "picture/metafile/GdiConstants.h"
#include "picture/metafile/Mapping.h"
#include "picture/metafile/Metafile.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QtMath>

#include <array>
#include <cmath>

namespace picture::metafile::detail {

using namespace plus;

namespace {

// Read as a little-endian number, so in the file the bytes stand in the order E, M, F, +.
constexpr quint32 EmfPlusSignature = 0x2B464D45; // "EMF+"

// The values are compared with the type field as it is read. Header and EndOfFile are dealt with
// in playRecords and never reach playRecord; GetDC does its work there too and then falls to
// playRecord's default.
enum RecordType : quint16 {
    Header = 0x4001, EndOfFile = 0x4002, GetDC = 0x4004,
    ObjectRecord = 0x4008, Clear = 0x4009, FillRects = 0x400A, DrawRects = 0x400B, FillPolygon = 0x400C,
    DrawLines = 0x400D, FillEllipse = 0x400E, DrawEllipse = 0x400F, FillPie = 0x4010, DrawPie = 0x4011,
    DrawArc = 0x4012, FillRegion = 0x4013, FillPath = 0x4014, DrawPath = 0x4015, FillClosedCurve = 0x4016,
    DrawClosedCurve = 0x4017, DrawCurve = 0x4018, DrawBeziers = 0x4019, DrawImage = 0x401A,
    DrawImagePoints = 0x401B, DrawString = 0x401C, SetAntiAliasMode = 0x401E, SetTextRenderingHint = 0x401F,
    SetInterpolationMode = 0x4021, SetCompositingMode = 0x4023, Save = 0x4025, Restore = 0x4026,
    BeginContainer = 0x4027, BeginContainerNoParams = 0x4028, EndContainer = 0x4029,
    SetWorldTransform = 0x402A, ResetWorldTransform = 0x402B, MultiplyWorldTransform = 0x402C,
    TranslateWorldTransform = 0x402D, ScaleWorldTransform = 0x402E, RotateWorldTransform = 0x402F,
    SetPageTransform = 0x4030, ResetClip = 0x4031, SetClipRect = 0x4032, SetClipPath = 0x4033,
    SetClipRegion = 0x4034, OffsetClip = 0x4035, DrawDriverString = 0x4036,
};

// Record flags.
constexpr quint16 FlagColorBrush = 0x8000;  // S: the brush is an ARGB colour, not an object
constexpr quint16 FlagCompressed = 0x4000;  // C: 16-bit integer coordinates
// What the bit means hangs on the record: DrawLines closes its figure, the world transform records
// append, and FillClosedCurve fills by winding.
constexpr quint16 FlagClosedOrAppend = 0x2000; // L: lines closed; A: transform appended; W: winding
constexpr quint16 FlagRelative = 0x0800;    // P: relative points
// The same bit as FlagColorBrush. They do not clash, because storeObject alone reads it this way
// and an object record names no brush.
constexpr quint16 FlagContinued = 0x8000;   // an object continued in the next record

// Characters of one string or driver string drawn at most: each becomes an outline.
constexpr qsizetype MaxStringLength = 65536;

// Enhanced records that draw: passed over in an EMF+ file until a GetDC hands over.
bool isGdiDrawing(quint32 type)
{
    using namespace gdi;
    // Records not listed here, such as those that only set state, give false, so takes leaves them
    // to its caller even while EMF+ draws. A type added to this list disappears from EMF+ pictures
    // except after a GetDC.
    switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_SETPIXELV: case EMR_ANGLEARC: case EMR_ELLIPSE:
    case EMR_RECTANGLE: case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_EXTFLOODFILL:
    case EMR_LINETO: case EMR_ARCTO: case EMR_POLYDRAW: case EMR_FILLPATH: case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN:
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_POLYBEZIER16:
    case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16:
    case EMR_POLYPOLYLINE16: case EMR_POLYPOLYGON16: case EMR_POLYDRAW16: case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW: case EMR_SMALLTEXTOUT: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
    case EMR_GRADIENTFILL:
        return true;
    default:
        return false;
    }
}

// The parametric angle of an ellipse's point whose angle from the centre is 'degrees'.
double parametric(double degrees, double rx, double ry)
{
    // A point at parameter p is (rx cos p, ry sin p), so its angle t has tan p = rx sin t / (ry
    // cos t). With radii 200 and 100, 45 degrees becomes atan2(2, 1), about 63.4 degrees, which is
    // the point (89.4, 89.4).
    const double t = qDegreesToRadians(degrees);
    double result = qRadiansToDegrees(std::atan2(rx * std::sin(t), ry * std::cos(t)));
    // Keep whole turns where they were.
    result += 360 * std::floor((degrees + 180) / 360);
    // atan2 gives 180 for 180 degrees while the floor above already adds a turn, making 540. That
    // is more than half a turn off, so one turn is taken back and 180 is left.
    if (result - degrees > 180)
        result -= 360;
    else if (degrees - result > 180)
        result += 360;
    return result;
}

// An arc of the ellipse in rect from 'start' through 'sweep' degrees, clockwise on a
// y-down page as the records give them; a pie closes it through the centre.
QPainterPath arcPath(const QRectF &rect, double start, double sweep, bool pie)
{
    // The path stays empty for a rectangle without area or for angles that are not finite; fill
    // and stroke draw nothing for an empty path.
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty() || !std::isfinite(start) || !std::isfinite(sweep))
        return path;
    sweep = std::clamp(sweep, -360.0, 360.0);
    // Both ends are converted on their own and the span is their difference, because the
    // parametric angle does not grow evenly with the real one unless the radii are equal.
    const double from = parametric(start, r.width() / 2, r.height() / 2);
    const double to = parametric(start + sweep, r.width() / 2, r.height() / 2);
    double span = to - from;
    // A full turn is 360 degrees whatever the radii, so it is taken as it stands and not as the
    // difference of two rounded angles.
    if (std::abs(sweep) >= 360)
        span = sweep;
    // The records turn clockwise on a y-down page, the painter's angles the other way.
    if (pie) {
        // arcTo joins the centre to the start of the arc with a line, and closing the subpath
        // draws the other edge back to the centre.
        path.moveTo(r.center());
        path.arcTo(r, -from, -span);
        path.closeSubpath();
    } else {
        // Moving to the arc's own start first keeps arcTo from adding a line to it. Start 0 and
        // sweep 90 become 0 and -90 for the painter, which runs from the right-hand point down to
        // the lowest one.
        path.arcMoveTo(r, -from);
        path.arcTo(r, -from, -span);
    }
    return path;
}

// A cardinal spline through the points, as Béziers: each control point a third of the
// tension times the neighbours' difference away from its point.
QPainterPath cardinalSpline(const std::vector<QPointF> &p, double tension, bool closed, size_t first = 0,
                            size_t segments = SIZE_MAX)
{
    QPainterPath path;
    const size_t n = p.size();
    // One point has no segment, and a tension that is not finite would spread into the control
    // points; both give an empty path.
    if (n < 2 || !std::isfinite(tension))
        return path;
    // With a tension of 0.5 and neighbours 6 units apart, the control point lies 6 * 0.5 / 3 = 1
    // unit from its point.
    const double k = tension / 3;
    auto at = [&](ptrdiff_t i) {
        // Neighbours past the ends wrap round in a closed curve and repeat the end point in an
        // open one: of four points, at(-1) is p[3] when closed and p[0] when open. The remainder
        // is taken twice because it is negative for a negative i.
        if (closed)
            return p[size_t((i % ptrdiff_t(n) + ptrdiff_t(n)) % ptrdiff_t(n))];
        return p[size_t(std::clamp<ptrdiff_t>(i, 0, ptrdiff_t(n) - 1))];
    };
    // A closed curve has one segment more, from the last point back to the first.
    const size_t total = closed ? n : n - 1;
    if (first >= total)
        return path;
    // The number of segments is cut to the total before it is added, so that SIZE_MAX cannot
    // overflow the sum. Five open points with first 1 and two segments give last = 3, a curve from
    // p[1] to p[3]. Its control points still look at neighbours outside that part, so it has the
    // shape it has in the whole curve.
    const size_t last = std::min(total, first + std::min(segments, total));
    path.moveTo(p[first]);
    for (size_t i = first; i < last; ++i) {
        const auto j = ptrdiff_t(i);
        const QPointF c1 = at(j) + (at(j + 1) - at(j - 1)) * k;
        const QPointF c2 = at(j + 1) - (at(j + 2) - at(j)) * k;
        path.cubicTo(c1, c2, at(j + 1));
    }
    // The last segment already ends on the first point; closing makes the stroke join there and
    // not end in two caps.
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath polygonPath(const std::vector<QPointF> &points, bool closed)
{
    QPainterPath path;
    if (points.empty())
        return path;
    // A single point leaves a lone move, which counts as an empty path, so nothing is drawn for
    // it.
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath rectsPath(const std::vector<QRectF> &rects)
{
    QPainterPath path;
    // Normalized rectangles all run the same way round, so with winding fill their overlaps stay
    // filled; by the odd-even rule two overlapping rectangles would leave a hole.
    path.setFillRule(Qt::WindingFill);
    for (const QRectF &rect : rects)
        path.addRect(rect.normalized());
    return path;
}

} // namespace

// What lasts from one record to the next, and from one comment to the next. Settings that Save
// must bring back belong in Graphics, which is copied whole; the object table and the pending
// object stay outside it, so Restore does not touch them.
struct EmfPlusPlayer::State {
    explicit State(Gdi &g) : gdi(g) {}

    // What Save and BeginContainer keep, and Restore and EndContainer bring back.
    struct Graphics {
        // From world units to page units; pageToDevice does the rest.
        QTransform world;
        quint32 pageUnit = UnitDisplay;
        double pageScale = 1;
        std::optional<QPainterPath> clip; // device coordinates; none: the whole picture
        double clipElements = 0;          // what the clip counts as (Region::elements)
        quint64 clipGeneration = 1;
        bool antialias = false;
        bool textAntialias = true;
        bool smoothImages = true;
    };

    Gdi &gdi;
    bool active = false;     // an EMF+ header was read
    bool handedOver = false; // the GDI records after a GetDC draw
    double dpiX = 96, dpiY = 96;
    Graphics g;
    // Save and both kinds of container share this one stack, keyed by the index the record gives.
    // It holds 1024 entries at most.
    std::vector<std::pair<quint32, Graphics>> saved;
    // Starts past the 1 that the initial state has, and only goes up, so a generation number is
    // not given out twice.
    quint64 nextClipGeneration = 2;
    // A slot is empty until an object is stored in it, and again when reading a new object into it
    // yields none.
    std::array<std::optional<plus::Object>, 64> objects;
    struct Pending {
        quint8 id = 0;
        quint32 type = 0;
        quint32 total = 0;
        QByteArray data;
    };
    // One object is gathered at a time; a piece of another one drops what was gathered.
    std::optional<Pending> pending;

    void playRecords(QByteArrayView data);
    void playRecord(quint16 type, quint16 flags, QByteArrayView data);

    // The two axes differ only when the header gave different resolutions. A page scale of 2 with
    // a unit of 4 pixels makes 8 device pixels for one page unit.
    QTransform pageToDevice() const
    {
        const double scale = g.pageScale * unitPixels(g.pageUnit, dpiX);
        const double scaleY = g.pageScale * unitPixels(g.pageUnit, dpiY);
        return QTransform::fromScale(scale, scaleY);
    }
    // QTransform applies the left factor first, so points go through the world transform and then
    // the page's. Swapping the factors would scale the world's translation wrongly.
    QTransform worldToDevice() const { return g.world * pageToDevice(); }
    // The pointer leads into g, so the result is good only until the clip or g is changed: make it
    // anew for each call.
    Gdi::PlusClip clip() const { return {g.clip ? &*g.clip : nullptr, g.clipGeneration}; }
    // Each change of the clip takes a fresh generation. clipElements is left alone: combineClip
    // sets it afterwards, a shifted clip keeps its count, and without a clip the count is not
    // used.
    void setClip(std::optional<QPainterPath> clip)
    {
        g.clip = std::move(clip);
        g.clipGeneration = nextClipGeneration++;
    }
    void combineClip(const QPainterPath &device, double elements, int mode);
    std::optional<plus::Region> combinePaths(const QPainterPath &a, double aElements, const QPainterPath &b,
                                       double bElements, int mode);

    // Null when the id is out of range, the slot is empty or the slot holds another type, so a
    // record that names the wrong kind of object is passed over. The pointer leads into the slot
    // and does not outlive a new object stored there.
    template <typename T>
    const T *object(quint32 id) const
    {
        if (id >= objects.size() || !objects[id])
            return nullptr;
        return std::get_if<T>(&*objects[id]);
    }
    void storeObject(quint16 flags, QByteArrayView data);

    // The flag decides whether the value is a colour or an object's number. Without a result fill
    // draws nothing, so callers pass it on unchecked.
    std::optional<plus::Brush> brush(quint16 flags, quint32 value) const
    {
        if (flags & FlagColorBrush)
            return plus::Brush{QBrush(argb(value)), std::nullopt, std::nullopt};
        if (const auto *b = object<plus::Brush>(value))
            return *b;
        return std::nullopt;
    }
    // A pen's width in world units, whatever unit it was given in.
    QPen worldPen(const plus::Pen &pen) const
    {
        QPen result = pen.pen;
        // The width is first made device pixels and then divided by what worldToDevice will
        // multiply it by. A width of 2 in a unit of 4 pixels is 8 pixels; at a world scale of 2
        // the pen gets 4, which lands as 8 again. If the scale is 0 the width stays as given.
        if (pen.unit != UnitWorld && pen.unit != g.pageUnit) {
            const double worldScale = linearScale(worldToDevice());
            if (worldScale > 0)
                result.setWidthF(pen.pen.widthF() * unitPixels(pen.unit, dpiX) / worldScale);
        }
        return result;
    }

    void fill(const QPainterPath &path, const std::optional<plus::Brush> &brush);
    void stroke(const QPainterPath &path, quint32 penId);
    void drawText(const QString &text, const plus::Font &font, const QRectF &layout, const StringFormat *format,
                  const std::optional<plus::Brush> &brush);
    void drawDriverString(quint16 flags, ByteReader &r);
    void drawImage(quint32 imageId, ByteReader &r, bool points, quint16 flags);
    void drawMetafile(const QByteArray &bytes, const QRectF &source, const QTransform &sourceToDevice);
    QFont qtFont(const plus::Font &font, double *worldEm) const;
};

EmfPlusPlayer::EmfPlusPlayer(Gdi &gdi) : m(std::make_unique<State>(gdi)) {}

// Defaulted here and not in the class, because the unique_ptr needs the complete State to delete
// it.
EmfPlusPlayer::~EmfPlusPlayer() = default;

// True means that the record is dealt with and the caller should not play it; false leaves it to
// the GDI side.
bool EmfPlusPlayer::takes(quint32 type, QByteArrayView record)
{
    if (type == gdi::EMR_COMMENT) {
        ByteReader r(record);
        quint32 size = 0, identifier = 0;
        // The first 8 bytes are the enhanced record's own type and size. The comment's size counts
        // the 4 bytes of the identifier, so it must be at least 4 before they are taken off below.
        // Comments with another identifier are left to the caller.
        if (!r.read(Skip{8}, size, identifier) || identifier != EmfPlusSignature || size < 4)
            return false;
        // A size larger than the record is cut to what is there: a size of 40 asks for 36 bytes,
        // and fewer are played if fewer remain.
        const auto data = r.take(std::min<qint64>(size - 4, r.remaining()));
        if (data)
            m->playRecords(*data);
        return true;
    }
    return m->active && !m->handedOver && isGdiDrawing(type);
}

void EmfPlusPlayer::State::playRecords(QByteArrayView data)
{
    ByteReader r(data);
    // A record starts with 12 bytes: type and flags of 2 each, then the whole size and the data
    // size of 4 each. A shorter rest is ignored.
    while (r.remaining() >= 12) {
        quint16 type = 0, flags = 0;
        quint32 size = 0, dataSize = 0;
        if (!r.read(type, flags, size, dataSize))
            return;
        // A record that does not fit its comment ends what the comment holds, as a
        // damaged GDI record is passed over.
        if (size < 12 || dataSize > size - 12 || !r.has(size - 12, 1))
            return;
        // The body is dataSize long, but the reader moves on by the whole record, so padding is
        // passed over: with a size of 28 and 14 bytes of data, 14 are played and 16 skipped. The
        // order of the tests above keeps size - 12 from wrapping below zero.
        const QByteArrayView body = *r.sliceAt(r.position(), dataSize);
        if (!r.skip(size - 12))
            return;
        if (type == Header) {
            quint32 version = 0, emfPlusFlags = 0, dpiXRead = 0, dpiYRead = 0;
            ByteReader h(body);
            // The first header counts; a later one is skipped and changes neither the resolution
            // nor the state. A resolution of 0 or from 100000 up leaves the default of 96.
            if (h.read(version, emfPlusFlags, dpiXRead, dpiYRead) && !active) {
                active = true;
                if (dpiXRead > 0 && dpiXRead < 100000)
                    dpiX = dpiXRead;
                if (dpiYRead > 0 && dpiYRead < 100000)
                    dpiY = dpiYRead;
            }
            // Dual files (header flag 1) draw from their EMF+ records as EMF+-only ones do.
            continue;
        }
        if (!active)
            return; // EMF+ records before a header mean nothing
        // Set anew for each record after the header, so the hand-over lasts from a GetDC to the
        // next EMF+ record. It comes before the test for the end of file so that this record takes
        // the drawing back as well.
        handedOver = type == GetDC;
        // The player stays active, so GDI drawing records that follow the end are still passed
        // over.
        if (type == EndOfFile)
            return;
        // Asked before each record, because the one before may have used up the budget.
        if (gdi.cost().stopped)
            return;
        playRecord(type, flags, body);
    }
}

void EmfPlusPlayer::State::storeObject(quint16 flags, QByteArrayView data)
{
    // The low byte is the slot and the seven bits above it the type: flags 0x8105 mean a continued
    // object of type 1 for slot 5. Slots from 64 up are refused before anything is gathered.
    const quint8 id = flags & 0xFF;
    const quint32 type = (flags >> 8) & 0x7F;
    if (id >= objects.size())
        return;
    QByteArray whole;
    ByteReader r(data);
    if (flags & FlagContinued) {
        quint32 total = 0;
        if (!r.read(total))
            return;
        // A piece belongs to the gathered object only if slot, type and announced size agree;
        // otherwise gathering starts afresh with this piece.
        if (!pending || pending->id != id || pending->type != type || pending->total != total)
            pending = Pending{id, type, total, {}};
        // The object's announced size bounds what is gathered: never more than the file.
        const QByteArrayView part = data.sliced(4);
        // Added in 64 bits so that the sum cannot wrap. With 60 bytes gathered of 100, a piece of
        // 50 would make 110, and the whole object is dropped; its slot keeps what it had.
        if (qint64(pending->data.size()) + part.size() > qint64(total)) {
            pending.reset();
            return;
        }
        pending->data += part.toByteArray();
        // Until the announced size is reached the slot keeps its former object. Once it is reached
        // the object is read at once, even though this piece is flagged as continued.
        if (pending->data.size() < qsizetype(total))
            return;
        whole = std::exchange(pending, std::nullopt)->data;
    } else if (pending && pending->id == id && pending->type == type) {
        // The last piece of a continued object carries no size.
        whole = std::exchange(pending, std::nullopt)->data + data.toByteArray();
    } else {
        // A whole object in between ends the gathering, so pieces of different objects are never
        // joined.
        pending.reset();
        whole = data.toByteArray();
    }
    // A region's nodes are combined as the clip is: past the budget, the play stops and
    // the object is not kept.
    objects[id] = readObject(type, whole, [this](const QPainterPath &a, double aElements, const QPainterPath &b,
                                                 double bElements, int mode) {
        return combinePaths(a, aElements, b, bElements, mode);
    });
}

std::optional<plus::Region> EmfPlusPlayer::State::combinePaths(const QPainterPath &a, double aElements,
                                                         const QPainterPath &b, double bElements, int mode)
{
    // Replacing tests no edges against each other, so it is neither charged nor refused.
    if (mode == CombineReplace)
        return plus::Region{b, bElements};
    // Combining tests the edges of each path against the other's: counted by the product
    // of their elements before anything is combined. A rectangle (a box that stands in
    // for a combination is not one) is intersected in one pass.
    auto rectangle = [](const QPainterPath &path, double elements) { return elements <= 5 && uprightRectangle(path); };
    // An upright rectangle as a path is a move and four lines, 5 elements. The count is tested
    // along with the shape because in a counting play a box of 5 elements may stand for a path of
    // thousands.
    const bool onePass = mode == CombineIntersect && (rectangle(a, aElements) || rectangle(b, bElements));
    // Two paths of 200 and 50 elements make 10000 pairs.
    const double pairs = onePass ? 0 : aElements * bElements;
    // No result means that the budget refused the combination. combineClip then leaves the clip as
    // it was, and fill draws nothing.
    if (!gdi.plusClipAffordable(aElements + bElements, pairs, mode == CombineXor ? 3 : 1))
        return std::nullopt;
    if (!gdi.counting()) {
        QPainterPath combined = combinedPaths(a, b, mode);
        const double elements = combined.elementCount();
        return plus::Region{std::move(combined), elements};
    }
    // Counting combines nothing: boxes stand in for the paths, and the combination is as
    // large as both together, with the crossings expected between them.
    auto box = [](const QPainterPath &path) { return rectPath(path.controlPointRect()); };
    // Each expected crossing adds two elements to the estimate. For 100 and 40 elements that is
    // 140 + 2 * 4000 * ClipPairsThatCross, and this number, not the box's own 5, must go into the
    // next combination.
    return plus::Region{box(combinedPaths(box(a), box(b), mode)),
                        aElements + bElements + 2 * pairs * ClipPairsThatCross};
}

// The path is in device coordinates already. The elements come separately because in a counting
// play the path may be a box that stands for far more.
void EmfPlusPlayer::State::combineClip(const QPainterPath &device, double elements, int mode)
{
    if (!g.clip && mode == CombineUnion)
        return; // the whole picture stays so
    // Far beyond any picture: what "everything" is for the modes that need it.
    QPainterPath everything;
    // No clip means everything, but a mode such as intersect needs a real shape to work on, so a
    // huge square takes its place.
    everything.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
    const auto combined = combinePaths(g.clip.value_or(everything), g.clip ? g.clipElements : everything.elementCount(),
                                       device, elements, mode);
    if (!combined)
        return;
    // setClip does not know the count, so both must be set together, or the next combination is
    // charged for the wrong clip.
    setClip(combined->path);
    g.clipElements = combined->elements;
}

void EmfPlusPlayer::State::fill(const QPainterPath &path, const std::optional<plus::Brush> &brush)
{
    if (!brush || path.isEmpty())
        return;
    QPainterPath shape = path;
    // The brush paints only within its boundary. Both are in world coordinates here, as the
    // transform is applied later by plusFill.
    if (brush->boundary) {
        const auto inside = combinePaths(shape, shape.elementCount(), *brush->boundary,
                                         brush->boundary->elementCount(), CombineIntersect);
        if (!inside)
            return;
        if (!gdi.counting()) // else the shape counts for what it leaves
            shape = *inside->path;
    }
    // The background goes first and the brush over it, in the same shape; the other way round the
    // background would cover the brush.
    if (brush->backColor)
        gdi.plusFill(shape, worldToDevice(), QBrush(*brush->backColor), clip(), g.antialias);
    gdi.plusFill(shape, worldToDevice(), brush->brush, clip(), g.antialias);
}

void EmfPlusPlayer::State::stroke(const QPainterPath &path, quint32 penId)
{
    const auto *pen = object<plus::Pen>(penId);
    if (!pen || path.isEmpty())
        return;
    const QPen qpen = worldPen(*pen);
    // Caps are scaled by the pen's width, so at a width of 0 they would shrink to nothing; such a
    // pen is stroked plainly.
    if ((!pen->startCap && !pen->endCap) || qpen.widthF() <= 0) {
        gdi.plusStroke(path, worldToDevice(), qpen, clip(), g.antialias);
        return;
    }
    // Custom caps at the ends of an open figure: the line stops short by the cap's
    // inset, and the cap's shape is filled with the pen's brush, turned along the line.
    QPainterPath line = path;
    QPainterPath caps;
    const double width = qpen.widthF();
    // Sets the cap at element 'at', facing away from its neighbour 'from'. It reads the line as it
    // is now, so an end moved by an earlier call counts as moved.
    auto place = [&](const plus::LineCap &cap, int at, int from) {
        const QPainterPath::Element end = line.elementAt(at);
        QPointF towards = line.elementAt(from);
        const QLineF segment(towards, end);
        // Two points in one place give no direction, and dividing by the length would fail.
        if (segment.length() <= 0)
            return;
        const QPointF along = (QPointF(end) - towards) / segment.length();
        const QPointF across(-along.y(), along.x());
        // The cap is drawn in line widths, with its y axis pointing out of the line. For a line
        // from (0, 0) to (10, 0) of width 2, the cap's point (0, 1) lands on (12, 0) and (1, 0) on
        // (10, 2).
        caps.addPath(QTransform(across.x() * width, across.y() * width, along.x() * width, along.y() * width,
                                end.x, end.y)
                         .map(cap.shape));
        // The inset never goes past the neighbouring point, so a short segment shrinks to nothing
        // but does not turn round.
        const double inset = std::min(cap.inset * width, segment.length());
        // An end that finishes a curve is not moved, since shifting it without its control points
        // would bend the curve.
        if (line.elementAt(at).isLineTo() || at == 0) {
            const QPointF moved = QPointF(end) - along * inset;
            line.setElementPositionAt(at, moved.x(), moved.y());
        }
    };
    const int n = line.elementCount();
    // A figure that comes back to its first point has no ends to cap. Two elements are not enough
    // to be closed.
    const bool closed = n > 2 && QPointF(line.elementAt(0)) == QPointF(line.elementAt(n - 1));
    if (n >= 2 && !closed) {
        // The end goes first. On a line of two points the start cap then measures the shortened
        // segment, so the two insets together cannot exceed the line.
        if (pen->endCap)
            place(*pen->endCap, n - 1, n - 2);
        if (pen->startCap)
            place(*pen->startCap, 0, 1);
    }
    gdi.plusStroke(line, worldToDevice(), qpen, clip(), g.antialias);
    if (!caps.isEmpty()) {
        // Caps that overlap each other stay filled.
        caps.setFillRule(Qt::WindingFill);
        gdi.plusFill(caps, worldToDevice(), qpen.brush(), clip(), g.antialias);
    }
}

QFont EmfPlusPlayer::State::qtFont(const plus::Font &font, double *worldEm) const
{
    // Glyph outlines are taken at 100 pixels and scaled to the em in world units.
    double em = font.emSize;
    // A size in another unit becomes device pixels and then world units: 12 in a unit of 1.25
    // pixels is 15 pixels, and at a world scale of 0.5 the em is 30. A scale of 0 gives an em of
    // 0, for which the callers draw nothing.
    if (font.unit != UnitWorld && font.unit != g.pageUnit) {
        const double worldScale = linearScale(worldToDevice());
        em = worldScale > 0 ? font.emSize * unitPixels(font.unit, dpiY) / worldScale : 0;
    }
    *worldEm = em;
    QFont result(font.family);
    result.setPixelSize(100);
    result.setBold(font.style & 1);
    result.setItalic(font.style & 2);
    result.setUnderline(font.style & 4);
    result.setStrikeOut(font.style & 8);
    return result;
}

// Lays the text out in glyph units, where the em is 100, and moves the finished outlines to the
// world in one transform. Lines must be broken before the cost is asked for, and outlines are made
// only after that.
void EmfPlusPlayer::State::drawText(const QString &text, const plus::Font &font, const QRectF &layout,
                                    const StringFormat *format, const std::optional<plus::Brush> &brush)
{
    double em = 0;
    const QFont qfont = qtFont(font, &em);
    if (em <= 0 || !std::isfinite(em) || text.isEmpty())
        return;
    // Noted before the budget is asked, so the text is passed on even in a play that only counts.
    gdi.noteText(text);
    const double scale = em / 100;
    const QFontMetricsF metrics(qfont);
    // Without a width there is nothing to wrap to, and the lines then break only where the text
    // does. Without a format the text wraps.
    const bool wrap = layout.width() > 0 && !(format && (format->flags & 0x1000)); // NoWrap
    // From world to glyph units: an em of 25 gives a scale of 0.25, and a layout 200 wide is 800
    // glyph units.
    const double width = layout.width() / scale;
    // Lines: the text's own breaks, then words wrapped to the layout's width.
    QStringList lines;
    for (const QString &paragraph : text.split(QChar('\n'))) {
        QString line;
        double lineWidth = 0;
        for (const QString &word : paragraph.split(QChar(' '))) {
            const double wordWidth = metrics.horizontalAdvance(word);
            // The space before a word counts with it, except at the start of a line.
            const double spaced = line.isEmpty() ? wordWidth : metrics.horizontalAdvance(QChar(' ')) + wordWidth;
            // In a width of 800, a line of 500 with a space of 30 and a word of 300 would reach
            // 830, so the word starts a new line. A word wider than the layout stands alone on its
            // line and is not broken.
            if (wrap && !line.isEmpty() && lineWidth + spaced > width) {
                lines.append(line);
                line = word;
                lineWidth = wordWidth;
            } else {
                line += line.isEmpty() ? word : QChar(' ') + word;
                lineWidth += spaced;
            }
        }
        // An empty paragraph adds an empty line, which keeps its height in the block.
        lines.append(line);
    }
    // Counted before any outline is made: each character laid out and filled, as its em
    // square on the target.
    const double emPixels = em * linearScale(gdi.deviceToPixels(worldToDevice()));
    // No glyph is charged for more than the whole target, and one whose size is not finite is
    // charged for exactly that. An em of 20 pixels counts as 400.
    const double glyphPixels = std::isfinite(emPixels) ? std::min(emPixels * emPixels, gdi.targetArea()) : gdi.targetArea();
    // The budget is asked before the test for counting, so a counting play reaches the call too
    // and only then leaves.
    if (!gdi.plusGlyphsAffordable(0, double(text.size()), double(text.size()) * glyphPixels) || gdi.counting())
        return;
    QPainterPath glyphs;
    const double lineHeight = metrics.lineSpacing();
    const double height = layout.height() / scale;
    const double block = lineHeight * lines.size();
    // addText places the baseline, so the first one lies an ascent below the top of the layout.
    double y = metrics.ascent();
    if (format && layout.height() > 0) {
        // 1 centres the block and 2 sets it at the bottom: a block of 300 in a height of 800 moves
        // down by 250 or 500. Text taller than the layout gets a negative shift and sticks out at
        // the top.
        if (format->lineAlignment == 1)
            y += (height - block) / 2;
        else if (format->lineAlignment == 2)
            y += height - block;
    }
    for (const QString &line : lines) {
        double x = 0;
        if (format && layout.width() > 0) {
            const double advance = metrics.horizontalAdvance(line);
            if (format->alignment == 1)
                x = (width - advance) / 2;
            else if (format->alignment == 2)
                x = width - advance;
        }
        // Lines were split at the line feed only, so the carriage return of a CR LF pair is still
        // there and is removed here.
        glyphs.addText(QPointF(x, y), qfont, QString(line).remove(QChar('\r')));
        y += lineHeight;
    }
    // Scaled first, then moved: the layout's corner is in world units and must not be scaled with
    // the glyphs.
    const QTransform place = QTransform::fromScale(scale, scale) * QTransform::fromTranslate(layout.x(), layout.y());
    QPainterPath placed = place.map(glyphs);
    placed.setFillRule(Qt::WindingFill);
    // fill smooths edges as g.antialias says, but text has a setting of its own, so it is swapped
    // in for this one call and put back.
    const bool savedAntialias = g.antialias;
    g.antialias = g.textAntialias;
    fill(placed, brush);
    g.antialias = savedAntialias;
}

void EmfPlusPlayer::State::drawDriverString(quint16 flags, ByteReader &r)
{
    const auto *font = object<plus::Font>(flags & 0xFF);
    quint32 brushValue = 0, options = 0, matrixPresent = 0, count = 0;
    // The bytes for count characters must be there, which is what lets the loop below read them
    // unchecked. A count over the limit drops the record; it is not cut as in DrawString.
    if (!font || !r.read(brushValue, options, matrixPresent, count) || !r.has(count, 2)
        || count > quint32(MaxStringLength))
        return;
    // Glyph numbers of a font we may not have are not drawn; characters are.
    constexpr quint32 CmapLookup = 0x1, RealizedAdvance = 0x4;
    if (!(options & CmapLookup))
        return;
    QString text;
    for (quint32 i = 0; i < count; ++i)
        text.append(QChar(*r.u16()));
    // With realized advances the record holds just the first position, and the others follow from
    // the glyph widths. With a count of 0 there is no position at all.
    const quint32 positions = (options & RealizedAdvance) ? std::min<quint32>(count, 1) : count;
    const std::vector<QPointF> at = readPoints(r, positions, false, false);
    if (at.size() != positions)
        return;
    QTransform matrix;
    if (matrixPresent) {
        const auto m = readMatrix(r);
        if (!m)
            return;
        matrix = *m;
    }
    double em = 0;
    const QFont qfont = qtFont(*font, &em);
    if (em <= 0 || !std::isfinite(em))
        return;
    gdi.noteText(text);
    const double scale = em / 100;
    const QFontMetricsF metrics(qfont);
    // Where each glyph lands, before any outline is made: only glyphs whose em square (with
    // room for accents and wide letters) meets the target are outlined, each character's
    // outline once, and that is what is counted.
    const QTransform glyphToWorld = QTransform::fromScale(scale, scale) * matrix;
    const QTransform toPixels = gdi.deviceToPixels(worldToDevice());
    const QRectF target = gdi.targetPixelRect();
    // In glyph units, where the em is 100 and the baseline at 0: from 100 left of the origin to
    // 200 right of it, and 150 above and below.
    const QRectF room(-100, -150, 300, 300);
    std::vector<std::pair<quint32, QTransform>> shown;
    QSet<QChar> distinct;
    double pixels = 0;
    QPointF pen = at.empty() ? QPointF() : at.front();
    for (quint32 i = 0; i < count; ++i) {
        const QPointF origin = i < at.size() ? at[i] : pen;
        const QTransform place = glyphToWorld * QTransform::fromTranslate(origin.x(), origin.y());
        const QRectF box = (place * toPixels).mapRect(room).intersected(target);
        // A glyph off the target is left out of what is drawn and counted, but the pen below must
        // still move past it.
        if (!box.isEmpty()) {
            shown.emplace_back(i, place);
            distinct.insert(text.at(i));
            pixels += box.width() * box.height();
        }
        // Needed only when the next character has no position of its own.
        if (i + 1 >= at.size())
            pen = origin + QPointF(metrics.horizontalAdvance(text.at(i)) * scale, 0);
    }
    // For "aaab" wholly on the target this asks for 2 outlines, 4 glyphs and the sum of their
    // boxes.
    if (!gdi.plusGlyphsAffordable(double(distinct.size()), double(shown.size()), pixels) || gdi.counting())
        return;
    QHash<QChar, QPainterPath> outlines;
    QPainterPath glyphs;
    glyphs.setFillRule(Qt::WindingFill);
    for (const auto &[i, place] : shown) {
        // The outline is made at the origin in glyph units, so the same one serves each place
        // where the character appears.
        auto outline = outlines.find(text.at(i));
        if (outline == outlines.end()) {
            QPainterPath glyph;
            glyph.addText(QPointF(0, 0), qfont, text.mid(i, 1));
            outline = outlines.insert(text.at(i), glyph);
        }
        glyphs.addPath(place.map(*outline));
    }
    const bool savedAntialias = g.antialias;
    g.antialias = g.textAntialias;
    fill(glyphs, brush(flags, brushValue));
    g.antialias = savedAntialias;
}

void EmfPlusPlayer::State::drawImage(quint32 imageId, ByteReader &r, bool points, quint16 flags)
{
    const auto *image = object<plus::Image>(imageId);
    qint32 sourceUnit = 0;
    if (!image || !r.read(Skip{4}, sourceUnit)) // image attributes
        return;
    const auto source = readRect(r, false);
    // Also keeps the divisions by the source's width and height below from dividing by 0.
    if (!source || source->width() <= 0 || source->height() <= 0)
        return;
    QPointF origin, right, down;
    if (points) {
        quint32 count = 0;
        // Three corners fix the parallelogram: top left, top right and bottom left. Another count
        // is not drawn.
        if (!r.read(count) || count != 3)
            return;
        const std::vector<QPointF> p = readPoints(r, 3, flags & FlagCompressed, flags & FlagRelative);
        if (p.size() != 3)
            return;
        origin = p[0];
        right = p[1];
        down = p[2];
    } else {
        const auto dest = readRect(r, flags & FlagCompressed);
        if (!dest)
            return;
        origin = dest->topLeft();
        right = dest->topRight();
        down = dest->bottomLeft();
    }
    // Source pixels onto the parallelogram the three corners span.
    const QPointF ux = (right - origin) / source->width();
    const QPointF uy = (down - origin) / source->height();
    const QTransform sourceToWorld = QTransform::fromTranslate(-source->x(), -source->y())
        * QTransform(ux.x(), ux.y(), uy.x(), uy.y(), origin.x(), origin.y());
    // An image object without a bitmap is taken as a metafile.
    if (!image->bitmap.isNull()) {
        gdi.plusImage(image->bitmap, *source, sourceToWorld * worldToDevice(), clip(), g.smoothImages);
        return;
    }
    drawMetafile(image->metafile, *source, sourceToWorld * worldToDevice());
}

void EmfPlusPlayer::State::drawMetafile(const QByteArray &bytes, const QRectF &source,
                                        const QTransform &sourceToDevice)
{
    // A metafile inside a metafile is played into an image as large as it lands on the
    // target, and that image drawn; one inside that is not played.
    static thread_local int depth = 0;
    if (depth > 0 || gdi.cost().stopped)
        return;
    const auto document = metafile::parse(bytes);
    if (!document)
        return;
    // The source rectangle counts in the units of the metafile's own frame: a placeable
    // file's bounding box, an enhanced file's bounds.
    const Document &d = **document;
    // An enhanced file's bounds include their last unit, so bounds from 0 to 99 are 100 wide;
    // hence the 1 added. A placeable box may be given with its corners swapped and is normalized.
    const QRectF own = d.kind == Document::Kind::Placeable
        ? QRectF(QPointF(d.box.left(), d.box.top()), QPointF(d.box.right(), d.box.bottom())).normalized()
        : QRectF(QPointF(d.bounds.left(), d.bounds.top()), QPointF(d.bounds.right() + 1.0, d.bounds.bottom() + 1.0));
    const QRectF onTarget = gdi.deviceToPixels(sourceToDevice).mapRect(own);
    const double pixels = onTarget.width() * onTarget.height();
    // Written as a negation so that an area that is not a number leaves here too.
    if (!(pixels >= 1) || own.isEmpty())
        return;
    // Within the target's own pixels: what lies beyond is not seen.
    const double shrink = std::min(1.0, std::sqrt(gdi.targetArea() / pixels));
    // A side may still be any length where the other is thin; past what a painter
    // draws it is only narrower.
    const auto side = [](double length) {
        // A length below 1, or not a number, becomes 1, so the image always has a pixel.
        return !(length >= 1) ? 1 : length < 32767 ? int(std::ceil(length)) : 32767;
    };
    const QSize size(side(onTarget.width() * shrink), side(onTarget.height() * shrink));
    QImage played(size, QImage::Format_ARGB32_Premultiplied);
    played.fill(Qt::transparent);
    ++depth;
    // The picture inside may do what its parent still may; a counting play only counts it.
    const PlayOptions options{gdi.workLeft()};
    PlayCost cost;
    if (gdi.counting()) {
        cost = metafile::predict(d, played.rect(), 1, options);
    } else {
        // The block ends the painter before the image is used below.
        QPainter painter(&played);
        cost = metafile::play(d, painter, played.rect(), options);
    }
    --depth;
    // The inner play's work is taken from this play's budget, so several inner pictures share what
    // one play may spend.
    gdi.spendWork(cost.work);
    // Image pixels back to the metafile's own units: 100 units on 50 pixels scale by 2, and then
    // the frame's corner is added.
    const QTransform pixelsToOwn = QTransform::fromScale(own.width() / size.width(), own.height() / size.height())
        * QTransform::fromTranslate(own.left(), own.top());
    bool invertible = false;
    // The source rectangle is in the metafile's own units, while plusImage is handed pixels of the
    // played image, so it goes through the inverse and is cut to the image.
    const QRectF kept = pixelsToOwn.inverted(&invertible).mapRect(source).intersected(QRectF(played.rect()));
    if (invertible && !kept.isEmpty())
        gdi.plusImage(played, kept, pixelsToOwn * sourceToDevice, clip(), true);
}

// Carries out one record. A record too short for its fields, or naming an object that is not
// there, leaves without drawing. In most drawing records the low byte of the flags is the object's
// slot, and the bits above it choose formats and modes.
void EmfPlusPlayer::State::playRecord(quint16 type, quint16 flags, QByteArrayView data)
{
    ByteReader r(data);
    const bool compressed = flags & FlagCompressed;
    const bool relative = flags & FlagRelative;
    const quint8 low = flags & 0xFF;
    // With a world that scales by 2, a shift of 10 moves the picture by 10 page units when
    // appended and by 20 when it goes before. A product that is not finite is dropped and the old
    // transform stays.
    auto applyToWorld = [&](const QTransform &t) {
        // Appended: after the world transform; else before it.
        const QTransform world = (flags & FlagClosedOrAppend) ? g.world * t : t * g.world;
        if (finite(world))
            g.world = world;
    };
    switch (type) {
    case ObjectRecord:
        storeObject(flags, data);
        break;
    case Clear: {
        const auto color = r.u32();
        if (!color)
            return;
        // Everything the picture covers, in device coordinates.
        QPainterPath all;
        all.addRect(QRectF(-1e6, -1e6, 2e6, 2e6));
        // A fully transparent colour leaves the picture as it is. The square is in device
        // coordinates already, hence the identity transform, and the clip still holds.
        if (argb(*color).alpha() > 0)
            gdi.plusFill(all, QTransform(), QBrush(argb(*color)), clip(), false);
        break;
    }
    case FillRects: case DrawRects: {
        quint32 brushValue = 0, count = 0;
        // Only FillRects has a brush value before the count. A rectangle is four numbers, 8 bytes
        // compressed and 16 otherwise; testing the count against the data first bounds the reserve
        // below and lets the loop read unchecked.
        if ((type == FillRects && !r.read(brushValue)) || !r.read(count) || !r.has(count, compressed ? 8 : 16))
            return;
        std::vector<QRectF> rects;
        rects.reserve(count);
        for (quint32 i = 0; i < count; ++i)
            rects.push_back(*readRect(r, compressed));
        if (type == FillRects)
            fill(rectsPath(rects), brush(flags, brushValue));
        else
            stroke(rectsPath(rects), low);
        break;
    }
    case FillPolygon: {
        quint32 brushValue = 0, count = 0;
        if (!r.read(brushValue, count))
            return;
        const std::vector<QPointF> points = readPoints(r, count, compressed, relative);
        // Fewer points than announced mean a damaged record, which is not drawn in part.
        if (points.size() == count)
            fill(polygonPath(points, true), brush(flags, brushValue));
        break;
    }
    case DrawLines: case DrawBeziers: {
        quint32 count = 0;
        if (!r.read(count))
            return;
        const std::vector<QPointF> points = readPoints(r, count, compressed, relative);
        if (points.size() != count || count < 2)
            return;
        if (type == DrawLines) {
            stroke(polygonPath(points, flags & FlagClosedOrAppend), low);
        } else {
            QPainterPath path(points.front());
            // After the first point each curve takes three more, so 7 points make two curves. One
            // or two points left over are ignored.
            for (size_t i = 1; i + 2 < points.size(); i += 3)
                path.cubicTo(points[i], points[i + 1], points[i + 2]);
            stroke(path, low);
        }
        break;
    }
    case FillEllipse: case DrawEllipse: {
        quint32 brushValue = 0;
        if (type == FillEllipse && !r.read(brushValue))
            return;
        const auto rect = readRect(r, compressed);
        if (!rect)
            return;
        QPainterPath path;
        path.addEllipse(rect->normalized());
        if (type == FillEllipse)
            fill(path, brush(flags, brushValue));
        else
            stroke(path, low);
        break;
    }
    case FillPie: case DrawPie: case DrawArc: {
        quint32 brushValue = 0;
        float start = 0, sweep = 0;
        // The brush value is in the data of FillPie only; reading it for the others would shift
        // the angles.
        if ((type == FillPie && !r.read(brushValue)) || !r.read(start, sweep))
            return;
        const auto rect = readRect(r, compressed);
        if (!rect)
            return;
        const QPainterPath path = arcPath(*rect, start, sweep, type != DrawArc);
        if (type == FillPie)
            fill(path, brush(flags, brushValue));
        else
            stroke(path, low);
        break;
    }
    case FillRegion: {
        const auto brushValue = r.u32();
        const auto *region = object<plus::Region>(low);
        if (!brushValue || !region)
            return;
        QPainterPath path;
        // A region without a path covers everything. fill will apply worldToDevice, so the big
        // device square is first mapped back to world coordinates; if that cannot be inverted
        // nothing is drawn.
        if (region->path) {
            path = *region->path;
        } else {
            bool invertible = false;
            const QTransform back = worldToDevice().inverted(&invertible);
            if (!invertible)
                return;
            path.addRect(QRectF(-1e6, -1e6, 2e6, 2e6));
            path = back.map(path);
        }
        fill(path, brush(flags, *brushValue));
        break;
    }
    case FillPath: {
        const auto brushValue = r.u32();
        if (const auto *path = object<QPainterPath>(low); path && brushValue)
            fill(*path, brush(flags, *brushValue));
        break;
    }
    case DrawPath: {
        // Here the low byte is the path, so the pen's number comes from the data, unlike in the
        // other records that stroke.
        const auto penId = r.u32();
        if (const auto *path = object<QPainterPath>(low); path && penId)
            stroke(*path, *penId);
        break;
    }
    case FillClosedCurve: {
        quint32 brushValue = 0, count = 0;
        float tension = 0;
        if (!r.read(brushValue, tension, count))
            return;
        const std::vector<QPointF> points = readPoints(r, count, compressed, relative);
        if (points.size() != count)
            return;
        QPainterPath path = cardinalSpline(points, tension, true);
        path.setFillRule((flags & FlagClosedOrAppend) ? Qt::WindingFill : Qt::OddEvenFill);
        fill(path, brush(flags, brushValue));
        break;
    }
    case DrawClosedCurve: case DrawCurve: {
        float tension = 0;
        // DrawClosedCurve has neither offset nor segments and keeps these defaults, which
        // cardinalSpline cuts to the whole curve.
        quint32 offset = 0, segments = UINT32_MAX, count = 0;
        if (!r.read(tension) || (type == DrawCurve && !r.read(offset, segments)) || !r.read(count))
            return;
        const std::vector<QPointF> points = readPoints(r, count, compressed, relative);
        if (points.size() != count)
            return;
        stroke(cardinalSpline(points, tension, type == DrawClosedCurve, offset, segments), low);
        break;
    }
    case DrawImage: case DrawImagePoints:
        drawImage(low, r, type == DrawImagePoints, flags);
        break;
    case DrawString: {
        const auto *font = object<plus::Font>(low);
        quint32 brushValue = 0, formatId = 0, length = 0;
        if (!font || !r.read(brushValue, formatId, length))
            return;
        const auto layout = readRect(r, false);
        // The length counts 16-bit units. Doubled in 64 bits, because a length of 0x80000000 would
        // wrap to 0 in 32.
        const auto chars = layout ? r.take(qint64(length) * 2) : std::nullopt;
        if (!chars)
            return;
        // Past MaxStringLength characters a string is cut: no layout shows more.
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(chars->data()),
                                                std::min<qsizetype>(length, MaxStringLength));
        // A format number with no format object gives null, and the text is then set from the top
        // left and wrapped.
        drawText(text, *font, *layout, object<StringFormat>(formatId), brush(flags, brushValue));
        break;
    }
    case DrawDriverString:
        drawDriverString(flags, r);
        break;
    case SetAntiAliasMode:
        g.antialias = flags & 1;
        break;
    case SetTextRenderingHint:
        // Single bit per pixel, with or without hinting: hard-edged glyphs.
        g.textAntialias = low != 1 && low != 2;
        break;
    case SetInterpolationMode:
        g.smoothImages = low != 5; // nearest neighbour
        break;
    case Save: case BeginContainerNoParams:
        // Past 1024 entries a save is not kept, which bounds the memory that nested saves take.
        if (const auto index = r.u32(); index && saved.size() < 1024)
            saved.emplace_back(*index, g);
        break;
    case BeginContainer: {
        const auto dest = readRect(r, false);
        const auto source = dest ? readRect(r, false) : std::nullopt;
        const auto index = source ? r.u32() : std::nullopt;
        if (!index || saved.size() >= 1024)
            return;
        // Saved before the world changes, and also when the source is empty, so that the matching
        // EndContainer finds its entry.
        saved.emplace_back(*index, g);
        // The container's source rectangle, in its unit, lands on its destination.
        if (source->width() != 0 && source->height() != 0) {
            // Brings the source's unit, in the upper flag byte, to page units. With equal units, a
            // source of 100 by 100 at the origin onto 50 by 50 at (10, 10) scales by 0.5, and
            // (100, 100) lands on (60, 60). The world transform is applied after this.
            const double unit = unitPixels(flags >> 8, dpiX) / unitPixels(g.pageUnit, dpiX);
            const QTransform t = QTransform::fromTranslate(-source->x(), -source->y())
                * QTransform::fromScale(dest->width() / source->width() * unit, dest->height() / source->height() * unit)
                * QTransform::fromTranslate(dest->x(), dest->y());
            if (finite(t * g.world))
                g.world = t * g.world;
        }
        break;
    }
    case Restore: case EndContainer: {
        const auto index = r.u32();
        if (!index)
            return;
        // Searched from the newest entry, so of two with the same index the later one wins. An
        // unknown index changes nothing.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->first == *index) {
                g = it->second;
                // The clip changes here without setClip, so it must get its new generation by
                // hand.
                g.clipGeneration = nextClipGeneration++;
                // The entry goes along with those saved after it: with 1, 2 and 3 saved, restoring
                // 2 leaves 1. A reverse iterator's base is one past its element, hence the prev.
                saved.erase(std::prev(it.base()), saved.end());
                break;
            }
        }
        break;
    }
    case SetWorldTransform:
        if (const auto m = readMatrix(r); m && finite(*m))
            g.world = *m;
        break;
    case ResetWorldTransform:
        g.world = QTransform();
        break;
    case MultiplyWorldTransform:
        if (const auto m = readMatrix(r))
            applyToWorld(*m);
        break;
    case TranslateWorldTransform: {
        float dx = 0, dy = 0;
        if (r.read(dx, dy))
            applyToWorld(QTransform::fromTranslate(dx, dy));
        break;
    }
    case ScaleWorldTransform: {
        float sx = 0, sy = 0;
        // A scale of 0 is finite and is accepted; the code that divides by the scale or inverts
        // the transform tests for it there.
        if (r.read(sx, sy))
            applyToWorld(QTransform::fromScale(sx, sy));
        break;
    }
    case RotateWorldTransform: {
        float angle = 0;
        if (r.read(angle) && std::isfinite(angle))
            applyToWorld(QTransform().rotate(angle));
        break;
    }
    case SetPageTransform: {
        float scale = 0;
        // A scale out of range leaves the unit as it was too, so the two never come from different
        // records.
        if (r.read(scale) && std::isfinite(scale) && scale > 0 && scale < 1e6) {
            g.pageUnit = low;
            g.pageScale = scale;
        }
        break;
    }
    case ResetClip:
        setClip(std::nullopt);
        break;
    case SetClipRect: {
        const auto rect = readRect(r, false);
        if (!rect)
            return;
        QPainterPath path;
        path.addRect(rect->normalized());
        // The clip is fixed in device coordinates now, so later changes to the world or page do
        // not move it. The mode is in bits 8 to 11: flags 0x0100 give mode 1.
        combineClip(worldToDevice().map(path), path.elementCount(), (flags >> 8) & 0xF);
        break;
    }
    case SetClipPath:
        if (const auto *path = object<QPainterPath>(low))
            combineClip(worldToDevice().map(*path), path->elementCount(), (flags >> 8) & 0xF);
        break;
    case SetClipRegion:
        if (const auto *region = object<plus::Region>(low)) {
            // The region's own count is passed on and not its path's, which may be a box standing
            // for more. A region without a path is everything, so replacing the clip with it
            // removes the clip.
            if (region->path)
                combineClip(worldToDevice().map(*region->path), region->elements, (flags >> 8) & 0xF);
            else if (((flags >> 8) & 0xF) == CombineReplace)
                setClip(std::nullopt);
        }
        break;
    case OffsetClip: {
        float dx = 0, dy = 0;
        if (r.read(dx, dy) && g.clip) {
            // The shift goes through the page transform but not the world's. Taking off the mapped
            // origin leaves the bare distance.
            const QPointF d = pageToDevice().map(QPointF(dx, dy)) - pageToDevice().map(QPointF(0, 0));
            setClip(g.clip->translated(d));
        }
        break;
    }
    default:
        // Rendering origin, compositing, text contrast, pixel offset, multi-format
        // sections, comments and serialisable objects change nothing we draw.
        break;
    }
}

} // namespace picture::metafile::detail
