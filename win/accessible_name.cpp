/*
 * Gives a control's client accessible object a fixed name. A subclass answers WM_GETOBJECT for
 * OBJID_CLIENT by building the system's standard accessible object and wrapping it in a proxy that
 * forwards every call except get_accName for the control itself. SetAccessibleName attaches at
 * most one such subclass per control, found again by its id, so a second call only replaces the
 * stored name. Each proxy copies the name when it is built, so clients that ask again after a
 * rename get the new name. Once attached, the subclass object owns itself and deletes itself when
 * it is detached.
 */
#include "win/accessible_name.h"

#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "win/handle.h"
#include "win/os_error.h"
#include "win/subclass.h"

namespace quill {

namespace {

// SetAccessibleName looks the control up by this id, so a repeat call finds the first subclass
// instead of adding another on top of it.
constexpr UINT_PTR kSubclassId = 0x41636E6D;  // one subclass of ours per control

// The standard object with every call passed on, except the control's own name.
class NamedAccessible final : public IAccessible {
public:
    // The name is copied, so a later change to NamedControl::name_ does not reach proxies already
    // handed out.
    NamedAccessible(ComPtr<IAccessible> inner, const std::wstring& name)
        : inner_(std::move(inner)), name_(name) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // IDispatch is answered here too because IAccessible derives from it; forwarding it to
        // inner_ would give the client the standard, unnamed object.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IAccessible) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // Children enumeration, the window and services stay the standard object's.
        return inner_->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The count starts at 1 for the creator's reference, which ComPtr::Attach in HandleMessage
    // takes over without another AddRef; the last Release deletes through the private destructor.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        return inner_->GetTypeInfoCount(n);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** t) override {
        return inner_->GetTypeInfo(i, l, t);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID r, LPOLESTR* n, UINT c, LCID l,
                                            DISPID* d) override {
        return inner_->GetIDsOfNames(r, n, c, l, d);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID d, REFIID r, LCID l, WORD f, DISPPARAMS* p,
                                     VARIANT* v, EXCEPINFO* e, UINT* a) override {
        return inner_->Invoke(d, r, l, f, p, v, e, a);
    }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!name) return E_POINTER;
        // Only the control itself (CHILDID_SELF) gets the stored name; any other child id keeps
        // the standard object's answer.
        if (child.vt == VT_I4 && child.lVal == CHILDID_SELF) {
            *name = SysAllocString(name_.c_str());
            // SysAllocString gives null when allocation fails; on success the caller frees the
            // BSTR, as COM requires.
            return *name ? S_OK : E_OUTOFMEMORY;
        }
        return inner_->get_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** p) override {
        return inner_->get_accParent(p);
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* n) override {
        return inner_->get_accChildCount(n);
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT c, IDispatch** d) override {
        return inner_->get_accChild(c, d);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT c, BSTR* v) override {
        return inner_->get_accValue(c, v);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT c, BSTR* d) override {
        return inner_->get_accDescription(c, d);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT c, VARIANT* r) override {
        return inner_->get_accRole(c, r);
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT c, VARIANT* s) override {
        return inner_->get_accState(c, s);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT c, BSTR* h) override {
        return inner_->get_accHelp(c, h);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* f, VARIANT c, long* t) override {
        return inner_->get_accHelpTopic(f, c, t);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT c, BSTR* k) override {
        return inner_->get_accKeyboardShortcut(c, k);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* f) override { return inner_->get_accFocus(f); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* s) override {
        return inner_->get_accSelection(s);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT c, BSTR* a) override {
        return inner_->get_accDefaultAction(c, a);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long f, VARIANT c) override {
        return inner_->accSelect(f, c);
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* l, long* t, long* w, long* h,
                                          VARIANT c) override {
        return inner_->accLocation(l, t, w, h, c);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long d, VARIANT s, VARIANT* e) override {
        return inner_->accNavigate(d, s, e);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* c) override {
        return inner_->accHitTest(x, y, c);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT c) override {
        return inner_->accDoDefaultAction(c);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT c, BSTR n) override {
        return inner_->put_accName(c, n);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT c, BSTR v) override {
        return inner_->put_accValue(c, v);
    }

private:
    // Private, so the object can only go through Release and never from the stack or a direct
    // delete.
    ~NamedAccessible() = default;
    ComPtr<IAccessible> inner_;
    std::wstring name_;
    // Atomic, so AddRef and Release called from different threads do not lose counts.
    std::atomic<ULONG> refs_{1};
};

// The name a control's accessible object reports; lives as long as the control.
class NamedControl final : public Subclass {
public:
    explicit NamedControl(std::wstring name) : Subclass(kSubclassId), name_(std::move(name)) {}
    using Subclass::Attach;

    // Public so SetAccessibleName can replace it in place; it is read each time WM_GETOBJECT
    // arrives.
    std::wstring name_;

private:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        // lParam is cut to LONG because OBJID_CLIENT is negative, and on 64-bit the value may
        // arrive without sign extension.
        if (msg == WM_GETOBJECT && static_cast<LONG>(lp) == OBJID_CLIENT) {
            ComPtr<IAccessible> inner;
            // A fresh standard object is built for every request; if that fails, the message falls
            // through to the default procedure and the control answers as it would unnamed.
            if (SUCCEEDED(CreateStdAccessibleObject(control(), OBJID_CLIENT, IID_IAccessible,
                                                    reinterpret_cast<void**>(
                                                        inner.GetAddressOf()))) &&
                inner) {
                ComPtr<NamedAccessible> named;
                // With nothrow, running out of memory gives null and falls to DefaultProc instead
                // of throwing out of the window procedure.
                named.Attach(new (std::nothrow) NamedAccessible(std::move(inner), name_));
                // LresultFromObject takes its own reference, and named's reference is dropped when
                // the ComPtr leaves scope.
                if (named) return LresultFromObject(IID_IAccessible, wp, named.Get());
            }
        }
        return DefaultProc(msg, wp, lp);
    }
    // The subclass calls this when it is removed; the self-delete pairs with the release() in
    // SetAccessibleName.
    void OnDetached() override { delete this; }
};

}  // namespace

void SetAccessibleName(HWND control, std::wstring name) {
    if (!control) return;
    // The static_cast relies on NamedControl being the only class that uses kSubclassId.
    if (auto* named = static_cast<NamedControl*>(Subclass::Of(control, kSubclassId))) {
        named->name_ = std::move(name);
        return;
    }
    auto named = std::make_unique<NamedControl>(std::move(name));
    try {
        // If Attach throws, the unique_ptr still owns the object and frees it on return.
        named->Attach(control);
    } catch (const OsError&) {
        return;  // the control keeps its own name
    }
    // Ownership is handed over only after Attach succeeded.
    named.release();  // the control's now: freed when it is destroyed
}

}  // namespace quill
