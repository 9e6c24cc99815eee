// The test program's own version resource, and error reports through the crash-report library
// or a message box.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "win/error_report.h"
#include "win/method_window.h"
#include "win/os_error.h"
#include "win/text.h"
#include "core/support/error.h"
#include "wait.h"

namespace quill {
namespace {

// The product name from this program's version resource, which is also the caption the report
// boxes are searched by.
const wchar_t kProduct[] = L"QuillTest";
// The error link in the narrow form the crash-report library receives.
const char kErrorLink[] =
    "mailto:support@example.com?subject=Error: QuillTest%20%20ver%203.0%20%20build%20005";

TEST(VersionInfo, ReadsTheRunningProgramsResource) {
    // Reads the running executable's own resource. The build "005" shows padding applied to the
    // resource's file version.
    VersionInfo info = ReadVersionInfo();
    EXPECT_EQ(info.version, L"3.0");
    EXPECT_EQ(info.build, L"005");
    EXPECT_EQ(info.companyName, L"Quill Makers");
    EXPECT_EQ(info.productName, kProduct);
    EXPECT_EQ(info.fileDescription, L"Component tests");
    EXPECT_EQ(info.legalCopyright, L"Copyright 2024");
    EXPECT_EQ(info.email, L"support@example.com");
    EXPECT_EQ(info.www, L"http://www.example.com");
    EXPECT_EQ(info.icq, L"123456");
    EXPECT_EQ(BuildMailtoLink(false),
              L"mailto:support@example.com?subject=QuillTest%20%20ver%203.0%20%20build%20005");
    // Converted to ANSI because the library call takes narrow strings.
    EXPECT_EQ(WideToAnsi(BuildMailtoLink(true)), kErrorLink);
}

TEST(VersionInfo, FileWithoutResourceGivesEmptyFields) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // The system folder gives a valid folder for a file that does not exist. Every field then
    // comes back empty, and the link is empty too.
    VersionInfo none = ReadVersionInfo(std::wstring(system) + L"\\no-such-file.exe");
    EXPECT_EQ(none.productName, L"");
    EXPECT_EQ(none.version, L"");
    EXPECT_EQ(BuildMailtoLink(none, true), L"");
}

TEST(DescribeException, NamesAndMessages) {
    // Wraps any thrown value in an exception_ptr, as a catch handler would pass it on.
    auto describe = [](auto error) { return DescribeException(std::make_exception_ptr(error)); };
    ErrorDetails own = describe(Error("Received data corrupted"));
    EXPECT_EQ(own.className, "Exception");
    EXPECT_EQ(own.message, "Received data corrupted");
    EXPECT_EQ(own.callStack, "");
    EXPECT_EQ(describe(OsError(5, "denied")).className, "EOSError");
    EXPECT_EQ(describe(std::out_of_range("range")).className, "std::out_of_range");
    // A thrown value that is not an exception is still named "Exception" and given a message.
    ErrorDetails unknown = describe(42);
    EXPECT_EQ(unknown.className, "Exception");
    EXPECT_FALSE(unknown.message.empty());
}

TEST(OsError, NamesTheFailingCallInWhatIsShown) {
    // Set just before Last so it reads this code and not one left by earlier calls.
    SetLastError(ERROR_FILE_NOT_FOUND);
    const OsError error = OsError::Last("CreateFile");
    EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error.call(), "CreateFile");
    const std::string message = DescribeException(std::make_exception_ptr(error)).message;
    // rfind at position 0 tests whether the message starts with that prefix.
    EXPECT_EQ(message.rfind("CreateFile failed.  System Error.  Code: 2.", 0), 0u) << message;
    // The system's own text follows on its own line, without a trailing line break.
    EXPECT_NE(message.find("\r\n"), std::string::npos) << message;
    EXPECT_NE(message.back(), '\n');
    EXPECT_EQ(SystemErrorText(ERROR_FILE_NOT_FOUND),
              Utf8ToWide(message.substr(message.find("\r\n") + 2)));
}

// Copies the stand-in ErrorHandler.dll into the test program's folder for one test.
class WithErrorHandler {
public:
    // The old log is deleted first, so Arguments cannot read a previous run's output. The stub in
    // the "stub" subfolder is copied next to the executable, overwriting any copy. The environment
    // variable tells the stub where to write.
    WithErrorHandler() {
        std::wstring dir = ModuleDir();
        installed_ = dir + L"ErrorHandler.dll";
        log_ = dir + L"error-handler.log";
        DeleteFileW(log_.c_str());
        ok_ = CopyFileW((dir + L"stub\\ErrorHandler.dll").c_str(), installed_.c_str(), FALSE);
        SetEnvironmentVariableW(L"QUILL_ERROR_HANDLER_LOG", log_.c_str());
    }
    // Removes the library, the log and the variable, so a later test that needs no library does
    // not find it.
    ~WithErrorHandler() {
        DeleteFileW(installed_.c_str());
        DeleteFileW(log_.c_str());
        SetEnvironmentVariableW(L"QUILL_ERROR_HANDLER_LOG", nullptr);
    }
    bool ok() const { return ok_; }
    // The seven arguments, one per line; empty when the library was not called.
    std::vector<std::string> Arguments() const {
        // If the log does not exist the stream fails at once and the list comes back empty.
        std::ifstream in(WideToAnsi(log_), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::wstring installed_, log_;
    bool ok_ = false;
};

TEST(ReportException, HandsDetailsToTheCrashReportLibrary) {
    WithErrorHandler library;
    ASSERT_TRUE(library.ok());
    // Only a number handed through: the stub prints it and never uses it as a window.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    ReportException(owner, std::make_exception_ptr(Error("Unknown post type")));
    std::vector<std::string> args = library.Arguments();
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], std::to_string(0x1234));
    EXPECT_EQ(args[1], "0");
    EXPECT_EQ(args[2], "Exception");
    EXPECT_EQ(args[3], "Unknown post type");
    // An Error carries no call stack, so that line is empty.
    EXPECT_EQ(args[4], "");
    EXPECT_EQ(args[5], "QuillTest");
    EXPECT_EQ(args[6], kErrorLink);
    // The library must be unloaded once the report is done.
    EXPECT_EQ(GetModuleHandleW(L"ErrorHandler.dll"), nullptr) << "freed after the report";
}

// A message box shown by `show` on its own thread: its owner, its text, and how many boxes with
// the product's caption appeared before the thread ended (each is closed as soon as it is seen).
struct BoxResult {
    HWND owner = nullptr;
    HWND expectedOwner = nullptr;
    std::wstring text;
    int boxes = 0;
    bool finished = false;
};

// A worker thread creates an owner popup and runs show on it. This thread polls every 10 ms for up
// to 10 s for a visible window captioned kProduct. It takes owner and text from the first box
// only, then clicks OK on each new box. The closed set stops a box from being counted twice while
// it is still closing.
BoxResult RunAndCloseBoxes(const std::function<void(HWND owner)>& show) {
    BoxResult result;
    std::atomic<HWND> ownerWindow{nullptr};
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, GetModuleHandleW(nullptr), nullptr);
        ownerWindow = owner;
        show(owner);
        DestroyWindow(owner);
        done = true;
    });
    std::set<HWND> closed;
    DWORD start = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right even if the tick count wraps.
    while (!done && GetTickCount() - start < 10000) {
        HWND box = FindWindowW(nullptr, kProduct);
        if (box && IsWindowVisible(box) && !closed.count(box)) {
            if (closed.empty()) {
                result.owner = GetWindow(box, GW_OWNER);
                wchar_t text[256] = {};
                GetDlgItemTextW(box, 0xFFFF, text, 256);  // the box's text is this static
                result.text = text;
            }
            closed.insert(box);
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        Sleep(10);
    }
    result.finished = done;
    // After a timeout, WM_CLOSE is posted up to 100 times, 50 ms apart, so the thread can end. The
    // join below is needed, because destroying a joinable std::thread terminates the program.
    if (!done) {
        // Leave no thread behind: close whatever is still open, then wait.
        for (int i = 0; i < 100 && !done; ++i) {
            if (HWND box = FindWindowW(nullptr, kProduct)) PostMessageW(box, WM_CLOSE, 0, 0);
            Sleep(50);
        }
    }
    reporter.join();
    // Read after the join, when the worker has long since stored the handle.
    result.expectedOwner = ownerWindow;
    result.boxes = static_cast<int>(closed.size());
    return result;
}

TEST(ReportException, MessageBoxWithoutTheLibrary) {
    // With no library beside the executable, the report has to fall back to a message box.
    DeleteFileW((ModuleDir() + L"ErrorHandler.dll").c_str());  // left by an interrupted run
    BoxResult box = RunAndCloseBoxes([](HWND owner) {
        ReportException(owner, std::make_exception_ptr(Error("Cannot open clipboard")));
    });
    ASSERT_TRUE(box.finished);
    EXPECT_EQ(box.boxes, 1);
    EXPECT_EQ(box.text, L"Cannot open clipboard");
    EXPECT_EQ(box.owner, box.expectedOwner);
}

TEST(ReportException, MessageBoxWhenThereIsNoSupportAddress) {
    // The library is in place, but the support address is cleared. An empty Arguments list
    // afterwards shows the library was skipped for the box.
    WithErrorHandler library;
    ASSERT_TRUE(library.ok());
    VersionInfo info = ReadVersionInfo();
    info.email.clear();
    ErrorDetails details;
    details.className = "Exception";
    details.message = "Wrong trans type";
    details.callStack = "frame 1\r\nframe 2";
    BoxResult box = RunAndCloseBoxes([&](HWND owner) { ReportError(owner, details, info); });
    ASSERT_TRUE(box.finished);
    // The box text is the message, a blank line, "CallStack: ", and the stack on the next line.
    EXPECT_EQ(box.text, L"Wrong trans type\r\n\r\nCallStack: \r\nframe 1\r\nframe 2");
    EXPECT_TRUE(library.Arguments().empty());
}

// Throws from a message the box's own message loop dispatches, i.e. while the report is open.
class ThrowsOnApp : public HandleComponent {
public:
    std::atomic<bool> threw{false};

protected:
    void HandleMessage(Message& m) override {
        if (m.msg != WM_APP) return DefaultHandler(m);
        // Set before the throw, so the test can tell the message was dispatched.
        threw = true;
        throw Error("raised during the report");
    }
};

TEST(ApplicationExceptionHandler, ReportsOnceAndDropsErrorsRaisedMeanwhile) {
    std::atomic<bool> nestedSeen{false};
    BoxResult box = RunAndCloseBoxes([&](HWND owner) {
        // The handler's owner callback returns the worker's popup, so the box should be owned by
        // it.
        SetApplicationExceptionHandler(MakeApplicationExceptionHandler([owner] { return owner; }));
        ThrowsOnApp component;
        // Posted before the first error, so the message waits in the queue until the report box's
        // own loop dispatches it. That throws a second error while the first report is open.
        PostMessageW(component.Handle(), WM_APP, 0, 0);
        try {
            throw Error("first");
        } catch (...) {
            HandleCurrentException();
        }
        nestedSeen = component.threw.load();
        // Cleared so the handler does not outlive this thread's owner window or reach later tests.
        SetApplicationExceptionHandler({});
    });
    ASSERT_TRUE(box.finished);
    EXPECT_TRUE(nestedSeen) << "the second error was raised while the box was open";
    // Only the first error is shown; the one raised while its box was open produces no second box.
    EXPECT_EQ(box.boxes, 1);
    EXPECT_EQ(box.text, L"first");
    EXPECT_EQ(box.owner, box.expectedOwner);
}

}  // namespace
}  // namespace quill
