// Timing helpers shared by the Windows benchmarks.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median, p90, min, mean;
};

// v must not be empty.
inline Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {v[v.size() / 2], v[v.size() * 9 / 10], v.front(),
            sum / static_cast<double>(v.size())};
}

inline double Median(std::vector<double> v) { return v.empty() ? 0 : Summarise(std::move(v)).median; }

// The host's load averages, read through Wine's view of the Linux file system.
inline std::string LoadAverage() {
    std::FILE* f = std::fopen("Z:\\proc\\loadavg", "r");
    if (!f) return "unknown";
    char line[128] = {};
    std::fgets(line, sizeof line, f);
    std::fclose(f);
    std::string s(line);
    // The first three fields: the 1-, 5- and 15-minute averages.
    std::size_t cut = 0;
    for (int i = 0; i < 3 && cut != std::string::npos; ++i) cut = s.find(' ', cut + 1);
    return s.substr(0, cut);
}

// One figure measured as the program against its floor, round by round in the same run. Each
// round gives a median for each side and their ratio; the figure is the median of the rounds'
// ratios, the spread their range.
class Figure {
public:
    Figure(std::string name, std::string unit, double goal)
        : name_(std::move(name)), unit_(std::move(unit)), goal_(goal) {}
    void Round(const std::vector<double>& program, const std::vector<double>& floor) {
        if (program.empty() || floor.empty()) return;
        program_.push_back(Median(program));
        floor_.push_back(Median(floor));
        ratio_.push_back(floor_.back() > 0 ? program_.back() / floor_.back() : 0);
        load_ = LoadAverage();
    }
    void Print() const {
        if (ratio_.empty()) {
            std::printf("FIGURE %s: no rounds measured\n", name_.c_str());
            return;
        }
        auto range = [](const std::vector<double>& v) {
            auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            return std::make_pair(*lo, *hi);
        };
        const auto [pl, ph] = range(program_);
        const auto [fl, fh] = range(floor_);
        const auto [rl, rh] = range(ratio_);
        const double ratio = Median(ratio_);
        std::printf("FIGURE %s\n", name_.c_str());
        std::printf("  Quillon %8.2f %s (round medians %.2f-%.2f)\n", Median(program_),
                    unit_.c_str(), pl, ph);
        std::printf("  floor   %8.2f %s (round medians %.2f-%.2f)\n", Median(floor_),
                    unit_.c_str(), fl, fh);
        std::printf("  ratio   %8.2fx   (rounds %.2f-%.2fx, %zu rounds) goal <= %.1fx: %s; "
                    "load %s\n",
                    ratio, rl, rh, ratio_.size(), goal_, ratio <= goal_ ? "met" : "NOT met",
                    load_.c_str());
        std::fflush(stdout);
    }

private:
    std::string name_, unit_;
    double goal_;
    std::vector<double> program_, floor_, ratio_;
    std::string load_;
};

}  // namespace bench
