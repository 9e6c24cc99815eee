// The record shared by the program and its input-hook library (Sysapi.dll): hot keys, the
// application a hot key fired in, and where to post the notification. Its layout is fixed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace quill {

// Modifier bits as held in memory (the file stores another encoding, see settings).
enum ShiftBits : std::uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4 };

#pragma pack(push, 1)
struct HotKeyEntry {
    std::uint16_t vk;
    std::uint8_t shift;  // ShiftBits
};

enum HotKeyIndex { hkMouse = 0, hkKeyboard = 1, hkLeft = 2, hkRight = 3, hkCount = 4 };

struct SysParams {
    std::uint8_t reserved0[8];
    HotKeyEntry hotKeys[hkCount];
    char appName[261];
    std::uint8_t reserved1[3];
    std::uint32_t instanceHandle;  // HINSTANCE of the program
    std::uint32_t mainWindow;      // HWND the notification is posted to
};
#pragma pack(pop)

static_assert(sizeof(HotKeyEntry) == 3);
static_assert(sizeof(SysParams) == 292);
static_assert(offsetof(SysParams, hotKeys) == 8);
static_assert(offsetof(SysParams, hotKeys) + sizeof(HotKeyEntry) * hkKeyboard == 11);
static_assert(offsetof(SysParams, hotKeys) + sizeof(HotKeyEntry) * hkRight == 17);
static_assert(offsetof(SysParams, appName) == 20);
static_assert(offsetof(SysParams, instanceHandle) == 284);
static_assert(offsetof(SysParams, mainWindow) == 288);

// Posted by the hook library to SysParams::mainWindow when a hot key fires.
inline constexpr unsigned WM_HOTKEYPRESSED = 0x0400 + 101;

// The extra information our libraries put on the input they inject; the hooks pass such input
// on untouched, so a copy key sent for the hot key never fires it again. Input injected by
// other programs carries other values and counts like the user's.
inline constexpr std::uint32_t kOwnInputMark = 0x51554C4E;

}  // namespace quill
