// Any bytes as the settings file and as an INI file: whatever loads saves and loads back the
// same, a second save gives the same bytes, and values written through the model read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/config/ini_file.h"
#include "core/config/settings.h"
#include "core/support/file_io.h"
#include "fuzz_files.h"

namespace {

bool Same(const quill::Settings& a, const quill::Settings& b) {
    return a.serverIndex == b.serverIndex && a.userId == b.userId &&
           a.transDirection == b.transDirection && a.bothLangsInLog == b.bothLangsInLog &&
           a.keepLog == b.keepLog && a.copyToClipboard == b.copyToClipboard &&
           a.askUpdate == b.askUpdate && a.stayOnTop == b.stayOnTop &&
           a.compactMode == b.compactMode && a.showHint == b.showHint &&
           a.fromRussianAsTranslit == b.fromRussianAsTranslit &&
           a.toRussianAsTranslit == b.toRussianAsTranslit && a.selectedPair == b.selectedPair &&
           a.left == b.left && a.top == b.top && a.compactHeight == b.compactHeight;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view file = fuzz::NextPart(rest);
    const std::string_view value = fuzz::NextPart(rest);

    const auto path = fuzz::WriteInput("QuillApp.ini", file);
    quill::Settings first;
    quill::HotKeyEntry keys[quill::hkCount];
    std::memset(keys, 0, sizeof keys);
    quill::LoadSettings(path, first, keys);
    quill::SaveSettings(path, first, keys);
    const std::string saved = quill::ReadWholeFile(path);
    quill::Settings second;
    quill::HotKeyEntry keys2[quill::hkCount];
    std::memset(keys2, 0, sizeof keys2);
    quill::LoadSettings(path, second, keys2);
    if (!Same(first, second) || std::memcmp(keys, keys2, sizeof keys) != 0) std::abort();
    quill::SaveSettings(path, second, keys2);
    if (quill::ReadWholeFile(path) != saved) std::abort();

    // The model alone: a value written under a known key reads back, other keys keep theirs.
    quill::IniFile ini{std::string(file)};
    const std::string before = ini.ReadString("Params", "Other", "<none>");
    ini.WriteString("Params", "UserID", value);
    ini.WriteString("New Section", "Key", value);
    const quill::IniFile back{ini.Serialize()};
    // What a written value reads back as: line breaks and NULs cannot be stored.
    std::string stored(value);
    for (char& c : stored)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    if (back.ReadString("Params", "UserID", "<none>") != stored) std::abort();
    if (back.ReadString("New Section", "Key", "<none>") != stored) std::abort();
    if (back.ReadString("Params", "Other", "<none>") != before) std::abort();
    return 0;
}
