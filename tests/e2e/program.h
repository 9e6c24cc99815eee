// Drives the real program from outside: a fresh copy of the program folder, starts of
// QuillApp.exe, its windows, message boxes and files, all waited for with deadlines.
#pragma once
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/shell/sys_params.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Pumps this thread's messages until cond() holds or the time is up.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 10s);

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& bytes);
// Value of key in the "[Params]" style INI text (first match, any section), if present.
std::optional<std::string> IniValue(const std::string& ini, const std::string& key);

class Process {
public:
    Process() = default;
    Process(Process&& o) noexcept;
    Process& operator=(Process&& o) noexcept;
    ~Process();
    static Process Start(const fs::path& exe, const std::wstring& args);
    bool Running() const;
    // Exit code, or nullopt if it did not end in time.
    std::optional<DWORD> WaitExit(std::chrono::milliseconds timeout = 15s) const;
    HANDLE Handle() const { return pi_.hProcess; }
    DWORD Id() const { return pi_.dwProcessId; }

private:
    PROCESS_INFORMATION pi_{};
};

// A temporary copy of the program folder with one running (or ended) program in it.
class Program {
public:
    Program();   // copies the program folder
    ~Program();  // ends a still running program and removes the folder

    const fs::path& Dir() const { return dir_; }
    fs::path File(const char* name) const { return dir_ / name; }

    // Starts QuillApp.exe with the arguments; the first start becomes the one this object owns.
    Process Launch(const std::wstring& args = L"");
    // Starts the first instance and waits for its main window and, unless told otherwise, for
    // the end of its start-up (its last step saves the settings file).
    HWND StartAndWaitForWindow(const std::wstring& args = L"", bool untilStarted = true);
    // Runs a second start to its end and returns its exit code.
    std::optional<DWORD> SecondStart(const std::wstring& args);
    // Ends the first instance with "closeall" and returns its exit code.
    std::optional<DWORD> CloseAll();

    Process& First() { return first_; }
    HWND MainWindow() const;  // the top-level window captioned "Quillon" of the first instance

    // The shared hook record inside the running program.
    quill::SysParams ReadSysParams() const;
    void WriteMainWindowField(HWND target) const;

private:
    std::uintptr_t SysParamsAddress() const;
    fs::path dir_;
    Process first_;
};

// A message box of another process with this caption, and its text.
HWND FindMessageBox(const wchar_t* caption);
std::wstring MessageBoxText(HWND box);

}  // namespace e2e
