/*
 * Encodes images to BMP and checks both the header fields and the pixels that come back.
 * expectRoundTrip does the work for one Case: it encodes the source, reads size, header size and
 * bit count straight from the bytes, then decodes with this project's decoder and with Qt's. The
 * sources are images drawn here and bitmaps from the test data, which pass through the project's
 * decoder first.
 */
#include "BmpFixtures.h"
#include "TempDir.h"

#include "picture/bmp/Bmp.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Reads a little-endian field from its highest byte down, so bytes 36 00 00 00 give 54. The quint8
// cast stops a byte of 0x80 or more from being sign-extended over the higher bits. The caller must
// make sure the file reaches offset + size.
quint32 headerField(const QByteArray &file, int offset, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | quint8(file.at(offset + i));
    return value;
}

// Nine pixels spill into a second byte at 1 bpp and need 3 padding bytes at 8 bpp. Neither colour
// is pure black or white, so a default palette would show up.
QImage monoPattern()
{
    QImage image(9, 3, QImage::Format_Mono);
    image.setColor(0, qRgb(10, 20, 30));
    image.setColor(1, qRgb(250, 240, 230));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x + y) % 3 == 0 ? 1 : 0);
    }
    return image;
}

QImage sixteenColours()
{
    QImage image(5, 3, QImage::Format_Indexed8);
    image.setColorCount(16);
    for (int i = 0; i < 16; ++i)
        image.setColor(i, qRgb(i * 16, 255 - i * 16, i * 7));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x * 3 + y * 5) % 16);
    }
    return image;
}

// 400 distinct colours: more than a palette holds.
QImage gradient(QImage::Format format)
{
    QImage image(20, 20, format);
    for (int y = 0; y < image.height(); ++y) {
        // The largest channel value is 19 * 12 = 228, so nothing overflows, and qRgb sets alpha to
        // 255 even in a format with an alpha channel.
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 12, y * 12, (x + y) * 6));
    }
    return image;
}

QImage translucent()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    // Covers both ends of the alpha range and their neighbours; the last pixel is clear but white,
    // so losing hidden colour is noticed.
    const QRgb pixels[] = {qRgba(0, 0, 0, 0),     qRgba(255, 0, 0, 1),   qRgba(0, 255, 0, 128),
                           qRgba(0, 0, 255, 254), qRgba(12, 34, 56, 255), qRgba(255, 255, 255, 0)};
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, pixels[i]);
    return image;
}

struct Case {
    const char *name;
    QImage source;
    quint32 bitCount;
    quint32 headerSize;
};

void expectRoundTrip(const Case &c)
{
    SCOPED_TRACE(c.name);
    // A suite bitmap that could not be opened or decoded arrives as a null image and fails here.
    // The fatal checks leave only this function, so the caller's loop goes on with the next case.
    ASSERT_FALSE(c.source.isNull());
    const QByteArray file = picture::bmp::encodeFile(c.source);
    // 54 is the 14-byte file header plus the smallest info header expected, which covers the
    // fields read below.
    ASSERT_GE(file.size(), 54);
    EXPECT_EQ(headerField(file, 2, 4), quint32(file.size())) << "file size field";
    EXPECT_EQ(headerField(file, 14, 4), c.headerSize) << "info header size";
    EXPECT_EQ(headerField(file, 28, 2), c.bitCount) << "bit count";

    const auto ours = picture::bmp::decodeFile(file);
    ASSERT_TRUE(ours.has_value()) << "our decoder rejects our own file";
    EXPECT_EQ(firstDifference(*ours, c.source), "") << "our decoder";

    // A second, independent reader catches a mistake that the encoder and decoder here might
    // share.
    const QImage qt = QImage::fromData(file, "BMP");
    ASSERT_FALSE(qt.isNull()) << "Qt rejects our file";
    // Qt premultiplies, which loses the colour of clear pixels; compare as it does.
    EXPECT_EQ(firstDifference(qt.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                              c.source.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
              "")
        << "Qt's reader";
}

TEST(BmpEncoder, RoundTripsThroughBothDecoders)
{
    const Case cases[] = {
        {"two colours from a 1 bpp image", monoPattern(), 8, 40},
        {"sixteen colours from an indexed image", sixteenColours(), 8, 40},
        {"400 colours, opaque", gradient(QImage::Format_RGB32), 24, 40},
        {"400 colours, alpha channel but all opaque", gradient(QImage::Format_ARGB32), 24, 40},
        {"translucent pixels keep their alpha", translucent(), 32, 108},
    };
    for (const Case &c : cases)
        expectRoundTrip(c);
}

TEST(BmpEncoder, RoundTripsSuiteBitmaps)
{
    REQUIRE_TESTDATA();
    auto decoded = [](const char *name) {
        QFile file(testDataPath(QStringLiteral("bmpsuite/") + QLatin1StringView(name)));
        if (!file.open(QIODevice::ReadOnly))
            return QImage();
        return picture::bmp::decodeFile(file.readAll()).value_or(QImage());
    };
    // The depth follows the pixels, not the source file: 1 and 4 bpp grow to 8, 16 bpp becomes 24,
    // and opaque 32 bpp shrinks to 24. RLE holes have alpha 0, so that picture needs 32 bpp and
    // the longer header.
    const Case cases[] = {
        {"1 bpp", decoded("g/pal1.bmp"), 8, 40},
        {"4 bpp", decoded("g/pal4.bmp"), 8, 40},
        {"8 bpp", decoded("g/pal8.bmp"), 8, 40},
        {"8 bpp, width 125 needs row padding", decoded("g/pal8w125.bmp"), 8, 40},
        {"24 bpp", decoded("g/rgb24.bmp"), 24, 40},
        {"32 bpp", decoded("g/rgb32.bmp"), 24, 40},
        {"16 bpp", decoded("g/rgb16-565.bmp"), 24, 40},
        {"32 bpp with alpha", decoded("q/rgba32-1.bmp"), 32, 108},
        {"RLE with transparent holes", decoded("q/pal8rletrns.bmp"), 32, 108},
    };
    for (const Case &c : cases)
        expectRoundTrip(c);
}

TEST(BmpEncoder, NullImageGivesNothing)
{
    EXPECT_TRUE(picture::bmp::encodeFile(QImage()).isEmpty());
}

} // namespace
