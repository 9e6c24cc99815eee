// Move-only owners for Win32 handles, device contexts, GDI selections, COM pointers and system
// memory, so no logic closes, releases or frees anything by hand.
#pragma once
#include <windows.h>
#include <wrl/client.h>

#include <utility>

struct _IMAGELIST;

namespace quill {

template <class Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Type h) noexcept : h_(h) {}
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    Type get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != Traits::invalid(); }
    Type release() noexcept { return std::exchange(h_, Traits::invalid()); }
    void reset(Type h = Traits::invalid()) noexcept {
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
    static void close(Type h) noexcept;  // in handle.cpp, where commctrl is included
};
struct LocalMemory {  // FormatMessage's and CommandLineToArgv's buffers
    using Type = HLOCAL;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::LocalFree(h); }
};
struct GlobalMemory {  // clipboard blocks until the clipboard takes them
    using Type = HGLOBAL;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { ::GlobalFree(h); }
};
struct TaskMemory {  // memory a COM call hands over
    using Type = void*;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept;  // in handle.cpp, where objbase is included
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
using LocalMemory = UniqueHandle<handle_traits::LocalMemory>;
using TaskMemory = UniqueHandle<handle_traits::TaskMemory>;
using GlobalMemory = UniqueHandle<handle_traits::GlobalMemory>;

// A movable memory block locked for the scope; get() is null when the lock failed.
template <class T = void>
class ScopedGlobalLock {
public:
    explicit ScopedGlobalLock(HGLOBAL memory) noexcept
        : memory_(memory), p_(memory ? static_cast<T*>(::GlobalLock(memory)) : nullptr) {}
    ~ScopedGlobalLock() {
        if (p_) ::GlobalUnlock(memory_);
    }
    ScopedGlobalLock(const ScopedGlobalLock&) = delete;
    ScopedGlobalLock& operator=(const ScopedGlobalLock&) = delete;
    T* get() const noexcept { return p_; }

private:
    HGLOBAL memory_;
    T* p_;
};

// A window's device context from GetDC (the screen's for a null window), released at the end
// of the scope.
class ScopedDC {
public:
    explicit ScopedDC(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
    ~ScopedDC() {
        if (dc_) ::ReleaseDC(window_, dc_);
    }
    ScopedDC(const ScopedDC&) = delete;
    ScopedDC& operator=(const ScopedDC&) = delete;
    HDC get() const noexcept { return dc_; }
    explicit operator bool() const noexcept { return dc_ != nullptr; }

private:
    HWND window_;
    HDC dc_;
};

// WM_PAINT's BeginPaint and EndPaint.
class ScopedPaint {
public:
    explicit ScopedPaint(HWND window) noexcept : window_(window), dc_(::BeginPaint(window, &ps_)) {}
    ~ScopedPaint() { ::EndPaint(window_, &ps_); }
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;
    HDC get() const noexcept { return dc_; }

private:
    HWND window_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

// A GDI object selected into a device context, the previous one put back at the end of the
// scope. A null object selects nothing.
class ScopedSelect {
public:
    ScopedSelect(HDC dc, HGDIOBJ object) noexcept
        : dc_(dc), previous_(dc && object ? ::SelectObject(dc, object) : nullptr) {}
    ~ScopedSelect() {
        if (previous_) ::SelectObject(dc_, previous_);
    }
    ScopedSelect(const ScopedSelect&) = delete;
    ScopedSelect& operator=(const ScopedSelect&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// An owned reference to a COM object (the system's own smart pointer).
template <class T>
using ComPtr = Microsoft::WRL::ComPtr<T>;

}  // namespace quill
