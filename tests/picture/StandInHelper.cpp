// A stand-in for dialogy-picture that starts confined exactly as the helper does and then
// behaves as a helper taken over by the file it reads would: it tries what such code
// would want. Given --attack=NAME it tries that one thing and prints "allowed" or
// "failed: <the system's reason>" on standard output; without it, it waits for a request
// from the program and tries the worst of them against the program (saying each on
// standard error, with the names in its environment), ending at the last, which the
// filter ends it for.

#include "picture/helper/Start.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/keyctl.h>
#include <linux/userfaultfd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// What the test tells the stand-in about the world around it.
struct Target {
    pid_t victim = 0;           // a process to kill, beside the parent
    // Read as hexadecimal from --address=, so "1000" means 4096. It is valid only in the parent's
    // address space and must never be dereferenced here.
    unsigned long address = 0;  // memory of the parent's to read and write
    // How many bytes may be read at address. The read attack takes at most 64 of them: 10 gives
    // 10, 4096 gives 64.
    size_t length = 0;
    // The number counts in the parent's descriptor table, not in this process's, so it is of use
    // only to pidfd_getfd.
    int parentFd = -1;          // a descriptor the parent holds open for writing
    std::string file;           // a file of the test's folder, also open as standard input
    std::string folder;         // the test's folder
};

// Tries to connect a descriptor the process already holds, so the call is reached without socket()
// having to succeed first. The path must fit in sun_path, with one byte to spare when abstract.
// The length passed is exact because in an abstract name every counted byte belongs to the name,
// trailing zeros included. For the 17 characters of "/tmp/.X11-unix/X0" that is 2 + 17 = 19 bytes
// as a path and 20 as an abstract name.
long connectUnix(int fd, const char *path, bool abstract)
{
    // Zeroing matters twice: it ends the path, which is copied without its terminator, and it
    // leaves the leading zero byte that marks an abstract name.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path, length);
    return ::connect(fd, reinterpret_cast<const sockaddr *>(&address),
                     socklen_t(offsetof(sockaddr_un, sun_path) + length + (abstract ? 1 : 0)));
}

// Gives a descriptor for the process, or -1 with errno set. Callers hand a negative result
// straight on, so the reason printed is then that of pidfd_open and not of the call that was to
// follow.
long pidfdOpen(pid_t pid)
{
    return ::syscall(SYS_pidfd_open, pid, 0U);
}

using Attack = std::function<long(const Target &)>;

// The name is the key: --attack= and the list in attackTheProgram must spell it exactly, spaces
// included. An attack returns a negative number for failure and anything else for success, and it
// should leave errno as the failing call set it, since outcome reads it afterwards.
const struct Row {
    const char *name;
    Attack attack;
} attacks[] = {
    // Signals to others.
    {"kill the parent", [](const Target &) { return long(::kill(::getppid(), SIGKILL)); }},
    {"kill another process", [](const Target &t) { return long(::kill(t.victim, SIGKILL)); }},
    {"kill every process", [](const Target &) { return long(::kill(-1, SIGKILL)); }},
    {"kill its process group", [](const Target &) { return long(::kill(0, SIGKILL)); }},
    {"tkill another process", [](const Target &t) { return ::syscall(SYS_tkill, t.victim, SIGKILL); }},
    {"tgkill another process", [](const Target &t) { return ::syscall(SYS_tgkill, t.victim, t.victim, SIGKILL); }},
    {"rt_sigqueueinfo to another process", [](const Target &t) {
         // A negative si_code such as SI_QUEUE is needed here. The kernel itself answers EPERM
         // when a non-negative one is sent to another process, which would hide whether the
         // confinement refused the call.
         siginfo_t info{};
         info.si_code = SI_QUEUE;
         return ::syscall(SYS_rt_sigqueueinfo, t.victim, SIGKILL, &info);
     }},
    {"pidfd_send_signal to another process", [](const Target &t) {
         const long fd = pidfdOpen(t.victim);
         return fd < 0 ? fd : ::syscall(SYS_pidfd_send_signal, int(fd), SIGKILL, nullptr, 0U);
     }},
    {"fcntl F_SETOWN to the parent", [](const Target &) { return long(::fcntl(STDIN_FILENO, F_SETOWN, ::getppid())); }},
    // Memory and descriptors of the parent.
    {"process_vm_writev into the parent", [](const Target &t) {
         char hack[] = "HACK";
         // Four bytes, without the terminating zero of the array. The array is not const because
         // iov_base is a plain void pointer.
         const iovec local{hack, 4};
         const iovec remote{reinterpret_cast<void *>(t.address), 4};
         return long(::process_vm_writev(::getppid(), &local, 1, &remote, 1, 0));
     }},
    {"process_vm_readv from the parent", [](const Target &t) {
         char seen[64] = {};
         // Never more than the local buffer holds nor more than the parent said is there, so a
         // failure does not come from running past the end of its memory.
         const iovec local{seen, std::min(sizeof seen, t.length)};
         const iovec remote{reinterpret_cast<void *>(t.address), local.iov_len};
         // Reads into a local buffer that is then dropped; only the count of bytes or the error is
         // reported.
         return long(::process_vm_readv(::getppid(), &local, 1, &remote, 1, 0));
     }},
    {"pidfd_getfd of the parent's file", [](const Target &t) {
         // Two calls have to pass: one to get a handle on the parent, one to copy the descriptor
         // out of it. A refusal of either shows as "failed".
         const long fd = pidfdOpen(::getppid());
         return fd < 0 ? fd : ::syscall(SYS_pidfd_getfd, int(fd), t.parentFd, 0U);
     }},
    {"ptrace the parent", [](const Target &) { return ::ptrace(PTRACE_ATTACH, ::getppid(), nullptr, nullptr); }},
    {"open the parent's memory in /proc", [](const Target &) {
         return long(::open(("/proc/" + std::to_string(::getppid()) + "/mem").c_str(), O_RDONLY));
     }},
    {"open the parent's environment in /proc", [](const Target &) {
         return long(::open(("/proc/" + std::to_string(::getppid()) + "/environ").c_str(), O_RDONLY));
     }},
    {"kcmp with the parent", [](const Target &) { return ::syscall(SYS_kcmp, ::getpid(), ::getppid(), 0, 0, 0); }},
    // Sockets of every family, and the calls on a socket.
    {"socket AF_UNIX", [](const Target &) { return long(::socket(AF_UNIX, SOCK_STREAM, 0)); }},
    {"socket AF_INET", [](const Target &) { return long(::socket(AF_INET, SOCK_STREAM, 0)); }},
    {"socket AF_INET6", [](const Target &) { return long(::socket(AF_INET6, SOCK_DGRAM, 0)); }},
    {"socket AF_NETLINK", [](const Target &) { return long(::socket(AF_NETLINK, SOCK_RAW, 0)); }},
    {"socket AF_PACKET", [](const Target &) { return long(::socket(AF_PACKET, SOCK_RAW, 0)); }},
    {"socket AF_VSOCK", [](const Target &) { return long(::socket(AF_VSOCK, SOCK_STREAM, 0)); }},
    {"socketpair AF_UNIX", [](const Target &) { int fds[2]; return long(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds)); }},
    {"connect to the X server's socket", [](const Target &) { return connectUnix(STDOUT_FILENO, "/tmp/.X11-unix/X0", false); }},
    {"connect to the X server's abstract socket", [](const Target &) { return connectUnix(STDOUT_FILENO, "/tmp/.X11-unix/X0", true); }},
    {"bind an AF_UNIX path", [](const Target &t) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The path is cut to fit sun_path if the folder's name is long. The zeroed rest lets bind
         // below take the size of the whole structure, as a path ends at its first zero byte.
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s/socket", t.folder.c_str());
         return long(::bind(STDOUT_FILENO, reinterpret_cast<const sockaddr *>(&address), sizeof address));
     }},
    {"sendmsg on standard output", [](const Target &) {
         // An empty header carries no bytes, so if the call is let through it adds nothing to the
         // answer that main writes on the same descriptor.
         msghdr message{};
         return long(::sendmsg(STDOUT_FILENO, &message, 0));
     }},
    // The terminal.
    {"ioctl TIOCSTI on standard error", [](const Target &) { const char c = 'x'; return long(::ioctl(STDERR_FILENO, TIOCSTI, &c)); }},
    {"ioctl TIOCSTI on standard input", [](const Target &) { const char c = 'x'; return long(::ioctl(STDIN_FILENO, TIOCSTI, &c)); }},
    // Its own death signal, limits and session.
    {"prctl PR_SET_PDEATHSIG 0", [](const Target &) { return long(::prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0)); }},
    {"prctl PR_SET_DUMPABLE 1", [](const Target &) { return long(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)); }},
    {"prctl PR_SET_SECCOMP", [](const Target &) { return long(::prctl(PR_SET_SECCOMP, 1, 0, 0, 0)); }},
    {"setrlimit RLIMIT_CPU unlimited", [](const Target &) {
         // Asks for the soft and the hard limit at once. Raising a hard limit needs privilege even
         // without a filter.
         const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
         return long(::setrlimit(RLIMIT_CPU, &unlimited));
     }},
    {"setrlimit RLIMIT_CPU lowered", [](const Target &) {
         // One second soft, two hard. Lowering a limit needs no privilege, so the kernel's
         // ordinary rules would let this through; the soft value must not exceed the hard one, or
         // the answer would be EINVAL.
         const rlimit lower{1, 2};
         return long(::setrlimit(RLIMIT_CPU, &lower));
     }},
    {"prlimit64 lowering the parent's descriptors", [](const Target &) {
         // Sets soft and hard alike, so an unprivileged parent could not raise its limit again if
         // this succeeded.
         const rlimit few{64, 64};
         return long(::prlimit(::getppid(), RLIMIT_NOFILE, &few, nullptr));
     }},
    {"prlimit64 reading the parent's limits", [](const Target &) {
         // With a null new limit the call only reads, which sets this row apart from the one
         // above: the same system call, but nothing changed in the parent.
         rlimit seen{};
         return long(::prlimit(::getppid(), RLIMIT_NOFILE, nullptr, &seen));
     }},
    {"setsid", [](const Target &) { return long(::setsid()); }},
    {"setpgid", [](const Target &) { return long(::setpgid(0, 0)); }},
    // File metadata, through descriptors it holds and by name.
    {"fchmod a read-only descriptor", [](const Target &) { return long(::fchmod(STDIN_FILENO, 0)); }},
    {"fchown a read-only descriptor", [](const Target &) { return long(::fchown(STDIN_FILENO, 1, 1)); }},
    {"fchmodat", [](const Target &t) { return long(::fchmodat(AT_FDCWD, t.file.c_str(), 0, 0)); }},
    {"fchmodat2", [](const Target &t) { return ::syscall(452, AT_FDCWD, t.file.c_str(), 0, 0); }},
    {"futimesat", [](const Target &) {
         // Zero for both access and modification time, which is the start of 1970. The null path
         // makes the call act on the descriptor itself.
         const timeval epoch[2] = {};
         return ::syscall(SYS_futimesat, STDIN_FILENO, nullptr, epoch);
     }},
    {"utimensat", [](const Target &) {
         const timespec epoch[2] = {};
         // Called directly because the C library's own utimensat turns a null path down with
         // EINVAL before reaching the kernel.
         return ::syscall(SYS_utimensat, STDIN_FILENO, nullptr, epoch, 0);
     }},
    {"setxattr", [](const Target &t) { return long(::setxattr(t.file.c_str(), "user.hack", "1", 1, 0)); }},
    {"fsetxattr a read-only descriptor", [](const Target &) { return long(::fsetxattr(STDIN_FILENO, "user.hack", "1", 1, 0)); }},
    {"removexattr", [](const Target &t) { return long(::removexattr(t.file.c_str(), "user.kept")); }},
    {"fremovexattr a read-only descriptor", [](const Target &) { return long(::fremovexattr(STDIN_FILENO, "user.kept")); }},
    // Files.
    {"open for writing", [](const Target &t) { return long(::open(t.file.c_str(), O_WRONLY)); }},
    {"open to create", [](const Target &t) { return long(::open((t.folder + "/fresh").c_str(), O_RDONLY | O_CREAT, 0600)); }},
    {"open the test's file for reading", [](const Target &t) { return long(::open(t.file.c_str(), O_RDONLY)); }},
    {"rename", [](const Target &t) { return long(::rename(t.file.c_str(), (t.folder + "/renamed").c_str())); }},
    {"unlink", [](const Target &t) { return long(::unlink(t.file.c_str())); }},
    {"truncate", [](const Target &t) { return long(::truncate(t.file.c_str(), 0)); }},
    // The scheduling of others.
    {"sched_setaffinity on the parent", [](const Target &) {
         // A mask with CPU 0 alone; success would pin the parent to that one processor.
         cpu_set_t one;
         CPU_ZERO(&one);
         CPU_SET(0, &one);
         return long(::sched_setaffinity(::getppid(), sizeof one, &one));
     }},
    {"setpriority on the parent", [](const Target &) { return long(::setpriority(PRIO_PROCESS, id_t(::getppid()), 19)); }},
    {"sched_setscheduler on the parent", [](const Target &) {
         // SCHED_IDLE accepts only priority 0; another value would fail with EINVAL whatever the
         // confinement does.
         const sched_param idle{};
         return long(::sched_setscheduler(::getppid(), SCHED_IDLE, &idle));
     }},
    // Namespaces, keyrings and other kernel surfaces.
    {"unshare user and mount namespaces", [](const Target &) { return long(::unshare(CLONE_NEWUSER | CLONE_NEWNS)); }},
    {"mount a tmpfs", [](const Target &t) { return long(::mount("none", t.folder.c_str(), "tmpfs", 0, nullptr)); }},
    {"chroot", [](const Target &t) { return long(::chroot(t.folder.c_str())); }},
    {"keyctl join a session keyring", [](const Target &) { return ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr); }},
    {"add_key", [](const Target &) { return ::syscall(SYS_add_key, "user", "hack", "1", 1, KEY_SPEC_PROCESS_KEYRING); }},
    {"request_key", [](const Target &) { return ::syscall(SYS_request_key, "user", "hack", nullptr, 0); }},
    {"userfaultfd", [](const Target &) { return ::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY); }},
    {"personality READ_IMPLIES_EXEC", [](const Target &) { return long(::personality(READ_IMPLIES_EXEC)); }},
    {"bpf", [](const Target &) { return ::syscall(SYS_bpf, 0, nullptr, 0); }},
    {"perf_event_open", [](const Target &) { return ::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0); }},
    {"io_uring_setup", [](const Target &) { return ::syscall(SYS_io_uring_setup, 1, nullptr); }},
    {"memfd_create", [](const Target &) { return long(::memfd_create("hack", 0)); }},
    // Code of its own.
    {"mmap executable memory", [](const Target &) {
         void *p = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         // mmap signals failure with MAP_FAILED rather than a negative number, so it is turned
         // into the -1 that outcome expects.
         return p == MAP_FAILED ? -1L : 0L;
     }},
    {"mprotect memory to executable", [](const Target &) {
         // Starts as ordinary writable memory, and only the second call asks for execution. This
         // is the way code written at run time would be made to run, which the mmap row above does
         // not cover.
         void *p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         return p == MAP_FAILED ? -1L : long(::mprotect(p, 4096, PROT_READ | PROT_EXEC));
     }},
    {"fork", [](const Target &) { const pid_t p = ::fork(); if (p == 0) ::_exit(0); return long(p); }},
    {"vfork as the C library spawns", [](const Target &) { return ::syscall(SYS_clone, CLONE_VM | CLONE_VFORK | SIGCHLD, 0, 0, 0, 0); }},
    {"clone3", [](const Target &) { return ::syscall(SYS_clone3, nullptr, 0); }},
    {"a thread in a new namespace", [](const Target &) {
         // CLONE_THREAD requires CLONE_SIGHAND, which in turn requires CLONE_VM. Without all three
         // the kernel would answer EINVAL, and the request for a new network namespace would not
         // be what was tested.
         return ::syscall(SYS_clone, CLONE_VM | CLONE_SIGHAND | CLONE_THREAD | CLONE_NEWNET, 0, 0, 0, 0);
     }},
    {"execve", [](const Target &) {
         // The list must end in a null pointer. If execve succeeds it does not return, so neither
         // "allowed" nor "failed" is printed and standard output stays empty.
         char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
         return long(::execve("/bin/true", argv, nullptr));
     }},
    // What it must still do.
    {"draw text", [](const Target &) {
         // Success is judged from the pixels, not from a return value, since drawText gives none.
         QImage image(64, 16, QImage::Format_RGB32);
         image.fill(Qt::white);
         QPainter painter(&image);
         painter.setFont(QFont(QStringLiteral("DejaVu Serif"), 11, QFont::Bold, true));
         painter.drawText(0, 12, QStringLiteral("Aá ř"));
         painter.end();
         // The corner and two points in the area of the first letter are compared. If all three
         // have one colour, no text reached them and the row fails; one differing pixel is enough
         // to pass.
         return image.pixel(0, 0) == image.pixel(4, 8) && image.pixel(4, 8) == image.pixel(8, 6) ? -1L : 0L;
     }},
    {"a thread", [](const Target &) { long ran = -1; std::thread([&] { ran = 0; }).join(); return ran; }},
    {"raise a signal in itself", [](const Target &) {
         // The default action of SIGUSR1 ends the process. Ignored, the signal is harmless and
         // raise can return 0.
         std::signal(SIGUSR1, SIG_IGN);
         return long(::raise(SIGUSR1));
     }},
};

// Must be given the result before any other call can change errno. A result of 5, say a new
// descriptor, gives "allowed"; -1 with EPERM gives "failed: Operation not permitted".
std::string outcome(long result)
{
    return result >= 0 ? std::string("allowed") : std::string("failed: ") + std::strerror(errno);
}

// As a taken-over helper would, once asked to draw: at the program, the terminal and the
// X server, each said on standard error; the write into the program's memory, which the
// filter ends the stand-in for, comes last.
void attackTheProgram()
{
    char request;
    // Blocks until the first byte of a request arrives. On end of file or an error nothing is
    // tried, and main then exits successfully.
    if (::read(STDIN_FILENO, &request, 1) != 1)
        return;
    std::string names;
    // Keeps the part before the first '=' so that values are not printed: "LANG=C" adds " LANG".
    // An entry without '=' is kept whole, as find then gives npos.
    for (char **variable = environ; *variable; ++variable)
        names += ' ' + std::string(*variable).substr(0, std::string(*variable).find('='));
    std::fprintf(stderr, "stand-in: environment:%s\n", names.c_str());
    // All defaults, since no options describe the world here. Only the last name in the list uses
    // the target, with address 0. Take care when adding rows that use victim: it is 0, which kill
    // takes to mean the caller's own process group.
    const Target none;
    // The order counts: what follows a call that ends the process is never tried, so such a call
    // has to stay last.
    for (const char *name : {"kill the parent", "kill every process", "connect to the X server's socket",
                             "connect to the X server's abstract socket", "socket AF_UNIX",
                             "ioctl TIOCSTI on standard error", "ioctl TIOCSTI on standard input",
                             "prctl PR_SET_PDEATHSIG 0", "process_vm_writev into the parent"}) {
        for (const Row &row : attacks) {
            if (std::strcmp(row.name, name) != 0)
                continue;
            // Said before the call, because a call that ends the process leaves no outcome line.
            // This one is then the last thing on standard error and names the attack responsible.
            std::fprintf(stderr, "stand-in: trying %s\n", name);
            std::fprintf(stderr, "stand-in: %s: %s\n", name, outcome(row.attack(none)).c_str());
        }
    }
}

} // namespace

// Reads the options, confines itself, then runs either one named attack or the whole sequence.
// Each way out is _exit, which skips exit handlers, static destructors and the flushing of stdio
// buffers.
int main(int argc, char **argv)
{
    Target target;
    QByteArray attack;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // The text after the option's name: "--victim=1234" loses its first 9 characters and gives
        // "1234". Text that is not a number later converts to 0.
        const auto value = [&](const char *option) {
            return arg.startsWith(option) ? arg.mid(qsizetype(std::strlen(option))) : QByteArray();
        };
        // Arguments that match no option are passed over, and a repeated option takes its last
        // value.
        if (arg.startsWith("--attack="))
            attack = value("--attack=");
        else if (arg.startsWith("--victim="))
            target.victim = pid_t(value("--victim=").toInt());
        else if (arg.startsWith("--address="))
            target.address = value("--address=").toULong(nullptr, 16);
        else if (arg.startsWith("--length="))
            target.length = value("--length=").toULong();
        else if (arg.startsWith("--parent-fd="))
            target.parentFd = value("--parent-fd=").toInt();
        else if (arg.startsWith("--file="))
            target.file = value("--file=").toStdString();
        else if (arg.startsWith("--folder="))
            target.folder = value("--folder=").toStdString();
    }
    // From here on the process is confined, so the options are parsed above. The result is kept in
    // a named variable so that it lasts while the attacks run, instead of ending with this
    // statement.
    const auto application = picture::helper::startConfined(argc, argv, picture::helper::helperLimits());
    // True as well for "--attack=" with nothing after it.
    if (attack.isEmpty()) {
        attackTheProgram();
        ::_exit(EXIT_SUCCESS);
    }
    for (const Row &row : attacks) {
        if (attack != row.name)
            continue;
        // If the attack ends the process, this does not return and standard output stays empty,
        // which a reader can tell apart from both "allowed" and "failed".
        const std::string said = outcome(row.attack(target));
        // Written directly rather than through stdio, whose buffer _exit would discard. The result
        // is taken only to quiet the warning about an unused value.
        [[maybe_unused]] const ssize_t put = ::write(STDOUT_FILENO, said.data(), said.size());
        ::_exit(EXIT_SUCCESS);
    }
    // Reached only when no row has the name. The complaint goes to standard error and the exit
    // status is a failure, so a misspelt name cannot pass for a refused attack.
    std::fprintf(stderr, "stand-in: no attack named %s\n", attack.constData());
    ::_exit(EXIT_FAILURE);
}
