// The browser pane under Wine: hosting, navigation read-back, the ambient answers that keep pages
// inert, and teardown from either side. Wine has no HTML engine here, so pages never complete:
// the tests check the navigated address, never a loaded document.
#include <windows.h>

#include <exdisp.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <ole2.h>
#include <wrl/client.h>

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/browser_pane.h"
#include "win/text.h"
#include "core/support/error.h"

using Microsoft::WRL::ComPtr;

namespace {

std::wstring DataFile(const wchar_t* name) {
    std::wstring path = std::wstring(QUILLON_DATA_DIR) + L"\\" + name;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// The control reports a path as a file: URL, with two slashes under Wine and three on Windows;
// compare as paths.
std::wstring AsPath(std::wstring location) {
    if (location.rfind(L"file:", 0) != 0) return location;
    location.erase(0, location.find_first_not_of(L"/\\", 5));
    std::replace(location.begin(), location.end(), L'/', L'\\');
    return location;
}

// Navigation is carried out through this thread's messages; wait for the address with a deadline.
bool LocationBecomes(const quill::BrowserPane& pane, const std::wstring& path) {
    DWORD start = GetTickCount();
    for (;;) {
        if (CompareStringOrdinal(AsPath(pane.LocationUrl()).c_str(), -1, path.c_str(), -1,
                                 TRUE) == CSTR_EQUAL)
            return true;
        if (GetTickCount() - start > 5000) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// The control is made once the pane is first painted: pump this thread's messages until it is.
bool ControlMade(const quill::BrowserPane& pane) {
    DWORD start = GetTickCount();
    while (!pane.Browser()) {
        if (GetTickCount() - start > 5000) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return true;
}

// Handles everything this thread has queued, paints included, without waiting for more.
void DrainMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct WindowDeleter {
    void operator()(HWND h) const noexcept {
        if (IsWindow(h)) DestroyWindow(h);
    }
};
using TopWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDeleter>;

TopWindow MakeTopWindow(DWORD visible = WS_VISIBLE) {
    HWND h = CreateWindowExW(0, L"STATIC", L"browser host", WS_OVERLAPPEDWINDOW | visible, 10,
                             10, 520, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(h, nullptr);
    return TopWindow(h);
}

ComPtr<IOleClientSite> SiteOf(quill::BrowserPane& pane) {
    ComPtr<IOleObject> ole;
    EXPECT_TRUE(SUCCEEDED(pane.Browser()->QueryInterface(
        IID_IOleObject, reinterpret_cast<void**>(ole.GetAddressOf()))));
    ComPtr<IOleClientSite> site;
    EXPECT_TRUE(SUCCEEDED(ole->GetClientSite(site.GetAddressOf())));
    return site;
}

}  // namespace

TEST(BrowserPane, NavigatesToLocalPagesAndReadsTheAddressBack) {
    TopWindow top = MakeTopWindow();
    quill::BrowserPane pane;
    pane.Create(top.get(), 0, 0, 468, 60);
    ASSERT_TRUE(ControlMade(pane));
    EXPECT_EQ(GetParent(pane.hwnd()), top.get());

    for (const wchar_t* page : {L"ad.html", L"logo.html"}) {
        std::wstring path = DataFile(page);
        ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << page;
        pane.Navigate(path);
        EXPECT_TRUE(LocationBecomes(pane, path))
            << quill::WideToUtf8(pane.LocationUrl()) << " vs " << quill::WideToUtf8(path);
    }

    pane.Move(4, 70, 468, 60);
    RECT rc{};
    GetWindowRect(pane.hwnd(), &rc);
    MapWindowPoints(nullptr, top.get(), reinterpret_cast<POINT*>(&rc), 2);
    EXPECT_EQ(rc.left, 4);
    EXPECT_EQ(rc.top, 70);
    EXPECT_EQ(rc.right - rc.left, 468);
}

TEST(BrowserPane, SiteKeepsDownloadedPagesInert) {
    TopWindow top = MakeTopWindow();
    quill::BrowserPane pane;
    pane.Create(top.get(), 0, 0, 468, 60);
    ASSERT_TRUE(ControlMade(pane));

    // Ask the way the control asks: its client site's IDispatch, the download-control ambient.
    ComPtr<IDispatch> ambient;
    ASSERT_TRUE(SUCCEEDED(SiteOf(pane).As(&ambient)));
    VARIANT v;
    VariantInit(&v);
    DISPPARAMS none{};
    ASSERT_EQ(ambient->Invoke(DISPID_AMBIENT_DLCONTROL, IID_NULL, LOCALE_USER_DEFAULT,
                              DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(V_VT(&v), VT_I4);
    const DWORD required = DLCTL_NO_SCRIPTS | DLCTL_NO_JAVA | DLCTL_NO_RUNACTIVEXCTLS |
                           DLCTL_NO_DLACTIVEXCTLS | DLCTL_NO_BEHAVIORS;
    EXPECT_EQ(static_cast<DWORD>(V_I4(&v)) & required, required);
    EXPECT_TRUE(static_cast<DWORD>(V_I4(&v)) & DLCTL_DLIMAGES) << "pictures still load";

    VariantInit(&v);
    EXPECT_EQ(ambient->Invoke(12345, IID_NULL, LOCALE_USER_DEFAULT,
                              DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    ComPtr<IDocHostUIHandler> ui;
    ASSERT_TRUE(SUCCEEDED(SiteOf(pane).As(&ui)));
    DOCHOSTUIINFO info{};
    info.cbSize = sizeof info;
    ASSERT_EQ(ui->GetHostInfo(&info), S_OK);
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_NO3DBORDER);
    EXPECT_TRUE(info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO);
    POINT pt{};
    EXPECT_EQ(ui->ShowContextMenu(0, &pt, nullptr, nullptr), S_OK) << "menu suppressed";
    ComPtr<IDispatch> external;
    ui->GetExternal(external.GetAddressOf());
    EXPECT_EQ(external.Get(), nullptr);
}

// A session that stays hidden never loads the browser engine; the page asked for meanwhile is
// the one shown when the pane first appears.
TEST(BrowserPane, MakesTheControlOnlyWhenFirstShown) {
    TopWindow top = MakeTopWindow(0);
    quill::BrowserPane pane;
    pane.Create(top.get(), 0, 0, 468, 60);
    const std::wstring ad = DataFile(L"ad.html"), logo = DataFile(L"logo.html");
    pane.Navigate(ad);
    pane.Navigate(logo);
    DrainMessages();
    EXPECT_EQ(pane.Browser(), nullptr);
    EXPECT_EQ(pane.LocationUrl(), logo);

    ShowWindow(top.get(), SW_SHOW);
    ASSERT_TRUE(ControlMade(pane));
    EXPECT_TRUE(LocationBecomes(pane, logo)) << quill::WideToUtf8(pane.LocationUrl());
}

TEST(BrowserPane, TearsDownWhetherThePaneOrItsParentGoesFirst) {
    {
        TopWindow top = MakeTopWindow();
        quill::BrowserPane pane;
        pane.Create(top.get(), 0, 0, 468, 60);
        pane.Navigate(DataFile(L"ad.html"));
    }  // the pane, then its parent
    {
        quill::BrowserPane pane;
        TopWindow top = MakeTopWindow();
        pane.Create(top.get(), 0, 0, 468, 60);
        pane.Navigate(DataFile(L"logo.html"));
        top.reset();  // the parent first: the pane lets go of the control while it still can
        EXPECT_EQ(pane.hwnd(), nullptr);
        EXPECT_EQ(pane.Browser(), nullptr);
        EXPECT_TRUE(pane.LocationUrl().empty());
    }
    // OLE was initialised once per pane and balanced: this thread can still start COM afresh.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
}

TEST(BrowserPane, NavigateBeforeCreateThrows) {
    quill::BrowserPane pane;
    EXPECT_THROW(pane.Navigate(L"about:blank"), quill::Error);
    EXPECT_TRUE(pane.LocationUrl().empty());
}
