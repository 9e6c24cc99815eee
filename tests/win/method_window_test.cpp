// Helper windows that deliver messages to objects, subclassing, and the waiting loop's pump.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "win/application.h"
#include "win/helpers.h"
#include "win/method_window.h"
#include "win/subclass.h"
#include "wait.h"

namespace quill {
namespace {

// WM_GETTEXT returns the number of characters copied, not counting the terminator. Text longer
// than 63 characters is cut off.
std::wstring WindowText(HWND window) {
    wchar_t text[64] = {};
    LRESULT n = SendMessageW(window, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text));
    return std::wstring(text, static_cast<size_t>(n));
}

// Records what reaches it; answers WM_APP with wParam + 1 and throws on WM_APP + 1.
class Recorder : public HandleComponent {
public:
    // The name given here becomes the window's text, as the first test checks through WM_GETTEXT.
    explicit Recorder(std::wstring_view name = {}) : HandleComponent(name) {}
    std::vector<UINT> seen;
    // The counter is atomic, but timer messages are still delivered on the thread that owns the
    // window.
    std::atomic<int> timerTicks{0};
    DWORD appThread = 0;

protected:
    // Any message not matched below goes to DefaultHandler, which the tests show answering like a
    // STATIC window.
    void HandleMessage(Message& m) override {
        switch (m.msg) {
            case WM_TIMER:
                ++timerTicks;
                break;
            case WM_APP:
                seen.push_back(m.msg);
                appThread = GetCurrentThreadId();
                // The reply is derived from the input, so a test can tell it was computed here.
                // For example, a wParam of 41 gives 42.
                m.result = static_cast<LRESULT>(m.wParam + 1);
                break;
            case WM_APP + 1:
                // The throw lets a test check that a handler's exception is routed to the
                // application handler rather than escaping the window procedure.
                throw std::runtime_error("handler failed");
            default:
                DefaultHandler(m);
        }
    }
};

class ScopedHandler {
public:
    // The destructor clears the handler, so later tests never call a lambda that refers to a
    // finished test's locals.
    explicit ScopedHandler(ExceptionHandler h) { SetApplicationExceptionHandler(std::move(h)); }
    ~ScopedHandler() { SetApplicationExceptionHandler({}); }
};

TEST(HandleComponent, SentPostedAndTimerMessagesReachTheObject) {
    Recorder component(L"Loader");
    HWND h = component.Handle();
    ASSERT_TRUE(IsWindow(h));
    EXPECT_FALSE(IsWindowVisible(h));
    // Sending from the owning thread calls the handler directly, so the answer is ready when
    // SendMessageW returns.
    EXPECT_EQ(SendMessageW(h, WM_APP, 41, 0), 42);
    // Messages nobody handles get the "STATIC" answer, e.g. the window text is the name.
    EXPECT_EQ(WindowText(h), L"Loader");

    // Posted from a worker thread, handled on the thread that owns the window.
    component.seen.clear();
    // A post from another thread only queues the message. Nothing runs until this thread pumps,
    // which is why the check waits in PumpUntil.
    std::thread worker([h] { PostMessageW(h, WM_APP, 0, 0); });
    worker.join();
    // The earlier send already put WM_APP into seen, so the list was cleared above. Only the
    // posted message can make it non-empty here.
    ASSERT_TRUE(test::PumpUntil([&] { return !component.seen.empty(); }));
    EXPECT_EQ(component.appThread, GetCurrentThreadId());

    // The timer is set to 10 ms, and waiting for two ticks shows that it repeats. It is killed
    // before the component, and so the window, is destroyed.
    ASSERT_NE(SetTimer(h, 1, 10, nullptr), 0u);
    EXPECT_TRUE(test::PumpUntil([&] { return component.timerTicks >= 2; }));
    KillTimer(h, 1);
}

TEST(HandleComponent, HandlerErrorsGoToTheApplicationHandler) {
    std::string reported;
    // The handler receives an exception_ptr and rethrows it to get the message text back.
    ScopedHandler scoped([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            reported = ex.what();
        }
    });
    Recorder component;
    SendMessageW(component.Handle(), WM_APP + 1, 0, 0);
    EXPECT_EQ(reported, "handler failed");
    // A second message after the failure shows that one thrown handler leaves the window in
    // working order.
    EXPECT_EQ(SendMessageW(component.Handle(), WM_APP, 1, 0), 2) << "the window keeps working";
}

// Leaving the scope destroys the component, and the window is destroyed along with it.
TEST(HandleComponent, WindowGoesWithTheObject) {
    HWND h;
    {
        Recorder component;
        h = component.Handle();
        ASSERT_TRUE(IsWindow(h));
    }
    EXPECT_FALSE(IsWindow(h));
}

struct CountingTarget : MessageTarget {
    int calls = 0;
    // Every message gets the answer 7, so the test can tell whether the target was reached.
    void WndProc(Message& m) override {
        ++calls;
        m.result = 7;
    }
};

TEST(MethodWindow, WithoutItsPropertiesAnswersAsStatic) {
    CountingTarget target;
    HWND h = AllocateMethodWindow(L"helper", &target);
    ASSERT_TRUE(h);
    EXPECT_EQ(SendMessageW(h, WM_APP, 0, 0), 7);
    EXPECT_EQ(target.calls, 1);

    // Removing this property cuts the window off from its target. After that, messages get STATIC
    // answers: the creation text, and 0 for WM_APP, while the call count stays at 1.
    RemovePropW(h, L"DataAddressKx");
    EXPECT_EQ(WindowText(h), L"helper");
    EXPECT_EQ(SendMessageW(h, WM_APP, 0, 0), 0);
    EXPECT_EQ(target.calls, 1);

    DeallocateMethodWindow(h);
    EXPECT_FALSE(IsWindow(h));
    // With a null target, no window is created.
    EXPECT_EQ(AllocateMethodWindow(L"none", nullptr), nullptr);
}

LRESULT CALLBACK AnswerApp(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP) return 99;
    // Everything except WM_APP is forwarded to the stored procedure, so the STATIC class still
    // supplies the window text.
    return CallPreviousWndProc(h, msg, wp, lp);
}

TEST(Subclass, InstallsAndRestoresThePreviousProcedure) {
    HWND h = CreateWindowExW(0, L"STATIC", L"plain", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(h);
    LONG_PTR original = GetWindowLongPtrW(h, GWLP_WNDPROC);
    // Before any subclassing there is no stored procedure, and the call answers 0.
    EXPECT_EQ(CallPreviousWndProc(h, WM_APP, 0, 0), 0) << "nothing stored yet";

    SubclassWindow(h, nullptr);  // no procedure: nothing changes
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_WNDPROC), original);

    SubclassWindow(h, &AnswerApp);
    // If the second call stored AnswerApp as the previous procedure, forwarding would call itself
    // without end. The WM_GETTEXT check below shows forwarding still reaches STATIC.
    SubclassWindow(h, &AnswerApp);  // twice must not chain to itself
    EXPECT_EQ(SendMessageW(h, WM_APP, 0, 0), 99);
    EXPECT_EQ(WindowText(h), L"plain");

    RestoreWindowProc(h);
    EXPECT_EQ(GetWindowLongPtrW(h, GWLP_WNDPROC), original);
    // With the original procedure back, WM_APP gets STATIC's answer of 0 instead of 99.
    EXPECT_EQ(SendMessageW(h, WM_APP, 0, 0), 0);
    DestroyWindow(h);
}

TEST(PumpMessages, StopsAtQuitAndPostsItAgain) {
    Recorder component;
    HWND h = component.Handle();
    MSG stale;
    // Emptying the queue first ensures that only the three messages posted below are counted.
    while (PeekMessageW(&stale, nullptr, 0, 0, PM_REMOVE)) {}

    PostMessageW(h, WM_APP, 1, 0);
    // A real posted quit, so it sits in order between the two messages.
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 7, 0);
    PostMessageW(h, WM_APP, 2, 0);
    PumpMessages();
    // Only the message ahead of the quit is handled, so PumpMessages stops as soon as it takes
    // WM_QUIT.
    EXPECT_EQ(component.seen.size(), 1u);

    MSG msg;
    // The unhandled WM_APP still comes first, and the quit is posted again after it with its
    // wParam of 7 kept.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
}  // namespace quill
