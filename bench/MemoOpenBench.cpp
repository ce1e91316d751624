// Opening a big text file into the text panel, end to end (read, decode, line breaks,
// gui::Memo), against a bare QPlainTextEdit::setPlainText of the same text; with the
// peak memory of each. With --cases=read,whole: reading alone, as the panel reads
// (textfile::readTextFile, a piece at a time) against reading the whole file first and
// decoding it then; for files too big for the toolkit's editor.
//
// Every measurement runs in a process of its own (this program started again with
// --child), so that one case's memory and caches never help or hurt the next, and the
// peak resident set (VmHWM) belongs to that case alone. The peak is reset through
// /proc/self/clear_refs once the window is up, so it counts the open and nothing before.
//
// With bare,memo it also measures a save: the file opened into the panel, one letter
// typed in the middle of the text, then gui::Memo::SaveToFile into a new file, with the
// peak memory the save added.
//
//     dialogy_bench_memo [--size-mb=50] [--runs=5] [--encoding=utf8|cp1250]
//                        [--cases=bare,memo|read,whole]
#include "bench/ChildMeasure.h"
#include "fileio/WholeFile.h"
#include "gui/Application.h"
#include "gui/Form.h"
#include "gui/Memo.h"
#include "gui/TextPanel.h"
#include "textfile/TextFile.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using bench::option;
using bench::resetPeak;
using bench::statusKb;

// The panel as the main window has it.
constexpr QRect PanelBounds(8, 77, 296, 476);

// Each copy ends with an empty line, so copies can be joined with nothing between them and the
// text still has one LF after every line.
QString paragraph()
{
    return QStringLiteral(
        "Příliš žluťoučký kůň úpěl ďábelské ódy. Loď čeří kýlem tůň obzvlášť v Grónské úžině.\n"
        "Hleď, toť přízračný kůň v mátožné póze šíleně úpí. Zvlášť zákeřný učeň s ďolíčky\n"
        "běží podél zóny úlů. Konec řádku s čísly 1234567890 a interpunkcí: (ano), [ne].\n"
        "Úplně obyčejný řádek bez zvláštních znaků, jen anglické well-known words here.\n"
        "\n");
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wraps at the widget's width as the panel's column would. With the scroll bars off, a text that
// outgrows the height cannot bring in a bar that narrows the view and has every line wrapped
// again.
void configure(QPlainTextEdit &edit)
{
    edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Prints: seconds, resident kB before, peak kB, characters in the panel.
int runChild(int argc, char **argv, const std::string &mode, const QString &path)
{
    // These two modes return before any application object or window is made, so their memory
    // figures hold no window toolkit start-up.
    if (mode == "read" || mode == "whole") {
        // The resident size is read just before the peak is reset, so peak minus before is what
        // the case added: 60,000 kB before and a peak of 160,000 kB count as 100,000 kB.
        const long before = statusKb("VmRSS");
        // A failed child prints nothing and returns non-zero, 2 when the peak cannot be reset and
        // 3 when the text cannot be read or decoded; runCase then ends the whole benchmark.
        if (!resetPeak())
            return 2;
        const auto start = std::chrono::steady_clock::now();
        qsizetype characters = 0;
        if (mode == "read") {
            const auto decoded = textfile::readTextFile(path);
            if (!decoded)
                return 3;
            characters = decoded->text.size();
        } else {
            // The file's bytes stay in memory until decoding is done, so this peak holds them
            // together with the UTF-16 text.
            const auto bytes = fileio::readWholeFile(path, std::numeric_limits<qint64>::max());
            if (!bytes)
                return 3;
            const textfile::Encoding encoding = textfile::detectEncoding(*bytes);
            const auto text = textfile::decode(
                QByteArrayView(*bytes).sliced(textfile::preamble(encoding).size()), encoding);
            if (!text)
                return 3;
            characters = text->size();
        }
        // The text went out of scope with the branch above, so the time includes freeing it. VmHWM
        // keeps the highest size reached and does not fall with it.
        const double seconds = secondsSince(start);
        std::printf("%.6f %ld %ld %lld\n", seconds, before, statusKb("VmHWM"),
                    static_cast<long long>(characters));
        return 0;
    }

    // Has to come before the application object, which chooses its platform plugin when
    // constructed. It replaces a value from the environment, so the child needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (mode == "memo" || mode == "save") {
        gui::Application application(argc, argv);
        gui::Form form;
        gui::Memo memo(form);
        memo.setBounds(PanelBounds.x(), PanelBounds.y(), PanelBounds.width(),
                       PanelBounds.height());
        form.setOuterSize(800, 600);
        form.show();
        // Handles the events of showing the empty window now, so that they fall before the memory
        // reading and the clock.
        QCoreApplication::processEvents();

        if (mode == "save") {
            memo.LoadFromFile(path);
            // The cast is unchecked: it relies on the memo's widget being a gui::TextPanel.
            auto *panel = static_cast<gui::TextPanel *>(memo.widget());
            // Replaces no characters at the middle, which is an insertion: in a buffer of 1,000
            // characters the letter goes in at position 500.
            panel->replaceRange(panel->buffer().size() / 2, 0, QStringLiteral("ď"));
            QCoreApplication::processEvents();
            const long before = statusKb("VmRSS");
            if (!resetPeak())
                return 2;
            const auto start = std::chrono::steady_clock::now();
            // Saves beside the input and not over it, because all later children open the same
            // path.
            memo.SaveToFile(path + QStringLiteral(".saved"));
            const double seconds = secondsSince(start);
            // The fourth number must be printed even where no characters are counted, as runCase
            // accepts only a line with all four.
            std::printf("%.6f %ld %ld 0\n", seconds, before, statusKb("VmHWM"));
            QFile::remove(path + QStringLiteral(".saved"));
            return 0;
        }
        const long before = statusKb("VmRSS");
        if (!resetPeak())
            return 2;
        const auto start = std::chrono::steady_clock::now();
        memo.LoadFromFile(path);
        // Inside the timed part, so that layout and painting left to the event loop count as part
        // of opening.
        QCoreApplication::processEvents();
        const double seconds = secondsSince(start);
        std::printf("%.6f %ld %ld 0\n", seconds, before, statusKb("VmHWM"));
        return 0;
    }

    // Any mode not handled above, "bare" among them, runs the plain editor.
    QApplication application(argc, argv);
    QWidget window;
    window.resize(800, 600);
    QPlainTextEdit edit(&window);
    configure(edit);
    edit.setGeometry(PanelBounds);
    window.show();
    QCoreApplication::processEvents();

    // The same text as the panel ends with: decoded, one LF between lines.
    QString text;
    {
        // Reading and decoding happen before the clock starts. The text is already resident when
        // the memory is read, so the growth measured below is the editor's alone; main adds the
        // text's size back for one of its ratios.
        auto decoded = textfile::readTextFile(path);
        if (!decoded)
            return 3;
        text = std::move(decoded->text);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    const long before = statusKb("VmRSS");
    if (!resetPeak())
        return 2;
    const auto start = std::chrono::steady_clock::now();
    edit.setPlainText(text);
    QCoreApplication::processEvents();
    const double seconds = secondsSince(start);
    std::printf("%.6f %ld %ld %lld\n", seconds, before, statusKb("VmHWM"),
                static_cast<long long>(text.size()));
    return 0;
}

// One child's output line, in the order printed. The sizes are in kB, and characters counts UTF-16
// units, 0 from the modes that do not count them.
struct Sample {
    double seconds = 0;
    long beforeKb = 0;
    long peakKb = 0;
    long long characters = 0;
};

// Runs one case in a child and waits for it. A failure ends the benchmark, so the medians never
// contain a half-filled sample.
Sample runCase(const char *self, const std::string &mode, const QString &path)
{
    // popen hands the command to a shell; the quotes keep a path with spaces one argument. The
    // word order must match the --child test in main.
    const std::string command = std::string("'") + self + "' --child " + mode + " '"
                                + path.toStdString() + "'";
    FILE *pipe = ::popen(command.c_str(), "r");
    Sample sample;
    if (!pipe || std::fscanf(pipe, "%lf %ld %ld %lld", &sample.seconds, &sample.beforeKb,
                             &sample.peakKb, &sample.characters) != 4) {
        std::fprintf(stderr, "child %s failed\n", mode.c_str());
        std::exit(1);
    }
    // A complete line is not enough: the child must also have exited with 0.
    if (::pclose(pipe) != 0) {
        std::fprintf(stderr, "child %s failed\n", mode.c_str());
        std::exit(1);
    }
    return sample;
}

// Sorts its own copy, so callers keep the run order. It needs at least one value. An even count
// averages the middle two: 1, 2, 3, 5 gives 2.5 as double, but 2 as long, where the division drops
// the half.
template <typename T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}


} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        // The application object sees only the program's name, not the mode and path meant for
        // runChild.
        int childArgc = 1;
        return runChild(childArgc, argv, argv[2], QString::fromLocal8Bit(argv[3]));
    }

    const int sizeMb = std::stoi(option(argc, argv, "size-mb", "50"));
    // At least 1, since the medians need a sample.
    const int runs = std::stoi(option(argc, argv, "runs", "5"));
    const std::string encodingName = option(argc, argv, "encoding", "utf8");
    const textfile::Encoding encoding = encodingName == "cp1250"
                                            ? textfile::Encoding::SystemDefault
                                            : textfile::Encoding::Utf8;

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.txt"));
    {
        const QString one = paragraph();
        QString text;
        // Decimal megabytes, counted in encoded bytes, because a letter with a diacritic takes two
        // bytes in UTF-8. At 400 bytes a paragraph, 50 MB would be 125,000 copies. The loop stops
        // before passing the target, so the file may fall short by less than one paragraph.
        const qsizetype target = qsizetype(sizeMb) * 1'000'000;
        const qsizetype perParagraph = textfile::encode(one, encoding).size();
        text.reserve(target / perParagraph * one.size() + one.size());
        for (qsizetype size = 0; size + perParagraph <= target; size += perParagraph)
            text += one;
        // Closed at the end of this block, which flushes it before its size is taken and the
        // children open it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(textfile::encode(text, encoding)) < 0)
            return 1;
    }
    const qint64 fileBytes = QFile(path).size();

    const std::string cases = option(argc, argv, "cases", "bare,memo");
    // "bare,memo" splits at index 4 into "bare" and "memo". Without a comma, find gives npos, and
    // npos + 1 wraps to 0, so both names become the whole string.
    const std::string baseline = cases.substr(0, cases.find(','));
    const std::string ours = cases.substr(cases.find(',') + 1);
    std::vector<double> oursSeconds, baseSeconds;
    std::vector<long> oursPeak, basePeak, oursBefore, baseBefore;
    long long characters = 0;
    // The two cases take turns, so a slow change in the machine's speed falls on both alike.
    for (int run = 0; run < runs; ++run) {
        const Sample base = runCase(argv[0], baseline, path);
        const Sample own = runCase(argv[0], ours, path);
        baseSeconds.push_back(base.seconds);
        basePeak.push_back(base.peakKb - base.beforeKb);
        baseBefore.push_back(base.beforeKb);
        oursSeconds.push_back(own.seconds);
        oursPeak.push_back(own.peakKb - own.beforeKb);
        oursBefore.push_back(own.beforeKb);
        // The memo child prints 0, so the larger count is the one from the case that counted.
        characters = std::max(base.characters, own.characters);
    }

    const char *baseName = baseline == "bare" ? "bare QPlainTextEdit::setPlainText"
                                              : "whole file read, then decoded";
    const char *ownName = ours == "memo" ? "gui::Memo::LoadFromFile end to end"
                                         : "textfile::readTextFile";
    // The text as the panel holds it, in UTF-16, CR LF counted as one break.
    const double utf16Mb = double(characters) * 2 / 1e6;
    const double ownS = median(oursSeconds);
    const double baseS = median(baseSeconds);
    // From kB of 1,024 bytes to decimal MB, the unit of the file size: 100,000 kB is 102.4 MB.
    const double ownPeakMb = double(median(oursPeak)) * 1024 / 1e6;
    const double basePeakMb = double(median(basePeak)) * 1024 / 1e6;
    std::printf("file: %.1f MB %s, %lld characters, %.1f MB as UTF-16; %d runs each, medians\n",
                double(fileBytes) / 1e6, encodingName.c_str(), characters, utf16Mb, runs);
    std::printf("%-36s %9s %14s %14s\n", "case", "seconds", "peak +MB", "RSS before MB");
    std::printf("%-36s %9.3f %14.1f %14.1f\n", baseName, baseS, basePeakMb,
                double(median(baseBefore)) * 1024 / 1e6);
    std::printf("%-36s %9.3f %14.1f %14.1f\n", ownName, ownS, ownPeakMb,
                double(median(oursBefore)) * 1024 / 1e6);
    std::printf("\n");
    if (baseline == "bare") {
        std::vector<double> saveSeconds;
        std::vector<long> savePeak;
        for (int run = 0; run < runs; ++run) {
            const Sample save = runCase(argv[0], "save", path);
            saveSeconds.push_back(save.seconds);
            savePeak.push_back(save.peakKb - save.beforeKb);
        }
        const double savePeakMb = double(median(savePeak)) * 1024 / 1e6;
        std::printf("%-36s %9.3f %14.1f\n", "save after one letter typed", median(saveSeconds), savePeakMb);
        std::printf("\n");
        // The panel's time includes reading and decoding the file, the bare editor's only
        // setPlainText and the events after it.
        std::printf("ratio  %-44s %7.3f\n", "open time / bare setPlainText time", ownS / baseS);
        std::printf("ratio  %-44s %7.3f\n", "open peak memory / UTF-16 size of text",
                    ownPeakMb / utf16Mb);
        std::printf("ratio  %-44s %7.3f\n", "open peak memory / file size",
                    ownPeakMb * 1e6 / double(fileBytes));
        std::printf("ratio  %-44s %7.3f\n", "save peak memory / file size",
                    savePeakMb * 1e6 / double(fileBytes));
        // Adds the text that was resident before the reset: 95 MB of text and a growth of 190 MB
        // give (190 + 95) / 95 = 3.
        std::printf("ratio  %-44s %7.3f\n", "bare peak + its text / UTF-16 size of text",
                    (basePeakMb + utf16Mb) / utf16Mb);
    } else {
        std::printf("ratio  %-44s %7.3f\n", "read peak memory / UTF-16 size of text",
                    ownPeakMb / utf16Mb);
        std::printf("ratio  %-44s %7.3f\n", "read peak memory / file size",
                    ownPeakMb * 1e6 / double(fileBytes));
        std::printf("ratio  %-44s %7.3f\n", "whole-then-decode peak / UTF-16 size of text",
                    basePeakMb / utf16Mb);
    }
    return 0;
}
