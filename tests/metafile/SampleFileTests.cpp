#include "TempDir.h"

#include "picture/metafile/Metafile.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace mf = picture::metafile;

namespace {

QByteArray readSample(const char *name)
{
    QFile file(testDataPath(QStringLiteral("metafile/") + QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage renderIntoPanel(const mf::Document &document)
{
    QImage image(296, 476, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    mf::play(document, painter, image.rect());
    return image;
}

struct Pixel {
    QPoint at;
    QRgb want;
};

// Where a point of lo_source_drawing.svg lands in the panel. The office suite wrote
// the drawing in hundredths of a millimetre at 96 dpi, moved 415 units up and left,
// and framed it 7001 x 11763 units; the panel stretches that frame.
QPoint fromSvg(double x, double y)
{
    const double unitsPerPixel = 2540.0 / 96;
    return QPoint(int((x * unitsPerPixel - 415) / 7001 * 296), int((y * unitsPerPixel - 415) / 11763 * 476));
}

TEST(MetafileSamples, EachSampleParsesAndDrawsWhatItHolds)
{
    REQUIRE_TESTDATA();
    const QList<Pixel> officeDrawing = {
        {fromSvg(70, 50), qRgb(0xFF, 0, 0)},         // red rectangle
        {fromSvg(200, 60), qRgb(0, 0xC0, 0)},        // green ellipse
        {fromSvg(232, 192), qRgb(0xFF, 0xA5, 0)},    // orange polygon
        {fromSvg(80, 285), qRgb(0x80, 0x80, 0xFF)},  // rounded rectangle
        {fromSvg(220, 240), qRgb(0, 0xFF, 0xFF)},    // half disc
        {fromSvg(150, 300), qRgb(0xFF, 0xFF, 0xE0)}, // background between shapes
        {fromSvg(148, 125), qRgb(0, 0, 0xFF)},       // middle of the 3-pixel blue line
    };
    // The library-written files draw in device pixels of a 296 x 476 design.
    const QList<Pixel> recordSamples = {
        {{70, 50}, qRgb(0xFF, 0, 0)},    // rectangle
        {{170, 290}, qRgb(0xFF, 0, 0)},  // poly-polygon, outer ring
        {{220, 290}, qRgb(0xFF, 0xFF, 0xFF)}, // its hole
        {{175, 360}, qRgb(0xFF, 0, 0)},  // pie
        {{60, 280}, qRgb(0xFF, 0xFF, 0xFF)},  // between hatch lines of the rounded rectangle
    };
    // libEMF framed only 251 x 403 of its 296 x 476 design: everything is 1.18 times larger.
    const QList<Pixel> libemf = {
        {{82, 59}, qRgb(0xFF, 0, 0)},
        {{236, 71}, qRgb(0, 0xC0, 0)},
        {{200, 342}, qRgb(0, 0xC0, 0)},
        {{260, 342}, qRgb(0xFF, 0xFF, 0xFF)},
        {{10, 10}, qRgb(0xFF, 0xFF, 0xFF)},
    };
    struct Case {
        const char *name;
        QSize size;
        int minInk; // pixels that are not white
        int maxInk;
        QList<Pixel> pixels;
        QStringList texts;
    };
    const Case cases[] = {
        {"lo_drawing.emf", {265, 445}, 135000, 140896, officeDrawing,
         {QStringLiteral("Příliš žluťoučký"), QStringLiteral("kůň – EMF/WMF 123")}},
        {"lo_drawing_placeable.wmf", {265, 445}, 135000, 140896, officeDrawing,
         {QStringLiteral("Příliš žluťoučký"), QStringLiteral("kůň – EMF/WMF 123")}},
        {"uemf_records.emf", {296, 476}, 30000, 55000, recordSamples,
         {QStringLiteral("ExtTextOutW: Příliš žluťoučký")}},
        {"uemf_records.wmf", {296, 476}, 30000, 55000, recordSamples,
         {QStringLiteral("TextOut WMF"), QStringLiteral("ExtTextOut")}},
        {"libemf_shapes.emf", {251, 403}, 35000, 60000, libemf, {QStringLiteral("libEMF text")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = readSample(c.name);
        ASSERT_FALSE(bytes.isEmpty()) << "cannot read the sample";
        const auto document = mf::parse(bytes);
        ASSERT_TRUE(document) << "rejected";
        EXPECT_EQ(mf::size(**document), c.size);
        EXPECT_EQ(mf::texts(**document), c.texts);

        const QImage image = renderIntoPanel(**document);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                ink += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        }
        EXPECT_GE(ink, c.minInk);
        EXPECT_LE(ink, c.maxInk);
        for (const Pixel &p : c.pixels) {
            const QRgb have = image.pixel(p.at) & 0xFFFFFF;
            EXPECT_EQ(have, p.want & 0xFFFFFF)
                << "at (" << p.at.x() << ", " << p.at.y() << ") have " << std::hex << have << ", want "
                << (p.want & 0xFFFFFF);
        }
    }
}

TEST(MetafileSamples, OfficeDrawingShowsItsTextAndBitmap)
{
    REQUIRE_TESTDATA();
    for (const char *name : {"lo_drawing.emf", "lo_drawing_placeable.wmf"}) {
        SCOPED_TRACE(name);
        const auto document = mf::parse(readSample(name));
        ASSERT_TRUE(document);
        const QImage image = renderIntoPanel(**document);
        auto count = [&](QRect area, auto predicate) {
            int n = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    n += predicate(QColor(image.pixel(x, y)));
            }
            return n;
        };
        // Black 28-pixel text on the line ending at y = 370 of the drawing.
        const QRect firstLine(fromSvg(20, 345), fromSvg(230, 372));
        EXPECT_GT(count(firstLine, [](QColor c) { return c.lightness() < 60; }), 400);
        // Dark red second line.
        const QRect secondLine(fromSvg(20, 388), fromSvg(240, 408));
        EXPECT_GT(count(secondLine, [](QColor c) { return c.red() > 150 && c.green() < 80 && c.blue() < 80; }), 150);
        // The photo, blitted through a mask with SRCPAINT and then SRCAND, covers its
        // place with colours that are neither the background nor white.
        const QRect photo = QRect(fromSvg(205, 425), fromSvg(275, 466)).intersected(image.rect());
        const int covered = count(photo, [](QColor c) { return c.rgb() != qRgb(0xFF, 0xFF, 0xE0) && c != Qt::white; });
        EXPECT_GT(covered, photo.width() * photo.height() * 9 / 10);
    }
}

TEST(MetafileSamples, NonPlaceableWindowsMetafileIsRejected)
{
    REQUIRE_TESTDATA();
    const QByteArray bytes = readSample("uemf_records_nonplaceable.wmf");
    ASSERT_FALSE(bytes.isEmpty());
    const auto parsed = mf::parse(bytes);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), picture::Refusal::UnsupportedVariant);
}

} // namespace
