// Saving over a file that another program is reading: Windows refuses to replace an open file,
// so the save waits for the reader to let go, and gives up cleanly if it never does.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "core/support/error.h"
#include "core/support/file_io.h"

namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path = fs::temp_directory_path() /
                    ("quillon-replace-" + std::to_string(GetCurrentProcessId()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Opened the way ordinary readers open files: others may read and write, not delete or rename.
HANDLE OpenAsReader(const fs::path& file) {
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(FileReplace, WaitsForABriefReaderAndGivesUpOnOneThatStays) {
    TempFolder folder;
    const fs::path file = folder.path / "Resources.ini";
    std::ofstream(file, std::ios::binary) << "old";
    fs::path temp = file;
    temp += ".saving";

    // A reader that lets go once the new content is waiting beside the file.
    HANDLE reader = OpenAsReader(file);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    auto save = std::async(std::launch::async, [&] { quill::SaveFileAtomic(file, "new"); });
    while (!fs::exists(temp) && save.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        SwitchToThread();
    CloseHandle(reader);
    EXPECT_NO_THROW(save.get());
    EXPECT_EQ(quill::ReadWholeFile(file), "new");

    // A reader that never lets go: a clear error, the old content kept, nothing left beside it.
    reader = OpenAsReader(file);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_THROW(quill::SaveFileAtomic(file, "newer"), quill::Error);
    CloseHandle(reader);
    EXPECT_EQ(quill::ReadWholeFile(file), "new");
    EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
