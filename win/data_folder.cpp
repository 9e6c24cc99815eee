/*
 * Decides where this copy keeps its data. It stays beside the program when the portable marker
 * file is there; otherwise it goes to the roaming application data folder, seeded with the shipped
 * defaults, and falls back to the program folder when seeding fails.
 */
#include "win/data_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <system_error>

#include "core/config/data_folder.h"

namespace quill {
namespace fs = std::filesystem;

namespace {
fs::path RoamingAppData() {
    wchar_t path[MAX_PATH] = {};
    // A failed lookup gives an empty path.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return fs::path(path);
}
}  // namespace

Paths ProgramPaths(const fs::path& programFile) {
    // Appending "" leaves the folder with a trailing separator.
    const fs::path programDir = programFile.parent_path() / "";
    std::error_code ec;
    const bool portable = fs::is_regular_file(programDir / kPortableMarkerName, ec);
    fs::path dataDir =
        ChooseDataDir(programDir, portable, portable ? fs::path() : RoamingAppData());
    fs::path settingsName = programFile.filename();
    settingsName.replace_extension(".ini");
    if (dataDir != programDir && !SeedDataDir(programDir, dataDir, settingsName))
        dataDir = programDir;
    return MakePaths(programFile, dataDir);
}

}  // namespace quill
