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

struct Loaded {
    quill::Settings settings;
    quill::HotKeyEntry keys[quill::hkCount];
    Loaded() { std::memset(keys, 0, sizeof keys); }
    bool operator==(const Loaded& o) const {
        return Same(settings, o.settings) && std::memcmp(keys, o.keys, sizeof keys) == 0;
    }
};

Loaded Read(const std::string& bytes) {
    Loaded l;
    quill::ReadSettings(quill::IniFile{bytes}, l.settings, l.keys);
    return l;
}

// What saving `l` over a file holding `bytes` leaves in it: the writer starts from the file.
std::string Save(const std::string& bytes, const Loaded& l) {
    quill::IniFile ini{bytes};
    quill::WriteSettings(ini, l.settings, l.keys);
    return ini.Serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view rest = input;
    const std::string file(fuzz::NextPart(rest));
    const std::string_view value = fuzz::NextPart(rest);

    const Loaded first = Read(file);
    const std::string saved = Save(file, first);
    const Loaded second = Read(saved);
    if (!(first == second)) std::abort();
    if (Save(saved, second) != saved) std::abort();

    if (fuzz::ThroughFile(input)) {
        // The file forms are the memory forms plus a read and an atomic save.
        const auto path = fuzz::WriteInput("QuillApp.ini", file);
        Loaded fromFile;
        quill::LoadSettings(path, fromFile.settings, fromFile.keys);
        if (!(fromFile == first)) std::abort();
        quill::SaveSettings(path, fromFile.settings, fromFile.keys);
        if (quill::ReadWholeFile(path) != saved) std::abort();
    }

    // The model alone: a value written under a known key reads back, other keys keep theirs.
    quill::IniFile ini{file};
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
