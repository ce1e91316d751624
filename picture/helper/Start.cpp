#include "picture/helper/Start.h"

#include "picture/helper/Protocol.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

namespace picture::helper {

namespace {

[[noreturn]] void fail(const char *what, int error)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(error));
    ::_exit(EXIT_FAILURE);
}

void append(std::vector<std::string> &paths, FcStrList *list)
{
    if (!list)
        return;
    while (const FcChar8 *path = FcStrListNext(list))
        paths.emplace_back(reinterpret_cast<const char *>(path));
    FcStrListDone(list);
}

// Where fonts are read from once a request asks for them: the folders fontconfig was
// given, and its caches.
std::vector<std::string> fontPaths()
{
    std::vector<std::string> paths;
    FcConfig *config = FcConfigGetCurrent();
    append(paths, FcConfigGetConfigDirs(config));
    append(paths, FcConfigGetFontDirs(config));
    append(paths, FcConfigGetCacheDirs(config));
    if (const QByteArray own = qgetenv("QT_QPA_FONTDIR"); !own.isEmpty())
        paths.push_back(own.toStdString());
    return paths;
}

void loadFontsAndPlugins()
{
    // The font database's first use reads its configuration and may try to write its
    // cache.
    {
        QImage warm(8, 8, QImage::Format_RGB32);
        QPainter painter(&warm);
        painter.setFont(QFont());
        painter.drawText(0, 8, QStringLiteral("Aá"));
    }
    // A picture decoded by its content may need any plugin, and a library loaded later
    // would need memory mapped executable.
    // A writer for each format loads its plugin without reading anything.
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        QBuffer empty;
        empty.open(QIODevice::WriteOnly);
        QImageWriter(&empty, format).canWrite();
    }
}

// The helper is given no runtime folder on purpose; Qt says so as it starts.
QtMessageHandler s_messages = nullptr;
void quietAboutNoRuntimeFolder(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1StringView("QStandardPaths: XDG_RUNTIME_DIR not set")))
        s_messages(type, context, message);
}

} // namespace

Limits helperLimits(long long addressSpace)
{
#if defined(__SANITIZE_ADDRESS__)
    addressSpace = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    addressSpace = 0;
#endif
#endif
    return Limits{addressSpace, lifetimeCpuSeconds(maxRequestBody())};
}

std::unique_ptr<QGuiApplication> startConfined(int &argc, char **argv, const Limits &limits)
{
    if (auto confined = confineBeforeStart(limits); !confined)
        fail("cannot confine itself", confined.error());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    s_messages = qInstallMessageHandler(quietAboutNoRuntimeFolder);
    auto application = std::make_unique<QGuiApplication>(argc, argv);
    qInstallMessageHandler(s_messages);
    loadFontsAndPlugins();
    // A panel's pixels in few hand-overs rather than one per 64 KiB; where the system
    // allows less, what it allows.
    for (int size = 4 << 20; size >= (64 << 10); size /= 2) {
        if (::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, size) >= 0)
            break;
    }
    if (auto confined = confineAfterStart(fontPaths()); !confined)
        fail("cannot confine itself", confined.error());
    return application;
}

} // namespace picture::helper
