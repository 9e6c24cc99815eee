// Key names and hot-key text, paths, and the Startup-folder shortcut.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <thread>

#include "win/helpers.h"
#include "win/startup_shortcut.h"
#include "win/text.h"
#include "core/shell/sys_params.h"

namespace quill {
namespace {

// Builds the reference name straight from the system. MapVirtualKeyW gives the scan code, which
// GetKeyNameTextW expects in bits 16 to 23 of its argument, and bit 24 marks an extended key. If
// the call fails it returns 0, and the result is an empty string.
std::wstring SystemKeyName(UINT vk, bool extended) {
    wchar_t name[64] = {};
    LONG arg = static_cast<LONG>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16);
    if (extended) arg |= 0x1000000;
    int n = GetKeyNameTextW(arg, name, 64);
    return std::wstring(name, n > 0 ? static_cast<size_t>(n) : 0);
}

// Each case pairs a key with the flag the system needs to produce the same name. VK_SPACE (0x20)
// and VK_HELP (0x2F) sit just outside the VK_PRIOR to VK_DELETE range, one on each side, so both
// edges of the range are checked.
TEST(KeyNames, ExtendedFlagOnlyForPageUpThroughDelete) {
    struct Case {
        UINT vk;
        bool extended;
    } cases[] = {{VK_SPACE, false}, {VK_PRIOR, true}, {VK_LEFT, true}, {VK_INSERT, true},
                 {VK_DELETE, true}, {VK_HELP, false}, {VK_LWIN, false}, {'A', false},
                 {VK_F5, false}};
    for (const auto& c : cases)
        EXPECT_EQ(GetKeyDisplayName(c.vk), SystemKeyName(c.vk, c.extended)) << "vk " << c.vk;
    // The flag matters: Delete is named differently from its number-pad twin.
    EXPECT_NE(GetKeyDisplayName(VK_DELETE), SystemKeyName(VK_DELETE, false));
    // Without this check, the EXPECT_NE above would also pass if GetKeyDisplayName returned an
    // empty string.
    EXPECT_FALSE(GetKeyDisplayName(VK_DELETE).empty());
}

TEST(KeyNames, ShortcutTextUsesTheLayoutNames) {
    std::wstring shift = GetKeyDisplayName(VK_SHIFT), ctrl = GetKeyDisplayName(VK_CONTROL),
                 alt = GetKeyDisplayName(VK_MENU), f5 = GetKeyDisplayName(VK_F5);
    // If the layout gave no names, the equalities below could hold between empty strings, so the
    // test stops here instead.
    ASSERT_FALSE(shift.empty());
    EXPECT_EQ(ShortcutToText(0, 0), L"");
    // Modifiers always come out as Shift, Ctrl, Alt, then the key, joined by "+", whatever order
    // the flags are combined in. A zero key with a modifier yields the modifier name alone.
    EXPECT_EQ(ShortcutToText(VK_F5, ssShift | ssCtrl), shift + L"+" + ctrl + L"+" + f5);
    EXPECT_EQ(ShortcutToText(0, ssAlt), alt);
    EXPECT_EQ(ShortcutToText(VK_F5, ssAlt | ssCtrl | ssShift),
              shift + L"+" + ctrl + L"+" + alt + L"+" + f5);
}

// An empty path stays empty rather than becoming a lone backslash, and a path that already ends in
// one gets no second backslash.
TEST(Paths, WithTrailingBackslash) {
    EXPECT_EQ(WithTrailingBackslash(L""), L"");
    EXPECT_EQ(WithTrailingBackslash(L"C:\\Quill"), L"C:\\Quill\\");
    EXPECT_EQ(WithTrailingBackslash(L"C:\\Quill\\"), L"C:\\Quill\\");
}

// Gives each test an apartment-threaded COM initialisation, and every SetUp is matched by a
// CoUninitialize in TearDown.
class ComFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }
};

using StartupShortcut = ComFixture;

TEST_F(StartupShortcut, CreateLoadBackAndDelete) {
    std::wstring folder = GetStartupFolder();
    ASSERT_FALSE(folder.empty());
    // The folder comes back without a trailing backslash, which is why the shortcut path below is
    // joined with "\\".
    EXPECT_NE(folder.back(), L'\\');
    ASSERT_NE(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);

    // The non-ASCII characters check that the name keeps its wide characters all the way into the
    // file name and the description.
    const std::wstring name = L"Quill T\u00ebst \u0416";  // non-ASCII names must survive
    const std::wstring target = ModulePath();
    // Deleting first clears any leftover from an earlier run, so the existence check starts from
    // false.
    DeleteStartupShortcut(name);
    ASSERT_FALSE(StartupShortcutExists(name));

    CreateStartupShortcut(name, target);
    ASSERT_TRUE(StartupShortcutExists(name));
    EXPECT_NE(GetFileAttributesW((folder + L"\\" + name + L".lnk").c_str()),
              INVALID_FILE_ATTRIBUTES);

    // Reads the .lnk back through a separate shell link object, so the stored target, working
    // directory, description and icon are checked independently of the code that wrote them.
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    EXPECT_TRUE(SUCCEEDED(file->Load(StartupShortcutPath(name).c_str(), STGM_READ)));
    // One buffer serves every getter below, and each call overwrites what the previous one left.
    wchar_t text[MAX_PATH] = {};
    link->GetPath(text, MAX_PATH, nullptr, 0);
    EXPECT_EQ(std::wstring(text), target);
    link->GetWorkingDirectory(text, MAX_PATH);
    EXPECT_EQ(std::wstring(text), ModuleDir());
    link->GetDescription(text, MAX_PATH);
    EXPECT_EQ(std::wstring(text), name);
    int icon = -1;
    link->GetIconLocation(text, MAX_PATH, &icon);
    EXPECT_EQ(std::wstring(text), target);
    EXPECT_EQ(icon, 0);
    file->Release();
    link->Release();

    // Creating over an existing shortcut must succeed, and deleting one that is already gone must
    // not throw.
    CreateStartupShortcut(name, target);  // an existing shortcut is overwritten
    DeleteStartupShortcut(name);
    EXPECT_FALSE(StartupShortcutExists(name));
    EXPECT_NO_THROW(DeleteStartupShortcut(name));
}

// A fresh std::thread has never initialised COM, so this passes only if the shortcut functions
// manage COM themselves.
TEST(StartupShortcutCom, WorksWithoutCallerInitialisingCom) {
    const std::wstring name = L"QuillNoCom";
    std::string failure;
    bool existed = false;
    std::thread worker([&] {
        // An exception escaping a std::thread would call std::terminate, so errors are caught and
        // turned into text that the main thread can check.
        try {
            CreateStartupShortcut(name, ModulePath());
            existed = StartupShortcutExists(name);
            DeleteStartupShortcut(name);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    worker.join();
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(existed);
    // This runs on the main thread, after the worker has finished.
    EXPECT_FALSE(StartupShortcutExists(name));
}

}  // namespace
}  // namespace quill
