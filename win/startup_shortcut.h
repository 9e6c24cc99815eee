// The shortcut in the user's Startup folder that starts the program with Windows.
#pragma once
#include <string>

namespace quill {

// The current user's Startup folder without a trailing backslash; empty when it cannot be found.
std::wstring GetStartupFolder();
// The shortcut's file: Startup folder\<name>.lnk; empty when there is no Startup folder.
std::wstring StartupShortcutPath(const std::wstring& name);
bool StartupShortcutExists(const std::wstring& name);
// Writes (or overwrites) the shortcut: description name, the target, the target's folder as the
// working directory and the target's first icon. Throws quill::Error when the shell cannot.
void CreateStartupShortcut(const std::wstring& name, const std::wstring& target);
// A missing shortcut is fine; any other failure throws OsError.
void DeleteStartupShortcut(const std::wstring& name);

}  // namespace quill
