// The program's side of QuillLib.dll, which reads the text selected in the foreground
// application; and the event that tells the clipboard viewer to look away meanwhile.
#pragma once
#include <windows.h>

#include <string>

#include "app/support/handle.h"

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

}  // namespace quill
