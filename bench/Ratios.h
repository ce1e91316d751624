#pragma once

// Ratios between benchmarks of the same run. The console output stays as Google
// Benchmark prints it; after it come lines of the form
//
//     ratio  <label>  <ratio>  (<numerator> / <denominator>)
//
// Each benchmark's time is the median of its repetitions (one without
// --benchmark_repetitions). A ratio whose benchmarks did not both run is left out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that logs stay plain text.
    RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                m_seconds[run.benchmark_name()].push_back(run.real_accumulated_time
                                                          / double(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Median seconds per iteration, or a negative number when the benchmark did not run.
    double seconds(const std::string &name) const
    {
        auto found = m_seconds.find(name);
        if (found == m_seconds.end() || found->second.empty())
            return -1;
        std::vector<double> times = found->second;
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

    // Prints numerator time / denominator time. With the same bytes on both sides, a
    // speed ratio is the inverse: pass speed = true to print denominator / numerator.
    void printRatio(const char *label, const std::string &numerator,
                    const std::string &denominator, bool speed = false) const
    {
        const double a = seconds(numerator);
        const double b = seconds(denominator);
        if (a <= 0 || b <= 0)
            return;
        std::printf("ratio  %-44s %7.3f  (%s / %s)\n", label, speed ? b / a : a / b,
                    (speed ? denominator : numerator).c_str(),
                    (speed ? numerator : denominator).c_str());
    }

private:
    std::map<std::string, std::vector<double>> m_seconds;
};

} // namespace bench
