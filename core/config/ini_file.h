// An INI file held in memory: read like the Windows profile functions read it, written back with
// every line it does not touch kept as it was.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill {

// A decimal 32-bit integer with an optional sign and surrounding blanks; nothing else.
std::optional<std::int32_t> ParseInt32(std::string_view text);

// ASCII case folding, the comparison the file's section and key names use.
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string LowerAscii(std::string_view text);

class IniFile {
public:
    IniFile();
    explicit IniFile(std::string bytes);
    IniFile(IniFile&&) noexcept;
    IniFile& operator=(IniFile&&) noexcept;
    ~IniFile();

    // A missing or unreadable file gives an empty model.
    static IniFile Load(const std::filesystem::path& path);
    // Atomic replacement; throws quill::Error("Unable to write to <path>").
    void Save(const std::filesystem::path& path) const;

    // The trimmed value of the first such key in the first such section, one pair of
    // surrounding quotes removed, cut at a NUL byte; nullopt when absent.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    // A value that is not a decimal 32-bit integer gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t def) const;
    // Stored as an integer; any non-zero value is true.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    // Replaces the first such key in place, or appends it after the last key of its section
    // (a new section goes to the end of the file).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int64_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section) const;
    // Names of the distinct sections, in file order.
    std::vector<std::string_view> SectionNames() const;

    // The whole file with CR LF line ends.
    std::string Serialize() const;

private:
    struct Item;
    struct Section;
    struct CaseHash {
        std::size_t operator()(std::string_view s) const noexcept;
    };
    struct CaseEqual {
        bool operator()(std::string_view a, std::string_view b) const noexcept {
            return EqualsNoCase(a, b);
        }
    };
    using NameIndex = std::unordered_map<std::string_view, std::size_t, CaseHash, CaseEqual>;

    void Parse();
    Section* FindSection(std::string_view name) const;
    void ParseBody(Section& section) const;
    std::string_view Own(std::string text);

    std::unique_ptr<std::string> bytes_;  // held apart so views survive a move
    std::string_view preamble_;  // BOM and lines before the first section
    std::vector<std::unique_ptr<Section>> sections_;
    NameIndex sectionIndex_;
    std::deque<std::string> owned_;  // text of written lines and new names
};

}  // namespace quill
