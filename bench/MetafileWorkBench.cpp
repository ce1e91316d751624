// The work budget of a metafile play. Three parts:
//
// - (benchmarks) for each kind of costly record, the costliest file of it that a budget of
//   1.5e9 units still draws whole (tests/metafile/CostlyMetafiles.h, sized up until one
//   more step of size would pass it), played once into the picture panel, against one
//   play of a file of the same size made of short polylines, the densest common drawing
//   (bench/PolylineMetafile.h). At a pixel ratio of 1 and 2. Counters: the file's bytes,
//   the play's counted work (about a nanosecond a unit), whether it stopped and its shapes
//   filled without antialiasing.
// - (--calibrate) small files of each kind first reported, played whole: the play's time
//   against the work it counts, what the rates of picture/metafile/Budgets.h are checked
//   by; then the same as --reported.
// - (--reported) every reported file at its reported size: the time to read and count it,
//   what the count says (refused at once, or drawn), and for those drawn the play's time.
#include "bench/PolylineMetafile.h"
#include "metafile/CostlyMetafiles.h"
#include "picture/metafile/Metafile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

namespace {

namespace mf = picture::metafile;
namespace costly = metafiletest::costly;

constexpr QSize Panel(296, 476);

// The budget the kinds of record below are sized to: what a play could do before
// pictures were drawn apart from the window, about 1.5 s. How the count keeps a budget
// does not depend on its size; what a picture gets now is mf::HopelessWork.
constexpr double SizingBudget = 1.5e9;

mf::PlayCost playOnce(const mf::Document &document, int ratio, double budget = SizingBudget)
{
    QImage image(Panel * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    return mf::play(document, painter, QRect(QPoint(0, 0), Panel), {budget});
}

std::shared_ptr<const mf::Document> parsed(const QByteArray &bytes)
{
    auto document = mf::parse(bytes);
    return document ? *document : nullptr;
}

struct Kind {
    const char *name;
    std::function<QByteArray(int)> make; // a file of this kind, of this size
    int probe;                           // a size whose play is well inside the budget
};

const Kind Kinds[] = {
    {"dense_polygon", [](int n) { return costly::densePolygon(n); }, 100},
    {"wide_zigzag", [](int n) { return costly::wideZigzag(n, 300); }, 100},
    {"region_fills", [](int n) { return costly::regionFills(n, 500); }, 4},
    {"clip_region", [](int n) { return costly::scatteredClip(n); }, 100},
};

// The largest size of the kind whose play the budget does not stop: doubled from a
// small probe until a play stops, then halved in between.
QByteArray costliestAdmitted(const Kind &kind, int ratio)
{
    auto stops = [&](int size) { return playOnce(*parsed(kind.make(size)), ratio).stopped; };
    int whole = kind.probe, stopped = kind.probe * 2;
    while (!stops(stopped)) {
        whole = stopped;
        stopped *= 2;
    }
    while (stopped - whole > std::max(1, whole / 50)) {
        const int middle = whole + (stopped - whole) / 2;
        (stops(middle) ? stopped : whole) = middle;
    }
    return kind.make(whole);
}

void play(benchmark::State &state, const QByteArray &bytes, int ratio)
{
    const auto document = parsed(bytes);
    mf::PlayCost cost;
    for (auto _ : state)
        cost = playOnce(*document, ratio);
    state.counters["bytes"] = double(bytes.size());
    state.counters["work"] = cost.work;
    state.counters["stopped"] = cost.stopped;
    state.counters["aliased"] = cost.aliasedShapes;
}

} // namespace

// Writes the costly files as first reported, for timing the program itself on them
// (bench/metafile-busy.sh).
int writeReported(const QString &folder)
{
    const std::pair<const char *, QByteArray> files[] = {
        {"polygon-25000.emf", costly::densePolygon(25000)},
        {"polygon-100000.emf", costly::densePolygon(100000)},
        {"polygon-400000.emf", costly::densePolygon(400000)},
        {"zigzag-30000-pen-300.emf", costly::wideZigzag(30000, 300)},
        {"fillrgn-2000x500.emf", costly::regionFills(2000, 500)},
        {"clip-100000.emf", costly::scatteredClip(100000)},
        {"plus-comb-clips-100.emf", costly::plusCombClips(100, false)},
        {"plus-comb-clips-250.emf", costly::plusCombClips(250, false)},
        {"plus-driver-strings-4x65536.emf", costly::plusDriverStrings(4, 65536, 20, false)},
    };
    for (const auto &[name, bytes] : files) {
        QFile file(folder + u'/' + QLatin1StringView(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    return 0;
}

// Each costly file of the report, small enough to play whole: the play's time against
// the work it counts, what each rate of Budgets.h is checked by; then every reported
// file at its reported size, the time its prediction takes and what it predicts.
int calibrate(bool smallOnes)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    struct Small {
        const char *name;
        QByteArray bytes;
    };
    const Small smalls[] = {
        {"rle_stretch_blits x2", costly::rleStretchBlits(2)},
        {"wmf_rle_stretch_blits x2", costly::wmfRleStretchBlits(2)},
        {"rle_pattern_brushes x2", costly::rlePatternBrushes(2)},
        {"dotted_zigzags x5", costly::dottedZigzags(5, 20, 70)},
        {"star_clips 2x300", costly::starClips(2, 300)},
        {"star_clips 2x150", costly::starClips(2, 150)},
        {"star_clips 2x450", costly::starClips(2, 450)},
        {"plus_comb_clips xor 25", costly::plusCombClips(25, false)},
        {"plus_comb_clips xor 50", costly::plusCombClips(50, false)},
        {"plus_comb_clips xor 100", costly::plusCombClips(100, false)},
        {"plus_comb_region xor 100", costly::plusCombClips(100, true)},
        {"plus_driver_string 65536 placed", costly::plusDriverStrings(1, 65536, 20, false)},
        {"plus_driver_string 65536 advancing", costly::plusDriverStrings(1, 65536, 20, true)},
        {"big_glyph_texts 20x100", costly::bigGlyphTexts(20, 100)},
        {"opaque_empty_texts 2000", costly::opaqueEmptyTexts(2000)},
        {"widened_again x3", costly::widenedAgain(3)},
        {"widened_again x4", costly::widenedAgain(4)},
        {"rotated_rop_blits 20", costly::rotatedRopBlits(20)},
        {"random_polylines 20000", costly::randomPolylines(20000)},
        {"dense_polygon 2000", costly::densePolygon(2000)},
    };
    for (const int ratio : {1, 2}) {
        for (const Small &small : smalls) {
            if (!smallOnes)
                break;
            const auto document = parsed(small.bytes);
            QElapsedTimer timer;
            timer.start();
            const mf::PlayCost predicted = mf::predict(*document, QRect(QPoint(0, 0), Panel), ratio, {1e300});
            const double predictMs = timer.nsecsElapsed() / 1e6;
            QImage image(Panel * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            timer.start();
            const mf::PlayCost played = mf::play(*document, painter, QRect(QPoint(0, 0), Panel), {1e300});
            const double playMs = timer.nsecsElapsed() / 1e6;
            std::printf("ratio %d  %-26s predict %8.2f ms  work %.3g | play %9.1f ms  work %.3g  ns/unit %.2f"
                        "  bitmap %.3g dashes %.3g pairs %.3g glyphpx %.3g widened %.3g aliased %d\n",
                        ratio, small.name, predictMs, predicted.work, playMs, played.work,
                        playMs * 1e6 / std::max(played.work, 1.0), played.bitmapPixels, played.dashes,
                        played.clipPairs, played.glyphPixels, played.widenedElements, played.aliasedShapes);
        }
    }
    for (const int ratio : {1, 2}) {
        for (const auto &file : costly::ReportedFiles) {
            const QByteArray bytes = file.make();
            QElapsedTimer timer;
            timer.start();
            const auto document = parsed(bytes);
            const mf::PlayCost predicted = mf::predict(*document, QRect(QPoint(0, 0), Panel), ratio);
            const double predictMs = timer.nsecsElapsed() / 1e6;
            // What is not refused is drawn, as the drawing helper would, whatever it takes.
            double playMs = 0;
            if (!predicted.stopped) {
                timer.start();
                playOnce(*document, ratio, mf::HopelessWork);
                playMs = timer.nsecsElapsed() / 1e6;
            }
            std::printf("ratio %d  %-36s %10lld bytes  parse+predict %8.1f ms  work %.3g  %s  play %8.1f ms\n",
                        ratio, file.name, qint64(bytes.size()), predictMs, predicted.work,
                        predicted.stopped ? "refused" : "drawn", playMs);
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 2 && QByteArrayView(argv[1]) == "--calibrate")
        return calibrate(true);
    if (argc == 2 && QByteArrayView(argv[1]) == "--reported")
        return calibrate(false);
    if (argc == 3 && QByteArrayView(argv[1]) == "--write-files")
        return writeReported(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    for (const int ratio : {1, 2}) {
        for (const Kind &kind : Kinds) {
            const QByteArray worst = costliestAdmitted(kind, ratio);
            const QByteArray simple = bench::polylineMetafile(bench::polylinesForBytes(worst.size()));
            const std::string suffix = "/ratio:" + std::to_string(ratio);
            benchmark::RegisterBenchmark((std::string(kind.name) + suffix).c_str(),
                                         [=](benchmark::State &s) { play(s, worst, ratio); })
                ->Unit(benchmark::kMillisecond)->Iterations(1);
            benchmark::RegisterBenchmark((std::string(kind.name) + "_same_size_polylines" + suffix).c_str(),
                                         [=](benchmark::State &s) { play(s, simple, ratio); })
                ->Unit(benchmark::kMillisecond)->Iterations(1);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
