// The bases that bind our objects to windows we did not create: subclassed controls and dialogs.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "win/application.h"
#include "win/dialog.h"
#include "win/subclass.h"

namespace quill {
namespace {

class ScopedHandler {
public:
    explicit ScopedHandler(ExceptionHandler h) { SetApplicationExceptionHandler(std::move(h)); }
    ~ScopedHandler() { SetApplicationExceptionHandler({}); }
};

HWND NewStatic() {
    return CreateWindowExW(0, L"STATIC", L"text", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Answers WM_APP with its tag plus wParam, throws on WM_APP + 1, passes the rest on.
class Tagged : public Subclass {
public:
    explicit Tagged(int tag, UINT_PTR id = 0) : Subclass(id), tag_(tag) {}
    using Subclass::Attach;
    using Subclass::Detach;
    int detached = 0;

private:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_APP) return tag_ + static_cast<LRESULT>(wp);
        if (msg == WM_APP + 1) throw std::runtime_error("subclass failed");
        return DefaultProc(msg, wp, lp);
    }
    void OnDetached() override { ++detached; }
    int tag_;
};

TEST(SubclassBase, BindsTheObjectUntilItLetsGoOrTheControlGoes) {
    HWND control = NewStatic();
    ASSERT_TRUE(control);
    Tagged first(100), second(200, 0x51);
    first.Attach(control);
    EXPECT_EQ(first.control(), control);
    EXPECT_EQ(SendMessageW(control, WM_APP, 1, 0), 101);
    // A second object on the same control comes first and passes the rest on to the first.
    second.Attach(control);
    EXPECT_EQ(SendMessageW(control, WM_APP, 2, 0), 202);
    EXPECT_EQ(Subclass::Of(control, 0x51), &second);
    EXPECT_EQ(Subclass::Of(control, 0x52), nullptr);
    second.Detach();
    EXPECT_EQ(second.control(), nullptr);
    EXPECT_EQ(SendMessageW(control, WM_APP, 3, 0), 103);
    EXPECT_EQ(Subclass::Of(control, 0x51), nullptr);
    // The text still comes from the control itself.
    wchar_t text[8] = {};
    EXPECT_EQ(GetWindowTextW(control, text, 8), 4);

    DestroyWindow(control);
    EXPECT_EQ(first.control(), nullptr);
    EXPECT_EQ(first.detached, 1);
    EXPECT_EQ(second.detached, 0);
}

TEST(SubclassBase, HandlerErrorsGoToTheApplicationHandler) {
    std::vector<std::string> reported;
    ScopedHandler handler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            reported.push_back(error.what());
        }
    });
    HWND control = NewStatic();
    ASSERT_TRUE(control);
    {
        Tagged tagged(0);
        tagged.Attach(control);
        SendMessageW(control, WM_APP + 1, 0, 0);
    }  // the object lets go when it goes; the control stays
    EXPECT_EQ(reported, std::vector<std::string>{"subclass failed"});
    EXPECT_EQ(SendMessageW(control, WM_APP, 5, 0), 0) << "nothing of the object is left";
    DestroyWindow(control);
}

// A modeless dialog that counts its messages and throws on WM_APP + 1.
class Counting : public Dialog {
public:
    using Dialog::CreateModeless;
    using Dialog::Destroy;
    int initialised = 0, apps = 0;

private:
    INT_PTR HandleMessage(UINT msg, WPARAM, LPARAM) override {
        if (msg == WM_INITDIALOG) ++initialised;
        if (msg == WM_APP) ++apps;
        if (msg == WM_APP + 1) throw std::runtime_error("dialog failed");
        return FALSE;
    }
};

TEST(DialogBase, BindsFromInitDialogToDestruction) {
    int reports = 0;
    ScopedHandler handler([&](std::exception_ptr) { ++reports; });
    Counting dialog;
    EXPECT_EQ(dialog.Handle(), nullptr);
    dialog.CreateModeless(DialogTemplate(L"Bound"), nullptr);
    HWND h = dialog.Handle();
    ASSERT_TRUE(h);
    EXPECT_EQ(dialog.initialised, 1);
    SendMessageW(h, WM_APP, 0, 0);
    SendMessageW(h, WM_APP + 1, 0, 0);
    EXPECT_EQ(dialog.apps, 1);
    EXPECT_EQ(reports, 1);
    // Destroyed from outside: the object hears of it and lets go.
    DestroyWindow(h);
    EXPECT_EQ(dialog.Handle(), nullptr);
    EXPECT_FALSE(IsWindow(h));

    // Destroyed by the object: unbound first, so nothing reaches it on the way.
    dialog.CreateModeless(DialogTemplate(L"Bound"), nullptr);
    h = dialog.Handle();
    dialog.Destroy();
    EXPECT_EQ(dialog.Handle(), nullptr);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(dialog.initialised, 2);
}

}  // namespace
}  // namespace quill
