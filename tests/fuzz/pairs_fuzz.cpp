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

void Check(const quill::PairList& list, const quill::LanguagePairs& pairs) {
    const auto& entries = list.Entries();
    std::unordered_set<std::string> captions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!captions.insert(entries[i].caption).second) std::abort();
        if (i > 0 && quill::CompareCaptionsNoCase(entries[i - 1].caption, entries[i].caption) > 0)
            std::abort();
    }
    if (entries.empty() != (list.Selected() < 0)) std::abort();
    if (list.Selected() >= static_cast<int>(entries.size())) std::abort();
    if (list.Kind() == quill::PairKind::Pair &&
        (list.CurrentPair() < 0 || static_cast<std::size_t>(list.CurrentPair()) >= pairs.size()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    if (!rest.empty()) rest.remove_prefix(1);
    quill::Settings settings;
    settings.fromRussianAsTranslit = flags & 1;
    settings.toRussianAsTranslit = flags & 2;
    settings.transDirection = (flags >> 2) & 1;
    settings.selectedPair = std::string(fuzz::NextPart(rest));
    quill::LanguagePairs pairs;
    while (!rest.empty() && pairs.size() < 64) {
        quill::TLanguageRec pair;
        pair.leftLanguage = fuzz::NextPart(rest);
        pair.rightLanguage = fuzz::NextPart(rest);
        pair.toLeftCode = fuzz::NextPart(rest);
        pair.toRightCode = fuzz::NextPart(rest);
        pairs.push_back(std::move(pair));
    }
    quill::PairList list(settings);
    quill::BuildPairList(list, pairs, flags & 8);
    Check(list, pairs);
    for (int i = 0; i < static_cast<int>(list.Entries().size()); ++i) {
        list.Choose(i);
        if (list.Selected() != i) std::abort();
        Check(list, pairs);
        const bool canReverse = list.ReverseEnabled();
        list.Reverse();
        if (canReverse == (list.Selected() == i)) std::abort();
        Check(list, pairs);
    }
    // A rebuild keeps the choice.
    const std::string chosen = settings.selectedPair;
    quill::BuildPairList(list, pairs, flags & 8);
    Check(list, pairs);
    if (!list.Entries().empty() && list.Entries()[list.Selected()].caption != chosen)
        std::abort();
    return 0;
}
