#pragma once

// What the benchmarks that run each case in a process of its own share: the process's
// memory figures from /proc, the reset of its peak, and --name=value options.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// A value in kB from /proc/self/status, e.g. "VmHWM"; -1 when it is not there.
inline long statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Resets the peak resident size (VmHWM) to the present one, so that the peak counts only
// what follows.
inline bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// The value of --name=value among the arguments, or fallback.
inline std::string option(int argc, char **argv, const std::string &name, const std::string &fallback)
{
    const std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return argv[i] + prefix.size();
    }
    return fallback;
}

} // namespace bench
