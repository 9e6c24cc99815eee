// Direction codes and the list of translation directions the user chooses from: the model the
// main window renders into its language combo box and the "Languages" radio submenu.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/lists.h"
#include "core/config/settings.h"

namespace quill {

// Windows language identifiers of the languages a direction code can name.
inline constexpr std::uint16_t kLangEnglish = 1033;
inline constexpr std::uint16_t kLangRussian = 1049;

// 1 English, 2 Russian, 4 German, 8 French, 16 Italian, 32 Spanish; anything else 0.
std::uint16_t LanguageFromBit(std::uint32_t bit);

struct Direction {
    std::uint16_t source = 0;  // language identifier, 0 = none
    std::uint16_t target = 0;
    friend bool operator==(const Direction&, const Direction&) = default;
};
// A decimal signed 32-bit code: source bit in the low 16 bits, target bit in the high 16 bits.
// Anything that is not such an integer gives {0, 0}.
Direction SplitDirectionCode(std::string_view code);

// Entry codes besides 2p (pair p, left to right) and 2p+1 (pair p, right to left).
inline constexpr std::int32_t kRussianToTranslit = -2;
inline constexpr std::int32_t kTranslitToRussian = -3;

enum class PairKind : std::uint8_t {
    Undecided = 0,  // nothing chosen: no entry at all, or not built yet
    Pair = 1,
    Translit = 2,
};

struct PairEntry {
    std::string caption;  // 8-bit, as the language names are stored
    std::int32_t code = 0;
    friend bool operator==(const PairEntry&, const PairEntry&) = default;
};

// The caption parts that come from the program's string resources.
struct PairTexts {
    std::string russian = "Russian";
    std::string translit = "Translit";
    std::string rt = " Rt";
};

// Negative, zero or positive like strcmp. The default folds ASCII letters only and compares
// the remaining bytes unsigned, so "Russian Rt-English" < "Russian-English" < "Russian-Translit".
using CaptionCompare = std::function<int(std::string_view, std::string_view)>;
int CompareCaptionsNoCase(std::string_view a, std::string_view b);

// What an operation changed, so the window refreshes only what it must.
struct PairUpdate {
    bool selectionChanged = false;  // another entry is selected (combo selection, menu checks)
    bool choiceChanged = false;     // CurrentPair, PairKind or TransDirection differ
    bool save = false;              // settings changed or a choice was made: call SaveSettings
};

// The entries in display order with the selected one, and the current choice. The window adds
// the entries to a combo box created without CBS_SORT and to the menu in this order, so list
// index, menu position and model index are the same number.
//
// Reads "FromRussianAsTranslit"/"ToRussianAsTranslit" and reads and writes "TransDirection"
// and "SelectedPair" directly in `settings`, which must outlive the model.
class PairList {
public:
    explicit PairList(Settings& settings, CaptionCompare compare = CompareCaptionsNoCase,
                      PairTexts texts = {});

    const std::vector<PairEntry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }
    int Selected() const { return selected_; }  // -1 only when the list is empty
    int IndexOfCode(std::int32_t code) const;   // -1 when no entry carries it

    // Position in LanguagePairs of the chosen pair; -1 for none or a transliteration entry.
    std::int32_t CurrentPair() const { return currentPair_; }
    PairKind Kind() const { return kind_; }
    // Whether the entry of the opposite direction exists; drives both reverse buttons.
    bool ReverseEnabled() const;

    // The user picked entry `index` of the list or the menu. Out of range: nothing happens.
    PairUpdate Choose(int index);
    // Switches to the opposite direction of the selected entry; without one nothing happens.
    PairUpdate Reverse();
    // A new language list arrived: the next build matches "SelectedPair" again.
    void ForgetPair();

    friend PairUpdate BuildPairList(PairList& list, const LanguagePairs& pairs,
                                    bool translitLoaded);

private:
    PairUpdate Apply(int index);

    Settings& settings_;
    CaptionCompare compare_;
    PairTexts texts_;
    std::vector<PairEntry> entries_;
    int selected_ = -1;
    std::int32_t currentPair_ = -1;
    PairKind kind_ = PairKind::Undecided;
};

// Fills the list from the pairs (one entry per direction that has a code; an entry whose
// caption an earlier entry already has is left out) and, when `translitLoaded`, the two
// transliteration entries; sorts it; restores the choice and applies it like Choose.
// At start (and after ForgetPair) the first entry whose caption equals "SelectedPair" wins;
// later builds keep the current pair and direction. Without a match: the first entry.
PairUpdate BuildPairList(PairList& list, const LanguagePairs& pairs, bool translitLoaded);

}  // namespace quill
