/*
 * Turns BMP files and bare DIBs into QImages. The decoding entry points differ in where they find
 * the header, colour table and pixels; each then goes through readHeader() and decodeBody(). They
 * share one cursor: readHeader() leaves it at the colour table, the number of entries is worked
 * out from there, and decodeBody() reads the table, so this order must hold. Sizes and data length
 * are checked before an image is allocated, and the row loops rely on that instead of checking
 * again. The dib functions that return a bool or a number only peek at the header's first fields.
 */
#include "picture/bmp/Bmp.h"

#include "picture/ByteReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <QtEndian>

namespace picture::bmp {

namespace {

template <typename T>
using Decoded = std::expected<T, Refusal>;

// Caps checked before anything is allocated: 64 Mi pixels is 256 MiB of ARGB32.
constexpr qint64 MaxDimension = 32768;
// Both caps are needed: 32768 x 2048 is exactly 64 Mi pixels and passes, while 32768 x 2049 is
// refused although each side is within MaxDimension.
constexpr qint64 MaxPixels = qint64(64) * 1024 * 1024;

constexpr qsizetype FileHeaderSize = 14;

enum Compression : quint32 {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    AlphaBitFields = 6,
};

// This header has 16-bit unsigned sides, no compression or colour count, and a colour table of
// 3-byte entries instead of 4.
constexpr quint32 CoreHeaderSize = 12;
constexpr quint32 Os2v2HeaderSize = 64;

// What readHeader() returns has both sides between 1 and 32768 and a bit count it knows, which
// keeps the later stride and offset sums in range. The masks are meant for 16 and 32 bits a pixel;
// other depths are decoded without them.
struct Header {
    quint32 size = 0;
    qint32 width = 0;
    qint32 height = 0; // always positive; see topDown
    bool topDown = false;
    int bitCount = 0;
    quint32 compression = Rgb;
    quint32 colorsUsed = 0;
    quint32 redMask = 0;
    quint32 greenMask = 0;
    quint32 blueMask = 0;
    quint32 alphaMask = 0;

    bool isCore() const { return size == CoreHeaderSize; }
    bool isRle() const { return compression == Rle8 || compression == Rle4; }
    bool isPaletted() const { return bitCount <= 8; }
};

// Moves the lowest set bit to position 0, after which an unbroken run of ones plus one shares no
// bit with it: 0x03e0 becomes 0x1f, and 0x1f & 0x20 is 0, while 5 & 6 is 4. The mask must not be
// 0, as that would shift by 32, which is undefined; callers test for 0 first.
bool isContiguous(quint32 mask)
{
    const quint32 shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// Each colour needs a mask of its own, unbroken, within the pixel and overlapping no other. Alpha
// follows the same rules but may be missing.
bool validMasks(const Header &h)
{
    const quint64 limit = h.bitCount == 16 ? 0xffffu : 0xffffffffu;
    const std::array<quint32, 3> colours{h.redMask, h.greenMask, h.blueMask};
    quint32 seen = 0;
    for (quint32 mask : colours) {
        if (mask == 0 || mask > limit || !isContiguous(mask) || (mask & seen) != 0)
            return false;
        seen |= mask;
    }
    if (h.alphaMask != 0
        && (h.alphaMask > limit || !isContiguous(h.alphaMask) || (h.alphaMask & seen) != 0))
        return false;
    return true;
}

// Reads the info header (and the bit-field masks that follow a 40-byte one) and checks
// every field that decides how much memory and data the picture needs.
Decoded<Header> readHeader(ByteReader &cursor)
{
    Header h;
    const auto size = cursor.u32();
    if (!size)
        return std::unexpected(Refusal::TruncatedData);
    h.size = *size;
    // The size alone tells the header variants apart, so one not listed is refused before its
    // value is used to step over anything.
    switch (h.size) {
    case CoreHeaderSize:
    case 40:
    case 52:
    case 56:
    case Os2v2HeaderSize:
    case 108:
    case 124:
        break;
    default:
        return std::unexpected(Refusal::UnsupportedVariant);
    }
    // The size field itself is already read, hence the 4. Taking the rest in one piece puts the
    // cursor behind the header even when the fields at its end are not looked at.
    const auto body = cursor.take(h.size - 4);
    if (!body)
        return std::unexpected(Refusal::TruncatedData);
    ByteReader fields(*body); // taken whole, so the reads below cannot fail

    quint16 planes = 0;
    qint64 height = 0;
    quint16 bitCount = 0;
    // Compression and colour count keep their defaults here, so such a picture is uncompressed,
    // and with its unsigned height it cannot be top-down.
    if (h.isCore()) {
        quint16 width = 0;
        quint16 rows = 0;
        if (!fields.read(width, rows, planes, bitCount))
            return std::unexpected(Refusal::TruncatedData);
        h.width = width;
        height = rows;
    } else {
        qint32 rows = 0;
        if (!fields.read(h.width, rows, planes, bitCount, h.compression, Skip{12}, h.colorsUsed, Skip{4}))
            return std::unexpected(Refusal::TruncatedData); // image size and resolution (unreliable) and colours important skipped
        height = rows;
        // The reads above end at byte 40, where these longer headers hold their masks. The 64-byte
        // OS/2 header is left out because its bytes there mean something else; the 52-byte one
        // stops before alpha.
        if (h.size == 52 || h.size == 56 || h.size >= 108) {
            if (!fields.read(h.redMask, h.greenMask, h.blueMask))
                return std::unexpected(Refusal::TruncatedData);
            if (h.size != 52 && !fields.read(h.alphaMask))
                return std::unexpected(Refusal::TruncatedData);
        }
    }
    h.bitCount = bitCount;

    if (planes != 1)
        return std::unexpected(Refusal::MalformedHeader);
    switch (h.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        return std::unexpected(Refusal::MalformedHeader);
    }

    switch (h.compression) {
    case Rgb:
        // Masks in a long header only count together with bit-field compression.
        h.redMask = h.greenMask = h.blueMask = h.alphaMask = 0;
        // Without bit fields, 16 bits a pixel means five bits per colour with the top bit unused.
        // Alpha stays 0 here and for 32 bits, so the pixels come out opaque.
        if (h.bitCount == 16) {
            h.redMask = 0x7c00;
            h.greenMask = 0x03e0;
            h.blueMask = 0x001f;
        } else if (h.bitCount == 32) {
            h.redMask = 0xff0000;
            h.greenMask = 0x00ff00;
            h.blueMask = 0x0000ff;
        }
        break;
    case Rle8:
        if (h.bitCount != 8)
            return std::unexpected(Refusal::MalformedHeader);
        break;
    case Rle4:
        if (h.bitCount != 4)
            return std::unexpected(Refusal::MalformedHeader);
        break;
    case BitFields:
    case AlphaBitFields:
        // In an OS/2 2.x header these values mean Huffman 1D and RLE24.
        if (h.size == Os2v2HeaderSize)
            return std::unexpected(Refusal::UnsupportedVariant);
        if (h.bitCount != 16 && h.bitCount != 32)
            return std::unexpected(Refusal::MalformedHeader);
        // A 40-byte header has its masks behind it, so they are read from the outer cursor, which
        // also moves it on to the colour table. Longer headers have already given theirs.
        if (h.size == 40) {
            h.alphaMask = 0;
            if (!cursor.read(h.redMask, h.greenMask, h.blueMask))
                return std::unexpected(Refusal::TruncatedData);
            if (h.compression == AlphaBitFields && !cursor.read(h.alphaMask))
                return std::unexpected(Refusal::TruncatedData);
        }
        break;
    default: // JPEG and PNG inside a BMP are for printers; OS/2 RLE24 and Huffman too
        return std::unexpected(Refusal::UnsupportedVariant);
    }
    if (h.bitCount >= 16 && h.bitCount != 24 && !validMasks(h))
        return std::unexpected(Refusal::MalformedHeader);

    // A negative height marks rows stored from the top: -100 becomes 100 with topDown set.
    // Run-length data may not do this, and paintRle() relies on it by placing rows from the bottom
    // without looking at topDown.
    if (height < 0) {
        if (h.isRle() || height == std::numeric_limits<qint32>::min())
            return std::unexpected(Refusal::MalformedHeader);
        h.topDown = true;
        height = -height;
    }
    if (h.width <= 0 || height <= 0)
        return std::unexpected(Refusal::MalformedHeader);
    // The product is taken in 64 bits. Failing here means that the fields are well formed but the
    // picture is too large, which callers can tell from a malformed header.
    if (h.width > MaxDimension || height > MaxDimension || qint64(h.width) * height > MaxPixels)
        return std::unexpected(Refusal::OverBudget);
    h.height = qint32(height);
    return h;
}

// A colour count of 0 stands for the full table, 256 entries at 8 bits. Above 8 bits a table may
// still be declared; its colours go unused, but it has to be counted so that a packed DIB's pixels
// are found behind it.
qint64 declaredPaletteEntries(const Header &h)
{
    if (h.isCore())
        return h.isPaletted() ? qint64(1) << h.bitCount : 0;
    if (h.colorsUsed != 0)
        return h.colorsUsed;
    return h.isPaletted() ? qint64(1) << h.bitCount : 0;
}

// OS/2 1.x files may hold fewer than 2^bpp colours, ending where the pixels begin.
qint64 availablePaletteEntries(const Header &h, const ByteReader &info)
{
    // Must be called after readHeader() and before the table is read, since it goes by what
    // remains. With 300 bytes left, an 8-bit picture with a core header gets 100 colours, not 256.
    const qint64 declared = declaredPaletteEntries(h);
    return h.isCore() ? std::min<qint64>(declared, info.remaining() / 3) : declared;
}

using Palette = std::array<QRgb, 256>;

// Reads the colour table; indices beyond it give black, as the system's own drawing does.
Decoded<Palette> readPalette(ByteReader &cursor, const Header &h, qint64 entries)
{
    const int entrySize = h.isCore() ? 3 : 4;
    // The whole declared table has to be present, even where few or none of its entries are used.
    const auto table = cursor.take(entries * entrySize);
    if (!table)
        return std::unexpected(Refusal::TruncatedData);
    Palette palette;
    palette.fill(qRgb(0, 0, 0));
    if (!h.isPaletted())
        return palette;
    // Entries that no pixel can address are dropped, which also keeps the index inside the
    // palette: a 4-bit picture declaring 20 colours uses 16.
    const qint64 used = std::min<qint64>(entries, qint64(1) << h.bitCount);
    for (qint64 i = 0; i < used; ++i) {
        // Colours are stored as blue, green, red; the fourth byte of a longer entry is ignored.
        const auto *entry = reinterpret_cast<const uchar *>(table->data()) + i * entrySize;
        palette[i] = qRgb(entry[2], entry[1], entry[0]);
    }
    return palette;
}

// One bit field widened or narrowed to 8 bits. Colours are shifted, as the system's own
// drawing does (five bits of 31 give 248); alpha is scaled so that all ones stay opaque.
class Channel {
public:
    enum class Widen { Shift, Scale };

    Channel(quint32 mask, Widen widen)
        : m_mask(mask), m_shift(mask ? std::countr_zero(mask) : 0), m_max(mask >> m_shift)
    {
        if (m_max == 0 || m_max > 0xff)
            return; // fields wider than 8 bits are narrowed by value(), not by the table
        const int bits = std::popcount(m_max);
        // For a five-bit field holding 16, Shift gives 16 << 3 = 128 and Scale gives (16 * 255 +
        // 15) / 31 = 132.
        for (quint32 v = 0; v <= m_max; ++v) {
            m_table[v] = quint8(widen == Widen::Scale ? (v * 255 + m_max / 2) / m_max
                                                      : v << (8 - bits));
        }
    }

    bool present() const { return m_mask != 0; }

    quint8 value(quint32 pixel) const
    {
        const quint32 v = (pixel & m_mask) >> m_shift;
        if (m_max <= 0xff)
            return m_table[v];
        return quint8(v >> (std::popcount(m_max) - 8)); // wider than 8 bits: keep the top ones
    }

private:
    // The constructor computes m_max from m_shift, so m_shift must stay declared before it.
    quint32 m_mask;
    int m_shift;
    quint32 m_max;
    // Covers every value of a field up to 8 bits wide, so value() needs no arithmetic per pixel.
    // It stays all zero for an absent mask.
    std::array<quint8, 256> m_table{};
};

// Fills a 32-bit image from uncompressed rows. No bounds are checked here: decodeBody() has made
// sure that bits holds stride times height bytes.
void decodeRows(const Header &h, const Palette &palette, const uchar *bits, qint64 stride,
                QImage &image)
{
    const Channel red(h.redMask, Channel::Widen::Shift);
    const Channel green(h.greenMask, Channel::Widen::Shift);
    const Channel blue(h.blueMask, Channel::Widen::Shift);
    const Channel alpha(h.alphaMask, Channel::Widen::Scale);
    for (qint32 row = 0; row < h.height; ++row) {
        const uchar *src = bits + row * stride;
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(h.topDown ? row : h.height - 1 - row));
        switch (h.bitCount) {
        case 1:
        case 2:
        case 4: {
            const int perByte = 8 / h.bitCount;
            const int mask = (1 << h.bitCount) - 1;
            for (qint32 x = 0; x < h.width; ++x) {
                // The leftmost pixel is in the highest bits. At 1 bit a pixel, x = 10 is in byte 1
                // with shift 8 - (2 + 1) = 5.
                const int shift = 8 - h.bitCount * (x % perByte + 1);
                dst[x] = palette[(src[x / perByte] >> shift) & mask];
            }
            break;
        }
        case 8:
            for (qint32 x = 0; x < h.width; ++x)
                dst[x] = palette[src[x]];
            break;
        case 24:
            for (qint32 x = 0; x < h.width; ++x, src += 3)
                dst[x] = qRgb(src[2], src[1], src[0]);
            break;
        case 16:
        case 32:
            for (qint32 x = 0; x < h.width; ++x) {
                quint32 pixel;
                // Pixels are put together byte by byte, lowest first, so neither the machine's
                // byte order nor the alignment of src matters.
                if (h.bitCount == 16) {
                    pixel = src[0] | src[1] << 8;
                    src += 2;
                } else {
                    pixel = quint32(src[0]) | quint32(src[1]) << 8 | quint32(src[2]) << 16
                        | quint32(src[3]) << 24;
                    src += 4;
                }
                // An absent alpha channel would read as 0, fully transparent, so opaque is put in
                // its place.
                dst[x] = qRgba(red.value(pixel), green.value(pixel), blue.value(pixel),
                               alpha.present() ? alpha.value(pixel) : 0xff);
            }
            break;
        }
    }
}

// Run-length data, bottom-up. A run past the end of its row is clipped there; a delta or
// end-of-line that leaves the picture ends it; data ending before end-of-bitmap is invalid.
// Each run goes to paint(x, y, length, indexAt), y counted from the bottom.
template <typename Paint>
bool walkRle(const Header &h, QByteArrayView bits, Paint paintRun)
{
    ByteReader cursor(bits);
    const bool four = h.compression == Rle4;
    // x is not held to the width, as runs can go on past the row's end, so paintRun has to clip. y
    // is below the height whenever paintRun is called, because the steps that raise it return once
    // it gets there.
    qint64 x = 0;
    qint64 y = 0;
    auto paint = [&](int length, auto indexAt) {
        paintRun(x, y, length, indexAt);
        x += length;
    };
    for (;;) {
        // Commands are byte pairs: a count above 0 repeats the value, and a count of 0 makes the
        // value an escape code or the length of an absolute run.
        const auto count = cursor.u8();
        const auto value = cursor.u8();
        if (!count || !value)
            return false;
        if (*count > 0) {
            const int colour = *value;
            // With 4 bits the value holds two colours used in turn: count 5 and value 0x12 give 1,
            // 2, 1, 2, 1.
            paint(*count, [&](int i) { return four ? (i % 2 == 0 ? colour >> 4 : colour & 0x0f) : colour; });
            continue;
        }
        switch (*value) {
        case 0: // end of line
            x = 0;
            // Moving past the last row counts as a complete picture, even with no end-of-bitmap
            // code after it.
            if (++y >= h.height)
                return true;
            break;
        case 1: // end of bitmap
            return true;
        case 2: { // delta
            const auto dx = cursor.u8();
            const auto dy = cursor.u8();
            if (!dx || !dy)
                return false;
            x += *dx;
            y += *dy;
            // Standing exactly at the row's end is still allowed, since an end of line or another
            // delta may follow.
            if (x > h.width || y >= h.height)
                return true;
            break;
        }
        default: { // absolute run, padded to a 16-bit boundary
            const int length = *value;
            // Five 4-bit pixels take 3 bytes and are padded to 4. The padding is taken too, or the
            // next command would be read one byte early.
            const qint64 bytes = four ? (length + 1) / 2 : length;
            const auto run = cursor.take((bytes + 1) & ~qint64(1));
            if (!run)
                return false;
            const auto *data = reinterpret_cast<const uchar *>(run->data());
            paint(length, [&](int i) { return four ? (i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 0x0f) : data[i]; });
            break;
        }
        }
    }
}

// Whether run-length data reaches its end-of-bitmap: checked before the picture is
// allocated, since a few bytes of it can claim 64 Mi pixels.
bool rleIsWhole(const Header &h, QByteArrayView bits)
{
    // This is the same walk that paintRle() makes, so data accepted here is also walked to its end
    // there.
    return walkRle(h, bits, [](qint64, qint64, int, auto) {});
}

// Paints whole run-length data into the picture; a run's pixels past the end of its
// row are clipped.
void paintRle(const Header &h, const Palette &palette, QByteArrayView bits, QImage &image)
{
    // The result is not needed, as decodeBody() calls this only after rleIsWhole() has accepted
    // the data.
    walkRle(h, bits, [&](qint64 x, qint64 y, int length, auto indexAt) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(h.height - 1 - y));
        // With a width of 10, a run of 5 at x = 8 paints 2 pixels; one starting at x = 12 gives
        // -2, clamped to 0.
        const qint64 visible = std::clamp<qint64>(h.width - x, 0, length);
        for (qint64 i = 0; i < visible; ++i)
            line[x + i] = palette[indexAt(int(i))];
    });
}

// Paletted rows as they are: one byte per pixel, the colour table beside them.
void copyIndexedRows(const Header &h, const uchar *bits, qint64 stride, QImage &image)
{
    // Unpacks bits as decodeRows() does but stores the index itself, so the image must be
    // Format_Indexed8.
    const int perByte = 8 / h.bitCount;
    const int mask = (1 << h.bitCount) - 1;
    for (qint32 row = 0; row < h.height; ++row) {
        const uchar *src = bits + row * stride;
        uchar *dst = image.scanLine(h.topDown ? row : h.height - 1 - row);
        if (h.bitCount == 8) {
            // Only the pixels are copied; the padding at the end of the stored row is left behind.
            std::memcpy(dst, src, size_t(h.width));
            continue;
        }
        for (qint32 x = 0; x < h.width; ++x)
            dst[x] = uchar((src[x / perByte] >> (8 - h.bitCount * (x % perByte + 1))) & mask);
    }
}

// How uncompressed paletted pixels come out: as an 8-bit indexed picture (a quarter of
// the memory, and no lookups until drawn), or 32-bit like every other picture.
enum class PalettedPixels { KeepIndexed, Expand };

// Decodes once the header has been read; info stands right after it (masks included).
Decoded<QImage> decodeBody(const Header &h, ByteReader &info, qint64 paletteEntries, QByteArrayView bits,
                           PalettedPixels paletted)
{
    // Read before the pixel checks and for deep pictures too, so a declared table that is cut
    // short is refused at any depth.
    const auto palette = readPalette(info, h, paletteEntries);
    if (!palette)
        return std::unexpected(palette.error());

    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 * 4 = 16
    // bytes. The check below wants the last row's padding as well. Run-length rows have no fixed
    // length and are checked by walking them.
    const qint64 stride = (qint64(h.width) * h.bitCount + 31) / 32 * 4;
    if (!h.isRle() && stride * h.height > bits.size())
        return std::unexpected(Refusal::TruncatedData);
    if (h.isRle() && !rleIsWhole(h, bits))
        return std::unexpected(Refusal::TruncatedData);

    const auto *rows = reinterpret_cast<const uchar *>(bits.data());
    // Run-length pictures are not kept indexed because pixels they skip have to come out
    // transparent, which the opaque colour table cannot express.
    if (paletted == PalettedPixels::KeepIndexed && h.isPaletted() && !h.isRle()) {
        QImage image(h.width, h.height, QImage::Format_Indexed8);
        if (image.isNull())
            return std::unexpected(Refusal::OverBudget);
        // All 256 entries are set, even for a smaller table in the file, so that any index a pixel
        // holds has a colour.
        image.setColorTable(QList<QRgb>(palette->begin(), palette->end()));
        copyIndexedRows(h, rows, stride, image);
        return image;
    }

    const bool alpha = h.isRle() || h.alphaMask != 0; // skipped RLE pixels stay transparent
    QImage image(h.width, h.height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return std::unexpected(Refusal::OverBudget);

    if (h.isRle()) {
        // New image memory is not cleared, and deltas, short rows or an early end leave pixels
        // that paintRle() does not write.
        image.fill(0);
        paintRle(h, *palette, bits, image);
    } else {
        decodeRows(h, *palette, rows, stride, image); // every pixel of every row
    }
    return image;
}

} // namespace

Decoded<QImage> decodeFile(QByteArrayView file)
{
    ByteReader cursor(file);
    const auto magic = cursor.take(2);
    if (!magic)
        return std::unexpected(Refusal::TruncatedData);
    if (*magic != QByteArrayView("BM"))
        return std::unexpected(Refusal::MalformedHeader);
    // The file size and the reserved words are written wrongly by too many programs.
    quint32 offset = 0;
    if (!cursor.read(Skip{8}, offset))
        return std::unexpected(Refusal::TruncatedData);
    // The headers and colour table are the bytes between 14 and the offset, so a smaller one would
    // give the slice below a negative length. An offset equal to the file size passes here, and
    // decodeBody() then finds the pixels missing.
    if (offset < FileHeaderSize)
        return std::unexpected(Refusal::MalformedHeader);
    if (offset > quint64(file.size()))
        return std::unexpected(Refusal::TruncatedData);

    // Ending the view where the pixels begin keeps the header, masks and colour table from being
    // read out of pixel data, and lets a short core table be measured. Spare bytes before the
    // pixels are ignored.
    ByteReader info(file.sliced(FileHeaderSize, qsizetype(offset) - FileHeaderSize));
    const auto header = readHeader(info);
    if (!header)
        return std::unexpected(header.error());
    return decodeBody(*header, info, availablePaletteEntries(*header, info), file.sliced(qsizetype(offset)),
                      PalettedPixels::KeepIndexed);
}

Decoded<QImage> decodeDib(QByteArrayView infoAndPalette, QByteArrayView bits)
{
    ByteReader info(infoAndPalette);
    const auto header = readHeader(info);
    if (!header)
        return std::unexpected(header.error());
    // Expand gives 32-bit pixels even for paletted pictures, unlike decodeFile().
    return decodeBody(*header, info, availablePaletteEntries(*header, info), bits, PalettedPixels::Expand);
}

Decoded<QImage> decodePackedDib(QByteArrayView packed)
{
    ByteReader info(packed);
    const auto header = readHeader(info);
    if (!header)
        return std::unexpected(header.error());
    // Nothing states where the pixels start, so the declared count is used as it is: a 40-byte
    // header at 8 bits with a colour count of 0 puts them at 40 + 256 * 4 = 1064.
    const qint64 entries = declaredPaletteEntries(*header);
    const qint64 paletteBytes = entries * (header->isCore() ? 3 : 4);
    // Compared in 64 bits before the narrowing below, so a huge colour count is refused here and
    // the slice stays within the data.
    if (paletteBytes > info.remaining())
        return std::unexpected(Refusal::TruncatedData);
    // The position already includes masks behind a 40-byte header. It has to be taken before
    // decodeBody() moves info over the table.
    const qsizetype bitsStart = info.position() + qsizetype(paletteBytes);
    return decodeBody(*header, info, entries, packed.sliced(bitsStart), PalettedPixels::Expand);
}

bool dibIsBottomUp(QByteArrayView header)
{
    ByteReader r(header);
    quint32 size = 0;
    qint32 width = 0, height = 0;
    if (!r.read(size))
        return false;
    // A core header's height is unsigned, so its rows can only be bottom-up. A height of 0 gives
    // false.
    return size == CoreHeaderSize || (r.read(width, height) && height > 0);
}

qint64 dibRows(QByteArrayView header)
{
    ByteReader r(header);
    quint32 size = 0;
    if (!r.read(size))
        return 0;
    if (size == CoreHeaderSize) {
        quint16 rows = 0;
        return r.read(Skip{2}, rows) ? rows : 0;
    }
    qint32 height = 0;
    // Widened before the sign is dropped, as the most negative 32-bit height has no positive
    // counterpart in 32 bits.
    return r.read(Skip{4}, height) ? std::abs(qint64(height)) : 0;
}

qint64 dibPixels(QByteArrayView header)
{
    ByteReader r(header);
    quint32 size = 0;
    if (!r.read(size))
        return 0;
    qint64 columns = 0, rows = 0;
    if (size == CoreHeaderSize) {
        quint16 width = 0, height = 0;
        if (!r.read(width, height))
            return 0;
        columns = width;
        rows = height;
    } else {
        qint32 width = 0, height = 0;
        if (!r.read(width, height))
            return 0;
        columns = width;
        rows = std::abs(qint64(height));
    }
    // A height of 0 needs no test of its own, because the product is then 0. Pictures past the
    // caps also give 0, since readHeader() refuses them before anything is allocated.
    if (columns <= 0 || columns > MaxDimension || rows > MaxDimension || columns * rows > MaxPixels)
        return 0;
    return columns * rows;
}

Decoded<DibStrip> decodeDibStrip(QByteArrayView header, QByteArrayView bits, quint32 firstScan,
                                       quint32 scans)
{
    ByteReader r(header);
    quint32 size = 0;
    qint32 height = 0;
    if (!r.read(size, Skip{4}, height))
        return std::unexpected(Refusal::TruncatedData);
    // Core headers are refused because the height is patched below as a 32-bit field at byte 8,
    // which they do not have.
    if (size < 40 || height == 0 || height == std::numeric_limits<qint32>::min())
        return std::unexpected(Refusal::MalformedHeader);
    const qint64 rows = std::abs(qint64(height));
    // firstScan is tested first so that the subtraction stays positive; adding firstScan and scans
    // instead could wrap in 32 bits.
    if (scans == 0 || firstScan >= rows || scans > rows - firstScan)
        return std::unexpected(Refusal::MalformedHeader);
    const qint64 top = height > 0 ? rows - firstScan - scans : qint64(firstScan);
    // Works on a copy, as the header is only a view of the caller's bytes. With the strip's height
    // in place of the whole picture's and the sign kept, decodeDib() asks for and allocates just
    // these rows.
    QByteArray patched = header.toByteArray();
    const qint32 stripHeight = height > 0 ? qint32(scans) : -qint32(scans);
    qToLittleEndian<qint32>(stripHeight, patched.data() + 8);
    auto image = decodeDib(patched, bits);
    if (!image)
        return std::unexpected(image.error());
    return DibStrip{std::move(*image), top};
}

} // namespace picture::bmp
