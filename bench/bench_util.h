// Timing helpers shared by the benchmarks: the best of several runs, in MB/s of input.
#pragma once
#include <chrono>
#include <cstdio>
#include <string>

namespace bench {

// Seconds of the fastest of `runs` calls of f.
template <class F>
double Best(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    return best;
}

inline double MBps(double bytes, double seconds) { return bytes / seconds / 1e6; }

// Keeps a result alive so the work is not optimised away.
template <class T>
void Keep(const T& value) {
    asm volatile("" : : "g"(&value) : "memory");
}

// About `bytes` of UTF-16 built by repeating a paragraph.
inline std::u16string Repeat(const std::u16string& paragraph, std::size_t bytes) {
    std::u16string out;
    while (out.size() * 2 < bytes) out += paragraph;
    return out;
}

}  // namespace bench
