// A running program against the test-mode reference server, ready to translate: shared by the
// translation round-trip tests.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/e2e/ui.h"
#include "tests/win_net/server_peer.h"

namespace e2e {

// Path the program posts each translation to; the constructor only resets it, so a test scripts
// its reply or gets the reference server's own answer.
inline constexpr char kTranslatePath[] = "/translate";

// An ASSERT, so it only works inside a void test body; port 0 means no server fixture is running,
// and the test stops there with the message.
#define REQUIRE_SERVER(peer)                                              \
    ASSERT_NE((peer).Port(), 0) << "no reference server fixture: run through ctest"

// Frames a reply as the server sends it, with the byte count of the payload, e.g. Framed("2",
// "abc") gives "type=2;length=3\r\nabc".
inline std::string Framed(const std::string& type, const std::string& payload) {
    return "type=" + type + ";length=" + std::to_string(payload.size()) + "\r\n" + payload;
}

// A program whose server offers nothing newer than it has, translating at the server's own
// "/translate", with the given extra settings. A non-empty `languages` is a newer language
// list the server hands out at start (the whole reply, header line included).
class Session {
public:
    // Returns at once without a server, leaving peer at port 0 so REQUIRE_SERVER fails the test;
    // otherwise it first resets every path it scripts, so replies left by an earlier test cannot
    // answer this one.
    explicit Session(const std::string& settings, const std::string& languages = "") {
        if (peer.Port() == 0) return;
        const std::string prefix = "/t/e2e-translate";
        for (const char* path : {"/list", "/page", "/languages", "/userid"})
            peer.Call("POST", "/_control/reset?path=" + prefix + path);
        peer.Call("POST", std::string("/_control/reset?path=") + kTranslatePath);
        // Every section of the resource list gets a Path and a Version line, built in the loop
        // below.
        static const char* kSections[] = {"ServerList", "Program", "UserID", "Translit",
                                          "Languages", "Translation", "Support", "Ad1", "Ad2",
                                          "Ad3", "Logo1", "Logo2", "Logo3"};
        std::string list;
        for (const char* section : kSections) {
            const std::string name = section;
            // Only a non-empty `languages` gives the Languages section its own path and version
            // 99.0; all other sections, and Languages without a new list, carry 0.0.
            const bool newLanguages = name == "Languages" && !languages.empty();
            const std::string path = name == "Translation" ? std::string(kTranslatePath)
                                     : name == "UserID"    ? prefix + "/userid"
                                     : newLanguages        ? prefix + "/languages"
                                                           : prefix + "/page";
            list += "[" + name + "]\r\nPath=" + peer.Base() + path + "\r\nVersion=" +
                    (newLanguages ? "99.0" : "0.0") + "\r\n";
        }
        // "repeat=always" answers every request to the path, not only the first.
        peer.Script(prefix + "/list", "repeat=always", list);
        peer.Script(prefix + "/page", "repeat=always", "page");
        if (!languages.empty()) peer.Script(prefix + "/languages", "repeat=always", languages);
        // The user stays without an identifier.
        peer.Script(prefix + "/userid", "repeat=always", "type=3;length=0\r\n");
        // A server list with one server, pointing at the resource list scripted above.
        WriteFile(app.File("Servers.ini"), "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" +
                                               peer.Base() + prefix + "/list\r\nRank=1\r\n");
        WriteFile(app.File("QuillApp.ini"), "[Params]\r\nUserID=\r\n" + settings);
        // Moves the settings file's time an hour back, so any save by the program afterwards
        // leaves a later time stamp than the test's own write.
        fs::last_write_time(app.File("QuillApp.ini"),
                            fs::last_write_time(app.File("QuillApp.ini")) - std::chrono::hours(1));
    }

    // Started, and Translate enabled by the server's resource list.
    bool Start() {
        if (!app.StartAndWaitForWindow()) return false;
        main = app.MainWindow();
        // Translate is enabled only once the resource list has been read, so a true result means
        // the server round trip at start is done.
        return WaitFor([&] { return IsWindowEnabled(Item(kTranslateButton)) != FALSE; }, 20s);
    }
    HWND Item(int id) const { return GetDlgItem(main, id); }
    std::wstring Log() const { return Text(Item(kOutputPane)); }

    // Types into the upper pane and presses Translate.
    void Translate(const std::wstring& text) {
        SendMessageW(Item(kInputPane), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        // Sent, not posted, so it returns only after the click handler has run; an error box
        // raised by the handler would hold this call until dismissed.
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(kTranslateButton, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Item(kTranslateButton)));
    }
    ::testing::AssertionResult WaitLogStartsWith(const std::wstring& first,
                                                 std::chrono::milliseconds timeout = 15s) const {
        // rfind with position 0 is a prefix test: the newest entry of the lower pane starts the
        // log.
        if (WaitFor([&] { return Log().rfind(first, 0) == 0; }, timeout))
            return ::testing::AssertionSuccess();
        // On timeout the failure carries the first 200 characters of the log, any open message
        // box's text and the upper pane, to show where the round trip stopped.
        auto r = ::testing::AssertionFailure()
                 << "log: " << ::testing::PrintToString(Log().substr(0, 200));
        if (HWND box = FindMessageBox(L"Quillon"))
            r << " message: " << ::testing::PrintToString(MessageBoxText(box));
        r << " upper: " << ::testing::PrintToString(Text(Item(kInputPane)));
        return r;
    }
    // The captions of the pair list, in its order.
    std::vector<std::wstring> Pairs() const {
        HWND combo = Item(kPairList);
        std::vector<std::wstring> captions;
        const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t buf[256]{};
            // A caption of 255 units or more is replaced by a marker, so CB_GETLBTEXT never writes
            // past the 256-unit buffer.
            if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 255) {
                captions.push_back(L"<too long>");
                continue;
            }
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
            captions.push_back(buf);
        }
        return captions;
    }
    // Picks the first entry with exactly this caption; false when none matches, leaving the
    // selection as it was.
    bool Choose(const std::wstring& caption) {
        const std::vector<std::wstring> captions = Pairs();
        for (std::size_t i = 0; i < captions.size(); ++i) {
            if (captions[i] != caption) continue;
            HWND combo = Item(kPairList);
            SendMessageW(combo, CB_SETCURSEL, i, 0);
            // CB_SETCURSEL raises no CBN_SELCHANGE, so the notification the program reacts to is
            // sent by hand.
            SendMessageW(main, WM_COMMAND, MAKEWPARAM(kPairList, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(combo));
            return true;
        }
        return false;
    }

    quill::test::ServerPeer peer;
    Program app;
    // Null until Start finds the main window.
    HWND main = nullptr;
};

}  // namespace e2e
