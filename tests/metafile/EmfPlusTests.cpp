/*
 * Plays enhanced metafiles holding EMF+ records into small images and compares single pixels. Some
 * pictures are read from fixture files; the others are put together in memory, where small helpers
 * make records, plusComment wraps them and emf makes the file. Both ways go through parse and then
 * play, on an image filled with white, so a pixel no record touched still reads white. The tests
 * cover drawing state, damaged records that must not disturb what follows them, and the cost that
 * predict and play report.
 */
#include "MetafileBuilder.h"

#include "picture/metafile/Metafile.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace metafiletest;
namespace mf = picture::metafile;

namespace {

// Packs a colour as 0xAARRGGBB, so opaque red becomes 0xFFFF0000. Each channel is made unsigned
// before its shift: 255 shifted by 24 does not fit a signed int.
quint32 argb(QColor c)
{
    return quint32(c.alpha()) << 24 | quint32(c.red()) << 16 | quint32(c.green()) << 8 | quint32(c.blue());
}

// Rectangles filled with a colour.
QByteArray fillRect(QColor color, QRectF r)
{
    // With the 0x8000 flag the first word is the colour itself, so no brush object has to be
    // defined first. The continued-brush row further down uses the other form, flags 0 and an
    // object number in that place. The 1 is the number of rectangles.
    return plusRecord(0x400A, 0x8000, Bytes().u32(argb(color)).u32(1).f32(float(r.x())).f32(float(r.y()))
                                          .f32(float(r.width())).f32(float(r.height())));
}

// A solid pen object: width in world units.
QByteArray penObject(quint8 id, float width, QColor color)
{
    // The low byte of the flags is the slot the object is stored in, the high byte its type: slot
    // 1 gives 0x0201. The brush follows the pen's own data and opens with a version word again.
    return plusRecord(0x4008, quint16(0x0200 | id), Bytes().u32(GraphicsVersion).u32(0).u32(0).u32(0).f32(width)
                                                        .u32(GraphicsVersion).u32(0).u32(argb(color)));
}

QByteArray drawLine(quint8 pen, QPointF from, QPointF to)
{
    // The flags name the pen's slot, so a pen object must have been stored there earlier in the
    // same file.
    return plusRecord(0x400D, pen, Bytes().u32(2).f32(float(from.x())).f32(float(from.y())).f32(float(to.x()))
                                       .f32(float(to.y())));
}

QByteArray scaleWorld(float sx, float sy)
{
    // Flags of 0 put the scale before the transform already set; the row that appends a scale
    // writes its record by hand with 0x2000.
    return plusRecord(0x402E, 0, Bytes().f32(sx).f32(sy));
}

// A 100 x 100 enhanced metafile whose device is 10 pixels a millimetre, at 96 dpi for
// EMF+: its device pixels are the picture's.
QImage render(const QByteArray &bytes, mf::PlayCost *cost = nullptr)
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto document = mf::parse(bytes);
    // A fatal assertion needs a function returning void, so the failure is recorded here and the
    // return below keeps an empty document from being dereferenced. The caller then gets the plain
    // white image.
    EXPECT_TRUE(document) << "the built metafile was refused";
    if (!document)
        return image;
    QPainter painter(&image);
    const mf::PlayCost played = mf::play(**document, painter, image.rect());
    // Reached after a play has run: for a refused metafile the caller's cost keeps the values it
    // came in with.
    if (cost)
        *cost = played;
    return image;
}

QImage renderFile(const QString &path, QSize size)
{
    QFile file(path);
    // The test goes on after a failed open with whatever readAll gives. The image comes back white
    // and in the asked size, so the callers' pixel lookups stay in range.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "cannot open " << path.toStdString();
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto document = mf::parse(file.readAll());
    EXPECT_TRUE(document) << "refused";
    if (document) {
        QPainter painter(&image);
        mf::play(**document, painter, image.rect());
    }
    return image;
}

std::string describe(QColor c)
{
    return c.name().toStdString();
}

struct Pixel {
    QPoint at;
    QColor want;
};

void expectPixels(const QImage &image, const QList<Pixel> &pixels)
{
    for (const Pixel &p : pixels) {
        // The comparison is exact, with no tolerance, so the points must lie clear of blended
        // edges. A mismatch does not stop the loop, and one run lists each wrong pixel.
        const QColor have = image.pixelColor(p.at);
        EXPECT_EQ(have, p.want) << "at (" << p.at.x() << ", " << p.at.y() << ") have " << describe(have) << ", want "
                                << describe(p.want);
    }
}

const QColor White(255, 255, 255), Red(255, 0, 0), Blue(0, 0, 255), Green(0, 255, 0);

// Pictures libUEMF's record constructors wrote (scripts/make-emfplus-fixtures.sh says
// what each draws where); 100 x 100 pixels, drawn without antialiasing.
TEST(EmfPlusFiles, EachLibraryWrittenPictureDrawsWhereItsRecordsSay)
{
    struct Case {
        const char *file;
        QList<Pixel> pixels;
    };
    // Most painted points have white ones close outside the shape, so a picture shifted or drawn
    // too large fails as well as one not drawn. The millimetre figures below come from 96 dpi: 15
    // x 96 / 25.4 = 56.7 pixels.
    const Case cases[] = {
        {"shapes.emf",
         {{{40, 40}, Red}, {{5, 5}, White}, {{19, 40}, White}, {{61, 40}, White},
          {{75, 75}, Blue}, {{62, 62}, White}, // the ellipse's corner box
          {{30, 90}, Green}, {{30, 85}, White}, {{55, 90}, White}}},
        // The GDI half fills the red rectangle blue; after the GetDC, a GDI rectangle.
        {"dual.emf", {{{40, 40}, Red}, {{80, 80}, QColor(0, 128, 0)}, {{65, 65}, White}}},
        // Translated by (30,10), scaled by 2: (30,10)-(50,30). Millimetres from 15 to
        // 20: 56.7 to 75.6 pixels.
        {"transforms.emf",
         {{{40, 20}, Red}, {{28, 20}, White}, {{52, 20}, White}, {{40, 32}, White},
          {{66, 66}, Blue}, {{55, 66}, White}, {{77, 66}, White}}},
        // The clip (20,20)-(60,60) less (40,40)-(60,60), then restored.
        {"clip.emf",
         {{{30, 30}, Red}, {{50, 30}, Red}, {{50, 50}, White}, {{10, 10}, White}, {{70, 30}, White},
          {{80, 80}, Blue}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The directory macro must expand to a string literal, because it is joined to the "/" at
        // compile time.
        expectPixels(renderFile(QStringLiteral(DIALOGY_EMFPLUS_DIR "/") + QLatin1String(c.file), {100, 100}),
                     c.pixels);
    }
}

TEST(EmfPlusFiles, GradientRunsAcrossItsRectangleAndHatchShowsBothColours)
{
    const QImage image = renderFile(QStringLiteral(DIALOGY_EMFPLUS_DIR "/brushes.emf"), {100, 100});
    // Red at x = 0 to blue at x = 100: near each end its own colour, halfway between.
    struct Stop {
        int x;
        int red; // want, within 30
    };
    // Red falls by 2.55 for each pixel: 255 x (1 - 3/100) = 247, then 128 at the middle and 10 at
    // x = 96, with blue as the remainder up to 255. The tolerance of 30 is worth about 12 pixels
    // of the run, so a reversed or much shortened gradient still fails.
    for (const Stop &s : {Stop{3, 247}, Stop{50, 128}, Stop{96, 10}}) {
        const QColor have = image.pixelColor(s.x, 25);
        EXPECT_NEAR(have.red(), s.red, 30) << "at x " << s.x << " have " << describe(have);
        EXPECT_NEAR(have.blue(), 255 - s.red, 30) << "at x " << s.x << " have " << describe(have);
        EXPECT_EQ(have.green(), 0) << "at x " << s.x;
    }
    int yellow = 0, black = 0, other = 0;
    // Counts 46 rows of 96 pixels, 4,416 in all. With no other colour present and yellow ahead,
    // black must end between 201 and 2,207.
    for (int y = 52; y < 98; ++y) {
        for (int x = 2; x < 98; ++x) {
            // The mask drops the alpha byte, without which black would read 0xFF000000 and miss
            // the test for 0. The conditional below picks one of the three counters itself, and
            // the += then raises that one.
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            (p == 0xFFFF00 ? yellow : p == 0 ? black : other) += 1;
        }
    }
    EXPECT_GT(yellow, black) << "the hatch's background is most of it";
    EXPECT_GT(black, 200) << "the hatch's lines";
    EXPECT_EQ(other, 0) << "only the hatch's two colours, without antialiasing";
}

// Each row is a complete metafile played on its own, so objects, transforms and clips from one row
// cannot reach the next. A row must therefore define what it draws with, and starts its first
// comment with a header unless the missing header is what it tests.
TEST(EmfPlusPlay, RecordsDrawAsTheirStateSays)
{
    struct Case {
        const char *name;
        QList<QByteArray> records; // in EMF+ comments, after a header; GDI ones as they are
        // Points are chosen to tell apart the parts of a combined state. In the clip path row,
        // (60,20) lies in the triangle but right of the rectangle, and (40,70) lies in the
        // rectangle but past the slanted side, as 40 + 70 is over 100; ignoring either clip paints
        // one of them red.
        QList<Pixel> pixels;
    };
    // In the appended scale row the square moves to (10,10)-(20,20) and is then doubled to
    // (20,20)-(40,40); with the order reversed it would cover (10,10)-(30,30) and turn (15,15)
    // red. In the rotation row the 40 x 10 bar turns first and moves after, ending at
    // (40,10)-(50,50), whereas unturned it would cover (70,15). In the continued brush row both
    // records state the full size of 12 bytes, and their parts add up to it: 8 for version and
    // type, 4 for the colour.
    const Case cases[] = {
        {"EMF+ only: the GDI records do not draw",
         {plusComment({plusHeader(false), fillRect(Red, {20, 20, 40, 40})}),
          emfBrush(1, Blue), emfSelect(1), emfNullPen(), emfRectangle(60, 60, 90, 90)},
         {{{40, 40}, Red}, {{75, 75}, White}}},
        {"a GetDC hands over to the GDI records up to the next EMF+ record",
         {plusComment({plusHeader(true), plusRecord(0x4004, 0)}),
          emfBrush(1, Blue), emfSelect(1), emfNullPen(), emfRectangle(10, 10, 30, 30),
          plusComment({fillRect(Red, {40, 40, 10, 10})}),
          emfRectangle(60, 60, 90, 90)},
         {{{20, 20}, Blue}, {{45, 45}, Red}, {{75, 75}, White}}},
        {"no EMF+ header: the GDI records draw",
         {plusComment({fillRect(Red, {20, 20, 40, 40})}),
          emfBrush(1, Blue), emfSelect(1), emfNullPen(), emfRectangle(60, 60, 90, 90)},
         {{{40, 40}, White}, {{75, 75}, Blue}}},
        {"a pen's width is in world units: 2 scaled by 5 is 10 pixels",
         {plusComment({plusHeader(false), penObject(1, 2, Green), scaleWorld(5, 5),
                       drawLine(1, {2, 10}, {18, 10})})},
         {{{50, 50}, Green}, {{50, 46}, Green}, {{50, 53}, Green}, {{50, 43}, White}, {{50, 57}, White}}},
        {"an arrow cap at a line's end, in pen widths along the line",
         {plusComment({plusHeader(false),
                       // Pen 1: 2 wide, red, its end an adjustable arrow 4 widths wide and long.
                       plusRecord(0x4008, 0x0201, Bytes().u32(GraphicsVersion).u32(0).u32(0x1004).u32(0).f32(2)
                                                      .i32(0xFF).u32(60).u32(GraphicsVersion).u32(1).f32(4).f32(4)
                                                      .f32(0).u32(1).u32(0).u32(0).u32(0).f32(10).f32(1).f32(0)
                                                      .f32(0).f32(0).f32(0).u32(GraphicsVersion).u32(0)
                                                      .u32(argb(Red))),
                       drawLine(1, {10, 50}, {90, 50})})},
         // The arrow from (82,46)-(82,54) to its tip at (90,50); the line 49..51 high.
         {{{84, 47}, Red}, {{84, 52}, Red}, {{84, 45}, White}, {{70, 50}, Red}, {{70, 47}, White},
          {{92, 50}, White}}},
        {"scale appended after a translation scales the translation too",
         {plusComment({plusHeader(false), plusRecord(0x402D, 0, Bytes().f32(10).f32(10)),
                       plusRecord(0x402E, 0x2000, Bytes().f32(2).f32(2)), fillRect(Red, {0, 0, 10, 10})})},
         {{{30, 30}, Red}, {{15, 15}, White}, {{45, 30}, White}}},
        {"rotation by 90 degrees turns x onto y",
         {plusComment({plusHeader(false), plusRecord(0x402D, 0, Bytes().f32(50).f32(10)),
                       plusRecord(0x402F, 0, Bytes().f32(90)), fillRect(Red, {0, 0, 40, 10})})},
         {{{45, 30}, Red}, {{55, 30}, White}, {{70, 15}, White}}},
        {"a clip path intersected with a clip rectangle",
         {plusComment({plusHeader(false),
                       // Path object 2: a triangle (0,0) (100,0) (0,100).
                       plusRecord(0x4008, 0x0302, Bytes().u32(GraphicsVersion).u32(3).u32(0)
                                                      .f32(0).f32(0).f32(100).f32(0).f32(0).f32(100)
                                                      .u8(0).u8(1).u8(0x81).u8(0)),
                       plusRecord(0x4033, 0x0002),                                  // replace
                       plusRecord(0x4032, 0x0100, Bytes().f32(0).f32(0).f32(50).f32(100)), // intersect
                       fillRect(Red, {0, 0, 100, 100})})},
         {{{20, 20}, Red}, {{40, 50}, Red}, {{60, 20}, White}, {{40, 70}, White}}},
        {"a restored save brings back the transform and clip",
         {plusComment({plusHeader(false), plusRecord(0x4025, 0, Bytes().u32(7)), scaleWorld(3, 3),
                       plusRecord(0x4032, 0, Bytes().f32(0).f32(0).f32(5).f32(5)),
                       plusRecord(0x4026, 0, Bytes().u32(7)), fillRect(Red, {60, 60, 20, 20})})},
         {{{70, 70}, Red}, {{10, 10}, White}}},
        {"a metafile image's source rectangle counts in its own bounding box units",
         {plusComment({plusHeader(false), [] {
              // A placeable file 200 units square, a red rectangle (40,40)-(120,120) in it.
              const QByteArray inner = wmf({wmfBrush(Red), wmfSelect(0), wmfPen(PS_NULL, 0, Qt::black), wmfSelect(1),
                                            wmfRectangle(40, 40, 120, 120)},
                                           {0, 0, 200, 200}, 192);
              // Embeds the whole inner file behind its byte count, as object 6, which the draw
              // record names in its flags. That record maps 200 units to 50 pixels, a quarter, so
              // 40 lands on 10 and 120 on 30.
              return plusRecord(0x4008, 0x0506, Bytes().u32(GraphicsVersion).u32(2).u32(2)
                                                    .u32(quint32(inner.size())).raw(inner));
          }(),
                       // All of it onto (0,0)-(50,50): the rectangle lands on (10,10)-(30,30).
                       plusRecord(0x401A, 0x0006, Bytes().u32(0).i32(2).f32(0).f32(0).f32(200).f32(200)
                                                      .f32(0).f32(0).f32(50).f32(50))})},
         {{{20, 20}, Red}, {{35, 35}, White}, {{5, 5}, White}, {{60, 60}, White}}},
        {"a brush object continued over two records",
         {plusComment({plusHeader(false),
                       plusRecord(0x4008, 0x8105, Bytes().u32(12).u32(GraphicsVersion).u32(0)),
                       plusRecord(0x4008, 0x8105, Bytes().u32(12).u32(argb(Blue))),
                       plusRecord(0x400A, 0, Bytes().u32(5).u32(1).f32(20).f32(20).f32(20).f32(20))})},
         {{{30, 30}, Blue}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectPixels(render(emf(c.records)), c.pixels);
    }
}

// Passing needs more than coming through without a crash. The red fill must land in its own place,
// so an infinite transform or an unmatched restore must leave no trace in the state, and (10,10)
// must stay white, so a damaged record must not paint there either.
TEST(EmfPlusPlay, DamagedRecordsArePassedOverAndTheRestPlays)
{
    // Each row's records come between the header and a red fill of (20,30)-(60,70).
    struct Case {
        const char *name;
        QList<QByteArray> bad;
    };
    // The numbers are picked to upset size arithmetic as well as plain range checks. 0x10000000
    // points of 8 bytes make 0x80000000 bytes, one more than a signed 32-bit size holds; 50,000 x
    // 50,000 is 2.5 billion pixels, above the same limit; and INT32_MIN has no positive
    // counterpart in 32 bits, so negating such a stride overflows.
    const Case cases[] = {
        {"points beyond the record", {plusRecord(0x400C, 0x8000, Bytes().u32(argb(Blue)).u32(0x10000000))}},
        {"rectangle count beyond the record", {plusRecord(0x400A, 0x8000, Bytes().u32(argb(Blue)).u32(0xFFFFFFFF))}},
        {"drawing with objects never defined",
         {plusRecord(0x4014, 0x0003, Bytes().u32(9)), plusRecord(0x4015, 0x0004, Bytes().u32(9)),
          plusRecord(0x401C, 0x0001, Bytes().u32(0).u32(0).u32(1).f32(0).f32(0).f32(0).f32(0).u16('x'))}},
        {"object of an unknown type", {plusRecord(0x4008, 0x7F01, Bytes().u32(GraphicsVersion))}},
        {"continued object claiming more than it sends",
         {plusRecord(0x4008, 0x8101, Bytes().u32(0x7FFFFFFF).u32(GraphicsVersion))}},
        {"path with a billion points", {plusRecord(0x4008, 0x0302, Bytes().u32(GraphicsVersion).u32(1000000000).u32(0))}},
        {"region nested without end",
         {plusRecord(0x4008, 0x0402, [] {
              Bytes b;
              b.u32(GraphicsVersion).u32(200);
              // Each word opens one more node inside the one before and no leaf ever follows, so
              // the data ends with all 200 still incomplete. A reader that recurses for each node
              // goes as deep as the data lets it.
              for (int i = 0; i < 200; ++i)
                  b.u32(1);
              return b;
          }())}},
        {"bitmap of two billion pixels",
         {plusRecord(0x4008, 0x0503, Bytes().u32(GraphicsVersion).u32(1).i32(50000).i32(50000).i32(200000)
                                         .u32(0x0026200A).u32(0))}},
        {"bitmap stride INT32_MIN",
         {plusRecord(0x4008, 0x0503, Bytes().u32(GraphicsVersion).u32(1).i32(1).i32(1).i32(INT32_MIN)
                                         .u32(0x0026200A).u32(0).u32(0))}},
        {"metafile image 10^30 pixels wide and 10^-30 high",
         {plusRecord(0x4008, 0x0506, [] {
              // This inner file is well formed; what is out of range is the target rectangle of
              // the draw record after it. Its fill is blue, so anything it paints at the checked
              // white point shows up.
              const QByteArray inner = wmf({wmfBrush(Blue), wmfSelect(0), wmfRectangle(0, 0, 200, 200)},
                                           {0, 0, 200, 200}, 192);
              return Bytes().u32(GraphicsVersion).u32(2).u32(2).u32(quint32(inner.size())).raw(inner);
          }()),
          plusRecord(0x401A, 0x0006, Bytes().u32(0).i32(2).f32(0).f32(0).f32(200).f32(200)
                                         .f32(0).f32(0).f32(1e30f).f32(1e-30f))}},
        {"transform with infinity", {plusRecord(0x402A, 0, Bytes().f32(INFINITY).f32(0).f32(0).f32(1).f32(0).f32(0))}},
        {"restore without save", {plusRecord(0x4026, 0, Bytes().u32(3)), plusRecord(0x4029, 0, Bytes().u32(4))}},
        {"record size past its comment", {plusRecord(0x400A, 0x8000, Bytes().u32(0))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> comment{plusHeader(false)};
        comment += c.bad;
        // The last row's record claims more bytes than the comment holds: what follows
        // it in that comment is lost, so the fill comes in a comment of its own.
        QByteArray damaged = plusComment(comment);
        // Finds the size field of the record after the header: 12 bytes of comment record header,
        // 4 of EMF+ signature, the 28-byte header record, then 4 for type and flags, which is
        // offset 48. The size becomes 4,096. A change to what precedes that record moves the
        // offset, and renaming the row here or in the table leaves it undamaged. The view makes
        // this a comparison of text, not of pointers.
        if (QByteArrayView(c.name) == "record size past its comment")
            qToLittleEndian<quint32>(0x1000, damaged.data() + 12 + 4 + 28 + 4);
        // The second comment has no header of its own. Its fill draws on the strength of the one
        // in the damaged comment, so that header must have survived what came after it.
        const QImage image = render(emf({damaged, plusComment({fillRect(Red, {20, 30, 40, 40})})}));
        expectPixels(image, {{{40, 50}, Red}, {{10, 10}, White}});
    }
}

TEST(EmfPlusPlay, FillsAreCountedAgainstTheWorkBudget)
{
    // 400,000 rectangles over the whole picture: 800,000 edges crossing every row, 80
    // million crossings, far past what one play may do.
    Bytes rects;
    rects.u32(argb(Red)).u32(400000);
    for (int i = 0; i < 400000; ++i)
        rects.f32(0).f32(0).f32(100).f32(100);
    const auto many = mf::parse(emf({plusComment({plusHeader(false), plusRecord(0x400A, 0x8000, rects)})}));
    ASSERT_TRUE(many);
    const QRect target(0, 0, 100, 100);
    // The cost is worked out without a painter. The second call below takes its limit from this
    // result, not from a fixed number, so it keeps testing the stop when the weights behind the
    // work figure change.
    const mf::PlayCost cost = mf::predict(**many, target, 1, {});
    EXPECT_GE(cost.crossings, 8e7) << "have work " << cost.work << ": the fill was not counted";
    EXPECT_TRUE(mf::predict(**many, target, 1, {cost.work / 2}).stopped) << "a play within half its cost went on";

    // Combining clip paths is counted as it walks both: a path of 2,000 points
    // intersected with itself walks 4,000 elements, though nothing is drawn with it.
    Bytes zigzag;
    // An open zigzag between x = 10 and x = 90, creeping down from y = 0 to 99.95. The type bytes
    // follow the points, one for each: 0 starts the figure and 1 draws a line. 2,000 of them are a
    // multiple of four, so no padding is added, unlike the three-point triangle above, which
    // carries an extra byte.
    zigzag.u32(GraphicsVersion).u32(2000).u32(0);
    for (int i = 0; i < 2000; ++i)
        zigzag.f32(float(i % 2 ? 90 : 10)).f32(float(i) / 20);
    for (int i = 0; i < 2000; ++i)
        zigzag.u8(i == 0 ? 0 : 1);
    mf::PlayCost clipped;
    // The first clip record replaces the clip with path 1 and the second intersects the same path
    // with it: 2,000 elements on each side. This goes through play, where the check above used
    // predict, so the count must be kept there too.
    render(emf({plusComment({plusHeader(false), plusRecord(0x4008, 0x0301, zigzag), plusRecord(0x4033, 0x0001),
                             plusRecord(0x4033, 0x0101)})}),
           &clipped);
    EXPECT_GE(clipped.clipElements, 4000) << "the combination was not counted";

    mf::PlayCost small;
    // The opposite end of the scale: one fill of 40 x 40, or 1,600 pixels, has to run to its end
    // under the default limits and still be charged for.
    const QImage image = render(emf({plusComment({plusHeader(false), fillRect(Red, {20, 20, 40, 40})})}), &small);
    EXPECT_FALSE(small.stopped);
    EXPECT_GT(small.work, 0) << "a fill's pixels cost work";
}

} // namespace
