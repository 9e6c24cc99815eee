#include "tests/e2e/screenshot.h"

#include <chrono>
#include <string>
#include <thread>

namespace e2e {

namespace {

// The Unix path of a file on Wine's Z: drive, or empty.
std::string UnixPath(const std::filesystem::path& path) {
    std::wstring w = path.wstring();
    if (w.size() < 3 || (w[0] != L'Z' && w[0] != L'z') || w[1] != L':') return {};
    std::string u;
    for (wchar_t c : w.substr(2)) {
        if (c > 0x7E || c == L'\'') return {};  // plain ASCII paths without quotes only
        u += c == L'\\' ? '/' : static_cast<char>(c);
    }
    return u;
}

}  // namespace

int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

std::filesystem::path ShotsDir() {
    wchar_t buf[MAX_PATH] = {};
    std::filesystem::path base;
    if (GetEnvironmentVariableW(L"QUILLON_SHOTS_DIR", buf, MAX_PATH) > 0) {
        base = buf;
    } else {
        GetModuleFileNameW(nullptr, buf, MAX_PATH);
        base = std::filesystem::path(buf).parent_path() / L"shots";
    }
    std::filesystem::path dir = base / std::to_wstring(ScreenDpi());
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Wine draws captions and frames only into the X screen, so the picture comes from there:
// ImageMagick's import, started as a Unix program (Wine runs those directly).
bool SaveScreenshot(HWND window, const std::filesystem::path& png) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return false;
    const int w = r.right - r.left, h = r.bottom - r.top;
    const std::string target = UnixPath(png);
    if (w <= 0 || h <= 0 || target.empty()) return false;
    // Let the window finish painting before the picture is taken.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(300);

    std::error_code ec;
    std::filesystem::remove(png, ec);
    const std::string temp = target + ".part.png";
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" +
                             std::to_string(r.left) + "+" + std::to_string(r.top);
    std::string script = "import -window root -crop " + crop + " '" + temp + "' && mv '" + temp +
                         "' '" + target + "'";
    std::wstring command = L"/bin/sh -c \"";
    for (char c : script) command += static_cast<wchar_t>(c);
    command += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The Unix process is not waited for through its handle: wait for its file.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        if (std::filesystem::exists(png, ec)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace e2e
