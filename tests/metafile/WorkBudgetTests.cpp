#include "CostlyMetafiles.h"
#include "picture/metafile/Metafile.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <QtMath>

#include <cmath>
#include <functional>
#include <string>

namespace mf = picture::metafile;
using namespace metafiletest;

// The work budget of a play: shapes too costly for the antialiasing rasteriser are filled
// without it, and a play that would pass the budget stops drawing there. Counted from
// the records, so the same file, panel and pixel ratio always give the same picture.
namespace {

constexpr QSize Panel(296, 476);
// A budget far below the one pictures get, so that the files stay small: how a budget
// is kept does not depend on its size.
constexpr double Budget = 1.5e9;

struct Played {
    QImage image;
    mf::PlayCost cost;
};

Played playIntoPanel(const QByteArray &bytes, int ratio = 1, double budget = Budget)
{
    const auto document = mf::parse(bytes);
    if (!document)
        return {};
    QImage image(Panel * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    const mf::PlayCost cost = mf::play(**document, painter, QRect(QPoint(0, 0), Panel), {budget});
    painter.end();
    return {image, cost};
}

// Pixels neither white nor black: what antialiasing leaves on edges.
int greyPixels(const QImage &image)
{
    int grey = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            grey += (line[x] & 0xFFFFFF) != 0xFFFFFF && (line[x] & 0xFFFFFF) != 0;
    }
    return grey;
}

int whitePixels(const QImage &image)
{
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            white += (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    }
    return white;
}

int blackPixels(const QImage &image)
{
    int black = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            black += (line[x] & 0xFFFFFF) == 0;
    }
    return black;
}

enum class Expect { Antialiased, Aliased, Stopped };

struct Case {
    const char *name;
    std::function<QByteArray()> make;
    int ratio;
    Expect expect;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name << " at ratio " << c.ratio;
}

const Case Cases[] = {
    // One dense polygon: a few edges stay antialiased, hundreds across the panel are
    // too many for that, and tens of thousands too many to fill at all.
    {"polygon_of_8_edges", [] { return costly::densePolygon(8); }, 1, Expect::Antialiased},
    {"polygon_of_2000_edges", [] { return costly::densePolygon(2000); }, 1, Expect::Aliased},
    {"polygon_of_2000_edges", [] { return costly::densePolygon(2000); }, 2, Expect::Aliased},
    {"polygon_of_100000_edges", [] { return costly::densePolygon(100000); }, 1, Expect::Stopped},
    {"polygon_of_40000_edges", [] { return costly::densePolygon(40000); }, 2, Expect::Stopped},
    // A wide pen's outline is a fill of its own.
    {"zigzag_of_1000_points_wide_pen", [] { return costly::wideZigzag(1000, 300); }, 1, Expect::Aliased},
    {"zigzag_of_30000_points_wide_pen", [] { return costly::wideZigzag(30000, 300); }, 1, Expect::Stopped},
    // Region fills of many overlapping rectangles.
    {"20_fills_of_500_rectangles", [] { return costly::regionFills(20, 500); }, 1, Expect::Aliased},
    {"300_fills_of_500_rectangles", [] { return costly::regionFills(300, 500); }, 1, Expect::Stopped},
    // Crossed combs combined as a clip: the combination alone passes the budget, and is
    // not made.
    {"comb_clips_xor_of_100_teeth", [] { return costly::plusCombClips(100, false); }, 1, Expect::Stopped},
    {"comb_region_xor_of_100_teeth", [] { return costly::plusCombClips(100, true); }, 1, Expect::Stopped},
    // EMF+ text, outlined glyph by glyph: one record of 65,536 letters is past the budget.
    {"driver_string_of_65536_glyphs", [] { return costly::plusDriverStrings(1, 65536, 30, false); }, 1, Expect::Stopped},
};

class WorkBudget : public ::testing::TestWithParam<Case> {};

TEST_P(WorkBudget, DrawsAsTheCountSaysAndAlwaysTheSame)
{
    const Case &c = GetParam();
    const QByteArray bytes = c.make();
    const Played first = playIntoPanel(bytes, c.ratio);
    ASSERT_FALSE(first.image.isNull()) << "refused at parse";
    const mf::PlayCost &cost = first.cost;
    switch (c.expect) {
    case Expect::Antialiased:
        EXPECT_EQ(cost.aliasedShapes, 0);
        EXPECT_FALSE(cost.stopped);
        EXPECT_GT(greyPixels(first.image), 0) << "no antialiased edge";
        break;
    case Expect::Aliased:
        EXPECT_GE(cost.aliasedShapes, 1);
        EXPECT_FALSE(cost.stopped);
        EXPECT_EQ(greyPixels(first.image), 0) << "an edge was antialiased";
        EXPECT_GT(blackPixels(first.image), 0) << "nothing drawn";
        break;
    case Expect::Stopped:
        EXPECT_TRUE(cost.stopped);
        EXPECT_GE(cost.skippedShapes, 1);
        break;
    }
    EXPECT_LE(cost.work, Budget) << "the budget was passed";
    // Counting without drawing comes to the same verdict.
    EXPECT_EQ(mf::predict(**mf::parse(bytes), QRect(QPoint(0, 0), Panel), c.ratio, {Budget}).stopped, cost.stopped);

    // The same again: the count depends on nothing but the file, the panel and the ratio.
    const Played second = playIntoPanel(bytes, c.ratio);
    EXPECT_EQ(second.image, first.image);
    EXPECT_EQ(second.cost.work, cost.work);
    EXPECT_EQ(second.cost.aliasedShapes, cost.aliasedShapes);
    EXPECT_EQ(second.cost.skippedShapes, cost.skippedShapes);
}

INSTANTIATE_TEST_SUITE_P(Costly, WorkBudget, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name) + "_ratio_" + std::to_string(info.param.ratio);
                         });

// A stopped play keeps what it drew before the budget ran out, and draws nothing after.
TEST(WorkBudgetStop, KeepsWhatCameBeforeAndDrawsNothingAfter)
{
    // The records of a file past the budget, between a rectangle drawn first and one
    // drawn last (without the header in front and the end-of-file record behind).
    const QByteArray dense = costly::densePolygon(100000);
    const QByteArray polygonRecords = dense.mid(88, dense.size() - 88 - 20);
    const QByteArray framed = emf({costly::blackBrush(), emfNullPen(), emfRectangle(0, 0, 200, 200),
                                   polygonRecords, emfRectangle(800, 800, 1000, 1000)},
                                  costly::Picture);
    const Played played = playIntoPanel(framed);
    ASSERT_FALSE(played.image.isNull());
    EXPECT_TRUE(played.cost.stopped);
    EXPECT_EQ(played.image.pixel(10, 10), qRgb(0, 0, 0)) << "the first rectangle is missing";
    EXPECT_EQ(played.image.pixel(290, 470), qRgb(255, 255, 255)) << "the last rectangle was drawn";
}

// Clip combinations are counted too: a clip of many scattered rectangles is drawn through
// within the budget, and each play costs the same.
TEST(WorkBudgetClip, CountsTheRectanglesOfAClipRegion)
{
    const Played small = playIntoPanel(costly::scatteredClip(100));
    const Played large = playIntoPanel(costly::scatteredClip(20000));
    ASSERT_FALSE(large.image.isNull());
    EXPECT_GT(large.cost.clipElements, 50 * small.cost.clipElements);
    EXPECT_GT(blackPixels(large.image), blackPixels(small.image));
    EXPECT_EQ(playIntoPanel(costly::scatteredClip(20000)).cost.work, large.cost.work);
    // The region of pixels lies where the clip does at a ratio of 2 as well: four times
    // the pixels, give or take the edges.
    const Played doubled = playIntoPanel(costly::scatteredClip(20000), 2);
    EXPECT_GT(doubled.cost.aliasedShapes, 0);
    EXPECT_NEAR(blackPixels(doubled.image), 4.0 * blackPixels(large.image), 0.3 * 4 * blackPixels(large.image));
}

// Thin dashes of a wide pen are drawn antialiased, as the line would be: without
// antialiasing, dashes half a pixel long merge into one black block.
TEST(WorkBudgetDashes, ThinDashesOfAWidePenShowGapsNotABlock)
{
    // A line 1,000 pixels long, a pen 12 pixels wide, 0.5 pixels of dash and 0.5 of gap:
    // 1,000 dashes (a world transform halves 24 units of pen and dashes of 1 unit).
    Bytes pen;
    pen.u32(1).u32(0).u32(0).u32(0).u32(0);
    pen.u32(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT).u32(24).u32(BS_SOLID).color(Qt::black);
    pen.u32(0).u32(2).u32(1).u32(1);
    Bytes line;
    line.rect(0, 0, 2000, 80).u32(2).i16(0).i16(40).i16(2000).i16(40);
    const QByteArray bytes = emf({emfRecord(EMR_SETBKMODE, Bytes().u32(TRANSPARENT)),
                                  emfXform(EMR_SETWORLDTRANSFORM, 0.5f, 0, 0, 0.5f, 0, 0), emfRecord(EMR_EXTCREATEPEN, pen),
                                  emfSelect(1), emfRecord(EMR_POLYLINE16, line)},
                                 QSize(1000, 40));
    const auto document = mf::parse(bytes);
    ASSERT_TRUE(document);
    QImage image(1000, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const mf::PlayCost cost = mf::play(**document, painter, image.rect());
    painter.end();
    EXPECT_GE(cost.dashes, 900);
    int black = 0, inked = 0;
    for (int x = 100; x < 900; ++x) {
        const int red = qRed(image.pixel(x, 20));
        black += red < 64;
        inked += red < 224;
    }
    EXPECT_GT(inked, 760) << "the dashed line is missing";
    EXPECT_LT(black, 400) << "have " << black << " of 800 pixels along the line black: the dashes merged";
}

// Every costly file first reported, rebuilt: the hopeless ones are refused by the count
// alone, before anything is drawn; the others are not (the drawing's deadline is for
// them), at either pixel ratio.
TEST(HopelessWork, TheReportedFilesAreRefusedByTheCountOrLeftToBeDrawn)
{
    for (const costly::ReportedFile &file : costly::ReportedFiles) {
        const QByteArray bytes = file.make();
        const auto document = mf::parse(bytes);
        ASSERT_TRUE(document.has_value()) << file.name << " was refused as it was read";
        for (const int ratio : {1, 2}) {
            SCOPED_TRACE(std::string(file.name) + " at ratio " + std::to_string(ratio));
            const mf::PlayCost predicted = mf::predict(**document, QRect(QPoint(0, 0), Panel), ratio);
            EXPECT_EQ(predicted.stopped, file.expected == costly::Outcome::RefusedAtOnce)
                << "counted " << predicted.work << " units";
            EXPECT_LE(predicted.work, mf::HopelessWork);
        }
    }
}

// Each kind of costly record is counted by a term of its own, the same by the counting
// pass as by the play, before it costs anything.
struct TermCase {
    const char *name;
    std::function<QByteArray()> make;
    double mf::PlayCost::*term;
    double low, high; // what the term should come to, worked out from the file
    double passMayDiffer = 0; // the counting pass only estimates what a clip combination makes
};

TEST(HopelessWork, EachCostlyRecordIsCountedByItsOwnTerm)
{
    constexpr double Claimed = 8192.0 * 8192.0;
    // Glyphs 420 units tall on a panel 476 pixels for 1000 units: 200 pixels square each.
    constexpr double GlyphSquare = 420 * 0.476 * 420 * 0.476;
    const TermCase cases[] = {
        {"rle_blit_claiming_8192_squared", [] { return costly::rleStretchBlits(1); }, &mf::PlayCost::bitmapPixels, Claimed, Claimed},
        {"wmf_rle_blit_claiming_8192_squared", [] { return costly::wmfRleStretchBlits(1); }, &mf::PlayCost::bitmapPixels, Claimed, Claimed},
        {"pattern_brush_claiming_8192_squared", [] { return costly::rlePatternBrushes(1); }, &mf::PlayCost::bitmapPixels, Claimed, Claimed},
        // 20 points, each edge about the panel's height: some 9,000 pixels of outline, a
        // dot every half pixel.
        {"zigzag_of_zero_length_dashes", [] { return costly::dottedZigzags(1, 20, 70); }, &mf::PlayCost::dashes, 10000, 20000},
        // Every edge of a star crosses almost every other, in each clip and between them.
        {"two_star_clips_combined", [] { return costly::starClips(2, 150); }, &mf::PlayCost::clipPairs, 150.0 * 150 / 2, 4 * 150.0 * 150, 0.1},
        // Two combs of 30 teeth, 124 elements each (a move, 122 lines, the closing line),
        // crossed: every edge of one is tested against every edge of the other, three
        // times for a symmetric difference, as a clip and in a region object alike.
        {"two_comb_clips_xor", [] { return costly::plusCombClips(30, false); }, &mf::PlayCost::clipPairs, 3 * 124.0 * 124, 3 * 124.0 * 124},
        {"two_comb_region_xor", [] { return costly::plusCombClips(30, true); }, &mf::PlayCost::clipPairs, 3 * 124.0 * 124, 3 * 124.0 * 124},
        {"100_glyphs_200_pixels_tall", [] { return costly::bigGlyphTexts(1, 100); }, &mf::PlayCost::glyphPixels, 0.98 * 100 * GlyphSquare, 1.02 * 100 * GlyphSquare},
        // EMF+ glyphs 20 units tall, each counted with room for accents and wide letters,
        // 60 units square (17.76 x 28.56 pixels on the panel); those advanced off the
        // panel are not counted: of 5,000 letters from (0,500) on, a few dozen are shown.
        {"2000_emf_plus_glyphs_placed_apart", [] { return costly::plusDriverStrings(1, 2000, 20, false); }, &mf::PlayCost::glyphPixels, 2000 * 17.76 * 28.56 * 0.999, 2000 * 17.76 * 28.56 * 1.001},
        {"5000_emf_plus_glyphs_advancing", [] { return costly::plusDriverStrings(1, 5000, 20, true); }, &mf::PlayCost::glyphPixels, 40 * 17.76 * 28.56, 100 * 17.76 * 28.56},
        // A line of four points: a move and three lines, about five elements of outline each.
        {"one_widening", [] { return costly::widenedAgain(1); }, &mf::PlayCost::widenedElements, 20, 20},
    };
    for (const TermCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = c.make();
        const Played played = playIntoPanel(bytes, 1, mf::HopelessWork);
        const mf::PlayCost predicted = mf::predict(**mf::parse(bytes), QRect(QPoint(0, 0), Panel), 1);
        EXPECT_GE(played.cost.*c.term, c.low);
        EXPECT_LE(played.cost.*c.term, c.high);
        EXPECT_NEAR(predicted.*c.term, played.cost.*c.term, c.passMayDiffer * played.cost.*c.term)
            << "the counting pass counted otherwise";
    }
}

// The drawing of plans and maps: thousands of polylines across the whole picture are
// drawn, not refused for what their lines cost.
TEST(HopelessWork, TwentyThousandPolylinesAcrossThePictureAreDrawn)
{
    const QByteArray bytes = costly::randomPolylines(20000);
    ASSERT_GT(bytes.size(), 2'000'000);
    const auto document = mf::parse(bytes);
    ASSERT_TRUE(document.has_value());
    EXPECT_FALSE(mf::predict(**document, QRect(QPoint(0, 0), Panel), 1).stopped);
    const Played played = playIntoPanel(bytes, 1, mf::HopelessWork);
    EXPECT_FALSE(played.cost.stopped);
    // Lines everywhere: every 40-pixel square of the panel has ink.
    for (int y = 0; y + 40 <= Panel.height(); y += 40) {
        for (int x = 0; x + 40 <= Panel.width(); x += 40) {
            const QImage square = played.image.copy(x, y, 40, 40);
            EXPECT_LT(whitePixels(square), 40 * 40) << "no line in the square at " << x << ", " << y;
        }
    }
}

// A polygon of 'points' points around the middle of the picture, 400 and 380 units out
// by turns (so that no two points in a row are the same): a shape of many short edges,
// cheap to fill, whose antialiasing alone is too costly (each of its rows is crossed by
// hundreds of edges).
QByteArray roundPolygon(int points)
{
    Bytes b;
    b.rect(100, 100, 900, 900).u32(quint32(points));
    for (int i = 0; i < points; ++i) {
        const double angle = 2 * M_PI * i / points;
        const double radius = i % 2 ? 380 : 400;
        b.i32(qRound(500 + radius * std::cos(angle))).i32(qRound(500 + radius * std::sin(angle)));
    }
    return emf({costly::blackBrush(), emfNullPen(), emfRecord(EMR_POLYGON, b)}, costly::Picture);
}

// Filled without antialiasing, a polygon of more than 65,535 points is drawn: ink inside,
// none outside. (Qt's polygon drawing and polygon regions draw nothing of so many points;
// the play fills paths, which take them.)
TEST(AliasedFill, APolygonOfHundredsOfThousandsOfPointsIsDrawn)
{
    // Edges across the whole picture, filled winding: all of the panel is ink.
    const Played dense = playIntoPanel(costly::densePolygon(100000), 1, mf::HopelessWork);
    ASSERT_FALSE(dense.cost.stopped);
    EXPECT_GE(dense.cost.aliasedShapes, 1);
    EXPECT_GT(blackPixels(dense.image), Panel.width() * Panel.height() * 9 / 10);
    for (const int points : {1000, 100000, 400000}) {
        SCOPED_TRACE(std::to_string(points) + " points");
        for (const int ratio : {1, 2}) {
            const Played played = playIntoPanel(roundPolygon(points), ratio, mf::HopelessWork);
            ASSERT_FALSE(played.cost.stopped);
            if (points > 1000)
                EXPECT_GE(played.cost.aliasedShapes, 1) << "antialiased: not the fill this is about";
            const QPoint centre(Panel.width() / 2, Panel.height() / 2);
            for (const QPoint inside : {centre, centre + QPoint(100, 0), centre - QPoint(0, 150)})
                EXPECT_EQ(played.image.pixel(inside * ratio), qRgb(0, 0, 0)) << "blank at " << inside.x() << ", " << inside.y();
            for (const QPoint outside : {QPoint(5, 5), QPoint(Panel.width() - 5, Panel.height() - 5)})
                EXPECT_EQ(played.image.pixel(outside * ratio), qRgb(255, 255, 255)) << "ink outside the circle";
        }
    }
}

} // namespace
