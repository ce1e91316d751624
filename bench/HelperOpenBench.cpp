// Opening a picture through the drawing helper against today's in-process path, under
// QT_QPA_PLATFORM=offscreen:
//
//  - in process: picture::loadPicture of the file and one drawing into an image of the
//    panel's 296 x 476 pixels filled with the window's background, as the panel did
//    before the helper;
//  - helper, warm: gui::Image::LoadFromFile into a panel of that size, the helper already
//    running (as it is once the picture dialog has been shown): read, send, decode and
//    draw there, answer, take the pixels;
//  - helper, cold: the same with the helper started by the load itself.
//
// Wall time, and processor time: of this process's main thread for the in-process path,
// of that thread and the helper's for the warm one. On a busy machine the wall time of
// the helper's path also holds the waits for a processor at each hand-over.
//
// Files: aaa.bmp, a 48 x 48 bitmap of the sample's size and kind,
// drawn here without linking the form, and a 1 MB EMF of short
// polylines (bench/PolylineMetafile.h), the line work drawing programs write. Also the
// helper's resident memory after the loads, and after it ends.
//
// With --reported: every costly metafile first reported (tests/metafile/CostlyMetafiles.h),
// and a 64-byte run-length bitmap that claims 8192 x 8192 pixels, loaded once each into
// the panel, with how it ended, how long the load waited, and the longest the event loop
// went without running a 10 ms timer meanwhile: how long the window could at most have
// left the desktop's ping unanswered. The bitmap's gap includes the first paint of the
// panel after the load.
//
//     dialogy_bench_helper_open [--runs=21] [--reported]
#include "bench/PolylineMetafile.h"
#include "metafile/CostlyMetafiles.h"
#include "picture/BmpFixtures.h"
#include "gui/Exceptions.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "gui/PictureHelper.h"
#include "gui/Wait.h"
#include "picture/Picture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timedMs(const std::function<void()> &run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Of the sample's size and kind; its drawing matters not to what the helper costs.
QImage sampleBitmap()
{
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(QColor(0x87, 0xCE, 0xEB));
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xD7, 0x00));
    painter.drawEllipse(QRect(28, 6, 13, 13));
    painter.setBrush(QColor(0x22, 0x8B, 0x22));
    painter.drawRect(0, 32, 48, 16);
    return image;
}

// Processor time in ms on the clock of the thread given by a schedstat file (this
// process's main thread, or the helper's), which counts in nanoseconds.
double cpuMs(const QString &schedstat)
{
    QFile file(schedstat);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().split(' ').first().toDouble() / 1e6;
}

double helperCpuMs()
{
    const qint64 pid = gui::PictureHelper::instance().processId();
    return pid == 0 ? 0 : cpuMs(QStringLiteral("/proc/%1/schedstat").arg(pid));
}

double ownCpuMs()
{
    return cpuMs(QStringLiteral("/proc/self/schedstat"));
}

// The helper's resident memory in kB (VmRSS), 0 when it does not run.
long helperRssKb()
{
    const qint64 pid = gui::PictureHelper::instance().processId();
    if (pid == 0)
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

} // namespace

// Loads each reported file and says how the window fared meanwhile.
int reportedFiles(gui::Image &panel, const QTemporaryDir &folder)
{
    namespace costly = metafiletest::costly;
    std::vector<std::pair<const char *, std::function<QByteArray()>>> files;
    for (const costly::ReportedFile &c : costly::ReportedFiles)
        files.emplace_back(c.name, c.make);
    files.emplace_back("rle_8192x8192_64B.bmp", [] { return runLengthBomb(8192); });
    std::printf("%-38s %9s %10s %13s  %s\n", "file", "size", "waited", "longest gap", "outcome");
    for (const auto &[fileName, make] : files) {
        const QByteArray bytes = make();
        const QString name = folder.filePath(QString::fromLatin1(fileName));
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        file.close();
        QCoreApplication::processEvents();
        auto last = Clock::now();
        double longest = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        ticker.start();
        QString outcome = QStringLiteral("shown");
        const double waited = timedMs([&] {
            try {
                panel.LoadFromFile(name);
            } catch (const gui::Exception &e) {
                outcome = e.message();
            }
        });
        // The panel shows what it was given: its first paint is part of the load.
        panel.widget()->repaint();
        const auto end = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(end - last).count());
        std::printf("%-38s %8.1fM %8.0f ms %10.0f ms  %s\n", fileName, bytes.size() / 1e6, waited, longest,
                    qPrintable(outcome));
        std::fflush(stdout);
        QFile::remove(name);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int runs = 21;
    bool reported = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        reported = reported || std::strcmp(argv[i], "--reported") == 0;
    }
    gui::Application application(argc, argv);
    QTemporaryDir folder;
    const QString bmp = folder.filePath(QStringLiteral("aaa.bmp"));
    const QString emf = folder.filePath(QStringLiteral("polylines_1MB.emf"));
    if (!picture::savePicture(picture::bitmapPicture(sampleBitmap()), bmp))
        return 1;
    {
        QFile file(emf);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(bench::polylineMetafile(bench::polylinesForBytes(1024 * 1024)));
    }

    gui::Form form;
    gui::Image panel(form);
    panel.setBounds(314, 77, 296, 476);
    form.widget()->resize(800, 600);
    form.widget()->show();
    QCoreApplication::processEvents();
    const QColor background = form.widget()->palette().color(QPalette::Window);
    if (reported) {
        gui::Wait::setTimingForTesting(600000, -1); // the wait window would need a hand
        return reportedFiles(panel, folder);
    }

    std::printf("%-20s %11s %11s %11s %11s | %11s %11s %11s\n", "file (wall, median)", "in process", "helper warm",
                "helper cold", "added", "CPU here", "CPU helper", "CPU added");
    for (const QString &file : {bmp, emf}) {
        std::vector<double> here, warm, cold, cpuHere, cpuHelper;
        for (int run = 0; run < runs; ++run) {
            const double before = ownCpuMs();
            here.push_back(timedMs([&] {
                const auto loaded = picture::loadPicture(file);
                QImage image(QSize(296, 476), QImage::Format_RGB32);
                image.fill(background);
                QPainter painter(&image);
                if (loaded)
                    (void)loaded->draw(painter, QRect(0, 0, 296, 476));
            }));
            cpuHere.push_back(ownCpuMs() - before);
            gui::PictureHelper::instance().prepare();
            QThread::msleep(run == 0 ? 300 : 20); // as while the user chooses
            // The last load's repaint is not this load's cost.
            QCoreApplication::processEvents();
            const double ownBefore = ownCpuMs();
            const double helperBefore = helperCpuMs();
            warm.push_back(timedMs([&] { panel.LoadFromFile(file); }));
            cpuHelper.push_back(ownCpuMs() - ownBefore + helperCpuMs() - helperBefore);
            QCoreApplication::processEvents();
            if (run % 4 == 0) {
                gui::PictureHelper::setOptionsForTesting({}); // ends the helper
                cold.push_back(timedMs([&] { panel.LoadFromFile(file); }));
            }
        }
        const double h = median(here), w = median(warm), c = median(cold);
        const double ch = median(cpuHere), cw = median(cpuHelper);
        std::printf("%-20s %8.2f ms %8.2f ms %8.2f ms %8.2f ms | %8.2f ms %8.2f ms %8.2f ms\n",
                    qPrintable(QFileInfo(file).fileName()), h, w, c, w - h, ch, cw, cw - ch);
    }
    std::printf("helper resident memory after the loads: %ld kB\n", helperRssKb());
    gui::PictureHelper::setOptionsForTesting({}); // ends it
    std::printf("after it ends: %ld kB (no process)\n", helperRssKb());
    return 0;
}
