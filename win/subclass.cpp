/*
 * Binds C++ objects to controls through the common-controls subclass API, passing the object
 * pointer as the subclass reference data so the one static Proc can find its object on each
 * message. Attach and Detach keep control_ in step with that registration, and Proc routes each
 * message through RunGuarded, unbinding the object at WM_NCDESTROY. The free functions below chain
 * a plain window procedure by keeping the replaced one in a window property.
 */
#include "subclass.h"

#include <commctrl.h>

#include "application.h"
#include "os_error.h"

namespace quill {

namespace {
constexpr wchar_t kWndProcProp[] = L"WndProcKx";
}

Subclass::~Subclass() { Detach(); }

Subclass* Subclass::Of(HWND control, UINT_PTR id) noexcept {
    DWORD_PTR data = 0;
    // The lookup matches both the procedure and the id, so an object bound under another id on the
    // same control is not returned.
    if (!control || !GetWindowSubclass(control, &Subclass::Proc, id, &data)) return nullptr;
    return reinterpret_cast<Subclass*>(data);
}

void Subclass::Attach(HWND control) {
    // Detaching first means a second Attach never leaves an earlier control still calling into
    // this object.
    Detach();
    if (!SetWindowSubclass(control, &Subclass::Proc, Id(), reinterpret_cast<DWORD_PTR>(this)))
        throw OsError::Last("SetWindowSubclass");
    // Set only after the call succeeds, so a throw leaves the object unattached.
    control_ = control;
}

void Subclass::Detach() noexcept {
    if (!control_) return;
    // Removal is skipped when the handle no longer names a window, but control_ is cleared either
    // way.
    if (IsWindow(control_)) RemoveWindowSubclass(control_, &Subclass::Proc, Id());
    control_ = nullptr;
}

LRESULT Subclass::DefaultProc(UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return DefSubclassProc(control_, msg, wp, lp);
}

LRESULT CALLBACK Subclass::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                DWORD_PTR data) noexcept {
    auto* self = reinterpret_cast<Subclass*>(data);
    LRESULT result = 0;
    // When the handler throws, the message still goes on down the subclass chain.
    if (!RunGuarded([&] { result = self->HandleMessage(msg, wp, lp); }))
        result = DefSubclassProc(w, msg, wp, lp);
    // The binding is removed and control_ cleared before OnDetached, so OnDetached may delete the
    // object and its destructor's Detach then does nothing.
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(w, &Subclass::Proc, id);
        self->control_ = nullptr;
        RunGuarded([self] { self->OnDetached(); });
    }
    return result;
}

void SubclassWindow(HWND window, WNDPROC proc) {
    if (!proc) return;
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    if (current == proc) return;  // already ours: storing it as "previous" would loop forever
    auto previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    // RestoreWindowProc and CallPreviousWndProc read the replaced procedure back from this
    // property.
    SetPropW(window, kWndProcProp, reinterpret_cast<HANDLE>(previous));
}

void RestoreWindowProc(HWND window) {
    if (HANDLE previous = GetPropW(window, kWndProcProp))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

LRESULT CallPreviousWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kWndProcProp));
    return previous ? CallWindowProcW(previous, window, msg, wp, lp) : 0;
}

}  // namespace quill
