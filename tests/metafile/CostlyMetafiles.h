#pragma once

#include "MetafileBuilder.h"

#include <QtMath>

#include <cmath>

// Small, well-formed enhanced metafiles that ask for much drawing work: what the work
// budget of a play is about. Each is made of one kind of record, sized by its argument;
// the same argument gives the same bytes. They picture 1000 x 1000 units.
namespace metafiletest::costly {

constexpr QSize Picture(1000, 1000);

// The same pseudo-random sequence everywhere: files are the same on every machine.
class Numbers {
public:
    int below(int limit)
    {
        m_state = m_state * 1664525u + 1013904223u;
        return int((m_state >> 8) % quint32(limit));
    }

private:
    quint32 m_state = 12345;
};

inline QByteArray blackBrush()
{
    return emfBrush(1, Qt::black) + emfSelect(1);
}

// One filled polygon (winding) of 'edges' edges, each spanning the picture's height.
inline QByteArray densePolygon(int edges)
{
    Numbers n;
    Bytes b;
    b.rect(0, 0, Picture.width() - 1, Picture.height() - 1).u32(quint32(edges));
    for (int i = 0; i < edges; ++i)
        b.i16(qint16(n.below(Picture.width()))).i16(qint16(i % 2 ? 0 : Picture.height() - 1));
    return emf({blackBrush(), emfNullPen(), emfRecord(EMR_SETPOLYFILLMODE, Bytes().u32(WINDING)),
                emfRecord(EMR_POLYGON16, b)},
               Picture);
}

// One polyline of 'points' points in sharp zigzags, drawn with a pen 'penWidth' units wide.
inline QByteArray wideZigzag(int points, int penWidth)
{
    Numbers n;
    Bytes b;
    b.rect(0, 0, Picture.width() - 1, Picture.height() - 1).u32(quint32(points));
    for (int i = 0; i < points; ++i)
        b.i16(qint16(n.below(Picture.width()))).i16(qint16(i % 2 ? 0 : Picture.height() - 1));
    return emf({emfPen(1, PS_SOLID, penWidth, Qt::black), emfSelect(1), emfRecord(EMR_POLYLINE16, b)}, Picture);
}

// RGNDATA of 'count' rectangles from 'next'.
template <typename Next>
Bytes regionData(int count, Next next)
{
    Bytes b;
    b.u32(32).u32(1).u32(quint32(count)).u32(quint32(16 * count)).rect(0, 0, Picture.width(), Picture.height());
    for (int i = 0; i < count; ++i) {
        const QRect r = next();
        b.rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    }
    return b;
}

// 'fills' region fills (EMR_FILLRGN) of 'rects' overlapping rectangles each.
inline QByteArray regionFills(int fills, int rects)
{
    Numbers n;
    QList<QByteArray> records{emfBrush(1, Qt::black)};
    for (int f = 0; f < fills; ++f) {
        const Bytes region = regionData(rects, [&] {
            const int w = 100 + n.below(500), h = 100 + n.below(500);
            return QRect(n.below(Picture.width() - w), n.below(Picture.height() - h), w, h);
        });
        Bytes b;
        b.rect(0, 0, Picture.width(), Picture.height()).u32(quint32(region.data().size())).u32(1).raw(region.data());
        records.append(emfRecord(EMR_FILLRGN, b));
    }
    return emf(records, Picture);
}

// A clip region of 'rects' small rectangles scattered in no order, then one rectangle
// drawn through it.
inline QByteArray scatteredClip(int rects)
{
    Numbers n;
    const Bytes region = regionData(rects, [&] {
        return QRect(n.below(Picture.width() - 4), n.below(Picture.height() - 4), 1 + n.below(4), 1 + n.below(4));
    });
    Bytes b;
    b.u32(quint32(region.data().size())).u32(RGN_COPY).raw(region.data());
    return emf({blackBrush(), emfRecord(EMR_EXTSELECTCLIPRGN, b), emfRectangle(0, 0, Picture.width(), Picture.height())},
               Picture);
}

// ---- Files that spend where a count once had no term ------------------------------

// A 256-colour run-length bitmap claiming 8192 x 8192 pixels whose data ends at once
// (end of bitmap): 52 bytes of header and colours, two bytes of data.
inline Dib rleClaiming8192Squared()
{
    Dib dib;
    dib.header = Bytes().u32(40).i32(8192).i32(8192).u16(1).u16(8).u32(1 /* run-length, 8 bits */).u32(2)
                     .i32(3780).i32(3780).u32(2).u32(0).u32(0x000000).u32(0xFFFFFF).data();
    dib.bits = Bytes().u8(0).u8(1).data();
    return dib;
}

// 'records' stretch-blits (EMR_STRETCHDIBITS) of the 8192 x 8192 run-length bitmap onto
// the whole picture: each decodes to an image of 256 MiB before anything is drawn.
inline QByteArray rleStretchBlits(int records)
{
    const Dib dib = rleClaiming8192Squared();
    QList<QByteArray> list;
    for (int i = 0; i < records; ++i)
        list.append(emfStretchDiBits(dib, QRect(QPoint(0, 0), Picture), SRCCOPY, QSize(8192, 8192)));
    return emf(list, Picture);
}

// The same bitmap through a Windows metafile: 'records' META_STRETCHDIB records.
inline QByteArray wmfRleStretchBlits(int records)
{
    const Dib dib = rleClaiming8192Squared();
    QList<QByteArray> list;
    for (int i = 0; i < records; ++i) {
        Bytes b;
        // rop, colour usage, source height, width, y, x, destination height, width, y, x
        b.u32(SRCCOPY).u16(0).i16(8192).i16(8192).i16(0).i16(0).i16(1000).i16(1000).i16(0).i16(0);
        b.raw(dib.header).raw(dib.bits);
        list.append(wmfRecord(META_STRETCHDIB, b));
    }
    return wmf(list, QRect(0, 0, 1000, 1000), 96);
}

// The same bitmap as the pattern of 'records' brushes (EMR_CREATEDIBPATTERNBRUSHPT),
// each made in the same slot, never used: only made.
inline QByteArray rlePatternBrushes(int records)
{
    const Dib dib = rleClaiming8192Squared();
    QList<QByteArray> list;
    for (int i = 0; i < records; ++i) {
        const quint32 offBmi = 32;
        const auto offBits = quint32(offBmi + dib.header.size());
        list.append(emfRecord(EMR_CREATEDIBPATTERNBRUSHPT,
                              Bytes().u32(1).u32(0).u32(offBmi).u32(quint32(dib.header.size())).u32(offBits)
                                  .u32(quint32(dib.bits.size())).raw(dib.header).raw(dib.bits)));
    }
    return emf(list, Picture);
}

// 'shapes' zigzags of 'points' points across the picture, drawn with a geometric pen
// 'penWidth' units wide and round caps whose own dashes and gaps are all of length zero:
// each dash is a round dot as wide as the pen, a few pixels apart.
inline QByteArray dottedZigzags(int shapes, int points, int penWidth)
{
    Numbers n;
    Bytes pen;
    pen.u32(1).u32(0).u32(0).u32(0).u32(0); // index, no brush bitmap
    pen.u32(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_ROUND).u32(quint32(penWidth)).u32(BS_SOLID).color(Qt::black);
    pen.u32(0).u32(2).u32(0).u32(0); // hatch; two entries, both zero
    QList<QByteArray> list{emfRecord(EMR_EXTCREATEPEN, pen), emfSelect(1)};
    for (int s = 0; s < shapes; ++s) {
        Bytes b;
        b.rect(0, 0, Picture.width() - 1, Picture.height() - 1).u32(quint32(points));
        for (int i = 0; i < points; ++i)
            b.i16(qint16(n.below(Picture.width()))).i16(qint16(i % 2 ? 0 : Picture.height() - 1));
        list.append(emfRecord(EMR_POLYLINE16, b));
    }
    return emf(list, Picture);
}

// A star of 'points' points around the picture's centre, each edge joining a point to
// the one almost opposite, so that every edge crosses nearly every other.
inline Bytes starPolygon(int points)
{
    Bytes b;
    b.rect(0, 0, Picture.width() - 1, Picture.height() - 1).u32(quint32(points));
    const int step = points / 2 - 1;
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * M_PI * double((qint64(i) * step) % points) / points;
        b.i16(qint16(500 + 450 * std::cos(angle))).i16(qint16(500 + 450 * std::sin(angle)));
    }
    return b;
}

// 'clips' stars of 'points' points, each made a path and combined with the clip by
// symmetric difference and by intersection in turn (EMR_SELECTCLIPPATH), then the
// picture filled through the clip.
inline QByteArray starClips(int clips, int points)
{
    const QByteArray star = emfRecord(EMR_POLYGON16, starPolygon(points));
    QList<QByteArray> list{blackBrush(), emfNullPen()};
    for (int c = 0; c < clips; ++c) {
        list.append(emfRecord(EMR_BEGINPATH));
        list.append(star);
        list.append(emfRecord(EMR_ENDPATH));
        list.append(emfRecord(EMR_SELECTCLIPPATH, Bytes().u32(c % 2 ? RGN_AND : RGN_XOR)));
    }
    list.append(emfRectangle(0, 0, Picture.width(), Picture.height()));
    return emf(list, Picture);
}

// A font of 'height' units (EMR_EXTCREATEFONTINDIRECTW), selected.
inline QByteArray emfFont(qint32 height)
{
    Bytes b;
    b.u32(2).i32(height).i32(0).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    const QString face = QStringLiteral("DejaVu Sans");
    for (int i = 0; i < 32; ++i)
        b.u16(i < face.size() ? face.at(i).unicode() : 0);
    return emfRecord(EMR_EXTCREATEFONTINDIRECTW, b) + emfSelect(2);
}

// EMR_EXTTEXTOUTW of 'text' at (x, y), with an advance for every character when
// 'advance' is not zero, and an opaque rectangle when 'opaque' is not empty.
inline QByteArray emfText(int x, int y, const QString &text, int advance, QRect opaque = {})
{
    const quint32 offString = 76;
    const auto offDx = quint32(offString + ((2 * text.size() + 3) & ~3));
    Bytes b;
    b.rect(0, 0, Picture.width(), Picture.height()).u32(1).f32(1).f32(1); // bounds, mode, scales
    b.i32(x).i32(y).u32(quint32(text.size())).u32(offString).u32(opaque.isEmpty() ? 0 : ETO_OPAQUE);
    b.rect(opaque.left(), opaque.top(), opaque.right() + 1, opaque.bottom() + 1);
    b.u32(advance && !text.isEmpty() ? offDx : 0);
    Bytes chars;
    for (const QChar c : text)
        chars.u16(c.unicode());
    QByteArray padded = chars.data();
    while (padded.size() % 4)
        padded.append('\0');
    b.raw(padded);
    if (advance) {
        for (qsizetype i = 0; i < text.size(); ++i)
            b.i32(advance);
    }
    return emfRecord(EMR_EXTTEXTOUTW, b);
}

// 'records' lines of 'length' letters in a font whose glyphs stand 200 pixels tall on
// the picture panel (296 x 476), each letter placed by the record's advances.
inline QByteArray bigGlyphTexts(int records, int length)
{
    Numbers n;
    QList<QByteArray> list{emfFont(-420), emfRecord(EMR_SETBKMODE, Bytes().u32(TRANSPARENT))};
    for (int r = 0; r < records; ++r) {
        QString text;
        for (int i = 0; i < length; ++i)
            text.append(QChar(u'A' + n.below(26)));
        list.append(emfText(n.below(200), n.below(600), text, 40));
    }
    return emf(list, Picture);
}

// 'records' text records of no characters with an opaque rectangle over the whole
// picture: the way writers fill a rectangle with the background colour.
inline QByteArray opaqueEmptyTexts(int records)
{
    QList<QByteArray> list;
    for (int r = 0; r < records; ++r)
        list.append(emfText(0, 0, QString(), 0, QRect(QPoint(0, 0), Picture)));
    return emf(list, Picture);
}

// A short path widened 'times' times over (EMR_WIDENPATH) with a wide pen, then filled:
// each widening makes the outline of the outline before.
inline QByteArray widenedAgain(int times)
{
    Bytes line;
    line.rect(0, 0, Picture.width(), Picture.height()).u32(4);
    line.i16(100).i16(100).i16(900).i16(200).i16(200).i16(800).i16(900).i16(900);
    QList<QByteArray> list{blackBrush(), emfPen(1, PS_SOLID, 40, Qt::black), emfSelect(1),
                           emfRecord(EMR_BEGINPATH), emfRecord(EMR_POLYLINE16, line), emfRecord(EMR_ENDPATH)};
    for (int i = 0; i < times; ++i)
        list.append(emfRecord(EMR_WIDENPATH));
    list.append(emfRecord(EMR_FILLPATH, Bytes().rect(0, 0, Picture.width(), Picture.height())));
    return emf(list, Picture);
}

// 'count' polylines (EMR_POLYLINE16) of 'points' points each, anywhere on the picture,
// with the thin pen a file starts with: the kind of drawing maps and plans are made of.
inline QByteArray randomPolylines(int count, int points = 20)
{
    Numbers n;
    QList<QByteArray> list;
    list.reserve(count);
    for (int c = 0; c < count; ++c) {
        Bytes b;
        b.rect(0, 0, Picture.width() - 1, Picture.height() - 1).u32(quint32(points));
        for (int i = 0; i < points; ++i)
            b.i16(qint16(n.below(Picture.width()))).i16(qint16(n.below(Picture.height())));
        list.append(emfRecord(EMR_POLYLINE16, b));
    }
    return emf(list, Picture);
}

// Both budgets nearly full at once: polygons of 'edges' edges across the picture (the
// costliest single shapes the old budget drew), then short polylines up to 'bytes'.
inline QByteArray bothBudgetsFull(qint64 bytes, int edges)
{
    const QByteArray dense = densePolygon(edges);
    const QByteArray polygon = dense.mid(88, dense.size() - 88 - 20); // its records, no header or end
    Numbers n;
    QByteArray body = polygon;
    while (body.size() < bytes - 200) {
        Bytes b;
        b.rect(0, 0, Picture.width() - 1, Picture.height() - 1).u32(4);
        const int x = n.below(Picture.width() - 8), y = n.below(Picture.height() - 8);
        b.i16(qint16(x)).i16(qint16(y)).i16(qint16(x + 8)).i16(qint16(y + 4)).i16(qint16(x + 2)).i16(qint16(y + 8))
            .i16(qint16(x + 8)).i16(qint16(y + 8));
        body += emfRecord(EMR_POLYLINE16, b);
    }
    return emf({body}, Picture);
}

// 'records' blits of a 16 x 16 bitmap stretched over the whole picture by a raster
// operation (exclusive or) under a world transform turned by 30 degrees.
inline QByteArray rotatedRopBlits(int records)
{
    QList<QList<QColor>> rows;
    for (int y = 0; y < 16; ++y) {
        QList<QColor> row;
        for (int x = 0; x < 16; ++x)
            row.append((x + y) % 2 ? QColor(Qt::red) : QColor(Qt::blue));
        rows.append(row);
    }
    const Dib dib = dib24(rows);
    const float c = float(std::cos(M_PI / 6)), s = float(std::sin(M_PI / 6));
    QList<QByteArray> list{emfXform(EMR_SETWORLDTRANSFORM, c, s, -s, c, 400, -200)};
    for (int r = 0; r < records; ++r)
        list.append(emfStretchDiBits(dib, QRect(0, 0, 1000, 1000), SRCINVERT, QSize(16, 16)));
    return emf(list, Picture);
}

// An EMF+ path of a comb of 'teeth' teeth (4 x teeth + 3 points, closed) across the
// picture: its back along the top, its teeth hanging to the bottom; turned a quarter,
// when 'across', so that every tooth crosses every tooth of an upright one.
inline Bytes plusCombPath(int teeth, bool across)
{
    QList<QPointF> points{{0, 0}, {1000, 0}};
    const double pitch = 1000.0 / teeth;
    for (int i = teeth - 1; i >= 0; --i) {
        const double x = i * pitch;
        points << QPointF(x + pitch * 0.6, 20) << QPointF(x + pitch * 0.6, 1000) << QPointF(x + pitch * 0.1, 1000)
               << QPointF(x + pitch * 0.1, 20);
    }
    points << QPointF(0, 20);
    Bytes b;
    b.u32(GraphicsVersion).u32(quint32(points.size())).u32(0);
    for (const QPointF p : points)
        b.f32(float(across ? p.y() : p.x())).f32(float(across ? p.x() : p.y()));
    for (qsizetype i = 0; i < points.size(); ++i)
        b.u8(i == 0 ? 0 : i + 1 < points.size() ? 1 : 0x81);
    return b;
}

// Two combs of 'teeth' teeth crossed at right angles and combined by symmetric difference
// as an EMF+ clip (SetClipPath), or in a region object's node (SetClipRegion) when
// 'inRegion', then the picture filled through the clip.
inline QByteArray plusCombClips(int teeth, bool inRegion)
{
    QList<QByteArray> records{plusHeader(false)};
    if (inRegion) {
        const Bytes upright = plusCombPath(teeth, false), across = plusCombPath(teeth, true);
        records << plusRecord(0x4008, 0x0401, Bytes().u32(GraphicsVersion).u32(2).u32(3) // Xor of two paths
                                                  .u32(0x10000001).u32(quint32(upright.data().size())).raw(upright.data())
                                                  .u32(0x10000001).u32(quint32(across.data().size())).raw(across.data()))
                << plusRecord(0x4034, 0x0001); // replace
    } else {
        records << plusRecord(0x4008, 0x0301, plusCombPath(teeth, false))
                << plusRecord(0x4008, 0x0302, plusCombPath(teeth, true))
                << plusRecord(0x4033, 0x0001)  // replace
                << plusRecord(0x4033, 0x0302); // symmetric difference
    }
    records << plusRecord(0x400A, 0x8000, Bytes().u32(0xFF000000).u32(1).f32(0).f32(0).f32(1000).f32(1000));
    return emf({plusComment(records)}, Picture);
}

// EMF+ DrawDriverString records of 'glyphs' letters each, in DejaVu Sans 'em' units
// tall: every letter placed apart, row by row within (100,100)-(900,900), or, when
// 'advancing', all from (0,500) on by the font's advances.
inline QByteArray plusDriverStrings(int records, int glyphs, float em, bool advancing)
{
    Bytes font;
    const QString face = QStringLiteral("DejaVu Sans");
    font.u32(GraphicsVersion).f32(em).u32(0).i32(0).u32(0).u32(quint32(face.size()));
    for (const QChar c : face)
        font.u16(c.unicode());
    QList<QByteArray> list{plusHeader(false), plusRecord(0x4008, 0x0603, font)};
    for (int r = 0; r < records; ++r) {
        Bytes text;
        text.u32(0xFF000000).u32(advancing ? 0x5 : 0x1).u32(0).u32(quint32(glyphs)); // cmap lookup, realized advance
        for (int i = 0; i < glyphs; ++i)
            text.u16(quint16(0x41 + i % 26));
        if (advancing) {
            text.f32(0).f32(500);
        } else {
            for (int i = 0; i < glyphs; ++i)
                text.f32(float(100 + i % 800)).f32(float(100 + i / 800 % 800));
        }
        list.append(plusRecord(0x4036, 0x8003, text));
    }
    return emf({plusComment(list)}, Picture);
}

// What a file of the table is expected to meet: refused at once by the prediction,
// before anything is drawn, or drawn (within the deadline, or cut there).
enum class Outcome { RefusedAtOnce, Drawn };

struct ReportedFile {
    const char *name;
    QByteArray (*make)();
    Outcome expected;
};

// Every costly file first reported, each rebuilt at the size it was reported at, with
// what the prediction is to make of it in the picture panel (296 x 476, ratio 1 or 2).
inline const ReportedFile ReportedFiles[] = {
    {"rle_stretch_blits_8192_5KB.emf", [] { return rleStretchBlits(38); }, Outcome::RefusedAtOnce},
    {"rle_stretch_blits_8192_3KB.wmf", [] { return wmfRleStretchBlits(44); }, Outcome::RefusedAtOnce},
    {"rle_pattern_brushes_8192_3_5KB.emf", [] { return rlePatternBrushes(40); }, Outcome::RefusedAtOnce},
    {"dotted_zigzags_1000_108KB.emf", [] { return dottedZigzags(1000, 20, 70); }, Outcome::RefusedAtOnce},
    {"star_clips_xor_and_10KB.emf", [] { return starClips(8, 300); }, Outcome::RefusedAtOnce},
    {"star_clips_xor_and_521KB.emf", [] { return starClips(40, 3200); }, Outcome::RefusedAtOnce},
    {"big_glyphs_with_advances_0_9MB.emf", [] { return bigGlyphTexts(1330, 100); }, Outcome::RefusedAtOnce},
    {"opaque_empty_texts_8_8MB.emf", [] { return opaqueEmptyTexts(115000); }, Outcome::Drawn},
    {"widened_again_800B.emf", [] { return widenedAgain(70); }, Outcome::RefusedAtOnce},
    {"both_budgets_full_94_6MB.emf", [] { return bothBudgetsFull(94'600'000, 20000); }, Outcome::Drawn},
    {"rotated_rop_blits_588KB.emf", [] { return rotatedRopBlits(640); }, Outcome::Drawn},
    {"plus_comb_clips_xor_100_7KB.emf", [] { return plusCombClips(100, false); }, Outcome::Drawn},
    {"plus_comb_clips_xor_250_18KB.emf", [] { return plusCombClips(250, false); }, Outcome::RefusedAtOnce},
    {"plus_comb_region_xor_250_18KB.emf", [] { return plusCombClips(250, true); }, Outcome::RefusedAtOnce},
    {"plus_driver_strings_4x65536_glyphs_1MB.emf", [] { return plusDriverStrings(4, 65536, 20, false); }, Outcome::Drawn},
    {"random_polylines_20000_2_2MB.emf", [] { return randomPolylines(20000); }, Outcome::Drawn},
    {"random_polylines_200000_22MB.emf", [] { return randomPolylines(200000); }, Outcome::Drawn},
};

} // namespace metafiletest::costly
