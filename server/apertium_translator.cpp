// The rule-based engine behind the server: mode discovery, pipeline pools with a deadline per
// request, and pivoting through Spanish.
#include "server/apertium_translator.h"

#include <signal.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

namespace quill::server {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kPivot = 32;  // Spanish: the language every installed pair shares

struct ModeCode {
    unsigned bit;
    const char* three;
    const char* two;
};
const ModeCode kModeCodes[] = {
    {1, "eng", "en"}, {2, "rus", "ru"}, {4, "deu", "de"},
    {8, "fra", "fr"}, {16, "ita", "it"}, {32, "spa", "es"},
};

unsigned BitOfCode(std::string_view code) {
    for (const ModeCode& m : kModeCodes) {
        if (code == m.three || code == m.two) return m.bit;
    }
    return 0;
}

void Log(const std::string& line) {
    std::cerr << ("quillon-server: apertium: " + line + "\n") << std::flush;
}

}  // namespace

class ApertiumTranslator::Pool {
public:
    Pool(std::string name, std::vector<Argv> stages, int limit)
        : name_(std::move(name)), stages_(std::move(stages)), limit_(std::max(limit, 1)) {}

    const std::string& Name() const { return name_; }

    // One block through a pipeline of this mode; nullopt on failure (the pipeline is replaced).
    // A kept pipeline that fails without running out of time may have died while idle after
    // its check: the block is tried once more on a new one, so no request pays for it.
    std::optional<std::string> Run(std::string_view block, Deadline deadline) {
        for (int attempt = 0;; ++attempt) {
            bool fresh = false;
            std::unique_ptr<Pipeline> pipeline = Acquire(deadline, &fresh);
            if (!pipeline) return std::nullopt;
            bool timed_out = false;
            auto answer = pipeline->Run(block, deadline, &timed_out);
            if (answer) {
                Release(std::move(pipeline));
                return answer;
            }
            pipeline.reset();  // kills the whole group
            Release(nullptr);
            Log(name_ + (timed_out ? ": request missed its deadline, pipeline killed"
                                   : ": pipeline failed, killed"));
            if (timed_out || fresh || attempt > 0) return std::nullopt;
        }
    }

private:
    // An idle pipeline that still lives, else a new one.
    std::unique_ptr<Pipeline> Acquire(Deadline deadline, bool* fresh) {
        {
            std::unique_lock lock(mutex_);
            if (!free_.wait_until(lock, deadline,
                                  [&] { return !idle_.empty() || existing_ < limit_; })) {
                Log(name_ + ": no pipeline free before the deadline");
                return nullptr;
            }
            while (!idle_.empty()) {
                auto pipeline = std::move(idle_.back());
                idle_.pop_back();
                if (pipeline->Alive()) return pipeline;
                Log(name_ + ": pipeline died while idle, replaced");
                --existing_;  // its place goes to a new one
            }
            ++existing_;
        }
        *fresh = true;
        std::string error;
        auto pipeline = Pipeline::Start(stages_, &error);
        if (!pipeline) {
            Release(nullptr);
            Log(name_ + ": " + error);
        }
        return pipeline;
    }

    // Gives a pipeline back to the pool, or (nullptr) the place of one that was thrown away.
    void Release(std::unique_ptr<Pipeline> pipeline) {
        {
            std::lock_guard lock(mutex_);
            if (pipeline) {
                idle_.push_back(std::move(pipeline));
            } else {
                --existing_;
            }
        }
        free_.notify_one();
    }

    const std::string name_;
    const std::vector<Argv> stages_;
    const int limit_;
    std::mutex mutex_;
    std::condition_variable free_;
    std::vector<std::unique_ptr<Pipeline>> idle_;
    int existing_ = 0;  // idle and busy pipelines
};

ApertiumTranslator::ApertiumTranslator(ApertiumOptions options) : options_(std::move(options)) {
    // A pipeline that dies under a write must cost one request, not the server.
    signal(SIGPIPE, SIG_IGN);
    std::error_code ec;
    if (!fs::is_directory(options_.modes_dir, ec)) {
        Log("no modes in " + options_.modes_dir +
            " (is apertium installed?); no directions offered, translations answer 503");
        return;
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(options_.modes_dir, ec)) {
        if (entry.path().extension() == ".mode") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());  // the same choice on every start
    const Deadline setup_deadline = Clock::now() + std::chrono::seconds(20);
    for (const fs::path& file : files) {
        // Only plain "source-target" modes; variants like "spa-eng_US" or "eco-es-fr" are not ours.
        std::string name = file.stem().string();
        std::size_t dash = name.find('-');
        if (dash == std::string::npos || name.find('-', dash + 1) != std::string::npos) continue;
        unsigned source = BitOfCode(std::string_view(name).substr(0, dash));
        unsigned target = BitOfCode(std::string_view(name).substr(dash + 1));
        if (!source || !target || source == target || pools_.count({source, target})) continue;

        std::vector<Argv> stages;
        if (!options_.command.empty()) {
            stages.push_back(options_.command);
        } else {
            // The mode's pipeline with every program in null-flush mode; "-n" leaves unknown
            // words unmarked.
            auto line = RunToEnd({"apertium-wblank-mode", "-z", file.string()}, setup_deadline);
            auto parsed = line ? ParseModePipeline(*line, "-n") : std::nullopt;
            if (!parsed) {
                Log(name + ": cannot build its pipeline (apertium-wblank-mode missing or an "
                           "unusual mode file); left out");
                continue;
            }
            stages = std::move(*parsed);
        }
        pools_[{source, target}] =
            std::make_unique<Pool>(name, std::move(stages), options_.pipelines_per_mode);
    }

    if (options_.warm_up) {
        // Loading a mode's data takes a good part of a second: pay it now, in parallel, and
        // keep out the modes that do not work (a missing program shows only here).
        const Deadline deadline = Clock::now() + std::max<Clock::duration>(options_.timeout,
                                                                           std::chrono::seconds(20));
        std::vector<std::pair<unsigned, unsigned>> failed;
        std::mutex failed_mutex;
        std::vector<std::thread> threads;
        for (auto& [key, pool] : pools_) {
            threads.emplace_back([&, key = key, pool = pool.get()] {
                auto answer = pool->Run(EscapeForStream("house"), deadline);
                if (answer && !UnescapeStream(*answer).empty()) return;
                std::lock_guard lock(failed_mutex);
                failed.push_back(key);
            });
        }
        for (std::thread& t : threads) t.join();
        for (const auto& key : failed) {
            Log(pools_[key]->Name() + ": does not translate; left out");
            pools_.erase(key);
        }
    }

    std::string modes, directions;
    for (const std::string& name : Modes()) modes += " " + name;
    for (const ModeCode& s : kModeCodes) {
        for (const ModeCode& t : kModeCodes) {
            Direction d{LanguageFromBit(s.bit), LanguageFromBit(t.bit)};
            if (s.bit == t.bit || !Offers(d)) continue;
            directions += std::string(" ") + d.source->iso + ">" + d.target->iso;
            if (Route(d).size() > 1) directions += "(pivot)";
        }
    }
    if (pools_.empty()) {
        Log("no usable modes in " + options_.modes_dir +
            "; no directions offered, translations answer 503");
    } else {
        Log("modes" + modes + "; directions" + directions);
    }
}

ApertiumTranslator::~ApertiumTranslator() = default;

std::vector<ApertiumTranslator::Pool*> ApertiumTranslator::Route(const Direction& d) const {
    auto find = [&](unsigned source, unsigned target) -> Pool* {
        auto it = pools_.find({source, target});
        return it == pools_.end() ? nullptr : it->second.get();
    };
    if (!d.source || !d.target) return {};
    unsigned source = d.source->bit, target = d.target->bit;
    if (Pool* direct = find(source, target)) return {direct};
    Pool* first = find(source, kPivot);
    Pool* second = find(kPivot, target);
    if (first && second) return {first, second};
    return {};
}

bool ApertiumTranslator::Offers(const Direction& direction) const {
    return !Route(direction).empty();
}

std::vector<std::string> ApertiumTranslator::Modes() const {
    std::vector<std::string> names;
    for (const auto& [key, pool] : pools_) names.push_back(pool->Name());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ApertiumTranslator::Translate(const Direction& direction,
                                                         std::string_view text) {
    std::vector<Pool*> route = Route(direction);
    if (route.empty()) return std::nullopt;
    // One deadline for the whole request: waiting for a pipeline and both legs of a pivot.
    const Deadline deadline = Clock::now() + options_.timeout;
    std::string plain(text);
    for (Pool* pool : route) {
        auto answer = pool->Run(EscapeForStream(plain), deadline);
        if (!answer) return std::nullopt;
        plain = UnescapeStream(*answer);
    }
    return plain;
}

std::shared_ptr<ApertiumTranslator::Pool> MakePipelinePool(std::string name,
                                                           std::vector<Argv> stages, int limit) {
    return std::make_shared<ApertiumTranslator::Pool>(std::move(name), std::move(stages), limit);
}

std::optional<std::string> RunInPipelinePool(ApertiumTranslator::Pool& pool, std::string_view block,
                                             Deadline deadline) {
    return pool.Run(block, deadline);
}

}  // namespace quill::server
