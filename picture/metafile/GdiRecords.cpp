/*
 * Plays the records of a parsed metafile on a Gdi, and reads the pen, brush and font structures
 * that such records carry. playRecords walks the document in order and strips each record's
 * header; types that both metafile kinds have are looked up in tables pairing the two type numbers
 * with one Gdi call, and the rest go to the caller's playOwn. The tables hold no state: everything
 * a record changes lives in the Gdi, so the order of records matters.
 */
#include "picture/metafile/GdiRecords.h"

#include "picture/metafile/Charset.h"
#include "picture/metafile/Document.h"
#include "picture/bmp/Bmp.h"

#include <functional>

namespace picture::metafile::detail {

using namespace gdi;

namespace {

// One record of both kinds: its type in each, and what it does with its parameter.
template <typename Value>
struct SharedRecord {
    // A row needs a type number in both kinds; a record that exists in only one of them belongs in
    // playOwn.
    quint32 enhanced;
    quint16 placeable;
    // A plain function pointer, so the lambdas in the tables cannot capture; whatever they act on
    // must come through gdi or value.
    void (*apply)(Gdi &gdi, const Value &value);
};

const SharedRecord<QPointF> PointRecords[] = {
    {EMR_SETWINDOWEXTEX, META_SETWINDOWEXT, [](Gdi &g, const QPointF &p) { g.setWindowExt(p); }},
    {EMR_SETWINDOWORGEX, META_SETWINDOWORG, [](Gdi &g, const QPointF &p) { g.setWindowOrg(p); }},
    {EMR_SETVIEWPORTEXTEX, META_SETVIEWPORTEXT, [](Gdi &g, const QPointF &p) { g.setViewportExt(p); }},
    {EMR_SETVIEWPORTORGEX, META_SETVIEWPORTORG, [](Gdi &g, const QPointF &p) { g.setViewportOrg(p); }},
    {EMR_MOVETOEX, META_MOVETO, [](Gdi &g, const QPointF &p) { g.moveTo(p); }},
    {EMR_LINETO, META_LINETO, [](Gdi &g, const QPointF &p) { g.lineTo(p); }},
    {EMR_OFFSETCLIPRGN, META_OFFSETCLIPRGN, [](Gdi &g, const QPointF &p) { g.offsetClip(p); }},
};

const SharedRecord<QRectF> RectRecords[] = {
    {EMR_EXCLUDECLIPRECT, META_EXCLUDECLIPRECT, [](Gdi &g, const QRectF &r) { g.excludeClipRect(r); }},
    {EMR_INTERSECTCLIPRECT, META_INTERSECTCLIPRECT, [](Gdi &g, const QRectF &r) { g.intersectClipRect(r); }},
    {EMR_ELLIPSE, META_ELLIPSE, [](Gdi &g, const QRectF &r) { g.ellipse(r); }},
    {EMR_RECTANGLE, META_RECTANGLE, [](Gdi &g, const QRectF &r) { g.rectangle(r); }},
};

// Deleting goes straight to the object table, while selecting goes through Gdi because it also
// changes the device context.
const SharedRecord<quint32> ValueRecords[] = {
    {EMR_SETBKMODE, META_SETBKMODE, [](Gdi &g, const quint32 &v) { g.setBackgroundMode(v); }},
    {EMR_SETMAPMODE, META_SETMAPMODE, [](Gdi &g, const quint32 &v) { g.setMapMode(v); }},
    {EMR_SETPOLYFILLMODE, META_SETPOLYFILLMODE, [](Gdi &g, const quint32 &v) { g.setPolyFillMode(v); }},
    {EMR_SETTEXTALIGN, META_SETTEXTALIGN, [](Gdi &g, const quint32 &v) { g.setTextAlign(v); }},
    {EMR_SELECTOBJECT, META_SELECTOBJECT, [](Gdi &g, const quint32 &v) { g.selectObject(v); }},
    {EMR_DELETEOBJECT, META_DELETEOBJECT, [](Gdi &g, const quint32 &v) { g.objects().remove(v); }},
};

const SharedRecord<QColor> ColorRecords[] = {
    {EMR_SETTEXTCOLOR, META_SETTEXTCOLOR, [](Gdi &g, const QColor &c) { g.setTextColor(c); }},
    {EMR_SETBKCOLOR, META_SETBKCOLOR, [](Gdi &g, const QColor &c) { g.setBackgroundColor(c); }},
};

const SharedRecord<ScaleFactors> ScaleRecords[] = {
    {EMR_SCALEWINDOWEXTEX, META_SCALEWINDOWEXT,
     [](Gdi &g, const ScaleFactors &s) { g.scaleWindowExt(s.xNum, s.xDenom, s.yNum, s.yDenom); }},
    {EMR_SCALEVIEWPORTEXTEX, META_SCALEVIEWPORTEXT,
     [](Gdi &g, const ScaleFactors &s) { g.scaleViewportExt(s.xNum, s.xDenom, s.yNum, s.yDenom); }},
};

// ArcTo has no row, as placeable metafiles have no such record; its enhanced type falls through to
// playOwn.
const SharedRecord<ArcParameters> ArcRecords[] = {
    {EMR_ARC, META_ARC, [](Gdi &g, const ArcParameters &a) { g.arc(Gdi::ArcKind::Arc, a.box, a.start, a.end); }},
    {EMR_PIE, META_PIE, [](Gdi &g, const ArcParameters &a) { g.arc(Gdi::ArcKind::Pie, a.box, a.start, a.end); }},
    {EMR_CHORD, META_CHORD,
     [](Gdi &g, const ArcParameters &a) { g.arc(Gdi::ArcKind::Chord, a.box, a.start, a.end); }},
};

const SharedRecord<RoundRectParameters> RoundRectRecords[] = {
    {EMR_ROUNDRECT, META_ROUNDRECT, [](Gdi &g, const RoundRectParameters &r) { g.roundRect(r.box, r.corner); }},
};

const SharedRecord<PixelParameters> PixelRecords[] = {
    {EMR_SETPIXELV, META_SETPIXEL, [](Gdi &g, const PixelParameters &p) { g.setPixel(p.at, p.color); }},
};

// Read is a RecordReader member returning an optional Value, which std::invoke calls on r. Nothing
// is read until a row matches, so after a false the reader still stands at the first parameter and
// the next table, or playOwn, can start from there.
template <typename Value, size_t N, typename Read>
bool playFrom(const SharedRecord<Value> (&table)[N], quint32 type, RecordReader &r, Gdi &gdi, Read read)
{
    for (const SharedRecord<Value> &row : table) {
        if (type != (r.enhanced() ? row.enhanced : row.placeable))
            continue;
        // A matching type counts as handled even if its parameters could not be read: the reader
        // may have moved by then, so no other player may try the record.
        if (const auto value = std::invoke(read, r))
            row.apply(gdi, *value);
        return true;
    }
    return false;
}

} // namespace

std::optional<Pen> readLogPen(RecordReader &r)
{
    // Each read runs only if the one before it succeeded, so testing the last value covers them
    // all. The height has no use but must be read to reach the colour behind it.
    const auto style = r.value();
    const auto width = style ? r.integer() : std::nullopt;
    const auto height = width ? r.integer() : std::nullopt; // not used
    const auto color = height ? r.color() : std::nullopt;
    if (!color)
        return std::nullopt;
    Pen pen;
    // Only the style, end cap and join bits are kept; the other bits are dropped, and cosmetic is
    // set explicitly below.
    pen.style = *style & (PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK);
    pen.cosmetic = false;
    // A negative width becomes 0, so -5 gives 0 and 3 stays 3.
    pen.width = std::max(0, *width);
    pen.color = *color;
    return pen;
}

std::optional<Brush> readLogBrush(RecordReader &r)
{
    const auto style = r.value();
    const auto color = style ? r.color() : std::nullopt;
    const auto hatch = color ? r.value() : std::nullopt;
    if (!hatch)
        return std::nullopt;
    Brush brush;
    // Any style other than null or hatched ends up solid, pattern styles included. The hatch field
    // must be present whatever the style.
    brush.kind = *style == BS_NULL ? Brush::Kind::Null
        : *style == BS_HATCHED     ? Brush::Kind::Hatched
                                   : Brush::Kind::Solid;
    brush.color = *color;
    brush.hatch = int(*hatch);
    return brush;
}

Brush patternBrush(const QImage &pattern)
{
    Brush brush;
    brush.color = Qt::black;
    // A null image leaves the brush black and of its default kind, so callers always get a brush.
    if (!pattern.isNull()) {
        brush.kind = Brush::Kind::Pattern;
        brush.pattern = pattern;
    }
    return brush;
}

std::optional<Font> readLogFont(RecordReader &r)
{
    Font font;
    int orientation; // follows the escapement on our devices
    // The fields are read in the order they are stored. The orientation is read only to move the
    // reader on to the weight.
    for (int *field : {&font.height, &font.width, &font.escapement, &orientation, &font.weight}) {
        const auto v = r.integer();
        if (!v)
            return std::nullopt;
        *field = *v;
    }
    quint8 italic, underline, strikeOut, charset, pitchAndFamily;
    if (!r.read(italic, underline, strikeOut, charset, Skip{3}, pitchAndFamily))
        return std::nullopt;
    font.italic = italic != 0;
    font.underline = underline != 0;
    font.strikeOut = strikeOut != 0;
    font.charset = charset;
    font.pitchAndFamily = pitchAndFamily;
    if (r.enhanced()) {
        // The enhanced face name is 32 UTF-16 units, 64 bytes, and must be there in full; it ends
        // at the first NUL, or takes all 32 units if there is none.
        const auto face = r.take(64);
        if (!face)
            return std::nullopt;
        QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(face->data()), 32);
        font.face = name.left(name.indexOf(QChar(0)) < 0 ? name.size() : name.indexOf(QChar(0)));
    } else {
        // Here the name may be shorter than 32 bytes, as the record can end early, so no more than
        // what remains is requested. Its bytes are decoded by the font's charset, which therefore
        // has to be read first.
        QByteArrayView face = *r.take(std::min<qsizetype>(r.remaining(), 32));
        if (const qsizetype end = face.indexOf('\0'); end >= 0)
            face = face.first(end);
        font.face = decodeCharsetText(face, font.charset);
    }
    return font;
}

QRectF dibSourceFromTop(QByteArrayView dibHeader, const QRectF &source)
{
    QRectF fromTop = source;
    // Bottom-up bitmaps measure the source from the last row. With 100 rows, a source at top 10
    // and 30 high starts at 100 - 10 - 30 = 60 from the top. Its height and horizontal position
    // stay as they are, and a top-down source is returned unchanged.
    if (bmp::dibIsBottomUp(dibHeader))
        fromTop.moveTop(double(bmp::dibRows(dibHeader)) - source.top() - source.height());
    return fromTop;
}

// Plays a record whose meaning both kinds share. False when the type is not one of
// them; a record too short for its parameters plays nothing.
static bool playSharedRecord(quint32 type, RecordReader &r, Gdi &gdi)
{
    // Saving has no parameter to read, so it cannot be a table row.
    if (type == (r.enhanced() ? quint32(EMR_SAVEDC) : quint32(META_SAVEDC))) {
        gdi.saveDc();
        return true;
    }
    // The search stops at the first table that knows the type. Each table is paired with the
    // reader member that yields its value type.
    return playFrom(PointRecords, type, r, gdi, &RecordReader::point)
        || playFrom(RectRecords, type, r, gdi, &RecordReader::rect)
        || playFrom(ValueRecords, type, r, gdi, &RecordReader::value)
        || playFrom(ColorRecords, type, r, gdi, &RecordReader::color)
        || playFrom(ScaleRecords, type, r, gdi, &RecordReader::scale)
        || playFrom(ArcRecords, type, r, gdi, &RecordReader::arc)
        || playFrom(RoundRectRecords, type, r, gdi, &RecordReader::roundRect)
        || playFrom(PixelRecords, type, r, gdi, &RecordReader::pixel);
}

void playRecords(const Document &document, Gdi &gdi, RecordPlayer playOwn, const RecordFilter &filter)
{
    const bool enhanced = document.kind == Document::Kind::Enhanced;
    // Handles index this table, so it is set to the document's declared size before the first
    // record can use one.
    gdi.objects().reset(enhanced ? document.handleCount : document.objectCount);
    for (const RecordSpan &span : document.records) {
        // The end record is tested first and so is not counted. Running out of budget ends the
        // whole play, not just this record.
        if (span.type == (enhanced ? quint32(EMR_EOF) : quint32(META_EOF)) || !gdi.countRecord(span.size))
            break;
        const QByteArrayView record = QByteArrayView(document.bytes).sliced(span.offset, span.size);
        // A filter returning true has consumed the record, which then reaches neither player; it
        // has been counted all the same.
        if (filter && filter(span.type, record))
            continue;
        RecordReader r(record, document.kind);
        // Skips the type and size: two 32-bit fields in an enhanced record, a 32-bit and a 16-bit
        // one otherwise. A record too short for them is passed over and the play goes on.
        if (r.skip(enhanced ? 8 : 6) && !playSharedRecord(span.type, r, gdi))
            playOwn(gdi, span.type, r);
    }
}

} // namespace picture::metafile::detail
