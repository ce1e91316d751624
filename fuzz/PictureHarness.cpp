#include "PictureHarness.h"

#include "picture/PictureData.h"
#include "picture/bmp/Bmp.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

constexpr QSize Panel(296, 476);
// The drawing work a unit may take, far below what pictures get (about 0.2 s against
// 30 s): how a budget is kept does not depend on its size, and inputs that spend it all
// would otherwise leave the fuzzer a few hundred units a minute.
constexpr double FuzzDrawingWork = 2e8;
// Round trips through the writer cost time in proportion to the picture; larger
// pictures are decoded and drawn, not written back.
constexpr qint64 RoundTripPixels = 1 << 16;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

void dropMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        std::abort();
    }
}

picture::ErrorKind invalidErrorFor(picture::Kind kind)
{
    switch (kind) {
    case picture::Kind::Bitmap:
        return picture::ErrorKind::InvalidBitmap;
    case picture::Kind::Icon:
        return picture::ErrorKind::InvalidIcon;
    case picture::Kind::Metafile:
        return picture::ErrorKind::InvalidMetafile;
    case picture::Kind::Tiff:
        return picture::ErrorKind::InvalidImage;
    }
    fail("unknown kind");
}

// A decoded bitmap written by our writer and read back must be the same pixels.
void checkBitmapRoundTrip(const QImage &image)
{
    if (qint64(image.width()) * image.height() > RoundTripPixels)
        return;
    const QByteArray file = picture::bmp::encodeFile(image);
    if (file.isEmpty())
        fail("the writer refused a decoded bitmap");
    const auto again = picture::bmp::decodeFile(file);
    if (!again)
        fail("the decoder refused what the writer wrote");
    if (again->convertToFormat(QImage::Format_ARGB32) != image.convertToFormat(QImage::Format_ARGB32))
        fail("a bitmap changed on its way through the writer");
}

} // namespace

// Fontconfig keeps patterns that Qt's font database hands it for font fallback and never
// frees them; they pile up over thousands of metafile texts. Not ours to fix.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

void startGui()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropMessages);
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

void loadAndDraw(picture::Kind kind, const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto loaded = picture::loadPictureFromBytes(kind, bytes);
    if (!loaded) {
        if (loaded.error().kind != invalidErrorFor(kind))
            fail("a load failed with another kind's error");
        return;
    }
    if (loaded->kind() != kind)
        fail("a picture of another kind was loaded");
    if (loaded->size().isEmpty())
        fail("a loaded picture has no size");

    if (kind == picture::Kind::Bitmap)
        checkBitmapRoundTrip(loaded->data().image);

    // One panel for the whole run: a fresh half-megabyte image per input costs more
    // than the decoding under the sanitizers' allocator. A metafile is played at a
    // device pixel ratio of 2, where its drawing costs most.
    static QImage panel = [] {
        QImage image(Panel * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        return image;
    }();
    static QImage plainPanel(Panel, QImage::Format_ARGB32_Premultiplied);
    QImage &target = kind == picture::Kind::Metafile ? panel : plainPanel;
    target.fill(Qt::white);
    QPainter painter(&target);
    const auto drawn = loaded->draw(painter, QRect(QPoint(0, 0), Panel), FuzzDrawingWork);
    painter.end();
    // Only a metafile past its work budget refuses to be drawn, and as too much work.
    if (!drawn && (drawn.error().kind != picture::ErrorKind::TooMuchWork
                   || drawn.error().reason != picture::Refusal::TooMuchWork || kind != picture::Kind::Metafile))
        fail("a drawing refused other than a metafile over its work budget");
}

} // namespace fuzz
