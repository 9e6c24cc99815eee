// The translating indicator: panel, label, slide button and its timer.
#include "translating_indicator.h"

#include <commctrl.h>

#include <algorithm>

#include "win/os_error.h"
#include "win/subclass.h"

namespace quill {

namespace {
// Window classes registered here, one for the panel and one for the slide button.
constexpr wchar_t kPanelClass[] = L"QuillonTranslatingPanel";
constexpr wchar_t kSlideClass[] = L"QuillonSlideButton";
// The panel's only timer; WM_TIMER with any other id goes to default handling.
constexpr UINT_PTR kSlideTimerId = 1;
// The slide button's design size, one unit taller than a frame (kFrameHeight is 9).
constexpr int kSlideWidth = 108, kSlideHeight = 10;
}  // namespace

// Draws one frame of the image list centred on a flat face.
class TranslatingIndicator::SlideButton : public Window {
public:
    // The button only draws from list and never frees it.
    void Create(HWND parent, int x, int y, int width, int height, HIMAGELIST list) {
        list_ = list;
        RegisterClass(kSlideClass);
        Window::Create(0, kSlideClass, L"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent);
    }
    int ImageIndex() const noexcept { return index_; }
    // Invalidating with erase makes the next WM_PAINT redraw the face and the new frame. Before
    // the window exists, only the index is stored.
    void SetImageIndex(int index) {
        index_ = index;
        if (hwnd()) InvalidateRect(hwnd(), nullptr, TRUE);
    }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg != WM_PAINT) return DefaultProc(msg, wp, lp);
        ScopedPaint paint(hwnd());
        HDC dc = paint.get();
        RECT r;
        GetClientRect(hwnd(), &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        int frameWidth = 0, frameHeight = 0;
        // Without a list, or when its icon size cannot be read, only the flat face is painted.
        if (list_ && ImageList_GetIconSize(list_, &frameWidth, &frameHeight)) {
            // At design size, for a 108 x 10 face and a 108 x 9 frame, x = (0 + 108 − 108) / 2 = 0
            // and y = (0 + 10 − 9) / 2 = 0, so the spare row falls at the bottom.
            int x = (r.left + r.right - frameWidth) / 2;
            int y = (r.top + r.bottom - frameHeight) / 2;
            ImageList_Draw(list_, index_, dc, x, y, ILD_NORMAL);
        }
        return 0;
    }

private:
    HIMAGELIST list_ = nullptr;
    int index_ = 0;
};

// The hourglass over one control while the indicator runs.
class TranslatingIndicator::BusyCursor : public Subclass {
public:
    // Subclasses control for this object's lifetime. The indicator must outlive it, because
    // running_ is read on every WM_SETCURSOR.
    BusyCursor(const TranslatingIndicator& indicator, HWND control) : indicator_(indicator) {
        Attach(control);
    }
    ~BusyCursor() override { Detach(); }

private:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        // The hourglass appears only over the client area and only while running. Borders, scroll
        // bars and the idle state keep the control's own cursor; returning TRUE stops further
        // cursor handling.
        if (msg == WM_SETCURSOR && indicator_.running_ && LOWORD(lp) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        return DefaultProc(msg, wp, lp);
    }

    const TranslatingIndicator& indicator_;
};

TranslatingIndicator::TranslatingIndicator() : slide_(std::make_unique<SlideButton>()) {}

// Detaches both subclasses while the indicator they refer to still exists.
TranslatingIndicator::~TranslatingIndicator() { ReleaseCursorWindows(); }

void TranslatingIndicator::Create(HWND parent, int top, HFONT font) {
    HINSTANCE inst = GetModuleHandleW(nullptr);
    // Every size below is scaled through dpi_; top is already in pixels and is passed as is.
    dpi_ = Dpi::Of(parent);
    // The strip is stretched to the screen's scale when it is loaded.
    const int frameWidth = dpi_(kFrameWidth), frameHeight = dpi_(kFrameHeight);
    // The strip holds kFrameCount frames side by side, so at frameWidth × kFrameCount pixels wide
    // ImageList_Add cuts it into six frames of frameWidth each.
    GdiHandle strip(LoadImageW(inst, L"SLIDE", IMAGE_BITMAP, frameWidth * kFrameCount, frameHeight,
                               LR_CREATEDIBSECTION));
    if (!strip) throw OsError::Last("LoadImage SLIDE");
    frames_.reset(ImageList_Create(frameWidth, frameHeight, ILC_COLOR32, kFrameCount, 0));
    if (!frames_) throw OsError::Last("ImageList_Create");
    ImageList_Add(frames_.get(), static_cast<HBITMAP>(strip.get()), nullptr);

    RegisterClass(kPanelClass);
    const int width = dpi_(kWidth);
    // Created without WS_VISIBLE, so the panel stays hidden until Start.
    Window::Create(0, kPanelClass, L"", WS_CHILD | WS_CLIPSIBLINGS, dpi_(kLeft), top, width,
                   dpi_(kHeight), parent);
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // The label spans the panel less a 4-unit margin on each side, hence width − dpi_(8).
    label_ = CreateWindowExW(0, L"STATIC", L"Translating", WS_CHILD | WS_VISIBLE | SS_CENTER,
                             dpi_(4), dpi_(12), width - dpi_(8), dpi_(16), hwnd(), nullptr, inst,
                             nullptr);
    if (!label_) throw OsError::Last("CreateWindowEx");
    SendMessageW(label_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Centred horizontally; at design size (195 − 108) / 2 = 43.
    slide_->Create(hwnd(), (width - dpi_(kSlideWidth)) / 2, dpi_(34), dpi_(kSlideWidth),
                   dpi_(kSlideHeight), frames_.get());
}

// Only the top changes; the left stays at the scaled kLeft. Before Create this does nothing.
void TranslatingIndicator::SetTop(int top) {
    if (hwnd()) {
        SetWindowPos(hwnd(), nullptr, dpi_(kLeft), top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void TranslatingIndicator::SetBusyCursorWindows(HWND compactEditor, HWND compactPanel) {
    // The old subclasses are removed first, so a control passed again is not subclassed twice.
    ReleaseCursorWindows();
    // A comctl32 subclass chains with any other subclass the controls already have.
    if (compactEditor) cursorWindows_[0] = std::make_unique<BusyCursor>(*this, compactEditor);
    // A window passed as both arguments gets only one subclass.
    if (compactPanel && compactPanel != compactEditor)
        cursorWindows_[1] = std::make_unique<BusyCursor>(*this, compactPanel);
}

void TranslatingIndicator::ReleaseCursorWindows() noexcept {
    for (auto& w : cursorWindows_) w.reset();
}

// The cursor changes on the next mouse move anyway; ask the window under it now.
void TranslatingIndicator::RefreshCursor() const {
    POINT p;
    if (!GetCursorPos(&p)) return;
    HWND under = WindowFromPoint(p);
    for (const auto& cursor : cursorWindows_) {
        const HWND w = cursor ? cursor->control() : nullptr;
        // Only a control directly under the pointer is asked; WindowFromPoint returning one of its
        // children does not match.
        if (w && under == w) {
            // The lParam mimics a mouse move over the client area. While running, BusyCursor's
            // HTCLIENT test passes; after Stop, default handling restores the control's cursor.
            SendMessageW(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        }
    }
}

void TranslatingIndicator::Start(int slideKind) {
    // A second Start keeps the current kind and frame.
    if (running_) return;
    running_ = true;
    // Kinds outside 0..3 are clamped so they index kSlideRanges: 7 becomes 3 and −1 becomes 0.
    slideKind_ = std::clamp(slideKind, 0, 3);
    // Starting on the last frame means the first tick shows it and then wraps: with {0, 5} the
    // ticks show 5, 0, 1, 2, and so on.
    slideFrame_ = kSlideRanges[slideKind_].last;
    if (hwnd()) {
        // HWND_TOP with SWP_SHOWWINDOW shows the panel above its sibling windows without
        // activating it.
        SetTimer(hwnd(), kSlideTimerId, kSlideInterval, nullptr);
        SetWindowPos(hwnd(), HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    // Refreshing after running_ is set shows the hourglass at once, without waiting for a mouse
    // move.
    RefreshCursor();
}

void TranslatingIndicator::Stop() {
    // Not guarded, so Stop while idle just hides the panel again. running_ is cleared before the
    // refresh so the controls get their own cursor back.
    running_ = false;
    if (hwnd()) {
        KillTimer(hwnd(), kSlideTimerId);
        ShowWindow(hwnd(), SW_HIDE);
    }
    RefreshCursor();
}

void TranslatingIndicator::SlideTimer() {
    // Shows the current frame, then advances with wrap-around inside the kind's range.
    slide_->SetImageIndex(slideFrame_);
    ++slideFrame_;
    // With {0, 5}, after frame 5 the counter becomes 6, which exceeds last, so it returns to 0.
    if (slideFrame_ > kSlideRanges[slideKind_].last) slideFrame_ = kSlideRanges[slideKind_].first;
}

int TranslatingIndicator::ImageIndex() const noexcept { return slide_->ImageIndex(); }

LRESULT TranslatingIndicator::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        // A tick already queued when Stop kills the timer is swallowed, because running_ is false.
        if (wp != kSlideTimerId) break;
        if (running_) SlideTimer();
        return 0;
    case WM_PAINT: {
        ScopedPaint paint(hwnd());
        HDC dc = paint.get();
        RECT r;
        GetClientRect(hwnd(), &r);
        // A raised outer edge with a lowered inner bevel.
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT | BF_ADJUST);
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
        // The label draws transparently on the button-face brush so it matches the panel. That
        // brush belongs to the system and is not deleted here.
        SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    return DefaultProc(msg, wp, lp);
}

}  // namespace quill
