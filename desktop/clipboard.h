// The program's clipboard: change notifications through the viewer chain, and writes of several
// formats that share one opening so they replace the previous content together.
#pragma once
#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win/method_window.h"

namespace quill {

// The format number of "Rich Text Format", registered once.
UINT ClipboardFormatRtf();

// One format's bytes for WriteWhenFree.
struct ClipboardItem {
    UINT format;
    std::string bytes;
};
ClipboardItem AnsiItem(UINT format, std::string_view text);     // with its terminating zero
ClipboardItem WideItem(UINT format, std::wstring_view text);    // with its terminating zero

// Used from the thread that calls StartViewing (the user-interface thread) only. No call waits
// on the clipboard longer than about 50 ms: that thread has windows to answer.
class ClipboardEx : private MessageTarget {
public:
    ClipboardEx() = default;
    // Leaves the chain and closes an opening still held.
    ~ClipboardEx();
    ClipboardEx(const ClipboardEx&) = delete;
    ClipboardEx& operator=(const ClipboardEx&) = delete;

    // Raised on every clipboard change while viewing, not for the notification of joining.
    std::function<void()> onChange;

    // Creates the hidden window and joins the viewer chain; does nothing when already viewing.
    void StartViewing();
    // Leaves the chain and destroys the window; does nothing when not viewing.
    void StopViewing();
    bool Viewing() const { return handle_ != nullptr; }
    HWND Handle() const { return handle_; }
    HWND NextViewer() const { return nextViewer_; }

    // Nested opening: only the outermost Open opens the system clipboard, retrying for about
    // 50 ms, then throws quill::Error("Cannot open clipboard") with the depth unchanged.
    void Open();
    // Only the outermost Close closes; a Close without Open does nothing.
    void Close();
    int OpenCount() const { return openCount_; }

    void Clear();
    // Puts the bytes on the clipboard under `format`. The first write within one opening
    // empties the clipboard; later writes in the same opening add formats.
    void SetBuffer(UINT format, const void* data, std::size_t size);
    // The text and its terminating zero.
    void SetAnsiText(UINT format, std::string_view text);
    void SetWideText(UINT format, std::wstring_view text);

    static bool HasFormat(UINT format);

    // Replaces the clipboard's content with the items, now when the clipboard is free, else from
    // a timer while viewing, as soon as it is: a later write replaces one still waiting. After
    // kWriteGiveUpMs of trying the write is dropped with Error("Cannot open clipboard"), raised
    // from the timer to the error reporter; without a window it is thrown at once.
    void WriteWhenFree(std::vector<ClipboardItem> items);
    bool WritePending() const { return !pending_.empty(); }
    static constexpr DWORD kWriteRetryMs = 100;
    static constexpr DWORD kWriteGiveUpMs = 10000;

    // Forwarding in the viewer chain waits no longer on a viewer that does not answer.
    static constexpr UINT kForwardTimeoutMs = 50;

private:
    void WndProc(Message& message) override;
    void Forward(const Message& message) const;
    bool TryWritePending();

    HWND handle_ = nullptr;
    HWND nextViewer_ = nullptr;
    int openCount_ = 0;
    bool emptied_ = false;
    std::vector<ClipboardItem> pending_;
    DWORD pendingSince_ = 0;
};

// The shared instance, created on first use.
ClipboardEx& SharedClipboard();

// Open/Close as a scope, so a failing write still closes.
class ClipboardOpening {
public:
    explicit ClipboardOpening(ClipboardEx& clipboard) : clipboard_(clipboard) { clipboard_.Open(); }
    ~ClipboardOpening() { clipboard_.Close(); }
    ClipboardOpening(const ClipboardOpening&) = delete;
    ClipboardOpening& operator=(const ClipboardOpening&) = delete;

private:
    ClipboardEx& clipboard_;
};

}  // namespace quill
