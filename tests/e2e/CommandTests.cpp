#include "E2eFixture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>

#include <cstdio>
#include <string>

TEST_F(EndToEndCommands, OpensATextFileAndSavesItBackInItsEncoding)
{
    // UTF-16 LE with LF line ends: comes back with the preamble and CR LF.
    const QString in = cwd.filePath(QStringLiteral("vstup.txt"));
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xFF\xFE" "a\0\n\0\x61\x01", 8)); // "a", LF, "š"
    f.close();
    const QString out = cwd.filePath(QStringLiteral("vystup.txt"));

    start();
    clickAt(80, 32); // Otevřít textový soubor
    typeInto(QStringLiteral("^Otevřít$"), {QStringLiteral("ctrl+a")}, in);
    confirmMessage();
    waitUntilGone(QStringLiteral("^dialogy$"));
    EXPECT_EQ(readFile(homeFile(QStringLiteral("aaa.txt"))), QByteArray("Zkuste pou\x9E\xEDt n\xECjak\xFD jin\xFD text."));

    clickAt(231, 32); // Uložit textový soubor
    typeInto(QStringLiteral("^Uložit jako$"), {QStringLiteral("ctrl+a")}, out);
    confirmMessage();
    ASSERT_TRUE(waitForFile(out));
    QThread::msleep(300);
    EXPECT_EQ(readFile(out), QByteArray("\xFF\xFE" "a\0\r\0\n\0\x61\x01", 10));
}

TEST_F(EndToEndCommands, OpensABitmapStretchedAndSavesIt)
{
    QImage four(2, 2, QImage::Format_RGB32);
    four.setPixelColor(0, 0, Qt::red);
    four.setPixelColor(1, 0, Qt::green);
    four.setPixelColor(0, 1, Qt::blue);
    four.setPixelColor(1, 1, Qt::yellow);
    const QString in = cwd.filePath(QStringLiteral("ctyri.bmp"));
    ASSERT_TRUE(four.save(in, "BMP"));

    start();
    clickAt(382, 32); // Otevřít soubor s obrázkem
    typeInto(QStringLiteral("^Otevřít$"), {QStringLiteral("ctrl+a")}, in);
    confirmMessage();
    waitUntilGone(QStringLiteral("^dialogy$"));
    QThread::msleep(500);

    const QImage shot = x->screenshot(cwd.filePath(QStringLiteral("shot.png")));
    const QRect panel(314, 77, 296, 476);
    const std::pair<QPoint, QColor> quarters[] = {
        {{panel.left() + 70, panel.top() + 110}, Qt::red},
        {{panel.right() - 70, panel.top() + 110}, Qt::green},
        {{panel.left() + 70, panel.bottom() - 110}, Qt::blue},
        {{panel.right() - 70, panel.bottom() - 110}, Qt::yellow},
    };
    for (const auto &[p, colour] : quarters)
        EXPECT_EQ(at(shot, frame, p.x(), p.y()), QColor(colour)) << p.x() << "," << p.y();

    clickAt(533, 32); // Uložit soubor s obrázkem
    typeInto(QStringLiteral("^Uložit jako$"), {QStringLiteral("ctrl+a")}, cwd.filePath(QStringLiteral("kopie")));
    confirmMessage();
    const QString out = cwd.filePath(QStringLiteral("kopie.bmp"));
    ASSERT_TRUE(waitForFile(out));
    QThread::msleep(300);
    QImage saved;
    ASSERT_TRUE(saved.loadFromData(readFile(out), "BMP"));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), four);
}

TEST_F(EndToEnd, TheBannerRunsBelowThePanelsAndHidesUnderThem)
{
    start();
    // Glyph pixels in the strip below the panels: anything that is not the button face.
    auto glyphPixels = [this](const QImage &shot, const QColor &face) {
        int count = 0;
        for (int y = 553; y < 566; ++y) {
            for (int px = 264; px < 544; ++px) {
                if (at(shot, frame, px, y) != face)
                    ++count;
            }
        }
        return count;
    };

    // A pass takes two seconds; a loaded machine may need longer to draw one.
    QImage shot;
    QColor face;
    int glyphs = 0;
    for (int attempt = 0; attempt < 10 && glyphs <= 50; ++attempt) {
        QThread::msleep(attempt == 0 ? 2500 : 1000);
        shot = x->screenshot(cwd.filePath(QStringLiteral("shot.png")));
        ASSERT_FALSE(shot.isNull());
        face = at(shot, frame, 156, 30);
        glyphs = glyphPixels(shot, face);
    }
    EXPECT_GT(glyphs, 50) << "no banner below the panels";
    // The picture of the window that the README shows.
    shot.copy(frame).save(QStringLiteral(DIALOGY_BUILD_DIR "/dialogy-window.png"));

    // Memo1 is a window of its own: the banner stays hidden under it.
    for (int y = 400; y < 551; ++y) {
        for (int px = 264; px < 302; ++px)
            ASSERT_EQ(at(shot, frame, px, y), QColor(0xD4, 0xD0, 0xC8)) << px << "," << y;
    }
}

// A 3 GB file (sparse: no disk taken) is refused as soon as the message naming it is
// confirmed; the time from confirming to the error window is printed.
TEST_F(EndToEndCommands, ATooLargeTextFileIsRefusedAtOnce)
{
    const QString huge = cwd.filePath(QStringLiteral("obrovsky.txt"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(3) << 30));
    }
    start();
    clickAt(80, 32); // Otevřít textový soubor
    typeInto(QStringLiteral("^Otevřít$"), {QStringLiteral("ctrl+a")}, huge);
    const auto message = x->waitForWindow(QStringLiteral("^dialogy$"));
    ASSERT_TRUE(message.has_value()) << "no message naming the file";
    QThread::msleep(300);
    x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *message});
    QElapsedTimer clock;
    clock.start();
    x->xdotool({QStringLiteral("key"), QStringLiteral("Return")});

    // The message goes, and a window of the same title, the error window, comes.
    std::optional<QString> error;
    while (!error && clock.elapsed() < 30000) {
        const QString ids = x->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^dialogy$")});
        for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
            if (id != *message)
                error = id;
        }
        QThread::msleep(5);
    }
    ASSERT_TRUE(error.has_value()) << "no error window";
    const qint64 ms = clock.elapsed();
    std::printf("confirming a 3 GB text file to the error window: %lld ms\n", (long long)ms);
    RecordProperty("refusal_ms", std::to_string(ms));
    EXPECT_TRUE(program.state() == QProcess::Running);
}
