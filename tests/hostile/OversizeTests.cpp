// Files too large for their panel are refused by their size before they are read, and a
// load that runs out of memory part way leaves the panel as it was.
#include "AllocationMeter.h"
#include "TempDir.h"

#include "gui/Exceptions.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/Memo.h"
#include "picture/PictureData.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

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

    const qint64 threeGB = qint64(3) << 30;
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
        const QString file = sparseFile(QStringLiteral("huge.txt"), c.head, threeGB);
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
        EXPECT_LE(peak, SmallAllowance);
        ASSERT_TRUE(panel.hasPicture());
        EXPECT_EQ(panel.picture()->data().image, shown);
    }
}

// Memory may run out while a file is read and decoded: the panel then keeps its text and
// the encoding that goes with it. (Inside the toolkit's editor an allocation cannot be
// made to fail: its document is not built to survive that, and crashes later.)
TEST_F(OversizeTest, RunningOutOfMemoryWhileReadingLeavesTextAndEncoding)
{
    if (!AllocationFailure::supported())
        GTEST_SKIP() << "allocations cannot be refused in this build";
    // A text big enough that the reader's buffers and the text are big allocations.
    QByteArray bytes = "\xEF\xBB\xBF";
    for (int line = 0; line < 40000; ++line)
        bytes += "Příliš žluťoučký kůň úpěl ďábelské ódy\n";
    const QString file = writeFile(QStringLiteral("big.txt"), bytes);
    constexpr std::size_t Big = 256 * 1024;
    int readerAllocations = 0;
    {
        AllocationFailure count(Big, std::numeric_limits<int>::max());
        ASSERT_TRUE(textfile::readTextFile(file).has_value());
        readerAllocations = count.seen();
    }
    ASSERT_GT(readerAllocations, 0);

    for (int index = 1; index <= readerAllocations; ++index) {
        SCOPED_TRACE(index);
        gui::Memo memo{form};
        memo.LoadFromFile(writeFile(QStringLiteral("old.txt"), "\xFF\xFE" "o\0l\0d\0"_qba));
        {
            AllocationFailure failure(Big, index);
            const auto [message, peak] = refusal([&] {
                try {
                    memo.LoadFromFile(file);
                } catch (const std::bad_alloc &) {
                    throw gui::Exception(QStringLiteral("Out of memory"));
                }
            });
            EXPECT_EQ(message, "Out of memory");
            EXPECT_TRUE(failure.failed());
        }
        EXPECT_EQ(memo.text(), QStringLiteral("old"));
        EXPECT_EQ(memo.encoding(), textfile::Encoding::Utf16LE);
    }
}

} // namespace
