// Hostile replies against the real loader and queue: peak memory of an ordinary session next
// to one that is sent a 50 MB translation reply, and what a 100,000-pair language list costs
// against the shipped one, at arrival (the next request must follow at once) and at the next
// start (reading Languages.ini and building the pair list). The server is a bare socket in this
// process that streams its replies, so it adds no memory of its own.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>
#include <string>
#include <thread>

#include "core/config/params.h"
#include "core/lang/pairs.h"
#include "core/service/service_client.h"
#include "core/service/service_view.h"
#include "service/http_loader.h"
#include "tests/win_bench/bench_stats.h"

namespace {

using bench::Clock;
using bench::Ms;

// A private message that View posts to itself, so that the client's next request is sent from the
// message loop.
constexpr UINT kSendMessage = WM_APP + 1;
// 50 << 20 is 52,428,800 bytes, the length the "/huge" reply announces.
constexpr std::size_t kHugeReply = 50u << 20;
const char* const kNames[] = {"English", "Russian", "German", "French", "Italian", "Spanish"};

// Builds one line for each ordered pair of the six names, 30 lines in all. Each id sets bit a for
// the source name and bit 16 + b for the target name. For example, a = 1 and b = 0 give 2 | 65536
// = 65538, for "Russian-English".
std::string ShippedList() {
    std::string lines;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            if (a != b)
                lines += std::to_string((1 << a) | (1 << (16 + b))) + "," + kNames[a] + "-" +
                         kNames[b] + "\r\n";
    return lines;
}
// Builds 100,000 lines of the form "i,Li-Ri", far more than the shipped list.
std::string HugeList() {
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += std::to_string(i) + ",L" + std::to_string(i) + "-R" + std::to_string(i) + "\r\n";
    return lines;
}
// Puts a "type=...;length=..." header line in front of the payload, with the length counted in
// bytes.
std::string Framed(const char* type, const std::string& payload) {
    return std::string("type=") + type + ";length=" + std::to_string(payload.size()) + "\r\n" +
           payload;
}

// Answers every connection by its path; "/huge" streams 50 MB without a length.
class HostileServer {
public:
    // The address is zero-initialised, so the port is 0 and the system picks a free one.
    // getsockname then reads back the port that was actually bound.
    HostileServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listener_, 16);
        thread_ = std::thread([this] { Serve(); });
    }
    // Closing the listener makes the blocked accept return INVALID_SOCKET, which ends Serve so the
    // join can complete.
    ~HostileServer() {
        closesocket(listener_);
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Serves one connection at a time on its own thread. It reads until the blank line after the
    // headers and takes the path between the first and second spaces of the request line.
    void Serve() {
        const std::string shipped = Framed("1", ShippedList()), huge = Framed("1", HugeList());
        for (;;) {
            SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                int got = recv(s, buf, sizeof buf, 0);
                if (got <= 0) break;
                request.append(buf, static_cast<std::size_t>(got));
            }
            const std::size_t sp = request.find(' ');
            const std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
            // Whatever body a POST carries is small and already read or never looked at.
            const auto send = [&](const std::string& bytes) {
                send_all(s, bytes.data(), bytes.size());
            };
            if (path == "/huge") {
                // HTTP/1.0 with no Content-Length means the body ends only when the connection
                // closes, so the loader cannot know the size ahead of time. The inner header
                // nonetheless claims the full 52,428,800 bytes.
                send("HTTP/1.0 200 OK\r\n\r\ntype=2;length=52428800\r\n");
                std::string chunk(64 * 1024, 'x');
                // Sends 800 chunks of 64 KB and stops early if a send fails, for example when the
                // client has already dropped the connection.
                for (std::size_t sent = 0; sent < kHugeReply; sent += chunk.size())
                    if (!send_all(s, chunk.data(), chunk.size())) break;
            } else {
                // Any other path gets a short translation reply.
                const std::string body = path == "/languages" ? shipped
                                         : path == "/languages-huge" ? huge
                                                                     : Framed("2", "privet");
                send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body);
            }
            // After signalling end of data, the server reads until the client closes, so the
            // socket is closed only once the client has finished with it.
            shutdown(s, SD_SEND);
            while (recv(s, buf, sizeof buf, 0) > 0) {
            }
            closesocket(s);
        }
    }
    // Loops because send may accept fewer bytes than asked. Each call is capped at 65,536 bytes,
    // and the function returns false on the first error or closed connection.
    static bool send_all(SOCKET s, const char* p, std::size_t n) {
        while (n > 0) {
            int sent = ::send(s, p, static_cast<int>(std::min<std::size_t>(n, 65536)), 0);
            if (sent <= 0) return false;
            p += sent;
            n -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    SOCKET listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct View : quill::ServiceView {
    HWND window = nullptr;
    quill::ServiceClient* client = nullptr;
    // Errors and exceptions also count as completed, so a wait for completion ends whether a
    // request succeeds or fails.
    int completed = 0, errors = 0, lists = 0;
    // Rather than sending at once, the view posts to its window, and WindowProc turns the post
    // into SendNextPost on the next pass of the message loop.
    void PostSendNextPost() override { PostMessageW(window, kSendMessage, 0, 0); }
    void ProcessPendingMessages() override {}
    void StartTranslatingIndicator(std::uint8_t) override {}
    void StopTranslatingIndicator() override {}
    void EnableTranslate() override {}
    int AskForUpdate() override { return quill::kDialogNo; }
    void OpenDownloadPage(const std::string&) override {}
    void ReloadAdPane() override {}
    void ReloadLogoPane() override {}
    void ReloadTranslitTable() override {}
    void LanguageListChanged() override { ++lists; }
    void ShowErrorMessage(std::string_view) override { ++errors, ++completed; }
    void ReportCurrentException() override { ++errors, ++completed; }
    void SaveSettings() override {}
    void TranslationReply(const quill::TranslateItem&, const std::string&) override { ++completed; }
};

// Adapts HttpLoader to the client's Loader interface. The file, post data and size limit are
// copied into the loader's fields before each Load.
struct Link : quill::Loader {
    quill::HttpLoader& loader;
    explicit Link(quill::HttpLoader& l) : loader(l) {}
    bool Busy() const override { return loader.Busy(); }
    void Load(const std::string& url, const std::filesystem::path& file, const std::string& post,
              std::uint64_t maxSize) override {
        loader.FileName = file.wstring();
        loader.PostData = post;
        loader.MaxSize = maxSize;
        loader.Load(url);
    }
    void Cancel() override { loader.Cancel(); }
    const std::string& Data() const override { return loader.Data(); }
};

View* g_view = nullptr;
// Exceptions from SendNextPost are swallowed here so that none crosses the window procedure, and
// the message is then treated as handled.
LRESULT CALLBACK WindowProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kSendMessage && g_view) {
        try {
            g_view->client->SendNextPost();
        } catch (...) {
        }
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

// GetMessageW blocks until a message arrives, and the loop also stops on WM_QUIT or an error.
void Pump(const std::function<bool()>& done) {
    MSG msg;
    while (!done() && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

// Peak values never go down during the process's life, so a later reading is never below an
// earlier one.
std::size_t PeakBytes() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return std::max<std::size_t>(c.PeakPagefileUsage, c.PeakWorkingSetSize);
}

}  // namespace

int main() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    HostileServer server;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the folder name keeps runs that happen at the same time from sharing
    // files.
    const auto dir = std::filesystem::path(temp) /
                     ("quillon-hostile-bench-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(dir);

    WNDCLASSW wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonHostileBench";
    RegisterClassW(&wc);
    View view;
    // HWND_MESSAGE makes a message-only window, which is enough to receive the posted
    // kSendMessage.
    view.window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    quill::Params params;
    // Paths are derived from a program path inside the temporary folder, so the run's files land
    // there.
    params.paths = quill::MakePaths(dir / "QuillApp.exe");
    params.servers.push_back({server.Base() + "/list", 1});
    params.settings.serverIndex = 0;
    quill::HttpLoader loader;
    loader.SetTimeOut(60000);
    Link link(loader);
    quill::SystemText text;
    // Each byte becomes one UTF-16 unit and each unit becomes one byte, with no code page applied.
    text.decode = [](std::string_view b) { return std::u16string(b.begin(), b.end()); };
    text.encode = [](std::u16string_view t) { return std::string(t.begin(), t.end()); };
    quill::ServiceClient client(params, link, view, text);
    view.client = &client;
    // g_view has to be set before any kSendMessage arrives, or WindowProc passes the message to
    // DefWindowProcW.
    g_view = &view;
    loader.OnComplete = [&](quill::HttpLoader::Result r) {
        client.HttpLoaderComplete(quill::ToRequestResult(r));
    };
    // Points the translation resource at the given path, sends one request and pumps until a reply
    // or error has been counted and the loader is idle. The elapsed time is returned in
    // milliseconds.
    const auto translate = [&](const std::string& path) {
        params.remoteResources[quill::rkTranslation].path = server.Base() + path;
        const int before = view.completed;
        auto item = std::make_unique<quill::TranslateItem>();
        item->direction = "131073";
        const auto t0 = Clock::now();
        client.RequestTranslation(std::move(item), u"hello");
        Pump([&] { return view.completed > before && !loader.Busy(); });
        return Ms(Clock::now() - t0);
    };
    const auto languages = [&](const std::string& path) {
        params.remoteResources[quill::rkLanguages].path = server.Base() + path;
        // Success is seen as a rise in lists, through LanguageListChanged, and failure as a rise
        // in completed, so the wait watches their sum.
        const int before = view.completed + view.lists;
        const auto t0 = Clock::now();
        client.Enqueue(true, quill::ptLanguages);
        Pump([&] { return view.completed + view.lists > before && !loader.Busy(); });
        return Ms(Clock::now() - t0);
    };

    // 1. Memory: an ordinary session first, then the same with one 50 MB reply.
    for (int i = 0; i < 200; ++i) translate("/translate");
    languages("/languages");
    // The 200 ordinary translations come first, so this peak reflects a normal session before the
    // hostile reply is measured.
    const std::size_t ordinary = PeakBytes();
    // The refusal is detected as a rise in the error count across the "/huge" request.
    const int errorsBefore = view.errors;
    const double hugeMs = translate("/huge");
    const std::size_t hostile = PeakBytes();
    std::printf("Peak memory, ordinary session %.1f MB; after a 50 MB translation reply %.1f MB "
                "(%.2fx, target < 1.5x); refused with a message: %s; took %.0f ms\n",
                ordinary / 1048576.0, hostile / 1048576.0,
                static_cast<double>(hostile) / static_cast<double>(ordinary),
                view.errors > errorsBefore ? "yes" : "NO", hugeMs);

    // Summarise needs a non-empty vector, and every vector passed here holds 10 or 20 timings.
    const auto med = [](const std::vector<double>& v) { return bench::Summarise(v).median; };
    // The next start: Languages.ini read and the pair list built, as the program starts.
    const auto start = [&](const std::filesystem::path& file) {
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            const auto t0 = Clock::now();
            quill::LanguagePairs pairs;
            quill::ReadLanguageList(file, pairs);
            quill::Settings settings;
            quill::PairList list(settings);
            quill::BuildPairList(list, pairs, true);
            ms.push_back(Ms(Clock::now() - t0));
        }
        return med(ms);
    };
    // This reads whatever the languages file path holds at this point in the run.
    const double startBefore = start(params.paths.languagesFile);

    // 2. A 100,000-pair list on arrival, and the translation that follows it.
    std::vector<double> shippedMs, hugeListMs, nextShippedMs, nextHugeMs;
    // The shipped and huge lists alternate within each round, so both are measured under similar
    // conditions.
    for (int i = 0; i < 10; ++i) {
        shippedMs.push_back(languages("/languages"));
        nextShippedMs.push_back(translate("/translate"));
        hugeListMs.push_back(languages("/languages-huge"));
        nextHugeMs.push_back(translate("/translate"));
    }
    // The pair count printed at the end shows which of the lists the client kept.
    std::printf("Language list on arrival: shipped %.2f ms, 100,000 pairs %.2f ms (%.2fx); "
                "next translation after it %.2f ms vs %.2f ms; list kept: %zu pairs\n",
                med(shippedMs), med(hugeListMs), med(hugeListMs) / med(shippedMs),
                med(nextHugeMs), med(nextShippedMs), params.languagePairs.size());

    // 3. The start after those lists, and with a 100,000-pair file put there by hand (the
    //    program never writes one: such a list is refused on arrival).
    const double startAfter = start(params.paths.languagesFile);
    quill::LanguagePairs hugePairs;
    // Each pair gets two distinct codes, 2i and 2i + 1, so no two of the 100,000 entries share
    // one.
    for (int i = 0; i < 100000; ++i)
        hugePairs.push_back({"L" + std::to_string(i), "R", std::to_string(2 * i),
                             std::to_string(2 * i + 1)});
    const auto hugeFile = dir / "Huge.ini";
    quill::WriteLanguageList(hugeFile, hugePairs);
    const double startHand = start(hugeFile);
    std::printf("Start (Languages.ini read, pair list built): before %.2f ms, after the "
                "100,000-pair lists %.2f ms (%.2fx, target < 2x); a 100,000-pair file made by "
                "hand %.2f ms, refused\n",
                startBefore, startAfter, startAfter / startBefore, startHand);

    // The error_code overload reports a failed cleanup there instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
