// The two kinds of copy: a portable one keeps settings and lists beside it, an installed one
// (set up by the real installer, silently) in the user's Quillon folder, which its uninstaller
// leaves behind.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include "tests/e2e/program.h"

namespace e2e {
namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillon";

fs::path Folder(int csidl) {
    wchar_t dir[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, dir);
    return dir;
}

fs::path UserDataDir() { return Folder(CSIDL_APPDATA) / L"Quillon"; }

std::optional<std::wstring> RegText(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

bool UninstallKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

struct Link {
    std::wstring path, workingDir, description, icon;
};

// What a shell link file holds, read the way the shell reads it.
std::optional<Link> ReadLink(const fs::path& file) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return std::nullopt;
    std::optional<Link> result;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        if (SUCCEEDED(persist->Load(file.wstring().c_str(), STGM_READ))) {
            wchar_t path[MAX_PATH] = {}, dir[MAX_PATH] = {}, text[MAX_PATH] = {},
                    icon[MAX_PATH] = {};
            int iconIndex = -1;
            link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH);
            link->GetWorkingDirectory(dir, MAX_PATH);
            link->GetDescription(text, MAX_PATH);
            link->GetIconLocation(icon, MAX_PATH, &iconIndex);
            result = Link{path, dir, text, std::wstring(icon) + L"," + std::to_wstring(iconIndex)};
        }
        persist->Release();
    }
    link->Release();
    return result;
}

struct WindowSearch {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MatchMainWindow(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<WindowSearch*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (pid != s->pid || std::wstring(cls) != L"TFRM_Main") return TRUE;
    s->found = w;
    return FALSE;
}

// A Startup-folder style link to `target`, as another copy's Options dialog would leave it.
bool WriteLink(const fs::path& file, const fs::path& target) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    link->SetPath(target.wstring().c_str());
    IPersistFile* persist = nullptr;
    bool saved = SUCCEEDED(link->QueryInterface(IID_IPersistFile,
                                                reinterpret_cast<void**>(&persist))) &&
                 SUCCEEDED(persist->Save(file.wstring().c_str(), TRUE));
    if (persist) persist->Release();
    link->Release();
    return saved;
}

HWND MainWindowOf(const Process& p) {
    WindowSearch search{p.Id(), nullptr};
    EnumWindows(MatchMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Starts the program and waits until its start-up has saved the settings file `ini`.
Process StartUntilSaved(const fs::path& exe, const fs::path& ini) {
    std::error_code ec;
    fs::remove(ini, ec);
    Process p = Process::Start(exe, L"");
    EXPECT_TRUE(WaitFor([&] { return MainWindowOf(p) != nullptr; }, 20s)) << "no main window";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(ini); }, 20s)) << "not saved: " << ini;
    return p;
}

// Moves the window (a setting the program keeps) and ends the program with "closeall".
void MoveAndClose(const fs::path& exe, Process& running, int left) {
    SetWindowPos(MainWindowOf(running), nullptr, left, 260, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(Process::Start(exe, L"closeall").WaitExit(15s), 0u);
    EXPECT_EQ(running.WaitExit(15s), 0u);
}

TEST(Install, PortableCopyKeepsItsFilesBesideItAndAnUnmarkedOneMovesThemToTheUserFolder) {
    std::error_code ec;
    fs::remove_all(UserDataDir(), ec);
    Program app;
    ASSERT_TRUE(fs::exists(app.File("Portable.ini")));
    const fs::path exe = app.File("QuillApp.exe");

    Process first = StartUntilSaved(exe, app.File("QuillApp.ini"));
    MoveAndClose(exe, first, 251);
    EXPECT_EQ(IniValue(ReadFile(app.File("QuillApp.ini")), "Left"), "251");
    EXPECT_FALSE(fs::exists(UserDataDir())) << "a portable copy wrote outside its folder";

    // Without the marker the same folder is an installed copy: what the user had beside the
    // program is where the copy starts from, and the program folder is no longer written.
    fs::remove(app.File("Portable.ini"));
    const std::string beside = ReadFile(app.File("QuillApp.ini"));
    Process second = StartUntilSaved(exe, UserDataDir() / "QuillApp.ini");
    EXPECT_EQ(IniValue(ReadFile(UserDataDir() / "QuillApp.ini"), "Left"), "251");
    MoveAndClose(exe, second, 252);
    EXPECT_EQ(IniValue(ReadFile(UserDataDir() / "QuillApp.ini"), "Left"), "252");
    EXPECT_EQ(ReadFile(app.File("QuillApp.ini")), beside);
    for (const char* list : {"Servers.ini", "Resources.ini", "Languages.ini", "Translit.ini",
                             "ad.html", "logo.html"})
        EXPECT_EQ(ReadFile(UserDataDir() / list), ReadFile(app.File(list))) << list;
    fs::remove_all(UserDataDir(), ec);
}

TEST(Install, SilentSetupRunAndUninstall) {
    std::error_code ec;
    fs::remove_all(UserDataDir(), ec);
    const fs::path setup = QUILLON_SETUP;
    const fs::path folder = Folder(CSIDL_PROGRAM_FILES) / L"Quillon";
    const fs::path exe = folder / L"QuillApp.exe";
    const fs::path menuLink = Folder(CSIDL_COMMON_PROGRAMS) / L"Quillon.lnk";
    const fs::path startupLink = Folder(CSIDL_STARTUP) / L"Quillon.lnk";
    fs::remove(startupLink, ec);

    ASSERT_EQ(Process::Start(setup, L"/S /AUTOSTART").WaitExit(120s), 0u);
    ASSERT_TRUE(fs::exists(exe));
    EXPECT_TRUE(fs::exists(folder / L"Sysapi.dll"));
    EXPECT_TRUE(fs::exists(folder / L"Servers.ini"));
    EXPECT_TRUE(fs::exists(folder / L"QuillApp.chm"));
    EXPECT_FALSE(fs::exists(folder / L"Portable.ini"));

    // The uninstall entry: name without a maker, version, size, icon, how to remove it.
    EXPECT_EQ(RegText(L"DisplayName"), L"Quillon");
    EXPECT_EQ(RegText(L"DisplayVersion"), L"" QUILLON_VERSION);
    EXPECT_EQ(RegText(L"Publisher"), std::nullopt);
    EXPECT_EQ(RegText(L"DisplayIcon"), exe.wstring() + L",0");
    EXPECT_EQ(RegText(L"QuietUninstallString"), L"\"" + (folder / L"Uninstall.exe").wstring() + L"\" /S");
    DWORD size = 0, bytes = sizeof size;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, L"EstimatedSize", RRF_RT_REG_DWORD,
                           nullptr, &size, &bytes), ERROR_SUCCESS);
    EXPECT_GT(size, 100u);  // KB

    // The Start-menu shortcut, and the Startup one as the Options dialog makes it.
    auto menu = ReadLink(menuLink);
    ASSERT_TRUE(menu);
    EXPECT_EQ(fs::path(menu->path), exe);
    auto startup = ReadLink(startupLink);
    ASSERT_TRUE(startup);
    EXPECT_EQ(fs::path(startup->path), exe);
    EXPECT_EQ(fs::path(startup->workingDir) / "", folder / "");
    EXPECT_EQ(startup->description, L"Quillon");
    EXPECT_EQ(startup->icon, exe.wstring() + L",0");

    // The installed copy writes into the user's folder, starting from the shipped lists.
    const fs::path ini = UserDataDir() / "QuillApp.ini";
    Process first = StartUntilSaved(exe, ini);
    MoveAndClose(exe, first, 253);
    EXPECT_EQ(IniValue(ReadFile(ini), "Left"), "253");
    EXPECT_FALSE(fs::exists(folder / L"QuillApp.ini"));
    EXPECT_EQ(ReadFile(UserDataDir() / "Servers.ini"), ReadFile(folder / "Servers.ini"));

    // Uninstalling while the program runs: it is asked to end (and saves), then everything the
    // setup made goes; the user's folder stays. The uninstaller continues from a copy of itself,
    // so the end is the folder's going.
    Process running = StartUntilSaved(exe, ini);
    SetWindowPos(MainWindowOf(running), nullptr, 254, 260, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(Process::Start(folder / L"Uninstall.exe", L"/S").WaitExit(30s), 0u);
    EXPECT_EQ(running.WaitExit(60s), 0u);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(folder); }, 60s)) << "program folder stays";
    EXPECT_TRUE(WaitFor([&] { return !UninstallKeyExists(); }, 30s));
    EXPECT_FALSE(fs::exists(menuLink));
    EXPECT_FALSE(fs::exists(startupLink));
    EXPECT_EQ(IniValue(ReadFile(ini), "Left"), "254");
    EXPECT_TRUE(fs::exists(UserDataDir() / "Servers.ini"));
    fs::remove_all(UserDataDir(), ec);
}

TEST(Install, SetupIntoAPortableFolderCarriesItsFilesAndUninstallTakesOnlyItsOwn) {
    std::error_code ec;
    fs::remove_all(UserDataDir(), ec);
    Program portable, other;
    WriteFile(portable.File("QuillApp.ini"), "[Params]\r\nLeft=255\r\n");
    WriteFile(portable.File("Servers.ini"), "downloaded servers");
    WriteFile(portable.File("notes.txt"), "the user's");
    // The Startup link of another portable copy has the same name; it is not this copy's.
    const fs::path startupLink = Folder(CSIDL_STARTUP) / L"Quillon.lnk";
    ASSERT_TRUE(WriteLink(startupLink, other.File("QuillApp.exe")));

    // Installed over the portable copy: what the user had there moves to the user's folder
    // before the shipped files replace it, and the folder is a portable one no longer.
    const fs::path folder = portable.Dir();
    ASSERT_EQ(Process::Start(QUILLON_SETUP, L"/S /D=" + folder.wstring()).WaitExit(120s), 0u);
    EXPECT_FALSE(fs::exists(portable.File("Portable.ini")));
    EXPECT_EQ(RegText(L"InstallLocation"), folder.wstring());
    EXPECT_EQ(ReadFile(UserDataDir() / "QuillApp.ini"), "[Params]\r\nLeft=255\r\n");
    EXPECT_EQ(ReadFile(UserDataDir() / "Servers.ini"), "downloaded servers");
    EXPECT_EQ(ReadFile(portable.File("Servers.ini")), ReadFile(fs::path(QUILLON_DIST) / "Servers.ini"));

    // The uninstaller removes what the setup put there and nothing else.
    ASSERT_EQ(Process::Start(portable.File("Uninstall.exe"), L"/S").WaitExit(30s), 0u);
    EXPECT_TRUE(WaitFor([&] { return !UninstallKeyExists(); }, 60s));
    EXPECT_FALSE(fs::exists(portable.File("QuillApp.exe")));
    EXPECT_FALSE(fs::exists(portable.File("Uninstall.exe")));
    EXPECT_EQ(ReadFile(portable.File("notes.txt")), "the user's");
    EXPECT_EQ(ReadFile(portable.File("QuillApp.ini")), "[Params]\r\nLeft=255\r\n");
    auto link = ReadLink(startupLink);
    ASSERT_TRUE(link) << "another copy's Startup link was removed";
    EXPECT_EQ(fs::path(link->path), other.File("QuillApp.exe"));
    fs::remove(startupLink, ec);
    fs::remove_all(UserDataDir(), ec);
}

}  // namespace
}  // namespace e2e
