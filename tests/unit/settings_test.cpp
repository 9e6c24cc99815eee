// Settings: defaults, stored forms of the modifier sets and what a save writes.
#include <gtest/gtest.h>

#include "config_test_util.h"
#include "core/config/settings.h"

namespace quill {
namespace {

// Settings together with the hot key array, zero-initialised, so each test loads into fresh
// storage.
struct Loaded {
    Settings settings;
    HotKeyEntry hotKeys[hkCount] = {};
};

// The bits are remapped one by one, so combinations follow: stored 5 (Alt+Shift) gives 2 + 1 = 3
// in memory, and 3 maps back to 5.
TEST(Settings, ModifierEncodings) {
    // Stored Alt = 1, Ctrl = 2, Shift = 4; in memory Shift = 1, Alt = 2, Ctrl = 4.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 1},
                                         {5, 3}, {6, 5}, {7, 7}};
    for (auto [stored, memory] : cases) {
        EXPECT_EQ(ModifiersFromStored(stored), memory) << stored;
        EXPECT_EQ(ModifiersToStored(static_cast<std::uint8_t>(memory)), stored) << memory;
    }
    // Bits outside the low three are dropped both ways: 8|16|-256 sets none of bits 0-2, and 0xF8
    // clears them all.
    EXPECT_EQ(ModifiersFromStored(8 | 16 | -256), 0);
    EXPECT_EQ(ModifiersToStored(0xF8), 0);
}

TEST(Settings, DefaultsWithoutFile) {
    test::TempDir dir;
    Loaded l;
    // With no file, the values already in the fields survive as the defaults, so the preset true
    // and 99 must come back.
    l.settings.stayOnTop = true;  // the field's value is the default of its key
    l.settings.topPanelHeight = 99;
    LoadSettings(dir / "QuillApp.ini", l.settings, l.hotKeys);
    const Settings& s = l.settings;
    EXPECT_EQ(s.serverIndex, -1);
    EXPECT_EQ(s.left, 200);
    EXPECT_EQ(s.top, 150);
    EXPECT_EQ(s.compactHeight, 65);
    EXPECT_EQ(s.topPanelHeight, 99);
    EXPECT_TRUE(s.stayOnTop);
    EXPECT_FALSE(s.compactMode);
    EXPECT_TRUE(s.showHint);
    EXPECT_TRUE(s.askUpdate);
    EXPECT_FALSE(s.keepLog || s.bothLangsInLog || s.copyToClipboard);
    EXPECT_FALSE(s.fromRussianAsTranslit || s.toRussianAsTranslit);
    EXPECT_EQ(s.userId, "");
    EXPECT_EQ(s.selectedPair, "");
    // The default keys in array order: vk 0 with Alt, 49 with Alt, 37 with Ctrl, 39 with Ctrl.
    const HotKeyEntry expected[hkCount] = {{0, ssAlt}, {49, ssAlt}, {37, ssCtrl}, {39, ssCtrl}};
    for (int i = 0; i < hkCount; ++i) {
        // Unary + promotes the byte fields, so failures print numbers, not characters.
        EXPECT_EQ(+l.hotKeys[i].vk, +expected[i].vk) << i;
        EXPECT_EQ(+l.hotKeys[i].shift, +expected[i].shift) << i;
    }
}

// Traced: stored 6 (Ctrl+Shift) gives ssShift|ssCtrl, 8 has no known bit and gives 0, 65601 =
// 0x10041 keeps its low 16 bits as 65, "yes" is not a number and reads false, 2 reads true, " 12 "
// is trimmed, "1e3" is no integer so -1 stays, the quotes go but the blanks inside stay, and 257
// keeps its low byte, 1.
TEST(Settings, StoredValuesAndTheirWayBack) {
    test::TempDir dir;
    const auto file = dir / "QuillApp.ini";
    test::WriteFile(file,
                    "[Params]\n"
                    "Keyboard_Modifiers=6\n"
                    "Mouse_Modifiers=8\n"
                    "Keyboard_VK=65601\n"
                    "StayOnTop=yes\n"
                    "CompactMode=2\n"
                    "Left=-5000\n"
                    "Top= 12 \n"
                    "TopPanelHeight=77\n"
                    "ServerIndex=1e3\n"
                    "UserID=\"  id 42 \"\n"
                    "SelectedPair=English - Russian\n"
                    "TransDirection=257\n");
    Loaded l;
    LoadSettings(file, l.settings, l.hotKeys);
    EXPECT_EQ(+l.hotKeys[hkKeyboard].shift, ssShift | ssCtrl);
    EXPECT_EQ(+l.hotKeys[hkMouse].shift, 0);
    EXPECT_EQ(+l.hotKeys[hkKeyboard].vk, 65);  // cut to 16 bits
    EXPECT_FALSE(l.settings.stayOnTop);
    EXPECT_TRUE(l.settings.compactMode);
    EXPECT_EQ(l.settings.left, -5000);
    EXPECT_EQ(l.settings.top, 12);
    EXPECT_EQ(l.settings.topPanelHeight, 0);  // written, never read
    EXPECT_EQ(l.settings.serverIndex, -1);
    EXPECT_EQ(l.settings.userId, "  id 42 ");
    EXPECT_EQ(l.settings.selectedPair, "English - Russian");
    EXPECT_EQ(l.settings.transDirection, 1);

    // Set here to show that a save writes the field even though a load ignores it.
    l.settings.topPanelHeight = 140;
    SaveSettings(file, l.settings, l.hotKeys);
    Loaded again;
    LoadSettings(file, again.settings, again.hotKeys);
    EXPECT_EQ(again.settings.userId, "  id 42 ");
    EXPECT_EQ(again.settings.left, -5000);
    const std::string saved = ReadWholeFile(file);
    // The saved file uses CRLF and the stored encodings: modifiers 6 again, mouse 0, VK 65.
    for (const char* line : {"Keyboard_Modifiers=6\r\n", "Mouse_Modifiers=0\r\n",
                             "Keyboard_VK=65\r\n", "TopPanelHeight=140\r\n", "StayOnTop=0\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
}

// The leading comment, the unknown key Custom and the [Extra] section are kept in place; the known
// keys follow Custom in a fixed order, and every LF becomes CRLF.
TEST(Settings, SaveWritesEveryKeyInOrderAndKeepsUnknownOnes) {
    test::TempDir dir;
    const auto file = dir / "QuillApp.ini";
    test::WriteFile(file, "; mine\n[Params]\nCustom=1\n[Extra]\nY=2\n");
    Loaded l;
    // Loading a missing file gives the defaults written below.
    LoadSettings(dir / "none.ini", l.settings, l.hotKeys);
    l.settings.userId = "u1";
    l.settings.keepLog = true;
    SaveSettings(file, l.settings, l.hotKeys);
    EXPECT_EQ(ReadWholeFile(file),
              "; mine\r\n[Params]\r\nCustom=1\r\n"
              "ServerIndex=-1\r\nUserID=u1\r\nTransDirection=0\r\n"
              "Mouse_Modifiers=1\r\nKeyboard_VK=49\r\nKeyboard_Modifiers=1\r\n"
              "Right_VK=39\r\nRight_Modifiers=2\r\nLeft_VK=37\r\nLeft_Modifiers=2\r\n"
              "Left=200\r\nTop=150\r\nCompactHeight=65\r\nTopPanelHeight=0\r\n"
              "BothLangsInLog=0\r\nbKeepLog=1\r\nCopyToClipboard=0\r\nAskUpdate=1\r\n"
              "StayOnTop=0\r\nCompactMode=0\r\nShowHint=1\r\n"
              "FromRussianAsTranslit=0\r\nToRussianAsTranslit=0\r\nSelectedPair=\r\n"
              "[Extra]\r\nY=2\r\n");
}

// The program's file name is replaced by fixed names in the same folder.
TEST(Settings, PathsLieBesideTheProgram) {
    const auto dir = std::filesystem::path("some") / "folder";
    const Paths p = MakePaths(dir / "QuillApp.exe");
    EXPECT_EQ(p.settingsFile, dir / "QuillApp.ini");
    EXPECT_EQ(p.serversFile, dir / "Servers.ini");
    EXPECT_EQ(p.resourcesFile, dir / "Resources.ini");
    EXPECT_EQ(p.languagesFile, dir / "Languages.ini");
    EXPECT_EQ(p.tempFile, dir / "File.tmp");
    EXPECT_EQ(p.programDir / "x", dir / "x");
    // programDir ends with a separator, so filename() is empty and the / above still joins
    // correctly.
    EXPECT_TRUE(p.programDir.filename().empty());  // ends with a separator
}

}  // namespace
}  // namespace quill
