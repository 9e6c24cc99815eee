// Places child windows the way a form designer describes them: boxes aligned to the top,
// bottom, left or right of their parent box or filling the rest, arranged again on WM_SIZE.
#pragma once
#include <windows.h>

#include <vector>

namespace quill {

enum class Align { None, Top, Bottom, Left, Right, Client };

struct LayoutBox {
    Align align = Align::None;
    int size = 0;          // height for Top/Bottom, width for Left/Right
    int minSize = 0;       // lower bound of size
    RECT inset{};          // room kept free inside the box before its children
    RECT fixed{};  // for Align::None: left, top, width (right), height (bottom) in the parent
    bool visible = true;
    HWND control = nullptr;  // moved to the box's rectangle, shown or hidden with it
    RECT rect{};             // result of the last Arrange
    std::vector<LayoutBox*> children;

    LayoutBox& Add(LayoutBox& child) {
        children.push_back(&child);
        return *this;
    }
    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

// Computes every box's rectangle inside `area` and moves the controls in one deferred batch.
void Arrange(LayoutBox& root, const RECT& area);

}  // namespace quill
