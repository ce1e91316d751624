#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Builds BMP files field by field, so a test can break exactly one of them.
struct BmpBuilder {
    quint32 headerSize = 40;
    qint32 width = 1;
    qint32 height = 1;
    quint16 planes = 1;
    quint16 bitCount = 24;
    quint32 compression = 0;
    std::optional<quint32> colorsUsed; // default: the palette's length
    std::vector<quint32> masks;        // after a 40-byte header, inside a longer one
    std::vector<QRgb> palette;
    QByteArray bits;
    std::optional<quint32> offset;     // default: right after the palette

    static void putU16(QByteArray &out, quint16 v)
    {
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    }
    static void putU32(QByteArray &out, quint32 v)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out.append(char((v >> shift) & 0xff));
    }

    // Info header, masks and colour table: what a metafile record carries apart from the bits.
    QByteArray info() const
    {
        QByteArray out;
        putU32(out, headerSize);
        if (headerSize == 12) {
            putU16(out, quint16(width));
            putU16(out, quint16(height));
            putU16(out, planes);
            putU16(out, bitCount);
        } else {
            putU32(out, quint32(width));
            putU32(out, quint32(height));
            putU16(out, planes);
            putU16(out, bitCount);
            putU32(out, compression);
            putU32(out, quint32(bits.size()));
            putU32(out, 2835);
            putU32(out, 2835);
            putU32(out, colorsUsed.value_or(quint32(palette.size())));
            putU32(out, 0);
            if (headerSize > 40) {
                for (quint32 mask : masks)
                    putU32(out, mask);
                // Padded up to the longest real header; bigger claimed sizes stay claims.
                out.append(QByteArray(std::min<qsizetype>(headerSize, 124) - out.size(), '\0'));
            } else {
                for (quint32 mask : masks)
                    putU32(out, mask);
            }
        }
        for (QRgb colour : palette) {
            out.append(char(qBlue(colour)));
            out.append(char(qGreen(colour)));
            out.append(char(qRed(colour)));
            if (headerSize != 12)
                out.append('\0');
        }
        return out;
    }

    QByteArray file() const
    {
        const QByteArray header = info();
        const quint32 pixelOffset = offset.value_or(quint32(14 + header.size()));
        QByteArray out("BM");
        putU32(out, quint32(14 + header.size() + bits.size()));
        putU32(out, 0);
        putU32(out, pixelOffset);
        out += header;
        out += bits;
        return out;
    }
};

// Bytes from a list of small numbers, for pixel rows and RLE codes.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The first pixel where two images differ, as text; empty when they are equal.
inline std::string firstDifference(const QImage &have, const QImage &want)
{
    if (have.size() != want.size())
        return "size " + std::to_string(have.width()) + "x" + std::to_string(have.height())
            + ", want " + std::to_string(want.width()) + "x" + std::to_string(want.height());
    const QImage a = have.convertToFormat(QImage::Format_ARGB32);
    const QImage b = want.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                char text[96];
                std::snprintf(text, sizeof text, "pixel (%d, %d): have %08x, want %08x", x, y,
                              a.pixel(x, y), b.pixel(x, y));
                return text;
            }
        }
    }
    return {};
}

// 64 bytes that run-length encode side × side pixels of 8 bits (RLE8): the picture ends
// at once, and every pixel stays the first colour.
inline QByteArray runLengthBomb(int side)
{
    BmpBuilder b;
    b.width = side;
    b.height = side;
    b.bitCount = 8;
    b.compression = 1;
    b.palette = {qRgb(0, 0, 0), qRgb(255, 0, 0)};
    b.bits = QByteArray("\x00\x01", 2);
    return b.file();
}
