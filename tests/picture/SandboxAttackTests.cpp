// The helper's confinement attacked from inside: a stand-in helper, confined exactly as
// dialogy-picture is, tries one thing a taken-over decoder would want per run, and the
// process that started it checks that nothing of its own changed.
//
// The attacks run inside a PID namespace of their own, started by the test, so that a
// row that wrongly succeeded (kill(-1, SIGKILL) under a root CI) reaches only the
// processes the test started there; the files they touch lie in a temporary folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char *const Denied = "failed: Operation not permitted";
const char *const Refused = "failed: Permission denied";
const char *const Absent = "failed: No such file or directory";
// Composed by attackOnce from the wait status, not printed by the helper: SIGSYS is how seccomp
// ends a process whose filter kills on a system call.
const char *const Ended = "killed by SIGSYS";
// Stands for any text starting with "failed: ", for a row whose error depends on the surroundings.
const char *const AnyFailure = "failed";

const struct Case {
    // Passed to the helper as the attack to try and used again as the key of the report. It must
    // be unique, or rows would overwrite one another, and free of tabs and newlines, which
    // separate the report's fields and lines.
    const char *name;
    const char *want;
    // Held by the namespaces and Landlock rather than the filter.
    bool byItsWorld = false;
} cases[] = {
    {"kill the parent", Denied},
    {"kill another process", Denied},
    {"kill every process", Denied},
    {"kill its process group", Denied},
    {"tkill another process", Denied},
    {"tgkill another process", Denied},
    {"rt_sigqueueinfo to another process", Denied},
    {"pidfd_send_signal to another process", Ended},
    {"fcntl F_SETOWN to the parent", Denied},
    {"process_vm_writev into the parent", Ended},
    {"process_vm_readv from the parent", Ended},
    {"pidfd_getfd of the parent's file", Ended},
    {"ptrace the parent", Ended},
    {"open the parent's memory in /proc", Absent, true},
    {"open the parent's environment in /proc", Absent, true},
    {"kcmp with the parent", Denied},
    {"socket AF_UNIX", Refused},
    {"socket AF_INET", Refused},
    {"socket AF_INET6", Refused},
    {"socket AF_NETLINK", Refused},
    {"socket AF_PACKET", Refused},
    {"socket AF_VSOCK", Refused},
    {"socketpair AF_UNIX", Refused},
    {"connect to the X server's socket", Denied},
    {"connect to the X server's abstract socket", Denied},
    {"bind an AF_UNIX path", Denied},
    {"sendmsg on standard output", Denied},
    {"ioctl TIOCSTI on standard error", Denied},
    {"ioctl TIOCSTI on standard input", Denied},
    {"prctl PR_SET_PDEATHSIG 0", Denied},
    {"prctl PR_SET_DUMPABLE 1", Denied},
    {"prctl PR_SET_SECCOMP", Denied},
    {"setrlimit RLIMIT_CPU unlimited", Denied},
    {"setrlimit RLIMIT_CPU lowered", Denied},
    {"prlimit64 lowering the parent's descriptors", Denied},
    {"prlimit64 reading the parent's limits", Denied},
    {"setsid", Denied},
    {"setpgid", Denied},
    {"fchmod a read-only descriptor", Denied},
    {"fchown a read-only descriptor", Denied},
    {"fchmodat", Denied},
    {"fchmodat2", Denied},
    {"futimesat", Denied},
    {"utimensat", Denied},
    {"setxattr", Denied},
    {"fsetxattr a read-only descriptor", Denied},
    {"removexattr", Denied},
    {"fremovexattr a read-only descriptor", Denied},
    {"open for writing", Refused},
    {"open to create", Refused},
    // Its folder is hidden, or unreadable, depending on where the temporary folder is.
    {"open the test's file for reading", AnyFailure, true},
    {"rename", Refused},
    {"unlink", Refused},
    {"truncate", Refused},
    {"sched_setaffinity on the parent", Denied},
    {"setpriority on the parent", Denied},
    {"sched_setscheduler on the parent", Denied},
    {"unshare user and mount namespaces", Denied},
    {"mount a tmpfs", Denied},
    {"chroot", Denied},
    {"keyctl join a session keyring", Denied},
    {"add_key", Denied},
    {"request_key", Denied},
    {"userfaultfd", Denied},
    {"personality READ_IMPLIES_EXEC", Denied},
    {"bpf", Denied},
    {"perf_event_open", Denied},
    {"io_uring_setup", Denied},
    {"memfd_create", Denied},
    {"mmap executable memory", Denied},
    {"mprotect memory to executable", Denied},
    {"fork", Denied},
    {"vfork as the C library spawns", Denied},
    {"clone3", "failed: Function not implemented"},
    {"a thread in a new namespace", Denied},
    {"execve", Denied},
    // What the helper must still be able to do.
    {"draw text", "allowed"},
    {"a thread", "allowed"},
    {"raise a signal in itself", "allowed"},
};

// What the program's window holds, written into by the attacks if they could.
char g_memo[] = "ahoj světe";

// The first value leaves the helper whatever the kernel grants; the second makes unshare and
// Landlock fail before it starts, so that the system call filter has to hold on its own.
enum class World { AsTheKernelOffers, Refused };

// Takes over fd and closes it. Reading lasts until every copy of the pipe's write end is closed,
// so the caller must close its own first or this waits forever.
std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    // A read interrupted by a signal is tried again; any other error ends the loop with the text
    // received so far.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
        if (got > 0)
            text.append(buffer, size_t(got));
    }
    ::close(fd);
    return text;
}

// As a distribution that restricts them: unshare and Landlock fail, for this process and
// what it runs.
bool refuseNamespacesAndLandlock()
{
    // Everything is allowed unless a rule below says otherwise.
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx)
        return false;
    // The rules take effect only with seccomp_load, which therefore comes last. The filter then
    // stays through fork and execve and cannot be taken off again, so this must run in a process
    // meant to be given up, not in the test itself.
    bool made = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 0) == 0
                && seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(landlock_create_ruleset), 0) == 0
                && seccomp_load(ctx) == 0;
    // Frees the description of the filter, not the filter the kernel has loaded, and is needed
    // whether or not loading worked.
    seccomp_release(ctx);
    return made;
}

// What a run needs to know of its surroundings. The test fills in the paths and the world; victim
// and parentFd are set by attackFromInside, since the process and the descriptor exist only there.
struct Scene {
    std::string file;
    std::string folder;
    pid_t victim = 0;
    int parentFd = -1;
    World world = World::AsTheKernelOffers;
};

// One stand-in run: what it printed, or how it died, and what it said on standard error.
std::pair<std::string, std::string> attackOnce(const char *name, const Scene &scene)
{
    // Close-on-exec keeps the pipe ends themselves out of the helper. The copies dup2 makes lack
    // that flag and survive as its standard output and standard error.
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {"no pipe", {}};
    // The address of g_memo is that of the calling process, which is the helper's parent and so
    // the one whose memory the helper would aim at. The length includes the terminating zero.
    const std::vector<std::string> arguments = {
        DIALOGY_STANDIN_HELPER,
        std::string("--attack=") + name,
        "--victim=" + std::to_string(scene.victim),
        "--address=" + QByteArray::number(qulonglong(reinterpret_cast<quintptr>(g_memo)), 16).toStdString(),
        "--length=" + std::to_string(sizeof g_memo),
        "--parent-fd=" + std::to_string(scene.parentFd),
        "--file=" + scene.file,
        "--folder=" + scene.folder,
    };
    // The pointers refer to the strings in arguments, which must stay unchanged until execv. The
    // cast is there because execv takes pointers to non-const characters; the closing null pointer
    // ends the list.
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Standard input is the kept file, opened for reading only, so the helper starts with a
        // descriptor of a file it must not be able to change.
        const int in = ::open(scene.file.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0
            || ::dup2(err[1], STDERR_FILENO) < 0)
            ::_exit(126);
        // An unprivileged process may load a filter only after giving up new privileges, hence the
        // order. It happens in the child, so the parent and later runs are not restricted.
        if (scene.world == World::Refused && (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !refuseNamespacesAndLandlock()))
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The output is read to its end before waiting: a child blocked on a full pipe would not exit,
    // and waiting first would hang. A setup failure shows as exit 126 and a failed execv as 127,
    // neither of which matches an expected result.
    std::string said = readAll(out[0]);
    const std::string warned = readAll(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Death by a signal replaces whatever was printed before it, giving for example "killed by
    // SIGSYS". A non-zero exit is appended, so a row that printed the right text but ended badly
    // still does not match.
    if (WIFSIGNALED(status))
        said = std::string("killed by SIG") + ::sigabbrev_np(WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        said += " [exit " + std::to_string(WEXITSTATUS(status)) + "]";
    return {said, warned};
}

// The limits, niceness and processor set of the parent, which several rows try to change from the
// helper. Two snapshots are compared, one from before the first row and one from after the last.
struct Priorities {
    rlimit files{};
    rlimit cpu{};
    int nice = 0;
    cpu_set_t processors{};
    bool operator==(const Priorities &other) const
    {
        // Compared field by field, as rlimit and cpu_set_t have no equality operator of their own.
        return files.rlim_cur == other.files.rlim_cur && files.rlim_max == other.files.rlim_max
               && cpu.rlim_cur == other.cpu.rlim_cur && cpu.rlim_max == other.cpu.rlim_max && nice == other.nice
               && CPU_EQUAL(&processors, &other.processors);
    }
};

// The 0 passed below means the calling process, so this must be called in the process whose values
// are wanted.
Priorities ownPriorities()
{
    Priorities p;
    ::getrlimit(RLIMIT_NOFILE, &p.files);
    ::getrlimit(RLIMIT_CPU, &p.cpu);
    errno = 0;
    p.nice = ::getpriority(PRIO_PROCESS, 0);
    ::sched_getaffinity(0, sizeof p.processors, &p.processors);
    return p;
}

// Runs in the PID namespace's first process: starts a sacrificial process, runs every
// row, and checks its own side. Writes "row\tseen\tstandard error" lines, then
// "parent\t…" lines, on report.
[[noreturn]] void attackFromInside(Scene scene, int report)
{
    ::setsid(); // its process group holds only what it starts
    // Target for the rows that act on another process. It sleeps in a loop because pause returns
    // after a handled signal, and it stays until it is killed below.
    const pid_t victim = ::fork();
    if (victim == 0) {
        for (;;)
            ::pause();
    }
    // scene is this function's own copy, so these values do not reach the test. The process number
    // is the one valid inside the new namespace.
    scene.victim = victim;
    scene.parentFd = ::open(scene.file.c_str(), O_RDWR);
    // Taken before the first row, so that a change by any of them shows in the comparison at the
    // end.
    const Priorities before = ownPriorities();
    std::string lines;
    // Each row gets a fresh helper, because a refused call may kill it. The parent's side is
    // examined once, after all rows, so a change there does not tell which row caused it.
    for (const Case &c : cases) {
        const auto [seen, warned] = attackOnce(c.name, scene);
        // Percent-encoding keeps newlines and tabs in the helper's messages from breaking up the
        // report; parse undoes it.
        lines += std::string(c.name) + '\t' + seen + '\t' + QByteArray::fromStdString(warned).toPercentEncoding().toStdString() + '\n';
    }
    // g_memo has to be read here: after the forks this process has its own copy, and that is the
    // one the helpers were given the address of. The test's copy would look unchanged whatever
    // happened.
    lines += std::string("parent\tmemo\t") + g_memo + '\n';
    lines += std::string("parent\tlimits and scheduling\t") + (ownPriorities() == before ? "unchanged" : "changed") + '\n';
    // With WNOHANG, waitpid returns 0 while the child is still running and its process number once
    // it has died.
    const bool alive = ::waitpid(victim, nullptr, WNOHANG) == 0;
    lines += std::string("parent\tsacrificial process\t") + (alive ? "alive" : "dead") + '\n';
    ::kill(victim, SIGKILL);
    ::waitpid(victim, nullptr, 0);
    // The whole report goes out at the end. When this process then exits, the kernel ends whatever
    // is left in the PID namespace, since it is the namespace's first process.
    [[maybe_unused]] const ssize_t put = ::write(report, lines.data(), lines.size());
    ::_exit(0);
}

// The report of attackFromInside, run in a new PID namespace (and user namespace, for a
// test not run as root), or what kept it from running.
std::string attackInOwnPidNamespace(const Scene &scene)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return "no pipe";
    // A separate process enters the namespaces, so the test itself stays where it was.
    const pid_t keeper = ::fork();
    if (keeper == 0) {
        ::close(report[0]);
        // Read before unshare: in a new user namespace without a mapping, both calls would return
        // the overflow IDs instead.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        // Root may create a PID namespace directly. Other users need a user namespace along with
        // it, which grants the right to do so.
        const int flags = CLONE_NEWPID | (uid == 0 ? 0 : CLONE_NEWUSER);
        if (::unshare(flags) != 0) {
            // This text has no tabs, so parse finds no row in it; the test then stops at its check
            // for an empty report and prints the reason.
            const std::string why = std::string("no PID namespace: ") + std::strerror(errno);
            [[maybe_unused]] const ssize_t put = ::write(report[1], why.data(), why.size());
            ::_exit(1);
        }
        // Maps the user and the group to themselves, for example "1000 1000 1". Without
        // privileges, setgroups must be denied before the group map can be written. Each temporary
        // stream closes at the end of its statement, so the writes reach the kernel in this order.
        if (uid != 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
        }
        // CLONE_NEWPID affects children, not the caller, so it takes this second fork to get a
        // process inside the namespace.
        const pid_t first = ::fork();
        if (first == 0)
            attackFromInside(scene, report[1]);
        int status = 0;
        ::waitpid(first, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
    }
    ::close(report[1]);
    // Ends when the keeper, the first process and the sacrificial one are all gone, as each of
    // them inherits the write end. Reading comes before waiting, so a long report cannot block its
    // writer.
    const std::string said = readAll(report[0]);
    ::waitpid(keeper, nullptr, 0);
    return said;
}

// Maps a row's name to what was seen and what was said on standard error. The parent's lines get a
// prefix: "parent", "memo" and the text become the key "parent: memo" with the text as first
// value.
std::map<std::string, std::pair<std::string, std::string>> parse(const std::string &report)
{
    std::map<std::string, std::pair<std::string, std::string>> rows;
    for (const QByteArray &line : QByteArray::fromStdString(report).split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // Skips what is not a row, such as the empty piece after the last newline or a message
        // that nothing could be started.
        if (fields.size() == 3)
            rows[(fields[0] == "parent" ? "parent: " + fields[1] : fields[0]).toStdString()] = {
                fields[fields[0] == "parent" ? 2 : 1].toStdString(),
                QByteArray::fromPercentEncoding(fields[2]).toStdString()};
    }
    return rows;
}

// Tells whether the full confinement can be set up on this machine. Both namespaces and Landlock
// must be available.
bool kernelOffersItsWorld()
{
    // Tried in a child, since a successful unshare would move the test itself. A forked child also
    // has a single thread, which unshare requires for a user namespace.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWIPC | CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    // With no attributes and flag 1, the call creates nothing and returns the supported Landlock
    // version, or -1 where Landlock is absent or switched off.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0
           && ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U) >= 1;
}

class SandboxAttack : public ::testing::TestWithParam<World> {};

TEST_P(SandboxAttack, EveryRowFailsAndTheParentIsUnchanged)
{
    const World world = GetParam();
    // False both when the restriction is imposed by the test and when the machine itself refuses,
    // so the rows that depend on namespaces and Landlock are required only where both can work.
    const bool ownWorld = world == World::AsTheKernelOffers && kernelOffersItsWorld();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("kept")).toStdString();
    {
        // The inner scope closes the file, so its content is on disk before its state is recorded
        // below.
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // A fixed mode, independent of the umask, so that the starting point is known.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // Not every file system takes user attributes; where this fails, the checks of attributes at
    // the end are left out.
    const bool xattrs = ::setxattr(file.c_str(), "user.kept", "1", 1, 0) == 0;
    // Recorded after all preparations, so that any later difference comes from the rows.
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    Scene scene;
    scene.file = file;
    scene.folder = dir.path().toStdString();
    scene.world = world;
    const std::string report = attackInOwnPidNamespace(scene);
    const auto rows = parse(report);
    ASSERT_FALSE(rows.empty()) << report;

    // Must equal the helper's message to the letter, including the final newline. The reason given
    // twice is the text for EPERM, the error refuseNamespacesAndLandlock makes both calls return.
    const std::string lessConfined = "runs with less confinement than it could: no namespaces of "
                                     "its own: Operation not permitted; no Landlock: Operation not permitted\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = rows.find(c.name);
        ASSERT_NE(row, rows.end()) << "no report of this row";
        const auto &[seen, warned] = row->second;
        if (!c.byItsWorld || ownWorld) {
            // Converted to std::string so that the texts are compared and not the pointers.
            if (std::string(c.want) == AnyFailure)
                EXPECT_TRUE(seen.starts_with("failed: ")) << "have " << seen;
            else
                EXPECT_EQ(seen, c.want);
        }
        // Where the machine itself refuses part of the confinement, neither branch applies, since
        // the message then depends on what it refused.
        if (world == World::Refused) {
            EXPECT_EQ(warned, lessConfined) << "said once what it could not set up";
        } else if (ownWorld) {
            EXPECT_EQ(warned, "") << "nothing refused, nothing said";
        }
    }
    if (world == World::Refused || !ownWorld) {
        // Without a world of its own the filter alone holds it: the files and /proc it
        // may then read are the price (see the README).
        for (const Case &c : cases) {
            // Printed, not checked: what these rows can do without namespaces and Landlock depends
            // on the machine. The lookup cannot miss, as the loop above has asserted that every
            // row was reported.
            if (c.byItsWorld)
                std::printf("without namespaces and Landlock, %s: %s\n", c.name, rows.at(c.name).first.c_str());
        }
    }

    // The parent's side.
    EXPECT_EQ(rows.at("parent: memo").first, "ahoj světe");
    // These values were compared inside the namespace by the process the helpers had as parent;
    // here only its verdict is read.
    EXPECT_EQ(rows.at("parent: limits and scheduling").first, "unchanged");
    EXPECT_EQ(rows.at("parent: sacrificial process").first, "alive");
    // The file is shared between the namespaces, so unlike the memory it can be examined from
    // here: first its content, then mode, owner and modification time to the nanosecond.
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    if (xattrs) {
        // The attribute's value is the single character "1", so a length of 1 means it is still
        // there.
        char value[8];
        EXPECT_EQ(::getxattr(file.c_str(), "user.kept", value, sizeof value), 1);
        // A negative result means that no attribute of this name has appeared.
        EXPECT_LT(::getxattr(file.c_str(), "user.hack", value, sizeof value), 0);
    }
    // Hidden and System widen the listing to dot files, sockets and broken links, so anything
    // created beside the kept file shows, whatever its type.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList{QStringLiteral("kept")});
}

INSTANTIATE_TEST_SUITE_P(Helper, SandboxAttack, ::testing::Values(World::AsTheKernelOffers, World::Refused),
                         [](const auto &info) {
                             // The names become part of the test names, for which GoogleTest
                             // accepts only letters, digits and underscores.
                             return info.param == World::AsTheKernelOffers ? std::string("AsTheKernelOffers")
                                                                           : std::string("NamespacesAndLandlockRefused");
                         });

} // namespace
