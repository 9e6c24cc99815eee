// The user's settings (section "Params" of the settings file beside the program) and the
// locations of the program's files.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/shell/sys_params.h"

namespace quill {

class IniFile;

inline constexpr std::string_view kHelpFileName = "QuillApp.chm";
inline constexpr std::string_view kProgramFileName = "QuillApp.exe";
inline constexpr std::string_view kAllowedApplications = "";
// Sent with every translation request as "appid": one decimal digit, which servers check.
inline constexpr std::string_view kApplicationId = "3";

struct Paths {
    std::filesystem::path programDir;  // ends with a separator
    std::filesystem::path dataDir;     // settings and lists; ends with a separator
    std::filesystem::path settingsFile;
    std::filesystem::path serversFile;
    std::filesystem::path resourcesFile;
    std::filesystem::path languagesFile;
    std::filesystem::path tempFile;  // download target
};

// The settings file is named after the program file; it, the lists and the download target lie
// in dataDir (core/config/data_folder.h decides it), beside the program when none is given.
Paths MakePaths(const std::filesystem::path& programFile);
Paths MakePaths(const std::filesystem::path& programFile, const std::filesystem::path& dataDir);

// Text values are 8-bit as stored in the file.
struct Settings {
    std::int32_t serverIndex = -1;
    std::string userId;
    std::uint8_t transDirection = 0;  // 1 = left to right language of the pair
    bool bothLangsInLog = false;
    bool keepLog = false;  // "bKeepLog"
    bool copyToClipboard = false;
    bool askUpdate = true;
    bool stayOnTop = false;    // applied by the main window
    bool compactMode = false;  // applied by the main window
    bool showHint = true;
    bool fromRussianAsTranslit = false;
    bool toRussianAsTranslit = false;
    std::string selectedPair;
    std::int32_t left = 200;
    std::int32_t top = 150;
    std::int32_t compactHeight = 65;
    std::int32_t topPanelHeight = 0;  // written at every save, never read
};

// The file holds Alt = 1, Ctrl = 2, Shift = 4; memory holds ShiftBits. Other bits are dropped.
std::uint8_t ModifiersFromStored(std::int32_t stored);
std::int32_t ModifiersToStored(std::uint8_t shift);

// Missing file, key or unparsable value gives the default; "StayOnTop" and "CompactMode"
// default to the values the fields hold. The hot keys go straight into the shared record.
void LoadSettings(const std::filesystem::path& file, Settings& settings,
                  HotKeyEntry (&hotKeys)[hkCount]);

// Writes every key into the file's current content, keeping keys it does not know, and
// replaces the file in one step. Throws quill::Error("Unable to write to <path>").
void SaveSettings(const std::filesystem::path& file, const Settings& settings,
                  const HotKeyEntry (&hotKeys)[hkCount]);

// The same on a file already in memory; the two above are these plus the file's read and save.
void ReadSettings(const IniFile& ini, Settings& settings, HotKeyEntry (&hotKeys)[hkCount]);
void WriteSettings(IniFile& ini, const Settings& settings, const HotKeyEntry (&hotKeys)[hkCount]);

}  // namespace quill
