// The main window's hot-key translation: the selection of the application in front, fetched
// through QuillLib.dll, shown and translated like typed text.
#include <cstring>
#include <memory>

#include "app/main_window/main_window.h"
#include "app/main_window/translate.h"
#include "win/application.h"
#include "win/helpers.h"
#include "core/config/params.h"
#include "core/config/settings.h"
#include "core/shell/hot_key_selection.h"
#include "core/support/trace.h"
#include "desktop/hook_library.h"
#include "desktop/selection_library.h"
#include "text/rich_edit.h"

namespace quill {

namespace {

constexpr wchar_t kNotAllowedText[] =
    L"Hot Keys feature supports only IM.\r\nFor other applications use copy-paste command.";

// Loaded at the first hot key; a missing library is reported once, later hot keys do nothing.
std::unique_ptr<SelectionLibrary> g_selection;
bool g_selectionFailed = false;
std::unique_ptr<SelectionCapture> g_capture;
// A hot key came while the previous one was being fetched.
bool g_hotKeyPending = false;

const SelectionLibrary* Selection(const std::wstring& folder) {
    if (!g_selection && !g_selectionFailed) {
        g_selectionFailed = true;
        g_selection = std::make_unique<SelectionLibrary>(folder);
        g_selectionFailed = false;
    }
    return g_selection.get();
}

}  // namespace

void MainWindow::OnHotKeyPressed() {
    trace::Mark("hot key");
    const SelectionLibrary* library = Selection(params_.paths.programDir.wstring());
    if (!library) return;
    if (!g_capture) g_capture = std::make_unique<SelectionCapture>(*library);
    // A hot key while the previous one is still being fetched is fetched once that one is done:
    // over the same selection it then finds our own window in front and does nothing, over
    // another program it is that program's turn.
    if (g_capture->Busy()) {
        g_hotKeyPending = true;
        return;
    }
    const HWND self = hwnd();
    g_capture->Start([this, self](const SelectionCapture::Result& r) {
        if (!IsWindow(self)) return;
        SelectionCaptured(r.selected, r.appName, r.text);
        if (g_hotKeyPending && IsWindow(self)) {
            g_hotKeyPending = false;
            OnHotKeyPressed();
        }
    });
}

void MainWindow::SelectionCaptured(bool selected, const char* appName, std::u16string text) {
    trace::Mark("selection read");
    if (!selected) return;
    SysParams& sys = hooks_.Params();
    std::memcpy(sys.appName, appName, sizeof sys.appName);
    if (int max = inputPane_->maxLength(); max > 0) text = CutSelection(text, max);

    std::string_view name(sys.appName, sizeof sys.appName);
    if (!ApplicationAllowed(name, kAllowedApplications)) {
        ShowMainWindow(true);
        PumpMessages();
        if (!hwnd()) return;
        MessageBoxW(hwnd(), kNotAllowedText, caption_.c_str(),
                    MB_SYSTEMMODAL | MB_ICONWARNING | MB_OK);
        return;
    }
    // The request goes out before the window is shown: showing a hidden window is the slow part
    // (tens of milliseconds, hundreds the first time), and the reply takes its time anyway.
    try {
        translation_->RequestTranslation(params_.settings.transDirection, text);
        PumpMessages();  // the queue's send message: the request starts here
    } catch (...) {
        if (hwnd()) ShowMainWindow(true);  // the error is reported over the window
        throw;
    }
    if (!hwnd()) return;
    ShowMainWindow(true);
    PumpMessages();
    trace::Mark("window shown");
}

}  // namespace quill
