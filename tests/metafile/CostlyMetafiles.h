#pragma once

#include "MetafileBuilder.h"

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

} // namespace metafiletest::costly
