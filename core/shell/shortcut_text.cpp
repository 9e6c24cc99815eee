/*
 * Builds the hot-key text by appending "+name" for each set modifier in a fixed order and then the
 * key, and dropping the first '+': ssCtrl|ssShift with key F5 gives "Shift+Ctrl+F5".
 */
#include "shortcut_text.h"

#include "core/shell/sys_params.h"

namespace quill {

namespace {
constexpr unsigned kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
}

std::u16string ShortcutToText(unsigned key, unsigned shift, const KeyNameFunction& keyName) {
    std::u16string text;
    auto append = [&](unsigned vk) {
        text += u'+';
        text += keyName(vk);
    };
    if (shift & ssShift) append(kVkShift);
    if (shift & ssCtrl) append(kVkControl);
    if (shift & ssAlt) append(kVkMenu);
    if (key != 0) append(key);
    if (!text.empty()) text.erase(0, 1);  // the leading '+'
    return text;
}

}  // namespace quill
