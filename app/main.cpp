// Program entry: one instance per logon session. A second start forwards its command word to
// the running instance and ends; the first runs the main window until it is told to end.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/support/application.h"
#include "app/support/handle.h"
#include "app/support/helpers.h"
#include "app/support/text.h"
#include "app/support/version_info.h"
#include "core/config/params.h"
#include "core/support/trace.h"
#include "desktop/hook_library.h"

namespace {

constexpr wchar_t kInstanceEventName[] = L"Quillon";

// Only the first argument counts, compared exactly.
std::wstring FirstArgument() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring first = (argv && argc > 1) ? argv[1] : L"";
    if (argv) LocalFree(argv);
    return first;
}

void ForwardToRunningInstance(const std::wstring& word) {
    HWND running = FindWindowW(nullptr, quill::ReadVersionInfo().productName.c_str());
    if (word == L"closeall")
        PostMessageW(running, WM_QUIT, 0, 0);
    else if (word == L"showwindow")
        PostMessageW(running, quill::WM_SHOWMAINWINDOW, 1, 0);
}

int RunFirstInstance(const std::wstring& firstArgument) {
    quill::Params params;
    params.paths = quill::MakePaths(quill::ModulePath());

    quill::HookLibrary hooks(params.paths.programDir.wstring());
    // Nothing an earlier run left in the record may be seen.
    std::memset(&hooks.Params(), 0, sizeof(quill::SysParams));
    hooks.Params().instanceHandle =
        static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(GetModuleHandleW(nullptr)));

    quill::MainWindow window(params, hooks, firstArgument);
    // Installed before the window's start-up runs, which may already wait for a server.
    quill::SetMessagePreview([&window](MSG& m) {
        return window.TranslateAccelerator(m) || window.DialogMessage(m);
    });
    window.Create();

    MSG msg;
    int exitCode = 0;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            exitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (got < 0) break;
        if (quill::PreviewMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    quill::SetMessagePreview(nullptr);
    // The window still exists here: the save reads its position and switches.
    try {
        window.SaveSettings();
    } catch (...) {
        quill::HandleCurrentException();
    }
    return exitCode;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    quill::trace::Mark("main");
    quill::KernelHandle instanceEvent(CreateEventW(nullptr, FALSE, TRUE, kInstanceEventName));
    const bool secondInstance = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!instanceEvent) {
        DWORD code = GetLastError();
        std::wstring text = L"Quillon cannot start: system error " + std::to_wstring(code) + L".";
        MessageBoxW(nullptr, text.c_str(), L"Quillon", MB_OK | MB_ICONERROR);
        return 1;
    }
    const std::wstring first = FirstArgument();
    if (secondInstance) {
        ForwardToRunningInstance(first);
        return 0;
    }

    // The rich edit panes and the page panes need OLE on this thread.
    OleInitialize(nullptr);
    quill::trace::Mark("ole");
    int exitCode = 0;
    try {
        exitCode = RunFirstInstance(first);
    } catch (...) {
        quill::HandleCurrentException();
        exitCode = 1;
    }
    // The event goes only after the settings were saved (RunFirstInstance's end); the window
    // and its hooks went with it.
    instanceEvent.reset();
    OleUninitialize();
    return exitCode;
}
