// The question about a newer program version, and opening its download page in the browser.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace quill {

constexpr wchar_t kAskUpdateCaption[] = L"Quillon update";

// Shows the modal question owned by `owner` (centred on it; on the screen when null) with its
// check box "do not ask this question again" starting at !askUpdate. Returns IDYES (6) for Yes,
// IDCANCEL (2) for No, Esc or the close box; askUpdate := the box is not ticked.
int ShowAskUpdateForm(HWND owner, bool& askUpdate);

// IDNO (7) at once when askUpdate is off; otherwise the question above. The caller stores the
// setting.
int AskForUpdate(HWND owner, bool& askUpdate);

// Only web addresses may reach the shell: a server must not be able to start a program.
bool IsWebUrl(std::string_view url);
// Opens the page with the shell ("open", SW_SHOWDEFAULT) when IsWebUrl; ignores anything else.
void OpenDownloadPage(HWND owner, const std::string& url);

}  // namespace quill
