// Small window helpers: a message pump for waiting loops, key and hot-key display names, paths.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace quill {

// What the main message loop does with a message before it is dispatched (window shortcuts,
// dialog keys); true when the message was handled. Waiting loops use it too, so keys behave
// the same while a request is being waited for.
using MessagePreview = std::function<bool(MSG&)>;
void SetMessagePreview(MessagePreview preview);
bool PreviewMessage(MSG& msg);

// Dispatches every message waiting in this thread's queue, each through the message preview
// first. A quit request is posted again with its exit code and ends the pump at once, so the
// main message loop still sees it.
void PumpMessages();

// The path with a trailing backslash; empty stays empty.
std::wstring WithTrailingBackslash(std::wstring path);

// The current keyboard layout's name of a virtual key (empty when it has none). Page Up through
// Delete (0x21..0x2E) are named as their extended keys, not as their number-pad twins.
std::wstring GetKeyDisplayName(UINT virtualKey);

// "Shift+Ctrl+F5" from a key (0 = none) and ShiftBits, with the layout's key names.
std::wstring ShortcutToText(UINT virtualKey, unsigned shift);

}  // namespace quill
