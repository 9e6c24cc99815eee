// The "Translating" panel over the lower pane: a label and a sliding picture animated every
// 100 ms while a translation is on its way, plus the hourglass over the compact-mode controls.
#pragma once
#include <windows.h>

#include <memory>

#include "win/dpi.h"
#include "win/handle.h"
#include "win/window.h"

namespace quill {

class TranslatingIndicator : public Window {
public:
    static constexpr int kLeft = 122, kWidth = 195, kHeight = 61;
    static constexpr int kFrameWidth = 108, kFrameHeight = 9, kFrameCount = 6;
    static constexpr UINT kSlideInterval = 100;
    struct Range {
        int first, last;
    };
    // Frames each kind of request slides through.
    static constexpr Range kSlideRanges[4] = {{0, 5}, {0, 5}, {0, 5}, {0, 5}};

    TranslatingIndicator();
    ~TranslatingIndicator() override;

    // Creates the hidden panel at (kLeft, top) in parent, with the frames of the "SLIDE" bitmap
    // of this program. Sizes are design sizes scaled to the parent's DPI; top is in pixels.
    // Throws quill::OsError.
    void Create(HWND parent, int top, HFONT font = nullptr);
    // The parent's resize rule keeps the panel's top.
    void SetTop(int top);
    // Windows that show the hourglass while running (the compact editor and its panel); either
    // may be null. Replaces the previous pair.
    void SetBusyCursorWindows(HWND compactEditor, HWND compactPanel);

    // Shows the panel and starts the slide; ignored while running (kind and frame stay).
    void Start(int slideKind);
    void Stop();
    bool Running() const noexcept { return running_; }

    // The timer's work, one frame per call.
    void SlideTimer();
    int SlideKind() const noexcept { return slideKind_; }
    int SlideFrame() const noexcept { return slideFrame_; }
    int ImageIndex() const noexcept;  // the frame on show

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    class SlideButton;
    class BusyCursor;
    void ReleaseCursorWindows() noexcept;
    void RefreshCursor() const;

    std::unique_ptr<SlideButton> slide_;
    Dpi dpi_;
    ImageListHandle frames_;
    HWND label_ = nullptr;
    std::unique_ptr<BusyCursor> cursorWindows_[2];
    bool running_ = false;
    int slideKind_ = 0;
    int slideFrame_ = 0;
};

}  // namespace quill
