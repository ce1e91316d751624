#include "FormFixture.h"

#include "../metafile/CostlyMetafiles.h"
#include "../metafile/MetafileBuilder.h"

#include "gui/Exceptions.h"
#include "gui/PictureHelper.h"
#include "gui/Wait.h"
#include "picture/PictureData.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/types.h>

namespace {

using Options = gui::PictureHelper::TestOptions;
using Misbehave = Options::Misbehave;

const QString TooComplex = QStringLiteral("Picture is too complex to draw");

// The helper as a test wants it, back to its defaults when the test ends.
class HelperOptions {
public:
    explicit HelperOptions(const Options &options) { gui::PictureHelper::setOptionsForTesting(options); }
    ~HelperOptions() { gui::PictureHelper::setOptionsForTesting({}); }
};

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Presses "Zrušit" in every wait window the moment it shows.
class CancelOnShow : public QObject {
public:
    CancelOnShow() { qApp->installEventFilter(this); }
    ~CancelOnShow() override { qApp->removeEventFilter(this); }
    int pressed = 0;
    QString text; // what the last wait window said

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog && event->type() == QEvent::Show) {
            if (auto *label = dialog->findChild<QLabel *>())
                text = label->text();
            if (auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancel"))) {
                EXPECT_EQ(cancel->text(), QStringLiteral("Zrušit"));
                ++pressed;
                cancel->click();
            }
        }
        return false;
    }
};

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class DrawingHelperTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        putProgramFile(QStringLiteral("uvod.txt"), "\xEF\xBB\xBFintro");
        putProgramFile(QStringLiteral("OPS1.txt"), "\xEF\xBB\xBF" "fragment");
        createForm();
        Form1->Image1.setPicture(picture::bitmapPicture(filled(QSize(3, 2), Qt::magenta)));
        Form1->Memo1.setText(Unsaved);
    }

    void TearDown() override
    {
        gui::Wait::setTimingForTesting(-1, -1);
        FormTest::TearDown();
    }

    const QString Unsaved = QStringLiteral("Neuložený text, který nesmí zmizet");

    // Loads into Image1 and gives the message it was refused with; empty when loaded.
    static QString refusal(const QString &file)
    {
        try {
            Form1->Image1.LoadFromFile(file);
        } catch (const gui::Exception &e) {
            return e.message();
        }
        return {};
    }

    // Whether the command ended as "Zrušit" ends it.
    static bool cancelled(const std::function<void()> &command)
    {
        try {
            command();
        } catch (const gui::Cancelled &) {
            return true;
        }
        return false;
    }

    // Whether the window is as the failure found it: the old picture, the unsaved text.
    void expectUntouched()
    {
        ASSERT_TRUE(Form1->Image1.hasPicture());
        EXPECT_EQ(Form1->Image1.picture()->data().image, filled(QSize(3, 2), Qt::magenta));
        EXPECT_EQ(Form1->Memo1.text(), Unsaved);
    }

    // Sends a signal to the helper as soon as it serves the request.
    static void signalWhenBusy(int signal)
    {
        auto *poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, signal] {
            const qint64 pid = gui::PictureHelper::instance().processId();
            if (pid == 0 || !gui::PictureHelper::instance().busy())
                return;
            ::kill(pid_t(pid), signal);
            poll->deleteLater();
        });
        poll->start();
    }
};

// However the helper fails, the file is refused with a message of its own, the window
// keeps its picture and its unsaved text, and the next picture gets a new helper.
TEST_F(DrawingHelperTest, AHelperThatFailsRefusesTheFileAndTheNextOneIsDrawn)
{
    gui::Wait::setTimingForTesting(60000, -1); // no wait window to answer
    const QString bmp = writeFile(QStringLiteral("picture.bmp"), encoded(filled(QSize(4, 4), Qt::green), "bmp"));
    const QString tif = writeFile(QStringLiteral("picture.tif"), encoded(filled(QSize(4, 4), Qt::green), "tif"));
    const struct Case {
        const char *name;
        Options options;
        int signal; // sent to the helper while it works; 0: none
        QString file;
        QString want;
    } cases[] = {
        // Stopped working: no processor time for longer than it may.
        {"stalls", {300, 0, Misbehave::Stall}, 0, bmp, TooComplex},
        {"spins past its processor time", {20000, 0, Misbehave::Spin}, 0, bmp, TooComplex},
        {"crashes while it works", {0, 0, Misbehave::Stall}, SIGSEGV, tif, QStringLiteral("Invalid image")},
        {"is killed by another program", {0, 0, Misbehave::Stall}, SIGKILL, bmp,
         QStringLiteral("Bitmap image is not valid")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            HelperOptions options(c.options);
            if (c.signal)
                signalWhenBusy(c.signal);
            EXPECT_EQ(refusal(c.file), c.want);
            expectUntouched();
            EXPECT_EQ(gui::PictureHelper::instance().processId(), 0) << "the failed helper still runs";
        }
        EXPECT_EQ(refusal(c.file), QString());
        EXPECT_EQ(Form1->Image1.picture()->size(), QSize(4, 4));
        Form1->Image1.setPicture(picture::bitmapPicture(filled(QSize(3, 2), Qt::magenta)));
    }
}

// The window keeps a bitmap's file, not its pixels: a save has the helper decode and
// encode it, and writes the very bytes the program's own encoder writes of the picture
// loaded here.
TEST_F(DrawingHelperTest, ABitmapSavedThroughTheHelperIsTheFileASaveHereWrites)
{
    REQUIRE_TESTDATA();
    gui::Wait::setTimingForTesting(60000, -1); // no wait window to answer
    QStringList files;
    const QDir good(testDataPath(QStringLiteral("bmpsuite/g")));
    for (const QString &name : good.entryList({QStringLiteral("*.bmp")}, QDir::Files))
        files << good.filePath(name);
    ASSERT_GE(files.size(), 20) << "bmpsuite/g/ holds the 1, 4, 8, 16, 24 and 32-bit and RLE rows";
    QImage translucent(5, 3, QImage::Format_ARGB32);
    translucent.fill(qRgba(10, 200, 30, 128));
    files << writeFile(QStringLiteral("translucent.bmp"), encoded(translucent, "bmp"));
    QImage manyColours(40, 40, QImage::Format_RGB32);
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x)
            manyColours.setPixel(x, y, qRgb(x * 6, y * 6, (x + y) * 3));
    }
    files << writeFile(QStringLiteral("many colours.bmp"), encoded(manyColours, "bmp"));

    const QString target = path(QStringLiteral("saved.bmp"));
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const auto here = picture::loadPicture(file);
        ASSERT_TRUE(here.has_value());
        const QString wantFile = path(QStringLiteral("want.bmp"));
        ASSERT_TRUE(picture::savePicture(*here, wantFile).has_value());
        ASSERT_EQ(refusal(file), QString());
        ASSERT_TRUE(picture::needsDecodingToSave(*Form1->Image1.picture())) << "the window holds decoded pixels";
        const quint64 asked = gui::PictureHelper::instance().requestsSent();
        Form1->Image1.SaveToFile(target);
        EXPECT_EQ(gui::PictureHelper::instance().requestsSent(), asked + 1);
        EXPECT_EQ(readFile(target), readFile(wantFile));
    }
    // A file that cannot be created is reported as a save here reports it.
    const QString nowhere = path(QStringLiteral("missing/saved.bmp"));
    try {
        Form1->Image1.SaveToFile(nowhere);
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const gui::CreateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create file \"%1\". No such file or directory").arg(nowhere));
    }
}

// A save waits for the helper as a load does: "Zrušit" leaves the old file as it was.
TEST_F(DrawingHelperTest, CancellingABitmapsSaveLeavesTheOldFile)
{
    const QString bmp = writeFile(QStringLiteral("picture.bmp"), encoded(filled(QSize(4, 4), Qt::green), "bmp"));
    const QString old = writeFile(QStringLiteral("old.bmp"), "old picture");
    ASSERT_EQ(refusal(bmp), QString());
    HelperOptions slow({0, 0, Misbehave::Stall});
    gui::Wait::setTimingForTesting(0, 0);
    CancelOnShow cancel;
    EXPECT_TRUE(cancelled([&] { Form1->Image1.SaveToFile(old); }));
    EXPECT_EQ(cancel.pressed, 1);
    EXPECT_EQ(cancel.text, QStringLiteral("Ukládá se obrázek…"));
    EXPECT_EQ(readFile(old), QByteArray("old picture"));
    EXPECT_EQ(QDir(path({})).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("old.bmp"), QStringLiteral("picture.bmp")}))
        << "a temporary file was left";
}

// An answer is read as it comes and refused as soon as its head announces more than the
// request allows; whatever the request held of an answer is given back when it ends.
TEST_F(DrawingHelperTest, AnAnswerTooLargeOrCutShortIsRefusedAndItsMemoryGivenBack)
{
    gui::Wait::setTimingForTesting(60000, -1); // no wait window to answer
    const QString bmp = writeFile(QStringLiteral("picture.bmp"), encoded(filled(QSize(4, 4), Qt::green), "bmp"));
    const struct Case {
        const char *name;
        Misbehave misbehave;
        QString want;
        qint64 mostHeld; // while it waits
    } cases[] = {
        // Announces 4 GiB and streams on: refused at its head.
        {"a head announcing 4 GiB", Misbehave::Flood, QStringLiteral("Bitmap image is not valid"), 64 << 10},
        // The panel's pixels but for a byte, then nothing more: the helper has stopped.
        {"an answer a byte short", Misbehave::CutShort, TooComplex, 296 * 476 * 4 + (64 << 10)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HelperOptions options({300, 0, c.misbehave});
        qint64 held = 0;
        QTimer sample;
        sample.setInterval(5);
        QObject::connect(&sample, &QTimer::timeout,
                         [&] { held = std::max(held, gui::PictureHelper::instance().answerBytesHeld()); });
        sample.start();
        EXPECT_EQ(refusal(bmp), c.want);
        EXPECT_LE(held, c.mostHeld);
        EXPECT_EQ(gui::PictureHelper::instance().answerBytesHeld(), 0) << "the refused answer is still held";
        expectUntouched();
    }
}

// A helper that cannot be started says so, naming it and the system's reason.
TEST_F(DrawingHelperTest, AHelperThatCannotStartIsNamedWithTheReason)
{
    gui::Wait::setTimingForTesting(60000, -1);
    const QString bmp = writeFile(QStringLiteral("picture.bmp"), encoded(filled(QSize(4, 4), Qt::green), "bmp"));
    const QString notExecutable = writeFile(QStringLiteral("dialogy-picture"), "#!/bin/sh\n");
    const QString missing = path(QStringLiteral("nowhere/dialogy-picture"));
    const struct Case {
        const char *name;
        QString helper;
        QString reason;
    } cases[] = {
        {"not executable", notExecutable, QStringLiteral("Permission denied")},
        {"missing", missing, QStringLiteral("No such file or directory")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.executable = c.helper;
        HelperOptions helper(options);
        EXPECT_EQ(refusal(bmp), QStringLiteral("Cannot start the drawing helper \"%1\": %2").arg(c.helper, c.reason));
        expectUntouched();
    }
    EXPECT_EQ(refusal(bmp), QString()) << "the program's own helper";
}

// No helper lives unlimited: it is replaced after its requests, and ends when idle.
TEST_F(DrawingHelperTest, AHelperIsReplacedAfterItsRequestsAndEndsWhenIdle)
{
    gui::Wait::setTimingForTesting(60000, -1);
    const QString bmp = writeFile(QStringLiteral("picture.bmp"), encoded(filled(QSize(4, 4), Qt::green), "bmp"));
    gui::PictureHelper &helper = gui::PictureHelper::instance();
    {
        Options options;
        options.requestsPerHelper = 2;
        HelperOptions two(options);
        std::vector<qint64> served; // the helper's process id as each request is sent
        for (int i = 0; i < 5; ++i) {
            helper.prepare();
            served.push_back(helper.processId());
            ASSERT_EQ(refusal(bmp), QString());
        }
        EXPECT_EQ(served[1], served[0]);
        EXPECT_NE(served[2], served[1]) << "a third request to the same helper";
        EXPECT_EQ(served[3], served[2]);
        EXPECT_NE(served[4], served[3]);
    }
    Options options;
    options.idleMs = 300;
    HelperOptions idle(options);
    ASSERT_EQ(refusal(bmp), QString());
    EXPECT_NE(helper.processId(), 0);
    QTest::qWait(100);
    EXPECT_NE(helper.processId(), 0) << "ended before its idle time";
    QTRY_COMPARE_WITH_TIMEOUT(helper.processId(), qint64(0), 5000);
    EXPECT_EQ(refusal(bmp), QString()) << "no new helper after the idle one ended";
}

// The limit counts the helper's work, not the clock: kept waiting for a processor by
// four busy threads on its own, a helper draws what it draws on a quiet machine.
TEST_F(DrawingHelperTest, ABusyMachineShowsThePictureAQuietOneShows)
{
    gui::Wait::setTimingForTesting(60000, -1);
    const QString file = writeFile(QStringLiteral("blits.emf"), metafiletest::costly::rotatedRopBlits(640));
    gui::PictureHelper &helper = gui::PictureHelper::instance();
    helper.prepare();
    const pid_t pid = pid_t(helper.processId());
    ASSERT_NE(pid, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    ASSERT_EQ(::sched_setaffinity(pid, sizeof one, &one), 0);
    std::atomic<bool> stop = false;
    std::vector<std::thread> busy;
    for (int i = 0; i < 4; ++i) {
        busy.emplace_back([&] {
            ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    QElapsedTimer clock;
    clock.start();
    const QString refused = refusal(file);
    const qint64 waited = clock.elapsed();
    stop = true;
    for (std::thread &t : busy)
        t.join();
    EXPECT_EQ(refused, QString());
    EXPECT_EQ(Form1->Image1.picture()->kind(), picture::Kind::Metafile);
    RecordProperty("waited_ms", int(waited));
    EXPECT_EQ(Form1->Memo1.text(), Unsaved);
}

TEST_F(DrawingHelperTest, AHelperPastItsAddressSpaceRefusesAValidPicture)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the helper has no address space limit under AddressSanitizer";
#endif
    gui::Wait::setTimingForTesting(60000, -1); // no wait window to answer
    // 4500 × 4500 pixels decode to 77 MiB; a small picture needs none of that.
    const QString big = writeFile(QStringLiteral("big.bmp"), encoded(filled(QSize(4500, 4500), Qt::blue), "bmp"));
    const QString small = writeFile(QStringLiteral("small.bmp"), encoded(filled(QSize(4, 4), Qt::green), "bmp"));
    {
        HelperOptions options({0, 128LL << 20, Misbehave::No});
        EXPECT_EQ(refusal(small), QString()) << "the helper does not even start in so little memory";
        Form1->Image1.setPicture(picture::bitmapPicture(filled(QSize(3, 2), Qt::magenta)));
        EXPECT_EQ(refusal(big), QStringLiteral("Bitmap image is not valid"));
        expectUntouched();
    }
    // Time is not what this is about: on a busy machine the 60 MB may take a while.
    HelperOptions patient({60000, 0, Misbehave::No});
    EXPECT_EQ(refusal(big), QString()) << "with its usual address space the helper draws it";
    EXPECT_EQ(Form1->Image1.picture()->size(), QSize(4500, 4500));
}

// The helper finds its fonts before its filter closes the door: text in a metafile is
// drawn there exactly as this process draws it.
TEST_F(DrawingHelperTest, TextInAMetafileIsDrawnAsInTheWindowsOwnProcess)
{
    using namespace metafiletest;
    Bytes font;
    font.u32(1).i32(-40).i32(0).i32(0).i32(0).i32(700).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    for (int i = 0; i < 32; ++i)
        font.u16(i < 5 ? u"Arial"[i] : 0);
    const QString text = QStringLiteral("Žluťoučký kůň");
    Bytes record;
    record.rect(0, 0, 0, 0).u32(1).f32(1).f32(1);
    record.i32(5).i32(30).u32(quint32(text.size())).u32(76).u32(0).rect(0, 0, 0, 0).u32(0);
    record.raw(QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    const QByteArray file = emf({emfRecord(EMR_EXTCREATEFONTINDIRECTW, font) + emfSelect(1),
                                 emfRecord(EMR_EXTTEXTOUTW, record)},
                                QSize(300, 100));
    gui::Image &panel = Form1->Image1;
    ASSERT_EQ(refusal(writeFile(QStringLiteral("text.emf"), file)), QString());
    const QImage shown = panel.widget()->grab().toImage();

    const auto here = picture::loadPictureFromBytes(picture::Kind::Metafile, file);
    ASSERT_TRUE(here.has_value());
    QImage want(shown.size(), QImage::Format_RGB32);
    want.fill(Form1->widget()->palette().color(QPalette::Window));
    {
        QPainter painter(&want);
        painter.setFont(panel.widget()->font());
        painter.setPen(panel.widget()->palette().color(panel.widget()->foregroundRole()));
        ASSERT_TRUE(here->draw(painter, QRect(QPoint(0, 0), shown.size())).has_value());
    }
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), want);
    int dark = 0;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x)
            dark += qGray(want.pixel(x, y)) < 100;
    }
    EXPECT_GT(dark, 200) << "no text was drawn";
}

TEST_F(DrawingHelperTest, TheWindowAnswersWhileThePictureIsDrawn)
{
    const QString bmp = writeFile(QStringLiteral("picture.bmp"), encoded(filled(QSize(4, 4), Qt::green), "bmp"));
    HelperOptions slow({1500, 0, Misbehave::Stall});
    PaintCounter painted(Form1->widget());
    QString shownText;
    modals.then([&](QWidget *w) {
        if (auto *label = w->findChild<QLabel *>())
            shownText = label->text();
    });
    QTimer desktop; // exposes the window now and then
    desktop.setInterval(50);
    QObject::connect(&desktop, &QTimer::timeout, [&] { Form1->widget()->update(); });
    desktop.start();
    // The banner's steps, counted as they come: its position wraps every 20.
    int ticks = 0;
    qint32 bannerSeen = BannerPos;
    QTimer banner;
    banner.setInterval(10);
    QObject::connect(&banner, &QTimer::timeout, [&] {
        ticks += BannerPos != bannerSeen;
        bannerSeen = BannerPos;
    });
    banner.start();
    const int paintsBefore = painted.paints;

    EXPECT_EQ(refusal(bmp), TooComplex);
    EXPECT_GE(ticks, 3) << "the banner stood still";
    EXPECT_GE(painted.paints - paintsBefore, 3) << "the window was not repainted";
    EXPECT_EQ(shownText, QStringLiteral("Kreslí se obrázek…")) << "no wait window after half a second";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the wait window stayed";
    expectUntouched();
}

// Cancel ends the command as a failure does, without an error window and without the
// fragment step, and keeps the picture.
TEST_F(DrawingHelperTest, CancellingThePictureEndsTheCommandSilently)
{
    const QString bmp = writeFile(QStringLiteral("picture.bmp"), encoded(filled(QSize(4, 4), Qt::green), "bmp"));
    HelperOptions slow({0, 0, Misbehave::Stall});
    Form1->CheckBox1.setChecked(true);
    modals.thenFileDialog(bmp);
    modals.thenMessage();
    modals.then([](QWidget *w) {
        auto *cancel = w->findChild<QPushButton *>(QStringLiteral("cancel"));
        ASSERT_NE(cancel, nullptr) << "expected the wait window, got " << w->metaObject()->className();
        EXPECT_EQ(cancel->text(), QStringLiteral("Zrušit"));
        cancel->click();
    });
    click(Form1->Button3);
    EXPECT_FALSE(gui::Wait::active());
    EXPECT_FALSE(modals.unexpectedWindow()) << "an error window after Zrušit";
    EXPECT_EQ(Form1->Memo2.text(), QStringLiteral("intro")) << "the fragment step ran";
    EXPECT_EQ(gui::PictureHelper::instance().processId(), 0) << "the helper was not stopped";
    expectUntouched();
}

TEST_F(DrawingHelperTest, CancellingABigTextKeepsThePanelAndTheOldFile)
{
    gui::Wait::setTimingForTesting(0, 0);
    QByteArray big;
    for (int i = 0; big.size() < (4 << 20); ++i)
        big += "Řádek " + QByteArray::number(i) + " textu, který se čte dlouho\r\n";
    const QString bigFile = writeFile(QStringLiteral("big.txt"), big);
    const QString oldFile = writeFile(QStringLiteral("old.txt"), "old text");

    const struct Case {
        const char *name;
        QString text; // in the panel before
        std::function<void()> command;
    } cases[] = {
        {"open", Unsaved, [&] { Form1->Memo1.LoadFromFile(bigFile); }},
        {"save", QString::fromUtf8(big.first(1 << 20)), [&] { Form1->Memo1.SaveToFile(oldFile); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Form1->Memo1.setText(c.text);
        const QString before = Form1->Memo1.text();
        CancelOnShow cancel;
        EXPECT_TRUE(cancelled(c.command));
        EXPECT_EQ(cancel.pressed, 1);
        EXPECT_EQ(Form1->Memo1.text().size(), before.size());
        EXPECT_EQ(Form1->Memo1.text(), before);
        EXPECT_EQ(readFile(oldFile), QByteArray("old text"));
        EXPECT_EQ(QDir(path({})).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("big.txt"), QStringLiteral("old.txt")}))
            << "a temporary file was left";
    }
}

// A big picture file is read a piece at a time under the same wait: Zrušit while it is
// read ends the load before the helper is asked anything, and keeps the picture.
TEST_F(DrawingHelperTest, CancellingWhileABigPictureIsReadAsksNothingOfTheHelper)
{
    gui::Wait::setTimingForTesting(0, 0);
    const QString bmp = writeFile(QStringLiteral("big.bmp"), encoded(filled(QSize(1024, 1024), Qt::green), "bmp"));
    const quint64 asked = gui::PictureHelper::instance().requestsSent();
    CancelOnShow cancel;
    EXPECT_TRUE(cancelled([&] { Form1->Image1.LoadFromFile(bmp); }));
    EXPECT_EQ(cancel.pressed, 1);
    EXPECT_EQ(gui::PictureHelper::instance().requestsSent(), asked) << "the helper was asked";
    expectUntouched();
}

// Every costly metafile first reported, rebuilt (tests/metafile/CostlyMetafiles.h says
// what each one does): the hopeless ones are refused by their count, the others drawn or
// cut at the deadline, and none is called invalid. Meanwhile the event loop goes on, and
// the unsaved text stays.
TEST_F(DrawingHelperTest, EveryCostlyMetafileReportedIsShownOrRefusedWhileTheWindowGoesOn)
{
    namespace costly = metafiletest::costly;
    gui::Wait::setTimingForTesting(60000, -1); // no wait window: nothing here presses it
    for (const costly::ReportedFile &c : costly::ReportedFiles) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(QString::fromLatin1(c.name), c.make());
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        QElapsedTimer clock;
        clock.start();
        const QString refused = refusal(file);
        const qint64 waitedMs = clock.elapsed();
        ticker.stop();

        if (c.expected == costly::Outcome::RefusedAtOnce)
            EXPECT_EQ(refused, TooComplex);
        else
            EXPECT_TRUE(refused.isEmpty() || refused == TooComplex) << "refused with " << refused.toStdString();
        if (refused.isEmpty()) {
            ASSERT_TRUE(Form1->Image1.hasPicture());
            EXPECT_EQ(Form1->Image1.picture()->kind(), picture::Kind::Metafile);
        }
        EXPECT_EQ(Form1->Memo1.text(), Unsaved);
        // A window that waited on the picture itself would have run no timer at all.
        if (waitedMs > 1000)
            EXPECT_GT(ticks, 0) << "the event loop stood still for " << waitedMs << " ms";
        EXPECT_FALSE(gui::Wait::active());
    }
}
