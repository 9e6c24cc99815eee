// The display text of a hot key ("Shift+Ctrl+F5"), composed from the keyboard layout's own key
// names, which the caller supplies.
#pragma once
#include <functional>
#include <string>

namespace quill {

using KeyNameFunction = std::function<std::u16string(unsigned virtualKey)>;

// Modifiers always read Shift, Ctrl, Alt, then the key, whatever the order of the ShiftBits;
// key 0 means no key. No modifiers and no key give the empty text.
std::u16string ShortcutToText(unsigned key, unsigned shift, const KeyNameFunction& keyName);

}  // namespace quill
