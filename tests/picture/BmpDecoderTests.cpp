/*
 * Checks the BMP decoder against small pictures built in memory: some it must refuse for a stated
 * reason, others it must decode to exact pixels. Helper functions return a BmpBuilder, and table
 * rows pass it through changed() to alter a few fields before it is turned into bytes. The same
 * picture then goes through up to three entry points: decodeFile takes the file with its 14-byte
 * header, decodePackedDib takes info header, colour table and bits in one buffer, and decodeDib
 * takes the bits in a buffer of their own.
 */
#include "BmpFixtures.h"

#include "picture/bmp/Bmp.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using picture::Refusal;
using picture::bmp::decodeDib;
using picture::bmp::decodeFile;
using picture::bmp::decodePackedDib;

namespace {

constexpr QRgb Red = 0xffff0000;
constexpr QRgb Green = 0xff00ff00;
constexpr QRgb Blue = 0xff0000ff;
constexpr QRgb White = 0xffffffff;
constexpr QRgb Black = 0xff000000;
// Fully transparent, unlike the opaque Black: pixels that no RLE code writes must come out as
// this, while a palette index past the table must come out as Black.
constexpr QRgb Untouched = 0x00000000;

// 4 x 2, 8 bpp, three colours: the base that the malformed rows break one field of.
BmpBuilder pal8()
{
    BmpBuilder b;
    b.width = 4;
    b.height = 2;
    b.bitCount = 8;
    b.palette = {Red, Green, Blue};
    // Rows are stored bottom first, so indices 0, 1, 2, 0 are the lower row. Four one-byte pixels
    // already fill a multiple of 4 bytes, so there is no padding. The file is 14 + 40 + 12 + 8 =
    // 74 bytes, and the cuts in the malformed table rely on these sizes.
    b.bits = bytes({0, 1, 2, 0, /* top row */ 2, 1, 0, 1});
    return b;
}

// The codes are used as given and no end-of-bitmap code (0, 1) is added, so a caller must write
// it, or leave it out to test truncation.
BmpBuilder rle8(qint32 width, qint32 height, QByteArray codes)
{
    BmpBuilder b;
    b.width = width;
    b.height = height;
    b.bitCount = 8;
    b.compression = 1;
    b.palette = {Red, Green, Blue};
    b.bits = codes;
    return b;
}

// The four zero bytes hold one padded 16 bpp row or one 32 bpp pixel, so rows with bad masks do
// not also lack pixel data. Width and height keep the builder's defaults.
BmpBuilder bitFields(std::vector<quint32> masks)
{
    BmpBuilder b;
    b.bitCount = 16;
    b.compression = 3;
    b.masks = masks;
    b.bits = bytes({0, 0, 0, 0});
    return b;
}

// The builder is taken by value, so the change lands on a copy and the caller's base stays as it
// was.
BmpBuilder changed(BmpBuilder b, const std::function<void(BmpBuilder &)> &change)
{
    change(b);
    return b;
}

TEST(BmpDecoder, RejectsMalformedFiles)
{
    const QByteArray good = pal8().file();
    // If the base itself were refused, rows made from it could pass without their own broken field
    // being noticed.
    ASSERT_TRUE(decodeFile(good)) << "the base file must be valid";
    // Claims any size while carrying only 16 bytes of pixels, so the limits can be tested without
    // large buffers. 8193 x 8193 is 67,125,249 pixels, above the 67,108,864 of 64 Mi; 8192 x 8192
    // is exactly the limit, so it passes the budget and is refused for missing data instead.
    const auto huge = [](qint32 w, qint32 h, quint16 bpp) {
        return changed(pal8(), [=](BmpBuilder &b) {
            b.width = w;
            b.height = h;
            b.bitCount = bpp;
            b.palette.clear();
            b.bits = QByteArray(16, '\0');
        });
    };

    struct Case {
        const char *name;
        QByteArray file;
        // The exact reason also fixes which check wins when a file has two faults: the 8193 x 8193
        // row is both too large and too short, and must report OverBudget.
        Refusal want;
        bool packedInvalidToo = true; // false where only the file header is broken
    };
    // Some rows depend on arithmetic. 0x40000000 colours of 4 bytes make 2^32, which wraps to 0 in
    // 32 bits and would look like an empty table. Four colours need 16 bytes, but only 12 lie
    // before the pixel offset. Masks 0xf800 and 0x0fe0 share bit 0x0800, 0x7c00 and 0xc000 share
    // 0x4000, and 0x0f0f has a hole in bits 4 to 7.
    const Case cases[] = {
        {"empty file", {}, Refusal::TruncatedData},
        {"magic BA", QByteArray("BA") + good.mid(2), Refusal::MalformedHeader, false},
        {"cut inside the file header", good.left(10), Refusal::TruncatedData},
        {"cut inside the info header", good.left(30), Refusal::TruncatedData},
        {"cut inside the colour table", good.left(14 + 40 + 6), Refusal::TruncatedData},
        {"cut at the pixel offset", good.left(14 + 40 + 12), Refusal::TruncatedData},
        {"last row one byte short", good.chopped(1), Refusal::TruncatedData},
        {"pixel offset past the end", changed(pal8(), [&](BmpBuilder &b) { b.offset = good.size() + 1; }).file(), Refusal::TruncatedData, false},
        {"pixel offset 0xFFFFFFFF", changed(pal8(), [](BmpBuilder &b) { b.offset = 0xffffffff; }).file(), Refusal::TruncatedData, false},
        {"pixel offset inside the file header", changed(pal8(), [](BmpBuilder &b) { b.offset = 10; }).file(), Refusal::MalformedHeader, false},
        {"pixel offset inside the info header", changed(pal8(), [](BmpBuilder &b) { b.offset = 30; }).file(), Refusal::TruncatedData, false},
        {"pixel offset inside the colour table", changed(pal8(), [](BmpBuilder &b) { b.offset = 14 + 40 + 4; }).file(), Refusal::TruncatedData, false},
        {"header size 66", changed(pal8(), [](BmpBuilder &b) { b.headerSize = 66; }).file(), Refusal::UnsupportedVariant},
        {"header size 16 (short OS/2 2.x)", changed(pal8(), [](BmpBuilder &b) { b.headerSize = 16; }).file(), Refusal::UnsupportedVariant},
        {"header size 0xFFFFFFFF", changed(pal8(), [](BmpBuilder &b) { b.headerSize = 0xffffffff; }).file(), Refusal::UnsupportedVariant},
        {"width zero", changed(pal8(), [](BmpBuilder &b) { b.width = 0; }).file(), Refusal::MalformedHeader},
        {"width negative", changed(pal8(), [](BmpBuilder &b) { b.width = -4; }).file(), Refusal::MalformedHeader},
        {"height zero", changed(pal8(), [](BmpBuilder &b) { b.height = 0; }).file(), Refusal::MalformedHeader},
        {"height INT32_MIN", changed(pal8(), [](BmpBuilder &b) { b.height = std::numeric_limits<qint32>::min(); }).file(), Refusal::MalformedHeader},
        {"width 32769", huge(32769, 1, 24).file(), Refusal::OverBudget},
        {"height 32769", huge(1, 32769, 24).file(), Refusal::OverBudget},
        {"8193 x 8193 is over 64 Mi pixels", huge(8193, 8193, 24).file(), Refusal::OverBudget},
        {"4 GiB of 32 bpp pixels claimed", huge(32768, 32768, 32).file(), Refusal::OverBudget},
        {"64 Mi pixels claimed, 16 bytes given", huge(8192, 8192, 24).file(), Refusal::TruncatedData},
        {"planes 0", changed(pal8(), [](BmpBuilder &b) { b.planes = 0; }).file(), Refusal::MalformedHeader},
        {"planes 2", changed(pal8(), [](BmpBuilder &b) { b.planes = 2; }).file(), Refusal::MalformedHeader},
        {"bit count 3", changed(pal8(), [](BmpBuilder &b) { b.bitCount = 3; }).file(), Refusal::MalformedHeader},
        {"bit count 64", huge(1, 1, 64).file(), Refusal::MalformedHeader},
        {"colours used 2^30 (table size overflows 32 bits)", changed(pal8(), [](BmpBuilder &b) { b.colorsUsed = 0x40000000; }).file(), Refusal::TruncatedData},
        {"colours used past the pixel offset", changed(pal8(), [](BmpBuilder &b) { b.colorsUsed = 4; }).file(), Refusal::TruncatedData},
        {"RLE8 on 4 bpp", changed(pal8(), [](BmpBuilder &b) { b.compression = 1; b.bitCount = 4; }).file(), Refusal::MalformedHeader},
        {"RLE4 on 8 bpp", changed(pal8(), [](BmpBuilder &b) { b.compression = 2; }).file(), Refusal::MalformedHeader},
        {"bit fields on 8 bpp", changed(pal8(), [](BmpBuilder &b) { b.compression = 3; }).file(), Refusal::MalformedHeader},
        {"JPEG inside", changed(pal8(), [](BmpBuilder &b) { b.compression = 4; }).file(), Refusal::UnsupportedVariant},
        {"PNG inside", changed(pal8(), [](BmpBuilder &b) { b.compression = 5; }).file(), Refusal::UnsupportedVariant},
        {"bit fields without masks", changed(bitFields({}), [](BmpBuilder &b) { b.bits.clear(); }).file(), Refusal::TruncatedData},
        {"bit fields in an OS/2 2.x header (Huffman)", changed(bitFields({}), [](BmpBuilder &b) { b.headerSize = 64; }).file(), Refusal::UnsupportedVariant},
        {"zero blue mask", bitFields({0xff00, 0xff, 0}).file(), Refusal::MalformedHeader},
        {"overlapping masks", bitFields({0xf800, 0x0fe0, 0x001f}).file(), Refusal::MalformedHeader},
        {"mask with a gap", bitFields({0xf000, 0x0f0f, 0x00f0}).file(), Refusal::MalformedHeader},
        {"mask beyond 16 bits", bitFields({0x1f0000, 0x07e0, 0x001f}).file(), Refusal::MalformedHeader},
        {"alpha mask overlapping red", changed(bitFields({0x7c00, 0x03e0, 0x001f, 0xc000}), [](BmpBuilder &b) { b.compression = 6; }).file(), Refusal::MalformedHeader},
        {"RLE top-down", changed(rle8(2, 1, bytes({2, 0, 0, 1})), [](BmpBuilder &b) { b.height = -1; }).file(), Refusal::MalformedHeader},
        {"RLE without end-of-bitmap", rle8(2, 2, bytes({2, 0})).file(), Refusal::TruncatedData},
        {"RLE code cut in half", rle8(2, 2, bytes({2, 0, 0})).file(), Refusal::TruncatedData},
        {"RLE absolute run cut short", rle8(4, 1, bytes({0, 4, 0, 1})).file(), Refusal::TruncatedData},
        {"RLE delta cut short", rle8(4, 2, bytes({0, 2, 1})).file(), Refusal::TruncatedData},
        {"RLE no data at all", rle8(4, 2, {}).file(), Refusal::TruncatedData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeFile(c.file);
        // Must be fatal, because error() is read next and has meaning only after a failed decode.
        // It ends the whole test, so later rows do not run.
        ASSERT_FALSE(decoded.has_value()) << "decoded, want rejected";
        EXPECT_EQ(decoded.error(), c.want);
        if (c.packedInvalidToo) {
            // Dropping the first 14 bytes leaves the packed form. It also drops a bad magic or
            // pixel offset, which is why those rows opt out; input shorter than 14 bytes becomes
            // an empty array.
            EXPECT_FALSE(decodePackedDib(c.file.mid(14)).has_value()) << "packed DIB decoded";
        }
    }
}

TEST(BmpDecoder, DecodesEdgeCasesByTheFormat)
{
    struct Case {
        const char *name;
        BmpBuilder file;
        std::vector<std::vector<QRgb>> rows; // top to bottom
        bool packedToo = true; // a packed DIB has no pixel offset to end a short palette
    };
    // RLE rows also fill the picture from the bottom. In 2, 1, 0, 2, 0, 5, 2, 2, 0, 1 the first
    // pair paints the lower row green, the delta 0, 2 then moves 0 right and 5 up, out of the
    // picture, and the blue run after it must not be drawn. In 0, 3, 2, 1, 0, 0, 0, 1 three
    // literal indices are followed by one padding byte that must be skipped before the end code.
    const Case cases[] = {
        {"8 bpp, bottom-up", pal8(), {{Blue, Green, Red, Green}, {Red, Green, Blue, Red}}},
        {"top-down rows", changed(pal8(), [](BmpBuilder &b) { b.height = -2; }),
         {{Red, Green, Blue, Red}, {Blue, Green, Red, Green}}},
        {"palette index beyond the table is black",
         changed(pal8(), [](BmpBuilder &b) { b.bits[1] = char(200); b.bits[6] = 3; }),
         {{Blue, Green, Black, Green}, {Red, Black, Blue, Red}}},
        {"OS/2 core header, 3-byte palette",
         changed(BmpBuilder{}, [](BmpBuilder &b) {
             b.headerSize = 12; b.width = 3; b.bitCount = 1; b.palette = {Red, Green};
             // 0x40 is 0100 0000 and the highest bit is the leftmost pixel, so the indices are 0,
             // 1, 0.
             b.bits = bytes({0x40, 0, 0, 0});
         }),
         {{Red, Green, Red}}},
        {"OS/2 core header with a short palette",
         changed(BmpBuilder{}, [](BmpBuilder &b) {
             b.headerSize = 12; b.width = 2; b.bitCount = 1; b.palette = {Red};
             // Index 1 has no entry and becomes black. A core header stores no colour count, so in
             // a packed DIB the first three pixel bytes would be taken as the second palette
             // entry.
             b.bits = bytes({0x40, 0, 0, 0});
         }),
         {{Red, Black}},
         false},
        {"2 bpp", changed(BmpBuilder{}, [](BmpBuilder &b) {
             b.width = 4; b.bitCount = 2; b.palette = {Red, Green, Blue, White};
             b.bits = bytes({0b00011011, 0, 0, 0});
         }),
         {{Red, Green, Blue, White}}},
        {"4 bpp, odd width", changed(BmpBuilder{}, [](BmpBuilder &b) {
             b.width = 3; b.bitCount = 4; b.palette = {Red, Green, Blue};
             // The high nibble comes first: 2, 1, then 0 from the second byte, whose low nibble is
             // unused.
             b.bits = bytes({0x21, 0x00, 0, 0});
         }),
         {{Blue, Green, Red}}},
        {"16 bpp without masks is 5-5-5", changed(BmpBuilder{}, [](BmpBuilder &b) {
             // Little-endian 0x7c1f has red and blue at 31 and green at 0. A 5-bit value is
             // shifted left by 3, so 31 gives 248, not 255.
             b.width = 2; b.bitCount = 16; b.bits = bytes({0x1f, 0x7c, 0xe0, 0x03});
         }),
         {{qRgb(248, 0, 248), qRgb(0, 248, 0)}}},
        {"32 bpp without masks ignores the fourth byte", changed(BmpBuilder{}, [](BmpBuilder &b) {
             b.bitCount = 32; b.bits = bytes({1, 2, 3, 0x80});
         }),
         {{qRgb(3, 2, 1)}}},
        {"alpha bit fields after a 40-byte header",
         changed(bitFields({0xff0000, 0xff00, 0xff, 0xff000000}), [](BmpBuilder &b) {
             // Compression 6 puts a fourth mask after the header, so the byte 0x80 becomes alpha
             // here, where plain 32 bpp ignores it.
             b.compression = 6; b.bitCount = 32; b.bits = bytes({1, 2, 3, 0x80});
         }),
         {{qRgba(3, 2, 1, 0x80)}}},
        {"alpha mask in a 124-byte header",
         changed(bitFields({0xff0000, 0xff00, 0xff, 0xff000000}), [](BmpBuilder &b) {
             b.headerSize = 124; b.bitCount = 32; b.bits = bytes({1, 2, 3, 0x80});
         }),
         {{qRgba(3, 2, 1, 0x80)}}},
        {"one-bit alpha is opaque or clear",
         changed(bitFields({0x7c00, 0x03e0, 0x001f, 0x8000}), [](BmpBuilder &b) {
             // 0xfc00 has the alpha bit set and red 31, giving alpha 255. 0x001f has it clear,
             // giving alpha 0 while the blue of 248 is kept.
             b.headerSize = 56; b.width = 2; b.bits = bytes({0x00, 0xfc, 0x1f, 0x00});
         }),
         {{qRgba(248, 0, 0, 255), qRgba(0, 0, 248, 0)}}},
        {"10-bit fields keep their top 8 bits",
         changed(bitFields({0x3ff00000, 0x000ffc00, 0x000003ff}), [](BmpBuilder &b) {
             // The pixel is 0x200003ff. Dropping the low two bits of each field turns 0x200 into
             // 0x80 and 0x3ff into 0xff.
             b.bitCount = 32; b.bits = bytes({0xff, 0x03, 0x00, 0x20}); // red 0x200, blue 0x3ff
         }),
         {{qRgb(0x80, 0, 0xff)}}},
        {"RLE run past the row end is clipped, not wrapped",
         rle8(3, 2, bytes({4, 1, 0, 0, 3, 2, 0, 1})), {{Blue, Blue, Blue}, {Green, Green, Green}}},
        {"RLE delta leaving the picture ends it",
         rle8(2, 2, bytes({2, 1, 0, 2, 0, 5, 2, 2, 0, 1})), {{Untouched, Untouched}, {Green, Green}}},
        {"RLE delta skips pixels, left transparent",
         rle8(3, 1, bytes({0, 2, 2, 0, 1, 2, 0, 1})), {{Untouched, Untouched, Blue}}},
        {"RLE end of line past the last row ends it",
         rle8(2, 2, bytes({2, 1, 0, 0, 2, 2, 0, 0})), {{Blue, Blue}, {Green, Green}}},
        {"RLE early end of bitmap",
         rle8(2, 2, bytes({1, 1, 0, 1})), {{Untouched, Untouched}, {Green, Untouched}}},
        {"RLE8 absolute run with padding",
         rle8(3, 1, bytes({0, 3, 2, 1, 0, 0, 0, 1})), {{Blue, Green, Red}}},
        {"RLE4 runs alternate nibbles",
         changed(rle8(5, 1, bytes({0, 3, 0x01, 0x20, 2, 0x12, 0, 1})), [](BmpBuilder &b) {
             // The literal run gives nibbles 0, 1, 2 and leaves the last one unused; the run of 2
             // with 0x12 then alternates 1 and 2.
             b.compression = 2; b.bitCount = 4;
         }),
         {{Red, Green, Blue, Green, Blue}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = decodeFile(c.file.file());
        ASSERT_TRUE(image.has_value()) << "rejected, want decoded";
        // This format is not premultiplied, so the expected colour survives under an alpha of 0.
        QImage want(int(c.rows.front().size()), int(c.rows.size()), QImage::Format_ARGB32);
        for (int y = 0; y < want.height(); ++y) {
            for (int x = 0; x < want.width(); ++x)
                want.setPixel(x, y, c.rows[y][x]);
        }
        EXPECT_EQ(firstDifference(*image, want), "");
        const auto dib = decodeDib(c.file.info(), c.file.bits);
        ASSERT_TRUE(dib.has_value()) << "DIB with bits apart rejected";
        EXPECT_EQ(firstDifference(*dib, want), "") << "DIB with bits apart";
        if (!c.packedToo)
            continue;
        const auto packed = decodePackedDib(c.file.info() + c.file.bits);
        ASSERT_TRUE(packed.has_value()) << "packed DIB rejected";
        EXPECT_EQ(firstDifference(*packed, want), "") << "packed DIB";
    }
}

TEST(BmpDecoder, DibNeedsItsWholeColourTableAndBits)
{
    const BmpBuilder b = pal8();
    // The bits are complete here, but they sit in a separate buffer and must not make up for the
    // missing palette byte.
    EXPECT_FALSE(decodeDib(b.info().chopped(1), b.bits)) << "colour table one byte short";
    EXPECT_FALSE(decodeDib(b.info(), b.bits.chopped(1))) << "bits one byte short";
    EXPECT_FALSE(decodePackedDib((b.info() + b.bits).chopped(1))) << "packed bits one byte short";
}

} // namespace
