// Move-only owners for Win32 handles, so no logic closes or destroys a handle by hand.
#pragma once
#include <windows.h>
#include <utility>

// Declared at namespace scope so the ImageList traits can name the HIMAGELIST pointee without
// including commctrl.h.
struct _IMAGELIST;

namespace quill {

// Traits supplies Type, invalid() for the empty value and close() to release a held value. Each
// alias below pairs one handle kind with its own release call.
template <class Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Type h) noexcept : h_(h) {}
    // Moving leaves the source empty, so the source's destructor closes nothing.
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        // Closes whatever this object held, then takes o's handle; o is left empty.
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Type get() const noexcept { return h_; }
    // True whenever the handle differs from the trait's own empty value. A FileHandle holding
    // nullptr tests true, and so does a KernelHandle holding INVALID_HANDLE_VALUE.
    explicit operator bool() const noexcept { return h_ != Traits::invalid(); }
    // Hands the handle to the caller without closing it; from then on the caller owns it.
    Type release() noexcept { return std::exchange(h_, Traits::invalid()); }
    void reset(Type h = Traits::invalid()) noexcept {
        // The new value is stored before the old one is closed, and an empty old value is never
        // passed to close().
        Type old = std::exchange(h_, h);
        if (old != Traits::invalid()) Traits::close(old);
    }

private:
    Type h_ = Traits::invalid();
};

namespace handle_traits {
struct Kernel {  // events, threads, mappings: null means none
    using Type = HANDLE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::CloseHandle(h); }
};
// CreateFile reports failure with INVALID_HANDLE_VALUE, so a failed open leaves the owner empty.
struct File {  // CreateFile: INVALID_HANDLE_VALUE means none
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Type h) noexcept { ::CloseHandle(h); }
};
struct Window {
    using Type = HWND;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::DestroyWindow(h); }
};
struct Module {
    using Type = HMODULE;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::FreeLibrary(h); }
};
struct Menu {
    using Type = HMENU;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::DestroyMenu(h); }
};
struct Icon {
    using Type = HICON;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::DestroyIcon(h); }
};
// Covers any GDI object (pens, brushes, fonts, bitmaps); users cast get() to the concrete type, as
// the indicator does with HBITMAP.
struct Gdi {
    using Type = HGDIOBJ;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::DeleteObject(h); }
};
struct Accel {
    using Type = HACCEL;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::DestroyAcceleratorTable(h); }
};
struct ImageList {
    using Type = ::_IMAGELIST*;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept;  // defined where commctrl is included
};
}  // namespace handle_traits

using KernelHandle = UniqueHandle<handle_traits::Kernel>;
using FileHandle = UniqueHandle<handle_traits::File>;
using WindowHandle = UniqueHandle<handle_traits::Window>;
using ModuleHandle = UniqueHandle<handle_traits::Module>;
using MenuHandle = UniqueHandle<handle_traits::Menu>;
using IconHandle = UniqueHandle<handle_traits::Icon>;
using GdiHandle = UniqueHandle<handle_traits::Gdi>;
using AccelHandle = UniqueHandle<handle_traits::Accel>;
using ImageListHandle = UniqueHandle<handle_traits::ImageList>;

}  // namespace quill
