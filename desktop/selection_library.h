// The program's side of QuillLib.dll, which reads the text selected in the foreground
// application; and the event that tells the clipboard viewer to look away meanwhile.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "win/handle.h"
#include "win/method_window.h"

namespace quill {

// Exists while the selection library may be copying through the clipboard.
inline constexpr wchar_t kNoClipboardEvent[] = L"NoClipboard";

// True while the event exists: clipboard changes then come from the selection library.
bool ClipboardChangesIgnored();

class SelectionLibrary {
public:
    // Loads the library from `folder` (with trailing backslash); throws quill::Error if it or
    // its export is missing.
    explicit SelectionLibrary(const std::wstring& folder);

    // Fills `appName` (261 bytes) with the foreground application's file name and `text` with
    // its selection; false when there is no selection.
    bool GetSelection(char* appName, std::u16string& text) const;

private:
    using Call = BOOL(WINAPI*)(char*, const char**, const wchar_t**);
    ModuleHandle module_;
    Call getSelection_ = nullptr;
};

// Fetches the selection on a worker thread: a simulated copy waits up to a second or two for
// the user's keys and the clipboard, which the user-interface thread must never do. The
// result comes back on the thread that created this object. One capture at a time.
class SelectionCapture : public HandleComponent {
public:
    struct Result {
        bool selected = false;
        char appName[261] = {};
        std::u16string text;
    };
    using Done = std::function<void(const Result&)>;

    // The library must outlive every capture (it is never unloaded before the program ends).
    explicit SelectionCapture(const SelectionLibrary& library);

    // False, and nothing done, while a capture is running.
    bool Start(Done done);
    bool Busy() const { return busy_; }

private:
    struct Shared;
    void HandleMessage(Message& message) override;

    const SelectionLibrary& library_;
    std::shared_ptr<Shared> running_;
    Done done_;
    bool busy_ = false;
};

}  // namespace quill
