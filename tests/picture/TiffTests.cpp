// TIFFs libtiff wrote (tests/picture/fixtures/make_tiff.c, scripts/make-tiff-fixtures.sh),
// each compared with the picture it was made from; broken ones refused quietly.
#include "picture/Picture.h"
#include "picture/PictureData.h"

#include <QFile>
#include <QImage>
#include <QTemporaryFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>

using namespace picture;

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(DIALOGY_TIFF_FIXTURES "/") + QString::fromLatin1(name);
}

QByteArray fixtureBytes(const char *name)
{
    QFile file(fixture(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << name;
    return file.readAll();
}

std::string describe(const Error &error)
{
    return std::to_string(int(error.kind)) + " \"" + error.detail.toStdString() + "\"";
}

// What each file holds, worked out from the source picture (source.ppm, alpha.pgm).
enum class Want {
    Colour,      // the source
    ColourAlpha, // the source over alpha.pgm
    Grey,        // the source's red as grey
    Palette,     // each channel to the nearest of 0, 51, ..., 255
    Bilevel,     // red from 128 up white, else black
};

// Where a pixel of the picture as shown lies in the picture as stored, per orientation,
// as the TIFF tag words it: 5 "row 0 is the left side, column 0 the top", 6 "row 0 the
// right side, column 0 the top", 7 "row 0 the right side, column 0 the bottom", 8 "row 0
// the left side, column 0 the bottom".
QPoint storedPoint(int orientation, int x, int y, int w, int h)
{
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
    }
}

QImage expected(Want want, int orientation)
{
    const QImage source = QImage(fixture("source.ppm")).convertToFormat(QImage::Format_RGB32);
    const QImage alpha = QImage(fixture("alpha.pgm")).convertToFormat(QImage::Format_Grayscale8);
    EXPECT_FALSE(source.isNull());
    const int w = source.width(), h = source.height();
    const bool turned = orientation >= 5 && orientation <= 8;
    QImage out(turned ? h : w, turned ? w : h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QPoint at = storedPoint(orientation, x, y, w, h);
            const QRgb s = source.pixel(at);
            const auto nearest = [](int v) { return (v + 25) / 51 * 51; };
            QRgb p = s;
            switch (want) {
            case Want::Colour: break;
            case Want::ColourAlpha: p = qPremultiply(qRgba(qRed(s), qGreen(s), qBlue(s), qGray(alpha.pixel(at)))); break;
            case Want::Grey: p = qRgb(qRed(s), qRed(s), qRed(s)); break;
            case Want::Palette: p = qRgb(nearest(qRed(s)), nearest(qGreen(s)), nearest(qBlue(s))); break;
            case Want::Bilevel: p = qRed(s) >= 128 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); break;
            }
            out.setPixel(x, y, p);
        }
    }
    return out;
}

// The largest difference of one channel between the two, and where; premultiplied.
struct Difference {
    int most = 0;
    QPoint at;
    QRgb have = 0, want = 0;
};

Difference largestDifference(const QImage &haveImage, const QImage &wantImage)
{
    const QImage have = haveImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Difference d;
    for (int y = 0; y < have.height(); ++y) {
        for (int x = 0; x < have.width(); ++x) {
            const QRgb a = have.pixel(x, y), b = wantImage.pixel(x, y);
            const int most = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                       std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            if (most > d.most)
                d = {most, {x, y}, a, b};
        }
    }
    return d;
}

std::string hex(QRgb v)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%08x", v);
    return text;
}

// Everything written to the standard error output while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        m_file = std::tmpfile();
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }

    std::string restore()
    {
        if (m_saved < 0)
            return {};
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += char(c);
        std::fclose(m_file);
        return text;
    }

private:
    int m_saved = -1;
    std::FILE *m_file = nullptr;
};

TEST(TiffFiles, ShowThePictureTheyWereMadeFrom)
{
    struct Case {
        const char *file;
        Want want;
        int tolerance; // 0 where nothing is lost on the way
        int orientation = 1;
    };
    const Case cases[] = {
        // 16 bits a sample, as the 8-bit source times 257: every row exact.
        {"rgb16_separate.tif", Want::Colour, 0},
        {"rgba16_separate.tif", Want::ColourAlpha, 0},
        {"rgb16_contig_deflate.tif", Want::Colour, 0},
        {"rgb16_big_endian.tif", Want::Colour, 0},
        {"rgba16_contig_associated.tif", Want::ColourAlpha, 1}, // premultiplied at 16 bits, not 8
        {"rgb16_tiled_separate.tif", Want::Colour, 0},
        {"rgba16_tiled_separate.tif", Want::ColourAlpha, 0},
        {"grey16.tif", Want::Grey, 0},
        {"grey16_min_is_white.tif", Want::Grey, 0},
        {"orientation6_grey16.tif", Want::Grey, 0, 6},
        // Other depths and sample formats.
        {"rgb12_lzw.tif", Want::Colour, 0},
        {"grey12.tif", Want::Grey, 0},
        {"grey4.tif", Want::Grey, 9}, // 16 levels, 17 apart
        {"grey32.tif", Want::Grey, 0},
        {"grey_signed8.tif", Want::Grey, 0},
        {"grey_signed16.tif", Want::Grey, 0},
        {"grey_signed32.tif", Want::Grey, 0},
        {"rgb_signed16.tif", Want::Colour, 0},
        {"grey_float32.tif", Want::Grey, 0},
        {"rgb_float32.tif", Want::Colour, 0},
        {"rgba_float32_tiled.tif", Want::ColourAlpha, 0},
        // Colour models: CMYK and Lab round on the way there and back.
        {"cmyk8.tif", Want::Colour, 2},
        {"cmyk16.tif", Want::Colour, 2},
        {"cmyka16_separate.tif", Want::ColourAlpha, 2},
        {"lab8.tif", Want::Colour, 8}, // a* and b* in whole units: a channel near 0 moves most
        {"lab16.tif", Want::Colour, 3},
        {"palette8.tif", Want::Palette, 0},
        {"grey8_min_is_white.tif", Want::Grey, 0},
        {"bilevel_g3.tif", Want::Bilevel, 0},
        {"bilevel_g4.tif", Want::Bilevel, 0},
        // 8 bits: strips, tiles, planes, compressions, BigTIFF.
        {"rgb8_strips.tif", Want::Colour, 0},
        {"rgb8_tiled.tif", Want::Colour, 0},
        {"rgb8_separate.tif", Want::Colour, 0},
        {"rgba8_unassociated.tif", Want::ColourAlpha, 1}, // libtiff premultiplies, rounding its own way
        {"rgb8_lzw.tif", Want::Colour, 0},
        {"rgb8_deflate.tif", Want::Colour, 0},
        {"rgb8_packbits.tif", Want::Colour, 0},
        {"rgb8_jpeg.tif", Want::Colour, 24}, // lossy: quality 95, chroma not subsampled; 18 seen
        {"rgb8_old_style_jpeg.tif", Want::Colour, 24}, // the same JPEG coder
        {"rgb8_bigtiff.tif", Want::Colour, 0},
        // Orientations, the stored picture the same in each.
        {"orientation1.tif", Want::Colour, 0, 1},
        {"orientation2.tif", Want::Colour, 0, 2},
        {"orientation3.tif", Want::Colour, 0, 3},
        {"orientation4.tif", Want::Colour, 0, 4},
        {"orientation5.tif", Want::Colour, 0, 5},
        {"orientation6.tif", Want::Colour, 0, 6},
        {"orientation7.tif", Want::Colour, 0, 7},
        {"orientation8.tif", Want::Colour, 0, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        StandardErrorCapture captured;
        const auto picture = loadPicture(fixture(c.file));
        EXPECT_EQ(captured.restore(), "") << "libtiff printed";
        ASSERT_TRUE(picture.has_value()) << describe(picture.error());
        const QImage want = expected(c.want, c.orientation);
        ASSERT_EQ(picture->size(), want.size());
        ASSERT_EQ(picture->data().image.size(), want.size());
        const Difference d = largestDifference(picture->data().image, want);
        EXPECT_LE(d.most, c.tolerance) << "at (" << d.at.x() << ", " << d.at.y() << ") have " << hex(d.have)
                                       << ", want " << hex(d.want);
    }
}

// Lab white is the display's white, not the cream of D50 shown on an sRGB screen.
TEST(TiffFiles, LabWhiteIsWhite)
{
    for (const char *file : {"lab8.tif", "lab16.tif"}) {
        SCOPED_TRACE(file);
        const auto picture = loadPicture(fixture(file));
        ASSERT_TRUE(picture.has_value()) << describe(picture.error());
        const QRgb white = picture->data().image.pixel(1, 1); // white in the source
        EXPECT_GE(std::min({qRed(white), qGreen(white), qBlue(white)}), 254) << "have " << hex(white);
    }
}

// ---- Broken files ----------------------------------------------------------------------

// The file with every value of one field replaced; the fixtures are classic little-endian
// TIFFs with one directory.
QByteArray withField(QByteArray file, quint16 tag, quint32 value)
{
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(file.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(file.constData() + at); };
    const quint32 directory = u32(4);
    for (quint16 i = 0, n = u16(directory); i < n; ++i) {
        const qsizetype entry = directory + 2 + i * 12;
        if (u16(entry) != tag)
            continue;
        const int size = u16(entry + 2) == 3 ? 2 : 4;
        const quint32 count = u32(entry + 4);
        const qsizetype values = count * size <= 4 ? entry + 8 : u32(entry + 8);
        for (quint32 k = 0; k < count; ++k) {
            if (size == 2)
                qToLittleEndian<quint16>(quint16(value), file.data() + values + k * size);
            else
                qToLittleEndian<quint32>(value, file.data() + values + k * size);
        }
        return file;
    }
    ADD_FAILURE() << "no field " << tag;
    return file;
}

// The bytes at the first strip's start overwritten.
QByteArray withStripStartSpoilt(QByteArray file)
{
    const quint32 directory = qFromLittleEndian<quint32>(file.constData() + 4);
    for (quint16 i = 0, n = qFromLittleEndian<quint16>(file.constData() + directory); i < n; ++i) {
        const char *entry = file.constData() + directory + 2 + i * 12;
        if (qFromLittleEndian<quint16>(entry) != 273)
            continue;
        quint32 at = qFromLittleEndian<quint32>(entry + 8);
        if (qFromLittleEndian<quint32>(entry + 4) > 1)
            at = qFromLittleEndian<quint32>(file.constData() + at);
        file.replace(at, 24, QByteArray(24, '\xff'));
        return file;
    }
    ADD_FAILURE() << "no strips";
    return file;
}

enum Tag : quint16 {
    ImageWidth = 256, ImageLength = 257, BitsPerSample = 258, Photometric = 262, StripOffsets = 273,
    SamplesPerPixel = 277, TileWidth = 322, TileLength = 323, SampleFormat = 339,
};

TEST(TiffFiles, BrokenOnesAreRefusedWithTheKindsMessageAndNothingPrinted)
{
    struct Case {
        const char *name;
        QByteArray file;
        std::optional<Refusal> reason; // where the decoder knows why; else libtiff's word
        bool reasonKnown;
    };
    const QByteArray grey16 = fixtureBytes("grey16.tif");
    const QByteArray grey12 = fixtureBytes("grey12.tif");
    const QByteArray rgb16 = fixtureBytes("rgb16_separate.tif");
    const QByteArray deflate = fixtureBytes("rgb16_contig_deflate.tif");
    const QByteArray tiled = fixtureBytes("rgba16_tiled_separate.tif");
    const QByteArray float32 = fixtureBytes("grey_float32.tif");
    const Case cases[] = {
        {"65535 x 65535 pixels", withField(withField(grey16, ImageWidth, 65535), ImageLength, 65535),
         Refusal::OverBudget, true},
        {"tile of 65520 x 65520 for a 20 x 18 picture",
         withField(withField(tiled, TileWidth, 65520), TileLength, 65520), Refusal::OverBudget, true},
        {"tile width 0", withField(tiled, TileWidth, 0), std::nullopt, false},
        {"strips beyond the end of the file", withField(rgb16, StripOffsets, 0x7ffffff0), std::nullopt, false},
        {"strip running past the end of the file", withField(grey12, StripOffsets, quint32(grey12.size() - 10)),
         std::nullopt, false},
        {"compressed strip spoilt", withStripStartSpoilt(deflate), std::nullopt, false},
        {"SamplesPerPixel 0", withField(deflate, SamplesPerPixel, 0), std::nullopt, false},
        {"SamplesPerPixel 65535", withField(deflate, SamplesPerPixel, 65535), std::nullopt, false},
        {"BitsPerSample 3", withField(grey16, BitsPerSample, 3), std::nullopt, false},
        {"BitsPerSample 24", withField(grey16, BitsPerSample, 24), Refusal::UnsupportedVariant, true},
        {"float of 64 bits", withField(float32, BitsPerSample, 64), Refusal::UnsupportedVariant, true},
        {"complex samples", withField(float32, SampleFormat, 6), Refusal::UnsupportedVariant, true},
        {"unknown photometric 99", withField(grey16, Photometric, 99), std::nullopt, false},
        {"directory cut off", rgb16.left(rgb16.size() / 2), Refusal::TruncatedData, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandardErrorCapture captured;
        const auto picture = loadPictureFromBytes(Kind::Tiff, c.file);
        const std::string printed = captured.restore();
        ASSERT_FALSE(picture.has_value()) << "loaded, want refused";
        EXPECT_EQ(picture.error().kind, ErrorKind::InvalidImage);
        EXPECT_EQ(picture.error().detail.toStdString(), "Invalid image");
        if (c.reasonKnown) {
            EXPECT_EQ(picture.error().reason, c.reason);
        }
        EXPECT_EQ(printed, "") << "libtiff printed";
    }
}

} // namespace
