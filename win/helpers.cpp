/*
 * Window helpers sharing one process-wide message preview that PumpMessages and the main loop
 * consult before dispatch, plus key naming and path tidying.
 */
#include "helpers.h"

#include "core/shell/shortcut_text.h"
#include "text.h"

namespace quill {

namespace {
// The loops run on the one UI thread.
MessagePreview g_preview;
}  // namespace

void SetMessagePreview(MessagePreview preview) { g_preview = std::move(preview); }

bool PreviewMessage(MSG& msg) { return g_preview && g_preview(msg); }

void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (PreviewMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::wstring WithTrailingBackslash(std::wstring path) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

std::wstring GetKeyDisplayName(UINT virtualKey) {
    constexpr LONG kExtendedKey = 0x1000000;
    // Bit 24 of the lParam that GetKeyNameText takes marks an extended key; the scan code goes in
    // bits 16 to 23.
    LONG flags = (virtualKey >= 0x21 && virtualKey <= 0x2E) ? kExtendedKey : 0;
    UINT scanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    wchar_t name[50] = {};
    // name holds 50 characters; n is the count copied without the terminating zero, and 0 when the
    // key has no name.
    int n = GetKeyNameTextW(flags | static_cast<LONG>(scanCode << 16), name, 50);
    return n > 0 ? std::wstring(name, static_cast<size_t>(n)) : std::wstring{};
}

std::wstring ShortcutToText(UINT virtualKey, unsigned shift) {
    return ToWide(quill::ShortcutToText(virtualKey, shift,
                                        [](unsigned vk) { return ToU16(GetKeyDisplayName(vk)); }));
}

}  // namespace quill
