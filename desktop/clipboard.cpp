// The program's clipboard object: viewer chain on a hidden method window, nested openings with
// retries, and writes under any format.
#include "desktop/clipboard.h"

#include <cstring>
#include <utility>

#include "win/handle.h"
#include "win/os_error.h"
#include "win/subclass.h"
#include "core/support/error.h"
#include "core/support/scope_exit.h"

namespace quill {

namespace {
// Together about 50 ms: the longest the user-interface thread may wait for the clipboard.
constexpr int kOpenAttempts = 5;
constexpr DWORD kOpenRetryMs = 10;
constexpr UINT_PTR kWriteTimer = 1;
}  // namespace

ClipboardItem AnsiItem(UINT format, std::string_view text) {
    std::string bytes(text);
    bytes += '\0';
    return {format, std::move(bytes)};
}

ClipboardItem WideItem(UINT format, std::wstring_view text) {
    std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    bytes.append(sizeof(wchar_t), '\0');
    return {format, std::move(bytes)};
}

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
    ScopeExit quiet([this, saved = std::exchange(onChange, nullptr)]() mutable {
        onChange = std::move(saved);
    });
    handle_ = AllocateMethodWindow(L"ClipboardEx", this);
    // Null both for "last in the chain" and for a failure, which the system does not tell apart.
    nextViewer_ = SetClipboardViewer(handle_);
}

void ClipboardEx::StopViewing() {
    if (!handle_) return;
    KillTimer(handle_, kWriteTimer);
    pending_.clear();
    ChangeClipboardChain(handle_, nextViewer_);
    DeallocateMethodWindow(std::exchange(handle_, nullptr));
    nextViewer_ = nullptr;
}

void ClipboardEx::Forward(const Message& m) const {
    // A viewer further down that hangs must not hang us: the message still reaches it when it
    // wakes, we only stop waiting for its answer.
    DWORD_PTR unused = 0;
    if (nextViewer_)
        SendMessageTimeoutW(nextViewer_, m.msg, m.wParam, m.lParam,
                            SMTO_ABORTIFHUNG | SMTO_NORMAL, kForwardTimeoutMs, &unused);
}

void ClipboardEx::WndProc(Message& m) {
    switch (m.msg) {
        case WM_DRAWCLIPBOARD:
            Forward(m);
            m.result = 0;
            if (onChange) onChange();
            break;
        case WM_CHANGECBCHAIN:
            if (reinterpret_cast<HWND>(m.wParam) == nextViewer_)
                nextViewer_ = reinterpret_cast<HWND>(m.lParam);
            else
                Forward(m);
            m.result = 0;
            break;
        case WM_TIMER:
            if (m.wParam != kWriteTimer) break;
            if (TryWritePending()) {
                KillTimer(handle_, kWriteTimer);
            } else if (GetTickCount() - pendingSince_ >= kWriteGiveUpMs) {
                KillTimer(handle_, kWriteTimer);
                pending_.clear();
                throw Error("Cannot open clipboard");
            }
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
            if (attempt == kOpenAttempts) throw Error("Cannot open clipboard");
            Sleep(kOpenRetryMs);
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
    GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size));
    if (!memory) throw OsError::Last("GlobalAlloc");
    if (size > 0) {
        ScopedGlobalLock<> target(memory.get());
        if (!target.get()) throw OsError::Last("GlobalLock");
        std::memcpy(target.get(), data, size);
    }
    if (!emptied_) {
        Clear();
        emptied_ = true;
    }
    if (!SetClipboardData(format, memory.get())) throw OsError::Last("SetClipboardData");
    memory.release();  // the clipboard's now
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

void ClipboardEx::WriteWhenFree(std::vector<ClipboardItem> items) {
    pending_ = std::move(items);
    pendingSince_ = GetTickCount();
    if (TryWritePending()) {
        if (handle_) KillTimer(handle_, kWriteTimer);
        return;
    }
    if (!handle_ || !SetTimer(handle_, kWriteTimer, kWriteRetryMs, nullptr)) {
        pending_.clear();
        throw Error("Cannot open clipboard");
    }
}

bool ClipboardEx::TryWritePending() {
    if (pending_.empty()) return true;
    if (openCount_ == 0) {
        if (!OpenClipboard(handle_)) return false;  // one attempt only: the timer comes back
        emptied_ = false;
    }
    ++openCount_;
    struct Closer {
        ClipboardEx& clipboard;
        ~Closer() { clipboard.Close(); }
    } closer{*this};  // also when a write fails
    const std::vector<ClipboardItem> items = std::exchange(pending_, {});
    for (const ClipboardItem& item : items)
        SetBuffer(item.format, item.bytes.data(), item.bytes.size());
    return true;
}

ClipboardEx& SharedClipboard() {
    static ClipboardEx clipboard;
    return clipboard;
}

}  // namespace quill
