/*
 * Decides where settings and downloaded lists live and fills that folder from the files shipped
 * beside the program. ChooseDataDir picks the folder; SeedDataDir then copies the settings file
 * and each name from DataFileNames into it, never replacing a file already there.
 */
#include "core/config/data_folder.h"

#include <array>
#include <system_error>

namespace quill {
namespace fs = std::filesystem;

fs::path ChooseDataDir(const fs::path& programDir, bool portableMarker, const fs::path& appDataDir) {
    // Appending an empty path adds a trailing separator: "C:\App" becomes "C:\App\".
    if (portableMarker || appDataDir.empty() || !appDataDir.is_absolute()) return programDir / "";
    return appDataDir / kDataFolderName / "";
}

std::span<const std::string_view> DataFileNames() {
    // The lists, the transliteration table and the local pages with their pictures.
    static constexpr std::array<std::string_view, 10> kNames{
        "Servers.ini", "Resources.ini", "Languages.ini", "Translit.ini", "ad.html",
        "ad.gif",      "ad.jpg",        "logo.html",     "logo.gif",     "logo.jpg"};
    return kNames;
}

bool SeedDataDir(const fs::path& from, const fs::path& to, const fs::path& settingsFileName) {
    std::error_code ec;
    fs::create_directories(to, ec);
    // An error from create_directories is ignored; only whether `to` ends up a directory decides
    // the result.
    if (!fs::is_directory(to, ec)) return false;
    auto seed = [&](const fs::path& name) {
        const fs::path source = from / name, target = to / name;
        // An error from the existence check skips the file as well.
        if (!fs::is_regular_file(source, ec) || fs::exists(target, ec) || ec) return;
        // skip_existing: a file that appeared meanwhile is still never replaced.
        fs::copy_file(source, target, fs::copy_options::skip_existing, ec);
    };
    seed(settingsFileName);
    for (std::string_view name : DataFileNames()) seed(name);
    return true;
}

}  // namespace quill
