/*
 * Turns a QImage into the bytes of a BMP file held in memory. The image is first brought to 32-bit
 * ARGB, then scanned to choose a layout: 32 bits with alpha masks, 8 bits with a palette, or 24
 * bits. The sizes are worked out before the first byte is written, because the headers at the
 * front state the file size and where the pixels start. Headers, palette and pixel rows follow in
 * that order, numbers low byte first.
 */
#include "picture/bmp/Bmp.h"

#include <QHash>

#include <limits>
#include <vector>

namespace picture::bmp {

namespace {

constexpr quint32 FileHeaderSize = 14;
constexpr quint32 InfoHeaderSize = 40;
constexpr quint32 V4HeaderSize = 108;
constexpr quint32 BitFields = 3;
constexpr quint32 SrgbColourSpace = 0x73524742; // 'sRGB'

void putU16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void putU32(QByteArray &out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}

bool hasTranslucentPixel(const QImage &argb)
{
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 0xff)
                return true;
        }
    }
    return false;
}

// The image's colours in order of first appearance, or nothing when there are more than 256.
std::optional<std::vector<QRgb>> smallPalette(const QImage &rgb)
{
    std::vector<QRgb> colours;
    QHash<QRgb, int> seen;
    QRgb last = 0;
    bool haveLast = false;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // Alpha is forced to opaque so that an entry depends on red, green and blue alone; the
            // index lookup in encodeFile builds its key the same way.
            const QRgb colour = line[x] | 0xff000000;
            if (haveLast && colour == last)
                continue;
            last = colour;
            haveLast = true;
            if (seen.contains(colour))
                continue;
            // Reached only for a colour not seen before, so exactly 256 colours still pass and the
            // 257th gives up. Every index therefore fits in one byte.
            if (colours.size() == 256)
                return std::nullopt;
            seen.insert(colour, int(colours.size()));
            colours.push_back(colour);
        }
    }
    return colours;
}

} // namespace

// An empty array means a null image or a file too large for the header's 32-bit size field.
QByteArray encodeFile(const QImage &image)
{
    if (image.isNull())
        return {};

    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // An image whose alpha channel is opaque throughout is stored without alpha, in one of the
    // smaller pixel sizes.
    const bool alpha = image.hasAlphaChannel() && hasTranslucentPixel(argb);
    std::optional<std::vector<QRgb>> palette;
    if (!alpha)
        palette = smallPalette(argb);

    const int bitCount = alpha ? 32 : palette ? 8 : 24;
    const quint32 headerSize = alpha ? V4HeaderSize : InfoHeaderSize;
    const quint32 paletteSize = palette ? quint32(palette->size()) : 0;
    // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 = 16 bytes, 15 of pixels and 1 of padding.
    const qint64 stride = (qint64(argb.width()) * bitCount + 31) / 32 * 4;
    const qint64 bitsSize = stride * argb.height();
    const qint64 offset = FileHeaderSize + headerSize + qint64(paletteSize) * 4;
    if (offset + bitsSize > std::numeric_limits<quint32>::max())
        return {};

    QByteArray out;
    out.reserve(qsizetype(offset + bitsSize));
    out.append("BM");
    putU32(out, quint32(offset + bitsSize));
    putU32(out, 0);
    putU32(out, quint32(offset));

    putU32(out, headerSize);
    putU32(out, quint32(argb.width()));
    putU32(out, quint32(argb.height())); // positive: bottom-up rows
    putU16(out, 1);
    putU16(out, quint16(bitCount));
    putU32(out, alpha ? BitFields : 0);
    putU32(out, quint32(bitsSize));
    putU32(out, quint32(std::max(0, image.dotsPerMeterX())));
    putU32(out, quint32(std::max(0, image.dotsPerMeterY())));
    putU32(out, paletteSize);
    putU32(out, 0);
    if (alpha) {
        // Red, green, blue and alpha masks. They must agree with the blue, green, red, alpha byte
        // order of the pixel loop, read as a little-endian number.
        putU32(out, 0x00ff0000);
        putU32(out, 0x0000ff00);
        putU32(out, 0x000000ff);
        putU32(out, 0xff000000);
        putU32(out, SrgbColourSpace);
        // 60 bytes of this header are already out: the 40 common ones and five 4-byte fields.
        out.append(QByteArray(V4HeaderSize - 60, '\0')); // end points and gamma, unused for sRGB
    }

    QHash<QRgb, int> indexOf;
    if (palette) {
        for (size_t i = 0; i < palette->size(); ++i) {
            const QRgb colour = (*palette)[i];
            out.append(char(qBlue(colour)));
            out.append(char(qGreen(colour)));
            out.append(char(qRed(colour)));
            out.append('\0');
            indexOf.insert(colour, int(i));
        }
    }

    const qsizetype pixelStart = out.size();
    out.resize(pixelStart + qsizetype(bitsSize), '\0'); // row padding stays zero
    QRgb lastColour = 0;
    int lastIndex = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(argb.height() - 1 - y));
        // Each row starts from the stride, not from where the last one ended, which steps over the
        // padding.
        auto *dst = reinterpret_cast<uchar *>(out.data()) + pixelStart + y * stride;
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb colour = line[x];
            if (bitCount == 8) {
                // A run of equal pixels costs one hash lookup; the starting index of -1 forces the
                // first one.
                if (lastIndex < 0 || colour != lastColour) {
                    lastColour = colour;
                    lastIndex = indexOf.value(colour | 0xff000000);
                }
                *dst++ = uchar(lastIndex);
                continue;
            }
            *dst++ = uchar(qBlue(colour));
            *dst++ = uchar(qGreen(colour));
            *dst++ = uchar(qRed(colour));
            if (bitCount == 32)
                *dst++ = uchar(qAlpha(colour));
        }
    }
    return out;
}

} // namespace picture::bmp
