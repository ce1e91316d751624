// A metafile in the picture panel, under QT_QPA_PLATFORM=offscreen, in one process:
//
//  - play: the records of a metafile of many short polylines (bench/PolylineMetafile.h),
//    parsed once beforehand, played into an image of the panel's 296 x 476 pixels filled
//    with the window's background: what the panel does once for each picture;
//  - open to drawn: gui::Image::LoadFromFile of the same file (read, parse) into the panel
//    placed as Image1 on a shown 800 x 600 form, then the event loop until the panel's
//    paint has been handled: the picture is on the window;
//  - tick: what one tick of the credit banner costs the panel afterwards: a repaint of a
//    banner cell's rectangle (14 x 13 pixels) over the panel's last row, drawn through;
//  - budget: a metafile of the same records as large as the metafile kind admits
//    (--budget-mib, the program's budget by default), made in memory; timed: parsing it
//    (picture::loadPictureFromBytes) and playing it once into the panel's image. From
//    that play, how many megabytes of such records play in 2 s.
//
//     dialogy_bench_metafile_panel [--polylines=200000] [--runs=5] [--budget-mib=N]
//
// Medians of --runs repetitions; the budget's parse and play once (--budget-mib=0: not).
#include "bench/ChildMeasure.h"
#include "bench/PolylineMetafile.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "picture/Picture.h"
#include "picture/metafile/Metafile.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr QRect PanelBounds(314, 77, 296, 476);

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of this thread: on a shared machine the wall time also counts others' work.
double threadCpu()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Wall and CPU seconds of one piece of work.
struct Took {
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
public:
    Took took() const { return {since(m_start), threadCpu() - m_cpu}; }

private:
    Clock::time_point m_start = Clock::now();
    double m_cpu = threadCpu();
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class PaintWatch : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

bool untilPainted(PaintWatch &watch, int paintsBefore)
{
    const auto start = Clock::now();
    while (watch.paints == paintsBefore) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (since(start) > 60)
            return false;
    }
    return true;
}

// One play of a parsed metafile into the panel's image.
Took playOnce(const picture::Picture &picture, const QColor &background)
{
    QImage image(PanelBounds.size(), QImage::Format_RGB32);
    image.fill(background);
    const Stopwatch watch;
    QPainter painter(&image);
    picture.draw(painter, image.rect());
    painter.end();
    return watch.took();
}

struct Medians {
    std::vector<double> wall, cpu;
    void add(Took took)
    {
        wall.push_back(took.wall);
        cpu.push_back(took.cpu);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const long long polylines = std::stoll(bench::option(argc, argv, "polylines", "200000"));
    const int runs = std::stoi(bench::option(argc, argv, "runs", "5"));
    const long long budgetMiB = std::stoll(bench::option(argc, argv, "budget-mib", "-1"));

    gui::Application application(argc, argv);
    gui::Form form;
    gui::Image panel(form);
    panel.setBounds(PanelBounds.x(), PanelBounds.y(), PanelBounds.width(), PanelBounds.height());
    panel.setStretch(true);
    form.setOuterSize(800, 600);
    form.show();
    PaintWatch watch;
    panel.widget()->installEventFilter(&watch);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QColor background = form.widget()->palette().color(QPalette::Window);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("polylines.emf"));
    const QByteArray bytes = bench::polylineMetafile(polylines);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 2;
    }
    std::printf("metafile: %lld polylines of %d points, %lld bytes (%.1f MB)\n", polylines,
                bench::PolylinePoints, static_cast<long long>(bytes.size()), bytes.size() / 1e6);

    const auto parsed = picture::loadPictureFromBytes(picture::Kind::Metafile, bytes);
    if (!parsed)
        return 3;
    Medians plays;
    for (int run = 0; run < runs; ++run)
        plays.add(playOnce(*parsed, background));

    Medians opens;
    std::vector<double> playsPerOpen;
    for (int run = 0; run < runs; ++run) {
        const quint64 playsBefore = picture::metafile::playCount();
        const int paintsBefore = watch.paints;
        const Stopwatch stopwatch;
        panel.LoadFromFile(path);
        if (!untilPainted(watch, paintsBefore))
            return 4;
        opens.add(stopwatch.took());
        playsPerOpen.push_back(double(picture::metafile::playCount() - playsBefore));
    }

    // The banner's cell over the panel's last row, as at 800 x 600.
    const QRect cell(264 + 14 * 10 - PanelBounds.x(), PanelBounds.height() - 1, 14, 13);
    std::vector<double> ticks;
    const quint64 playsBeforeTicks = picture::metafile::playCount();
    for (int i = 0; i < 100; ++i) {
        const auto start = Clock::now();
        panel.widget()->repaint(cell);
        ticks.push_back(since(start));
    }
    const quint64 playsInTicks = picture::metafile::playCount() - playsBeforeTicks;

    std::printf("play into the panel's 296 x 476 image, median of %d: %.1f ms (CPU %.1f ms)\n", runs,
                median(plays.wall) * 1e3, median(plays.cpu) * 1e3);
    std::printf("open to drawn (LoadFromFile to the panel painted), median of %d: %.1f ms (CPU %.1f ms); "
                "plays per open: %.0f\n",
                runs, median(opens.wall) * 1e3, median(opens.cpu) * 1e3, median(playsPerOpen));
    std::printf("ratio  open to drawn / one play  %.3f (CPU %.3f)\n", median(opens.wall) / median(plays.wall),
                median(opens.cpu) / median(plays.cpu));
    std::printf("tick: repaint of a banner cell over the panel, median of 100: %.1f us (plays in them: %llu)\n",
                median(ticks) * 1e6, static_cast<unsigned long long>(playsInTicks));

    if (budgetMiB != 0) {
        const qint64 budgetBytes = budgetMiB > 0 ? budgetMiB * 1024 * 1024
                                                 : picture::maxFileSize(picture::Kind::Metafile);
        const qint64 budgetPolylines = bench::polylinesForBytes(budgetBytes);
        QByteArray big = bench::polylineMetafile(budgetPolylines);
        const Stopwatch stopwatch;
        const auto bigPicture = picture::loadPictureFromBytes(picture::Kind::Metafile, big);
        const Took parse = stopwatch.took();
        if (!bigPicture)
            return 5;
        const Took play = playOnce(*bigPicture, background);
        const double mib = double(big.size()) / (1024 * 1024);
        std::printf("budget: %lld polylines, %lld bytes (%.0f MiB): parse %.2f s (CPU %.2f s), "
                    "play %.2f s (CPU %.2f s)\n",
                    static_cast<long long>(budgetPolylines), static_cast<long long>(big.size()), mib, parse.wall,
                    parse.cpu, play.wall, play.cpu);
        std::printf("budget: such records that play in 2 s: %.0f MiB (by CPU time: %.0f MiB)\n",
                    2 * mib / play.wall, 2 * mib / play.cpu);
    }
    return 0;
}
