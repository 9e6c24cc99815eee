// What a request costs the program beyond the server's own work: the loader alone (Load to
// OnComplete) and the whole queue path (Enqueue, the send message, the reply handler), each
// against a bare Winsock request for the same reply, over loopback; and whether memory and
// handles grow over a thousand requests.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/config/params.h"
#include "core/service/service_client.h"
#include "core/service/service_view.h"
#include "service/http_loader.h"
#include "tests/win_bench/bench_stats.h"
#include "tests/win_net/server_peer.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::Stats;
using bench::Summarise;
using quill::test::ServerPeer;

// BenchView::PostSendNextPost posts this to the message-only window, and BenchWindowProc turns it
// into ServiceClient::SendNextPost; WM_APP + 1 keeps it clear of system message numbers.
constexpr UINT kSendMessage = WM_APP + 1;
// Any argument can only raise the count. std::max(1000, atoi) turns "500", or text atoi reads as
// 0, into 1000. That floor also guarantees the i == 999 snapshot in the queue loop is always
// taken.
int kRequests = 1000;  // the first argument may ask for more

// A snapshot of the process's own counters, taken before and after each run so the program can
// print growth as a signed difference.
struct Memory {
    // Committed bytes where the system gives no private count.
    std::size_t privateBytes, workingSet;
    DWORD handles;
};
// The extended counters are passed through the base pointer with cb set to the extended size,
// which lets GetProcessMemoryInfo fill PrivateUsage too.
Memory MemoryNow() {
    PROCESS_MEMORY_COUNTERS_EX c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c),
                         sizeof c);
    // If GetProcessHandleCount fails, the count stays 0.
    DWORD handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    // A zero PrivateUsage is taken as unreported, and PagefileUsage is reported in the committed
    // slot instead.
    return {c.PrivateUsage ? c.PrivateUsage : c.PagefileUsage, c.WorkingSetSize, handles};
}

// done() is checked before each GetMessageW, so the loop returns at once when the condition
// already holds. If the condition only becomes true without a message arriving, GetMessageW keeps
// blocking. WM_QUIT or a GetMessageW error also ends the loop.
void Pump(const std::function<bool()>& done) {
    MSG msg;
    while (!done() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The same GET as a bare socket exchange: what the server and loopback cost by themselves.
double RawRequestMs(int port, const std::string& target) {
    // The clock starts before socket creation and connect, so the figure includes connection
    // setup. HTTP/1.0 makes the server close after the reply, and recv returning 0 or an error
    // ends the read.
    const auto t0 = Clock::now();
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char buffer[4096];
    while (recv(s, buffer, sizeof buffer, 0) > 0) {
    }
    closesocket(s);
    return Ms(Clock::now() - t0);
}

// The window's part as the benchmark plays it: the send message through a real message queue.
class BenchView : public quill::ServiceView {
public:
    // The queue path reaches the window only through this view. The loops measure completion by
    // the completed counter, which only ReloadAdPane, LanguageListChanged and TranslationReply
    // raise.
    explicit BenchView(HWND window) : window_(window) {}
    // Set after ServiceClient is built, because the client's constructor takes this view.
    quill::ServiceClient* client = nullptr;
    int completed = 0;
    // Posting, rather than calling SendNextPost directly, makes each send wait its turn in the
    // thread's queue until Pump or ProcessPendingMessages dispatches it.
    void PostSendNextPost() override { PostMessageW(window_, kSendMessage, 0, 0); }
    // Drains whatever is queued without blocking, and without TranslateMessage since no keyboard
    // input is expected.
    void ProcessPendingMessages() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    void StartTranslatingIndicator(std::uint8_t) override {}
    void StopTranslatingIndicator() override {}
    void EnableTranslate() override {}
    // Always answers no, so an update question never stops the run.
    int AskForUpdate() override { return quill::kDialogNo; }
    void OpenDownloadPage(const std::string&) override {}
    void ReloadAdPane() override { ++completed; }
    void ReloadLogoPane() override {}
    void ReloadTranslitTable() override {}
    void LanguageListChanged() override { ++completed; }
    void ShowErrorMessage(std::string_view text) override {
        std::fprintf(stderr, "error: %.*s\n", static_cast<int>(text.size()), text.data());
    }
    // The bare throw rethrows the exception currently being handled, so this must only be called
    // from inside a catch handler. An exception not derived from std::exception leaves this
    // method.
    void ReportCurrentException() override {
        try {
            throw;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s\n", e.what());
        }
    }
    void SaveSettings() override {}
    void TranslationReply(const quill::TranslateItem&, const std::string&) override {
        ++completed;
    }

private:
    HWND window_;
};

// Adapts HttpLoader to the quill::Loader interface. HttpLoader takes the file name, post data and
// size limit as public fields, so Load sets all three before starting the request.
class LoaderLink : public quill::Loader {
public:
    explicit LoaderLink(quill::HttpLoader& loader) : loader_(loader) {}
    bool Busy() const override { return loader_.Busy(); }
    void Load(const std::string& url, const std::filesystem::path& file,
              const std::string& postData, std::uint64_t maxSize) override {
        loader_.FileName = file.wstring();
        loader_.PostData = postData;
        loader_.MaxSize = maxSize;
        loader_.Load(url);
    }
    void Cancel() override { loader_.Cancel(); }
    const std::string& Data() const override { return loader_.Data(); }

private:
    quill::HttpLoader& loader_;
};

// The window procedure reaches the view only through this pointer. While it is null, a
// kSendMessage falls through to DefWindowProcW.
BenchView* g_view = nullptr;
LRESULT CALLBACK BenchWindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kSendMessage && g_view) {
        // Exceptions are caught and printed here so none propagates out of the window procedure
        // into DispatchMessageW.
        try {
            g_view->client->SendNextPost();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "send: %s\n", e.what());
        }
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

// The overhead is the difference of the two medians, not the median of the per-request
// differences. For example, a total median of 3.10 ms and a raw median of 1.20 ms print an
// overhead of 1.90 ms.
void Report(const char* what, const std::vector<double>& total, const std::vector<double>& raw) {
    Stats t = Summarise(total), r = Summarise(raw);
    std::printf("%-34s median %6.2f ms  p90 %6.2f ms  mean %6.2f ms   (bare socket median %5.2f ms)"
                "  overhead median %5.2f ms\n",
                what, t.median, t.p90, t.mean, r.median, t.median - r.median);
}

void PrintMemory(const char* when, const Memory& m) {
    std::printf("  %-22s committed %7.1f KB  working set %7.1f KB  handles %lu\n", when,
                m.privateBytes / 1024.0, m.workingSet / 1024.0,
                static_cast<unsigned long>(m.handles));
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for a non-numeric argument, which max then lifts back to 1000.
    if (argc > 1) kRequests = std::max(1000, std::atoi(argv[1]));
    ServerPeer peer;
    if (peer.Port() == 0) {
        std::fprintf(stderr, "bench_service: QUILLON_SERVER_PORT_FILE names no running server\n");
        return 1;
    }
    WSADATA wsa;
    // RawRequestMs uses plain Winsock sockets, which need this startup. WSACleanup at the end
    // balances it.
    WSAStartup(MAKEWORD(1, 1), &wsa);

    // A small in-memory reply (a language list of two lines) for every request.
    const std::string payload = "10002,English-Russian\r\n20001,Russian-English\r\n";
    // The length field counts the payload: two 23-byte lines give "type=1;length=46\r\n" plus 46
    // bytes, a 64-byte reply, which is the size printed later.
    const std::string framed =
        "type=1;length=" + std::to_string(payload.size()) + "\r\n" + payload;
    // Each path is reset and then scripted with repeat=always, so every request in the long loops
    // gets the same reply.
    peer.Call("POST", "/_control/reset?path=/t/bench/languages");
    peer.Call("POST", "/_control/reset?path=/t/bench/ad");
    peer.Script("/t/bench/languages", "repeat=always", framed);
    peer.Script("/t/bench/ad", "repeat=always", "<html>ad</html>");
    peer.Call("POST", "/_control/reset?path=/t/bench/translate");
    // The length 6 matches the six bytes of "privet".
    peer.Script("/t/bench/translate", "repeat=always", "type=2;length=6\r\nprivet");
    const std::string base = peer.Base();

    // 1. The loader alone.
    quill::HttpLoader loader;
    loader.SetTimeOut(30000);
    int done = 0;
    Clock::time_point start;
    std::vector<double> loaderMs, rawMs;
    // The elapsed time is measured from the start set in loadOnce. A failed result is still
    // recorded and still raises done, so a failure never leaves Pump waiting.
    loader.OnComplete = [&](quill::HttpLoader::Result r) {
        loaderMs.push_back(Ms(Clock::now() - start));
        if (r != quill::HttpLoader::rrComplete) std::fprintf(stderr, "request failed\n");
        ++done;
    };
    // done is read before the load and Pump waits until it passes that value, so each call covers
    // exactly one completion.
    auto loadOnce = [&] {
        const int before = done;
        start = Clock::now();
        loader.FileName.clear();
        loader.Load(base + "/t/bench/languages");
        Pump([&] { return done > before; });
    };
    // The warm-up loads also go through OnComplete into loaderMs, which is why loaderMs is cleared
    // right after. rawMs is not filled during warm-up.
    for (int i = 0; i < 20; ++i) loadOnce();  // warm-up: first connection, DLLs, caches
    loaderMs.clear();
    const Memory loaderBefore = MemoryNow();
    // Loader and bare-socket requests alternate, so both series meet the same drift in machine
    // load, and index i in one pairs with index i in the other.
    for (int i = 0; i < kRequests; ++i) {
        loadOnce();
        rawMs.push_back(RawRequestMs(peer.Port(), "/t/bench/languages"));
    }
    const Memory loaderAfter = MemoryNow();
    std::printf("Loopback, %d requests each, reply %zu bytes\n", kRequests, framed.size());
    Report("loader, Load to OnComplete", loaderMs, rawMs);
    {
        // The figure: the loader's overhead over the bare socket, round by round.
        constexpr int kRounds = 5;
        // With 1000 samples each round gets 200. With 1003 it still gets 200, and the last 3
        // samples fall outside every round.
        const std::size_t per = loaderMs.size() / kRounds;
        std::vector<double> overhead;
        for (int r = 0; r < kRounds; ++r) {
            const auto from = static_cast<std::ptrdiff_t>(r * per);
            const auto to = static_cast<std::ptrdiff_t>((r + 1) * per);
            overhead.push_back(
                bench::Median({loaderMs.begin() + from, loaderMs.begin() + to}) -
                bench::Median({rawMs.begin() + from, rawMs.begin() + to}));
        }
        const auto [lo, hi] = std::minmax_element(overhead.begin(), overhead.end());
        const double median = bench::Median(overhead);
        std::printf("FIGURE loader overhead over a bare socket, small request\n"
                    "  overhead %6.2f ms (rounds %.2f-%.2f ms, %d rounds) goal <= 2 ms: %s; "
                    "load %s\n",
                    median, *lo, *hi, kRounds, median <= 2.0 ? "met" : "NOT met",
                    bench::LoadAverage().c_str());
    }
    // The counters are converted to double before subtracting, so a shrink prints as a negative
    // number instead of wrapping.
    std::printf("  committed over these requests %+.1f KB\n",
                (static_cast<double>(loaderAfter.privateBytes) -
                 static_cast<double>(loaderBefore.privateBytes)) / 1024.0);

    // The floor programs' way: one session for the program's life, each request on a thread of
    // its own over HTTP/1.0 as the loader sends it. What this costs over the bare socket is
    // WinInet's and the thread's, which the loader cannot do without.
    {
        const std::size_t colon = base.rfind(':');
        const auto port = static_cast<INTERNET_PORT>(std::stoi(base.substr(colon + 1)));
        HINTERNET session =
            InternetOpenA("QuillonFloor", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        std::vector<double> floorMs, floorRaw;
        // Each request gets a fresh thread that is joined before the clock stops, so thread
        // creation counts in floorMs. The session opened once above is shared by all requests.
        for (int i = 0; i < kRequests / 2; ++i) {
            const auto t0 = Clock::now();
            std::thread([&] {
                HINTERNET c = InternetConnectA(session, "127.0.0.1", port, nullptr, nullptr,
                                               INTERNET_SERVICE_HTTP, 0, 0);
                HINTERNET r = HttpOpenRequestA(c, "GET", "/t/bench/languages", "HTTP/1.0",
                                               nullptr, nullptr,
                                               INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI, 0);
                if (HttpSendRequestA(r, nullptr, 0, nullptr, 0)) {
                    char piece[2048];
                    DWORD got = 0;
                    // Reading stops when InternetReadFile fails or reports zero bytes, the end of
                    // the reply.
                    while (InternetReadFile(r, piece, sizeof piece, &got) && got) {
                    }
                }
                InternetCloseHandle(r);
                InternetCloseHandle(c);
            }).join();
            floorMs.push_back(Ms(Clock::now() - t0));
            floorRaw.push_back(RawRequestMs(peer.Port(), "/t/bench/languages"));
        }
        InternetCloseHandle(session);
        Report("  floor: WinInet on a worker thread", floorMs, floorRaw);
        // A positive value means the loader's median is slower than the floor's median.
        std::printf("  the loader's own share over the floor's way: %.2f ms\n",
                    bench::Median(loaderMs) - bench::Median(floorMs));
    }

    // Where the loader's time goes: the same request over WinInet on this thread, one session
    // per request as the loader's worker opens it, without the worker thread.
    std::vector<double> wininetMs;
    const Memory wininetBefore = MemoryNow();
    for (int i = 0; i < kRequests; ++i) {
        const auto t0 = Clock::now();
        peer.Call("GET", "/t/bench/languages");
        wininetMs.push_back(Ms(Clock::now() - t0));
    }
    // rawMs still holds the bare-socket times from the loader section; it is only cleared further
    // down.
    Report("  plain WinInet, no worker thread", wininetMs, rawMs);
    std::printf("  committed over these requests %+.1f KB\n",
                (static_cast<double>(MemoryNow().privateBytes) -
                 static_cast<double>(wininetBefore.privateBytes)) / 1024.0);
    std::vector<double> openMs;
    // This isolates the cost of opening a session with the preconfigured proxy setting and the
    // loader's own agent string.
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        HINTERNET session = InternetOpenA(loader.Agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG,
                                          nullptr, nullptr, 0);
        InternetCloseHandle(session);
        openMs.push_back(Ms(Clock::now() - t0));
    }
    const Stats open = Summarise(openMs);
    std::printf("%-34s median %6.2f ms  p90 %6.2f ms\n", "  session opened with system proxy",
                open.median, open.p90);
    std::vector<double> threadMs;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = Clock::now();
        // An empty thread body leaves only the cost of starting and joining a thread.
        std::thread([] {}).join();
        threadMs.push_back(Ms(Clock::now() - t0));
    }
    const Stats thread = Summarise(threadMs);
    std::printf("%-34s median %6.2f ms  p90 %6.2f ms\n", "  thread started and joined",
                thread.median, thread.p90);

    // 2. The whole queue path: Enqueue, the posted send message, the loader, the completion with
    //    its handler (framing, merge, Languages.ini and Resources.ini written).
    wchar_t tempDir[MAX_PATH];
    GetTempPathW(MAX_PATH, tempDir);
    // Naming the directory after the process id keeps concurrent runs apart. remove_all with an
    // error_code at the end never throws.
    const std::filesystem::path dir =
        std::filesystem::path(tempDir) / ("quillon-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);

    WNDCLASSW wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonBenchQueue";
    RegisterClassW(&wc);
    // The HWND_MESSAGE parent makes a message-only window: it is never shown and only receives the
    // messages posted to it.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);

    quill::Params params;
    params.paths = quill::MakePaths(dir / "QuillApp.exe");
    params.servers.push_back({base + "/t/bench/list", 1});
    params.settings.serverIndex = 0;
    params.remoteResources[quill::rkLanguages].path = base + "/t/bench/languages";
    params.remoteResources[quill::rkAd1].path = base + "/t/bench/ad";
    params.remoteResources[quill::rkTranslation].path = base + "/t/bench/translate";
    BenchView view(window);
    LoaderLink link(loader);
    quill::SystemText text;
    // Each byte becomes one UTF-16 code unit and back; the scripted replies here are plain ASCII.
    text.decode = [](std::string_view b) { return std::u16string(b.begin(), b.end()); };
    text.encode = [](std::u16string_view t) { return std::string(t.begin(), t.end()); };
    quill::ServiceClient client(params, link, view, text);
    view.client = &client;
    g_view = &view;
    // From here on, completions go to the client, so the part-one counter done no longer moves.
    loader.OnComplete = [&](quill::HttpLoader::Result r) {
        client.HttpLoaderComplete(quill::ToRequestResult(r));
    };

    // queueOnce waits for both a completion and an idle loader, so the next Enqueue never finds
    // the previous load still running.
    auto queueOnce = [&](std::uint8_t type, std::vector<double>& out) {
        const int before = view.completed;
        const auto t0 = Clock::now();
        client.Enqueue(true, type);
        Pump([&] { return view.completed > before && !loader.Busy(); });
        out.push_back(Ms(Clock::now() - t0));
    };
    // A translation: a POST whose reply is handed over in memory, no file written.
    std::vector<double> translateMs, scratch;
    for (int i = 0; i < 20; ++i) queueOnce(quill::ptLanguages, scratch);
    rawMs.clear();
    const Memory translateBefore = MemoryNow();
    for (int i = 0; i < kRequests; ++i) {
        const int before = view.completed;
        auto item = std::make_unique<quill::TranslateItem>();
        item->direction = "131073";
        const auto t0 = Clock::now();
        // The item is moved into the client, so a new one is made for every request.
        client.RequestTranslation(std::move(item), u"hello");
        Pump([&] { return view.completed > before && !loader.Busy(); });
        translateMs.push_back(Ms(Clock::now() - t0));
        rawMs.push_back(RawRequestMs(peer.Port(), "/t/bench/languages"));
    }
    Report("queue, translation (POST, memory)", translateMs, rawMs);
    std::printf("  committed over these requests %+.1f KB\n",
                (static_cast<double>(MemoryNow().privateBytes) -
                 static_cast<double>(translateBefore.privateBytes)) / 1024.0);

    std::vector<double> queueMs, fileMs;
    for (int i = 0; i < 20; ++i) queueOnce(quill::ptLanguages, scratch);
    const Memory m0 = MemoryNow();
    // m1000 is always filled, because kRequests is at least 1000 and so i reaches 999.
    Memory m100{}, m1000{};
    rawMs.clear();
    for (int i = 0; i < kRequests; ++i) {
        queueOnce(quill::ptLanguages, queueMs);
        rawMs.push_back(RawRequestMs(peer.Port(), "/t/bench/languages"));
        if (i == 99) m100 = MemoryNow();
        if (i == 999) m1000 = MemoryNow();
    }
    const Memory mLast = MemoryNow();
    Report("queue, language list (in memory)", queueMs, rawMs);
    rawMs.clear();
    // The ad requests are compared with a bare GET of the same ad path, not the language list.
    for (int i = 0; i < 200; ++i) {
        queueOnce(quill::ptAd1, fileMs);
        rawMs.push_back(RawRequestMs(peer.Port(), "/t/bench/ad"));
    }
    Report("queue, ad page (file download)", fileMs, rawMs);

    // The handlers' own share: every recorded version rewrites Resources.ini safely (a
    // temporary file flushed to disk, then renamed).
    std::vector<double> saveMs;
    const Memory saveBefore = MemoryNow();
    for (int i = 0; i < kRequests; ++i) {
        const auto t0 = Clock::now();
        // Calling the writer directly times the file rewrite alone, with no request involved.
        quill::WriteResourceList(params.paths.resourcesFile, params.localResources);
        saveMs.push_back(Ms(Clock::now() - t0));
    }
    const Stats save = Summarise(saveMs);
    std::printf("%-34s median %6.2f ms  p90 %6.2f ms  committed over %d saves %+.1f KB\n",
                "  one list file saved", save.median, save.p90, kRequests,
                (static_cast<double>(MemoryNow().privateBytes) -
                 static_cast<double>(saveBefore.privateBytes)) / 1024.0);
    const Memory mEnd = MemoryNow();

    std::printf("Memory over the queue requests:\n");
    PrintMemory("after warm-up", m0);
    PrintMemory("after 100", m100);
    PrintMemory("after 1000", m1000);
    // Printed only above 1000 requests; otherwise mLast is the same point as m1000.
    if (kRequests > 1000) PrintMemory(("after " + std::to_string(kRequests)).c_str(), mLast);
    PrintMemory("after 200 downloads", mEnd);
    // Growth is measured from 100 rather than from the warm-up snapshot, so one-time allocations
    // of the first requests do not count. Handle counts are cast to long so a drop prints as
    // negative.
    std::printf("Growth from 100 to 1000 requests: committed %+.1f KB, handles %+ld\n",
                (static_cast<double>(m1000.privateBytes) -
                 static_cast<double>(m100.privateBytes)) / 1024.0,
                static_cast<long>(m1000.handles) - static_cast<long>(m100.handles));

    // Cleared before the window goes, so any kSendMessage still queued is ignored rather than
    // reaching the client.
    g_view = nullptr;
    DestroyWindow(window);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    WSACleanup();
    return 0;
}
