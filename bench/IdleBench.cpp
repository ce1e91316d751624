// CPU use of the running program while the user only looks: the credit banner draws a
// character every 100 ms, and a picture may stand in the panel under it. Run under an X
// server (Xvfb in scripts/bench.sh). For each case the program is started with the case's
// file on its command line (which opens a picture into Image1), or with none for "-",
// left alone for --settle-seconds, and its user + system time from /proc/<pid>/stat over
// the next --seconds is divided by the wall time; then it gets SIGTERM.
//
// The metafiles are made first, into a temporary folder: short polylines
// (bench/PolylineMetafile.h), 20,000 of them (2.2 MB) and 200,000 (21.6 MB).
//
//     dialogy_bench_idle [--settle-seconds=5] [--seconds=10] [--folder=DIR] PROGRAM [FILE|-|@2MB|@21MB]...
//
// With --folder, the metafiles are made there and kept (2MB.emf, 21MB.emf).
// Without cases: "-", "@2MB", "@21MB".
#include "bench/ChildMeasure.h"
#include "bench/PolylineMetafile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::string &program, const std::string &file)
{
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    if (!file.empty())
        argv.push_back(const_cast<char *>(file.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// User plus system CPU seconds of a process so far; negative when it is gone.
double cpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')'); // the name may hold spaces
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    char state = '?';
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 3)
            state = field[0];
        else if (i == 14)
            utime = std::stoll(field);
        else if (i == 15)
            stime = std::stoll(field);
    }
    if (state == 'Z')
        return -1;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    const int settleSeconds = std::stoi(bench::option(argc, argv, "settle-seconds", "5"));
    const int seconds = std::stoi(bench::option(argc, argv, "seconds", "10"));
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0)
            positional.emplace_back(argv[i]);
    }
    if (positional.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--settle-seconds=5] [--seconds=10] [--folder=DIR] PROGRAM [FILE|-|@2MB|@21MB]...\n",
                     argv[0]);
        return 2;
    }
    const std::string program = positional.front();
    std::vector<std::string> cases(positional.begin() + 1, positional.end());
    if (cases.empty())
        cases = {"-", "@2MB", "@21MB"};

    QTemporaryDir temporary;
    const std::string kept = bench::option(argc, argv, "folder", "");
    const QDir folder(kept.empty() ? temporary.path() : QString::fromStdString(kept));
    for (std::string &c : cases) {
        if (c != "@2MB" && c != "@21MB")
            continue;
        const long long polylines = c == "@2MB" ? 20000 : 200000;
        const QString path = folder.filePath(QString::fromStdString(c.substr(1)) + QStringLiteral(".emf"));
        QFile file(path);
        const QByteArray bytes = bench::polylineMetafile(polylines);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 2;
        std::printf("%s: %lld polylines, %lld bytes\n", c.c_str(), polylines, static_cast<long long>(bytes.size()));
        c = path.toStdString();
    }

    for (const std::string &c : cases) {
        const std::string file = c == "-" ? std::string() : c;
        const pid_t pid = spawn(program, file);
        if (pid < 0)
            return 1;
        std::this_thread::sleep_for(std::chrono::seconds(settleSeconds));
        const double before = cpuSeconds(pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double after = cpuSeconds(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (before < 0 || after < 0) {
            std::fprintf(stderr, "%s ended before it was measured\n", program.c_str());
            return 1;
        }
        std::printf("idle CPU with %s over %.0f s: %.2f %% of one core\n",
                    file.empty() ? "no picture" : file.substr(file.rfind('/') + 1).c_str(), wall,
                    100 * (after - before) / wall);
    }
    return 0;
}
