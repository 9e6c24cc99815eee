// Russian transliteration both ways from the rules of "Translit.ini" (code page 1251 text,
// "key=value" lines, ";" starts a comment).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

enum class TranslitScript : std::uint8_t { None = 0, Latin = 1, Cyrillic = 2, Mixed = 3 };

struct TranslitRule {
    std::u16string key;    // lower case, never empty
    std::u16string value;  // lower case, may be empty
    TranslitScript script = TranslitScript::None;  // of the value
};

// Cyrillic small letters U+0430..U+0451 against a..z and the ' and " that stand for the signs.
TranslitScript ClassifyScript(std::u16string_view lower);

// Unicode lower case, unit for unit (lengths never change).
char16_t ToLowerUnit(char16_t unit);
std::u16string ToLower(std::u16string_view text);

class TranslitTable {
public:
    // Replaces the rules with those of the file; a missing file leaves the table empty. A file
    // that exists but cannot be read throws quill::Error.
    void Load(const std::filesystem::path& path);
    // Replaces the rules with those of the file's bytes.
    void LoadFromBytes(std::string_view bytes);
    void Clear();

    // Lower-cased text with the longest matching key at each position replaced by its value.
    // toLatin skips the rules that produce Cyrillic, !toLatin those that produce Latin. The
    // table comes from a server, and one rule may map a letter to megabytes: the result stops
    // at `maxUnits`, cut where no character is split.
    std::u16string Transliterate(std::u16string_view text, bool toLatin,
                                 std::size_t maxUnits = kDefaultMaxUnits) const;
    static constexpr std::size_t kDefaultMaxUnits = 65536;

    bool empty() const { return rules_.empty(); }
    std::size_t size() const { return rules_.size(); }
    // Sorted by key; rules with equal keys in the order the old exchange sort left them.
    const std::vector<TranslitRule>& rules() const { return rules_; }

private:
    struct Range {
        std::uint32_t first = 0, last = 0;
    };
    void Index();
    // Row of the rule for the text at `text` (`left` units remain), or -1.
    int Find(const char16_t* text, std::size_t left, bool toLatin, std::vector<Range>& path) const;

    std::vector<TranslitRule> rules_;
    // For each row, the first row with the same key whose script the direction allows, or -1.
    std::vector<std::int32_t> allowed_[2];
    // Rows whose key starts with a unit: [first, last) per first unit, two-level by high byte.
    std::vector<std::vector<Range>> firstUnit_;
};

// The order of rows the exchange sort (for i, for j >= i: swap when key[i] > key[j]) leaves,
// computed without its quadratic cost: result[k] is the input index of the k-th row.
std::vector<std::size_t> ExchangeSortOrder(const std::vector<std::u16string>& keys);

}  // namespace quill
