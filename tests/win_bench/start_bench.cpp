// Start-up and idle memory of the real program against the floor (a hidden window, a tray icon
// and a message loop), round by round in the same run: start to ready (the main window exists
// and the process waits for input), and the peak working set once the start-up has settled.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/win_bench/bench_stats.h"
#include "tests/win_bench/trace_breakdown.h"
#include "tests/win_net/server_peer.h"

namespace {

using bench::Clock;
using bench::Ms;
using quill::test::ServerPeer;

constexpr int kRounds = 5, kPerRound = 3;
constexpr auto kSettle = std::chrono::seconds(3);

struct Sample {
    double startMs = 0, peakMb = 0;
    long long startNs = 0, readyNs = 0;
};

double PeakMb(HANDLE process) {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    if (!GetProcessMemoryInfo(process, &c, sizeof c)) return 0;
    return static_cast<double>(c.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// Polls without sleeping between looks, so the moment is seen as it comes.
template <class Ready>
bool Spin(Ready ready, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (ready()) return true;
        Sleep(0);
    }
    return false;
}

bool Idle(HANDLE process) { return WaitForInputIdle(process, 0) == 0; }

// A non-empty trace path runs the program with its trace on, written there when it ends.
bool RunProgram(const std::string& servers, Sample& out, const std::wstring& trace = {}) {
    e2e::Program app;
    e2e::WriteFile(app.File("Servers.ini"), servers);
    e2e::WriteFile(app.File("QuillApp.ini"),
                   "[Params]\r\nUserID=bench\r\nShowHint=0\r\nSelectedPair=English-Spanish\r\n");
    if (!trace.empty()) SetEnvironmentVariableW(L"QUILLON_TRACE", trace.c_str());
    const auto t0 = Clock::now();
    app.First() = app.Launch();
    SetEnvironmentVariableW(L"QUILLON_TRACE", nullptr);
    if (!Spin([&] { return app.MainWindow() && Idle(app.First().Handle()); },
              std::chrono::seconds(60)))
        return false;
    const auto ready = Clock::now();
    out.startMs = Ms(ready - t0);
    out.startNs = bench::Ns(t0);
    out.readyNs = bench::Ns(ready);
    e2e::WaitFor([] { return false; }, kSettle);
    out.peakMb = PeakMb(app.First().Handle());
    return app.CloseAll().has_value();
}

bool RunFloor(const e2e::fs::path& exe, Sample& out) {
    const auto t0 = Clock::now();
    e2e::Process floor = e2e::Process::Start(exe, L"");
    HWND window = nullptr;
    if (!Spin([&] {
            return (window = FindWindowW(L"QuillonFloorTray", nullptr)) != nullptr &&
                   Idle(floor.Handle());
        },
              std::chrono::seconds(60)))
        return false;
    out.startMs = Ms(Clock::now() - t0);
    e2e::WaitFor([] { return false; }, kSettle);
    out.peakMb = PeakMb(floor.Handle());
    PostMessageW(window, WM_CLOSE, 0, 0);
    return floor.WaitExit().has_value();
}

}  // namespace

int main() {
    ServerPeer peer;
    if (peer.Port() == 0) {
        std::fprintf(stderr, "no server: QUILLON_SERVER_PORT_FILE\n");
        return 1;
    }
    const std::string servers =
        "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" + peer.Base() + "/\r\nRank=1\r\n";
    const e2e::fs::path floorExe = QUILLON_FLOOR_DIR "/floor_tray.exe";
    // The first start of each fills the system's caches; it is not counted.
    Sample warm;
    if (!RunProgram(servers, warm) || !RunFloor(floorExe, warm)) {
        std::fprintf(stderr, "warm-up start failed\n");
        return 1;
    }
    bench::Figure start("start to ready (main window exists and input idle)", "ms", 1.2);
    bench::Figure memory("peak working set of an idle session", "MB", 1.5);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<double> programStart, floorStart, programPeak, floorPeak;
        for (int i = 0; i < kPerRound; ++i) {
            Sample p, f;
            if (!RunProgram(servers, p)) {
                std::fprintf(stderr, "round %d: the program did not start or end\n", round);
                return 1;
            }
            if (!RunFloor(floorExe, f)) {
                std::fprintf(stderr, "round %d: the floor did not start or end\n", round);
                return 1;
            }
            programStart.push_back(p.startMs);
            floorStart.push_back(f.startMs);
            programPeak.push_back(p.peakMb);
            floorPeak.push_back(f.peakMb);
        }
        start.Round(programStart, floorStart);
        memory.Round(programPeak, floorPeak);
    }
    start.Print();
    memory.Print();

    // Where the start-up's time goes: a few starts with the program's trace on.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::vector<long long> starts, readies;
    std::vector<bench::TraceMark> marks;
    for (int i = 0; i < 3; ++i) {
        const std::wstring path = std::wstring(temp) + L"quillon-start-trace-" +
                                  std::to_wstring(GetCurrentProcessId()) + L".txt";
        Sample p;
        if (!RunProgram(servers, p, path)) return 1;
        const auto some = bench::ReadTrace(path);
        DeleteFileW(path.c_str());
        marks.insert(marks.end(), some.begin(), some.end());
        starts.push_back(p.startNs);
        readies.push_back(p.readyNs);
    }
    bench::PrintBreakdown("start to ready", marks, starts, readies);
    return 0;
}
