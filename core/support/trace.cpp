/*
 * Timing marks go into a fixed table that is allocated during static initialization, and only when
 * QUILLON_TRACE is set. Record claims slots through an atomic counter, and an atexit handler
 * writes the claimed slots to the named file. Marks made after the table fills are counted but not
 * stored.
 */
#include "core/support/trace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace quill::trace {

namespace {

struct Entry {
    long long ns;
    const char* step;
};
constexpr unsigned kCapacity = 1u << 16;  // later marks are dropped
// Allocated only when tracing is on: a static table would cost every session its megabyte.
Entry* g_entries = nullptr;
std::atomic<unsigned> g_count{0};
std::string g_path;

void Flush() {
    std::FILE* f = std::fopen(g_path.c_str(), "w");
    if (!f) return;
    // The counter keeps rising past kCapacity, since Record increments it before testing the
    // bound, so it is clamped here.
    const unsigned n = std::min(g_count.load(), kCapacity);
    for (unsigned i = 0; i < n; ++i) std::fprintf(f, "%lld %s\n", g_entries[i].ns, g_entries[i].step);
    std::fclose(f);
}

bool Enabled() {
    const char* path = std::getenv("QUILLON_TRACE");
    if (!path || !*path) return false;
    // With nothrow, a failed megabyte allocation just leaves tracing off instead of aborting
    // start-up.
    g_entries = new (std::nothrow) Entry[kCapacity];
    if (!g_entries) return false;
    g_path = path;
    std::atexit(Flush);
    return true;
}

}  // namespace

const bool g_enabled = Enabled();

void Record(const char* step) noexcept {
    // A relaxed fetch_add gives each caller its own slot index, so concurrent marks never share an
    // entry.
    const unsigned i = g_count.fetch_add(1, std::memory_order_relaxed);
    if (i >= kCapacity) return;
    g_entries[i] = {std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count(),
                    step};
}

}  // namespace quill::trace
