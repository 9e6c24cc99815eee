// What a hot key costs up to the network: Alt+1 sent with SendInput while text is selected in an
// edit control of this process, to the translation request's first byte arriving at a relay in
// this process that stands between the program and the reference server, with the main window
// hidden in the notification area. The floor (a registered hot key, Alt+2, that reads the
// focused edit of the program in front and posts it on a worker thread) is timed the same way
// in the same rounds; each round starts both afresh and times their first press on its own.
// A last round runs the program with its trace on to show where the time goes.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/e2e/source_window.h"
#include "tests/e2e/ui.h"
#include "tests/win_bench/bench_stats.h"
#include "tests/win_bench/trace_breakdown.h"
#include "tests/win_net/server_peer.h"

namespace {

using namespace quill::ids;

using bench::Clock;
using bench::Ms;
using bench::Stats;
using bench::Summarise;
using e2e::Text;
using quill::test::ServerPeer;

constexpr int kRounds = 3, kPerRound = 8;
constexpr std::uint32_t kEnglishToSpanish = 1 | (32u << 16);

// ---- the relay: notes when a request's first byte arrives, then passes it on

bool ReadHttpMessage(SOCKET s, std::string& out) {
    char buf[4096];
    size_t headerEnd = std::string::npos;
    size_t want = 0;
    for (;;) {
        if (headerEnd == std::string::npos) {
            headerEnd = out.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                std::string head = out.substr(0, headerEnd);
                for (char& ch : head)
                    ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
                size_t at = head.find("content-length:");
                want = headerEnd + 4 +
                       (at == std::string::npos ? 0 : std::stoul(head.substr(at + 15)));
            }
        }
        if (headerEnd != std::string::npos && out.size() >= want) return true;
        int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) return headerEnd != std::string::npos;
        out.append(buf, static_cast<size_t>(n));
    }
}

class Relay {
public:
    explicit Relay(int serverPort) : serverPort_(serverPort) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 8);
        int len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~Relay() {
        closesocket(listener_);
        thread_.join();
    }
    int Port() const { return port_; }
    int Count() const { return count_; }
    Clock::time_point Last() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_;
    }

private:
    void Run() {
        for (;;) {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET) return;
            char first;
            if (recv(c, &first, 1, 0) == 1) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    last_ = Clock::now();
                }
                std::string request(1, first);
                std::string reply;
                if (ReadHttpMessage(c, request)) reply = Forward(request);
                ++count_;
                send(c, reply.data(), static_cast<int>(reply.size()), 0);
            }
            shutdown(c, SD_BOTH);
            closesocket(c);
        }
    }
    std::string Forward(const std::string& request) const {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<u_short>(serverPort_));
        std::string reply;
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            send(s, request.data(), static_cast<int>(request.size()), 0);
            ReadHttpMessage(s, reply);
        }
        closesocket(s);
        return reply;
    }

    int serverPort_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<int> count_{0};
    std::mutex mutex_;
    Clock::time_point last_{};
    std::thread thread_;
};

// ---- the other application: a window with an edit control, on a thread of its own that
// always answers, as a real program would

HWND g_edit = nullptr;

// Sent to the source window: its edit control takes the focus (on the window's own thread).
constexpr UINT kFocusEdit = WM_APP + 1;

LRESULT CALLBACK SourceProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if ((m == WM_SETFOCUS || m == kFocusEdit) && g_edit) {
        SetFocus(g_edit);
        return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
}

struct Source {
    Source() {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = std::thread([this, ready] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = SourceProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"BenchHotKeySource";
            RegisterClassW(&wc);
            window = CreateWindowW(wc.lpszClassName, L"source", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   100, 100, 400, 200, nullptr, nullptr, wc.hInstance, nullptr);
            g_edit = CreateWindowW(L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 380,
                                   150, window, nullptr, wc.hInstance, nullptr);
            threadId = GetCurrentThreadId();
            SetEvent(ready);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        });
        WaitForSingleObject(ready, 10000);
        CloseHandle(ready);
    }
    ~Source() {
        PostMessageW(window, WM_CLOSE, 0, 0);
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        thread.join();
    }
    bool Select(const std::wstring& text) const {
        SendMessageW(g_edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SendMessageW(g_edit, EM_SETSEL, 0, -1);
        SetForegroundWindow(window);
        SendMessageW(window, kFocusEdit, 0, 0);
        return e2e::WaitFor([&] { return GetForegroundWindow() == window; });
    }
    HWND window = nullptr;
    DWORD threadId = 0;
    std::thread thread;
};

void PressAlt(char digit) {
    e2e::SendKeys({{VK_MENU, true}, {digit, true}, {digit, false}, {VK_MENU, false}});
}

struct Press {
    double ms = -1;
    long long startNs = 0, endNs = 0;
};

// Presses that brought no request and were made once more, by key (program '1', floor '2').
int g_repeated[2];

// One key press to the request's first byte at the relay; `settled` waits for its reply to be
// dealt with. A press that brings nothing is made once more (and counted): under this load Wine
// now and then loses a synthetic key press.
template <class Settled>
Press TimePress(Relay& relay, const Source& source, const std::wstring& text, char digit,
                Settled settled) {
    Press p;
    const int before = relay.Count();
    auto start = Clock::now();
    bool arrived = false;
    for (int attempt = 0; attempt < 2 && !arrived; ++attempt) {
        if (!source.Select(text)) {
            std::fprintf(stderr, "the source window is not in front\n");
            return p;
        }
        if (attempt > 0) ++g_repeated[digit == '1' ? 0 : 1];
        start = Clock::now();
        PressAlt(digit);
        arrived = e2e::WaitFor([&] { return relay.Count() > before; }, std::chrono::seconds(5));
    }
    if (!arrived) {
        std::fprintf(stderr, "no translation request in 2 x 5 s (Alt+%c, foreground %s)\n",
                     digit, GetForegroundWindow() == source.window ? "source" : "other");
        return p;
    }
    const auto at = relay.Last();
    p.ms = Ms(at - start);
    p.startNs = bench::Ns(start);
    p.endNs = bench::Ns(at);
    settled(text);
    return p;
}

class Session {
public:
    // A non-empty trace path runs the program with its trace on.
    Session(ServerPeer& peer, Relay& relay, const std::string& prefix, const std::wstring& trace)
        : relay_(relay) {
        e2e::WriteFile(app_.File("Servers.ini"), "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" +
                                                     peer.Base() + prefix + "/list\r\nRank=1\r\n");
        e2e::WriteFile(app_.File("QuillApp.ini"),
                       "[Params]\r\nUserID=bench\r\nbKeepLog=0\r\nShowHint=0\r\n"
                       "SelectedPair=English-Russian\r\n");
        if (!trace.empty()) SetEnvironmentVariableW(L"QUILLON_TRACE", trace.c_str());
        const bool started = app_.StartAndWaitForWindow(L"", false);
        SetEnvironmentVariableW(L"QUILLON_TRACE", nullptr);
        if (!started) return;
        main_ = app_.MainWindow();
        if (!e2e::WaitFor(
                [&] { return IsWindowEnabled(GetDlgItem(main_, kTranslateButton)) != FALSE; },
                std::chrono::seconds(30)))
            return;
        const std::wstring args = L"http://127.0.0.1:" + std::to_wstring(relay.Port()) +
                                  L"/translate " + std::to_wstring(kEnglishToSpanish) + L" 2";
        floor_ = e2e::Process::Start(QUILLON_FLOOR_DIR "/floor_hotkey.exe", args);
        if (!e2e::WaitFor([&] {
                return (floorWindow_ = FindWindowW(L"QuillonFloorHotKey", nullptr)) != nullptr;
            }))
            return;
        e2e::WaitFor([] { return false; }, std::chrono::seconds(2));  // start-up downloads settle
        ready_ = true;
    }
    ~Session() {
        if (floorWindow_) PostMessageW(floorWindow_, WM_CLOSE, 0, 0);
        floor_.WaitExit();
        if (ready_) app_.CloseAll();
    }
    bool Ready() const { return ready_; }

    Press Program(const Source& source, int run) {
        PostMessageW(main_, WM_CLOSE, 0, 0);  // back to the notification area
        e2e::WaitFor([&] { return !IsWindowVisible(main_); });
        // Hiding takes Wine a moment without a window manager: measure from a program that is
        // idle again.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &ignored);
        const std::wstring number = std::to_wstring(1000 + run);
        return TimePress(relay_, source, L"Привет " + number + L" скрыто", '1',
                         [&](const std::wstring&) {
                             // The reply is shown before the next run starts.
                             e2e::WaitFor([&] {
                                 return Text(GetDlgItem(main_, kOutputPane)).find(number) !=
                                        std::wstring::npos;
                             });
                         });
    }
    Press Floor(const Source& source, int run) {
        return TimePress(relay_, source, L"Привет " + std::to_wstring(1000 + run) + L" пол", '2',
                         [](const std::wstring&) {});
    }

private:
    Relay& relay_;
    e2e::Program app_;
    e2e::Process floor_;
    HWND main_ = nullptr, floorWindow_ = nullptr;
    bool ready_ = false;
};

}  // namespace

int main() {
    ServerPeer peer;
    if (peer.Port() == 0) {
        std::fprintf(stderr, "no server: QUILLON_SERVER_PORT_FILE\n");
        return 1;
    }
    Relay relay(peer.Port());
    const std::string prefix = "/t/bench-hotkey";
    std::string list;
    for (const char* section : {"ServerList", "Program", "UserID", "Translit", "Languages",
                                "Translation", "Support", "Ad1", "Ad2", "Ad3", "Logo1", "Logo2",
                                "Logo3"}) {
        const std::string name = section;
        const std::string path =
            name == "Translation" ? "http://127.0.0.1:" + std::to_string(relay.Port()) +
                                        "/translate"
                                  : peer.Base() + prefix + (name == "UserID" ? "/userid" : "/page");
        list += "[" + name + "]\r\nPath=" + path + "\r\nVersion=0.0\r\n";
    }
    peer.Script(prefix + "/list", "repeat=always", list);
    peer.Script(prefix + "/page", "repeat=always", "page");
    peer.Script(prefix + "/userid", "repeat=always", "type=3;length=0\r\n");

    Source source;
    bench::Figure steady("hot key to the request at the server, window hidden", "ms", 1.5);
    bench::Figure first("hot key to the request at the server, window hidden, first press", "ms",
                        1.5);
    std::vector<long long> firstStart, firstEnd, starts, ends;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring tracePath = std::wstring(temp) + L"quillon-hotkey-trace-" +
                                   std::to_wstring(GetCurrentProcessId()) + L".txt";
    int run = 0;
    for (int round = 0; round <= kRounds; ++round) {
        const bool traced = round == kRounds;
        Session session(peer, relay, prefix, traced ? tracePath : std::wstring());
        if (!session.Ready()) {
            std::fprintf(stderr, "round %d: the program or the floor did not start\n", round);
            return 1;
        }
        std::vector<double> programMs, floorMs;
        for (int i = 0; i <= kPerRound; ++i, run += 2) {
            const Press p = session.Program(source, run);
            const Press f = session.Floor(source, run + 1);
            if (p.ms < 0 || f.ms < 0) {
                std::fprintf(stderr, "round %d, press %d failed (%s)\n", round, i,
                             p.ms < 0 ? "program" : "floor");
                return 1;
            }
            if (traced) {
                (i == 0 ? firstStart : starts).push_back(p.startNs);
                (i == 0 ? firstEnd : ends).push_back(p.endNs);
            } else if (i == 0) {
                first.Round({p.ms}, {f.ms});
            } else {
                programMs.push_back(p.ms);
                floorMs.push_back(f.ms);
            }
        }
        if (!traced) steady.Round(programMs, floorMs);
    }
    steady.Print();
    first.Print();
    std::printf("  presses that brought no request and were made again: program %d, floor %d\n",
                g_repeated[0], g_repeated[1]);
    // The trace was written when the traced round's program ended.
    const auto marks = bench::ReadTrace(tracePath);
    DeleteFileW(tracePath.c_str());
    bench::PrintBreakdown("hot key to the request at the server, first press", marks, firstStart,
                          firstEnd);
    bench::PrintBreakdown("hot key to the request at the server", marks, starts, ends);
    return 0;
}
