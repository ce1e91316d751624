// Launch to text on screen, for any program that opens the file named on its command
// line, measured from outside under an X server (Xvfb in scripts/bench.sh) the same way
// for each:
//
//  - the clock starts when `PROGRAM FILE` is spawned;
//  - the whole screen is read (XGetImage) every 20 ms; a frame that differs from the last
//    kept one in more than 200 pixels (more than a blinking caret) is kept, with its time;
//  - once nothing has changed that much for 4 s, the program is ended (SIGTERM); its
//    time is that of the last frame kept: from then on the screen showed what it shows
//    with the text loaded.
//
// Files: 100 MB of Czech prose in lines and a 10 MB single line, UTF-8 with its preamble
// (bench/CzechFiles.h). Runs alternate between the programs; medians are printed, with
// the ratio of the first program to each other one.
//
//     dialogy_bench_launch [--runs=3] PROGRAM...
#include "bench/CzechFiles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int ChangedPixels = 200;

pid_t spawn(const std::string &program, const std::string &file)
{
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(file.c_str()),
                    nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP); // its helpers end with it
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed ? -1 : pid;
}

std::vector<uint32_t> screen(::Display *display)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage *image = XGetImage(display, root, 0, 0, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels(size_t(attributes.width) * attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        uint32_t *row = pixels.data() + size_t(y) * attributes.width;
        if (image->bits_per_pixel == 32) {
            std::memcpy(row, image->data + size_t(y) * image->bytes_per_line,
                        size_t(attributes.width) * 4);
        } else {
            for (int x = 0; x < attributes.width; ++x)
                row[x] = uint32_t(XGetPixel(image, x, y));
        }
    }
    XDestroyImage(image);
    return pixels;
}

int differing(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        count += a[i] != b[i];
    return count;
}

// Seconds from spawning until the screen last changed, or negative on failure.
double launchToText(::Display *display, const std::string &program, const std::string &file)
{
    std::vector<uint32_t> kept = screen(display);
    const auto start = Clock::now();
    const pid_t pid = spawn(program, file);
    if (pid < 0)
        return -1;
    auto lastChange = start;
    bool changed = false;
    while (Clock::now() - lastChange < std::chrono::seconds(4)
           && Clock::now() - start < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto taken = Clock::now();
        std::vector<uint32_t> frame = screen(display);
        if (differing(frame, kept) > ChangedPixels) {
            kept = std::move(frame);
            lastChange = taken;
            changed = true;
        }
    }
    ::kill(-pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // its window gone
    return changed ? std::chrono::duration<double>(lastChange - start).count() : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 3;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::atoi(argv[i] + 7);
        else
            programs.emplace_back(argv[i]);
    }
    ::Display *display = XOpenDisplay(nullptr);
    if (programs.empty() || !display) {
        std::fprintf(stderr, "usage: %s [--runs=N] PROGRAM... (under an X server)\n", argv[0]);
        return 2;
    }

    char folder[] = "/tmp/dialogy-launch-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string lines = std::string(folder) + "/lines.txt";
    const std::string line = std::string(folder) + "/line.txt";
    if (!bench::writeCzechFile(lines, 100'000'000, false)
        || !bench::writeCzechFile(line, 10'000'000, true))
        return 1;

    int status = 0;
    for (const auto &[name, file] : {std::pair{"100 MB in lines", lines},
                                     std::pair{"10 MB single line", line}}) {
        std::vector<std::vector<double>> times(programs.size());
        for (int run = 0; run < runs; ++run) {
            for (size_t i = 0; i < programs.size(); ++i) {
                const double seconds = launchToText(display, programs[i], file);
                if (seconds < 0) {
                    std::fprintf(stderr, "%s showed nothing\n", programs[i].c_str());
                    status = 1;
                    continue;
                }
                times[i].push_back(seconds);
            }
        }
        std::printf("launch to text, %s, median of %d runs:\n", name, runs);
        for (size_t i = 0; i < programs.size(); ++i) {
            if (times[i].empty())
                continue;
            const auto [low, high] = std::minmax_element(times[i].begin(), times[i].end());
            std::printf("  %-40s %8.1f ms  (%.1f .. %.1f)\n", programs[i].c_str(),
                        median(times[i]) * 1e3, *low * 1e3, *high * 1e3);
        }
        for (size_t i = 1; i < programs.size(); ++i) {
            if (times[0].empty() || times[i].empty())
                continue;
            std::printf("ratio  launch to text, %s: %s / %s %7.3f\n", name,
                        programs[0].substr(programs[0].rfind('/') + 1).c_str(),
                        programs[i].substr(programs[i].rfind('/') + 1).c_str(),
                        median(times[0]) / median(times[i]));
        }
    }
    std::remove(lines.c_str());
    std::remove(line.c_str());
    ::rmdir(folder);
    XCloseDisplay(display);
    return status;
}
