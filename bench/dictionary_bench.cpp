// The dictionary engine: how long until it is ready with every installed dictionary (reverse
// indexes and analysers included), against a floor of merely reading the index files once; and
// the time to gloss about 500 characters, against a floor of cutting the same text into look-up
// keys. Targets: ready in under 1 s, a 500-character gloss in under 5 ms.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "server/dictd.h"
#include "server/dictionary_translator.h"

namespace {

using namespace quill::server;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Processor time of this process, every thread counted (the analysers' own processes are not).
double CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Reading every index file whole and counting its lines: what no index can do without.
double ReadIndexesMs(const std::string& dir) {
    auto start = Clock::now();
    std::size_t lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".index") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes(static_cast<std::size_t>(entry.file_size()), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        for (const char* p = bytes.data(); (p = static_cast<const char*>(
                                                 std::memchr(p, '\n', bytes.data() + bytes.size() - p)));
             ++p) {
            ++lines;
        }
    }
    bench::Keep(lines);
    return Ms(Clock::now() - start);
}

std::size_t Characters(const std::string& text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// About 500 characters (not bytes: Cyrillic takes two), cut at a word's end.
std::string About500(const std::string& sentence) {
    std::string text;
    while (Characters(text) < 520) text += sentence + " ";
    while (Characters(text) > 500) text.erase(text.rfind(' '));
    return text;
}

}  // namespace

int main() {
    const DictionaryOptions options;
    if (!std::filesystem::exists(options.dict_dir + "/mueller7.index")) {
        std::printf("dictionary: the dictionaries are not installed (scripts/deps.sh)\n");
        return 1;
    }
    const double floor_ms = ReadIndexesMs(options.dict_dir);
    std::vector<double> ready, cpu;
    for (int i = 0; i < 3; ++i) {
        auto start = Clock::now();
        double cpu_start = CpuMs();
        DictionaryTranslator engine(options);
        ready.push_back(Ms(Clock::now() - start));
        cpu.push_back(CpuMs() - cpu_start);
    }
    std::sort(ready.begin(), ready.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("dictionary: ready with every dictionary in %.0f ms (median of 3; target < 1000 ms)"
                " %s, best %.0f ms, %.0f ms of processor time; floor (reading the indexes once) "
                "%.0f ms, ratio %.1f\n",
                ready[1], ready[1] < 1000 ? "ok" : "OVER", ready[0], cpu[1], floor_ms,
                ready[1] / floor_ms);

    DictionaryTranslator engine(options);
    const struct {
        const char* name;
        unsigned source, target;
        std::string text;
    } cases[] = {
        {"de>en", 4, 1, About500("Der kleine Hund von Quentin spielt im Garten, aber die Katze schläft "
                                 "zu Hause. Guten Morgen! Wir kaufen drei Bücher und zwei Häuser.")},
        {"en>ru", 1, 2, About500("The little dog of Quentin plays in the garden, but the cat sleeps "
                                 "at home. Good morning! We bought three books and two houses.")},
        {"ru>en", 2, 1, About500("Маленькая собака Квентина играет в саду, а кошка спит дома. "
                                 "Доброе утро! Мы купили три книги и два дома.")},
        {"de>ru", 4, 2, About500("Der kleine Hund von Quentin spielt im Garten, aber die Katze schläft "
                                 "zu Hause. Guten Morgen! Wir kaufen drei Bücher und zwei Häuser.")},
    };
    for (const auto& c : cases) {
        const Direction d{LanguageFromBit(c.source), LanguageFromBit(c.target)};
        // The first request pays for inflating the entries' chunks and for the analyser.
        auto start = Clock::now();
        auto first = engine.Translate(d, c.text);
        const double cold = Ms(Clock::now() - start);
        if (!first) {
            std::printf("  %s: failed\n", c.name);
            return 1;
        }
        std::vector<double> ms;
        for (int i = 0; i < 40; ++i) {
            start = Clock::now();
            bench::Keep(engine.Translate(d, c.text));
            ms.push_back(Ms(Clock::now() - start));
        }
        std::sort(ms.begin(), ms.end());
        const double keys = bench::Best(40, [&] { bench::Keep(LookupKey(c.text)); }) * 1000;
        std::printf("  %s %zu characters: median %.2f ms (target < 5 ms) %s, first %.2f ms; floor "
                    "(look-up keys of the text) %.3f ms, ratio %.0f\n",
                    c.name, Characters(c.text), ms[ms.size() / 2], ms[ms.size() / 2] < 5 ? "ok" : "OVER",
                    cold, keys, ms[ms.size() / 2] / keys);
    }
    return 0;
}
