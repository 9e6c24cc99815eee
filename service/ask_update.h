// The question about a newer program version, and opening its download page in the browser.
#pragma once
#include <windows.h>

#include <string>

namespace quill {

constexpr wchar_t kAskUpdateCaption[] = L"Quillon update";
// The check box's id, which tests and other programs look for.
inline constexpr int kAskUpdateDoNotAskId = 101;

// Shows the modal question owned by `owner` (centred on it; on the screen when null) with its
// check box "do not ask this question again" starting at !askUpdate. Returns IDYES (6) for Yes,
// IDCANCEL (2) for No, Esc or the close box; askUpdate := the box is not ticked.
int ShowAskUpdateForm(HWND owner, bool& askUpdate);

// IDNO (7) at once when askUpdate is off; otherwise the question above. The caller stores the
// setting.
int AskForUpdate(HWND owner, bool& askUpdate);

// Opens the page with the shell ("open", SW_SHOWDEFAULT) when it is a web address (the link
// rule of core/shell/link_filter.h); ignores anything else, so a server cannot start a program.
void OpenDownloadPage(HWND owner, const std::string& url);

}  // namespace quill
