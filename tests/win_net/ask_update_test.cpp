// The update question driven from a second thread while its modal loop runs, and the filter that
// keeps anything but web addresses away from the shell.
#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "service/ask_update.h"

namespace quill {
namespace {

HWND FindForm(DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        // Visible only once WM_INITDIALOG has placed everything.
        HWND w = FindWindowW(nullptr, kAskUpdateCaption);
        if (w && IsWindowVisible(w)) return w;
        Sleep(20);
    }
    return nullptr;
}

struct Seen {
    bool found = false, ticked = true;
    RECT client{};
};

// Runs the question on this thread while `drive` answers it from another one. The driver closes
// the dialog itself if the answer did not, so a failure cannot hang the test.
int AskWithDriver(bool& askUpdate, Seen& seen, std::function<void(HWND)> drive) {
    std::thread driver([&] {
        HWND form = FindForm(20000);
        if (!form) return;
        seen.found = true;
        GetClientRect(form, &seen.client);
        seen.ticked = SendDlgItemMessageW(form, kAskUpdateDoNotAskId, BM_GETCHECK, 0, 0) == BST_CHECKED;
        drive(form);
        DWORD start = GetTickCount();
        while (IsWindow(form) && GetTickCount() - start < 5000) Sleep(20);
        if (IsWindow(form)) PostMessageW(form, WM_COMMAND, IDYES, 0), seen.found = false;
    });
    int result = AskForUpdate(nullptr, askUpdate);
    driver.join();
    return result;
}

TEST(AskUpdate, OffMeansNoQuestion) {
    bool ask = false;
    // No driver answers here: a question shown would hang the test until its time limit.
    EXPECT_EQ(AskForUpdate(nullptr, ask), IDNO);
    EXPECT_FALSE(ask);
    EXPECT_EQ(FindWindowW(nullptr, kAskUpdateCaption), nullptr);
}

TEST(AskUpdate, AnswersAndTheCheckBox) {
    struct Case {
        const char* name;
        bool tick;
        std::function<void(HWND)> answer;
        int result;
        bool askAfter;
    } cases[] = {
        {"tick, Enter", true,
         [](HWND f) { PostMessageW(f, WM_KEYDOWN, VK_RETURN, 0); }, IDYES, false},
        {"Alt+N presses No", false,
         [](HWND f) { PostMessageW(f, WM_SYSCHAR, 'n', 1 << 29); }, IDCANCEL, true},
        {"Esc", false, [](HWND f) { PostMessageW(f, WM_KEYDOWN, VK_ESCAPE, 0); }, IDCANCEL, true},
        {"tick, close box", true,
         [](HWND f) { PostMessageW(f, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ask = true;
        Seen seen;
        int result = AskWithDriver(ask, seen, [&c](HWND form) {
            if (c.tick) SendDlgItemMessageW(form, kAskUpdateDoNotAskId, BM_CLICK, 0, 0);
            c.answer(form);
        });
        ASSERT_TRUE(seen.found);
        EXPECT_FALSE(seen.ticked);  // starts as the opposite of askUpdate
        EXPECT_EQ(seen.client.right, 302);
        EXPECT_EQ(seen.client.bottom, 117);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ask, c.askAfter);
    }
}

}  // namespace
}  // namespace quill
