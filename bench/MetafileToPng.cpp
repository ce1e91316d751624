// Plays a metafile into a PNG of a given pixel size on white, as the picture panel
// plays it: for comparing our drawing with another program's.
//   dialogy_metafile_png <in.emf|in.wmf> <out.png> [width height]
// Without a size, the picture's own. Prints the play's cost; exits 1 when refused.
#include "picture/metafile/Metafile.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s in out.png [width height]\n", argv[0]);
        return 2;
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
    if (argc == 5)
        size = QSize(std::atoi(argv[3]), std::atoi(argv[4]));
    if (size.isEmpty() || size.width() > 8192 || size.height() > 8192) {
        std::fprintf(stderr, "bad size %dx%d\n", size.width(), size.height());
        return 2;
    }
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const auto cost = picture::metafile::play(**document, painter, image.rect());
    painter.end();
    std::printf("%dx%d work %.0f stopped %d skipped %d\n", size.width(), size.height(), cost.work,
                int(cost.stopped), cost.skippedShapes);
    return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
