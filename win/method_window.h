// Hidden "STATIC" helper windows that deliver their messages to an object, so timers, clipboard
// notifications and messages posted by worker threads reach that object on the thread that
// created the window. What receives the messages lives in the window's properties.
#pragma once
#include <windows.h>

#include <string_view>

namespace quill {

struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result;
};

// The receiving side of a method window.
class MessageTarget {
public:
    virtual void WndProc(Message& message) = 0;

protected:
    ~MessageTarget() = default;
};

// Hidden popup "STATIC" window (0 x 0 at 0,0, this module's instance) subclassed with proc.
// Throws OsError when the window cannot be created.
HWND CreateHelperWindow(std::wstring_view name, WNDPROC proc);
void DestroyHelperWindow(HWND window);

// A helper window whose messages go to target->WndProc ("CodeAddressKx" holds the dispatcher,
// "DataAddressKx" the target). A null target gives no window (null).
HWND AllocateMethodWindow(std::wstring_view name, MessageTarget* target);
// Detaches the target before destroying, so no message reaches an object that is going away.
void DeallocateMethodWindow(HWND window);

// The procedure of method windows; without both properties it answers as "STATIC".
LRESULT CALLBACK HelperWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept;

// Base of the non-visual components that need a window of their own (HTTP loader, network
// detector): the window lives as long as the object. Derived classes switch on message.msg in
// HandleMessage and pass what they do not take to DefaultHandler. Exceptions from a handler are
// reported and the message then gets the "STATIC" answer.
class HandleComponent : private MessageTarget {
public:
    explicit HandleComponent(std::wstring_view name = {});
    virtual ~HandleComponent();
    HandleComponent(const HandleComponent&) = delete;
    HandleComponent& operator=(const HandleComponent&) = delete;

    HWND Handle() const noexcept { return handle_; }

protected:
    virtual void HandleMessage(Message& message) { DefaultHandler(message); }
    virtual void DefaultHandler(Message& message);

private:
    void WndProc(Message& message) final { HandleMessage(message); }
    HWND handle_ = nullptr;
};

}  // namespace quill
