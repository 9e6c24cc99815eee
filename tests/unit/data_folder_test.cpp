// Where settings and lists live: the rule between a portable and an installed copy, and the
// first use of the per-user folder.
#include <gtest/gtest.h>

#include "config_test_util.h"
#include "core/config/data_folder.h"
#include "core/config/settings.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

TEST(DataFolder, MarkerKeepsEverythingBesideTheProgram) {
    test::TempDir tmp;
    const fs::path program = tmp / "Program Files" / "Quillon";
    const fs::path appData = tmp / "AppData" / "Roaming";
    struct Case {
        bool marker;
        fs::path appData;
        fs::path expected;
    } cases[] = {
        {true, appData, program / ""},
        {false, appData, appData / "Quillon" / ""},
        // Without a usable per-user folder the copy behaves as a portable one.
        {false, fs::path(), program / ""},
        {false, fs::path("relative") / "AppData", program / ""},
        {true, fs::path(), program / ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appData.string() + (c.marker ? " with marker" : " without marker"));
        // With or without a trailing separator on the program folder.
        EXPECT_EQ(ChooseDataDir(program, c.marker, c.appData), c.expected);
        EXPECT_EQ(ChooseDataDir(program / "", c.marker, c.appData), c.expected);
    }

    // Every file the program writes follows the chosen folder; the program's own stay put.
    const fs::path data = ChooseDataDir(program, false, appData);
    const Paths p = MakePaths(program / "QuillApp.exe", data);
    EXPECT_EQ(p.programDir, program / "");
    EXPECT_EQ(p.dataDir, data);
    for (const fs::path* f : {&p.settingsFile, &p.serversFile, &p.resourcesFile,
                              &p.languagesFile, &p.tempFile})
        EXPECT_EQ(f->parent_path(), appData / "Quillon") << *f;
    EXPECT_EQ(p.settingsFile.filename(), "QuillApp.ini");
}

TEST(DataFolder, FirstUseCopiesTheDefaultsAndNeverReplacesTheUsersFiles) {
    test::TempDir tmp;
    const fs::path program = tmp / "program", data = tmp / "roaming" / "Quillon";
    fs::create_directories(program);
    test::WriteFile(program / "Servers.ini", "shipped servers");
    test::WriteFile(program / "Translit.ini", "shipped translit");
    test::WriteFile(program / "logo.html", "shipped logo");
    test::WriteFile(program / "QuillApp.ini", "settings beside");
    test::WriteFile(program / "QuillApp.chm", "help");  // the program's own: not copied
    test::WriteFile(program / "Portable.ini", "");

    // The folder is created with its parents; the program's own files stay where they are.
    ASSERT_TRUE(SeedDataDir(program, data, "QuillApp.ini"));
    EXPECT_EQ(ReadWholeFile(data / "Servers.ini"), "shipped servers");
    EXPECT_EQ(ReadWholeFile(data / "QuillApp.ini"), "settings beside");
    EXPECT_FALSE(fs::exists(data / "QuillApp.chm"));
    EXPECT_FALSE(fs::exists(data / "Portable.ini"));
    EXPECT_FALSE(fs::exists(data / "Languages.ini"));  // not shipped: stays missing

    // Later starts: the user's (downloaded or changed) files win; a removed one comes back.
    test::WriteFile(data / "Servers.ini", "downloaded servers");
    test::WriteFile(data / "QuillApp.ini", "changed settings");
    fs::remove(data / "Translit.ini");
    test::WriteFile(program / "Languages.ini", "shipped languages");
    ASSERT_TRUE(SeedDataDir(program, data, "QuillApp.ini"));
    EXPECT_EQ(ReadWholeFile(data / "Servers.ini"), "downloaded servers");
    EXPECT_EQ(ReadWholeFile(data / "QuillApp.ini"), "changed settings");
    EXPECT_EQ(ReadWholeFile(data / "Translit.ini"), "shipped translit");
    EXPECT_EQ(ReadWholeFile(data / "Languages.ini"), "shipped languages");
    EXPECT_EQ(ReadWholeFile(program / "Servers.ini"), "shipped servers");

    // A folder that cannot be made (a file is in its place) is reported, nothing is touched.
    test::WriteFile(tmp / "blocked", "a file");
    EXPECT_FALSE(SeedDataDir(program, tmp / "blocked" / "Quillon", "QuillApp.ini"));
    EXPECT_EQ(ReadWholeFile(tmp / "blocked"), "a file");
}

}  // namespace
}  // namespace quill
