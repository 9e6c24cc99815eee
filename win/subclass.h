// Subclassing of windows we did not create. Subclass is the one way our objects bind to such a
// window; the WndProcKx functions below keep the previous procedure in a window property, for
// the method windows whose creators pass messages on through it.
#pragma once
#include <windows.h>

namespace quill {

// Base of every subclass of ours, as Window is of every window we create: the object is bound
// to the control when it subclasses it (the subclass's reference data) and unbound when it lets
// go or the control is destroyed. One switch in the derived class; what it does not handle goes
// to DefaultProc. No exception leaves it.
class Subclass {
public:
    Subclass(const Subclass&) = delete;
    Subclass& operator=(const Subclass&) = delete;

    HWND control() const noexcept { return control_; }

    // The object of class id bound to the control, or null.
    static Subclass* Of(HWND control, UINT_PTR id) noexcept;

protected:
    // id tells one kind of subclass from another on the same control; 0: this object's own.
    explicit Subclass(UINT_PTR id = 0) noexcept : id_(id) {}
    virtual ~Subclass();

    // Subclasses the control; throws OsError. A second Attach lets go of the first control.
    void Attach(HWND control);
    // Lets go of the control (nothing when not attached).
    void Detach() noexcept;

    virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
        return DefaultProc(msg, wp, lp);
    }
    LRESULT DefaultProc(UINT msg, WPARAM wp, LPARAM lp) noexcept;
    // Called after the control's WM_NCDESTROY, once the object is unbound; may delete it.
    virtual void OnDetached() {}

private:
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id,
                                 DWORD_PTR data) noexcept;
    UINT_PTR Id() const noexcept { return id_ ? id_ : reinterpret_cast<UINT_PTR>(this); }

    HWND control_ = nullptr;
    UINT_PTR id_;
};

// <windowsx.h> has a macro of this name.
#undef SubclassWindow
// Installs proc (when not null) and stores the previous procedure. One subclass per window: a
// second SubclassWindow with another procedure would make the first one call itself.
void SubclassWindow(HWND window, WNDPROC proc);
// Reinstalls the stored procedure; the property stays, so a subclass procedure may restore itself
// and still pass the current message on.
void RestoreWindowProc(HWND window);
// The stored procedure's answer, or 0 when none is stored.
LRESULT CallPreviousWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace quill
