/*
 * Tests parsing and playback from end to end with metafiles built in memory. Nearly all tests are
 * tables: a row builds the bytes, render parses them and plays them onto a white image, and
 * expectPixels compares chosen pixels with exact colours. Size, text and refusal tests ask the
 * parsed document or the parse error directly instead. The last two tests separate two kinds of
 * damage: a broken structure refuses the whole file, while a bad record inside a sound file is
 * skipped and the rest still plays.
 */
#include "MetafileBuilder.h"

#include "picture/metafile/Charset.h"
#include "picture/metafile/Metafile.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace metafiletest;
namespace mf = picture::metafile;
using picture::Refusal;

namespace {

const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Green(0, 255, 0);

// Uses EXPECT because ASSERT works only in functions that return void. A rejected file therefore
// gives a blank white image and the test goes on, so checks that want white can still pass; the
// message about the rejection is what counts then.
QImage render(const QByteArray &bytes, QSize size = {100, 100})
{
    // The format has no transparency, so the colours read back are opaque and compare equal to
    // plain colours such as Red.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto document = mf::parse(bytes);
    EXPECT_TRUE(document) << "the built metafile was rejected";
    if (!document)
        return image;
    QPainter painter(&image);
    // The picture is stretched over the whole image, so a size other than the picture's own tests
    // the scaling to the target.
    mf::play(**document, painter, image.rect());
    return image;
}

std::string describe(QColor c)
{
    return c.name().toStdString();
}

struct PixelCheck {
    QPoint at;
    QColor want;
};

// The comparison has no tolerance: a point on a blended edge would match neither colour, so choose
// points clearly inside or outside a shape. They must also lie within the image.
void expectPixels(const QImage &image, std::initializer_list<PixelCheck> checks)
{
    for (const PixelCheck &check : checks) {
        const QColor have = image.pixelColor(check.at);
        EXPECT_EQ(have, check.want) << "at (" << check.at.x() << ", " << check.at.y() << ") have "
                                    << describe(have) << ", want " << describe(check.want);
    }
}

int nonWhitePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // The mask drops the alpha byte, so white is recognised by its colour alone.
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    }
    return count;
}

// A red rectangle (20,30)-(60,70) with no outline, in a 100 x 100 picture.
QByteArray redRectangleEmf()
{
    // Index 1 is the first usable one, as index 0 is reserved in the enhanced object table. The
    // null pen is a stock object and takes no index.
    return emf({emfBrush(1, Red), emfSelect(1), emfNullPen(), emfRectangle(20, 30, 60, 70)});
}
QByteArray redRectangleWmf()
{
    // These records name no index: an object takes the lowest free slot, so the brush is 0 and the
    // pen is 1. Adding an object in front would shift both numbers.
    return wmf({wmfBrush(Red), wmfSelect(0), wmfPen(PS_NULL, 0, Qt::black), wmfSelect(1), wmfRectangle(20, 30, 60, 70)});
}

TEST(MetafilePlay, RedRectangleLandsWhereTheTargetMapsIt)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize target;
    };
    // The twips row uses 1440 units to the inch. At 96 pixels per inch that is 15 units per pixel,
    // so the box of 1500 is 100 pixels wide and 300, 450, 900, 1050 become 20, 30, 60, 70.
    const Case cases[] = {
        {"enhanced, target as large as the picture", redRectangleEmf(), {100, 100}},
        {"enhanced, stretched without keeping proportions", redRectangleEmf(), {200, 300}},
        {"placeable, target as large as the picture", redRectangleWmf(), {100, 100}},
        {"placeable, stretched without keeping proportions", redRectangleWmf(), {200, 300}},
        {"placeable in twips", wmf({wmfBrush(Red), wmfSelect(0), wmfPen(PS_NULL, 0, Qt::black), wmfSelect(1),
                                    wmfRectangle(300, 450, 900, 1050)}, {0, 0, 1500, 1500}, 1440),
         {100, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = render(c.bytes, c.target);
        const double sx = c.target.width() / 100.0;
        const double sy = c.target.height() / 100.0;
        // Check points are written in picture pixels and scaled to the target. At 200 x 300 the
        // point (22, 32) becomes (44, 96), still inside a rectangle that now starts at (40, 90).
        auto at = [&](double x, double y) { return QPoint(int(x * sx), int(y * sy)); };
        expectPixels(image, {{at(40, 50), Red}, {at(22, 32), Red}, {at(58, 68), Red},
                             {at(17, 50), Qt::white}, {at(63, 50), Qt::white},
                             {at(40, 27), Qt::white}, {at(40, 73), Qt::white}});
    }
}

TEST(MetafileSize, ComesFromBoundsOrBoundingBox)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QSize want;
    };
    // Enhanced bounds include their last pixel, so 0 to 36 is a width of 37. Placeable boxes are
    // converted at 96 pixels per inch: 200 units at 192 per inch give 100, and a twips box 1440
    // wide gives 96 wherever it starts.
    const Case cases[] = {
        {"enhanced: inclusive device bounds", emf({}, {37, 53}), {37, 53}},
        {"placeable at 96 units per inch", wmf({}, {0, 0, 296, 476}, 96), {296, 476}},
        {"placeable at 192 units per inch", wmf({}, {0, 0, 200, 100}, 192), {100, 50}},
        {"placeable in twips, box not at origin", wmf({}, {-720, 100, 1440, 2880}, 1440), {96, 192}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = mf::parse(c.bytes);
        ASSERT_TRUE(document);
        EXPECT_EQ(mf::size(**document), c.want);
    }
}

TEST(MetafilePlay, SaveAndRestoreBringBackTheDeviceContext)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QColor want;
    };
    // Each state gets its own brush colour, so the colour of the final rectangle tells which saved
    // state is current. The three brush records are joined into one list entry and always take the
    // indices 1 to 3.
    const QByteArray brushes = emfBrush(1, Red) + emfBrush(2, Green) + emfBrush(3, Blue);
    // The null pen is selected again after the restore, because a restore brings back the pen of
    // the saved state along with its brush.
    const QByteArray rect = emfNullPen() + emfRectangle(20, 30, 60, 70);
    // In the rows about the limit, 1023 saves hold green and the 1024th holds red; blue is
    // selected and the next save is dropped. The first -1 cancels the dropped save and leaves
    // blue, the second reaches red. A player that forgot the dropped save would reach green
    // instead. In the placeable row the positive index 1 counts from the oldest save, which holds
    // the red brush, past the newer one with green.
    const Case cases[] = {
        {"-1 restores the state of the last save",
         emf({brushes, emfSelect(1), emfSaveDc(), emfSelect(3), emfRestoreDc(-1), rect}), Red},
        {"-2 goes back two saves",
         emf({brushes, emfSelect(1), emfSaveDc(), emfSelect(2), emfSaveDc(), emfSelect(3), emfRestoreDc(-2), rect}),
         Red},
        {"two -1 restores pop one save each",
         emf({brushes, emfSelect(1), emfSaveDc(), emfSelect(2), emfSaveDc(), emfSelect(3), emfRestoreDc(-1),
              emfRestoreDc(-1), rect}),
         Red},
        {"restoring more saves than exist changes nothing",
         emf({brushes, emfSelect(1), emfSaveDc(), emfSelect(3), emfRestoreDc(-5), rect}), Blue},
        {"the brush survives deleting it while selected",
         emf({brushes, emfSelect(1), emfRecord(EMR_DELETEOBJECT, Bytes().u32(1)), rect}), Red},
        // The nesting limit is 1024 saves: a 1025th is dropped, yet counted.
        {"a dropped save still counts: -1 then -1 reach the last kept save",
         emf({brushes, emfSelect(2), QList<QByteArray>(1023, emfSaveDc()).join(), emfSelect(1), emfSaveDc(),
              emfSelect(3), emfSaveDc(), emfRestoreDc(-1), emfRestoreDc(-1), rect}),
         Red},
        {"restoring a dropped save keeps the current state",
         emf({brushes, emfSelect(1), QList<QByteArray>(1024, emfSaveDc()).join(), emfSelect(3), emfSaveDc(),
              emfRestoreDc(-1), rect}),
         Blue},
        {"-2 across a dropped save",
         emf({brushes, emfSelect(2), QList<QByteArray>(1023, emfSaveDc()).join(), emfSelect(1), emfSaveDc(),
              emfSelect(3), emfSaveDc(), emfRestoreDc(-2), rect}),
         Red},
        {"placeable: absolute index 1 is the first save",
         wmf({wmfBrush(Red), wmfBrush(Green), wmfBrush(Blue), wmfPen(PS_NULL, 0, Qt::black), wmfSelect(3), wmfSelect(0),
              wmfRecord(META_SAVEDC), wmfSelect(1), wmfRecord(META_SAVEDC), wmfSelect(2), wmfRecord(META_RESTOREDC, Bytes().i16(1)),
              wmfRectangle(20, 30, 60, 70)}),
         Red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectPixels(render(c.bytes), {{{40, 50}, c.want}});
    }
}

TEST(MetafilePlay, WorldTransformAndMapModesPlaceTheRectangle)
{
    // Every row draws a red rectangle that must land on (10,5)-(30,25).
    struct Case {
        const char *name;
        QList<QByteArray> setup;
        QRect logical;
    };
    // The rows reach the same place by different sums. Set world: 0 to 10 doubled plus (10, 5)
    // gives 10 to 30 and 5 to 25. Anisotropic: x * 0.1 takes 100 to 300 to the same edges, and y *
    // 0.05 takes 100 to 500 to 5 and 25. Isotropic: the scales 0.1 and 0.2 both become 0.1. Low
    // metric: a tenth of a millimetre is one pixel on the reference device, and y is negated. The
    // identity row carries a matrix of zeros, which must not be used.
    const Case cases[] = {
        {"set world transform", {emfXform(EMR_SETWORLDTRANSFORM, 2, 0, 0, 2, 10, 5)}, {0, 0, 10, 10}},
        {"modify: left multiply applies the new transform first",
         {emfXform(EMR_SETWORLDTRANSFORM, 1, 0, 0, 1, 10, 5), emfXform(EMR_MODIFYWORLDTRANSFORM, 2, 0, 0, 2, 0, 0, MWT_LEFTMULTIPLY)}, {0, 0, 10, 10}},
        {"modify: right multiply applies it last",
         {emfXform(EMR_SETWORLDTRANSFORM, 2, 0, 0, 2, 0, 0), emfXform(EMR_MODIFYWORLDTRANSFORM, 1, 0, 0, 1, 10, 5, MWT_RIGHTMULTIPLY)}, {0, 0, 10, 10}},
        {"modify: identity resets", {emfXform(EMR_SETWORLDTRANSFORM, 5, 0, 0, 5, 0, 0), emfXform(EMR_MODIFYWORLDTRANSFORM, 0, 0, 0, 0, 0, 0, MWT_IDENTITY)},
         {10, 5, 20, 20}},
        {"a singular world transform is ignored", {emfXform(EMR_SETWORLDTRANSFORM, 0, 0, 0, 0, 50, 50)}, {10, 5, 20, 20}},
        {"anisotropic window and viewport",
         {emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_ANISOTROPIC)), emfRecord(EMR_SETWINDOWEXTEX, Bytes().i32(1000).i32(2000)),
          emfRecord(EMR_SETVIEWPORTEXTEX, Bytes().i32(100).i32(100))},
         {100, 100, 200, 400}},
        {"isotropic keeps the smaller scale on both axes",
         {emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_ISOTROPIC)), emfRecord(EMR_SETWINDOWEXTEX, Bytes().i32(1000).i32(500)),
          emfRecord(EMR_SETVIEWPORTEXTEX, Bytes().i32(100).i32(100))},
         {100, 50, 200, 200}},
        {"low metric: tenths of a millimetre, y up",
         {emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_LOMETRIC))}, {10, -5, 20, -20}},
        {"window origin moves the picture",
         {emfRecord(EMR_SETWINDOWORGEX, Bytes().i32(-10).i32(-5))}, {0, 0, 20, 20}},
        {"viewport origin moves the picture",
         {emfRecord(EMR_SETVIEWPORTORGEX, Bytes().i32(10).i32(5))}, {0, 0, 20, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> records = c.setup;
        // The far corner is left plus width and top plus height, which also works for the negative
        // height of the low metric row: -5 - 20 = -25, drawn at 25.
        records << emfBrush(1, Red) << emfSelect(1) << emfNullPen()
                << emfRectangle(c.logical.left(), c.logical.top(), c.logical.left() + c.logical.width(),
                                c.logical.top() + c.logical.height());
        const QImage image = render(emf(records));
        // The red points lie two pixels inside two opposite corners and in the middle; the white
        // points lie three pixels outside each edge. A wrong shift or scale on either axis
        // therefore fails at least one of them.
        expectPixels(image, {{{12, 7}, Red}, {{28, 23}, Red}, {{20, 15}, Red},
                             {{7, 15}, Qt::white}, {{33, 15}, Qt::white}, {{20, 2}, Qt::white},
                             {{20, 28}, Qt::white}});
    }
}

QByteArray clipRect(quint32 type, int l, int t, int r, int b)
{
    return emfRecord(type, Bytes().rect(l, t, r, b));
}

// EMR_EXTSELECTCLIPRGN with a region of the rectangles.
QByteArray region(quint32 mode, const QList<QRect> &rects)
{
    Bytes data;
    // The region header is 32 bytes: its own size, the type, the number of rectangles, their size
    // at 16 bytes each and a bounding box. With one rectangle the region data is 48 bytes, the
    // length that the record states in front of the mode.
    data.u32(32).u32(1).u32(quint32(rects.size())).u32(quint32(rects.size() * 16)).rect(0, 0, 100, 100);
    for (const QRect &r : rects)
        data.rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    return emfRecord(EMR_EXTSELECTCLIPRGN, Bytes().u32(quint32(data.data().size())).u32(mode).raw(data.data()));
}

TEST(MetafilePlay, ClippingLimitsWhatIsDrawn)
{
    struct Case {
        const char *name;
        QList<QByteArray> clip;
        QList<QPoint> red;
        QList<QPoint> white;
    };
    // Each row changes the clip before anything is drawn and names points that must be painted and
    // points that must stay white. The offset row moves 0 to 20 by 50, leaving 50 to 70. In the
    // last row the mapping enlarges ten times, so a clip of 2 to 5 covers the pixels 20 to 50;
    // going back to text mode must not move it, because a clip is fixed on the device when it is
    // set.
    const Case cases[] = {
        {"intersect a rectangle", {clipRect(EMR_INTERSECTCLIPRECT, 20, 20, 50, 50)}, {{35, 35}}, {{10, 10}, {70, 70}}},
        {"exclude a rectangle", {clipRect(EMR_EXCLUDECLIPRECT, 20, 20, 50, 50)}, {{10, 10}, {70, 70}}, {{35, 35}}},
        {"two intersections narrow it", {clipRect(EMR_INTERSECTCLIPRECT, 0, 0, 50, 50), clipRect(EMR_INTERSECTCLIPRECT, 25, 25, 100, 100)},
         {{40, 40}}, {{10, 10}, {60, 60}}},
        {"region replaces it", {clipRect(EMR_INTERSECTCLIPRECT, 0, 0, 10, 10), region(RGN_COPY, {{60, 60, 30, 30}})},
         {{75, 75}}, {{5, 5}, {35, 35}}},
        {"region ORed in", {clipRect(EMR_INTERSECTCLIPRECT, 0, 0, 10, 10), region(RGN_OR, {{60, 60, 30, 30}})},
         {{5, 5}, {75, 75}}, {{35, 35}}},
        {"copying no region ends clipping", {clipRect(EMR_INTERSECTCLIPRECT, 0, 0, 10, 10), emfRecord(EMR_EXTSELECTCLIPRGN, Bytes().u32(0).u32(RGN_COPY))},
         {{5, 5}, {75, 75}}, {}},
        {"a path becomes the clip",
         {emfRecord(EMR_BEGINPATH), emfRectangle(10, 10, 40, 40), emfRecord(EMR_ENDPATH), emfRecord(EMR_SELECTCLIPPATH, Bytes().u32(RGN_COPY))},
         {{25, 25}}, {{60, 60}, {5, 5}}},
        {"offset moves it", {clipRect(EMR_INTERSECTCLIPRECT, 0, 0, 20, 20), emfRecord(EMR_OFFSETCLIPRGN, Bytes().i32(50).i32(50))},
         {{60, 60}}, {{10, 10}}},
        {"restoring the context restores the clip",
         {emfSaveDc(), clipRect(EMR_INTERSECTCLIPRECT, 0, 0, 20, 20), emfRestoreDc(-1)}, {{10, 10}, {60, 60}}, {}},
        {"the clip follows the mapping when set",
         {emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_ANISOTROPIC)), emfRecord(EMR_SETWINDOWEXTEX, Bytes().i32(10).i32(10)),
          emfRecord(EMR_SETVIEWPORTEXTEX, Bytes().i32(100).i32(100)), clipRect(EMR_INTERSECTCLIPRECT, 2, 2, 5, 5), emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_TEXT))},
         {{35, 35}}, {{10, 10}, {60, 60}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> records = c.clip;
        // The rectangle covers the whole picture, so whatever stays white was held back by the
        // clip. The brush and pen are selected after the clip records, where a restore among those
        // cannot undo the selection.
        records << emfBrush(1, Red) << emfSelect(1) << emfNullPen() << emfRectangle(0, 0, 100, 100);
        const QImage image = render(emf(records));
        for (const QPoint &p : c.red)
            expectPixels(image, {{p, Red}});
        for (const QPoint &p : c.white)
            expectPixels(image, {{p, Qt::white}});
    }

    SCOPED_TRACE("placeable: intersect and exclude");
    // Parameters are bottom, right, top, left. The clip is 20 to 50 with a hole from 30 to 40:
    // (25, 25) lies in the ring that is left and (35, 35) in the hole.
    const QImage image = render(wmf({wmfRecord(META_INTERSECTCLIPRECT, Bytes().i16(50).i16(50).i16(20).i16(20)),
                                     wmfRecord(META_EXCLUDECLIPRECT, Bytes().i16(40).i16(40).i16(30).i16(30)),
                                     wmfBrush(Red), wmfSelect(0), wmfPen(PS_NULL, 0, Qt::black), wmfSelect(1),
                                     wmfRectangle(0, 0, 100, 100)}));
    expectPixels(image, {{{25, 25}, Red}, {{35, 35}, Qt::white}, {{10, 10}, Qt::white}, {{60, 60}, Qt::white}});
}

// The painter's clip is set again before the first drawing after any change: each row
// draws green over everything, changes the clip, then draws red over everything.
TEST(MetafilePlay, AClipChangedBetweenDrawingsTakesEffect)
{
    struct Case {
        const char *name;
        QList<QByteArray> before; // records before the green drawing
        QList<QByteArray> change;
        QList<QPoint> red;
        QList<QPoint> green;
    };
    // A clip left over from the green drawing would show as green where red is wanted, or as red
    // where green must survive. In the offset row green reaches only 0 to 20 and red only 50 to
    // 70, so both points also prove that each drawing used its own clip.
    const Case cases[] = {
        {"intersect a rectangle", {}, {clipRect(EMR_INTERSECTCLIPRECT, 20, 20, 50, 50)}, {{35, 35}}, {{10, 10}}},
        {"exclude a rectangle", {}, {clipRect(EMR_EXCLUDECLIPRECT, 20, 20, 50, 50)}, {{10, 10}}, {{35, 35}}},
        {"offset the clip", {clipRect(EMR_INTERSECTCLIPRECT, 0, 0, 20, 20)},
         {emfRecord(EMR_OFFSETCLIPRGN, Bytes().i32(50).i32(50))}, {{60, 60}}, {{10, 10}}},
        {"select a region", {}, {region(RGN_COPY, {{60, 60, 30, 30}})}, {{75, 75}}, {{35, 35}}},
        {"select a path",
         {},
         {emfRecord(EMR_BEGINPATH), emfRectangle(10, 10, 40, 40), emfRecord(EMR_ENDPATH),
          emfRecord(EMR_SELECTCLIPPATH, Bytes().u32(RGN_COPY))},
         {{25, 25}},
         {{60, 60}}},
        {"restore the context", {emfSaveDc(), clipRect(EMR_INTERSECTCLIPRECT, 0, 0, 20, 20)}, {emfRestoreDc(-1)},
         {{10, 10}, {60, 60}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> records = {emfBrush(1, Green), emfBrush(2, Red), emfNullPen()};
        // The red brush is selected after the change, since restoring the context brings back the
        // green one. The null pen was selected before the save and survives the restore.
        records << c.before << emfSelect(1) << emfRectangle(0, 0, 100, 100) << c.change << emfSelect(2)
                << emfRectangle(0, 0, 100, 100);
        const QImage image = render(emf(records));
        for (const QPoint &p : c.red)
            expectPixels(image, {{p, Red}});
        for (const QPoint &p : c.green)
            expectPixels(image, {{p, Green}});
    }
}

TEST(MetafileText, EightBitTextIsDecodedByTheFontCharacterSet)
{
    // The face name is passed with its length, 12, so that its terminating zero is kept; built
    // from the literal alone it would lose it. The height of -20 asks for characters 20 units high
    // rather than a cell of that height.
    auto wmfFont = [](quint8 charset) {
        return wmfRecord(META_CREATEFONTINDIRECT, Bytes().i16(-20).i16(0).i16(0).i16(0).i16(400).u8(0).u8(0).u8(0).u8(charset)
                                     .u8(0).u8(0).u8(0).u8(0).raw(QByteArray("DejaVu Sans\0", 12)));
    };
    auto wmfTextOut = [](const QByteArray &text) {
        Bytes b;
        // The length is that of the text alone. Text of odd length, such as the five Greek
        // letters, gets a filler byte before the coordinates, which must start on a whole word.
        // The coordinates come last, y before x.
        b.u16(quint16(text.size())).raw(text);
        if (text.size() % 2)
            b.u8(0);
        return wmfRecord(META_TEXTOUT, b.i16(50).i16(10));
    };
    auto wmfExtTextOut = [](const QByteArray &text) {
        Bytes b;
        // Here the coordinates come first, then the length and the options. With no option set, no
        // rectangle follows and the text starts at once.
        b.i16(50).i16(10).i16(qint16(text.size())).u16(0).raw(text);
        if (text.size() % 2)
            b.u8(0);
        // One advance for each byte of text, behind the filler. Were they taken as characters, the
        // decoded string would be longer than the one wanted.
        for (qsizetype i = 0; i < text.size(); ++i)
            b.i16(8);
        return wmfRecord(META_EXTTEXTOUT, b);
    };
    auto emfFont = [](quint8 charset) {
        Bytes b;
        b.u32(1).i32(-20).i32(0).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(charset).u8(0).u8(0).u8(0).u8(0);
        // The name field is always 32 UTF-16 units, so the five letters are followed by zeros up
        // to its end.
        for (int i = 0; i < 32; ++i)
            b.u16(i < 5 ? u"Arial"[i] : 0);
        // Creating and selecting are joined into one list entry, so a row needs only one call to
        // switch to the character set.
        return emfRecord(EMR_EXTCREATEFONTINDIRECTW, b) + emfSelect(1);
    };
    auto emfText = [](quint32 type, const QByteArray &text, quint32 chars) {
        Bytes b;
        b.rect(0, 0, 0, 0).u32(1).f32(1).f32(1);
        // The text begins at 76: 8 bytes of type and size, 28 of bounds, mode and scales, and 40
        // of text fields. The zero at the end is the offset of the advances, so none are given.
        b.i32(10).i32(50).u32(chars).u32(76).u32(0).rect(0, 0, 0, 0).u32(0);
        return emfRecord(type, b.raw(text));
    };
    const QByteArray czech("P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd");
    const QString czechText = QStringLiteral("Příliš žluťoučký");
    const QString utf16 = QStringLiteral("Žluťoučký kůň");
    // Two bytes for each UTF-16 unit. The record wants the number of units, not bytes, which is
    // why the row passes utf16.size().
    const QByteArray utf16Bytes(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);

    struct Case {
        const char *name;
        QByteArray bytes;
        QString want;
    };
    // Types 83 and 84 are the 8-bit and the wide form of the same record. The Western row ends in
    // byte 0x80, which is the euro sign in Windows-1252 but a control character in Latin-1, so
    // decoding as Latin-1 would fail. The row with two fonts selects both and expects the second
    // one's set. The wide row selects the east European set to show that it is not applied.
    const Case cases[] = {
        {"placeable TEXTOUT, east European set", wmf({wmfFont(238), wmfSelect(0), wmfTextOut(czech)}), czechText},
        {"placeable EXTTEXTOUT with advances, east European set",
         wmf({wmfFont(238), wmfSelect(0), wmfExtTextOut(czech)}), czechText},
        {"placeable, Greek set", wmf({wmfFont(161), wmfSelect(0), wmfTextOut("\xc1\xe8\xde\xed\xe1")}),
         QStringLiteral("Αθήνα")},
        {"placeable, the set of the font selected last",
         wmf({wmfFont(238), wmfFont(204), wmfSelect(0), wmfSelect(1), wmfTextOut("\xcc\xe8\xf0")}),
         QStringLiteral("Мир")},
        {"enhanced ANSI text, Russian set", emf({emfFont(204), emfText(83, "\xcf\xf0\xe8\xe2\xe5\xf2", 6)}),
         QStringLiteral("Привет")},
        {"enhanced ANSI text, Western set", emf({emfFont(0), emfText(83, "caf\xe9 \x80", 6)}),
         QStringLiteral("café €")},
        {"enhanced wide text ignores the set", emf({emfFont(238), emfText(84, utf16Bytes, quint32(utf16.size()))}),
         utf16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = mf::parse(c.bytes);
        ASSERT_TRUE(document);
        EXPECT_EQ(mf::texts(**document), QStringList{c.want});
        // The look of the text depends on the fonts installed, so the test asks only for some ink
        // and leaves shapes and places alone.
        EXPECT_GT(nonWhitePixels(render(c.bytes)), 20) << "the text left no ink";
    }
}

TEST(MetafileText, CharacterSetsMapToTheirCodePages)
{
    struct Case {
        const char *name;
        int charset;
        QByteArray bytes;
        QString want;
    };
    // The same byte appears under several sets to prove that the set decides: 0xD0 is Ğ in the
    // Turkish row and Š in the Baltic one, 0xC0 is А in the Russian row and Ą in the Baltic one.
    // Bytes below 0x80 must come out unchanged, and a number without a known table must still give
    // text.
    const Case cases[] = {
        {"ANSI", 0, "\x80\x8a\xe9", QStringLiteral("€Šé")},
        {"east European", 238, "\x8a\x9d\xf8\xf9", QStringLiteral("Šťřů")},
        {"Russian", 204, "\xc0\xff\xa8", QStringLiteral("АяЁ")},
        {"Greek", 161, "\xc1\xf9\xa2", QStringLiteral("ΑωΆ")},
        {"Turkish", 162, "\xd0\xfd\xde\xfe", QStringLiteral("ĞıŞş")},
        {"Baltic", 186, "\xc0\xe0\xd0", QStringLiteral("ĄąŠ")},
        {"ASCII passes through every set", 238, "Abc 123", QStringLiteral("Abc 123")},
        {"an unknown set falls back to Latin-1", 77, "\xe9", QStringLiteral("é")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mf::detail::decodeCharsetText(c.bytes, c.charset), c.want);
    }
}

TEST(MetafileBitmap, RasterOperationsCombineSourceAndDestination)
{
    // The bits of the two colours overlap in part in each channel, so the operations give
    // different results. In red, 0xCC and 0xF0 give 0xC0 for and, 0xFC for or, 0x3C for exclusive
    // or, and 0x0F for the inverted source.
    const QColor background(0xCC, 0x55, 0xF0);
    const QColor source(0xF0, 0x0F, 0x3C);
    // The four pixels are equal, so enlarging the bitmap from 2 x 2 to 40 x 40 cannot bring in
    // other colours.
    const Dib dib = dib24({{source, source}, {source, source}});
    struct Case {
        const char *name;
        quint32 rop;
        QColor want;
    };
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, source},
        {"SRCAND", SRCAND, QColor(0xC0, 0x05, 0x30)},
        {"SRCPAINT", SRCPAINT, QColor(0xFC, 0x5F, 0xFC)},
        {"SRCINVERT", SRCINVERT, QColor(0x3C, 0x5A, 0xCC)},
        {"NOTSRCCOPY", NOTSRCCOPY, QColor(0x0F, 0xF0, 0xC3)},
        {"destination unchanged", DSTCOPY, background},
        {"PATCOPY fills with the brush", PATCOPY, Blue},
        {"BLACKNESS", BLACKNESS, Qt::black},
        {"WHITENESS", WHITENESS, Qt::white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The background is painted with brush 1, then blue is selected before the blit, so
        // PATCOPY has a brush that differs from both source and background. The points outside 20
        // to 60 show that the operation stays within its destination.
        const QImage image = render(emf({emfBrush(1, background), emfBrush(2, Blue), emfSelect(1), emfNullPen(),
                                         emfRectangle(0, 0, 100, 100), emfSelect(2),
                                         emfStretchDiBits(dib, {20, 20, 40, 40}, c.rop, {2, 2})}));
        expectPixels(image, {{{40, 40}, c.want}, {{10, 10}, background}, {{70, 70}, background}});
    }
}

TEST(MetafileBitmap, BottomUpDibIsDrawnUprightInBothKinds)
{
    // Four different colours show any mix-up: drawn upside down, blue would be at the top left;
    // mirrored, green would; with the bytes of a pixel read in the wrong order, red would turn
    // blue.
    const Dib dib = dib24({{Red, Green}, {Blue, Qt::black}});
    const QByteArray packed = dib.header + dib.bits;
    Bytes stretchDib;
    // The fields run backwards: operation, colour usage, source height, width, y and x, then
    // destination height, width, y and x. The pixel rows follow the bitmap header directly, so
    // this record has no offsets to state.
    stretchDib.u32(SRCCOPY).u16(0).i16(2).i16(2).i16(0).i16(0).i16(100).i16(100).i16(0).i16(0).raw(packed);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"enhanced STRETCHDIBITS", emf({emfStretchDiBits(dib, {0, 0, 100, 100}, SRCCOPY, {2, 2})})},
        {"placeable STRETCHDIB", wmf({wmfRecord(META_STRETCHDIB, stretchDib)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectPixels(render(c.bytes), {{{25, 25}, Red}, {{75, 25}, Green}, {{25, 75}, Blue}, {{75, 75}, Qt::black}});
    }
}

TEST(MetafileBitmap, PlaceableRasterRecordsAreReadByTheirType)
{
    // A STRETCHDIB always carries a bitmap, even when its record is as long as a
    // pattern-only blit would be: here its 8 bytes of bitmap are invalid and nothing
    // is drawn, where reading it as a pattern fill would paint the brush.
    Bytes stretchDib;
    // The destination is 80 x 80 at (10, 10), so both points checked below lie where a pattern
    // fill would leave blue.
    stretchDib.u32(PATCOPY).u16(0).i16(2).i16(2).i16(0).i16(0).i16(80).i16(80).i16(10).i16(10).u32(40).i32(2);
    const QByteArray bytes = wmf({wmfBrush(Blue), wmfSelect(0), wmfRecord(META_STRETCHDIB, stretchDib)});
    expectPixels(render(bytes), {{{45, 50}, Qt::white}, {{20, 20}, Qt::white}});

    SCOPED_TRACE("a pattern-only DIBBITBLT fills with the brush");
    // In the form without a bitmap, one unused word stands between the source position and the
    // destination size. It is the third zero here.
    const QByteArray patBlt = wmf({wmfBrush(Blue), wmfSelect(0),
                                   wmfRecord(META_DIBBITBLT, Bytes().u32(PATCOPY).i16(0).i16(0).i16(0).i16(80).i16(80)
                                                         .i16(10).i16(10))});
    expectPixels(render(patBlt), {{{45, 50}, Blue}, {{5, 5}, Qt::white}});
}

TEST(MetafileDraw, ShapesFillAndOutline)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        // The list does not own its points. They live as long as the `cases` array whose braces
        // create them, so a Case must not be copied to outlive it.
        std::initializer_list<PixelCheck> checks;
    };
    const QByteArray redBrush = emfBrush(1, Red) + emfSelect(1);
    // The lines of the star enclose (50, 55) twice and (50, 20) once: alternate fill leaves an
    // even count empty, winding fill paints any count but zero. The pie runs counterclockwise from
    // the right, (90, 50), to the top, (50, 10), so it covers the upper right quarter. The filled
    // path is the triangle below x + y = 100: (25, 25) is inside and (75, 75) is not. The ellipse
    // has radius 40, and (14, 14) is about 51 from its centre.
    const Case cases[] = {
        {"ellipse fills its box, not the corners",
         emf({redBrush, emfNullPen(), emfRecord(EMR_ELLIPSE, Bytes().rect(10, 10, 90, 90))}),
         {{{50, 50}, Red}, {{14, 14}, Qt::white}}},
        {"polygon16, alternate fill leaves the overlap of a self-crossing star empty",
         emf({redBrush, emfNullPen(),
              emfRecord(EMR_POLYGON16, Bytes().rect(0, 0, 0, 0).u32(5).i16(50).i16(5).i16(78).i16(95).i16(5).i16(35)
                                .i16(95).i16(35).i16(22).i16(95))}),
         {{{50, 55}, Qt::white}, {{50, 20}, Red}}},
        {"winding fill fills the overlap",
         emf({redBrush, emfNullPen(), emfRecord(EMR_SETPOLYFILLMODE, Bytes().u32(WINDING)),
              emfRecord(EMR_POLYGON16, Bytes().rect(0, 0, 0, 0).u32(5).i16(50).i16(5).i16(78).i16(95).i16(5).i16(35)
                                .i16(95).i16(35).i16(22).i16(95))}),
         {{{50, 55}, Red}}},
        {"thick pen outlines a rectangle with no fill",
         emf({emfPen(1, PS_SOLID, 6, Blue), emfSelect(1), emfSelect(NULL_BRUSH), emfRectangle(20, 20, 80, 80)}),
         {{{20, 50}, Blue}, {{50, 50}, Qt::white}}},
        {"line from MoveTo to LineTo",
         emf({emfPen(1, PS_SOLID, 4, Blue), emfSelect(1), emfRecord(EMR_MOVETOEX, Bytes().i32(10).i32(50)),
              emfRecord(EMR_LINETO, Bytes().i32(90).i32(50))}),
         {{{50, 50}, Blue}, {{50, 40}, Qt::white}, {{5, 50}, Qt::white}}},
        {"pie covers its quarter only",
         emf({redBrush, emfNullPen(), emfRecord(EMR_PIE, Bytes().rect(10, 10, 90, 90).i32(90).i32(50).i32(50).i32(10))}),
         {{{65, 35}, Red}, {{35, 65}, Qt::white}, {{35, 35}, Qt::white}}},
        {"path filled",
         emf({redBrush, emfNullPen(), emfRecord(EMR_BEGINPATH), emfRecord(EMR_MOVETOEX, Bytes().i32(10).i32(10)),
              emfRecord(EMR_POLYLINETO, Bytes().rect(0, 0, 0, 0).u32(2).i32(90).i32(10).i32(10).i32(90)), emfRecord(EMR_CLOSEFIGURE),
              emfRecord(EMR_ENDPATH), emfRecord(EMR_FILLPATH, Bytes().rect(0, 0, 0, 0))}),
         {{{25, 25}, Red}, {{75, 75}, Qt::white}}},
        {"a move inside a path starts a new figure, not a line from the last one",
         emf({emfPen(1, PS_SOLID, 4, Blue), emfSelect(1), emfRecord(EMR_BEGINPATH),
              emfRecord(EMR_MOVETOEX, Bytes().i32(10).i32(50)), emfRecord(EMR_LINETO, Bytes().i32(30).i32(50)),
              emfRecord(EMR_MOVETOEX, Bytes().i32(70).i32(50)), emfRecord(EMR_LINETO, Bytes().i32(90).i32(50)),
              emfRecord(EMR_ENDPATH), emfRecord(EMR_STROKEPATH, Bytes().rect(0, 0, 0, 0))}),
         {{{20, 50}, Blue}, {{50, 50}, Qt::white}, {{80, 50}, Blue}}},
        {"SetPixel",
         emf({emfRecord(EMR_SETPIXELV, Bytes().i32(40).i32(60).color(Red))}), {{{40, 60}, Red}, {{42, 60}, Qt::white}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectPixels(render(c.bytes), c.checks);
    }
}

TEST(MetafileDraw, DashesOfAGeometricPenThinnerThanAPixelFollowTheMapping)
{
    // Ten logical units to a pixel; a geometric pen half a pixel wide with dashes of
    // 100 units: 10 pixels on, 10 off, five dashes along the line at y = 50.
    struct Case {
        const char *name;
        quint32 style;
        QList<quint32> dashes;
        int minRuns, maxRuns;
    };
    // The first row has a period of 200 units, 20 pixels, so 5 dashes fit in 100 pixels. In the
    // second a width is 5 units: three on and one off are 20 units, 2 pixels, for about 50 dashes.
    // The ranges leave room for how partly covered pixels are counted.
    const Case cases[] = {
        {"user style of 100 on, 100 off", PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, {100, 100}, 4, 6},
        {"dash: three widths on, one off", PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, {}, 30, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes pen;
        // The four zeros after the index are the offsets and sizes of a pattern bitmap, which this
        // pen does not have. The style array comes last, behind its count, and is empty for the
        // predefined dash style.
        pen.u32(1).u32(0).u32(0).u32(0).u32(0).u32(c.style).u32(5).u32(BS_SOLID).color(Blue).u32(0);
        pen.u32(quint32(c.dashes.size()));
        for (const quint32 d : c.dashes)
            pen.u32(d);
        const QImage image = render(emf({emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_ANISOTROPIC)),
                                         emfRecord(EMR_SETWINDOWEXTEX, Bytes().i32(1000).i32(1000)),
                                         emfRecord(EMR_SETVIEWPORTEXTEX, Bytes().i32(100).i32(100)),
                                         emfRecord(EMR_EXTCREATEPEN, pen), emfSelect(1),
                                         emfRecord(EMR_MOVETOEX, Bytes().i32(0).i32(500)),
                                         emfRecord(EMR_LINETO, Bytes().i32(1000).i32(500))}));
        int runs = 0;
        bool inked = false;
        for (int x = 0; x < 100; ++x) {
            const bool here = image.pixelColor(x, 50) != Qt::white;
            // Counts the changes from white to ink, so a dash of any length adds one. A solid line
            // would give 1 and an empty one 0, and both fall below the smallest minimum.
            runs += here && !inked;
            inked = here;
        }
        EXPECT_GE(runs, c.minRuns) << "dashes along the line";
        EXPECT_LE(runs, c.maxRuns) << "dashes along the line";
    }
}

TEST(MetafileDraw, AGeometricPenIsRoundOnTheDeviceUnderAnAnisotropicMapping)
{
    // The window maps y twice as far as x: a pen 4 units wide is 4 device pixels
    // wide both ways, as the system draws it, not 4 across and 8 down.
    const QImage image = render(wmf({wmfRecord(META_SETWINDOWEXT, Bytes().i16(50).i16(100)),
                                     wmfPen(PS_SOLID, 4, Blue), wmfBrush(Qt::white, BS_NULL), wmfSelect(0),
                                     wmfSelect(1), wmfRectangle(20, 10, 80, 40)}));
    // Walks from a point to the edge of the image and counts pixels of pure blue. Blended pixels
    // at the rim of a line are left out, which is one reason for the tolerance of one pixel below.
    auto inked = [&](QPoint from, QPoint step) {
        int count = 0;
        for (QPoint p = from; image.rect().contains(p); p += step)
            count += image.pixelColor(p) == Blue;
        return count;
    };
    // The row and the column through the middle cross two opposite edges each, so half the count
    // is the thickness of one edge. A pen stretched with the mapping would give about 8 for
    // `down`.
    const int across = inked({0, 50}, {1, 0}) / 2;  // left and right edges
    const int down = inked({50, 0}, {0, 1}) / 2;    // top and bottom edges
    EXPECT_NEAR(across, 4, 1);
    EXPECT_NEAR(down, 4, 1) << "horizontal edges, want as thick as the vertical ones";
}

TEST(MetafileDraw, HatchGapsShowTheBackgroundOnlyWhenOpaque)
{
    struct Case {
        const char *name;
        quint32 backgroundMode;
        QColor gaps;
    };
    const Case cases[] = {{"opaque", OPAQUE, Red}, {"transparent", TRANSPARENT, Qt::white}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The background colour is red in both rows, so white gaps in the transparent row prove
        // that the colour was set and yet not painted.
        const QImage image = render(emf({emfBrush(1, Blue, BS_HATCHED, HS_CROSS), emfSelect(1), emfNullPen(),
                                         emfRecord(EMR_SETBKCOLOR, Bytes().color(Red)), emfRecord(EMR_SETBKMODE, Bytes().u32(c.backgroundMode)),
                                         emfRectangle(0, 0, 100, 100)}));
        int hatch = 0, gaps = 0, other = 0;
        // Samples 400 pixels well inside the rectangle, enough to hold several hatch lines and the
        // gaps between them.
        for (int y = 40; y < 60; ++y) {
            for (int x = 40; x < 60; ++x) {
                const QColor have = image.pixelColor(x, y);
                (have == Blue ? hatch : have == c.gaps ? gaps : other)++;
            }
        }
        EXPECT_GT(hatch, 20);
        EXPECT_GT(gaps, 100);
        // Each sampled pixel must be exactly the hatch colour or the gap colour, so blended hatch
        // lines fail as well.
        EXPECT_EQ(other, 0);
    }
}

// ---- Malformed input ----------------------------------------------------------------

QByteArray patched32(QByteArray bytes, qsizetype offset, quint32 value)
{
    // Takes the bytes by value, so the good file stays unchanged for the following rows. The
    // offset is not checked and must leave room for four bytes.
    qToLittleEndian(value, bytes.data() + offset);
    return bytes;
}

// Changes a 16-bit field of the placeable header and keeps its checksum right, so
// that the field itself is what is wrong.
QByteArray placeablePatched16(QByteArray bytes, qsizetype offset, quint16 value)
{
    qToLittleEndian(value, bytes.data() + offset);
    quint16 sum = 0;
    // Must add up the same ten words as placeableHeader does, and comes after the change so that
    // it sees the new value. The offset has to be below 20, or the checksum itself would be
    // overwritten.
    for (int i = 0; i < 10; ++i)
        sum ^= qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
    qToLittleEndian(sum, bytes.data() + 20);
    return bytes;
}

TEST(MetafileMalformed, StructuralErrorsAreRejected)
{
    const QByteArray goodEmf = redRectangleEmf();
    const QByteArray goodWmf = redRectangleWmf();
    // The header is built for exactly this body, with its true size and a count of 2 for the
    // header and the brush, so the missing end record is the one thing wrong.
    const QByteArray eofLessEmf = [] {
        const QByteArray body = emfBrush(1, Red);
        return emfHeader({100, 100}, quint32(88 + body.size()), 2, 4) + body;
    }();
    // The end record has no parameters and is three words long, so the last six bytes are exactly
    // that record.
    const QByteArray eofLessWmf = goodWmf.left(goodWmf.size() - 6);
    struct Case {
        const char *name;
        QByteArray bytes;
        Refusal want;
    };
    // Offsets below 88 in the enhanced rows are header fields; 92 is the size of the first record.
    // In the placeable rows the standard header starts at 22 and the first record at 40. A 32-bit
    // patch at 22 covers two fields: 0x00090003 is type 3 with the correct nine words, 0x00080001
    // is type 1 with eight. Setting the right edge to 0 at offset 10 empties a box whose left edge
    // is 0 too.
    const Case cases[] = {
        {"empty file", QByteArray(), Refusal::TruncatedData},
        {"enhanced header truncated", goodEmf.left(60), Refusal::TruncatedData},
        {"enhanced signature wrong", patched32(goodEmf, 40, 0x20464D45), Refusal::MalformedHeader},
        {"header record smaller than 88", patched32(goodEmf, 4, 84), Refusal::MalformedHeader},
        {"header record larger than the file", patched32(goodEmf, 4, 0x10000), Refusal::TruncatedData},
        {"total size past the end of the file", patched32(goodEmf, 48, quint32(goodEmf.size() + 4)), Refusal::TruncatedData},
        {"record count that cannot fit", patched32(goodEmf, 52, 0xFFFFFFFF), Refusal::MalformedHeader},
        {"no handle table", patched32(goodEmf, 56, 0), Refusal::MalformedHeader},
        {"description outside the header", patched32(patched32(goodEmf, 60, 100), 64, 88), Refusal::MalformedHeader},
        {"device size zero", patched32(goodEmf, 72, 0), Refusal::MalformedHeader},
        {"record size past the end", patched32(goodEmf, 92, 0x1000), Refusal::TruncatedData},
        {"record size zero", patched32(goodEmf, 92, 0), Refusal::MalformedHeader},
        {"record size not a multiple of four", patched32(goodEmf, 92, 22), Refusal::MalformedHeader},
        {"enhanced: no end-of-file record", eofLessEmf, Refusal::TruncatedData},
        {"placeable key wrong", patched32(goodWmf, 0, 0x9AC6CDD8), Refusal::MalformedHeader},
        {"placeable checksum wrong", [&] { QByteArray b = goodWmf; b[20] = char(b[20] ^ 1); return b; }(), Refusal::MalformedHeader},
        {"placeable handle not zero", placeablePatched16(goodWmf, 4, 1), Refusal::MalformedHeader},
        {"bounding box empty", placeablePatched16(goodWmf, 10, 0), Refusal::MalformedHeader},
        {"units per inch zero", placeablePatched16(goodWmf, 14, 0), Refusal::MalformedHeader},
        {"not placeable", goodWmf.mid(22), Refusal::UnsupportedVariant},
        {"placeable header truncated", goodWmf.left(30), Refusal::TruncatedData},
        {"metafile type 3", patched32(goodWmf, 22, 0x00090003), Refusal::MalformedHeader},
        {"header size not nine words", patched32(goodWmf, 22, 0x00080001), Refusal::MalformedHeader},
        {"version 0x0200", [&] { QByteArray b = goodWmf; qToLittleEndian<quint16>(0x0200, b.data() + 26); return b; }(), Refusal::UnsupportedVariant},
        {"total size larger than the file", patched32(goodWmf, 28, 0x100000), Refusal::TruncatedData},
        {"record size below three words", patched32(goodWmf, 40, 2), Refusal::MalformedHeader},
        {"record past the end", patched32(goodWmf, 40, 0x10000), Refusal::TruncatedData},
        {"placeable: no end-of-file record", eofLessWmf, Refusal::TruncatedData},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = mf::parse(c.bytes);
        // Ends the test when a file is accepted, because the error may be read only when there is
        // no value.
        ASSERT_FALSE(parsed.has_value()) << "parsed, want refused";
        EXPECT_EQ(parsed.error(), c.want);
    }
    // Both originals must be accepted. Otherwise the rows above could be refused for a reason
    // other than their patch.
    EXPECT_TRUE(mf::parse(goodEmf).has_value());
    EXPECT_TRUE(mf::parse(goodWmf).has_value());
}

TEST(MetafileMalformed, BadRecordsAreSkippedAndTheRestPlays)
{
    // Each row puts bad records before a red rectangle at (20,30)-(60,70), drawn with
    // brush 1 (enhanced) or object 0 (placeable) selected: the rectangle must appear.
    constexpr qint32 Big = std::numeric_limits<qint32>::max();
    constexpr qint32 Small = std::numeric_limits<qint32>::min();
    struct Case {
        const char *name;
        QList<QByteArray> bad;
    };
    // Several counts are chosen to wrap in 32-bit sums. 2^28 rectangles of 16 bytes are 2^32,
    // which wraps to the stated size 0; 2^31 characters of two bytes do the same; a bitmap at 80
    // with 0xFFFFFFFF bytes would end at 79. Other rows hold valid records with extreme values,
    // which may draw but must end. Rows that select another brush or pen, or change the map mode,
    // put it back so that the red rectangle is still drawn as expected.
    const Case enhanced[] = {
        {"polygon count 0xFFFFFFFF", {emfRecord(EMR_POLYGON, Bytes().rect(0, 0, 0, 0).u32(0xFFFFFFFF))}},
        {"polygon16 count beyond the record", {emfRecord(EMR_POLYGON16, Bytes().rect(0, 0, 0, 0).u32(1000).i16(1).i16(1))}},
        {"polypolygon counts that disagree with the total",
         {emfRecord(EMR_POLYPOLYGON, Bytes().rect(0, 0, 0, 0).u32(2).u32(3).u32(2).u32(0x7FFFFFFF).rect(0, 0, 9, 9))}},
        {"polypolygon with 2^32-1 polygons", {emfRecord(EMR_POLYPOLYGON, Bytes().rect(0, 0, 0, 0).u32(0xFFFFFFFF).u32(0))}},
        {"select object beyond the table", {emfSelect(9999), emfSelect(0x7FFFFFFF)}},
        {"create object beyond the table, then select it", {emfBrush(9999, Blue), emfSelect(9999)}},
        {"create into the reserved index 0", {emfBrush(0, Blue), emfSelect(0)}},
        {"delete beyond the table", {emfRecord(EMR_DELETEOBJECT, Bytes().u32(0xFFFFFFF0))}},
        {"truncated records of every kind",
         {emfRecord(EMR_RECTANGLE), emfRecord(EMR_ELLIPSE, Bytes().u32(1)), emfRecord(EMR_STRETCHDIBITS), emfRecord(EMR_EXTTEXTOUTW), emfRecord(EMR_EXTCREATEFONTINDIRECTW, Bytes().u32(2)),
          emfRecord(EMR_EXTCREATEPEN), emfRecord(EMR_SETWORLDTRANSFORM), emfRecord(EMR_EXTSELECTCLIPRGN, Bytes().u32(64)), emfRecord(EMR_PIE), emfRecord(EMR_CREATEDIBPATTERNBRUSHPT)}},
        {"text with 2^31 characters",
         {emfRecord(EMR_EXTTEXTOUTW, Bytes().rect(0, 0, 0, 0).u32(1).f32(1).f32(1).i32(0).i32(0).u32(0x80000000).u32(76).u32(0)
                            .rect(0, 0, 0, 0).u32(80))}},
        {"text offset outside the record",
         {emfRecord(EMR_EXTTEXTOUTW, Bytes().rect(0, 0, 0, 0).u32(1).f32(1).f32(1).i32(0).i32(0).u32(4).u32(0xFFFFFFF0).u32(0)
                            .rect(0, 0, 0, 0).u32(0))}},
        {"bitmap offsets outside the record",
         {emfRecord(EMR_STRETCHDIBITS, Bytes().rect(0, 0, 0, 0).i32(0).i32(0).i32(0).i32(0).i32(2).i32(2).u32(0xFFFFFF00).u32(40)
                            .u32(80).u32(0xFFFFFFFF).u32(0).u32(SRCCOPY).i32(100).i32(100))}},
        {"region claiming 2^28 rectangles",
         {emfRecord(EMR_EXTSELECTCLIPRGN, Bytes().u32(48).u32(5).u32(32).u32(1).u32(0x10000000).u32(0).rect(0, 0, 1, 1).rect(0, 0, 1, 1))}},
        {"rectangle at the ends of the 32-bit range",
         {emfBrush(2, Blue), emfSelect(2), emfRectangle(Small, Small, Big, Big), emfSelect(1)}},
        {"ellipse at the ends of the 32-bit range", {emfRecord(EMR_ELLIPSE, Bytes().rect(Small, Small, Big, Big))}},
        {"pen two billion units wide",
         {emfPen(3, PS_SOLID, Big, Blue), emfSelect(3), emfRecord(EMR_MOVETOEX, Bytes().i32(0).i32(0)),
          emfRecord(EMR_LINETO, Bytes().i32(10).i32(10)), emfNullPen()}},
        {"dotted cosmetic pen along a line a million pixels long",
         {emfPen(3, PS_DOT, 0, Blue), emfSelect(3), emfRecord(EMR_MOVETOEX, Bytes().i32(-1000000).i32(95)),
          emfRecord(EMR_LINETO, Bytes().i32(1000000).i32(95)), emfNullPen()}},
        {"window extent of one unit over a huge viewport",
         {emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_ANISOTROPIC)), emfRecord(EMR_SETVIEWPORTEXTEX, Bytes().i32(Big).i32(Big)), emfRectangle(0, 0, 5, 5),
          emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_TEXT))}},
        {"text stretched two hundred thousand times along its baseline",
         {emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_ANISOTROPIC)), emfRecord(EMR_SETWINDOWEXTEX, Bytes().i32(1).i32(1000)), emfRecord(EMR_SETVIEWPORTEXTEX, Bytes().i32(10000).i32(1)),
          emfRecord(EMR_EXTCREATEFONTINDIRECTW, [] {
              // Font 3 is used while one unit is 10000 pixels across and a thousandth of a pixel
              // down, so its glyphs are enormously wide and almost flat.
              Bytes b;
              b.u32(3).i32(-20).i32(0).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
              for (int i = 0; i < 32; ++i)
                  b.u16(i < 11 ? u"DejaVu Sans"[i] : 0);
              return b;
          }()),
          emfSelect(3),
          emfRecord(EMR_EXTTEXTOUTW, Bytes().rect(0, 0, 0, 0).u32(1).f32(1).f32(1).i32(0).i32(0).u32(4).u32(76).u32(0)
                            .rect(0, 0, 0, 0).u32(0).raw(QByteArray("t\0e\0x\0t\0", 8))),
          emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_TEXT))}},
        {"world transform with NaN", {emfXform(EMR_SETWORLDTRANSFORM, std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0)}},
        {"world transform with 1e30", {emfXform(EMR_SETWORLDTRANSFORM, 1e30f, 0, 0, 1e30f, 0, 0)}},
        {"restore without save", {emfRestoreDc(-1), emfRestoreDc(Small)}},
        {"thousands of saves", QList<QByteArray>(5000, emfSaveDc())},
        {"unknown record types", {emfRecord(0x7777, Bytes().u32(1)), emfRecord(0xFFFFFFFF)}},
        {"EMF+ comment", {emfRecord(EMR_COMMENT, Bytes().u32(12).u32(0x2B464D45).u32(0x4001).u32(12))}},
        {"path fill without a path", {emfRecord(EMR_FILLPATH, Bytes().rect(0, 0, 0, 0)), emfRecord(EMR_SELECTCLIPPATH, Bytes().u32(RGN_AND))}},
    };
    for (const Case &c : enhanced) {
        SCOPED_TRACE(c.name);
        // The selections come before the bad records, so a bad record that disturbs the current
        // brush, the pen or the mapping shows in the final rectangle.
        QList<QByteArray> records{emfBrush(1, Red), emfSelect(1), emfNullPen()};
        records += c.bad;
        records << emfRectangle(20, 30, 60, 70);
        // One point is enough: red there means that the file was accepted, that playback went past
        // the bad records and that the state needed for the rectangle was intact.
        expectPixels(render(emf(records)), {{{40, 50}, Red}});
    }

    // The brush and pen made by the loop hold slots 0 and 1, so the next object gets slot 2. The
    // row with the short font deletes slot 2: even an unreadable object has to occupy its place,
    // or later objects would be numbered differently from what the file expects. In the fill
    // region row the blue brush is 2 and the region 3, and the record ends before it names a
    // brush.
    const Case placeable[] = {
        {"polygon count negative", {wmfRecord(META_POLYGON, Bytes().i16(-5).i16(0).i16(0))}},
        {"polyline count beyond the record", {wmfRecord(META_POLYLINE, Bytes().i16(1000).i16(0).i16(0))}},
        {"polypolygon counts beyond the record",
         {wmfRecord(META_POLYPOLYGON, Bytes().u16(3).u16(0xFFFF).u16(0xFFFF).u16(0xFFFF))}},
        {"select and delete beyond the table", {wmfSelect(40000), wmfRecord(META_DELETEOBJECT, Bytes().u16(40000))}},
        {"text length beyond the record", {wmfRecord(META_TEXTOUT, Bytes().u16(0xFFFF).u16(0))}},
        {"extended text length negative", {wmfRecord(META_EXTTEXTOUT, Bytes().i16(0).i16(0).i16(-3).u16(0))}},
        {"DIB record with a truncated bitmap",
         {wmfRecord(META_STRETCHDIB, Bytes().u32(SRCCOPY).u16(0).i16(2).i16(2).i16(0).i16(0).i16(50).i16(50).i16(0).i16(0)
                                .u32(40).i32(2).i32(2))}},
        {"fill region record cut before its brush index",
         {wmfBrush(Blue), wmfRecord(META_CREATEREGION, Bytes().i16(0).i16(6).i32(0).i16(0).i16(1).i16(0).i16(0).i16(0).i16(100)
                                            .i16(100).u16(2).i16(0).i16(100).i16(0).i16(100).u16(2)),
          wmfRecord(META_FILLREGION, Bytes().u16(3))}},
        {"region with 32767 scans and no data", {wmfRecord(META_CREATEREGION, Bytes().i16(0).i16(6).i32(0).i16(0).i16(32767))}},
        {"font record cut short, taking its slot", {wmfRecord(META_CREATEFONTINDIRECT, Bytes().i16(5)), wmfRecord(META_DELETEOBJECT, Bytes().u16(2))}},
        {"restore to a save that does not exist", {wmfRecord(META_RESTOREDC, Bytes().i16(7))}},
        {"window extent zero", {wmfRecord(META_SETWINDOWEXT, Bytes().i16(0).i16(0))}},
    };
    for (const Case &c : placeable) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> records{wmfBrush(Red), wmfPen(PS_NULL, 0, Qt::black), wmfSelect(1)};
        records += c.bad;
        // Unlike in the enhanced loop, the red brush is selected after the bad records. The
        // rectangle is red only if slot 0 still holds it, so a record that freed or replaced that
        // slot by mistake would be noticed.
        records << wmfSelect(0) << wmfRectangle(20, 30, 60, 70);
        expectPixels(render(wmf(records)), {{{40, 50}, Red}});
    }
}

} // namespace
