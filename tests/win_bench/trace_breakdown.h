// Reads the program's opt-in trace (QUILLON_TRACE) and prints where one request's time goes:
// for each step, the median time since the step before it, over every traced request.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/win_bench/bench_stats.h"

namespace bench {

inline long long Ns(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

struct TraceMark {
    long long ns;
    std::string step;
};

inline std::vector<TraceMark> ReadTrace(const std::wstring& path) {
    std::vector<TraceMark> marks;
    std::ifstream in{std::filesystem::path(path)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TraceMark m;
        if (!(fields >> m.ns)) continue;
        std::getline(fields >> std::ws, m.step);
        marks.push_back(m);
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const TraceMark& a, const TraceMark& b) { return a.ns < b.ns; });
    return marks;
}

// One request is everything the program marked between the benchmark's start of it (a click,
// a key press) and its end (the translation seen, the request's first byte at the server).
inline void PrintBreakdown(const char* what, const std::vector<TraceMark>& marks,
                           const std::vector<long long>& starts, const std::vector<long long>& ends) {
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> gaps;  // label -> ms since the label before it
    std::map<std::string, std::vector<double>> since;  // label -> ms since the start
    for (std::size_t r = 0; r < starts.size() && r < ends.size(); ++r) {
        std::vector<TraceMark> steps{{starts[r], "(benchmark: start)"}};
        std::map<std::string, int> seen;
        for (const TraceMark& m : marks) {
            if (m.ns < starts[r] || m.ns > ends[r]) continue;
            const int n = ++seen[m.step];
            steps.push_back({m.ns, n > 1 ? m.step + " #" + std::to_string(n) : m.step});
        }
        steps.push_back({ends[r], "(benchmark: end)"});
        for (std::size_t i = 1; i < steps.size(); ++i) {
            const std::string& label = steps[i].step;
            if (!gaps.count(label)) order.push_back(label);
            gaps[label].push_back((steps[i].ns - steps[i - 1].ns) / 1e6);
            since[label].push_back((steps[i].ns - steps[0].ns) / 1e6);
        }
    }
    std::printf("BREAKDOWN %s, %zu traced requests (median ms since the step before; since the "
                "start)\n",
                what, starts.size());
    std::sort(order.begin(), order.end(),
              [&](const std::string& a, const std::string& b) { return Median(since[a]) < Median(since[b]); });
    for (const std::string& label : order)
        std::printf("  %-28s %8.2f  %8.2f  (%zu)\n", label.c_str(), Median(gaps[label]),
                    Median(since[label]), gaps[label].size());
    std::fflush(stdout);
}

}  // namespace bench
