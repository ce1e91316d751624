#include "picture/helper/Sandbox.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace picture::helper {

namespace {

std::expected<void, int> failed(int error)
{
    return std::unexpected(error != 0 ? error : EINVAL);
}

std::expected<void, int> setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    if (::setrlimit(resource, &limit) != 0)
        return failed(errno);
    return {};
}

// What the kernel refused, gathered over both steps and said once.
std::string s_unavailable;
bool s_ownMountNamespace = false;

void noteUnavailable(const char *what, int error)
{
    if (!s_unavailable.empty())
        s_unavailable += "; ";
    s_unavailable += what;
    s_unavailable += ": ";
    s_unavailable += std::strerror(error);
}

bool writeFile(const char *path, const std::string &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return written;
}

// A user namespace of its own, mapping only its own user and group, holds the others.
void enterOwnNamespaces()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWNS) != 0) {
        noteUnavailable("no namespaces of its own", errno);
        return;
    }
    if (!writeFile("/proc/self/setgroups", "deny")
        || !writeFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1")
        || !writeFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1"))
        noteUnavailable("no user mapping in its namespace", errno);
    // Its mounts from now on are its own.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        noteUnavailable("no private mounts", errno);
        return;
    }
    s_ownMountNamespace = true;
}

// The folders that hold other processes, sockets of the session and shared memory are
// covered by empty, read-only ones.
void hideFoldersOfOthers()
{
    if (!s_ownMountNamespace)
        return;
    for (const char *folder : {"/proc", "/tmp", "/run", "/dev/shm", "/var/run"}) {
        struct stat seen{};
        if (::lstat(folder, &seen) != 0 || !S_ISDIR(seen.st_mode))
            continue;
        if (::mount("none", folder, "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k,mode=0555") != 0) {
            noteUnavailable((std::string("cannot cover ") + folder).c_str(), errno);
            return;
        }
    }
}

// Landlock, as far as this kernel's version of it goes; the system headers may be older.
constexpr unsigned long long FsReadFile = 1ULL << 2, FsReadDir = 1ULL << 3, FsAllOfVersion1 = (1ULL << 13) - 1,
                             FsRefer = 1ULL << 13, FsTruncate = 1ULL << 14, FsIoctlDev = 1ULL << 15;
constexpr unsigned long long NetBindTcp = 1ULL << 0, NetConnectTcp = 1ULL << 1;
constexpr unsigned long long ScopeAbstractUnixSocket = 1ULL << 0, ScopeSignal = 1ULL << 1;
constexpr unsigned CreateRulesetVersion = 1U << 0;
constexpr int RulePathBeneath = 1;

struct LandlockRuleset {
    unsigned long long handledFs = 0;
    unsigned long long handledNet = 0;
    unsigned long long scoped = 0;
};

struct __attribute__((packed)) LandlockPathBeneath {
    unsigned long long allowed = 0;
    int parentFd = -1;
};

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
};

// Reading beneath the paths given, nothing else of the file system; no TCP; no signals
// and no abstract sockets beyond its own domain.
void restrictFileSystem(const std::vector<std::string> &readable)
{
    const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, CreateRulesetVersion);
    if (version < 1) {
        noteUnavailable("no Landlock", errno);
        return;
    }
    LandlockRuleset ruleset;
    ruleset.handledFs = FsAllOfVersion1 | (version >= 2 ? FsRefer : 0) | (version >= 3 ? FsTruncate : 0)
                        | (version >= 5 ? FsIoctlDev : 0);
    if (version >= 4)
        ruleset.handledNet = NetBindTcp | NetConnectTcp;
    if (version >= 6)
        ruleset.scoped = ScopeAbstractUnixSocket | ScopeSignal;
    const size_t size = version >= 6 ? sizeof ruleset : version >= 4 ? 2 * sizeof(unsigned long long)
                                                                     : sizeof(unsigned long long);
    const Descriptor rules(int(::syscall(SYS_landlock_create_ruleset, &ruleset, size, 0U)));
    if (rules.fd < 0) {
        noteUnavailable("no Landlock ruleset", errno);
        return;
    }
    for (const std::string &path : readable) {
        const Descriptor at(::open(path.c_str(), O_PATH | O_CLOEXEC));
        struct stat seen{};
        if (at.fd < 0 || ::fstat(at.fd, &seen) != 0)
            continue; // a font folder that is not there holds nothing to read
        LandlockPathBeneath beneath;
        beneath.allowed = S_ISDIR(seen.st_mode) ? FsReadFile | FsReadDir : FsReadFile;
        beneath.parentFd = at.fd;
        if (::syscall(SYS_landlock_add_rule, rules.fd, RulePathBeneath, &beneath, 0U) != 0) {
            noteUnavailable("a Landlock rule refused", errno);
            return;
        }
    }
    if (::syscall(SYS_landlock_restrict_self, rules.fd, 0U) != 0)
        noteUnavailable("Landlock not applied", errno);
}

// Whatever its user namespace gave it goes.
std::expected<void, int> dropCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, none) != 0)
        return failed(errno);
    return {};
}

int threadCount()
{
    // Read before /proc is covered; a filter or Landlock put on one thread leaves the
    // others free.
    const Descriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (status.fd < 0)
        return -1;
    char text[4096];
    const ssize_t got = ::read(status.fd, text, sizeof text - 1);
    if (got <= 0)
        return -1;
    text[got] = '\0';
    const char *line = std::strstr(text, "\nThreads:");
    return line ? std::atoi(line + 9) : -1;
}

} // namespace

std::expected<void, int> confineBeforeStart(const Limits &limits)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failed(errno);
    const pid_t parent = ::getppid();
    enterOwnNamespaces();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        return failed(errno);
    if (::getppid() != parent)
        return failed(ESRCH); // the parent went before the death signal was set
    if (auto set = setLimit(RLIMIT_CORE, 0, 0); !set)
        return set;
    if (limits.addressSpace > 0) {
        if (auto set = setLimit(RLIMIT_AS, rlim_t(limits.addressSpace), rlim_t(limits.addressSpace)); !set)
            return set;
    }
    if (limits.cpuSeconds > 0) {
        // SIGXCPU at the soft limit ends the helper; the hard one kills it should it
        // catch that. Neither can be raised again.
        if (auto set = setLimit(RLIMIT_CPU, rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds + 1)); !set)
            return set;
    }
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        return failed(errno);
    return {};
}

std::expected<void, int> confineAfterStart(const std::vector<std::string> &readable)
{
    if (const int threads = threadCount(); threads != 1)
        return failed(threads < 0 ? errno : EBUSY);
    hideFoldersOfOthers();
    restrictFileSystem(readable);
    if (auto dropped = dropCapabilities(); !dropped)
        return dropped;
    if (auto filtered = installSyscallFilter(::getpid()); !filtered)
        return filtered;
    if (!s_unavailable.empty())
        std::fprintf(stderr, "runs with less confinement than it could: %s\n", s_unavailable.c_str());
    return {};
}

std::expected<void, int> installSyscallFilter(pid_t self)
{
    const std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)),
                                                                   seccomp_release);
    if (!filter)
        return failed(ENOMEM);
    scmp_filter_ctx ctx = filter.get();
    int result = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
    const auto rule = [&](uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args = {}) {
        if (result == 0)
            result = seccomp_rule_add_array(ctx, action, call, unsigned(args.size()), args.begin());
    };
    const auto allow = [&](int call, std::initializer_list<scmp_arg_cmp> args = {}) { rule(SCMP_ACT_ALLOW, call, args); };
    const scmp_datum_t pid = scmp_datum_t(self);

    // Computing, reading what is open, answering on its pipes, waiting, time.
    for (int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(write), SCMP_SYS(writev),
                     SCMP_SYS(close), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx),
                     SCMP_SYS(getdents64), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(access),
                     SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap),
                     SCMP_SYS(madvise), SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
                     SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
                     SCMP_SYS(exit), SCMP_SYS(exit_group), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid),
                     SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday), SCMP_SYS(time),
                     SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(sched_yield), SCMP_SYS(getrandom),
                     SCMP_SYS(sysinfo), SCMP_SYS(uname), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid),
                     SCMP_SYS(getegid), SCMP_SYS(getrusage), SCMP_SYS(pause), SCMP_SYS(restart_syscall),
                     SCMP_SYS(eventfd2), SCMP_SYS(poll), SCMP_SYS(ppoll)})
        allow(call);
    // Pipes of its own, which reach nothing: the sanitizers probe whether memory may be
    // read by writing it into one.
    allow(SCMP_SYS(pipe));
    allow(SCMP_SYS(pipe2));

    // Files opened only for reading: any write flag refuses the open.
    const scmp_datum_t writing = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | __O_TMPFILE;
    allow(SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, writing, 0)});
    allow(SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, writing, 0)});
    for (const scmp_datum_t flag : {scmp_datum_t(O_WRONLY), scmp_datum_t(O_RDWR), scmp_datum_t(O_CREAT),
                                    scmp_datum_t(O_TRUNC), scmp_datum_t(O_APPEND), scmp_datum_t(__O_TMPFILE)}) {
        rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag)});
        rule(SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag)});
    }
    // Its flags lie in memory a filter cannot read.
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2));
    for (int call : {SCMP_SYS(creat), SCMP_SYS(truncate), SCMP_SYS(ftruncate), SCMP_SYS(rename),
                     SCMP_SYS(renameat), SCMP_SYS(renameat2), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(link),
                     SCMP_SYS(linkat), SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
                     SCMP_SYS(rmdir), SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(socket), SCMP_SYS(socketpair)})
        rule(SCMP_ACT_ERRNO(EACCES), call);

    // Memory, never executable: every library it runs was loaded before the filter.
    allow(SCMP_SYS(mmap), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    allow(SCMP_SYS(mprotect), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});

    // Threads, and no other kind of clone: a thread shares memory, signal handlers and
    // the thread group, and no clone may enter a new namespace.
    const scmp_datum_t thread = CLONE_VM | CLONE_SIGHAND | CLONE_THREAD;
    const scmp_datum_t cloneChecked = thread | CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC
                                      | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_PARENT;
    allow(SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, cloneChecked, thread)});
    // Its arguments lie in memory a filter cannot read; the C library falls back to clone.
    rule(SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));

    // Signals only to itself.
    allow(SCMP_SYS(kill), {SCMP_A0(SCMP_CMP_EQ, pid)});
    allow(SCMP_SYS(tkill), {SCMP_A0(SCMP_CMP_EQ, pid)});
    allow(SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, pid)});
    allow(SCMP_SYS(rt_sigqueueinfo), {SCMP_A0(SCMP_CMP_EQ, pid)});
    allow(SCMP_SYS(rt_tgsigqueueinfo), {SCMP_A0(SCMP_CMP_EQ, pid)});

    // Its own state, read, never changed where that undoes a limit: thread names, the
    // processors it may use (the C library asks that of each thread by its id), its
    // limits (prlimit64 on itself without a new value).
    allow(SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
    allow(SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME)});
    allow(SCMP_SYS(sched_getaffinity));
    allow(SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A2(SCMP_CMP_EQ, 0)});
    allow(SCMP_SYS(getrlimit));

    // Descriptor flags; not F_SETOWN and F_SETSIG, which send signals elsewhere.
    for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD_CLOEXEC, F_GETPIPE_SZ})
        allow(SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command))});

    // Only an attacker asks for another process's memory or descriptors.
    for (int call : {SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev), SCMP_SYS(ptrace),
                     SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd), SCMP_SYS(pidfd_send_signal)})
        rule(SCMP_ACT_KILL_PROCESS, call);

    if (result != 0)
        return failed(-result);
    if (const int loaded = seccomp_load(ctx); loaded != 0)
        return failed(-loaded);
    return {};
}

} // namespace picture::helper
