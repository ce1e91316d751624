#include "FormFixture.h"

#include "../metafile/MetafileBuilder.h"

#include "gui/PictureHelper.h"
#include "gui/Random.h"
#include "picture/PictureData.h"
#include "picture/metafile/Metafile.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>

#include <set>

class BannerTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        putProgramFile(QStringLiteral("uvod.txt"), "\xEF\xBB\xBFintro");
        createForm();
        // The ticks come from the test alone.
        Form1->Timer1.setEnabled(false);
        BannerPos = 0;
        settle(20);
    }

    static void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            Form1->Timer1.fire();
    }

    // What the window shows in a rectangle of its client area.
    static QImage onScreen(const QRect &rect)
    {
        QWidget *window = Form1->widget();
        return window->screen()
            ->grabWindow(window->winId(), rect.x(), rect.y(), rect.width(), rect.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    static const gui::Canvas::Cell *cellAt(int x, int y)
    {
        static std::vector<gui::Canvas::Cell> cells;
        cells = Form1->canvas().cells();
        for (const auto &cell : cells) {
            if (cell.rect.topLeft() == QPoint(x, y))
                return &cell;
        }
        return nullptr;
    }
};

TEST_F(BannerTest, OnePassWritesTheCreditAlongTheBottom)
{
    ASSERT_EQ(Form1->width(), 800);
    ASSERT_EQ(Form1->height(), 600);
    const QColor windowText = Form1->widget()->palette().color(QPalette::WindowText);

    QString line;
    for (int pos = 1; pos <= 20; ++pos) {
        SCOPED_TRACE(pos);
        tick();
        EXPECT_EQ(BannerPos, pos);
        const auto *cell = cellAt(264 + 14 * (pos - 1), 552);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->colour, windowText);
        EXPECT_EQ(cell->text, QString(BannerChars[pos]));
        line += cell->text;
    }
    EXPECT_EQ(line.size(), 20);
    EXPECT_EQ(line.front(), u' ');
    EXPECT_EQ(line.back(), u'2');
    EXPECT_EQ(cellAt(530, 552)->text, QStringLiteral("2"));
    EXPECT_EQ(Form1->canvas().fontName(), QStringLiteral("Courier New"));
    EXPECT_EQ(Form1->canvas().fontPixelHeight(), 11);
}

TEST_F(BannerTest, TheColourTurnsRedAtTheStartOfEveryNextPass)
{
    tick(20);
    std::set<int> reds;
    for (int pass = 0; pass < 200; ++pass) {
        tick();
        ASSERT_EQ(BannerPos, 1);
        const auto *cell = cellAt(264, 552);
        ASSERT_NE(cell, nullptr);
        const QColor c = cell->colour;
        EXPECT_EQ(c.green(), 0);
        EXPECT_EQ(c.blue(), 0);
        reds.insert(c.red());
        tick(19);
        EXPECT_EQ(cellAt(530, 552)->colour, c) << "the colour changed within a pass";
    }
    EXPECT_GT(reds.size(), 100u) << "200 passes drew too few distinct reds";
}

// A plain picture fills the panel to its last row. The banner's cells start 48 pixels
// above the window's bottom, on the panels' last row (552), and are opaque: there, and
// only there, they cover the picture, 7 pixels of each cell from position 5 on.
TEST_F(BannerTest, APlainPictureFillsThePanelSaveWhereTheBannerCellsStandOnItsLastRow)
{
    const QColor colour(20, 140, 220);
    QImage plain(8, 6, QImage::Format_RGB32);
    plain.fill(colour);
    Form1->Image1.LoadFromFile(writeFile(QStringLiteral("plain.bmp"), encoded(plain, "bmp")));
    settle(20);
    const QRect bounds = Form1->Image1.bounds();
    ASSERT_EQ(bounds, QRect(314, 77, 296, 476));
    const auto notThePicture = [&](const QImage &shown) {
        QRegion pixels;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) != colour.rgb())
                    pixels += QRect(x, y, 1, 1);
            }
        }
        return pixels;
    };
    EXPECT_TRUE(notThePicture(onScreen(bounds)).isEmpty()) << "before the banner came";

    // Eleven ticks: the cells of positions 5 to 11 stand on the panel, 7 x 7 pixels of its
    // last row from x 6 to 96; a whole pass: positions 5 to 20, to x 222.
    struct Step {
        int ticks;
        QRect spread;
        int pixels;
    };
    for (const Step step : {Step{11, QRect(6, 475, 91, 1), 49}, Step{9, QRect(6, 475, 217, 1), 112}}) {
        SCOPED_TRACE(BannerPos + step.ticks);
        for (int i = 0; i < step.ticks; ++i) {
            tick();
            settle(15);
        }
        const QRegion differing = notThePicture(onScreen(bounds));
        QRegion cells;
        for (const auto &cell : Form1->canvas().cells())
            cells += cell.rect.translated(-bounds.topLeft());
        EXPECT_TRUE((differing - cells).isEmpty()) << "drawn over the picture outside the banner's cells";
        EXPECT_EQ(differing.boundingRect(), step.spread);
        int count = 0;
        for (const QRect &r : differing)
            count += r.width() * r.height();
        EXPECT_EQ(count, step.pixels);
    }
}

TEST_F(BannerTest, ANarrowWindowDrawsOffTheLeftEdge)
{
    Form1->setOuterSize(250, 300);
    ASSERT_TRUE(QTest::qWaitFor([] { return Form1->width() == 250 && Form1->height() == 300; }, 5000));
    tick();
    // Cells drawn before at the old size may still stand outside the shrunk window.
    const auto *cell = cellAt(250 / 2 - 150 + 14, 300 - 48);
    ASSERT_NE(cell, nullptr);
    EXPECT_LT(cell->rect.x(), 0);
    EXPECT_EQ(cell->text, QString(BannerChars[1]));
}

TEST_F(BannerTest, RepaintsFromElsewhereWipeWhatTheyCover)
{
    tick(20);
    ASSERT_EQ(Form1->canvas().cells().size(), 20u);
    settle(20);
    EXPECT_EQ(Form1->canvas().cells().size(), 20u) << "the banner's own repaints must keep its cells";

    // A new picture repaints the panel: the cells over it go, the others stay.
    const QRect panel = Form1->Image1.bounds();
    Form1->Image1.setPicture(picture::bitmapPicture(QImage(2, 2, QImage::Format_RGB32)));
    settle(20);
    const auto cells = Form1->canvas().cells();
    EXPECT_FALSE(cells.empty());
    EXPECT_LT(cells.size(), 20u);
    for (const auto &cell : cells)
        EXPECT_FALSE(cell.rect.intersects(panel)) << cell.rect.x();

    // The whole window repainted: nothing is left until the next ticks.
    Form1->widget()->repaint();
    EXPECT_TRUE(Form1->canvas().cells().empty());
    tick();
    EXPECT_EQ(Form1->canvas().cells().size(), 1u);
}

// The banner over a picture of each kind. The panel keeps what it shows: a tick repaints
// the cell it draws and nothing else, and the picture under the cell comes back from what
// the panel keeps, without a metafile being played again.
namespace {

namespace mb = metafiletest;

// Colours that change from pixel to pixel, so that a stretch one pixel off shows.
QImage pattern(QSize size, QImage::Format format, int alpha = 255)
{
    QImage image(size, format);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, QColor(x * 37 % 256, y * 53 % 256, (x + y) * 29 % 256, alpha));
    }
    return image;
}

QByteArray bmpFile() { return encoded(pattern({37, 23}, QImage::Format_RGB32), "bmp"); }
// Half transparent: the form's background shows through.
QByteArray iconFile() { return encoded(pattern({32, 32}, QImage::Format_ARGB32, 128), "ico"); }
QByteArray tiffFile() { return encoded(pattern({29, 41}, QImage::Format_ARGB32, 200), "tiff"); }

QByteArray emfPolyline(std::initializer_list<QPoint> points)
{
    mb::Bytes b;
    b.rect(0, 0, 100, 100).u32(quint32(points.size()));
    for (const QPoint &p : points)
        b.i32(p.x()).i32(p.y());
    return mb::emfRecord(mb::EMR_POLYLINE, b);
}

// Slanted lines (smoothed edges), fills, and a bitmap inverted onto what lies below it:
// what the player draws depends on the background it draws on.
QByteArray emfFile()
{
    const mb::Dib dib = mb::dib24({{Qt::red, Qt::green}, {Qt::blue, Qt::white}});
    return mb::emf({
        mb::emfBrush(1, QColor(200, 180, 40)), mb::emfSelect(1), mb::emfRectangle(10, 10, 60, 40),
        mb::emfPen(2, mb::PS_SOLID, 3, QColor(20, 90, 160)), mb::emfSelect(2),
        emfPolyline({{0, 0}, {100, 37}, {13, 100}, {71, 5}}),
        mb::emfStretchDiBits(dib, QRect(30, 50, 60, 45), mb::SRCINVERT, QSize(2, 2)),
    });
}

QByteArray wmfFile()
{
    return mb::wmf({
        mb::wmfBrush(QColor(90, 160, 60)), mb::wmfSelect(0),
        mb::wmfPen(mb::PS_SOLID, 2, QColor(160, 20, 90)), mb::wmfSelect(1),
        mb::wmfRectangle(5, 5, 95, 30),
        mb::wmfRecord(mb::META_POLYLINE, mb::Bytes().i16(3).i16(0).i16(100).i16(100).i16(0).i16(40).i16(90)),
    });
}

struct KindCase {
    const char *name;
    const char *extension;
    QByteArray (*file)();
};

void PrintTo(const KindCase &c, std::ostream *os) { *os << c.name; }

const KindCase kindCases[] = {
    {"BMP", "bmp", bmpFile},
    {"icon", "ico", iconFile},
    {"WMF", "wmf", wmfFile},
    {"EMF", "emf", emfFile},
    {"TIFF", "tif", tiffFile},
};

// Notes the regions the panel is asked to paint.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget *widget) { widget->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent *>(event)->region());
        return false;
    }
};

} // namespace

class PictureUnderTheBanner : public BannerTest, public testing::WithParamInterface<KindCase> {
protected:
    // The picture painted straight onto the form's background, as the panel painted it
    // on every repaint before it kept what it shows.
    // A file's picture is kept as its bytes, drawn by the drawing helper: here it is
    // loaded again to be drawn in the test.
    static QImage paintedDirectly(const picture::Picture &picture, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Form1->widget()->palette().color(QPalette::Window));
        QPainter painter(&image);
        const auto played = picture.data().image.isNull()
                                ? picture::loadPictureFromBytes(picture.kind(), picture.data().bytes)
                                : std::expected<picture::Picture, picture::Error>(picture);
        EXPECT_TRUE(played.has_value());
        if (played)
            (void)played->draw(painter, QRect(QPoint(0, 0), size));
        return image;
    }

    // Drawings asked of the helper so far.
    static quint64 plays() { return gui::PictureHelper::instance().requestsSent(); }

    // Ticks one at a time, letting each cell be painted before the next; notes the
    // cells drawn, in the window's client area.
    QRegion drawn;
    void tickAndPaint(int times)
    {
        for (int i = 0; i < times; ++i) {
            tick();
            drawn += Form1->canvas().cells().back().rect;
            settle(15);
        }
    }
};

TEST_P(PictureUnderTheBanner, ATickRepaintsItsCellFromWhatThePanelKeeps)
{
    const KindCase &c = GetParam();
    gui::Image &panel = Form1->Image1;
    panel.LoadFromFile(writeFile(QStringLiteral("picture.") + QLatin1StringView(c.extension), c.file()));
    settle(20);
    const QRect bounds = panel.bounds();
    ASSERT_EQ(bounds, QRect(314, 77, 296, 476));
    ASSERT_EQ(panel.widget()->devicePixelRatioF(), 1.0);
    const QImage before = onScreen(bounds);
    EXPECT_EQ(before, paintedDirectly(*panel.picture(), bounds.size())) << "not the pixels the picture paints";

    const quint64 played = plays();
    PaintLog log(panel.widget());
    tickAndPaint(25); // a pass and a colour change, the cells along the panel's last row
    Form1->widget()->repaint(); // and the whole window once: the cells go, the picture stays
    tickAndPaint(3);
    EXPECT_EQ(plays(), played) << "the picture was drawn again";

    // The panel was asked for its cells' rectangles only, save the one whole repaint.
    const QRegion cellsOnPanel = drawn.translated(-bounds.topLeft());
    int cellPaints = 0;
    for (const QRegion &region : log.regions) {
        if (region.boundingRect() == QRect(QPoint(0, 0), bounds.size()))
            continue;
        ++cellPaints;
        EXPECT_TRUE((region - cellsOnPanel).isEmpty()) << "a tick repainted " << region.boundingRect().x() << ","
                                                       << region.boundingRect().y() << " "
                                                       << region.boundingRect().width() << "x"
                                                       << region.boundingRect().height();
    }
    EXPECT_GE(cellPaints, 5) << "the cells over the panel were not painted";
    EXPECT_LE(log.regions.size() - cellPaints, 1u) << "the whole panel was repainted more than once";

    // Outside the cells standing now, not a pixel changed.
    const QImage after = onScreen(bounds);
    QRegion cells;
    for (const auto &cell : Form1->canvas().cells())
        cells += cell.rect.translated(-bounds.topLeft());
    EXPECT_FALSE(cells.isEmpty());
    int differing = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (!cells.contains(QPoint(x, y)) && after.pixel(x, y) != before.pixel(x, y))
                ++differing;
        }
    }
    EXPECT_EQ(differing, 0);

    // A new size: the picture is drawn once more by the helper, and shown as painted
    // straight at that size.
    panel.setBounds(bounds.x(), bounds.y(), 201, 333);
    settle(20);
    QTRY_VERIFY_WITH_TIMEOUT(!gui::PictureHelper::instance().busy(), 5000);
    tickAndPaint(5);
    EXPECT_EQ(plays(), played + 1);
    EXPECT_EQ(onScreen(QRect(bounds.topLeft(), QSize(201, 333))), paintedDirectly(*panel.picture(), QSize(201, 333)))
        << "not the pixels the picture paints at the new size";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PictureUnderTheBanner, testing::ValuesIn(kindCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Random, EveryRunDrawsItsOwnSequence)
{
    const quint64 first = gui::clockSeed();
    const quint64 second = gui::clockSeed();
    EXPECT_NE(first, second);

    auto draw = [](quint64 seed) {
        gui::setRandomSeed(seed);
        std::vector<int> values;
        for (int i = 0; i < 20; ++i)
            values.push_back(gui::Random(256));
        return values;
    };
    EXPECT_NE(draw(first), draw(second));
    EXPECT_EQ(draw(first), draw(first));

    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        const int r = gui::Random(256);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 255);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 256u);
}
