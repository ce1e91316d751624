#pragma once

#include "metafile/MetafileBuilder.h"
#include "picture/BmpFixtures.h"

#include <QByteArray>
#include <QtEndian>

#include <optional>
#include <vector>

// Builders for the two kinds that have none in the other test folders: icon files and
// TIFF files, field by field, so that a case can break exactly one field.
namespace hostile {

using metafiletest::Bytes;

// The file's bytes with a little-endian value written over those at offset.
template <typename T>
QByteArray patched(QByteArray bytes, qsizetype offset, T value)
{
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

// ---- Icons ------------------------------------------------------------------------

// An icon image as a DIB: header (height doubled for the AND mask), colour table, XOR
// bits and AND mask, all zero.
inline QByteArray iconDib(int width, int height, quint16 bitCount = 32)
{
    Bytes b;
    b.u32(40).i32(width).i32(2 * height).u16(1).u16(bitCount).u32(0).u32(0).i32(0).i32(0).u32(0).u32(0);
    QByteArray dib = b.data();
    if (bitCount <= 8)
        dib.append(QByteArray(4 << bitCount, '\0'));
    const qsizetype colourStride = (qsizetype(width) * bitCount + 31) / 32 * 4;
    const qsizetype maskStride = (qsizetype(width) + 31) / 32 * 4;
    dib.append(QByteArray((colourStride + maskStride) * height, '\0'));
    return dib;
}

struct IconEntry {
    quint8 width = 16; // 0 means 256
    quint8 height = 16;
    quint16 planes = 1;
    quint16 bitCount = 32;
    QByteArray data = iconDib(16, 16);
    std::optional<quint32> size;   // default: the data's size
    std::optional<quint32> offset; // default: where the data is put
};

inline QByteArray iconFile(const std::vector<IconEntry> &entries, quint16 type = 1,
                           std::optional<quint16> count = std::nullopt)
{
    Bytes directory;
    directory.u16(0).u16(type).u16(count.value_or(quint16(entries.size())));
    QByteArray images;
    const auto first = quint32(6 + 16 * entries.size());
    for (const IconEntry &e : entries) {
        directory.u8(e.width).u8(e.height).u8(0).u8(0).u16(e.planes).u16(e.bitCount);
        directory.u32(e.size.value_or(quint32(e.data.size())));
        directory.u32(e.offset.value_or(first + quint32(images.size())));
        images += e.data;
    }
    return directory.data() + images;
}

// ---- TIFF -------------------------------------------------------------------------

enum TiffTag : quint16 {
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    Photometric = 262,
    StripOffsets = 273,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
};
enum TiffType : quint16 { Short = 3, Long = 4 };

struct TiffField {
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value; // held in the entry: one SHORT or LONG
};

// A TIFF with one directory at offset 8 and the pixel bytes after it. The strip offset
// field, when left 0, is set to where the pixels are.
struct TiffBuilder {
    std::vector<TiffField> fields;
    QByteArray pixels;
    quint32 nextDirectory = 0;
    bool bigEndian = false;

    // 2 x 2, 8-bit grey, one uncompressed strip.
    static TiffBuilder grey()
    {
        TiffBuilder t;
        t.fields = {
            {ImageWidth, Long, 1, 2},   {ImageLength, Long, 1, 2},     {BitsPerSample, Short, 1, 8},
            {Compression, Short, 1, 1}, {Photometric, Short, 1, 1},    {StripOffsets, Long, 1, 0},
            {SamplesPerPixel, Short, 1, 1}, {RowsPerStrip, Long, 1, 2},  {StripByteCounts, Long, 1, 4},
        };
        t.pixels = QByteArray("\x00\x55\xaa\xff", 4);
        return t;
    }

    TiffBuilder &set(quint16 tag, quint32 value)
    {
        for (TiffField &f : fields) {
            if (f.tag == tag)
                f.value = value;
        }
        return *this;
    }

    TiffBuilder &drop(quint16 tag)
    {
        std::erase_if(fields, [tag](const TiffField &f) { return f.tag == tag; });
        return *this;
    }

    quint32 directorySize() const { return quint32(2 + 12 * fields.size() + 4); }

    QByteArray file() const
    {
        QByteArray out(bigEndian ? "MM" : "II");
        auto u16 = [&](quint16 v) {
            char bytes[2];
            bigEndian ? qToBigEndian(v, bytes) : qToLittleEndian(v, bytes);
            out.append(bytes, 2);
        };
        auto u32 = [&](quint32 v) {
            char bytes[4];
            bigEndian ? qToBigEndian(v, bytes) : qToLittleEndian(v, bytes);
            out.append(bytes, 4);
        };
        u16(42);
        u32(8);
        u16(quint16(fields.size()));
        const quint32 pixelsAt = 8 + directorySize();
        for (const TiffField &f : fields) {
            const quint32 value = f.tag == StripOffsets && f.value == 0 ? pixelsAt : f.value;
            u16(f.tag);
            u16(f.type);
            u32(f.count);
            if (f.type == Short) {
                u16(quint16(value));
                u16(0);
            } else {
                u32(value);
            }
        }
        u32(nextDirectory);
        return out + pixels;
    }

    // The same directory as a little-endian BigTIFF: 64-bit offsets, counts and values.
    QByteArray bigTiff() const
    {
        Bytes b;
        b.raw("II").u16(43).u16(8).u16(0).u32(16).u32(0); // first directory at 16
        b.u32(quint32(fields.size())).u32(0);
        const quint32 pixelsAt = 16 + 8 + 20 * quint32(fields.size()) + 8;
        for (const TiffField &f : fields) {
            const quint32 value = f.tag == StripOffsets && f.value == 0 ? pixelsAt : f.value;
            b.u16(f.tag).u16(f.type).u32(f.count).u32(0);
            if (f.type == Short)
                b.u16(quint16(value)).u16(0).u32(0);
            else
                b.u32(value).u32(0);
        }
        b.u32(0).u32(0);
        return b.data() + pixels;
    }
};

} // namespace hostile
