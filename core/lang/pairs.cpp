// Direction codes and the language-pair list model.
#include "core/lang/pairs.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "core/config/ini_file.h"

namespace quill {

// Each language has one bit; zero, several bits or an unknown bit gives 0.
std::uint16_t LanguageFromBit(std::uint32_t bit) {
    switch (bit) {
        case 1: return kLangEnglish;
        case 2: return kLangRussian;
        case 4: return 1031;   // German
        case 8: return 1036;   // French
        case 16: return 1040;  // Italian
        case 32: return 1034;  // Spanish
        default: return 0;
    }
}

// The code is a decimal integer whose low and high 16 bits each hold one language bit: 131073
// (0x00020001) gives English from the low half and Russian from the high half. A code that does
// not parse gives an empty Direction.
Direction SplitDirectionCode(std::string_view code) {
    const auto value = ParseInt32(code);
    if (!value) return {};
    const auto bits = static_cast<std::uint32_t>(*value);
    return {LanguageFromBit(bits & 0xFFFF), LanguageFromBit(bits >> 16)};
}

// Only A..Z fold; other bytes compare as unsigned values, and a caption that is a prefix of the
// other sorts first.
int CompareCaptionsNoCase(std::string_view a, std::string_view b) {
    const auto fold = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
    };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {

// The opposite direction of an entry; the two transliteration entries reverse into each other.
std::int32_t ReverseCode(std::int32_t code) {
    // Transliteration codes are negative, where % 2 gives -1 or 0, so they are handled before the
    // pair rule. Pair entries come as 2p and 2p + 1: 6 and 7 reverse into each other.
    if (code == kRussianToTranslit) return kTranslitToRussian;
    if (code == kTranslitToRussian) return kRussianToTranslit;
    return code % 2 == 1 ? code - 1 : code + 1;
}

}  // namespace

// settings_ is held by reference and written by Apply, so the Settings must outlive the list.
PairList::PairList(Settings& settings, CaptionCompare compare, PairTexts texts)
    : settings_(settings), compare_(std::move(compare)), texts_(std::move(texts)) {}

int PairList::IndexOfCode(std::int32_t code) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].code == code) return static_cast<int>(i);
    return -1;
}

bool PairList::ReverseEnabled() const {
    return selected_ >= 0 && IndexOfCode(ReverseCode(entries_[selected_].code)) >= 0;
}

PairUpdate PairList::Choose(int index) {
    // An index outside the list changes nothing and reports no change.
    if (index < 0 || index >= static_cast<int>(entries_.size())) return {};
    return Apply(index);
}

PairUpdate PairList::Reverse() {
    if (selected_ < 0) return {};
    const int index = IndexOfCode(ReverseCode(entries_[selected_].code));
    if (index < 0) return {};
    return Apply(index);
}

void PairList::ForgetPair() {
    currentPair_ = -1;
    kind_ = PairKind::Undecided;
}

// choiceChanged compares pair, kind and direction before and after, so choosing the entry already
// in effect reports no change.
PairUpdate PairList::Apply(int index) {
    const auto before = std::tuple(currentPair_, kind_, settings_.transDirection);
    PairUpdate update;
    update.selectionChanged = index != selected_;
    selected_ = index;
    if (index < 0) {
        // Nothing to choose: no direction, and "SelectedPair" stays for a later list.
        currentPair_ = -1;
        kind_ = PairKind::Undecided;
    } else {
        const PairEntry& entry = entries_[index];
        if (entry.code < 0) {
            kind_ = PairKind::Translit;
            currentPair_ = -1;
            settings_.transDirection = entry.code == kRussianToTranslit ? 1 : 0;
        } else {
            kind_ = PairKind::Pair;
            // An even code means left to right: code 6 selects pair 3 with direction 1, code 7 the
            // same pair with direction 0.
            currentPair_ = entry.code / 2;
            settings_.transDirection = entry.code % 2 == 1 ? 0 : 1;
        }
        // The selection is saved under its caption, which is how BuildPairList finds it again.
        settings_.selectedPair = entry.caption;
        update.save = true;
    }
    update.choiceChanged = before != std::tuple(currentPair_, kind_, settings_.transDirection);
    return update;
}

PairUpdate BuildPairList(PairList& list, const LanguagePairs& pairs, bool translitLoaded) {
    Settings& settings = list.settings_;
    const auto before = std::tuple(list.currentPair_, list.kind_, settings.transDirection);
    const PairTexts& t = list.texts_;
    auto& entries = list.entries_;
    entries.clear();

    std::unordered_set<std::string> captions;  // linear in the list, however long it is
    // A caption seen before is dropped, so the first entry with it wins; pairs are added before
    // transliteration.
    const auto add = [&](std::string caption, std::int32_t code) {
        if (!captions.insert(caption).second) return false;
        entries.push_back({std::move(caption), code});
        return true;
    };
    // The suffix t.rt goes beside Russian when the matching setting is on, so captions change with
    // those settings.
    const auto caption = [&](const std::string& from, const std::string& to,
                             const std::string& code) {
        const Direction d = SplitDirectionCode(code);
        if (d.target == kLangRussian && settings.toRussianAsTranslit) return from + "-" + to + t.rt;
        if (d.source == kLangRussian && settings.fromRussianAsTranslit)
            return from + t.rt + "-" + to;
        return from + "-" + to;
    };

    // Pairs beyond this many could not carry an entry code in 32 bits.
    const std::size_t count = std::min<std::size_t>(pairs.size(), 0x3FFFFFFF);
    for (std::size_t i = 0; i < count; ++i) {
        const TLanguageRec& pair = pairs[i];
        const auto p = static_cast<std::int32_t>(i);
        const struct {
            const std::string& code;
            const std::string& from;
            const std::string& to;
            std::uint8_t direction;
        } sides[] = {{pair.toRightCode, pair.leftLanguage, pair.rightLanguage, 1},
                     {pair.toLeftCode, pair.rightLanguage, pair.leftLanguage, 0}};
        for (const auto& side : sides) {
            if (side.code.empty()) continue;
            std::string text = caption(side.from, side.to, side.code);
            const bool matches = text == settings.selectedPair;
            // matches is taken before the move; an entry dropped as a duplicate cannot become the
            // choice.
            if (!add(std::move(text), 2 * p + (side.direction == 1 ? 0 : 1))) continue;
            // currentPair_ is not reset here, so a pair chosen earlier stays; only when none is
            // chosen does the first caption equal to SelectedPair set it.
            if (list.currentPair_ == -1 && matches) {
                list.currentPair_ = p;
                settings.transDirection = side.direction;
            }
        }
    }
    if (translitLoaded) {
        add(t.russian + "-" + t.translit, kRussianToTranslit);
        add(t.translit + "-" + t.russian, kTranslitToRussian);
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const PairEntry& a, const PairEntry& b) {
        return list.compare_(a.caption, b.caption) < 0;
    });

    int index = -1;
    const std::int32_t p = list.currentPair_;
    // A pair number from an older, longer list may lie past the new count.
    if (p >= 0 && static_cast<std::size_t>(p) < count)
        index = list.IndexOfCode(settings.transDirection == 1 ? 2 * p : 2 * p + 1);
    if (index < 0) {
        // No pair chosen: a transliteration entry is restored by its caption.
        for (std::size_t i = 0; i < entries.size() && index < 0; ++i)
            if (entries[i].caption == settings.selectedPair) index = static_cast<int>(i);
    }
    // Falls back to the first entry after sorting; an empty list leaves -1 and Apply clears the
    // choice.
    if (index < 0 && !entries.empty()) index = 0;

    // Reset so Apply treats the index as a fresh selection; before was taken at the start, so
    // choiceChanged reports the change over the whole rebuild.
    list.kind_ = PairKind::Undecided;
    list.selected_ = -1;
    PairUpdate update = list.Apply(index);
    update.selectionChanged = true;  // the entries themselves are new
    update.choiceChanged =
        before != std::tuple(list.currentPair_, list.kind_, settings.transDirection);
    return update;
}

}  // namespace quill
