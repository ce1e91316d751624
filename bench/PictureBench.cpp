// Loading pictures through picture::loadPicture against QImageReader on the same files.
// The files are made at start: a photo-like picture (smooth gradients with noise) of
// 3000 x 2000 pixels as BMP at 24 and 8 bits per pixel, and as TIFF, uncompressed and
// LZW. Both sides read the file from the page cache each time. The TIFFs are also
// decoded from bytes in memory, by our decoder (libtiff itself) and by Qt's TIFF plugin.
#include "bench/Ratios.h"
#include "picture/Picture.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// One test picture on disk. The name becomes the tail of its benchmark names, and isTiff tells the
// kind from its first letters, so a TIFF entry has to start with "tiff".
struct File {
    const char *name;
    QString path;
};

// Filled by makeFiles before main registers anything. Benchmarks keep an index into this list and
// look the path up when they run, so entries must not be moved or removed after that.
std::vector<File> &files()
{
    static std::vector<File> all;
    return all;
}

QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed gives the same noise in each run, so timings of different runs are taken on
    // the same pixels.
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(16));
            // One noise value, 0 to 15, goes into all three channels. Red and green can pass 255
            // near the far edge and wrap: at x = 2999 of 3000 red is 254, and with noise 15 it
            // becomes 269 & 0xff = 13. Blue stays at 142 or below for this size.
            line[x] = qRgb((x * 255 / width + noise) & 0xff, (y * 255 / height + noise) & 0xff,
                           ((x + y) * 128 / (width + height) + noise) & 0xff);
        }
    }
    return image;
}

bool makeFiles(const QTemporaryDir &folder)
{
    const QImage image = photo(3000, 2000);
    // 8 bits per pixel: the writer picks that for pictures of at most 256 colours.
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither)
                               .convertToFormat(QImage::Format_RGB32);
    // A null format means a BMP written by picture::savePicture; otherwise Qt's writer makes the
    // file and compression applies.
    struct Made {
        const char *name;
        const QImage *image;
        const char *format;
        int compression; // TIFF: 0 none, 1 LZW
    };
    const Made made[] = {
        {"bmp24", &image, nullptr, 0},
        {"bmp8", &indexed, nullptr, 0},
        {"tiff", &image, "tiff", 0},
        {"tiff_lzw", &image, "tiff", 1},
    };
    for (const Made &m : made) {
        const bool tiff = m.format != nullptr;
        const QString path = folder.filePath(QString::fromLatin1(m.name)
                                             + (tiff ? QStringLiteral(".tif") : QStringLiteral(".bmp")));
        if (tiff) {
            QImageWriter writer(path, m.format);
            writer.setCompression(m.compression);
            if (!writer.write(*m.image))
                return false;
        } else if (!picture::savePicture(picture::bitmapPicture(*m.image), path)) {
            return false;
        }
        // Added only once the file is written; the order of the table above becomes the index the
        // benchmarks use.
        files().push_back({m.name, path});
    }
    return true;
}

// Times decode, which gives the picture or nothing; the first failure ends the benchmark.
template <typename Decode>
void timed(benchmark::State &state, const char *failure, Decode decode)
{
    for (auto _ : state) {
        // Declared inside the loop, so freeing the decoded picture is part of the measured time on
        // both sides.
        auto decoded = decode();
        if (!decoded) {
            // SkipWithError does not leave the loop by itself, hence the break after it.
            state.SkipWithError(failure);
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
}

// Turns a null image into an empty optional, so that timed can test the result with a plain "not".
std::optional<QImage> read(QImageReader &reader)
{
    QImage image = reader.read();
    return image.isNull() ? std::nullopt : std::optional(std::move(image));
}

void loadPicture(benchmark::State &state, size_t index)
{
    const QString &path = files()[index].path;
    timed(state, "loadPicture failed", [&] { return picture::loadPicture(path); });
}

void imageReader(benchmark::State &state, size_t index)
{
    const QString &path = files()[index].path;
    timed(state, "QImageReader failed", [&] {
        // A new reader for each pass, so opening the file and detecting its format are timed too.
        QImageReader reader(path);
        return read(reader);
    });
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tiffDecoder(benchmark::State &state, size_t index)
{
    // Read before the timed loop, which leaves file access out of the figure.
    const QByteArray bytes = contents(files()[index].path);
    timed(state, "loadPictureFromBytes failed",
          [&] { return picture::loadPictureFromBytes(picture::Kind::Tiff, bytes); });
}

void qtTiffPlugin(benchmark::State &state, size_t index)
{
    QByteArray bytes = contents(files()[index].path);
    timed(state, "Qt's TIFF plugin failed", [&] {
        // A new buffer for each pass starts at position 0 again; it works on the bytes read above.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "tiff");
        return read(reader);
    });
}

bool isTiff(const File &file)
{
    return std::string(file.name).starts_with("tiff");
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv); // image plugins
    // Removes the pictures when main returns, so it has to outlive the benchmark runs.
    QTemporaryDir folder;
    if (!folder.isValid() || !makeFiles(folder)) {
        std::fprintf(stderr, "could not make the test pictures\n");
        return 1;
    }
    for (size_t i = 0; i < files().size(); ++i) {
        const std::string name = files()[i].name;
        // UseRealTime also appends "/real_time" to the reported name. The ratio lookups below
        // spell that out, as in "loadPicture/bmp24/real_time", so the two must change together.
        benchmark::RegisterBenchmark(("loadPicture/" + name).c_str(), loadPicture, i)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("QImageReader/" + name).c_str(), imageReader, i)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        if (isTiff(files()[i])) {
            benchmark::RegisterBenchmark(("tiffDecoder/" + name).c_str(), tiffDecoder, i)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            benchmark::RegisterBenchmark(("qtTiffPlugin/" + name).c_str(), qtTiffPlugin, i)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    }
    // Takes the library's own flags out of argv; whatever is left counts as unrecognized and ends
    // the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Asked for ratios after the run, so it must live beyond RunSpecifiedBenchmarks.
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nTime against QImageReader on the same file (1.0 = as fast, below = faster):\n");
    for (const File &file : files()) {
        const std::string name = file.name;
        reporter.printRatio(("loadPicture " + name).c_str(), "loadPicture/" + name + "/real_time",
                            "QImageReader/" + name + "/real_time");
    }
    std::printf("\nTIFF from memory, our decoder against Qt's TIFF plugin:\n");
    for (const File &file : files()) {
        const std::string name = file.name;
        if (isTiff(file))
            reporter.printRatio(("tiffDecoder " + name).c_str(), "tiffDecoder/" + name + "/real_time",
                                "qtTiffPlugin/" + name + "/real_time");
    }
    return 0;
}
