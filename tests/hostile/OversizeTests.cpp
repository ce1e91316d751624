// Files too large for their panel are refused by their size before they are read, and a
// load that runs out of memory part way leaves the panel as it was.
#include "AllocationMeter.h"
#include "TempDir.h"
#include "metafile/CostlyMetafiles.h"

#include "gui/Exceptions.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/PictureHelper.h"
#include "gui/Memo.h"
#include "gui/TextPanel.h"
#include "picture/PictureData.h"
#include "picture/metafile/Metafile.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <string>

namespace {

// What a refusal may cost: the reader's own small buffers, nothing in proportion to the
// file.
constexpr std::size_t SmallAllowance = 64 * 1024;

class OversizeTest : public TempDirTest {
protected:
    // A sparse file: this size on paper, no disk taken.
    QString sparseFile(const QString &name, const QByteArray &head, qint64 size)
    {
        const QString fileName = writeFile(name, head);
        EXPECT_TRUE(QFile::resize(fileName, size));
        return fileName;
    }

    // The message of the gui failure action throws, and the most bytes it held at once.
    static std::pair<std::string, std::size_t> refusal(const std::function<void()> &action)
    {
        AllocationMeter meter;
        try {
            action();
        } catch (const gui::Exception &e) {
            return {e.message().toStdString(), meter.peakBytes()};
        }
        return {"no error", meter.peakBytes()};
    }

    gui::Form form;
};

TEST_F(OversizeTest, TooLargeTextIsRefusedAtOnceAndThePanelKeepsItsText)
{
    gui::Memo memo{form};
    memo.LoadFromFile(writeFile(QStringLiteral("small.txt"), "\xFE\xFF\0a"_qba));
    ASSERT_EQ(memo.text(), QStringLiteral("a"));

    // Beyond the default capacity in every encoding: UTF-8 gives at least a unit for every
    // three bytes.
    const qint64 fourGB = qint64(4) << 30;
    const struct {
        const char *name;
        QByteArray head;
    } cases[] = {
        {"windows-1250", "plain text"},
        {"UTF-8", "\xEF\xBB\xBF"},
        {"UTF-16 LE", "\xFF\xFE"},
        {"UTF-16 BE", "\xFE\xFF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = sparseFile(QStringLiteral("huge.txt"), c.head, fourGB);
        const auto [message, peak] = refusal([&] { memo.LoadFromFile(file); });
        EXPECT_EQ(message, "Text exceeds memo capacity");
        EXPECT_LE(peak, SmallAllowance);
        EXPECT_EQ(memo.text(), QStringLiteral("a"));
        EXPECT_EQ(memo.encoding(), textfile::Encoding::Utf16BE);
    }
}

TEST_F(OversizeTest, PictureBeyondItsKindsBudgetIsRefusedAtOnceAndThePanelKeepsItsPicture)
{
    gui::Image panel{form};
    QImage shown(3, 2, QImage::Format_RGB32);
    shown.fill(Qt::magenta);
    panel.setPicture(picture::bitmapPicture(shown));

    const qint64 twoGB = qint64(2) << 30;
    const struct {
        const char *name;
        QByteArray head;
        const char *message;
    } cases[] = {
        {"huge.bmp", "BM", "Bitmap image is not valid"},
        {"huge.ico", QByteArray("\0\0\1\0\1\0", 6), "Icon image is not valid"},
        {"huge.emf", QByteArray("\1\0\0\0", 4), "Metafile is not valid"},
        {"huge.tif", "II*\0"_qba, "Invalid image"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = sparseFile(QString::fromLatin1(c.name), c.head, twoGB);
        const auto [message, peak] = refusal([&] { panel.LoadFromFile(file); });
        EXPECT_EQ(message, c.message);
        const auto loaded = picture::loadPicture(file);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().reason, picture::Refusal::OverBudget);
        EXPECT_LE(peak, SmallAllowance);
        ASSERT_TRUE(panel.hasPicture());
        EXPECT_EQ(panel.picture()->data().image, shown);
    }
}

// A metafile is played whole when it is shown, so its budget is what plays in a moment:
// one byte more is refused by its size, at the budget the file is read and judged by its
// content.
TEST_F(OversizeTest, AMetafileIsRefusedOneByteOverItsBudget)
{
    const qint64 budget = picture::maxFileSize(picture::Kind::Metafile);
    ASSERT_LE(budget, qint64(128) << 20) << "a budget that plays for longer than a moment";
    const QByteArray head("\1\0\0\0", 4);

    const auto over = picture::loadPicture(sparseFile(QStringLiteral("over.emf"), head, budget + 1));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, picture::ErrorKind::InvalidMetafile);
    EXPECT_EQ(over.error().reason, picture::Refusal::OverBudget);

    const auto at = picture::loadPicture(sparseFile(QStringLiteral("at.wmf"), head, budget));
    ASSERT_FALSE(at.has_value());
    EXPECT_EQ(at.error().kind, picture::ErrorKind::InvalidMetafile);
    EXPECT_NE(at.error().reason, picture::Refusal::OverBudget);
}

// A small metafile may still ask far more drawing work at the panel's size than could be
// done in time. Such a file is refused by its count before anything is drawn (no play at
// all), as too complex rather than invalid, and the panel keeps its picture; a file
// within reach is shown by one play.
TEST_F(OversizeTest, AHopelessMetafileIsRefusedBeforeAnythingIsDrawnAndThePanelKeepsItsPicture)
{
    namespace costly = metafiletest::costly;
    gui::Image panel{form};
    panel.setBounds(0, 0, 296, 476);
    QImage shown(3, 2, QImage::Format_RGB32);
    shown.fill(Qt::magenta);
    panel.setPicture(picture::bitmapPicture(shown));
    const QImage before = panel.widget()->grab().toImage();

    for (const costly::ReportedFile &c : costly::ReportedFiles) {
        if (c.expected != costly::Outcome::RefusedAtOnce)
            continue;
        SCOPED_TRACE(c.name);
        const QString file = writeFile(QString::fromLatin1(c.name), c.make());
        ASSERT_TRUE(picture::loadPicture(file).has_value()) << "refused before drawing";
        const quint64 plays = gui::PictureHelper::instance().requestsSent();
        try {
            panel.LoadFromFile(file);
            ADD_FAILURE() << "loaded";
        } catch (const gui::InvalidPicture &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Picture is too complex to draw"));
            EXPECT_EQ(e.reason(), picture::Refusal::TooMuchWork);
        }
        EXPECT_EQ(gui::PictureHelper::instance().requestsSent(), plays + 1);
        ASSERT_TRUE(panel.hasPicture());
        EXPECT_EQ(panel.picture()->data().image, shown);
        EXPECT_EQ(panel.widget()->grab().toImage(), before);
    }

    // Within the budget (filled without antialiasing): played once as it loads, and the
    // paint shows that play.
    const quint64 plays = gui::PictureHelper::instance().requestsSent();
    panel.LoadFromFile(writeFile(QStringLiteral("polygon_of_2000_edges.emf"), costly::densePolygon(2000)));
    ASSERT_EQ(panel.picture()->kind(), picture::Kind::Metafile);
    const QImage drawn = panel.widget()->grab().toImage();
    EXPECT_EQ(gui::PictureHelper::instance().requestsSent(), plays + 1);
    EXPECT_NE(drawn, before);
    int black = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            black += drawn.pixelColor(x, y) == QColor(Qt::black);
    }
    EXPECT_GT(black, drawn.width() * drawn.height() / 10) << "the polygon is not shown";
}

// A drawing told the count was already made still keeps to the limit: the play stops at
// the shape past it (here an outline too large to make) and refuses the same way.
TEST_F(OversizeTest, ADrawingPastTheLimitIsRefusedWhenTheCountWasLeftToIt)
{
    const auto loaded = picture::loadPictureFromBytes(picture::Kind::Metafile, metafiletest::costly::widenedAgain(70));
    ASSERT_TRUE(loaded.has_value());
    QImage image(296, 476, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRect panel(0, 0, 296, 476);
    for (const auto prediction : {picture::Picture::Prediction::First, picture::Picture::Prediction::AlreadyMade}) {
        const quint64 plays = picture::metafile::playCount();
        const auto drawn = loaded->draw(painter, panel, picture::HopelessDrawingWork, prediction);
        ASSERT_FALSE(drawn.has_value());
        EXPECT_EQ(drawn.error().kind, picture::ErrorKind::TooMuchWork);
        EXPECT_EQ(drawn.error().detail, QStringLiteral("Picture is too complex to draw"));
        EXPECT_EQ(drawn.error().reason, picture::Refusal::TooMuchWork);
        EXPECT_EQ(picture::metafile::playCount(), plays + (prediction == picture::Picture::Prediction::First ? 0 : 1));
    }
}

// Memory may run out anywhere in a load: reading, decoding, or handing the text to the
// panel. Wherever it does, the panel keeps its text and the encoding that goes with it.
TEST_F(OversizeTest, RunningOutOfMemoryWhileLoadingLeavesTextAndEncoding)
{
    if (!AllocationFailure::supported())
        GTEST_SKIP() << "allocations cannot be refused in this build";
    QByteArray bytes = "\xEF\xBB\xBF";
    for (int line = 0; line < 40000; ++line)
        bytes += "Příliš žluťoučký kůň úpěl ďábelské ódy\n";
    const QString file = writeFile(QStringLiteral("big.txt"), bytes);
    // Every allocation but the smallest: the reader's buffers, the text, the panel's index.
    constexpr std::size_t Some = 1024;

    int index = 1;
    for (;; ++index) {
        SCOPED_TRACE(index);
        gui::Memo memo{form};
        memo.LoadFromFile(writeFile(QStringLiteral("old.txt"), "\xFF\xFE" "o\0l\0d\0"_qba));
        bool failed = false;
        {
            AllocationFailure failure(Some, index);
            const auto [message, peak] = refusal([&] {
                try {
                    memo.LoadFromFile(file);
                } catch (const std::bad_alloc &) {
                    throw gui::Exception(QStringLiteral("Out of memory"));
                }
            });
            failed = failure.failed();
            EXPECT_EQ(message, failed ? "Out of memory" : "no error");
        }
        if (!failed) { // every allocation of the load has been made to fail once
            EXPECT_TRUE(memo.text().startsWith(QStringLiteral("Příliš")));
            EXPECT_EQ(memo.encoding(), textfile::Encoding::Utf8);
            break;
        }
        EXPECT_EQ(memo.text(), QStringLiteral("old"));
        EXPECT_EQ(memo.encoding(), textfile::Encoding::Utf16LE);
    }
    EXPECT_GT(index, 3) << "the load made too few allocations for this to say much";
    std::printf("allocations made to fail in turn: %d\n", index - 1);
    RecordProperty("allocations_failed", std::to_string(index - 1));
}

} // namespace

// Nor may a save that runs out of memory touch the old file: everything it needs is
// taken before the file is opened, and a failure on the way leaves the temporary file
// behind, never a part of the new text in the old file's place.
TEST_F(OversizeTest, RunningOutOfMemoryWhileSavingLeavesTheOldFile)
{
    if (!AllocationFailure::supported())
        GTEST_SKIP() << "allocations cannot be refused in this build";
    QByteArray bytes;
    for (int line = 0; line < 40000; ++line)
        bytes += "Příliš žluťoučký kůň úpěl ďábelské ódy\n";
    gui::Memo memo{form};
    memo.LoadFromFile(writeFile(QStringLiteral("big.txt"), bytes));
    ASSERT_EQ(memo.encoding(), textfile::Encoding::Utf8NoPreamble);
    auto *panel = form.widget()->findChild<gui::TextPanel *>();
    ASSERT_NE(panel, nullptr);
    panel->replaceRange(700000, 0, QStringLiteral("ď")); // one chunk edited, the rest the file's bytes
    const QString text = memo.text();
    const QString target = writeFile(QStringLiteral("saved.txt"), "old");
    constexpr std::size_t Some = 1024;

    int index = 1;
    for (;; ++index) {
        SCOPED_TRACE(index);
        bool failed = false;
        {
            AllocationFailure failure(Some, index);
            const auto [message, peak] = refusal([&] {
                try {
                    memo.SaveToFile(target);
                } catch (const std::bad_alloc &) {
                    throw gui::Exception(QStringLiteral("Out of memory"));
                }
            });
            failed = failure.failed();
            EXPECT_EQ(message, failed ? "Out of memory" : "no error");
        }
        QFile saved(target);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        if (!failed) { // every allocation of the save has been made to fail once
            EXPECT_EQ(saved.readAll(), textfile::encode(text, textfile::Encoding::Utf8NoPreamble));
            break;
        }
        EXPECT_EQ(saved.readAll(), "old");
        EXPECT_EQ(memo.text(), text);
    }
    std::printf("allocations made to fail in turn: %d\n", index - 1);
}
