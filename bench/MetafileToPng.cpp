// Plays a metafile into a PNG of a given pixel size on white, as the picture panel
// plays it: for comparing our drawing with another program's.
//   dialogy_metafile_png <in.emf|in.wmf> <out.png> [width height]
//   dialogy_metafile_png <in.emf|in.wmf> <out.png> --like <other.png>
// Without a size, the picture's own. Prints the play's cost; exits 1 when refused.
// With --like, the size of the other program's drawing, and then how far the two are
// apart: the mean absolute difference of their channels (0-255), both on white, and
// the share of ink that agrees (pixels inked in both over pixels inked in either; a
// pixel is ink where a channel is 48 or more below white), and the share of ink with ink
// of the other drawing within a pixel.
#include "picture/metafile/Metafile.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s in out.png [width height | --like other.png]\n", argv[0]);
        return 2;
    }
    const bool like = argc == 5 && std::strcmp(argv[3], "--like") == 0;
    QImage other;
    if (like) {
        other = QImage(QString::fromLocal8Bit(argv[4]));
        if (other.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", argv[4]);
            return 2;
        }
        QImage onWhite(other.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter(&onWhite).drawImage(0, 0, other);
        other = onWhite;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const auto document = picture::metafile::parse(file.readAll());
    if (!document) {
        std::fprintf(stderr, "refused: reason %d\n", int(document.error()));
        return 1;
    }
    QSize size = picture::metafile::size(**document);
    if (like)
        size = other.size();
    else if (argc == 5)
        size = QSize(std::atoi(argv[3]), std::atoi(argv[4]));
    if (size.isEmpty() || size.width() > 8192 || size.height() > 8192) {
        // The picture's own size is still told, for choosing one to draw at.
        std::printf("%dx%d too large to draw\n", size.width(), size.height());
        return argc == 3 ? 0 : 2;
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const auto cost = picture::metafile::play(**document, painter, image.rect());
    painter.end();
    std::printf("%dx%d work %.0f stopped %d skipped %d\n", size.width(), size.height(), cost.work,
                int(cost.stopped), cost.skippedShapes);
    if (like) {
        double difference = 0;
        qint64 both = 0, either = 0;
        auto ink = [](QRgb p) { return qRed(p) < 208 || qGreen(p) < 208 || qBlue(p) < 208; };
        for (int y = 0; y < size.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(other.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                difference += std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x]))
                    + std::abs(qBlue(a[x]) - qBlue(b[x]));
                both += ink(a[x]) && ink(b[x]);
                either += ink(a[x]) || ink(b[x]);
            }
        }
        // Glyphs and hairlines land a pixel apart between any two renderers: the share of
        // ink with ink of the other drawing within a pixel says whether the same things
        // are drawn in the same places.
        const int w = size.width(), h = size.height();
        auto inkAt = [&](const QImage &im, int x, int y) {
            return x >= 0 && y >= 0 && x < w && y < h && ink(im.pixel(x, y));
        };
        auto near = [&](const QImage &im, int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (inkAt(im, x + dx, y + dy))
                        return true;
            return false;
        };
        qint64 inked = 0, matched = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const bool a = inkAt(image, x, y), b = inkAt(other, x, y);
                inked += int(a) + int(b);
                matched += int(a && near(other, x, y)) + int(b && near(image, x, y));
            }
        }
        std::printf("mad %.2f ink %.3f near %.3f\n", difference / (3.0 * w * h),
                    either ? double(both) / double(either) : 1.0, inked ? double(matched) / double(inked) : 1.0);
    }
    return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
