/*
 * Tests the process that decodes pictures apart from the program, from two sides. The first tests
 * fork a child, confine it with the real system call filter or resource limits, and read back as
 * text what it could still do. The others stay in one process: they build a request, let serve()
 * answer it, encode the result into a frame and decode it again, and then check that altered or
 * mismatched frames are refused.
 */
#include "picture/helper/Protocol.h"
#include "picture/helper/Serve.h"
#include "picture/helper/Sandbox.h"

#include "BmpFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace picture::helper;

// Runs body in a child process and gives what it returned, sent back on the child's
// standard output (which confinement keeps), or a note of how it died. The child does
// nothing else: no test framework, no Qt.
std::string inChild(const std::function<std::string()> &body)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[1]);
        // Runs in the forked copy, so limits and filters the body puts on itself end with the
        // child and leave the test process as it was.
        const std::string said = body();
        // Followed by _exit rather than exit, so the child does not run the exit handlers or flush
        // the buffers it inherited from the test process.
        [[maybe_unused]] const ssize_t put = ::write(STDOUT_FILENO, said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    // The parent has just closed its own write end. If it had not, the read below would never see
    // the end of the data and would hang after the child is gone.
    std::string said;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, size_t(got));
    ::close(pipe[0]);
    // Waiting comes after reading: a child with more to say than the pipe holds would block on its
    // write, and the two would wait for each other.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Only death by a signal is noted; whatever the child wrote before it is kept in front of the
    // note.
    if (WIFSIGNALED(status))
        said += " [killed by signal " + std::to_string(WTERMSIG(status)) + "]";
    return said;
}

// Turns a system call's result into text. It reads errno, so it must run in the child, directly
// after the call, with nothing between that could change errno.
std::string outcome(long result)
{
    if (result >= 0)
        return "allowed";
    return std::string("failed: ") + std::strerror(errno);
}

// Each case runs in a child of its own, because an installed filter cannot be taken off again. The
// wanted error is part of the check, since a call may also fail for reasons that have nothing to
// do with the filter.
TEST(SyscallFilter, DeniesWritingNetworkAndNewProcessesButNotReadingOrThreads)
{
    QTemporaryDir dir;
    const std::string existing = dir.filePath(QStringLiteral("existing")).toStdString();
    const std::string fresh = dir.filePath(QStringLiteral("fresh")).toStdString();
    { QFile f(QString::fromStdString(existing)); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); f.write("old"); }

    // Truncating counts as writing even with O_RDONLY. clone3 must look like a call the kernel
    // does not have: the C library then falls back to clone, whose flags a filter can inspect, and
    // threads keep working. A thread that cannot start throws, which shows up as a signal in the
    // child's text.
    const struct Case {
        const char *name;
        std::function<long()> call;
        const char *want;
    } cases[] = {
        {"open for writing", [&] { return long(::open(fresh.c_str(), O_WRONLY | O_CREAT, 0600)); }, "failed: Permission denied"},
        {"openat for reading and writing", [&] { return long(::openat(AT_FDCWD, existing.c_str(), O_RDWR)); }, "failed: Permission denied"},
        {"openat to append", [&] { return long(::openat(AT_FDCWD, existing.c_str(), O_WRONLY | O_APPEND)); }, "failed: Permission denied"},
        {"openat to truncate", [&] { return long(::openat(AT_FDCWD, existing.c_str(), O_RDONLY | O_TRUNC)); }, "failed: Permission denied"},
        {"creat", [&] { return long(::creat(fresh.c_str(), 0600)); }, "failed: Permission denied"},
        {"unlink", [&] { return long(::unlink(existing.c_str())); }, "failed: Permission denied"},
        {"rename", [&] { return long(::rename(existing.c_str(), fresh.c_str())); }, "failed: Permission denied"},
        {"IPv4 socket", [] { return long(::socket(AF_INET, SOCK_STREAM, 0)); }, "failed: Permission denied"},
        {"IPv6 datagram socket", [] { return long(::socket(AF_INET6, SOCK_DGRAM, 0)); }, "failed: Permission denied"},
        {"netlink socket", [] { return long(::socket(AF_NETLINK, SOCK_RAW, 0)); }, "failed: Permission denied"},
        {"fork", [] { const pid_t p = ::fork(); if (p == 0) ::_exit(0); return long(p); }, "failed: Operation not permitted"},
        {"vfork as the C library's process spawning does", [] { return long(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0)); }, "failed: Operation not permitted"},
        {"clone3", [] { return long(::syscall(SYS_clone3, nullptr, 0)); }, "failed: Function not implemented"},
        {"execve", [] { char *argv[] = {const_cast<char *>("/bin/true"), nullptr}; return long(::execve("/bin/true", argv, nullptr)); }, "failed: Operation not permitted"},
        {"open for reading", [&] { return long(::open(existing.c_str(), O_RDONLY | O_CLOEXEC)); }, "allowed"},
        {"a socket pair of the local family", [] { int fds[2]; return long(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds)); }, "failed: Permission denied"},
        {"a socket of the local family", [] { return long(::socket(AF_UNIX, SOCK_STREAM, 0)); }, "failed: Permission denied"},
        {"memory", [] { void *p = ::mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0); return p == MAP_FAILED ? -1L : 0L; }, "allowed"},
        {"a thread", [] { long ran = -1; std::thread([&] { ran = 0; }).join(); return ran; }, "allowed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string seen = inChild([&] {
            // getpid() is called inside the child and so names the child, not the test process. A
            // failed installation returns its own text, which matches no wanted outcome.
            if (auto filtered = installSyscallFilter(::getpid()); !filtered)
                return std::string("filter not installed: ") + std::strerror(filtered.error());
            return outcome(c.call());
        });
        EXPECT_EQ(seen, c.want);
    }
    // Nothing reached the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("existing")});
    QFile f(QString::fromStdString(existing));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The old text shows that neither truncating nor appending reached the file, which the folder
    // listing alone would not.
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

TEST(Confinement, LimitsMemoryAndClosesInheritedDescriptors)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit allows";
#endif
    const int inherited = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC: a fork keeps it
    // Descriptors 0 to 2 are the standard streams; the one tested must not be among them, because
    // standard output has to survive confinement for the child to report.
    ASSERT_GE(inherited, 3);
    const std::string seen = inChild([&] {
        // 256 MiB of address space and 30 seconds of processor time, as the checks below show.
        if (auto confined = confineBeforeStart(Limits{256LL << 20, 30}); !confined)
            return std::string("not confined: ") + std::strerror(confined.error());
        std::string said;
        // F_GETFD merely asks about the descriptor. EBADF is the answer for one that is not open,
        // so other errors do not count as closed.
        said += ::fcntl(inherited, F_GETFD) == -1 && errno == EBADF ? "closed" : "still open";
        // Twice the limit, so it must be refused however little the child uses already.
        void *big = ::mmap(nullptr, size_t(512) << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        said += big == MAP_FAILED ? ", 512 MiB refused" : ", 512 MiB given";
        said += ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? ", no new privileges" : ", privileges may grow";
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        // The hard limit is checked, as a soft limit of 0 could be raised again by the process
        // itself.
        said += core.rlim_max == 0 ? ", no core" : ", a core file";
        rlimit cpu{};
        ::getrlimit(RLIMIT_CPU, &cpu);
        // At the soft limit the process gets SIGXCPU, at the hard one SIGKILL; the second between
        // them lets the first signal be the one that ends it.
        said += cpu.rlim_cur == 30 && cpu.rlim_max == 31 ? ", CPU limited" : ", CPU unlimited";
        // An ordinary process may lower its hard limit but not raise it, so this attempt must
        // fail.
        const rlimit raised{RLIM_INFINITY, RLIM_INFINITY};
        said += ::setrlimit(RLIMIT_CPU, &raised) != 0 ? " for good" : " until raised";
        return said;
    });
    ::close(inherited);
    EXPECT_EQ(seen, "closed, 512 MiB refused, no new privileges, no core, CPU limited for good");
}

// The processor time limit is for the helper's whole life: a helper that spins past it
// ends with SIGXCPU, and one that tries to raise it first cannot.
TEST(Confinement, ProcessorTimeForItsLifeEndsASpinningHelper)
{
    const std::string seen = inChild([] {
        if (auto confined = confineBeforeStart(Limits{0, 1}); !confined)
            return std::string("not confined: ") + std::strerror(confined.error());
        const rlimit raised{RLIM_INFINITY, RLIM_INFINITY};
        std::string said = ::setrlimit(RLIMIT_CPU, &raised) == 0 ? "raised" : "not raised";
        // Written here because the body never returns, so inChild would have nothing to send.
        [[maybe_unused]] const ssize_t put = ::write(STDOUT_FILENO, said.data(), said.size());
        // The empty volatile asm counts as a side effect; without one the compiler may assume that
        // the loop ends and remove it.
        for (;;)
            __asm__ volatile("");
        return std::string();
    });
    // SIGKILL here would mean that the hard limit was reached first.
    EXPECT_EQ(seen, "not raised [killed by signal " + std::to_string(SIGXCPU) + "]");
}

// A 2 × 2 bitmap of 24 bits a pixel.
BmpBuilder smallBitmap()
{
    BmpBuilder b;
    b.width = 2;
    b.height = 2;
    // Two pixels take 6 bytes, padded to 8, so two rows make 16. The bottom row comes first and
    // each pixel is blue, green, red: 10 20 30 is the bottom left pixel, 0xff302010. The length is
    // given because the data contains zero bytes.
    b.bits = QByteArray("\x10\x20\x30\x40\x50\x60\0\0\x70\x80\x90\xA0\xB0\xC0\0\0", 16);
    return b;
}

// Leaves operation at its default, which is Draw, and the font unset.
Request bitmapRequest(QSize panel, double ratio = 1.0)
{
    Request r;
    r.kind = picture::Kind::Bitmap;
    r.bytes = smallBitmap().file();
    r.panel = panel;
    r.ratio = ratio;
    r.background = qRgb(192, 192, 192);
    r.pen = qRgb(0, 0, 0);
    return r;
}

// What the helper answers is read as carefully as a file: a helper taken over by the
// file it reads may say anything.
TEST(HelperProtocol, AnAnswerIsTakenOnlyAsAskedFor)
{
    const Request asked = bitmapRequest(QSize(30, 20));
    // Gives a view into the frame, not a copy. A temporary frame lives until the end of the full
    // expression, so the view may be passed straight on but not stored.
    const auto body = [](const QByteArray &frame) { return QByteArrayView(frame).sliced(FrameHeadSize); };
    const QByteArray good = encodeAnswer(serve(asked));
    const auto read = decodeAnswer(body(good), asked);
    // Two layers: the outer result says whether the answer could be read, the inner one whether
    // the helper served the request or refused it.
    ASSERT_TRUE(read && *read) << "the helper's own answer was not taken";
    EXPECT_EQ((*read)->panel.size(), QSize(30, 20));
    EXPECT_EQ((*read)->size, QSize(2, 2));
    EXPECT_TRUE((*read)->saved.isEmpty());

    // One pixel wider than asked for, and otherwise a proper answer.
    Served wrongSize = *serve(bitmapRequest(QSize(31, 20)));
    Served withFile = *serve(asked);
    withFile.saved = smallBitmap().file();
    // The first three are well formed and wrong only for this request, so decodeAnswer has to
    // compare them with what was asked. The last two have a body of the wrong length.
    const struct Case {
        const char *name;
        QByteArray frame;
    } lies[] = {
        {"a panel of another size", encodeAnswer(wrongSize)},
        {"a drawing with a file's bytes", encodeAnswer(withFile)},
        {"another kind's refusal", encodeAnswer(std::unexpected(picture::invalidPicture(picture::Kind::Icon, std::nullopt)))},
        {"cut short", good.first(good.size() - 1)},
        {"a byte too many", good + 'x'},
    };
    for (const Case &c : lies) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeAnswer(body(c.frame), asked).has_value());
    }

    // A refusal keeps its kind and reason; the text is the program's own.
    const auto refused = decodeAnswer(
        body(encodeAnswer(std::unexpected(picture::invalidPicture(picture::Kind::Bitmap, picture::Refusal::TruncatedData)))),
        asked);
    // A refusal is an answer that was read properly, so the outer result holds a value and the
    // inner one an error.
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error().detail, QStringLiteral("Bitmap image is not valid"));
    EXPECT_EQ(refused->error().reason, picture::Refusal::TruncatedData);
}

// A save asks for the bytes the program would write itself, and only those cross; a
// drawing brings the panel's pixels and nothing of the decoded picture, however large.
TEST(HelperProtocol, ASaveBringsTheFileAndADrawingOnlyThePanel)
{
    const struct Case {
        const char *name;
        QByteArray file;
    } cases[] = {
        {"a 2 x 2 bitmap", smallBitmap().file()},
        {"a run-length bitmap of 4096 x 4096", runLengthBomb(4096)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Request drawing = bitmapRequest(QSize(296, 476));
        drawing.bytes = c.file;
        const QByteArray drawn = encodeAnswer(serve(drawing));
        // The panel takes 296 x 476 x 4 = 563584 bytes, and 64 KiB are left for the rest. The
        // large bitmap at 4 bytes a pixel would be 64 MiB, so sending it by mistake cannot go
        // unnoticed.
        EXPECT_LE(drawn.size(), 296 * 476 * 4 + 64 * 1024) << "more than the panel's pixels crossed";
        EXPECT_TRUE(frameBodyLength(QByteArrayView(drawn).first(FrameHeadSize), AnswerMagic, maxAnswerBody(drawing)));

        Request saving;
        saving.operation = Operation::Save;
        saving.kind = picture::Kind::Bitmap;
        saving.bytes = c.file;
        const QByteArray frame = encodeAnswer(serve(saving));
        ASSERT_TRUE(frameBodyLength(QByteArrayView(frame).first(FrameHeadSize), AnswerMagic, maxAnswerBody(saving)));
        const auto read = decodeAnswer(QByteArrayView(frame).sliced(FrameHeadSize), saving);
        ASSERT_TRUE(read && *read);
        // The same bytes are loaded in this process as the reference for what the helper sent.
        const auto here = picture::loadPictureFromBytes(picture::Kind::Bitmap, c.file);
        ASSERT_TRUE(here);
        EXPECT_EQ((*read)->saved, picture::savedBytes(*here)) << "not the bytes a save here writes";
        EXPECT_TRUE((*read)->panel.isNull());
        // The same frame is taken for the drawing and refused for the save, so the refusal comes
        // from the request and not from a damaged frame.
        EXPECT_TRUE(decodeAnswer(QByteArrayView(drawn).sliced(FrameHeadSize), drawing).has_value());
        EXPECT_FALSE(decodeAnswer(QByteArrayView(drawn).sliced(FrameHeadSize), saving))
            << "a drawing taken for a save";
    }
}

TEST(HelperProtocol, ARequestSurvivesTheTripAndAMalformedOneIsRefused)
{
    // 1.5 is exact in binary, so the ratio can be compared with == after the trip.
    Request sent = bitmapRequest(QSize(296, 476), 1.5);
    sent.font = QStringLiteral("Tahoma,11,-1,5,400,0,0,0,0,0,0,0,0,0,0,1");
    const QByteArray frame = encodeRequest(sent);
    const auto length = frameBodyLength(QByteArrayView(frame).first(FrameHeadSize), RequestMagic, maxRequestBody());
    ASSERT_TRUE(length);
    // The length in the head counts the body alone, without the head.
    EXPECT_EQ(*length, frame.size() - FrameHeadSize);
    const auto got = decodeRequest(QByteArrayView(frame).sliced(FrameHeadSize));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->operation, Operation::Draw);
    EXPECT_EQ(got->kind, sent.kind);
    EXPECT_EQ(got->bytes, sent.bytes);
    EXPECT_EQ(got->panel, sent.panel);
    EXPECT_EQ(got->ratio, sent.ratio);
    EXPECT_EQ(got->font, sent.font);
    EXPECT_EQ(got->background, sent.background);

    // The very head accepted above, now checked against the other magic, so the magic is the
    // reason for the refusal.
    EXPECT_FALSE(frameBodyLength(QByteArrayView(frame).first(FrameHeadSize), AnswerMagic, maxRequestBody()))
        << "an answer's magic taken for a request's";
    EXPECT_FALSE(decodeRequest(QByteArrayView(frame).sliced(FrameHeadSize).chopped(1))) << "cut short";
    EXPECT_FALSE(answerRequestBody(QByteArrayView(frame).sliced(FrameHeadSize, 7))) << "a head only";
}

} // namespace
