// Writes the program's icon as PNG files in the freedesktop icon-theme layout:
//   dialogy_icons <folder> <name>  →  <folder>/hicolor/<n>x<n>/apps/<name>.png
#include "app/AppIcon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

// Exits with 2 for a wrong number of arguments and with 1 at the first size that fails; sizes
// written before that stay on disk.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <icon name>\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString fileName = QStringLiteral("/%1.png").arg(QString::fromLocal8Bit(argv[2]));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(size);
        // Each size is painted afresh, not scaled from a larger one, and mkpath also succeeds when
        // the folder already exists.
        if (!QDir().mkpath(folder) || !drawAppIcon(size).save(folder + fileName, "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon\n", size, size);
            return 1;
        }
    }
    return 0;
}
