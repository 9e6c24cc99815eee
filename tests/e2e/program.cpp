/*
 * Runs a throwaway copy of the program and reads back what it does. Each Program copies the
 * distribution folder into a fresh temporary directory, starts QuillApp.exe there through Process,
 * and finds the main window by enumerating top-level windows. Every wait goes through WaitFor,
 * which polls a condition while pumping this thread's messages. Settings are read back as raw INI
 * text with ReadFile and IniValue. To reach the hook record, the record's offset inside a locally
 * loaded Sysapi.dll is added to that module's base in the running program, and the memory there is
 * read or written across processes.
 */
#include "tests/e2e/program.h"

#include <psapi.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace e2e {

// The condition is checked before the deadline, so it is always evaluated at least once, even with
// a zero timeout. Each round then sleeps at most 20 ms, or less when input arrives, which bounds
// how late a condition that has become true is noticed.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        MSG msg;
        // Dispatching here keeps windows owned by the test thread answering their messages while
        // it waits.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Binary mode keeps the \r\n line ends as written, and IniValue trims them later; a missing file
// gives an empty string rather than an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Any existing file is truncated; a failed open or write throws with the path in the message.
void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The key and its '=' must start the line, so a key that is a prefix of another one, such as Left
// against LeftX, does not match. Sections are not consulted, and the first matching line wins.
// Example: for "Top=700\r\n" and key "Top", the line starts with "Top=" and "700" is returned.
std::optional<std::string> IniValue(const std::string& ini, const std::string& key) {
    std::istringstream lines(ini);
    std::string line;
    while (std::getline(lines, line)) {
        // Drops the \r that getline leaves behind from CRLF line ends, so values do not carry it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// Takes over both handles and empties the source, so the source's destructor closes nothing.
Process::Process(Process&& o) noexcept : pi_(o.pi_) { o.pi_ = {}; }

Process& Process::operator=(Process&& o) noexcept {
    if (this != &o) {
        // Closes the handles this object held before taking over the other's; the self check keeps
        // an object from closing handles it is about to keep.
        this->~Process();
        pi_ = o.pi_;
        o.pi_ = {};
    }
    return *this;
}

Process::~Process() {
    if (pi_.hProcess) CloseHandle(pi_.hProcess);
    if (pi_.hThread) CloseHandle(pi_.hThread);
}

// The exe path is quoted as the first token of the command line, so a path with spaces stays
// whole. The working directory is the exe's own folder. A failed CreateProcessW throws instead of
// returning an empty Process.
Process Process::Start(const fs::path& exe, const std::wstring& args) {
    Process p;
    std::wstring cmd = L"\"" + exe.wstring() + L"\"";
    if (!args.empty()) cmd += L" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    std::wstring dir = exe.parent_path().wstring();
    if (!CreateProcessW(exe.wstring().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir.c_str(), &si, &p.pi_))
        throw std::runtime_error("cannot start the program");
    return p;
}

// A zero-timeout wait tells a live process (WAIT_TIMEOUT) from an ended one; an empty Process
// counts as not running.
bool Process::Running() const {
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

// nullopt means either that there is no process or that it was still running at the deadline.
std::optional<DWORD> Process::WaitExit(std::chrono::milliseconds timeout) const {
    if (!pi_.hProcess) return std::nullopt;
    bool ended = WaitFor([&] { return !Running(); }, timeout);
    if (!ended) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
}

// The folder name combines the test process id with a counter, so consecutive Programs in one test
// run never share files. Any leftover folder with that name is wiped before the distribution is
// copied in.
Program::Program() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    static int counter = 0;
    dir_ = fs::path(tmp) / (L"quillon-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy(fs::path(QUILLON_DIST), dir_, fs::copy_options::recursive);
}

// A first instance that is still running gets WM_QUIT posted to its main window and is terminated
// if it has not ended within five seconds. The second wait gives the termination time to finish
// before the folder is removed; removal errors are ignored.
Program::~Program() {
    if (first_.Running()) {
        PostMessageW(MainWindow(), WM_QUIT, 0, 0);
        if (!first_.WaitExit(5s)) TerminateProcess(first_.Handle(), 99);
        first_.WaitExit(5s);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

Process Program::Launch(const std::wstring& args) {
    return Process::Start(dir_ / "QuillApp.exe", args);
}

namespace {
// Carries the wanted process id into EnumWindows and the found window back out.
struct Search {
    DWORD pid;
    HWND found;
};

// Process id, class and exact caption must all match, so a window of another process with the same
// class or caption is not taken. Returning FALSE stops the enumeration at the first match.
BOOL CALLBACK MatchMainWindow(HWND w, LPARAM lp) {
            auto* s = reinterpret_cast<Search*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t cls[64] = {}, text[64] = {};
            GetClassNameW(w, cls, 64);
            GetWindowTextW(w, text, 64);
            if (pid == s->pid && std::wstring(cls) == L"TFRM_Main" &&
                std::wstring(text) == L"Quillon") {
                s->found = w;
                return FALSE;
            }
            return TRUE;
}
}  // namespace

HWND Program::MainWindow() const {
    Search search{first_.Id(), nullptr};
    EnumWindows(MatchMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Returns null when the program exits before showing a main window; the 20 s wait ends as soon as
// either of the two happens.
HWND Program::StartAndWaitForWindow(const std::wstring& args, bool untilStarted) {
    const fs::path ini = File("QuillApp.ini");
    std::error_code ec;
    // File times here have whole-second resolution: move an existing file's time back, so the
    // program's save is seen even within the same second.
    if (fs::is_regular_file(ini, ec))
        fs::last_write_time(ini, fs::file_time_type::clock::now() - std::chrono::hours(1), ec);
    // existed records whether the settings file was there before the start. If it was not, its
    // first appearance marks the end of start-up; if it was, a write time different from the one
    // moved back an hour does.
    const auto before = fs::last_write_time(ini, ec);
    const bool existed = !ec;
    first_ = Launch(args);
    HWND w = nullptr;
    WaitFor([&] { return (w = MainWindow()) != nullptr || !first_.Running(); }, 20s);
    if (w && untilStarted)
        WaitFor([&] {
            std::error_code e;
            auto now = fs::last_write_time(ini, e);
            return !e && (!existed || now != before);
        }, 20s);
    return w;
}

std::optional<DWORD> Program::SecondStart(const std::wstring& args) {
    return Launch(args).WaitExit(15s);
}

// The first instance's exit code is awaited only when the closeall start itself ended with 0;
// otherwise the result is nullopt and the first instance is left as it is.
std::optional<DWORD> Program::CloseAll() {
    auto second = SecondStart(L"closeall");
    if (!second || *second != 0) return std::nullopt;
    return first_.WaitExit(15s);
}

// The static module is loaded once per test process, from the folder of the first Program that
// calls this. Example: if GetSysParams returns base+0x3000 here, rva is 0x3000, and the result is
// the program's Sysapi.dll base plus 0x3000.
std::uintptr_t Program::SysParamsAddress() const {
    // The record's offset inside Sysapi.dll is the same in every process that loads it.
    static HMODULE ours = LoadLibraryW((dir_ / "Sysapi.dll").wstring().c_str());
    using Get = quill::SysParams*(WINAPI*)();
    auto get = reinterpret_cast<Get>(GetProcAddress(ours, "GetSysParams"));
    if (!get) throw std::runtime_error("Sysapi.dll has no GetSysParams");
    std::uintptr_t rva = reinterpret_cast<std::uintptr_t>(get()) -
                         reinterpret_cast<std::uintptr_t>(ours);
    // At most 256 handles are read; needed may report more, and the loop stops at whichever count
    // is smaller.
    HMODULE modules[256];
    DWORD needed = 0;
    if (!EnumProcessModules(first_.Handle(), modules, sizeof modules, &needed))
        throw std::runtime_error("cannot list the program's modules");
    for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 256; ++i) {
        wchar_t name[MAX_PATH] = {};
        GetModuleBaseNameW(first_.Handle(), modules[i], name, MAX_PATH);
        if (lstrcmpiW(name, L"Sysapi.dll") == 0)
            return reinterpret_cast<std::uintptr_t>(modules[i]) + rva;
    }
    throw std::runtime_error("the program has not loaded Sysapi.dll");
}

// A short read counts as a failure, so the caller never gets a partly filled record.
quill::SysParams Program::ReadSysParams() const {
    quill::SysParams p{};
    SIZE_T got = 0;
    if (!ReadProcessMemory(first_.Handle(), reinterpret_cast<void*>(SysParamsAddress()), &p,
                           sizeof p, &got) ||
        got != sizeof p)
        throw std::runtime_error("cannot read the hook record");
    return p;
}

// Only the mainWindow field is overwritten, with the handle stored as a 32-bit value at that
// field's offset inside the record.
void Program::WriteMainWindowField(HWND target) const {
    auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target));
    SIZE_T done = 0;
    void* at = reinterpret_cast<void*>(SysParamsAddress() + offsetof(quill::SysParams, mainWindow));
    if (!WriteProcessMemory(first_.Handle(), at, &value, sizeof value, &done))
        throw std::runtime_error("cannot write the hook record");
}

// #32770 is the dialog class that message boxes use; the caption is searched among all top-level
// windows, and null is returned after ten seconds.
HWND FindMessageBox(const wchar_t* caption) {
    HWND box = nullptr;
    WaitFor([&] { return (box = FindWindowW(L"#32770", caption)) != nullptr; }, 10s);
    return box;
}

std::wstring MessageBoxText(HWND box) {
    wchar_t text[1024] = {};
    // Text longer than 1023 characters is cut off.
    GetDlgItemTextW(box, 0xFFFF, text, 1024);  // the box's text control
    return text;
}

}  // namespace e2e
