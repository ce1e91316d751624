/*
 * Builds complete metafiles in memory for the tests. Bytes appends little-endian fields, the
 * record functions wrap such a payload with its type and size, and emf or wmf joins the records,
 * adds the end record and puts a matching header in front. The header is made last because it
 * states the total size. Sizes are computed from the payload actually written, so a file is
 * consistent unless a test patches it afterwards or passes a false count inside a payload.
 */
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRect>
#include <QtEndian>

#include "picture/metafile/GdiConstants.h"

#include <cstring>

// Little metafiles built byte by byte, so that each test shows the records it is about.
namespace metafiletest {

using namespace picture::metafile::gdi;

// The put methods return the object itself, so a record reads as one chain in field order. The
// method chosen fixes the width of the field, not the type of the argument.
class Bytes {
public:
    Bytes &u8(quint8 v) { return put(v); }
    Bytes &u16(quint16 v) { return put(v); }
    Bytes &i16(qint16 v) { return put(v); }
    Bytes &u32(quint32 v) { return put(v); }
    Bytes &i32(qint32 v) { return put(v); }
    // Copies the bit pattern into an integer of the same size, so floats get the same byte order
    // as the other fields and NaN passes through as data.
    Bytes &f32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        return put(bits);
    }
    // Red goes into the lowest byte and the top byte stays zero: pure red is written as FF 00 00
    // 00, pure blue as 00 00 FF 00.
    Bytes &color(QColor c) { return u32(quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16); }
    Bytes &raw(const QByteArray &bytes)
    {
        m_data += bytes;
        return *this;
    }
    Bytes &rect(int left, int top, int right, int bottom) { return i32(left).i32(top).i32(right).i32(bottom); }
    const QByteArray &data() const { return m_data; }

private:
    template <typename T>
    Bytes &put(T v)
    {
        char buffer[sizeof(T)];
        qToLittleEndian(v, buffer);
        m_data.append(buffer, sizeof(T));
        return *this;
    }
    QByteArray m_data;
};

// ---- Enhanced metafiles ----------------------------------------------------------

// Reference device of the built files: 10 pixels per millimetre, so a picture of
// w x h pixels has a frame of w*10 x h*10 hundredths of a millimetre.
inline QByteArray emfRecord(quint32 type, const Bytes &payload = {})
{
    // Records are padded to four bytes and the size field counts the padding and the 8 bytes of
    // type and size: a 5-byte payload becomes 8 bytes and the size is 16.
    QByteArray body = payload.data();
    while (body.size() % 4)
        body.append('\0');
    return Bytes().u32(type).u32(quint32(8 + body.size())).raw(body).data();
}

inline QByteArray emfHeader(QSize picture, quint32 totalBytes, quint32 records, quint16 handles)
{
    Bytes h;
    // The header is 88 bytes, and tests patch it by offset: the size is at 4, the signature at 40,
    // the total size at 48, the record count at 52, the handle count at 56 and the device size at
    // 72.
    h.u32(EMR_HEADER).u32(88);
    h.rect(0, 0, picture.width() - 1, picture.height() - 1);   // bounds, pixels, inclusive
    h.rect(0, 0, picture.width() * 10, picture.height() * 10); // frame, 0.01 mm
    h.u32(0x464D4520).u32(0x10000).u32(totalBytes).u32(records).u16(handles).u16(0);
    h.u32(0).u32(0).u32(0); // description, palette
    // 1000 pixels over 100 millimetres on both axes, which gives the 10 pixels per millimetre that
    // the frame above is computed with.
    h.i32(1000).i32(1000).i32(100).i32(100);
    return h.data();
}

inline QByteArray emf(const QList<QByteArray> &records, QSize picture = {100, 100}, quint16 handles = 8)
{
    QByteArray body;
    for (const QByteArray &record : records)
        body += record;
    // The last field repeats the size of this record: 8 bytes of type and size plus three 4-byte
    // fields make 20.
    body += emfRecord(EMR_EOF, Bytes().u32(0).u32(16).u32(20));
    const auto total = quint32(88 + body.size());
    // The count adds two for the header and the end record. It counts list entries, so an entry
    // made of several joined records counts once.
    return emfHeader(picture, total, quint32(records.size() + 2), handles) + body;
}

inline QByteArray emfBrush(quint32 index, QColor color, quint32 style = BS_SOLID, quint32 hatch = 0)
{
    return emfRecord(EMR_CREATEBRUSHINDIRECT, Bytes().u32(index).u32(style).color(color).u32(hatch));
}
inline QByteArray emfPen(quint32 index, quint32 style, qint32 width, QColor color)
{
    return emfRecord(EMR_CREATEPEN, Bytes().u32(index).u32(style).i32(width).i32(0).color(color));
}
inline QByteArray emfSelect(quint32 index) { return emfRecord(EMR_SELECTOBJECT, Bytes().u32(index)); }
inline QByteArray emfNullPen() { return emfSelect(NULL_PEN); }
inline QByteArray emfRectangle(int l, int t, int r, int b) { return emfRecord(EMR_RECTANGLE, Bytes().rect(l, t, r, b)); }
inline QByteArray emfSaveDc() { return emfRecord(EMR_SAVEDC); }
inline QByteArray emfRestoreDc(qint32 which) { return emfRecord(EMR_RESTOREDC, Bytes().i32(which)); }
// The mode is written only when given: a set record ends after the six matrix values, while a
// modify record has the mode behind them.
inline QByteArray emfXform(quint32 type, float m11, float m12, float m21, float m22, float dx, float dy,
                           std::optional<quint32> mode = std::nullopt)
{
    Bytes b;
    b.f32(m11).f32(m12).f32(m21).f32(m22).f32(dx).f32(dy);
    if (mode)
        b.u32(*mode);
    return emfRecord(type, b);
}

// A 24-bit bottom-up DIB: BITMAPINFOHEADER, then rows from the bottom, padded to 4.
struct Dib {
    QByteArray header;
    QByteArray bits;
};
inline Dib dib24(const QList<QList<QColor>> &rowsTopDown)
{
    // Needs at least one row, and takes the width from the first, so the others must be as long.
    // The positive height written below marks the rows as stored from the bottom.
    const int height = int(rowsTopDown.size());
    const int width = int(rowsTopDown.front().size());
    Dib dib;
    dib.header = Bytes().u32(40).i32(width).i32(height).u16(1).u16(24).u32(0).u32(0)
                     .i32(3780).i32(3780).u32(0).u32(0).data();
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row;
        for (const QColor &c : rowsTopDown[y]) {
            row.append(char(c.blue()));
            row.append(char(c.green()));
            row.append(char(c.red()));
        }
        // A row of two pixels is 6 bytes and is padded to 8. Without the padding, every row after
        // the first would be read from the wrong place.
        while (row.size() % 4)
            row.append('\0');
        dib.bits += row;
    }
    return dib;
}

// EMR_STRETCHDIBITS of the whole DIB onto a destination rectangle.
inline QByteArray emfStretchDiBits(const Dib &dib, QRect dest, quint32 rop, QSize source)
{
    // The bitmap header starts behind 8 bytes of type and size and 72 bytes of fixed fields. With
    // a 40-byte header the pixel rows then start at 120.
    const quint32 offBmi = 80;
    const auto offBits = quint32(offBmi + dib.header.size());
    Bytes b;
    b.rect(dest.left(), dest.top(), dest.right(), dest.bottom());
    b.i32(dest.left()).i32(dest.top()).i32(0).i32(0).i32(source.width()).i32(source.height());
    b.u32(offBmi).u32(quint32(dib.header.size())).u32(offBits).u32(quint32(dib.bits.size()));
    b.u32(0).u32(rop).i32(dest.width()).i32(dest.height());
    b.raw(dib.header).raw(dib.bits);
    return emfRecord(EMR_STRETCHDIBITS, b);
}

// ---- EMF+ records, in comment records of enhanced metafiles ----------------------

inline QByteArray plusRecord(quint16 type, quint16 flags, const Bytes &data = {})
{
    const QByteArray body = data.data();
    // The size counts the 12 header bytes, the second length only the data. Nothing is padded
    // here, so the data should already be a multiple of four bytes.
    return Bytes().u16(type).u16(flags).u32(quint32(12 + body.size())).u32(quint32(body.size())).raw(body).data();
}

// A comment record holding EMF+ records.
inline QByteArray plusComment(const QList<QByteArray> &records)
{
    QByteArray all("EMF+");
    for (const QByteArray &record : records)
        all += record;
    // The stated length includes the four signature bytes but not the padding emfRecord may add.
    return emfRecord(EMR_COMMENT, Bytes().u32(quint32(all.size())).raw(all));
}

constexpr quint32 GraphicsVersion = 0xDBC01002;

// The header of an EMF+ file drawn at 96 dpi; dual when its GDI records draw it too.
inline QByteArray plusHeader(bool dual)
{
    return plusRecord(0x4001, dual ? 1 : 0, Bytes().u32(GraphicsVersion).u32(1).u32(96).u32(96));
}

// ---- Placeable Windows metafiles --------------------------------------------------

inline QByteArray wmfRecord(quint16 function, const Bytes &params = {})
{
    QByteArray body = params.data();
    if (body.size() % 2)
        body.append('\0');
    // Sizes are in 16-bit words, and 3 of them are the size and function fields: a select record
    // with one 2-byte parameter has size 4.
    return Bytes().u32(quint32(3 + body.size() / 2)).u16(function).raw(body).data();
}

inline QByteArray placeableHeader(QRect box, quint16 inch)
{
    Bytes h;
    // The far edges are computed from width and height because QRect::right() and bottom() are one
    // less than the exclusive edges wanted here.
    h.u32(0x9AC6CDD7).u16(0).i16(qint16(box.left())).i16(qint16(box.top()))
        .i16(qint16(box.left() + box.width())).i16(qint16(box.top() + box.height())).u16(inch).u32(0);
    quint16 sum = 0;
    // The checksum is the exclusive or of the ten words before it, so it must be added after
    // everything else in the 22-byte header.
    for (int i = 0; i < 10; ++i)
        sum ^= qFromLittleEndian<quint16>(h.data().constData() + 2 * i);
    return h.u16(sum).data();
}

inline QByteArray wmf(const QList<QByteArray> &records, QRect box = {0, 0, 100, 100}, quint16 inch = 96,
                      quint16 objects = 8)
{
    QByteArray body;
    for (const QByteArray &record : records)
        body += record;
    body += wmfRecord(META_EOF);
    // Counts the 18-byte standard header and the records in words, but not the 22 placeable bytes
    // in front.
    const auto words = quint32((18 + body.size()) / 2);
    const QByteArray header = Bytes().u16(1).u16(9).u16(0x0300).u32(words).u16(objects).u32(0).u16(0).data();
    return placeableHeader(box, inch) + header + body;
}

inline QByteArray wmfBrush(QColor color, quint16 style = BS_SOLID, quint16 hatch = 0)
{
    return wmfRecord(META_CREATEBRUSHINDIRECT, Bytes().u16(style).color(color).u16(hatch));
}
inline QByteArray wmfPen(quint16 style, qint16 width, QColor color)
{
    return wmfRecord(META_CREATEPENINDIRECT, Bytes().u16(style).i16(width).i16(0).color(color));
}
inline QByteArray wmfSelect(quint16 index) { return wmfRecord(META_SELECTOBJECT, Bytes().u16(index)); }
inline QByteArray wmfRectangle(int l, int t, int r, int b)
{
    // Parameters of these records are stored in reverse: bottom, right, top, left.
    return wmfRecord(META_RECTANGLE, Bytes().i16(qint16(b)).i16(qint16(r)).i16(qint16(t)).i16(qint16(l)));
}

} // namespace metafiletest
