// A private folder per test for the configuration tests, removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "core/support/file_io.h"

namespace quill::test {

// Creates a folder under the system temporary directory, named after the running test plus a
// random number so that repeated runs get different names. When destroyed, it deletes the folder
// with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // Outside a running test current_test_info is null, hence the "test" fallback.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("quillon-" + std::string(info ? info->name() : "test") + "-" +
                std::to_string(rd()));
        std::filesystem::create_directories(dir_);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Copying is deleted because two copies would both remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
};

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quill::test
