// Program entry: one instance per logon session. A second start forwards its command word to
// the running instance and ends; the first runs the main window until it is told to end.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/main_window/main_window.h"
#include "win/application.h"
#include "win/data_folder.h"
#include "win/handle.h"
#include "win/helpers.h"
#include "win/text.h"
#include "core/config/params.h"
#include "core/support/trace.h"
#include "desktop/hook_library.h"

namespace {

constexpr wchar_t kInstanceEventName[] = L"Quillon";

// Only the first argument counts, compared exactly.
std::wstring FirstArgument() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    quill::LocalMemory owner(argv);
    return (argv && argc > 1) ? argv[1] : L"";
}

// The running copy's main window: a window of its class that answers the handshake, so a window
// of another program (the same title, even the same class) is never sent anything.
HWND FindRunningInstance() {
    const UINT identify = RegisterWindowMessageW(quill::kInstanceMessageName);
    if (!identify) return nullptr;
    // Bounded in count and time: windows of this class that do not answer cost at most this.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    HWND candidate = nullptr;
    for (int i = 0; i < 64; ++i) {
        candidate = FindWindowExW(nullptr, candidate, quill::kMainWindowClass, nullptr);
        const ULONGLONG now = GetTickCount64();
        if (!candidate || now >= deadline) break;
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutW(candidate, identify, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                static_cast<UINT>(deadline - now), &answer) &&
            static_cast<LRESULT>(answer) == quill::kInstanceAnswer)
            return candidate;
    }
    return nullptr;
}

void ForwardToRunningInstance(const std::wstring& word) {
    if (word != L"closeall" && word != L"showwindow") return;
    HWND running = FindRunningInstance();
    if (!running) return;
    if (word == L"closeall")
        PostMessageW(running, WM_QUIT, 0, 0);
    else
        PostMessageW(running, quill::WM_SHOWMAINWINDOW, 1, 0);
}

int RunFirstInstance(const std::wstring& firstArgument) {
    quill::Params params;
    params.paths = quill::ProgramPaths(quill::ModulePath());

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
        if (!quill::PreviewMessage(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A quit that a dialog's loop received instead of this one.
        if (window.CloseRequested()) break;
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
    // What a pane copied went to the clipboard through OLE, as a data object of this process:
    // rendered now, it stays there after we are gone.
    OleFlushClipboard();
    OleUninitialize();
    return exitCode;
}
