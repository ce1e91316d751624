// dialogy-picture: decodes and draws one picture at a time for the program, under the
// limits of Sandbox.h. Requests come on standard input, answers go to standard output
// (Protocol.h); the helper ends when its input ends or a request is malformed.

#include "picture/helper/Protocol.h"
#include "picture/helper/Start.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

namespace {

using namespace picture::helper;

bool readAll(char *into, qint64 count)
{
    while (count > 0) {
        const ssize_t got = ::read(STDIN_FILENO, into, size_t(std::min<qint64>(count, qint64(1) << 30)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        count -= got;
    }
    return true;
}

bool writeAll(QByteArrayView bytes)
{
    const char *from = bytes.data();
    qint64 count = bytes.size();
    while (count > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, from, size_t(std::min<qint64>(count, qint64(1) << 30)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        count -= put;
    }
    return true;
}

// The next request's body; nothing at the end of input or for a malformed head.
std::optional<QByteArray> readRequestBody()
{
    char head[FrameHeadSize];
    if (!readAll(head, sizeof head))
        return std::nullopt;
    const auto length = frameBodyLength(QByteArrayView(head, sizeof head), RequestMagic, maxRequestBody());
    if (!length)
        return std::nullopt;
    QByteArray body(qsizetype(*length), Qt::Uninitialized);
    if (!readAll(body.data(), *length))
        return std::nullopt;
    return body;
}

// For tests only, given by the test's own program: how the helper misbehaves when asked
// to draw.
enum class Misbehave { No, Stall, Spin };

} // namespace

int main(int argc, char **argv)
{
    long long addressSpace = DefaultAddressSpace;
    Misbehave misbehave = Misbehave::No;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("--address-space="))
            addressSpace = arg.mid(16).toLongLong();
        else if (arg == "--stall-for-testing")
            misbehave = Misbehave::Stall;
        else if (arg == "--spin-for-testing")
            misbehave = Misbehave::Spin;
    }
    const auto application = startConfined(argc, argv, helperLimits(addressSpace));

    for (;;) {
        const auto body = readRequestBody();
        if (!body)
            break;
        if (misbehave == Misbehave::Stall)
            ::pause();
        if (misbehave == Misbehave::Spin) {
            for (;;)
                __asm__ volatile("");
        }
        const auto answer = answerRequestBody(*body);
        if (!answer || !writeAll(*answer))
            break;
    }
    // Nothing of Qt's needs tearing down: the helper's memory goes with it.
    ::_exit(EXIT_SUCCESS);
}
