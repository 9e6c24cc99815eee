// Whole-file reads and atomic saves, including the replacement of an existing file on Windows.
#include <gtest/gtest.h>

#include "config_test_util.h"
#include "core/support/error.h"
#include "core/support/file_io.h"

namespace quill {
namespace {

// A missing path and a folder both read as an empty string rather than failing. A file holding a
// zero byte, CR LF and 0xFF comes back byte for byte, so reading is binary and does not stop at
// the zero.
TEST(FileIo, ReadsMissingOrUnreadableAsEmpty) {
    test::TempDir dir;
    EXPECT_EQ(ReadWholeFile(dir / "missing.ini"), "");
    EXPECT_EQ(ReadWholeFile(dir.path()), "");
    // The explicit length 6 keeps the embedded zero; built from the literal alone, the string
    // would end after "a".
    const std::string bytes("a\0b\r\n\xFF", 6);
    test::WriteFile(dir / "f.ini", bytes);
    EXPECT_EQ(ReadWholeFile(dir / "f.ini"), bytes);
}

TEST(FileIo, SaveReplacesExistingFileAndLeavesNoTemporary) {
    test::TempDir dir;
    const auto file = dir / "Servers.ini";
    // The old text is longer than both new ones, so a save that wrote in place without truncating
    // would leave a tail behind and fail the read below.
    test::WriteFile(file, "old content that is longer");
    SaveFileAtomic(file, "new");
    SaveFileAtomic(file, "newer");
    EXPECT_EQ(ReadWholeFile(file), "newer");
    // A single entry left in the folder shows that no temporary file survives the two saves.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(FileIo, NonAsciiFolder) {
    test::TempDir dir;
    const auto folder = dir.path() / std::filesystem::path(u8"Программа Ölçü");
    std::filesystem::create_directory(folder);
    SaveFileAtomic(folder / "QuillApp.ini", "[Params]\r\n");
    EXPECT_EQ(ReadWholeFile(folder / "QuillApp.ini"), "[Params]\r\n");
}

TEST(FileIo, RefusedWriteRaisesAndKeepsTheOldFile) {
    test::TempDir dir;
    const auto nowhere = dir / "no such folder" / "QuillApp.ini";
    try {
        SaveFileAtomic(nowhere, "x");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + PathText(nowhere));
    }

    // The temporary file cannot be created: the target stays as it was.
    const auto file = dir / "Languages.ini";
    test::WriteFile(file, "old");
    // The save's temporary is expected at the target's name plus ".saving"; a folder in that place
    // makes creating it fail.
    auto blocked = file;
    blocked += ".saving";
    std::filesystem::create_directory(blocked);
    EXPECT_THROW(SaveFileAtomic(file, "new"), Error);
    EXPECT_EQ(ReadWholeFile(file), "old");

    // The target cannot be replaced: no temporary file is left behind.
    const auto folder = dir / "folder.ini";
    std::filesystem::create_directory(folder);
    // The entry inside keeps the folder from being replaced by a file, so the save fails at its
    // last step.
    std::filesystem::create_directory(folder / "inside");
    EXPECT_THROW(SaveFileAtomic(folder, "new"), Error);
    auto temp = folder;
    temp += ".saving";
    EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
}  // namespace quill
