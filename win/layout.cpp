/*
 * Arranges a tree of LayoutBox records in two passes. Place walks the tree depth first, giving
 * each visible box its rectangle and listing every box with whether it is shown. Arrange then
 * moves and shows or hides each box's control from that list in one DeferWindowPos batch. Hidden
 * boxes keep their last rectangle and take their whole subtree with them.
 */
#include "layout.h"

#include <algorithm>

namespace quill {

namespace {

struct Placement {
    LayoutBox* box;
    bool show;
};

void Hide(LayoutBox& box, std::vector<Placement>& placed) {
    placed.push_back({&box, false});
    for (LayoutBox* child : box.children) Hide(*child, placed);
}

void Place(LayoutBox& box, const RECT& r, std::vector<Placement>& placed) {
    box.rect = r;
    placed.push_back({&box, true});
    RECT rest{r.left + box.inset.left, r.top + box.inset.top, r.right - box.inset.right,
              r.bottom - box.inset.bottom};
    // Insets larger than the box collapse the inner area to zero width or height rather than
    // inverting it.
    rest.right = std::max(rest.right, rest.left);
    rest.bottom = std::max(rest.bottom, rest.top);
    const RECT inner = rest;
    for (LayoutBox* child : box.children) {
        if (!child->visible) {
            Hide(*child, placed);
            continue;
        }
        // Each docked child takes its edge of what is left, clamped so it never crosses the
        // opposite edge. Example: rest top 0 and bottom 100, with a Top child of size 30 and
        // minSize 40, gives the child 0..40, and rest then starts at 40.
        int size = std::max(child->size, child->minSize);
        RECT cr = rest;
        switch (child->align) {
            case Align::Top:
                cr.bottom = std::min<LONG>(rest.top + size, rest.bottom);
                rest.top = cr.bottom;
                break;
            case Align::Bottom:
                cr.top = std::max<LONG>(rest.bottom - size, rest.top);
                rest.bottom = cr.top;
                break;
            case Align::Left:
                cr.right = std::min<LONG>(rest.left + size, rest.right);
                rest.left = cr.right;
                break;
            case Align::Right:
                cr.left = std::max<LONG>(rest.right - size, rest.left);
                rest.right = cr.left;
                break;
            // A Client box takes the remaining area without shrinking it, so children after it are
            // placed over the same area.
            case Align::Client:
                break;
            case Align::None:
                cr = RECT{inner.left + child->fixed.left, inner.top + child->fixed.top,
                          inner.left + child->fixed.left + child->fixed.right,
                          inner.top + child->fixed.top + child->fixed.bottom};
                break;
        }
        Place(*child, cr, placed);
    }
}

}  // namespace

void Arrange(LayoutBox& root, const RECT& area) {
    std::vector<Placement> placed;
    if (root.visible)
        Place(root, area, placed);
    else
        Hide(root, placed);
    int count = 0;
    for (const Placement& p : placed)
        if (p.box->control) ++count;
    HDWP batch = count ? BeginDeferWindowPos(count) : nullptr;
    for (const Placement& p : placed) {
        LayoutBox* b = p.box;
        if (!b->control) continue;
        bool show = p.show;
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
        // DeferWindowPos returns null when it fails; from then on, this control and every later
        // one are moved one at a time with SetWindowPos.
        if (batch)
            batch = DeferWindowPos(batch, b->control, nullptr, b->rect.left, b->rect.top,
                                   b->Width(), b->Height(), flags);
        if (!batch)
            SetWindowPos(b->control, nullptr, b->rect.left, b->rect.top, b->Width(), b->Height(),
                         flags);
    }
    if (batch) EndDeferWindowPos(batch);
}

}  // namespace quill
