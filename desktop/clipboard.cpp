// The program's clipboard object: viewer chain on a hidden method window, nested openings with
// retries, and writes under any format.
#include "desktop/clipboard.h"

#include <cstring>
#include <utility>

#include "app/support/os_error.h"
#include "app/support/subclass.h"
#include "core/support/error.h"

namespace quill {

namespace {
constexpr int kOpenAttempts = 20;
constexpr DWORD kOpenRetryMs = 100;
}  // namespace

UINT ClipboardFormatRtf() {
    static const UINT format = RegisterClipboardFormatW(L"Rich Text Format");
    return format;
}

ClipboardEx::~ClipboardEx() {
    StopViewing();
    if (openCount_ > 0) {
        openCount_ = 0;
        CloseClipboard();
    }
}

void ClipboardEx::StartViewing() {
    if (handle_) return;
    // Joining sends a change notification that is not a change: keep it from the owner.
    struct Quiet {
        std::function<void()>& slot;
        std::function<void()> saved = std::exchange(slot, nullptr);
        ~Quiet() { slot = std::move(saved); }
    } quiet{onChange};
    handle_ = AllocateMethodWindow(L"ClipboardEx", this);
    // Null both for "last in the chain" and for a failure, which the system does not tell apart.
    nextViewer_ = SetClipboardViewer(handle_);
}

void ClipboardEx::StopViewing() {
    if (!handle_) return;
    ChangeClipboardChain(handle_, nextViewer_);
    DeallocateMethodWindow(std::exchange(handle_, nullptr));
    nextViewer_ = nullptr;
}

void ClipboardEx::WndProc(Message& m) {
    switch (m.msg) {
        case WM_DRAWCLIPBOARD:
            if (nextViewer_) SendMessageW(nextViewer_, m.msg, m.wParam, m.lParam);
            m.result = 0;
            if (onChange) onChange();
            break;
        case WM_CHANGECBCHAIN:
            if (reinterpret_cast<HWND>(m.wParam) == nextViewer_)
                nextViewer_ = reinterpret_cast<HWND>(m.lParam);
            else if (nextViewer_)
                SendMessageW(nextViewer_, m.msg, m.wParam, m.lParam);
            m.result = 0;
            break;
        default:
            m.result = CallPreviousWndProc(handle_, m.msg, m.wParam, m.lParam);
    }
}

void ClipboardEx::Open() {
    if (openCount_ == 0) {
        // Our hidden window owns what we write when there is one; a clipboard emptied while
        // opened without an owner has none.
        for (int attempt = 1;; ++attempt) {
            if (OpenClipboard(handle_)) break;
            Sleep(kOpenRetryMs);
            if (attempt == kOpenAttempts) throw Error("Cannot open clipboard");
        }
        emptied_ = false;
    }
    ++openCount_;
}

void ClipboardEx::Close() {
    if (openCount_ <= 0) return;
    if (--openCount_ == 0) CloseClipboard();
}

void ClipboardEx::Clear() {
    ClipboardOpening opening(*this);
    if (!EmptyClipboard()) throw OsError::Last("EmptyClipboard");
}

void ClipboardEx::SetBuffer(UINT format, const void* data, std::size_t size) {
    ClipboardOpening opening(*this);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
    if (!memory) throw OsError::Last("GlobalAlloc");
    try {
        if (size > 0) {
            void* target = GlobalLock(memory);
            if (!target) throw OsError::Last("GlobalLock");
            std::memcpy(target, data, size);
            GlobalUnlock(memory);
        }
        if (!emptied_) {
            Clear();
            emptied_ = true;
        }
        if (!SetClipboardData(format, memory)) throw OsError::Last("SetClipboardData");
    } catch (...) {
        GlobalFree(memory);
        throw;
    }
}

void ClipboardEx::SetAnsiText(UINT format, std::string_view text) {
    std::string bytes(text);
    SetBuffer(format, bytes.c_str(), bytes.size() + 1);
}

void ClipboardEx::SetWideText(UINT format, std::wstring_view text) {
    std::wstring units(text);
    SetBuffer(format, units.c_str(), (units.size() + 1) * sizeof(wchar_t));
}

bool ClipboardEx::HasFormat(UINT format) { return IsClipboardFormatAvailable(format) != FALSE; }

ClipboardEx& SharedClipboard() {
    static ClipboardEx clipboard;
    return clipboard;
}

}  // namespace quill
