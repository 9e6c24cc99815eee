// The dictionary engine: word-by-word glosses from the installed dictd dictionaries for the
// directions the rule-based engine lacks. Longest known phrase first, then each word in its
// dictionary form (found by the installed analysers); punctuation, numbers, unknown words and
// capitalisation at the start of a sentence are kept.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/translator.h"

namespace quill::server {

class DictdFile;

struct DictionaryOptions {
    std::string dict_dir = "/usr/share/dictd";
    std::string apertium_dir = "/usr/share/apertium";  // the analysers' data
    std::string hunspell_dir = "/usr/share/hunspell";
    std::chrono::milliseconds timeout{10000};  // per request, for the analysers
};

class DictionaryTranslator final : public Translator {
public:
    explicit DictionaryTranslator(DictionaryOptions options);
    ~DictionaryTranslator() override;

    std::optional<std::string> Translate(const Direction& direction,
                                         std::string_view text) override;
    bool Offers(const Direction& direction) const override;

    // The dictionaries behind a direction, e.g. "mueller7 (reversed)", for the log and tests.
    std::vector<std::string> Sources(const Direction& direction) const;

    class Lexicon;
    class Analyser;

private:
    DictionaryOptions options_;
    std::map<std::pair<unsigned, unsigned>, std::unique_ptr<Lexicon>> lexicons_;
    std::vector<std::unique_ptr<DictdFile>> files_;
    std::map<unsigned, std::unique_ptr<Analyser>> analysers_;  // by source language bit
};

}  // namespace quill::server
