// The real engine: the installed rule-based translation modes, each served by a small pool of
// long-lived pipelines, with Spanish as the pivot for directions that have no mode of their own.
#pragma once

#include <chrono>
#include <map>
#include <memory>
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

class ApertiumTranslator final : public Translator {
public:
    explicit ApertiumTranslator(ApertiumOptions options);
    ~ApertiumTranslator() override;

    std::optional<std::string> Translate(const Direction& direction,
                                         std::string_view text) override;
    bool Offers(const Direction& direction) const override;

    // The working modes by name, e.g. "eng-spa", for the log and tests.
    std::vector<std::string> Modes() const;

    // A few long-lived pipelines of one program chain, replaced when one fails; other engines
    // that run programs in null-flush mode use them too (MakePipelinePool, RunInPipelinePool).
    class Pool;

private:
    // The modes a direction goes through: one, two for a pivot, none if not served.
    std::vector<Pool*> Route(const Direction& direction) const;

    ApertiumOptions options_;
    std::map<std::pair<unsigned, unsigned>, std::unique_ptr<Pool>> pools_;  // (source, target) bits
};

std::shared_ptr<ApertiumTranslator::Pool> MakePipelinePool(std::string name,
                                                           std::vector<Argv> stages, int limit);
// One block through one of the pool's pipelines; nullopt on failure or past the deadline.
std::optional<std::string> RunInPipelinePool(ApertiumTranslator::Pool& pool, std::string_view block,
                                             Deadline deadline);

}  // namespace quill::server
