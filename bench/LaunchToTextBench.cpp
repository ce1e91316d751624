// Launch to text on screen, for any program that opens the file named on its command
// line, measured from outside under an X server (Xvfb in scripts/bench.sh) the same way
// for each:
//
//  - the clock starts when `PROGRAM FILE` is spawned;
//  - the whole screen is read (XGetImage) every 20 ms for 8 s, each frame kept as hashes
//    of its 16 × 16 tiles; then the program is ended (SIGTERM);
//  - the tiles that did not change in the last 3 s are the settled picture: the window
//    with its text. What keeps changing (a blinking caret, our credit banner) is left
//    out. The program's time is that of the first frame from which on every settled
//    tile shows its final content (all but 4 tiles of 16 × 16): the text was on screen
//    from then.
//
// Files: 100 MB of Czech prose in lines, a 10 MB single line, and one paragraph (400
// bytes), UTF-8 with its preamble (bench/CzechFiles.h). Runs alternate between the
// programs; medians are printed, with the ratio of the first program to each other one,
// and the time the 100 MB file adds: its launch to text minus that of the paragraph.
//
//     dialogy_bench_launch [--runs=3] PROGRAM...
#include "bench/CzechFiles.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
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
constexpr int TileSize = 16;
constexpr int WatchSeconds = 8;
constexpr int SettleSeconds = 3;
// Tiles that may still differ from the settled picture: a few that an animation left
// alone in the last seconds by chance (a panel of text covers hundreds).
constexpr size_t StrayTiles = 4;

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

// The screen cut into tiles of 16 × 16 pixels, each reduced to a hash of its pixels.
std::vector<uint64_t> tiles(::Display *display)
{
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    const int width = attributes.width, height = attributes.height;
    XImage *image = XGetImage(display, root, 0, 0, width, height, AllPlanes, ZPixmap);
    const int across = (width + TileSize - 1) / TileSize;
    std::vector<uint64_t> hashes(size_t(across) * ((height + TileSize - 1) / TileSize),
                                 1469598103934665603ull);
    for (int y = 0; y < height; ++y) {
        uint64_t *row = hashes.data() + size_t(y / TileSize) * across;
        const auto *pixels = reinterpret_cast<const uint32_t *>(image->data + size_t(y) * image->bytes_per_line);
        for (int x = 0; x < width; ++x) {
            const uint64_t pixel = image->bits_per_pixel == 32 ? pixels[x] : XGetPixel(image, x, y);
            row[x / TileSize] = (row[x / TileSize] ^ pixel) * 1099511628211ull;
        }
    }
    XDestroyImage(image);
    return hashes;
}

struct Frame {
    double seconds;
    std::vector<uint64_t> tiles;
};

// Seconds from spawning until the screen showed what it shows at the end, leaving out
// what keeps changing (a blinking caret, an animation): the tiles that changed in the
// last SettleSeconds. Negative when the screen had not settled by then.
double launchToText(::Display *display, const std::string &program, const std::string &file)
{
    const auto start = Clock::now();
    const pid_t pid = spawn(program, file);
    if (pid < 0)
        return -1;
    std::vector<Frame> frames;
    while (Clock::now() - start < std::chrono::seconds(WatchSeconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double taken = std::chrono::duration<double>(Clock::now() - start).count();
        frames.push_back({taken, tiles(display)});
    }
    ::kill(-pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // its windows gone

    const std::vector<uint64_t> &last = frames.back().tiles;
    std::vector<bool> steady(last.size(), true);
    for (const Frame &frame : frames) {
        if (frame.seconds < WatchSeconds - SettleSeconds)
            continue;
        for (size_t i = 0; i < last.size(); ++i)
            steady[i] = steady[i] && frame.tiles[i] == last[i];
    }
    // The first frame from which on every steady tile shows its last content.
    size_t first = frames.size();
    while (first > 0) {
        const Frame &frame = frames[first - 1];
        size_t differ = 0;
        for (size_t i = 0; i < last.size(); ++i)
            differ += steady[i] && frame.tiles[i] != last[i];
        if (differ > StrayTiles)
            break;
        --first;
    }
    if (first == 0 || frames[first].seconds > WatchSeconds - SettleSeconds)
        return -1;
    // For a look at what was timed: when the screen first changed at all, and how many
    // settled tiles changed after that (none: the first frame drawn held the text).
    size_t shown = 0;
    while (shown < first && frames[shown].tiles == frames.front().tiles)
        ++shown;
    size_t changedSince = 0;
    for (size_t i = 0; i < last.size(); ++i)
        changedSince += steady[i] && frames[shown].tiles[i] != last[i];
    std::printf("%s: first change %.1f ms, settled %.1f ms, %zu of %zu steady tiles changed between\n",
                 program.c_str(), frames[shown].seconds * 1e3, frames[first].seconds * 1e3,
                 changedSince, size_t(std::count(steady.begin(), steady.end(), true)));
    return frames[first].seconds;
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
    const std::string small = std::string(folder) + "/small.txt";
    if (!bench::writeCzechFile(lines, 100'000'000, false)
        || !bench::writeCzechFile(line, 10'000'000, true) || !bench::writeCzechFile(small, 400, false))
        return 1;

    int status = 0;
    std::vector<std::vector<double>> medians; // per file, per program
    for (const auto &[name, file] : {std::pair{"100 MB in lines", lines},
                                     std::pair{"10 MB single line", line},
                                     std::pair{"one paragraph", small}}) {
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
        medians.emplace_back();
        for (const std::vector<double> &each : times)
            medians.back().push_back(each.empty() ? -1 : median(each));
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
    std::printf("time the 100 MB file adds (launch to text, less that of one paragraph):\n");
    for (size_t i = 0; i < programs.size(); ++i) {
        if (medians[0][i] >= 0 && medians[2][i] >= 0)
            std::printf("  %-40s %8.1f ms\n", programs[i].c_str(), (medians[0][i] - medians[2][i]) * 1e3);
    }
    for (size_t i = 1; i < programs.size(); ++i) {
        if (medians[0][0] >= 0 && medians[2][0] >= 0 && medians[0][i] >= 0 && medians[2][i] >= 0)
            std::printf("ratio  time the 100 MB file adds: %s / %s %7.3f\n",
                        programs[0].substr(programs[0].rfind('/') + 1).c_str(),
                        programs[i].substr(programs[i].rfind('/') + 1).c_str(),
                        (medians[0][0] - medians[2][0]) / (medians[0][i] - medians[2][i]));
    }
    std::remove(lines.c_str());
    std::remove(line.c_str());
    std::remove(small.c_str());
    ::rmdir(folder);
    XCloseDisplay(display);
    return status;
}
