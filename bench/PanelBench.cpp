// The text panel on big files, under QT_QPA_PLATFORM=offscreen, each case in a process of
// its own (this program started again with --child):
//
//  - open: gui::Memo::LoadFromFile of a file into a shown panel (read, decode, take the
//    text over) until the panel's first paint after it has been drawn; with the peak
//    memory the open added (VmHWM reset through /proc/self/clear_refs once the window is
//    up, minus VmRSS just before);
//  - typing: the file opened (untimed), the caret put in the middle of the text or sent
//    to its end by Ctrl+End, then a letter typed again and again. For each key: from
//    sending the key press to the panel until the panel returns from it, having asked to
//    be repainted (update()) — "to repaint request"; and from the same start until the
//    next paint of the panel has been drawn — "to frame". A key that is not followed by
//    a paint counts as a failure.
//
//  - CPU time of the process for the open and for each key to its frame, beside the wall
//    clock: the figure that holds while other programs share the machine.
//
//     dialogy_bench_panel [--runs=3] [--keys=100] [--cold-seconds=5] [--big-mb=0]
//     dialogy_bench_panel --floor=100,1000 [--runs=3] [--cold-seconds=5] [--dir=/tmp]
//     dialogy_bench_panel --refuse [--dir=/tmp]
//
// --floor: for files of each size (MB) in four encodings (UTF-8 Czech and UTF-8 ASCII,
// both without a preamble; windows-1250 Czech; UTF-16 LE Czech), the open to the first
// frame against its floor: the same file read into fresh memory of the file's size
// with the same huge-page advice, in a process of its own, run by run alternately
// (cold: after --cold-seconds of rest each); medians, and the median of the runs'
// ratios, in time and in CPU time of the process (user and system), which holds still
// while other programs load the machine. The files are written one at a time into --dir and removed after.
//
// --refuse: sparse files of zero bytes without a preamble (3 GiB and 6 GiB), past the
// panel's capacity: the time until LoadFromFile refuses each, and the peak memory added.
//
// Files: 100 MB of Czech prose in lines, and a 10 MB single line, both UTF-8 with its
// preamble (bench/CzechFiles.h). With --big-mb=1000, also a file of that many MB in
// lines, opened --runs times, cold (the figure for a 1 GB file on screen).
#include "bench/ChildMeasure.h"
#include "bench/CzechFiles.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/Memo.h"
#include "gui/TextPanel.h"
#include "memory/HugePages.h"
#include "textfile/TextFile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench::option;
using bench::resetPeak;
using bench::statusKb;

using Clock = std::chrono::steady_clock;

// The panel as the main window has Memo1.
constexpr QRect PanelBounds(8, 77, 296, 476);

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of the process so far, user and system: what a run costs whatever else
// the machine does meanwhile.
double cpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Sees the panel's paint events go by.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Runs the event loop until the panel has painted; false after 30 s without.
bool untilPainted(PaintWatch &watch)
{
    const auto start = Clock::now();
    while (!watch.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (since(start) > 30)
            return false;
    }
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The floor of an open: the file read into fresh memory of the program's own, with the
// advice the reader gives. Prints seconds, resident kB before, peak kB, bytes.
int runFloor(const QString &path)
{
    const long before = statusKb("VmRSS");
    if (!resetPeak())
        return 2;
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return 3;
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    memory::adviseHugePages(bytes.data(), bytes.size());
    qsizetype used = 0;
    for (;;) {
        const ssize_t got = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (got <= 0)
            break;
        used += got;
    }
    ::close(fd);
    const double seconds = since(start);
    std::printf("%.6f %ld %ld %lld %.6f\n", seconds, before, statusKb("VmHWM"), static_cast<long long>(used),
                cpuSeconds() - cpuStart);
    return 0;
}

// mode: open | middle | end | refuse. Prints one line of numbers (see main).
int runChild(int argc, char **argv, const std::string &mode, const QString &path, int keys)
{
    if (mode == "floor")
        return runFloor(path);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    gui::Application application(argc, argv);
    gui::Form form;
    gui::Memo memo(form);
    memo.setBounds(PanelBounds.x(), PanelBounds.y(), PanelBounds.width(), PanelBounds.height());
    form.setOuterSize(800, 600);
    form.show();
    auto *panel = static_cast<gui::TextPanel *>(memo.widget());
    panel->setFocus();
    QApplication::setActiveWindow(panel->window());
    PaintWatch watch;
    panel->installEventFilter(&watch);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    const long before = statusKb("VmRSS");
    if (!resetPeak())
        return 2;
    watch.painted = false;
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    if (mode == "refuse") {
        try {
            memo.LoadFromFile(path);
        } catch (...) {
            std::printf("%.6f %ld %ld 0 %.6f\n", since(start), before, statusKb("VmHWM"), cpuSeconds() - cpuStart);
            return 0;
        }
        return 4; // not refused
    }
    memo.LoadFromFile(path);
    if (!untilPainted(watch))
        return 3;
    const double openSeconds = since(start);
    const double openCpu = cpuSeconds() - cpuStart;
    const long peak = statusKb("VmHWM");
    if (mode == "open") {
        std::printf("%.6f %ld %ld %lld %.6f\n", openSeconds, before, peak,
                    static_cast<long long>(panel->buffer().size()), openCpu);
        return 0;
    }

    double moveSeconds = 0;
    if (mode == "middle") {
        panel->setCursorPosition(panel->buffer().size() / 2);
        watch.painted = false;
        if (!untilPainted(watch))
            return 3;
    } else {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ControlModifier);
        watch.painted = false;
        const auto moved = Clock::now();
        QCoreApplication::sendEvent(panel, &press);
        QCoreApplication::sendEvent(panel, &release);
        if (!untilPainted(watch))
            return 3;
        moveSeconds = since(moved);
    }

    std::vector<double> toRequest, toFrame, cpuToFrame;
    int unpainted = 0;
    const qsizetype sizeBefore = panel->buffer().size();
    for (int i = 0; i < keys; ++i) {
        const QString letter(QChar(u'a' + i % 26));
        const Qt::Key key = Qt::Key(Qt::Key_A + i % 26);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, letter);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, letter);
        watch.painted = false;
        const auto typed = Clock::now();
        const double typedCpu = cpuSeconds();
        QCoreApplication::sendEvent(panel, &press);
        toRequest.push_back(since(typed));
        QCoreApplication::sendEvent(panel, &release);
        if (!untilPainted(watch))
            ++unpainted;
        toFrame.push_back(since(typed));
        cpuToFrame.push_back(cpuSeconds() - typedCpu);
    }
    if (panel->buffer().size() != sizeBefore + keys)
        return 4; // the letters did not all arrive
    std::printf("%.6f %ld %ld %lld %.6f %.6f %.6f %.6f %.6f %d %.6f\n", openSeconds, before, peak,
                static_cast<long long>(sizeBefore), moveSeconds, median(toRequest),
                percentile(toRequest, 0.99), median(toFrame), percentile(toFrame, 0.99),
                unpainted, median(cpuToFrame));
    return 0;
}

std::vector<double> runCase(const char *self, const std::string &mode, const QString &path,
                            int keys)
{
    const std::string command = std::string("'") + self + "' --child " + mode + " '"
                                + path.toStdString() + "' " + std::to_string(keys);
    FILE *pipe = ::popen(command.c_str(), "r");
    std::vector<double> numbers;
    double value = 0;
    while (pipe && std::fscanf(pipe, "%lf", &value) == 1)
        numbers.push_back(value);
    if (!pipe || ::pclose(pipe) != 0 || numbers.size() < 4) {
        std::fprintf(stderr, "child %s failed\n", mode.c_str());
        std::exit(1);
    }
    return numbers;
}


// Writes about bytes bytes: the preamble, then the paragraph in the encoding, repeated.
bool writeEncodedFile(const QString &path, const QString &paragraph, textfile::Encoding encoding,
                      long long bytes)
{
    const QByteArray head = textfile::preamble(encoding).toByteArray();
    const QByteArray one = textfile::encode(paragraph, encoding).sliced(head.size());
    QByteArray block;
    while (block.size() + one.size() <= (1 << 20))
        block += one;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    long long written = head.size();
    while (written + block.size() <= bytes) {
        if (file.write(block) != block.size())
            return false;
        written += block.size();
    }
    while (written + one.size() <= bytes) {
        if (file.write(one) != one.size())
            return false;
        written += one.size();
    }
    return file.flush();
}

QString asciiParagraph()
{
    return QStringLiteral(
        "The quick brown fox jumps over the lazy dog. A ship stirs the pool with its keel.\n"
        "Look, there is a ghostly horse in a sleepy pose, howling madly. A sly apprentice\n"
        "runs along the zone of hives. End of a line with numbers 1234567890 and marks: (yes).\n"
        "A quite ordinary line without special characters, just plain English words here.\n"
        "\n");
}

int runFloorComparison(const char *self, int argc, char **argv)
{
    const int runs = std::stoi(option(argc, argv, "runs", "3"));
    const int coldSeconds = std::stoi(option(argc, argv, "cold-seconds", "5"));
    const QString dir = QString::fromStdString(option(argc, argv, "dir", "/tmp"));
    std::vector<long long> sizes;
    for (const QString &mb : QString::fromStdString(option(argc, argv, "floor", "100")).split(u','))
        sizes.push_back(mb.toLongLong() * 1'000'000);
    const QString czech = QString::fromStdString(bench::czechParagraph());
    const struct {
        const char *name;
        QString paragraph;
        textfile::Encoding encoding;
    } kinds[] = {
        {"UTF-8 Czech", czech, textfile::Encoding::Utf8NoPreamble},
        {"UTF-8 ASCII", asciiParagraph(), textfile::Encoding::Utf8NoPreamble},
        {"windows-1250 Czech", czech, textfile::Encoding::SystemDefault},
        {"UTF-16 LE Czech", czech, textfile::Encoding::Utf16LE},
    };
    std::printf("%-20s %6s %9s %9s %6s %9s %9s %6s %9s\n", "file", "MB", "open ms", "floor ms", "ratio",
                "open cpu", "floor cpu", "ratio", "peak/file");
    for (const long long bytes : sizes) {
        for (const auto &kind : kinds) {
            const QString path = dir + QStringLiteral("/dialogy-floor-%1.txt").arg(::getpid());
            if (!writeEncodedFile(path, kind.paragraph, kind.encoding, bytes))
                return 1;
            const double fileBytes = double(QFileInfo(path).size());
            std::vector<double> open, floor, ratio, openCpu, floorCpu, cpuRatio, peak;
            for (int run = 0; run < runs; ++run) {
                ::sleep(unsigned(coldSeconds));
                const auto f = runCase(self, "floor", path, 0);
                ::sleep(unsigned(coldSeconds));
                const auto o = runCase(self, "open", path, 0);
                floor.push_back(f[0]);
                open.push_back(o[0]);
                ratio.push_back(o[0] / f[0]);
                floorCpu.push_back(f[4]);
                openCpu.push_back(o[4]);
                cpuRatio.push_back(o[4] / f[4]);
                peak.push_back((o[2] - o[1]) * 1024 / fileBytes);
            }
            QFile::remove(path);
            std::printf("%-20s %6.0f %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f %9.3f\n", kind.name, fileBytes / 1e6,
                        median(open) * 1e3, median(floor) * 1e3, median(ratio), median(openCpu) * 1e3,
                        median(floorCpu) * 1e3, median(cpuRatio), median(peak));
            std::fflush(stdout);
        }
    }
    return 0;
}

int runRefusals(const char *self, int argc, char **argv)
{
    const QString dir = QString::fromStdString(option(argc, argv, "dir", "/tmp"));
    for (const long long gib : {3LL, 6LL}) {
        const QString path = dir + QStringLiteral("/dialogy-refuse-%1.txt").arg(::getpid());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(gib << 30))
            return 1;
        file.close();
        const auto n = runCase(self, "refuse", path, 0);
        QFile::remove(path);
        std::printf("%lld GiB of zero bytes, no preamble: refused after %.1f ms (%.1f ms of CPU), "
                    "peak memory added %.1f MB\n",
                    gib, n[0] * 1e3, n[4] * 1e3, (n[2] - n[1]) * 1024 / 1e6);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        int childArgc = 1;
        return runChild(childArgc, argv, argv[2], QString::fromLocal8Bit(argv[3]),
                        std::atoi(argv[4]));
    }
    if (option(argc, argv, "floor", "").size() > 0)
        return runFloorComparison(argv[0], argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--refuse") == 0)
            return runRefusals(argv[0], argc, argv);
    }
    const int runs = std::stoi(option(argc, argv, "runs", "3"));
    const int keys = std::stoi(option(argc, argv, "keys", "100"));

    QTemporaryDir folder;
    const QString lines = folder.filePath(QStringLiteral("lines.txt"));
    const QString line = folder.filePath(QStringLiteral("line.txt"));
    if (!bench::writeCzechFile(lines.toStdString(), 100'000'000, false)
        || !bench::writeCzechFile(line.toStdString(), 10'000'000, true))
        return 1;

    // Memory fresh from the system costs most of a big open, and how much depends on
    // how long ago it was last used: in a virtual machine the host takes back what the
    // guest has freed for a few seconds, and the next first touch of it is several times
    // slower. So each open is measured twice: warm, right after the previous run, and
    // cold, after --cold-seconds of rest.
    const int coldSeconds = std::stoi(option(argc, argv, "cold-seconds", "5"));
    const int bigMb = std::stoi(option(argc, argv, "big-mb", "0"));
    const QString big = folder.filePath(QStringLiteral("big.txt"));
    if (bigMb > 0 && !bench::writeCzechFile(big.toStdString(), (long long)bigMb * 1'000'000, false))
        return 1;
    std::vector<std::pair<std::string, QString>> files = {{"100 MB in lines", lines}, {"10 MB single line", line}};
    if (bigMb > 0)
        files = {{std::to_string(bigMb) + " MB in lines", big}};
    for (const auto &[name, path] : files) {
        const double fileMb = double(QFileInfo(path).size()) / 1e6;
        for (const bool cold : {false, true}) {
            if (bigMb > 0 && !cold)
                continue;
            std::vector<double> seconds, peakMb, cpu;
            double utf16Mb = 0;
            for (int run = 0; run < runs; ++run) {
                if (cold)
                    ::sleep(unsigned(coldSeconds));
                const auto n = runCase(argv[0], "open", path, 0);
                seconds.push_back(n[0]);
                cpu.push_back(n[4]);
                peakMb.push_back((n[2] - n[1]) * 1024 / 1e6);
                utf16Mb = n[3] * 2 / 1e6;
            }
            std::printf("open %s (%.1f MB as UTF-16), %s, to first frame, median of %d: "
                        "%.1f ms (%.1f .. %.1f)\n",
                        name.c_str(), utf16Mb, cold ? "cold" : "warm", runs, median(seconds) * 1e3,
                        *std::min_element(seconds.begin(), seconds.end()) * 1e3,
                        *std::max_element(seconds.begin(), seconds.end()) * 1e3);
            std::printf("  CPU time of the open, median: %.1f ms (%.1f .. %.1f)\n", median(cpu) * 1e3,
                        *std::min_element(cpu.begin(), cpu.end()) * 1e3, *std::max_element(cpu.begin(), cpu.end()) * 1e3);
            std::printf("  peak memory added: %.1f MB = %.3f x the text's UTF-16 size = %.3f x the file's bytes\n",
                        median(peakMb), median(peakMb) / utf16Mb, median(peakMb) / fileMb);
        }
    }
    if (bigMb > 0)
        return 0;

    for (const auto &[name, mode, path] :
         {std::tuple{"100 MB in lines, caret in the middle", "middle", lines},
          std::tuple{"10 MB single line, after Ctrl+End", "end", line}}) {
        const auto n = runCase(argv[0], mode, path, keys);
        std::printf("typing %d letters into %s:\n", keys, name);
        if (std::strcmp(mode, "end") == 0)
            std::printf("  Ctrl+End to frame: %.3f ms\n", n[4] * 1e3);
        std::printf("  key to repaint request: median %.4f ms, 99th percentile %.4f ms\n",
                    n[5] * 1e3, n[6] * 1e3);
        std::printf("  key to frame drawn:     median %.4f ms, 99th percentile %.4f ms; "
                    "keys without a paint: %d\n",
                    n[7] * 1e3, n[8] * 1e3, int(n[9]));
        std::printf("  CPU time from key to frame drawn: median %.4f ms\n", n[10] * 1e3);
    }
    return 0;
}
