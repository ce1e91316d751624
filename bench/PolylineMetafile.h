#pragma once

// Enhanced metafiles of many short polylines, as drawing and mapping programs write
// their line work: one pen, then record after record of EMR_POLYLINE with 10 points
// each (108 bytes), starting anywhere on a 1000 x 1000 picture and wandering a few
// units at each step. 20,000 of them make 2.2 MB, 200,000 make 21.6 MB.
#include "picture/metafile/GdiConstants.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace bench {

class LittleEndian {
public:
    explicit LittleEndian(QByteArray &out) : m_out(out) {}
    LittleEndian &u32(quint32 v) { return put(v); }
    LittleEndian &i32(qint32 v) { return put(v); }

private:
    template <typename T>
    LittleEndian &put(T v)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(v, bytes);
        m_out.append(bytes, sizeof(T));
        return *this;
    }
    QByteArray &m_out;
};

constexpr int PolylinePoints = 10;
constexpr qint64 PolylineRecordBytes = 8 + 16 + 4 + 8 * PolylinePoints;

// How many polylines fit a file of this many bytes.
inline qint64 polylinesForBytes(qint64 bytes)
{
    return (bytes - 88 - 28 - 12 - 20) / PolylineRecordBytes;
}

inline QByteArray polylineMetafile(qint64 polylines)
{
    using namespace picture::metafile::gdi;
    constexpr int Side = 1000; // pixels of the picture
    const qint64 total = 88 + 28 + 12 + polylines * PolylineRecordBytes + 20;
    QByteArray bytes;
    bytes.reserve(total);
    LittleEndian out(bytes);

    // Header: bounds in pixels, frame in 0.01 mm on a reference device of 10 pixels a
    // millimetre; two handle slots (the table's own and the pen).
    out.u32(EMR_HEADER).u32(88);
    out.i32(0).i32(0).i32(Side - 1).i32(Side - 1);
    out.i32(0).i32(0).i32(Side * 10).i32(Side * 10);
    out.u32(0x464D4520).u32(0x10000).u32(quint32(total)).u32(quint32(polylines + 4));
    out.u32(2); // handles, reserved
    out.u32(0).u32(0).u32(0);
    out.i32(1000).i32(1000).i32(100).i32(100);

    out.u32(EMR_CREATEPEN).u32(28).u32(1).u32(PS_SOLID).i32(1).i32(0).u32(0x00604020);
    out.u32(EMR_SELECTOBJECT).u32(12).u32(1);

    std::uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % std::uint32_t(range));
    };
    for (qint64 i = 0; i < polylines; ++i) {
        qint32 xs[PolylinePoints], ys[PolylinePoints];
        xs[0] = next(Side);
        ys[0] = next(Side);
        qint32 left = xs[0], top = ys[0], right = xs[0], bottom = ys[0];
        for (int p = 1; p < PolylinePoints; ++p) {
            xs[p] = std::clamp(xs[p - 1] + next(17) - 8, 0, Side - 1);
            ys[p] = std::clamp(ys[p - 1] + next(17) - 8, 0, Side - 1);
            left = std::min(left, xs[p]);
            right = std::max(right, xs[p]);
            top = std::min(top, ys[p]);
            bottom = std::max(bottom, ys[p]);
        }
        out.u32(EMR_POLYLINE).u32(quint32(PolylineRecordBytes));
        out.i32(left).i32(top).i32(right).i32(bottom).u32(PolylinePoints);
        for (int p = 0; p < PolylinePoints; ++p)
            out.i32(xs[p]).i32(ys[p]);
    }
    out.u32(EMR_EOF).u32(20).u32(0).u32(16).u32(20);
    return bytes;
}

} // namespace bench
