// Start-up to the first shown frame, and CPU use while idle, of programs run under an X
// server (Xvfb in scripts/bench.sh), measured from outside the same way for each:
//
//  - the clock starts when the program is spawned;
//  - a DAMAGE object is put on each top-level window as soon as it is created, before it
//    can be mapped, and the clock stops at the first damage report: the first frame the
//    program draws into its window;
//  - then the program is ended with SIGTERM.
//
// Runs alternate between the programs; the medians are printed, with the ratio of each
// program to each one named before it (the baselines). With --idle-seconds=N, the last program is then
// started once more, left alone 2 s after its first frame, and its CPU time over the
// next N seconds is read from /proc/<pid>/stat.
//
//     dialogy_bench_startup [--runs=10] [--idle-seconds=0] BASELINE... PROGRAM
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Server {
    ::Display *display = nullptr;
    int damageEvent = 0;
};

pid_t spawn(const std::string &program)
{
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

void end(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Spawns the program and waits for the first damage to one of its top-level windows.
// Returns seconds, or a negative number on timeout; the program is left running.
double untilFirstFrame(Server &x, const std::string &program, pid_t &pid)
{
    std::vector<Damage> damages;
    const auto start = Clock::now();
    pid = spawn(program);
    if (pid < 0)
        return -1;
    const auto deadline = start + std::chrono::seconds(20);
    double seconds = -1;
    while (seconds < 0 && Clock::now() < deadline) {
        if (!XPending(x.display)) {
            pollfd fd{ConnectionNumber(x.display), POLLIN, 0};
            ::poll(&fd, 1, 100);
            continue;
        }
        XEvent event;
        XNextEvent(x.display, &event);
        if (event.type == CreateNotify) {
            damages.push_back(
                XDamageCreate(x.display, event.xcreatewindow.window, XDamageReportNonEmpty));
            XFlush(x.display);
        } else if (event.type == x.damageEvent + XDamageNotify) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    for (Damage damage : damages)
        XDamageDestroy(x.display, damage);
    XSync(x.display, False);
    // Windows of the program that are gone by now may have made the calls above fail.
    while (XPending(x.display)) {
        XEvent event;
        XNextEvent(x.display, &event);
    }
    return seconds;
}

// User plus system CPU seconds of a process so far.
double cpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t close = all.rfind(')'); // the name may hold spaces
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        else if (i == 15)
            stime = std::stoll(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int errorHandler(::Display *, XErrorEvent *)
{
    return 0; // windows come and go under our feet
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 10;
    int idleSeconds = 0;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0)
            idleSeconds = std::atoi(argv[i] + 15);
        else
            programs.emplace_back(argv[i]);
    }
    if (programs.empty()) {
        std::fprintf(stderr, "usage: %s [--runs=N] [--idle-seconds=N] BASELINE PROGRAM...\n",
                     argv[0]);
        return 2;
    }

    Server x;
    x.display = XOpenDisplay(nullptr);
    int damageError = 0;
    if (!x.display || !XDamageQueryExtension(x.display, &x.damageEvent, &damageError)) {
        std::fprintf(stderr, "needs an X server with the DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(errorHandler);
    XSelectInput(x.display, DefaultRootWindow(x.display), SubstructureNotifyMask);
    XSync(x.display, False);

    std::vector<std::vector<double>> times(programs.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t i = 0; i < programs.size(); ++i) {
            pid_t pid = -1;
            const double seconds = untilFirstFrame(x, programs[i], pid);
            if (pid > 0)
                end(pid);
            if (seconds < 0) {
                std::fprintf(stderr, "%s showed no frame\n", programs[i].c_str());
                return 1;
            }
            times[i].push_back(seconds);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::printf("start-up to the first frame, median of %d runs:\n", runs);
    for (size_t i = 0; i < programs.size(); ++i) {
        const auto [low, high] = std::minmax_element(times[i].begin(), times[i].end());
        std::printf("  %-40s %8.1f ms  (%.1f .. %.1f)\n", programs[i].c_str(),
                    median(times[i]) * 1e3, *low * 1e3, *high * 1e3);
    }
    auto base = [](const std::string &path) { return path.substr(path.rfind('/') + 1); };
    for (size_t i = 1; i < programs.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            const std::string label = "start-up " + base(programs[i]) + " / " + base(programs[j]);
            std::printf("ratio  %-44s %7.3f\n", label.c_str(), median(times[i]) / median(times[j]));
        }
    }

    if (idleSeconds > 0) {
        pid_t pid = -1;
        if (untilFirstFrame(x, programs.back(), pid) < 0) {
            if (pid > 0)
                end(pid);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double before = cpuSeconds(pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double cpu = cpuSeconds(pid) - before;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        end(pid);
        std::printf("idle CPU of %s over %.0f s: %.2f %% of one core\n", programs.back().c_str(),
                    wall, 100 * cpu / wall);
    }
    XCloseDisplay(x.display);
    return 0;
}
