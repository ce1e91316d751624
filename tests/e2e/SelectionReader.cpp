// A stand-in for another program that pastes: prints the text of the primary selection
// and of the clipboard, each as the hex of its UTF-8 bytes on a line of its own.
#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    for (const QClipboard::Mode mode : {QClipboard::Selection, QClipboard::Clipboard})
        std::printf("%s\n", QGuiApplication::clipboard()->text(mode).toUtf8().toHex().constData());
    return 0;
}
