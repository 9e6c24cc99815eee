// The INI model: what it reads, that writing keeps what it does not touch, and that junk or
// huge input loads quickly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>

#include "core/config/ini_file.h"

namespace quill {
namespace {

// Sections and keys match regardless of case and surrounding blanks. A leading byte-order mark is
// skipped, and a lone CR also ends a line. Quotes are stripped only when both ends match, and the
// first of duplicate keys wins. An unclosed "[Other" neither opens a section nor becomes a key.
// The repeated [ main ] header is not searched, so Only stays missing.
TEST(IniFile, ReadsLikeProfileFunctions) {
    const std::string text =
        "\xEF\xBB\xBF[Main]\r\n"
        "  Spaced  =  some value  \r\n"
        "Quoted=\"  kept blanks  \"\r"
        "Single='x'\n"
        "Half=\"open\n"
        "Dup=first\n"
        "dup=second\n"
        ";Commented=1\n"
        "Empty=\n"
        "[Other\n"
        "[ main ]\n"
        "Only=in repeated section\n"
        "[Next]\n"
        "Eq=a=b\n";
    const IniFile ini(text);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"main", "SPACED", "some value"},
        {"Main", "Quoted", "  kept blanks  "},
        {"Main", "Single", "x"},
        {"Main", "Half", "\"open"},
        {"Main", "Dup", "first"},
        {"Main", "Commented", std::nullopt},
        {"Main", "Empty", ""},
        {"Main", "[Other", std::nullopt},
        {"Main", "Only", std::nullopt},
        {"Next", "Eq", "a=b"},
        {"Missing", "Eq", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ini.Find(c.section, c.key), c.value) << c.key;
    // Subtracting one from sizeof drops only the literal's final zero and keeps the one inside the
    // value; the value then ends at that inner zero, giving "ab".
    constexpr char kWithNul[] = "[S]\nNul=ab\0cd\n";
    const std::string withNul(kWithNul, sizeof kWithNul - 1);
    EXPECT_EQ(IniFile(withNul).Find("S", "Nul"), "ab");
}

// Blanks around the number and a leading sign are allowed. The limits are the exact 32-bit bounds,
// and hex, fractions or trailing letters give no value.
TEST(IniFile, ParseInt32AcceptsOnlyDecimalIntegers) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"12", 12}, {" -5 ", -5}, {"+7", 7}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"2147483648", std::nullopt},
        {"99999999999", std::nullopt}, {"yes", std::nullopt}, {"", std::nullopt},
        {"-", std::nullopt}, {"1.5", std::nullopt}, {"0x10", std::nullopt}, {"12a", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << c.text;
}

// Updates match section and key in any case and rewrite the line only in the first [Params]. New
// keys go after that section's last key, ahead of its blank line, and a new section goes at the
// end after a blank line. Output lines end in CR LF, including the last one, which had no break in
// the input.
TEST(IniFile, WritingKeepsEverythingElse) {
    IniFile ini(
        "; preamble\n"
        "[Params]\n"
        "Unknown = keep me\n"
        "ServerIndex=3\n"
        "\n"
        "; about the next section\n"
        "[Other]\n"
        "X=1\n"
        "[PARAMS]\n"
        "ServerIndex=9");
    ini.WriteInteger("params", "serverindex", 5);
    ini.WriteString("Params", "UserID", "abc");
    ini.WriteString("Params", "SelectedPair", "English - Russian");
    ini.WriteBool("New", "Flag", true);
    EXPECT_EQ(ini.Serialize(),
              "; preamble\r\n"
              "[Params]\r\n"
              "Unknown = keep me\r\n"
              "ServerIndex=5\r\n"
              "UserID=abc\r\n"
              "SelectedPair=English - Russian\r\n"
              "\r\n"
              "; about the next section\r\n"
              "[Other]\r\n"
              "X=1\r\n"
              "[PARAMS]\r\n"
              "ServerIndex=9\r\n"
              "\r\n"
              "[New]\r\n"
              "Flag=1\r\n");
    // The first Params section is the one read, so the later 9 stays hidden.
    EXPECT_EQ(ini.ReadInteger("Params", "ServerIndex", 0), 5);
}

TEST(IniFile, WrittenValuesReadBackExactly) {
    IniFile ini;
    const std::string values[] = {"  blanks  ", "\"quoted\"", "'single'", "a\r\n[Params]\nX=1",
                                  "", "plain"};
    const char* keys[] = {"K0", "K1", "K2", "K3", "K4", "K5"};
    for (std::size_t i = 0; i < std::size(values); ++i) ini.WriteString("S", keys[i], values[i]);
    const IniFile reread(ini.Serialize());
    EXPECT_EQ(reread.SectionNames().size(), 1u);  // a line break cannot start a section
    EXPECT_EQ(reread.Find("S", "K0"), values[0]);
    EXPECT_EQ(reread.Find("S", "K1"), values[1]);
    EXPECT_EQ(reread.Find("S", "K2"), values[2]);
    // Each CR and LF in a written value became one blank, so "a\r\n[Params]\nX=1" reads back as "a
    // [Params] X=1" and cannot open a section.
    EXPECT_EQ(reread.Find("S", "K3"), "a  [Params] X=1");
    EXPECT_EQ(reread.Find("S", "K4"), "");
    EXPECT_EQ(reread.Find("S", "K5"), "plain");
}

// The clock covers parsing, a thousand lookups of sections spaced 97 apart, one write and
// serializing, so slow searching or rewriting fails the limit as well as slow loading.
double SecondsToLoadAndUse(std::string bytes) {
    const auto start = std::chrono::steady_clock::now();
    IniFile ini(std::move(bytes));
    for (int i = 0; i < 1000; ++i) ini.Find("Server" + std::to_string(i * 97), "Path");
    ini.Find("Params", "X");
    ini.WriteString("Params", "X", "1");
    ini.Serialize();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(IniFile, HugeAndJunkInputLoadsQuickly) {
    // The fixed seed makes the 50 MiB of junk the same on every run.
    std::mt19937 random(7);
    std::string junk(50u << 20, '\0');
    for (std::size_t i = 0; i + 4 <= junk.size(); i += 4) {
        const std::uint32_t word = random();
        std::memcpy(&junk[i], &word, 4);
    }
    std::string sections;
    for (int i = 0; i < 100000; ++i)
        sections += "[Server" + std::to_string(i) + "]\nPath=http://h" + std::to_string(i) +
                    "/\nRank=" + std::to_string(i) + "\n";
    std::string oneLine = "[Params]\nX=" + std::string(20u << 20, 'x');
    std::string blankLines(30u << 20, '\n');
    for (std::string* input : {&junk, &sections, &oneLine, &blankLines})
        EXPECT_LT(SecondsToLoadAndUse(std::move(*input)), 3.0);
}

}  // namespace
}  // namespace quill
