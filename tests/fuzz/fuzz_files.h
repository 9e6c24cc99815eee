// A private folder for targets whose parsers read files: one per process, removed at exit.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fuzz {

inline const std::filesystem::path& Folder() {
    static const std::filesystem::path dir = [] {
        // Memory-backed where there is such a folder: every save flushes to disk.
        std::error_code ec;
        const auto base = std::filesystem::is_directory("/dev/shm", ec)
                              ? std::filesystem::path("/dev/shm")
                              : std::filesystem::temp_directory_path();
        std::string pattern = (base / "quillon-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline std::filesystem::path WriteInput(std::string_view name, std::string_view bytes) {
    const std::filesystem::path file = Folder() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                  std::streamsize(bytes.size()));
    return file;
}

// Whether this input also goes through the real files. The round trips run in memory, where
// they cost a fraction of a save (which flushes to disk); one input in kFileShare, picked by
// its bytes, checks that the file forms give what the memory forms gave.
inline constexpr std::uint32_t kFileShare = 64;
inline bool ThroughFile(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h % kFileShare == 0;
}

// Splits the input at a byte that seeds rarely hold, so one input can carry several parts.
inline std::string_view NextPart(std::string_view& rest) {
    const std::size_t cut = rest.find('\x1F');
    std::string_view part = rest.substr(0, cut);
    rest = cut == rest.npos ? std::string_view{} : rest.substr(cut + 1);
    return part;
}

}  // namespace fuzz
