// Transliteration: the file format, the longest-match search, the order of equal keys, bad
// files, and the Russian table we ship.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/support/error.h"
#include "core/text/code_pages.h"
#include "core/text/translit.h"

namespace quill {
namespace {

// UTF-16 to code page 1251 bytes, the way the table file is written.
std::string Cp1251(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
        // Each UTF-16 unit is looked up in its encoding block by its low byte. If that entry's 2
        // bit is set in the block's mask, the unit is written as the second byte of its byte pair.
        // Any other unit becomes '?', so text the table cannot hold still loads, just with '?' in
        // place.
        const auto& block = EncodingBlockOf(u);
        out += (block.mask[u & 0xFF] & 2) ? char(block.bytes[u & 0xFF][1]) : '?';
    }
    return out;
}

// Tests can write tables as UTF-16 literals while the loader still receives the single-byte form a
// table file has on disk.
TranslitTable Table(std::u16string_view file) {
    TranslitTable t;
    t.LoadFromBytes(Cp1251(file));
    return t;
}

// Flattens the loaded rules, in their stored order, into "key>value:script " entries. The script
// is the enum's integer added to '0', so it reads right only for values 0 to 9. In the cases
// below, 0 appears for empty or digit values, 1 for Latin values and 2 for Cyrillic ones.
std::u16string Rules(const TranslitTable& t) {
    std::u16string out;
    for (const auto& r : t.rules()) {
        out += r.key + u">" + r.value + u":" + char16_t(u'0' + int(r.script)) + u" ";
    }
    return out;
}

// Expected rules come out sorted by key, not in file order, so "sh" follows "kh". A line whose
// value mixes scripts ("jя") is dropped while its neighbours load. Keys and values are both
// lower-cased. Only the first '=' splits a line.
TEST(TranslitLoad, LineFormat) {
    struct Case {
        const char* name;
        std::u16string file;
        std::u16string rules;
    } cases[] = {
        {"comment after rule", u"a=а; comment", u"a>а:2 "},
        {"comment line", u"; a=а", u""},
        {"empty key", u"=x", u""},
        {"empty value deletes", u"x=", u"x>:0 "},
        {"no equals", u"abc", u""},
        {"mixed value dropped", u"ja=я\nja=jя\njo=ё", u"ja>я:2 jo>ё:2 "},
        {"blanks and tabs trimmed", u"  sh = ш  \n\tkh\t=\tх\t", u"kh>х:2 sh>ш:2 "},
        {"lower case", u"SH=Ш\nЖ=ZH", u"sh>ш:2 ж>zh:1 "},
        {"second equals is value", u"a==b", u"a>=b:1 "},
        {"markers literal", u"$*#+-=x", u"$*#+->x:1 "},
        {"CR, LF and CR LF end lines", u"a=1\rb=2\nc=3\r\nd=4", u"a>1:0 b>2:0 c>3:0 d>4:0 "},
        {"signs are Latin", u"ь='\nъ=\"", u"ъ>\":1 ь>':1 "},
    };
    // Each case loads a fresh table, so rules from one case never reach the next.
    for (const auto& c : cases) {
        EXPECT_EQ(Rules(Table(c.file)), c.rules) << c.name;
    }
}

TEST(TranslitLoad, DecodesCodePage1251WhateverTheSystem) {
    // 0xE0 is "а" in 1251 (and "à" in 1252), 0xA8 is "Ё".
    TranslitTable t;
    // Raw bytes are passed here rather than going through Cp1251, so the result shows the loader
    // decodes them as 1251 itself instead of using the system's ANSI code page.
    t.LoadFromBytes("\xE0=a\n\xA8=yo\n");
    EXPECT_EQ(Rules(t), u"а>a:1 ё>yo:1 ");
}

TEST(Transliterate, LongestMatchDirectionAndFallBack) {
    // The direction flag chooses which rules may apply: false uses rules whose value is Cyrillic,
    // true those whose value is Latin. "Shah" shows input is lower-cased before matching. "ш" read
    // towards Cyrillic stays as it is, because no rule writes Cyrillic from it. Characters without
    // a rule, such as '!', pass through.
    const auto shah = Table(u"sh=ш\ns=с\nh=х\na=а\nш=sh");
    struct Case {
        std::u16string text;
        bool toLatin;
        std::u16string result;
    } cases[] = {
        {u"shah", false, u"шах"},
        {u"has", false, u"хас"},
        {u"Shah", false, u"шах"},
        {u"ш", true, u"sh"},
        {u"sh", true, u"sh"},  // no rule writes Latin from Latin
        {u"ш", false, u"ш"},
        {u"s", false, u"с"},
        {u"", true, u""},
        {u"sh!", false, u"ш!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shah.Transliterate(c.text, c.toLatin), c.result) << int(c.toLatin);
    }
    // The three-unit key only produces Latin: reading Cyrillic falls back to "sh".
    const auto fallBack = Table(u"shc=xyz\nsh=ш\ns=с\nc=ц");
    EXPECT_EQ(fallBack.Transliterate(u"shcs", false), u"шцс");
    // Towards Latin, "shc" matches whole and gives "xyz". The trailing "s" has only a Cyrillic
    // rule, so it is copied unchanged.
    EXPECT_EQ(fallBack.Transliterate(u"shcs", true), u"xyzs");
    // At the end of the text a longer key cannot match.
    EXPECT_EQ(fallBack.Transliterate(u"sh", true), u"sh");
    // An empty table still lower-cases the text, Latin and Cyrillic alike.
    EXPECT_EQ(TranslitTable().Transliterate(u"Hello, МИР", true), u"hello, мир");
}

TEST(Transliterate, EqualKeysTakeTheExchangeSortOrder) {
    // [sh, b, sh, a]: the sort carries the first "sh" behind the second one.
    const auto t = Table(u"sh=ш\nb=б\nSH=щ\na=а");
    // Keys sort a, b, sh, sh, but the "SH" line (щ) ends up ahead of the first "sh" line. Equal
    // keys therefore keep the exchange sort's order, not the file's.
    EXPECT_EQ(Rules(t), u"a>а:2 b>б:2 sh>щ:2 sh>ш:2 ");
    // Of several rules with the same key, the first in stored order wins.
    EXPECT_EQ(t.Transliterate(u"sh", false), u"щ");
    // A rule of the wrong script is skipped, not the key.
    const auto skip = Table(u"x=ks\nx=кс");
    EXPECT_EQ(skip.Transliterate(u"x", false), u"кс");
    EXPECT_EQ(skip.Transliterate(u"x", true), u"ks");
}

// Reference sort that returns row indices. For each position i it scans every later row and swaps
// whenever the key at i is greater. That puts the smallest key at i but can reorder equal keys.
// Traced on [sh, b, sh, a] it returns rows 3, 1, 2, 0: the third line's "sh" ends up before the
// first's, as the test above expects.
std::vector<std::size_t> ExchangeSortByHand(const std::vector<std::u16string>& keys) {
    std::vector<std::size_t> rows(keys.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
        for (std::size_t j = i; j < rows.size(); ++j) {
            if (keys[rows[i]] > keys[rows[j]]) std::swap(rows[i], rows[j]);
        }
    }
    return rows;
}

TEST(Transliterate, FastSortOrderEqualsTheExchangeSort) {
    // A fixed seed keeps every round reproducible, and the round number in the message points to a
    // failing input.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        // Up to 40 keys drawn from at most 6 values give many duplicates, so the order among equal
        // keys is what gets compared.
        const int n = 1 + int(random() % 40);
        const int distinct = 1 + int(random() % 6);
        std::vector<std::u16string> keys;
        for (int i = 0; i < n; ++i) {
            const int k = int(random() % distinct);
            // Value k becomes letter 'a' + k written once for even k and twice for odd k: 0 gives
            // "a", 1 gives "bb", 2 gives "c".
            keys.push_back(std::u16string(1 + k % 2, char16_t(u'a' + k)));
        }
        ASSERT_EQ(ExchangeSortOrder(keys), ExchangeSortByHand(keys)) << "round " << round;
    }
}

TEST(TranslitLoad, FilesOnDisk) {
    // A random suffix keeps concurrent or earlier runs from sharing the folder.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("quillon-translit-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    TranslitTable t;
    // The table is filled first so the next step can show a missing file empties it rather than
    // leaving old rules.
    t.LoadFromBytes("a=b");
    t.Load(dir / "Translit.ini");  // missing: empties the table, silently
    EXPECT_TRUE(t.empty());
    std::ofstream(dir / "Translit.ini", std::ios::binary) << "sh=\xF8\r\n";
    t.Load(dir / "Translit.ini");
    // "shh" takes the longest key "sh" first. The last 'h' has no rule and is copied as it is.
    EXPECT_EQ(t.Transliterate(u"shh", false), u"шh");
    EXPECT_THROW(t.Load(dir), Error);  // a folder exists but cannot be read
    std::filesystem::remove_all(dir);
}

TEST(TranslitLoad, BadFilesLoad) {
    std::mt19937 random(3);
    // One MiB of random bytes, whose result is not checked: loading and transliterating only have
    // to return.
    std::string binary(1 << 20, '\0');
    for (auto& c : binary) c = char(random());
    std::string manyLines;
    for (int i = 0; i < 100000; ++i) manyLines += "k" + std::to_string(i % 5000) + "=v\r\n";
    const std::string longLine = std::string(1 << 20, 'a') + "=" + std::string(1 << 20, 'b');
    std::string comments;
    for (int i = 0; i < 1000; ++i) comments += "; a=b\n";

    TranslitTable t;
    t.LoadFromBytes(binary);
    t.Transliterate(u"some text", true);
    t.LoadFromBytes(manyLines);
    // Duplicate keys are all kept: 100000 lines load as 100000 rules, although only 5000 keys are
    // distinct.
    EXPECT_EQ(t.size(), 100000u);
    // Keys "k4" and "k42" both exist, and the longer one wins over the whole text.
    EXPECT_EQ(t.Transliterate(u"k42", true), u"v");
    t.LoadFromBytes(longLine + "\n" + longLine);
    // Two identical one-MiB lines still load as two rules.
    EXPECT_EQ(t.size(), 2u);
    EXPECT_EQ(t.Transliterate(std::u16string(1 << 20, u'a'), true, 1 << 20),
              std::u16string(1 << 20, u'b'));
    // A file holding only comment lines leaves the table empty.
    t.LoadFromBytes(comments);
    EXPECT_TRUE(t.empty());
}

// The table we ship beside the program.
class ShippedTable : public ::testing::Test {
protected:
    // Loaded once for the whole suite into a shared static table. The path climbs two folders
    // above the test data folder to the shipped data folder.
    static void SetUpTestSuite() {
        table_.Load(std::filesystem::path(QUILLON_TEST_DATA) / ".." / ".." / "data" /
                    "Translit.ini");
    }
    static TranslitTable table_;
};
TranslitTable ShippedTable::table_;

// Each of the 33 letters must come out as Latin text and read back to exactly that letter, so no
// two letters may share a Latin spelling.
TEST_F(ShippedTable, EveryRussianLetterBothWays) {
    const std::u16string letters = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
    for (char16_t c : letters) {
        const std::u16string letter(1, c);
        const std::u16string latin = table_.Transliterate(letter, true);
        EXPECT_EQ(ClassifyScript(latin), TranslitScript::Latin) << int(c);
        EXPECT_EQ(table_.Transliterate(latin, false), letter) << int(c);
    }
    // Multi-letter spellings such as "shch" and "yo" chain with their neighbours and still match
    // longest first.
    EXPECT_EQ(table_.Transliterate(u"Щука, ёж и жук", true), u"shchuka, yozh i zhuk");
}

TEST_F(ShippedTable, RussianTextRoundTrips) {
    const std::u16string text =
        u"Привет! Как у тебя дела? Я вчера ходил в кино с друзьями, фильм был очень интересный, "
        u"хотя немного длинный. Съешь же ещё этих мягких французских булок да выпей чаю. "
        u"Завтра встречаемся в центре города в шесть часов, не опаздывай. Мне кажется, что эта "
        u"схема работает хорошо, но нам ещё нужно её проверить: отчёт придётся переписать, "
        u"а детство учит терпению. Объявление висит на подъезде, зайди посмотреть.\r\n"
        u"Цена — 300 рублей, скидка 15%.";
    const std::u16string latin = table_.Transliterate(text, true);
    EXPECT_EQ(ClassifyScript(latin), TranslitScript::Latin);
    // The text comes back lower-cased, because loading and transliteration lower-case input.
    // Digits, punctuation, the dash and CR LF pass through unchanged.
    EXPECT_EQ(table_.Transliterate(latin, false), ToLower(text));
}

// Characters with no lower-case form, such as '×' and 'ß', are expected unchanged.
TEST(Transliterate, LowerCaseCoversTheScripts) {
    EXPECT_EQ(ToLower(u"ABCZ ÀÞ×ß ĀĹŸ ΆΑΩΣ ЁЂАЯЀЏѢӀ Ａ"), u"abcz àþ×ß āĺÿ άαωσ ёђаяѐџѣӏ ａ");
}

}  // namespace
}  // namespace quill
