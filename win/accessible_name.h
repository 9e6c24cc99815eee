// Accessible names for controls whose own text says nothing to a screen reader (an arrow glyph,
// an editor's contents, a list's current entry): the control's standard accessible object,
// handed out with the given name.
#pragma once
#include <windows.h>

#include <string>

namespace quill {

// From now until the control is destroyed, its client object (OBJID_CLIENT) is named `name`.
void SetAccessibleName(HWND control, std::wstring name);

}  // namespace quill
