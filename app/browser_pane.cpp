// The browser pane: a host window plus the small OLE site the web browser control needs to be
// in-place active, with the ambient properties that keep downloaded pages inert.
#include "browser_pane.h"

#include <exdisp.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <ole2.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "win/application.h"
#include "win/handle.h"
#include "win/os_error.h"
#include "win/text.h"

namespace quill {

// Site::Invoke returns this for DISPID_AMBIENT_DLCONTROL. DLCTL_DLIMAGES still lets pictures load,
// and DLCTL_SILENT keeps the control from showing dialogs of its own.
const DWORD BrowserPane::kDownloadControl = DLCTL_DLIMAGES | DLCTL_NO_SCRIPTS | DLCTL_NO_JAVA |
                                            DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS |
                                            DLCTL_NO_BEHAVIORS | DLCTL_NO_CLIENTPULL |
                                            DLCTL_SILENT;

namespace {

constexpr wchar_t kClassName[] = L"QuillonBrowserPane";
// A private message posted from WM_PAINT, so that the control is made after the paint is over
// rather than inside it.
constexpr UINT kEmbedMessage = WM_APP + 1;

// The HRESULT becomes the OsError code, and the message names the call with the code in eight hex
// digits; for example, E_OUTOFMEMORY gives "SysAllocStringLen failed (0x8007000E)".
[[noreturn]] void ThrowHr(HRESULT hr, const char* call) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    throw OsError(static_cast<DWORD>(hr), std::string(call) + " failed (" + code + ")", call);
}

// Deleter for BSTRs; SysFreeString ignores null, so an empty Bstr is harmless.
struct BstrFree {
    void operator()(BSTR b) const noexcept { SysFreeString(b); }
};
using Bstr = std::unique_ptr<OLECHAR, BstrFree>;

}  // namespace

// One object answers every interface the control asks its container for. It holds the host
// window only until the pane detaches it, since the control may keep a reference for a while.
class BrowserPane::Site final : public IOleClientSite,
                                public IOleInPlaceSite,
                                public IOleInPlaceFrame,
                                public IDispatch,
                                public IDocHostUIHandler {
public:
    // The count starts at one, the reference that Embed hands to site_ through Attach.
    explicit Site(HWND host) : host_(host) {}
    // After Detach, GetWindow fails and CanInPlaceActivate answers S_FALSE, so a control still
    // holding the site cannot reach a destroyed window.
    void Detach() noexcept { host_ = nullptr; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        // Each identity maps to one base class: IOleWindow goes to the in-place site and
        // IOleInPlaceUIWindow to the frame, and both share GetWindow.
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite*>(this);
        else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite*>(this);
        else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
            *out = static_cast<IOleInPlaceFrame*>(this);
        else if (iid == IID_IDispatch)
            *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IDocHostUIHandler)
            *out = static_cast<IDocHostUIHandler*>(this);
        else
            return E_NOINTERFACE;
        // A returned interface carries a reference for the caller, as COM requires.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG n = InterlockedDecrement(&refs_);
        // The object deletes itself when its last holder, the pane or the control, releases it;
        // the private destructor rules out any other way of freeing it.
        if (n == 0) delete this;
        return n;
    }

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** out) override {
        if (out) *out = nullptr;
        // No container object, so the control has nothing through which to enumerate other
        // embedded objects.
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (shared by the in-place site and the frame)
    STDMETHODIMP GetWindow(HWND* out) override {
        if (!out) return E_POINTER;
        *out = host_;
        // After Detach, *out is null and the call returns E_FAIL.
        return host_ ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return host_ ? S_OK : S_FALSE; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc,
                                  LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
        // The frame is this same object and carries a reference for the caller; doc is null, so
        // the frame also serves as the document window.
        if (!frame || !doc || !pos || !clip || !info) return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame*>(this);
        AddRef();
        *doc = nullptr;
        RECT rc{};
        // Position and clip are both the host's whole client area; after Detach both are empty.
        if (host_) GetClientRect(host_, &rc);
        *pos = rc;
        *clip = rc;
        info->cb = sizeof *info;
        info->fMDIApp = FALSE;
        // The frame window is the top-level window that contains the host.
        info->hwndFrame = host_ ? GetAncestor(host_, GA_ROOT) : nullptr;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }  // the host decides the size

    // IOleInPlaceUIWindow / IOleInPlaceFrame: no menus, toolbars or status bar to share.
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }  // also IDocHostUIHandler's
    // S_FALSE: the frame has no accelerators, so keys go on to normal handling.
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: the container's ambient properties.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        // Only the download-control ambient is answered. Every other property is reported as
        // missing, so the control falls back to its default.
        if (id == DISPID_AMBIENT_DLCONTROL && (flags & DISPATCH_PROPERTYGET) && result) {
            VariantInit(result);
            V_VT(result) = VT_I4;
            V_I4(result) = static_cast<LONG>(kDownloadControl);
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // IDocHostUIHandler: a plain 468 x 60 picture, no menus, borders or scroll bars.
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }
    // The flags drop the 3D borders, the scroll bars and the help menu. ShowContextMenu above
    // returns S_OK, meaning handled, so no context menu appears.
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override {
        if (!info) return E_POINTER;
        info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_NO3DOUTERBORDER |
                        DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_DISABLE_HELP_MENU;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        return S_OK;
    }
    // S_OK tells the control that the host shows the UI, so the control adds no menus or toolbars
    // of its own.
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override {
        return S_OK;
    }
    STDMETHODIMP HideUI() override { return S_OK; }
    STDMETHODIMP UpdateUI() override { return S_OK; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
    // S_FALSE lets the control handle its keys as usual.
    STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override {
        if (key) *key = nullptr;
        // S_FALSE with a null key leaves the control's default settings in place.
        return S_FALSE;
    }
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetExternal(IDispatch** out) override {  // pages get no window.external
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE with null leaves every address exactly as the page gave it.
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override {
        // The dragged or copied data object passes through unchanged.
        if (out) *out = nullptr;
        return S_FALSE;
    }

private:
    // Private, so only Release can free the object.
    ~Site() = default;
    LONG refs_ = 1;
    HWND host_;
};

BrowserPane::BrowserPane() = default;

// When WM_DESTROY has already run Teardown, this call finds nothing left to do.
BrowserPane::~BrowserPane() { Teardown(); }

void BrowserPane::Create(HWND parent, int x, int y, int width, int height) {
    // A second Create is refused, so OleInitialize runs at most once per pane.
    if (hwnd()) throw Error("The browser pane exists already");
    RegisterClass(kClassName, 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    Window::Create(0, kClassName, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width,
                   height, parent);
    // S_FALSE, meaning already initialised on this thread, still counts as success and still needs
    // the matching OleUninitialize that Teardown makes.
    HRESULT hr = OleInitialize(nullptr);
    if (FAILED(hr)) ThrowHr(hr, "OleInitialize");
    oleInitialized_ = true;
}

void BrowserPane::EmbedNow() noexcept {
    // Does nothing without a window or once the control exists, so a second queued message is
    // harmless.
    if (!hwnd() || browser_) return;
    try {
        Embed();
        // std::exchange empties pendingUrl_ before Navigate, so an address that throws is not kept
        // for a retry.
        if (!pendingUrl_.empty()) Navigate(std::exchange(pendingUrl_, {}));
    } catch (...) {
        // The pane stays blank; the failure is reported once, not at every paint.
        TeardownControl();
        // embedPosted_ stays true, so no later paint tries again; OLE stays initialised until
        // WM_DESTROY.
        HandleCurrentException();
    }
}

void BrowserPane::Embed() {
    // The site is stored first, so that TeardownControl can detach it even when a later step
    // throws.
    site_.Attach(new Site(hwnd()));
    ComPtr<IOleObject> ole;
    HRESULT hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IOleObject, reinterpret_cast<void**>(ole.GetAddressOf()));
    if (FAILED(hr)) ThrowHr(hr, "CoCreateInstance(WebBrowser)");
    // The site is set before activation so the first page load already sees the ambients.
    hr = ole->SetClientSite(static_cast<IOleClientSite*>(site_.Get()));
    if (FAILED(hr)) ThrowHr(hr, "IOleObject::SetClientSite");
    hr = ole->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser_.GetAddressOf()));
    if (FAILED(hr)) ThrowHr(hr, "QueryInterface(IWebBrowser2)");
    // Marks the object as embedded in a container before it is activated.
    OleSetContainedObject(ole.Get(), TRUE);
    RECT rc{};
    GetClientRect(hwnd(), &rc);
    // Activates the control in place over the host's whole client area; later size changes go
    // through FitControl.
    hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_.Get()),
                     0, hwnd(), &rc);
    if (FAILED(hr)) ThrowHr(hr, "IOleObject::DoVerb");
    // No error dialogs over the main window, and files dropped on the pane must not open in it.
    browser_->put_Silent(VARIANT_TRUE);
    browser_->put_RegisterAsDropTarget(VARIANT_FALSE);
}

void BrowserPane::TeardownControl() noexcept {
    if (browser_) {
        // The control is deactivated before Close, and the client site is cleared afterwards so
        // the control drops its reference to the Site. Each step is skipped if the interface is
        // missing.
        ComPtr<IOleInPlaceObject> inPlace;
        if (SUCCEEDED(browser_->QueryInterface(IID_IOleInPlaceObject,
                                               reinterpret_cast<void**>(inPlace.GetAddressOf()))))
            inPlace->InPlaceDeactivate();
        ComPtr<IOleObject> ole;
        if (SUCCEEDED(browser_->QueryInterface(IID_IOleObject,
                                               reinterpret_cast<void**>(ole.GetAddressOf())))) {
            ole->Close(OLECLOSE_NOSAVE);
            ole->SetClientSite(nullptr);
        }
        // Releases the pane's reference to the control.
        browser_.Reset();
    }
    if (site_) {
        // The control may still hold a Site reference, so the site first stops handing out the
        // host window.
        site_->Detach();
        site_.Reset();
    }
}

void BrowserPane::Teardown() noexcept {
    TeardownControl();
    // A kept address does not survive teardown.
    pendingUrl_.clear();
    if (oleInitialized_) {
        // Runs only when Create's OleInitialize succeeded, which keeps the calls balanced.
        OleUninitialize();
        oleInitialized_ = false;
    }
}

void BrowserPane::Navigate(const std::wstring& url) {
    // Throws before Create. Afterwards, an address given before the first paint is kept, replacing
    // any earlier one.
    if (!hwnd()) throw Error("The browser pane is not created");
    if (!browser_) {
        pendingUrl_ = url;
        return;
    }
    // Copied with its length, so an empty address gives an empty BSTR.
    Bstr address(SysAllocStringLen(url.data(), static_cast<UINT>(url.size())));
    if (!address) ThrowHr(E_OUTOFMEMORY, "SysAllocStringLen");
    // A single VT_EMPTY VARIANT is passed for flags, target frame, post data and headers.
    VARIANT none;
    VariantInit(&none);
    HRESULT hr = browser_->Navigate(address.get(), &none, &none, &none, &none);
    // The message names the address, converted to UTF-8 for the exception text.
    if (FAILED(hr)) ThrowHr(hr, ("Navigate to " + WideToUtf8(url)).c_str());
}

std::wstring BrowserPane::LocationUrl() const {
    // Before the control exists the answer is the kept address, which is empty until Navigate is
    // called.
    if (!browser_) return pendingUrl_;
    BSTR raw = nullptr;
    HRESULT hr = browser_->get_LocationURL(&raw);
    // Wrapped before the check, so the string is freed even when the call fails.
    Bstr url(raw);
    if (FAILED(hr)) ThrowHr(hr, "IWebBrowser2::get_LocationURL");
    // A null BSTR is read as an empty string.
    return url ? std::wstring(url.get(), SysStringLen(url.get())) : std::wstring{};
}

void BrowserPane::Move(int x, int y, int width, int height) {
    // Does nothing before Create; the WM_SIZE that follows the move refits the control.
    if (hwnd() && !MoveWindow(hwnd(), x, y, width, height, TRUE)) throw OsError::Last("MoveWindow");
}

void BrowserPane::FitControl() noexcept {
    if (!browser_) return;
    ComPtr<IOleInPlaceObject> inPlace;
    if (FAILED(browser_->QueryInterface(IID_IOleInPlaceObject,
                                        reinterpret_cast<void**>(inPlace.GetAddressOf()))))
        return;
    RECT rc{};
    GetClientRect(hwnd(), &rc);
    // Position and clip are both the whole client area, matching GetWindowContext.
    inPlace->SetObjectRects(&rc, &rc);
}

LRESULT BrowserPane::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_SIZE:
        FitControl();
        return 0;
    case WM_PAINT:
        // Shown for the first time: the control is made once this paint is over.
        if (!browser_ && !embedPosted_) {
            // Posted once. embedPosted_ becomes true only if posting succeeded, so after a failed
            // post the next paint tries again.
            embedPosted_ = PostMessageW(hwnd(), kEmbedMessage, 0, 0) != FALSE;
        }
        return DefaultProc(msg, wp, lp);
    case kEmbedMessage:
        EmbedNow();
        return 0;
    case WM_DESTROY:
        // The control's window is still alive here; once the parent is gone it is too late.
        Teardown();
        return 0;
    default:
        return DefaultProc(msg, wp, lp);
    }
}

}  // namespace quill
