// Direction codes and the language-pair list: captions, entry codes, order, restoring the saved
// choice, choosing from list or menu, reversing, and damaged or empty language lists.
#include <gtest/gtest.h>

#include "core/lang/pairs.h"

namespace quill {
namespace {

// English->Russian and back, English->Spanish one way only, French<->Russian.
const LanguagePairs kPairs = {
    {"English", "Russian", "65538", "131073"},
    {"English", "Spanish", "", "2097153"},
    {"French", "Russian", "524290", "131080"},
};

std::vector<PairEntry> Built(const LanguagePairs& pairs, bool from, bool to, bool translit) {
    Settings s;
    s.fromRussianAsTranslit = from;
    s.toRussianAsTranslit = to;
    PairList list(s);
    BuildPairList(list, pairs, translit);
    return list.Entries();
}

TEST(DirectionCode, SplitsIntoSourceAndTargetLanguage) {
    const struct {
        const char* code;
        Direction expected;
    } cases[] = {
        {"131073", {1033, 1049}},  // English -> Russian
        {"65538", {1049, 1033}},
        {"2097160", {1036, 1034}},  // French -> Spanish
        {"524292", {1031, 1036}},   // German -> French
        {"1048592", {1040, 1040}},
        {" 131073 ", {1033, 1049}},
        {"+131073", {1033, 1049}},
        {"0", {0, 0}},
        {"3", {0, 0}},         // two bits are no language
        {"4194305", {1033, 0}},  // bit 64
        {"-1", {0, 0}},
        {"", {0, 0}},
        {"abc", {0, 0}},
        {"131073x", {0, 0}},
        {"0x20001", {0, 0}},
        {"1.5", {0, 0}},
        {"2147483648", {0, 0}},  // beyond signed 32 bits
        {"99999999999999999999", {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitDirectionCode(c.code), c.expected) << c.code;
    for (std::uint32_t bit : {0u, 64u, 0x8000u, 0x10000u, 0xFFFFFFFFu})
        EXPECT_EQ(LanguageFromBit(bit), 0) << bit;
}

TEST(PairList, CaptionsAndCodesFollowTheTranslitSettings) {
    const struct {
        bool from, to, translit;
        std::vector<PairEntry> entries;
    } cases[] = {
        {false, false, false,
         {{"English-Russian", 0}, {"English-Spanish", 2}, {"French-Russian", 4},
          {"Russian-English", 1}, {"Russian-French", 5}}},
        {false, true, false,
         {{"English-Russian Rt", 0}, {"English-Spanish", 2}, {"French-Russian Rt", 4},
          {"Russian-English", 1}, {"Russian-French", 5}}},
        // A blank sorts before "-": the " Rt" forms come before the plain ones.
        {true, false, true,
         {{"English-Russian", 0}, {"English-Spanish", 2}, {"French-Russian", 4},
          {"Russian Rt-English", 1}, {"Russian Rt-French", 5}, {"Russian-Translit", -2},
          {"Translit-Russian", -3}}},
        {true, true, true,
         {{"English-Russian Rt", 0}, {"English-Spanish", 2}, {"French-Russian Rt", 4},
          {"Russian Rt-English", 1}, {"Russian Rt-French", 5}, {"Russian-Translit", -2},
          {"Translit-Russian", -3}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Built(kPairs, c.from, c.to, c.translit), c.entries)
            << c.from << c.to << c.translit;
}

TEST(PairList, SortsWithoutRegardToCaseAndKeepsTheOrderOfEqualCaptions) {
    const LanguagePairs pairs = {{"b", "x", "", "1"}, {"A", "y", "", "1"}, {"a", "Y", "", "1"},
                                 {"Ä", "z", "", "1"}, {"C", "x", "", "1"}};
    std::vector<std::string> captions;
    for (const auto& e : Built(pairs, false, false, false)) captions.push_back(e.caption);
    EXPECT_EQ(captions,
              (std::vector<std::string>{"A-y", "a-Y", "b-x", "C-x", "Ä-z"}));

    // The window may hand in its own collation.
    Settings s;
    PairList list(s, [](std::string_view a, std::string_view b) { return b.compare(a); });
    BuildPairList(list, pairs, false);
    EXPECT_EQ(list.Entries().front().caption, "Ä-z");
}

struct Restored {
    int selected;
    std::int32_t pair;
    PairKind kind;
    int direction;
    std::string selectedPair;
};

Restored Restore(const LanguagePairs& pairs, const std::string& saved, int savedDirection,
                 bool translit = true, bool toTranslit = false) {
    Settings s;
    s.selectedPair = saved;
    s.transDirection = static_cast<std::uint8_t>(savedDirection);
    s.toRussianAsTranslit = toTranslit;
    PairList list(s);
    const PairUpdate u = BuildPairList(list, pairs, translit);
    EXPECT_EQ(u.save, !list.Empty());
    return {list.Selected(), list.CurrentPair(), list.Kind(), s.transDirection, s.selectedPair};
}

void ExpectRestored(const Restored& r, const Restored& e, const std::string& name) {
    EXPECT_EQ(r.selected, e.selected) << name;
    EXPECT_EQ(r.pair, e.pair) << name;
    EXPECT_EQ(r.kind, e.kind) << name;
    EXPECT_EQ(r.direction, e.direction) << name;
    EXPECT_EQ(r.selectedPair, e.selectedPair) << name;
}

TEST(PairList, RestoresTheSavedChoice) {
    using K = PairKind;
    const struct {
        std::string saved;
        int savedDirection;
        bool translit;
        Restored expected;
    } cases[] = {
        {"Russian-English", 1, true, {3, 0, K::Pair, 0, "Russian-English"}},
        {"English-Russian", 0, true, {0, 0, K::Pair, 1, "English-Russian"}},
        {"Russian-French", 1, true, {4, 2, K::Pair, 0, "Russian-French"}},
        // The saved direction of a transliteration entry does not matter; its caption does.
        {"Russian-Translit", 0, true, {5, -1, K::Translit, 1, "Russian-Translit"}},
        {"Translit-Russian", 0, true, {6, -1, K::Translit, 0, "Translit-Russian"}},
        {"Translit-Russian", 1, true, {6, -1, K::Translit, 0, "Translit-Russian"}},
        // Gone, or never there: the first entry of the sorted list.
        {"Translit-Russian", 0, false, {0, 0, K::Pair, 1, "English-Russian"}},
        {"German-Russian", 1, true, {0, 0, K::Pair, 1, "English-Russian"}},
        {"", 0, true, {0, 0, K::Pair, 1, "English-Russian"}},
        {"english-russian", 0, true, {0, 0, K::Pair, 1, "English-Russian"}},  // exact match only
    };
    for (const auto& c : cases)
        ExpectRestored(Restore(kPairs, c.saved, c.savedDirection, c.translit), c.expected,
                       c.saved + "/" + std::to_string(c.savedDirection));
    // The " Rt" caption saved while the option was on is restored with the option on.
    ExpectRestored(Restore(kPairs, "French-Russian Rt", 0, true, true),
                   {2, 2, K::Pair, 1, "French-Russian Rt"}, "Rt");
}

TEST(PairList, FirstMatchWinsAndDuplicateCaptionsAppearOnce) {
    // Pair 1 repeats pair 0 with other codes; pair 2 gives a caption pair 0 already has.
    const LanguagePairs pairs = {{"English", "Russian", "65538", "131073"},
                                 {"English", "Russian", "1", "2"},
                                 {"Russian", "English", "", "7"},
                                 {"German", "Russian", "", "131076"}};
    const std::vector<PairEntry> expected = {
        {"English-Russian", 0}, {"German-Russian", 6}, {"Russian-English", 1}};
    EXPECT_EQ(Built(pairs, false, false, false), expected);
    ExpectRestored(Restore(pairs, "Russian-English", 1, false),
                   {2, 0, PairKind::Pair, 0, "Russian-English"}, "duplicate");
}

TEST(PairList, ChoosingFromListOrMenuSetsPairDirectionAndSelectedPair) {
    Settings s;
    PairList list(s);
    BuildPairList(list, kPairs, true);
    const struct {
        int index;
        std::int32_t pair;
        PairKind kind;
        int direction;
    } cases[] = {
        {3, 0, PairKind::Pair, 0},  {1, 1, PairKind::Pair, 1},
        {2, 2, PairKind::Pair, 1},  {6, -1, PairKind::Translit, 0},
        {5, -1, PairKind::Translit, 1}, {4, 2, PairKind::Pair, 0},
    };
    for (const auto& c : cases) {
        const PairUpdate u = list.Choose(c.index);
        EXPECT_TRUE(u.save && u.selectionChanged && u.choiceChanged) << c.index;
        EXPECT_EQ(list.Selected(), c.index);
        EXPECT_EQ(list.CurrentPair(), c.pair) << c.index;
        EXPECT_EQ(list.Kind(), c.kind) << c.index;
        EXPECT_EQ(s.transDirection, c.direction) << c.index;
        EXPECT_EQ(s.selectedPair, list.Entries()[c.index].caption);
    }
    // Choosing the same entry again changes nothing but is still saved.
    const PairUpdate again = list.Choose(4);
    EXPECT_TRUE(again.save);
    EXPECT_FALSE(again.selectionChanged || again.choiceChanged);
    for (int bad : {-1, 7, 1000}) {
        const PairUpdate u = list.Choose(bad);
        EXPECT_FALSE(u.save || u.selectionChanged || u.choiceChanged);
        EXPECT_EQ(list.Selected(), 4);
    }
}

TEST(PairList, ReverseSwitchesDirectionWhereTheOppositeEntryExists) {
    Settings s;
    PairList list(s);
    BuildPairList(list, kPairs, true);
    const struct {
        std::int32_t from;
        std::int32_t to;  // the same code: no reverse entry, nothing happens
    } cases[] = {{0, 1}, {1, 0}, {5, 4}, {4, 5}, {-2, -3}, {-3, -2}, {2, 2}};
    for (const auto& c : cases) {
        list.Choose(list.IndexOfCode(c.from));
        const std::string before = s.selectedPair;
        EXPECT_EQ(list.ReverseEnabled(), c.from != c.to) << c.from;
        const PairUpdate u = list.Reverse();
        EXPECT_EQ(list.Entries()[list.Selected()].code, c.to) << c.from;
        EXPECT_EQ(u.save, c.from != c.to) << c.from;
        if (c.from == c.to) {
            EXPECT_EQ(s.selectedPair, before);
        }
    }
    // A pair that only goes right to left cannot be reversed either.
    Settings t;
    PairList oneWay(t);
    BuildPairList(oneWay, {{"English", "Spanish", "2097153", ""}}, false);
    EXPECT_EQ(oneWay.Entries(), (std::vector<PairEntry>{{"Spanish-English", 1}}));
    EXPECT_FALSE(oneWay.ReverseEnabled());
    EXPECT_FALSE(oneWay.Reverse().save);
    EXPECT_EQ(oneWay.Selected(), 0);
    EXPECT_EQ(t.transDirection, 0);
}

TEST(PairList, EmptyListChoosesNothingAndKeepsTheSavedChoice) {
    Settings s;
    s.selectedPair = "English-Russian";
    s.transDirection = 1;
    PairList list(s);
    // No pairs, or pairs without any code.
    for (const LanguagePairs& pairs : {LanguagePairs{}, LanguagePairs{{"A", "B", "", ""}}}) {
        const PairUpdate u = BuildPairList(list, pairs, false);
        EXPECT_FALSE(u.save);
        EXPECT_TRUE(list.Empty());
        EXPECT_EQ(list.Selected(), -1);
        EXPECT_EQ(list.Kind(), PairKind::Undecided);
        EXPECT_EQ(list.CurrentPair(), -1);
        EXPECT_FALSE(list.ReverseEnabled());
        EXPECT_FALSE(list.Reverse().save);
        EXPECT_FALSE(list.Choose(0).save);
        EXPECT_EQ(s.selectedPair, "English-Russian");
        EXPECT_EQ(s.transDirection, 1);
    }
    // A later list brings the choice back.
    list.ForgetPair();
    BuildPairList(list, kPairs, false);
    EXPECT_EQ(list.CurrentPair(), 0);
    EXPECT_EQ(s.transDirection, 1);
}

TEST(PairList, RebuildsKeepTheChoiceAndANewListMatchesItAgain) {
    Settings s;
    PairList list(s);
    BuildPairList(list, kPairs, true);
    list.Choose(list.IndexOfCode(4));  // French-Russian
    // The option changes the caption; the pair and direction stay.
    s.toRussianAsTranslit = true;
    PairUpdate u = BuildPairList(list, kPairs, true);
    EXPECT_FALSE(u.choiceChanged);
    EXPECT_EQ(s.selectedPair, "French-Russian Rt");
    EXPECT_EQ(list.CurrentPair(), 2);

    // A new language list moves the pair: without ForgetPair position 2 would be kept.
    const LanguagePairs moved = {kPairs[2], kPairs[0]};
    list.ForgetPair();
    u = BuildPairList(list, moved, true);
    EXPECT_TRUE(u.choiceChanged);
    EXPECT_EQ(list.CurrentPair(), 0);
    EXPECT_EQ(s.transDirection, 1);
    EXPECT_EQ(s.selectedPair, "French-Russian Rt");

    // A transliteration choice survives rebuilds in both directions, and falls back to the
    // first entry when the table is gone.
    list.Choose(list.IndexOfCode(kTranslitToRussian));
    BuildPairList(list, moved, true);
    EXPECT_EQ(s.selectedPair, "Translit-Russian");
    EXPECT_EQ(list.Kind(), PairKind::Translit);
    BuildPairList(list, moved, false);
    EXPECT_EQ(list.Kind(), PairKind::Pair);
    EXPECT_EQ(list.Selected(), 0);
}

}  // namespace
}  // namespace quill
