// Settings keys, defaults and stored forms.
#include "core/config/settings.h"

#include "core/config/ini_file.h"

namespace quill {
namespace {

// Every setting, hot keys included, lives in this one section.
constexpr std::string_view kSection = "Params";

// Ties a slot of the shared hot-key array to its two keys and their defaults.
struct HotKeyKeys {
    HotKeyIndex index;
    const char* vk;  // nullptr: the entry has no stored key code
    const char* modifiers;
    std::uint16_t defaultVk;
    std::int32_t defaultModifiers;  // stored form
};

// The mouse entry stores only modifiers, so its key code is always 0; stored 1 means Alt.
constexpr HotKeyKeys kMouse{hkMouse, nullptr, "Mouse_Modifiers", 0, 1};
constexpr HotKeyKeys kKeyboard{hkKeyboard, "Keyboard_VK", "Keyboard_Modifiers", 49, 1};
// Default modifiers in stored form: 2 means Ctrl, as ModifiersFromStored reads it.
constexpr HotKeyKeys kLeft{hkLeft, "Left_VK", "Left_Modifiers", 37, 2};
constexpr HotKeyKeys kRight{hkRight, "Right_VK", "Right_Modifiers", 39, 2};

void LoadHotKey(const IniFile& ini, const HotKeyKeys& k, HotKeyEntry (&hotKeys)[hkCount]) {
    HotKeyEntry& entry = hotKeys[k.index];
    // An entry without a key-code key gets 0; a stored key code is cut to 16 bits.
    entry.vk = k.vk ? static_cast<std::uint16_t>(ini.ReadInteger(kSection, k.vk, k.defaultVk)) : 0;
    entry.shift = ModifiersFromStored(ini.ReadInteger(kSection, k.modifiers, k.defaultModifiers));
}

void SaveHotKey(IniFile& ini, const HotKeyKeys& k, const HotKeyEntry (&hotKeys)[hkCount]) {
    const HotKeyEntry& entry = hotKeys[k.index];
    if (k.vk) ini.WriteInteger(kSection, k.vk, entry.vk);
    ini.WriteInteger(kSection, k.modifiers, ModifiersToStored(entry.shift));
}

}  // namespace

// With no data folder given, the settings and lists sit in the program's own folder.
Paths MakePaths(const std::filesystem::path& programFile) {
    return MakePaths(programFile, programFile.parent_path());
}

Paths MakePaths(const std::filesystem::path& programFile, const std::filesystem::path& dataDir) {
    Paths p;
    // Appending an empty element leaves the path ending in a separator.
    p.programDir = programFile.parent_path() / "";
    p.dataDir = dataDir / "";
    // The settings file takes the program file's name with ".ini": QuillApp.exe gives QuillApp.ini
    // in dataDir.
    p.settingsFile = p.dataDir / programFile.filename();
    p.settingsFile.replace_extension(".ini");
    p.serversFile = p.dataDir / "Servers.ini";
    p.resourcesFile = p.dataDir / "Resources.ini";
    p.languagesFile = p.dataDir / "Languages.ini";
    p.tempFile = p.dataDir / "File.tmp";
    return p;
}

// Each stored bit maps to one ShiftBits flag and others are ignored, so 7 gives Shift, Ctrl and
// Alt and 8 gives none.
std::uint8_t ModifiersFromStored(std::int32_t stored) {
    std::uint8_t shift = 0;
    if (stored & 4) shift |= ssShift;
    if (stored & 2) shift |= ssCtrl;
    if (stored & 1) shift |= ssAlt;
    return shift;
}

std::int32_t ModifiersToStored(std::uint8_t shift) {
    std::int32_t stored = 0;
    if (shift & ssShift) stored |= 4;
    if (shift & ssCtrl) stored |= 2;
    if (shift & ssAlt) stored |= 1;
    return stored;
}

// Load gives an empty model for a missing file, so every field then takes its default.
void LoadSettings(const std::filesystem::path& file, Settings& settings,
                  HotKeyEntry (&hotKeys)[hkCount]) {
    ReadSettings(IniFile::Load(file), settings, hotKeys);
}

// The file is loaded first so that keys and sections this code does not write survive the save.
void SaveSettings(const std::filesystem::path& file, const Settings& settings,
                  const HotKeyEntry (&hotKeys)[hkCount]) {
    IniFile ini = IniFile::Load(file);
    WriteSettings(ini, settings, hotKeys);
    ini.Save(file);
}

void ReadSettings(const IniFile& ini, Settings& s, HotKeyEntry (&hotKeys)[hkCount]) {
    s.serverIndex = ini.ReadInteger(kSection, "ServerIndex", -1);
    s.userId = ini.ReadString(kSection, "UserID", "");
    // Cut to 8 bits as read.
    s.transDirection = static_cast<std::uint8_t>(ini.ReadInteger(kSection, "TransDirection", 0));
    for (const HotKeyKeys* k : {&kMouse, &kKeyboard, &kLeft, &kRight}) LoadHotKey(ini, *k, hotKeys);
    s.bothLangsInLog = ini.ReadBool(kSection, "BothLangsInLog", false);
    s.keepLog = ini.ReadBool(kSection, "bKeepLog", false);
    s.copyToClipboard = ini.ReadBool(kSection, "CopyToClipboard", false);
    s.askUpdate = ini.ReadBool(kSection, "AskUpdate", true);
    // These two keep the field's current value when absent, so a caller can set its own default
    // before reading.
    s.stayOnTop = ini.ReadBool(kSection, "StayOnTop", s.stayOnTop);
    s.compactMode = ini.ReadBool(kSection, "CompactMode", s.compactMode);
    s.showHint = ini.ReadBool(kSection, "ShowHint", true);
    s.fromRussianAsTranslit = ini.ReadBool(kSection, "FromRussianAsTranslit", false);
    s.toRussianAsTranslit = ini.ReadBool(kSection, "ToRussianAsTranslit", false);
    s.selectedPair = ini.ReadString(kSection, "SelectedPair", "");
    s.left = ini.ReadInteger(kSection, "Left", 200);
    s.top = ini.ReadInteger(kSection, "Top", 150);
    s.compactHeight = ini.ReadInteger(kSection, "CompactHeight", 65);
}

// Keys already in the file are replaced in place; missing ones are appended to the section in the
// order written here, which sets their order in a new file.
void WriteSettings(IniFile& ini, const Settings& s, const HotKeyEntry (&hotKeys)[hkCount]) {
    ini.WriteInteger(kSection, "ServerIndex", s.serverIndex);
    ini.WriteString(kSection, "UserID", s.userId);
    ini.WriteInteger(kSection, "TransDirection", s.transDirection);
    // Right is written before Left, unlike the read order; only the placement of newly added keys
    // depends on it.
    for (const HotKeyKeys* k : {&kMouse, &kKeyboard, &kRight, &kLeft}) SaveHotKey(ini, *k, hotKeys);
    ini.WriteInteger(kSection, "Left", s.left);
    ini.WriteInteger(kSection, "Top", s.top);
    ini.WriteInteger(kSection, "CompactHeight", s.compactHeight);
    ini.WriteInteger(kSection, "TopPanelHeight", s.topPanelHeight);
    ini.WriteBool(kSection, "BothLangsInLog", s.bothLangsInLog);
    ini.WriteBool(kSection, "bKeepLog", s.keepLog);
    ini.WriteBool(kSection, "CopyToClipboard", s.copyToClipboard);
    ini.WriteBool(kSection, "AskUpdate", s.askUpdate);
    ini.WriteBool(kSection, "StayOnTop", s.stayOnTop);
    ini.WriteBool(kSection, "CompactMode", s.compactMode);
    ini.WriteBool(kSection, "ShowHint", s.showHint);
    ini.WriteBool(kSection, "FromRussianAsTranslit", s.fromRussianAsTranslit);
    ini.WriteBool(kSection, "ToRussianAsTranslit", s.toRussianAsTranslit);
    ini.WriteString(kSection, "SelectedPair", s.selectedPair);
}

}  // namespace quill
