#include "FormFixture.h"

#include "gui/Random.h"

#include <QApplication>
#include <QPalette>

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
