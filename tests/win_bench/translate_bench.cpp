// What a translation costs the real program beyond the server's work: Translate pressed to the
// translation shown in the lower pane, for a 500-character English text to Spanish, against the
// same request sent straight to the server from here. The engine is the server's (test
// translator or Apertium); argv[1] names it in the output.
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
#include "tests/win_net/server_peer.h"

namespace {

using bench::Clock;
using bench::Ms;
using bench::Stats;
using bench::Summarise;
using e2e::Text;
using quill::test::ServerPeer;

constexpr int kTopPane = 102, kBottomPane = 103, kPairs = 106, kTranslate = 107;
constexpr int kWarmUp = 3, kRuns = 30;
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

}  // namespace

int main(int argc, char** argv) {
    const char* engine = argc > 1 ? argv[1] : "test translator";
    ServerPeer peer;
    if (peer.Port() == 0) {
        std::fprintf(stderr, "no server: QUILLON_SERVER_PORT_FILE\n");
        return 1;
    }
    e2e::Program app;
    e2e::WriteFile(app.File("Servers.ini"), "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" +
                                                peer.Base() + "/\r\nRank=1\r\n");
    e2e::WriteFile(app.File("QuillApp.ini"),
                   "[Params]\r\nUserID=bench\r\nbKeepLog=0\r\nBothLangsInLog=0\r\n"
                   "CopyToClipboard=0\r\nSelectedPair=English-Spanish\r\n");
    if (!app.StartAndWaitForWindow(L"", false)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    HWND main = app.MainWindow();
    HWND top = GetDlgItem(main, kTopPane), log = GetDlgItem(main, kBottomPane);
    HWND translate = GetDlgItem(main, kTranslate), pairs = GetDlgItem(main, kPairs);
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
        return 1;
    }
    e2e::WaitFor([] { return false; }, std::chrono::seconds(2));  // start-up downloads settle

    std::vector<double> program, server;
    for (int run = 0; run < kWarmUp + kRuns; ++run) {
        const std::string sample = Sample(run);
        const std::wstring wide(sample.begin(), sample.end());
        const std::wstring number = std::to_wstring(1000 + run);
        SendMessageW(top, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        const auto start = Clock::now();
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(kTranslate, BN_CLICKED),
                     reinterpret_cast<LPARAM>(translate));
        std::wstring now;
        bool shown = false;
        while (Clock::now() - start < std::chrono::seconds(20)) {
            now = Text(log);
            // The cleared log holds the separator alone until the translation goes on top.
            if (now.size() > 10 && now[0] != L' ' && now.find(number) != std::wstring::npos) {
                shown = true;
                break;
            }
        }
        const double programMs = Ms(Clock::now() - start);
        if (!shown) {
            std::fprintf(stderr, "run %d: no translation shown in 20 s\n", run);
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
        if (run < kWarmUp) continue;
        program.push_back(programMs);
        server.push_back(serverMs);
    }
    const Stats p = Summarise(program), s = Summarise(server);
    std::printf("translation of 500 characters, English to Spanish, %s, %d runs\n", engine, kRuns);
    std::printf("  program, Translate to shown: median %.1f ms, p90 %.1f ms, min %.1f ms\n",
                p.median, p.p90, p.min);
    std::printf("  server alone, same request:  median %.1f ms, p90 %.1f ms, min %.1f ms\n",
                s.median, s.p90, s.min);
    std::printf("  program's own share (median difference): %.1f ms (goal under 20 ms)\n",
                p.median - s.median);
    app.CloseAll();
    return 0;
}
