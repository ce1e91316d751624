// dialogy-picture: decodes and draws one picture at a time for the program, under the
// limits of Sandbox.h. Requests come on standard input, answers go to standard output
// (Protocol.h); the helper ends when its input ends or a request is malformed.

#include "picture/helper/Protocol.h"
#include "picture/helper/Serve.h"
#include "picture/helper/Start.h"

#include <QByteArray>
#include <QtEndian>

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
enum class Misbehave { No, Stall, Spin, Flood, CutShort };

// An answer's head announcing more than any request allows, and bytes after it until
// the helper is killed.
[[noreturn]] void flood()
{
    QByteArray head;
    for (quint32 word : {AnswerMagic, ProtocolVersion, 0U, 1U}) { // a body of 4 GiB
        const quint32 le = qToLittleEndian(word);
        head.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    writeAll(head);
    const QByteArray junk(1 << 20, 'x');
    while (writeAll(junk)) {
    }
    ::_exit(EXIT_FAILURE);
}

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
        else if (arg == "--flood-for-testing")
            misbehave = Misbehave::Flood;
        else if (arg == "--cut-short-for-testing")
            misbehave = Misbehave::CutShort;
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
        if (misbehave == Misbehave::Flood)
            flood();
        const auto answer = answerRequestBody(*body);
        if (misbehave == Misbehave::CutShort && answer) {
            writeAll(QByteArrayView(*answer).chopped(1));
            ::pause();
        }
        if (!answer || !writeAll(*answer))
            break;
    }
    // Nothing of Qt's needs tearing down: the helper's memory goes with it.
    ::_exit(EXIT_SUCCESS);
}
