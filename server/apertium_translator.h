// The real engine: the installed rule-based translation modes, each served by a small pool of
// long-lived pipelines, with Spanish as the pivot for directions that have no mode of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/apertium_pipeline.h"
#include "server/translator.h"

namespace quill::server {

struct ApertiumOptions {
    std::string modes_dir = "/usr/share/apertium/modes";
    std::chrono::milliseconds timeout{10000};  // per request, waiting for a pipeline included
    int pipelines_per_mode = 2;
    // Test hook: run this program for every mode in place of the mode's pipeline.
    Argv command;
    // Start and try one pipeline per mode at once; a mode that fails the try is not offered.
    bool warm_up = true;
};

// A few long-lived pipelines of one program chain: started when first needed, reused, and
// replaced when one fails or misses its deadline.
class PipelinePool {
public:
    PipelinePool(std::string name, std::vector<Argv> stages, int limit);

    const std::string& Name() const { return name_; }

    // One block through a pipeline of this chain; nullopt on failure (the pipeline is replaced).
    std::optional<std::string> Run(std::string_view block, Deadline deadline);

private:
    std::unique_ptr<Pipeline> Acquire(Deadline deadline);
    // Gives a pipeline back to the pool, or (nullptr) the place of one that was thrown away.
    void Release(std::unique_ptr<Pipeline> pipeline);

    const std::string name_;
    const std::vector<Argv> stages_;
    const int limit_;
    std::mutex mutex_;
    std::condition_variable free_;
    std::vector<std::unique_ptr<Pipeline>> idle_;
    int existing_ = 0;  // idle and busy pipelines
};

class ApertiumTranslator final : public Translator {
public:
    explicit ApertiumTranslator(ApertiumOptions options);
    ~ApertiumTranslator() override;

    std::optional<std::string> Translate(const Direction& direction,
                                         std::string_view text) override;
    bool Offers(const Direction& direction) const override;

    // The working modes by name, e.g. "eng-spa", for the log and tests.
    std::vector<std::string> Modes() const;

private:
    // The modes a direction goes through: one, two for a pivot, none if not served.
    std::vector<PipelinePool*> Route(const Direction& direction) const;

    ApertiumOptions options_;
    std::map<std::pair<unsigned, unsigned>, std::unique_ptr<PipelinePool>> pools_;  // (source, target) bits
};

}  // namespace quill::server
