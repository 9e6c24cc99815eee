// The program's resource object as linked into this exe: the bitmaps load as 32-bit strips that
// make a working image list, the icon has its sizes, the version block and manifest are in place.
#include <windows.h>

#include <commctrl.h>

#include <string>

#include <gtest/gtest.h>

#include "win/handle.h"
#include "win/text.h"

namespace {

// A bitmap resource name with the width and height in pixels its loaded bitmap must have.
struct Strip {
    const wchar_t* name;
    int width, height;
};

// LR_CREATEDIBSECTION keeps the stored 32-bit pixels as a DIB section, and zero width and height
// keep the resource's own size; a missing resource gives an empty handle.
quill::GdiHandle LoadStrip(const wchar_t* name) {
    return quill::GdiHandle(LoadImageW(GetModuleHandleW(nullptr), name, IMAGE_BITMAP, 0, 0,
                                       LR_CREATEDIBSECTION));
}

}  // namespace

// Each strip's width is a whole number of square images: 848 / 16 and 1696 / 32 are both 53.
TEST(Resources, BitmapsAre32BitStripsOfTheRightSize) {
    for (Strip s : {Strip{L"TOOLBAR", 848, 16}, Strip{L"TOOLBAR32", 1696, 32},
                    Strip{L"SLIDE", 648, 9}}) {
        quill::GdiHandle bmp = LoadStrip(s.name);
        ASSERT_TRUE(bmp) << quill::WideToUtf8(s.name);
        DIBSECTION dib{};
        // GetObjectW fills a whole DIBSECTION only for a DIB section, so this also proves the load
        // did not fall back to a device-dependent bitmap.
        ASSERT_EQ(GetObjectW(bmp.get(), sizeof dib, &dib), static_cast<int>(sizeof dib));
        EXPECT_EQ(dib.dsBm.bmWidth, s.width);
        EXPECT_EQ(dib.dsBm.bmHeight, s.height);
        EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
    }
}

// The recipe the toolbar uses: a 32-bit image list fed the strip as it is, no mask.
TEST(Resources, ToolbarStripMakesAnAlphaImageList) {
    quill::GdiHandle bmp = LoadStrip(L"TOOLBAR");
    ASSERT_TRUE(bmp);
    // 53 slots of 16 by 16 hold the 848-pixel strip exactly, with no growth needed.
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 53, 0);
    ASSERT_NE(list, nullptr);
    // ImageList_Add returns the index of the first image added, which is 0 in an empty list; no
    // mask is passed because the 32-bit strip carries its own alpha.
    ASSERT_EQ(ImageList_Add(list, static_cast<HBITMAP>(bmp.get()), nullptr), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 53);

    // Draw the delete cross on white: the corner stays white, the centre turns red.
    BITMAPINFO bi{};
    // A negative height makes the DIB top-down, so row 0 is the top row and pixel(x, y) reads
    // bits[y * 16 + x].
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    quill::GdiHandle target(CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_TRUE(target);
    HGDIOBJ old = SelectObject(dc, target.get());
    RECT all{0, 0, 16, 16};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(ImageList_Draw(list, 5, dc, 0, 0, ILD_NORMAL));
    // Drawing may still be queued; GdiFlush makes it land in bits before they are read.
    GdiFlush();
    auto pixel = [&](int x, int y) { return static_cast<const DWORD*>(bits)[y * 16 + x]; };
    // The corner is masked to its low 24 bits so the top byte of the white fill does not count; in
    // each pixel, red sits in bits 16 to 23 and green in bits 8 to 15.
    DWORD corner = pixel(0, 0) & 0xFFFFFF, centre = pixel(8, 8);
    EXPECT_EQ(corner, 0xFFFFFFu);
    int r = (centre >> 16) & 0xFF, g = (centre >> 8) & 0xFF;
    EXPECT_GT(r - g, 80) << std::hex << centre;
    SelectObject(dc, old);
    DeleteDC(dc);
    ImageList_Destroy(list);
}

TEST(Resources, IconHasTheShellSizes) {
    for (int size : {16, 32, 48, 256}) {
        quill::IconHandle icon(static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, size, size, 0)));
        ASSERT_TRUE(icon) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &info));
        BITMAP bm{};
        GetObjectW(info.hbmColor, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo hands the caller new colour and mask bitmaps, which must be deleted each
        // time round the loop.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

TEST(Resources, VersionBlockCarriesTheProgramIdentity) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));

    WORD* translation = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &len));
    // len counts bytes here: 4 bytes are one language and code-page pair of two WORDs.
    ASSERT_GE(len, 4u);
    // 0x0409 is US English and 0x04E4 is code page 1252; the string table key 040904E4 below is
    // built from the same pair.
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04E4);

    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x0000000Bu);

    struct Value {
        const wchar_t* key;
        const wchar_t* expected;  // null: any non-empty text
    };
    for (Value v : {Value{L"FileVersion", L"3.0.0.11"}, Value{L"ProductName", L"Quillon"},
                    Value{L"OriginalFilename", L"QuillApp.exe"},
                    Value{L"FileDescription", L"Quillon instant-messenger translator"},
                    Value{L"CompanyName", nullptr}, Value{L"LegalCopyright", nullptr},
                    Value{L"Email", nullptr}, Value{L"WWW", nullptr}, Value{L"ICQ", nullptr}}) {
        std::wstring query = std::wstring(L"\\StringFileInfo\\040904E4\\") + v.key;
        wchar_t* text = nullptr;
        ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&text),
                                   &len))
            << quill::WideToUtf8(v.key);
        if (v.expected)
            EXPECT_STREQ(text, v.expected);
        else
            EXPECT_GT(wcslen(text), 0u) << quill::WideToUtf8(v.key);
    }
}

TEST(Resources, ManifestAsksForCommonControls6AndDpiAwareness) {
    // Type 24 is RT_MANIFEST and id 1 is the manifest Windows reads for an exe at process start.
    HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(res, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, res)));
    // The manifest is not null-terminated, so its length comes from SizeofResource; the parts
    // below are plain substring matches, not parsed XML.
    std::string manifest(text, SizeofResource(nullptr, res));
    for (const char* part : {"Microsoft.Windows.Common-Controls", "6.0.0.0", "true/pm",
                             "PerMonitorV2", "asInvoker"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}
