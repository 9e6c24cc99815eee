// What a translation costs the real program: Translate pressed to the translation shown in the
// lower pane, for a 500-character English text to Spanish, against the floor (a bare WinInet
// client that posts on a worker thread and sets the reply into a rich edit) and against the same
// request sent straight to the server from here, alternately in the same run. The engine is the
// server's (test translator or Apertium); argv[1] names it in the output, and without it the
// program runs once more with its trace on to show where a request's time goes.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/program.h"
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

constexpr int kWarmUp = 3, kRounds = 5, kPerRound = 8, kTraced = 20;
constexpr std::uint32_t kEnglishToSpanish = 1 | (32u << 16);

// 500 characters of plain English, different for every run: its number survives translation
// and tells this run's reply from the last one.
std::string Sample(int run) {
    static const char* kSentences[] = {
        "The weather was cold this morning, so we stayed at home and read books. ",
        "My brother bought a new car last week and drove it to the sea. ",
        "Please send me the documents before the meeting on Friday afternoon. ",
        "The children played in the garden while their parents cooked dinner. ",
        "We would like to visit the old city and the museum tomorrow. ",
        "The train to the airport leaves every twenty minutes from the station. ",
        "She writes letters to her friends in many different countries. ",
        "This book explains how the government works and why elections matter. "};
    std::string text = "Run " + std::to_string(1000 + run) + ". ";
    for (int i = 0; text.size() < 500; ++i) text += kSentences[(run + i) % 8];
    text.resize(500);
    return text;
}

std::string FormEncode(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}


// A window with the program's pane and button ids: the program's main window or the floor's.
struct Panes {
    HWND window, input, output, button;
};

Panes PanesOf(HWND window) {
    return {window, GetDlgItem(window, kInputPane), GetDlgItem(window, kOutputPane),
            GetDlgItem(window, kTranslateButton)};
}

// Translate pressed to the run's translation shown; negative when it never came.
double TimeTranslation(const Panes& p, int run, Clock::time_point* started = nullptr,
                       Clock::time_point* seen = nullptr) {
    const std::string sample = Sample(run);
    const std::wstring wide(sample.begin(), sample.end());
    const std::wstring number = std::to_wstring(1000 + run);
    SendMessageW(p.input, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    const auto start = Clock::now();
    SendMessageW(p.window, WM_COMMAND, MAKEWPARAM(kTranslateButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(p.button));
    while (Clock::now() - start < std::chrono::seconds(20)) {
        const std::wstring now = Text(p.output);
        // The cleared log holds the separator alone until the translation goes on top.
        if (now.size() > 10 && now[0] != L' ' && now.find(number) != std::wstring::npos) {
            const auto end = Clock::now();
            if (started) *started = start;
            if (seen) *seen = end;
            return Ms(end - start);
        }
    }
    return -1;
}

bool StartProgram(e2e::Program& app, const std::string& base) {
    e2e::WriteFile(app.File("Servers.ini"), "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" +
                                                base + "/\r\nRank=1\r\n");
    e2e::WriteFile(app.File("QuillApp.ini"),
                   "[Params]\r\nUserID=bench\r\nbKeepLog=0\r\nBothLangsInLog=0\r\n"
                   "CopyToClipboard=0\r\nSelectedPair=English-Spanish\r\n");
    if (!app.StartAndWaitForWindow(L"", false)) {
        std::fprintf(stderr, "the program did not start\n");
        return false;
    }
    HWND main = app.MainWindow();
    HWND translate = GetDlgItem(main, kTranslateButton), pairs = GetDlgItem(main, kPairList);
    // Ready once the server's list is in and its language list chosen from.
    const bool ready = e2e::WaitFor(
        [&] {
            if (!IsWindowEnabled(translate)) return false;
            const auto i = SendMessageW(pairs, CB_GETCURSEL, 0, 0);
            wchar_t caption[256]{};
            if (i < 0 || SendMessageW(pairs, CB_GETLBTEXTLEN, i, 0) >= 255) return false;
            SendMessageW(pairs, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(caption));
            return std::wstring(caption) == L"English-Spanish";
        },
        std::chrono::seconds(30));
    if (!ready) {
        std::fprintf(stderr, "English-Spanish is not offered or Translate stays disabled\n");
        return false;
    }
    e2e::WaitFor([] { return false; }, std::chrono::seconds(2));  // start-up downloads settle
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* engine = argc > 1 ? argv[1] : "test translator";
    ServerPeer peer;
    if (peer.Port() == 0) {
        std::fprintf(stderr, "no server: QUILLON_SERVER_PORT_FILE\n");
        return 1;
    }
    e2e::Program app;
    if (!StartProgram(app, peer.Base())) return 1;
    const Panes program = PanesOf(app.MainWindow());

    const std::wstring address = std::wstring(L"http://127.0.0.1:") +
                                 std::to_wstring(peer.Port()) + L"/translate " +
                                 std::to_wstring(kEnglishToSpanish);
    e2e::Process floorProcess =
        e2e::Process::Start(QUILLON_FLOOR_DIR "/floor_translate.exe", address);
    HWND floorWindow = nullptr;
    if (!e2e::WaitFor([&] {
            // Its output pane is made last.
            return (floorWindow = FindWindowW(L"QuillonFloorTranslate", nullptr)) != nullptr &&
                   GetDlgItem(floorWindow, kOutputPane) != nullptr;
        })) {
        std::fprintf(stderr, "the floor did not start\n");
        return 1;
    }
    const Panes floor = PanesOf(floorWindow);

    bench::Figure figure("Translate to translation shown, 500 characters, " + std::string(engine),
                         "ms", 1.5);
    std::vector<double> server;
    int run = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> programMs, floorMs;
        for (int i = 0; i < kPerRound + (round == 0 ? kWarmUp : 0); ++i, run += 2) {
            const double p = TimeTranslation(program, run);
            const double f = TimeTranslation(floor, run + 1);
            if (p < 0 || f < 0) {
                std::fprintf(stderr, "run %d: no translation shown in 20 s (%s)\n", run,
                             p < 0 ? "program" : "floor");
                return 1;
            }
            const std::string body = "appid=3&userid=bench&directions=" +
                                     std::to_string(kEnglishToSpanish) + "&source=" +
                                     FormEncode(Sample(run + 1000));
            const auto direct = Clock::now();
            const auto reply = peer.Call("POST", "/translate", body);
            const double serverMs = Ms(Clock::now() - direct);
            if (reply.status != 200) {
                std::fprintf(stderr, "direct request: status %d\n", reply.status);
                return 1;
            }
            if (round == 0 && i < kWarmUp) continue;
            programMs.push_back(p);
            floorMs.push_back(f);
            server.push_back(serverMs);
        }
        figure.Round(programMs, floorMs);
    }
    figure.Print();
    const Stats s = Summarise(server);
    std::printf("  server alone, same request (WinInet on this thread): median %.1f ms, p90 %.1f "
                "ms\n",
                s.median, s.p90);
    PostMessageW(floorWindow, WM_CLOSE, 0, 0);
    floorProcess.WaitExit();
    app.CloseAll();
    if (argc > 1) return 0;

    // Once more with the program's trace on: where a request's time goes.
    e2e::Program traced;
    const std::wstring tracePath = traced.File("trace.txt").wstring();
    SetEnvironmentVariableW(L"QUILLON_TRACE", tracePath.c_str());
    const bool started = StartProgram(traced, peer.Base());
    SetEnvironmentVariableW(L"QUILLON_TRACE", nullptr);
    if (!started) return 1;
    const Panes tracedPanes = PanesOf(traced.MainWindow());
    std::vector<long long> starts, ends;
    for (int i = 0; i < kWarmUp + kTraced; ++i, ++run) {
        Clock::time_point t0, t1;
        if (TimeTranslation(tracedPanes, run, &t0, &t1) < 0) {
            std::fprintf(stderr, "traced run %d: no translation shown\n", run);
            return 1;
        }
        if (i < kWarmUp) continue;
        starts.push_back(bench::Ns(t0));
        ends.push_back(bench::Ns(t1));
    }
    traced.CloseAll();
    bench::PrintBreakdown("Translate to translation shown", bench::ReadTrace(tracePath), starts,
                          ends);
    return 0;
}
