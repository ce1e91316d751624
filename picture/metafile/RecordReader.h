#pragma once

#include "picture/metafile/Document.h"
#include "picture/ByteReader.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <array>
#include <optional>
#include <vector>

namespace picture::metafile::detail {

struct ScaleFactors {
    double xNum = 1, xDenom = 1, yNum = 1, yDenom = 1;
};

// An arc's box and the radials its ends lie on.
struct ArcParameters {
    QRectF box;
    QPointF start;
    QPointF end;
};

struct RoundRectParameters {
    QRectF box;
    QSizeF corner; // the corner ellipse's width and height
};

struct PixelParameters {
    QPointF at;
    QColor color;
};

// The fields of one record in its kind's layout: enhanced records hold 32-bit numbers
// in reading order, Windows metafile records 16-bit ones with their parameters stored
// last first (y before x, bottom before top). Bounds are the byte reader's.
class RecordReader : public ByteReader {
public:
    RecordReader(QByteArrayView record, Document::Kind kind) : ByteReader(record), m_kind(kind) {}

    bool enhanced() const { return m_kind == Document::Kind::Enhanced; }

    // A signed number of the kind's width.
    std::optional<qint32> integer()
    {
        if (enhanced())
            return i32();
        const auto v = i16();
        return v ? std::optional<qint32>(*v) : std::nullopt;
    }
    // An unsigned number of the kind's width.
    std::optional<quint32> value()
    {
        if (enhanced())
            return u32();
        const auto v = u16();
        return v ? std::optional<quint32>(*v) : std::nullopt;
    }

    std::optional<QColor> color()
    {
        const auto c = u32();
        if (!c)
            return std::nullopt;
        return QColor(int(*c & 0xFF), int((*c >> 8) & 0xFF), int((*c >> 16) & 0xFF));
    }

    // A point parameter.
    std::optional<QPointF> point()
    {
        const auto a = integer();
        const auto b = a ? integer() : std::nullopt;
        if (!b)
            return std::nullopt;
        return enhanced() ? QPointF(*a, *b) : QPointF(*b, *a);
    }

    // Four numbers of the kind's width, in the order they are stored.
    std::optional<std::array<qint32, 4>> four()
    {
        std::array<qint32, 4> v;
        for (qint32 &field : v) {
            const auto read = integer();
            if (!read)
                return std::nullopt;
            field = *read;
        }
        return v;
    }

    // A rectangle parameter: its corners, not normalised.
    std::optional<QRectF> rect()
    {
        const auto v = four();
        if (!v)
            return std::nullopt;
        const auto [a, b, c, d] = *v;
        return enhanced() ? QRectF(QPointF(a, b), QPointF(c, d)) : QRectF(QPointF(d, c), QPointF(b, a));
    }

    std::optional<ScaleFactors> scale()
    {
        const auto v = four();
        if (!v)
            return std::nullopt;
        const auto [a, b, c, d] = *v;
        return enhanced() ? ScaleFactors{double(a), double(b), double(c), double(d)}
                          : ScaleFactors{double(d), double(c), double(b), double(a)};
    }

    std::optional<ArcParameters> arc()
    {
        ArcParameters arc;
        const bool read = enhanced() ? assign(arc.box, rect()) && assign(arc.start, point()) && assign(arc.end, point())
                                     : assign(arc.end, point()) && assign(arc.start, point()) && assign(arc.box, rect());
        return read ? std::optional(arc) : std::nullopt;
    }

    std::optional<RoundRectParameters> roundRect()
    {
        RoundRectParameters round;
        QPointF corner; // width then height (enhanced); height then width, stored last first
        const bool read = enhanced() ? assign(round.box, rect()) && assign(corner, point())
                                     : assign(corner, point()) && assign(round.box, rect());
        round.corner = QSizeF(corner.x(), corner.y());
        return read ? std::optional(round) : std::nullopt;
    }

    std::optional<PixelParameters> pixel()
    {
        PixelParameters pixel;
        const bool read = enhanced() ? assign(pixel.at, point()) && assign(pixel.color, color())
                                     : assign(pixel.color, color()) && assign(pixel.at, point());
        return read ? std::optional(pixel) : std::nullopt;
    }

    std::optional<QTransform> xform()
    {
        float m[6];
        if (!read(m[0], m[1], m[2], m[3], m[4], m[5]))
            return std::nullopt;
        return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    }

    // count points stored x first, 16- or 32-bit; empty when they do not fit.
    std::vector<QPointF> points(qint64 count, bool shortPoints)
    {
        std::vector<QPointF> result;
        const qint64 size = shortPoints ? 2 : 4;
        if (count <= 0 || !has(count, 2 * size))
            return result;
        result.reserve(size_t(count));
        for (qint64 i = 0; i < count; ++i) {
            if (shortPoints) {
                qint16 x, y;
                if (read(x, y))
                    result.emplace_back(x, y);
            } else {
                qint32 x, y;
                if (read(x, y))
                    result.emplace_back(x, y);
            }
        }
        return result;
    }

private:
    template <typename T>
    static bool assign(T &target, const std::optional<T> &read)
    {
        if (read)
            target = *read;
        return read.has_value();
    }

    Document::Kind m_kind;
};

} // namespace picture::metafile::detail
