// Where a copy of the program keeps its settings file and the lists it downloads.
//
// The rule: a program folder that holds the marker file "Portable.ini" is a portable copy and
// keeps everything beside the program. Any other copy (the installed one, whose folder under
// Program Files is not the user's to write) keeps them in "<Application Data>\Quillon"; the
// files shipped beside the program are the defaults that folder starts from.
#pragma once
#include <filesystem>
#include <span>
#include <string_view>

namespace quill {

inline constexpr std::string_view kPortableMarkerName = "Portable.ini";
inline constexpr std::string_view kDataFolderName = "Quillon";

// The folder for settings and lists (ending with a separator). Without a usable per-user
// folder (empty or not absolute) the program folder, as a portable copy would.
std::filesystem::path ChooseDataDir(const std::filesystem::path& programDir, bool portableMarker,
                                    const std::filesystem::path& appDataDir);

// The files the program reads and rewrites at run time, apart from the settings file.
std::span<const std::string_view> DataFileNames();

// Copies the settings file and each of DataFileNames() that lies in `from` and is missing in
// `to`; a file already in `to` is the user's and is never replaced. Files that cannot be copied
// are skipped (the program then goes on with its defaults). Creates `to` when needed; false
// when it cannot.
bool SeedDataDir(const std::filesystem::path& from, const std::filesystem::path& to,
                 const std::filesystem::path& settingsFileName);

}  // namespace quill
