// Pictures of windows as they are on the screen, for people to look at after a run.
#pragma once
#include <windows.h>

#include <filesystem>

namespace e2e {

// The screen's rectangle of the window (with its frame) saved as a PNG file on Wine's Z: drive;
// false when nothing could be captured or written.
bool SaveScreenshot(HWND window, const std::filesystem::path& png);

// Where a run keeps its pictures: QUILLON_SHOTS_DIR, or "shots" beside the test program,
// one folder per screen DPI ("96", "192"); created on demand.
std::filesystem::path ShotsDir();

// The screen's DPI as this process sees it.
int ScreenDpi();

}  // namespace e2e
