// Plays metafiles as the picture panel does and prints, for each, what a change to the
// player must leave as it is: a hash of the pixels, every figure of the play's cost and
// of the count's, and the texts the file draws. Two runs on the same machine, before and
// after a change, are compared with diff (scripts/metafile-golden.sh).
//
//     dialogy_metafile_golden [--largest BYTES] [FOLDER | FILE]...
//
// Folders are walked for .emf and .wmf files, and for files without an extension (the
// fuzzers' seeds and corpora). Every costly file of the tests' table is played too,
// those over --largest bytes (default: all) left out by name.
#include "metafile/CostlyMetafiles.h"
#include "picture/metafile/Metafile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

namespace {

using namespace picture::metafile;

// The picture panel's size in the form, in device-independent pixels.
constexpr QSize Panel(296, 476);

QByteArray shortHash(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
}

QByteArray costText(const PlayCost &c)
{
    return QString::asprintf("work %.17g crossings %.17g linePixels %.17g clipElements %.17g clipPairs %.17g "
                                "bitmapPixels %.17g dashes %.17g glyphPixels %.17g widened %.17g aliased %d "
                                "skipped %d stopped %d",
                                c.work, c.crossings, c.linePixels, c.clipElements, c.clipPairs, c.bitmapPixels,
                                c.dashes, c.glyphPixels, c.widenedElements, c.aliasedShapes, c.skippedShapes,
                                int(c.stopped))
        .toUtf8();
}

void report(const QString &name, const QByteArray &bytes)
{
    const QByteArray label = name.toUtf8();
    const auto document = parse(bytes);
    if (!document) {
        std::printf("%s: refused %d\n", label.constData(), int(document.error()));
        return;
    }
    const QSize own = size(**document);
    std::printf("%s: size %dx%d texts %s\n", label.constData(), own.width(), own.height(),
                shortHash(texts(**document).join(QChar(0)).toUtf8()).constData());
    for (const int ratio : {1, 2}) {
        const QRect target(QPoint(0, 0), Panel);
        const PlayCost counted = predict(**document, target, ratio);
        QImage image(Panel * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const PlayCost played = play(**document, painter, target);
        painter.end();
        std::printf("  ratio %d pixels %s\n    play  %s\n    count %s\n", ratio,
                    shortHash(QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()))
                        .constData(),
                    costText(played).constData(), costText(counted).constData());
    }
    std::fflush(stdout);
}

bool isMetafileName(const QFileInfo &file)
{
    const QString suffix = file.suffix().toLower();
    return suffix == u"emf" || suffix == u"wmf" || suffix.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts
    qint64 largest = -1;
    // Sorted by name, so that two runs list the files in one order.
    std::map<QString, QString> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--largest") == 0 && i + 1 < argc) {
            largest = QByteArray(argv[++i]).toLongLong();
            continue;
        }
        const QFileInfo given(QString::fromLocal8Bit(argv[i]));
        if (given.isFile()) {
            files.emplace(given.filePath(), given.filePath());
            continue;
        }
        QDirIterator walk(given.filePath(), QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext()) {
            const QFileInfo file(walk.next());
            if (isMetafileName(file))
                files.emplace(file.filePath(), file.filePath());
        }
    }
    for (const auto &[name, path] : files) {
        QFile file(path);
        if (largest >= 0 && file.size() > largest) {
            std::printf("%s: left out, %lld bytes\n", name.toUtf8().constData(), qlonglong(file.size()));
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("%s: cannot read\n", name.toUtf8().constData());
            continue;
        }
        report(name, file.readAll());
    }
    for (const metafiletest::costly::ReportedFile &costly : metafiletest::costly::ReportedFiles) {
        const QString name = QStringLiteral("costly/") + QLatin1StringView(costly.name);
        const QByteArray bytes = costly.make();
        if (largest >= 0 && bytes.size() > largest) {
            std::printf("%s: left out, %lld bytes\n", name.toUtf8().constData(), qlonglong(bytes.size()));
            continue;
        }
        report(name, bytes);
    }
    return 0;
}
