// Any bytes as a language list and a saved choice: the built pair list has unique captions in
// order, a selection inside it, and choosing or reversing any entry keeps the model consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "core/lang/pairs.h"
#include "fuzz_files.h"

namespace {

// The choice follows the selected entry. Constant time: it runs after every step.
void CheckChoice(const quill::PairList& list, const quill::Settings& settings,
                 const quill::LanguagePairs& pairs) {
    const auto& entries = list.Entries();
    // A selection exists exactly when the list has entries.
    if (entries.empty() != (list.Selected() < 0)) std::abort();
    if (list.Selected() >= static_cast<int>(entries.size())) std::abort();
    if (entries.empty()) return;
    const quill::PairEntry& entry = entries[static_cast<std::size_t>(list.Selected())];
    // Choosing must write the chosen caption into the settings the list was built with.
    if (settings.selectedPair != entry.caption) std::abort();
    // A non-negative code names a language pair: the pair is code / 2, and the parity gives the
    // direction. For example, code 5 is pair 2, and because it is odd, the direction is 0.
    if (entry.code >= 0) {
        if (list.Kind() != quill::PairKind::Pair || list.CurrentPair() != entry.code / 2 ||
            static_cast<std::size_t>(list.CurrentPair()) >= pairs.size() ||
            settings.transDirection != (entry.code % 2 == 0 ? 1 : 0))
            std::abort();
    } else if (list.Kind() != quill::PairKind::Translit || list.CurrentPair() != -1) {
        std::abort();
    }
}

// The whole list: unique captions in order, and the choice.
void Check(const quill::PairList& list, const quill::Settings& settings,
           const quill::LanguagePairs& pairs) {
    const auto& entries = list.Entries();
    std::unordered_set<std::string> captions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!captions.insert(entries[i].caption).second) std::abort();
        // Only neighbours are compared, which is enough to show the whole list is sorted without
        // regard to case.
        if (i > 0 && quill::CompareCaptionsNoCase(entries[i - 1].caption, entries[i].caption) > 0)
            std::abort();
    }
    CheckChoice(list, settings, pairs);
}

std::int32_t Opposite(std::int32_t code) {
    // The two transliteration codes swap with each other. A pair code flips its direction bit, so
    // 6 and 7 swap.
    if (code < 0) return code == quill::kRussianToTranslit ? quill::kTranslitToRussian
                                                           : quill::kRussianToTranslit;
    return code % 2 == 1 ? code - 1 : code + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    // The first byte holds the flags. Bits 0 to 2 go into the settings, and bit 3 goes to the
    // builder.
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    if (!rest.empty()) rest.remove_prefix(1);
    quill::Settings settings;
    settings.fromRussianAsTranslit = flags & 1;
    settings.toRussianAsTranslit = flags & 2;
    settings.transDirection = (flags >> 2) & 1;
    // The first part is the saved choice, which may name no entry at all.
    settings.selectedPair = std::string(fuzz::NextPart(rest));
    quill::LanguagePairs pairs;
    // Pairs are capped at 64. Each pair takes four parts, and parts past the end of the input come
    // out empty.
    while (!rest.empty() && pairs.size() < 64) {
        quill::TLanguageRec pair;
        pair.leftLanguage = fuzz::NextPart(rest);
        pair.rightLanguage = fuzz::NextPart(rest);
        pair.toLeftCode = fuzz::NextPart(rest);
        pair.toRightCode = fuzz::NextPart(rest);
        pairs.push_back(std::move(pair));
    }
    // The list writes its choices into `settings`, which the checks then read.
    quill::PairList list(settings);
    quill::BuildPairList(list, pairs, flags & 8);
    Check(list, settings, pairs);
    const auto& entries = list.Entries();
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        list.Choose(i);
        if (list.Selected() != i) std::abort();
        CheckChoice(list, settings, pairs);
        const bool canReverse = list.ReverseEnabled();
        list.Reverse();
        // Reverse must move the selection exactly when ReverseEnabled said it could.
        if (canReverse == (list.Selected() == i)) std::abort();
        // After a reverse, the new entry must be the opposite direction of the one that was
        // chosen.
        if (canReverse && entries[static_cast<std::size_t>(list.Selected())].code !=
                              Opposite(entries[static_cast<std::size_t>(i)].code))
            std::abort();
        CheckChoice(list, settings, pairs);
    }
    // A rebuild keeps the choice.
    const std::string chosen = settings.selectedPair;
    // The rebuild starts from the settings the loop left, so it must reselect the last chosen
    // caption.
    quill::BuildPairList(list, pairs, flags & 8);
    Check(list, settings, pairs);
    if (!entries.empty() && entries[static_cast<std::size_t>(list.Selected())].caption != chosen)
        std::abort();
    return 0;
}
