// The HTTP loader against the test-mode reference server on loopback: statuses, lengths, file
// targets, POST as the server saw it, time-out and cancel through the detached worker.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win/text.h"
#include "service/http_loader.h"
#include "tests/win/wait.h"
#include "tests/win_net/server_peer.h"

namespace quill {
namespace {

using test::PumpUntil;
using R = HttpLoader::Result;

TEST(SplitUrl, SchemesHostsPortsAndPaths) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
        bool secure, valid;
    } cases[] = {
        {"http://example.org/a/b?x=1", "example.org", 80, "/a/b?x=1", false, true},
        {"example.org/a", "example.org", 80, "/a", false, true},
        {"HTTP://Example.org", "Example.org", 80, "/", false, true},
        {"http://127.0.0.1:8080/x", "127.0.0.1", 8080, "/x", false, true},
        {"127.0.0.1:8080", "127.0.0.1", 8080, "/", false, true},
        {"https://example.org/p", "example.org", 443, "/p", true, true},
        {"https://example.org:8443/", "example.org", 8443, "/", true, true},
        {"http://host?q=1", "host", 80, "/?q=1", false, true},
        {"http://host:0/", "", 80, "/", false, false},
        {"http://host:70000/", "", 80, "/", false, false},
        {"http://host:8a/", "", 80, "/", false, false},
        {"http:///path", "", 80, "/path", false, false},
        {"", "", 80, "/", false, false},
    };
    for (const Case& c : cases) {
        UrlParts p = SplitUrl(c.url);
        EXPECT_EQ(p.valid, c.valid) << c.url;
        if (!c.valid) continue;
        EXPECT_EQ(p.host, c.host) << c.url;
        EXPECT_EQ(p.port, c.port) << c.url;
        EXPECT_EQ(p.path, c.path) << c.url;
        EXPECT_EQ(p.secure, c.secure) << c.url;
    }
}

// Everything a request raised.
struct Events {
    // Every OnComplete call appends here, so a test can tell a single completion from a repeated
    // one by the vector's size.
    std::vector<R> results;
    int headers = 0, progress = 0, lastRead = 0, lastTotal = 0;
    // Starts true, so it turns false only when an OnComplete ran and found the loader no longer
    // busy.
    bool busyAtComplete = true;
};

// The tick count and process id keep runs apart, and the static counter keeps two calls within one
// millisecond apart. The trailing backslash lets callers append a file name directly.
std::wstring NewFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    std::wstring dir = std::wstring(base) + L"quillon-net-" + std::to_wstring(GetTickCount()) +
                       L"-" + std::to_wstring(GetCurrentProcessId());
    static int n = 0;
    dir += L"-" + std::to_wstring(++n);
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir + L"\\";
}

// Lists plain files only, skipping subfolders and the "." and ".." entries, so tests can prove
// that no temporary file remains beside the target. `dir` must end with a backslash, and a folder
// that cannot be searched gives an empty list.
std::vector<std::wstring> FilesIn(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((dir + L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return names;
}

// Returns "<missing>" when the file cannot be opened, which differs from every content the tests
// expect. `::ReadFile` names the API that this helper's own name hides.
std::string ReadFile(const std::wstring& path) {
    std::string bytes;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[4096];
    DWORD got = 0;
    // Stops on a failed read or on zero bytes read, which marks the end of the file.
    while (::ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(f);
    return bytes;
}

// CREATE_ALWAYS truncates an existing file, so each call leaves exactly `bytes` as the old
// content.
void WriteFile(const std::wstring& path, const std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

// All 256 byte values, repeated past several 2048-byte pieces.
std::string BinaryBody(size_t size) {
    std::string s(size, '\0');
    // Since 7 is odd, each 256-byte block holds every byte value, and `i / 256` shifts each block
    // by one. At i=256 the byte is (1792+1)&0xFF = 1, not 0, so a piece stored at the wrong offset
    // changes the content.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

class LoaderTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test runs without a reachable server.
    void SetUp() override {
        ASSERT_TRUE(std::getenv("QUILLON_SERVER_PORT_FILE"))
            << "no reference server: run through ctest, which starts it";
        ASSERT_NE(peer_.Port(), 0) << "unreadable QUILLON_SERVER_PORT_FILE";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Paths of our own on the shared server, new for every run of a test.
        static int run = 0;
        // With process 1234 on its third run, a test named StatusAndLengthDecideTheResult gets
        // "/t/win-net/1234-3/StatusAndLengthDecideTheResult/". The counter keeps repeated runs of
        // one test from reading each other's scripts or logs.
        prefix_ = "/t/win-net/" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(++run) + "/" + info->name() + "/";
    }

    // The handlers hold a reference to `e`, so `e` must outlive the returned loader. The raw
    // pointer `l` is valid as long as the loader owns the handler. Recording Busy() inside
    // OnComplete lets tests check that the loader is already idle when it reports its result.
    std::unique_ptr<HttpLoader> NewLoader(Events& e) {
        auto loader = std::make_unique<HttpLoader>();
        HttpLoader* l = loader.get();
        loader->OnHeaders = [&e] { ++e.headers; };
        loader->OnProgress = [&e](int read, int total) {
            ++e.progress;
            e.lastRead = read;
            e.lastTotal = total;
        };
        loader->OnComplete = [&e, l](R r) {
            e.results.push_back(r);
            e.busyAtComplete = l->Busy();
        };
        return loader;
    }
    std::string Path(const char* name) const { return prefix_ + name; }
    std::string Url(const char* name) const { return peer_.Base() + Path(name); }
    // Pumps this thread's messages until the first result is recorded; returns false if `ms` pass
    // first.
    static bool WaitDone(const Events& e, DWORD ms = 10000) {
        return PumpUntil([&] { return !e.results.empty(); }, ms);
    }
    // RunningWorkers is static, so it also counts workers whose loader was cancelled or destroyed.
    static bool WaitWorkersGone() {
        return PumpUntil([] { return HttpLoader::RunningWorkers() == 0; }, 15000);
    }

    test::ServerPeer peer_;
    std::string prefix_;
};

// A total of -1 marks the rows that must end in an error. Each case has its own path, so scripts
// and logs of different cases do not mix.
TEST_F(LoaderTest, StatusAndLengthDecideTheResult) {
    const std::string body = BinaryBody(5000);
    struct Case {
        const char* name;
        const char* script;
        R result;
        int total;  // TotalSize the progress reports
    } cases[] = {
        {"len", "", R::rrComplete, 5000},
        {"nolen", "length=none", R::rrComplete, 0},
        {"e404", "status=404", R::rrError, -1},
        {"e500", "status=500", R::rrError, -1},
        // A redirect is not followed: its target would answer 200.
        {"r302", "status=302&header=Location:%20/", R::rrError, -1},
        {"short", "truncate=3000", R::rrError, -1},
        {"badlen", "header=Content-Length:%20abc&length=none", R::rrError, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer_.Script(Path(c.name), c.script, body);
        Events e;
        auto loader = NewLoader(e);
        loader->Load(Url(c.name));
        EXPECT_TRUE(loader->Busy());
        ASSERT_TRUE(WaitDone(e));
        ASSERT_EQ(e.results, std::vector<R>{c.result});
        EXPECT_FALSE(e.busyAtComplete);
        if (c.result == R::rrComplete) {
            EXPECT_TRUE(loader->Data() == body);
            EXPECT_EQ(loader->Headers()[HttpLoader::kStatusLevel], "200");
            EXPECT_EQ(e.headers, 1);
            // 5000 bytes in pieces of at most 2048 bytes take at least three reads: 2048, 4096 and
            // 5000.
            EXPECT_GE(e.progress, 3);  // pieces of at most 2048 bytes
            EXPECT_EQ(e.lastRead, 5000);
            EXPECT_EQ(e.lastTotal, c.total);
        } else {
            EXPECT_TRUE(loader->Data().empty());
        }
        // "short" sends a 200 status before it truncates the body, so headers do arrive there. The
        // other error rows must raise no OnHeaders and keep no status entry.
        if (c.total < 0 && std::string(c.name) != "short") {
            EXPECT_EQ(e.headers, 0);
            EXPECT_EQ(loader->Headers()[HttpLoader::kStatusLevel], "");
        }
    }
}

TEST_F(LoaderTest, RequestAsTheServerSawIt) {
    Events e;
    auto loader = NewLoader(e);
    // The explicit length of 16 covers every byte, including the raw 0x01 and 0xFF, so the body
    // the server received can be compared byte for byte.
    loader->PostData = std::string("text=%D0%9F&x=\x01\xff", 16);
    // Without the scheme, with the explicit port.
    loader->Load("127.0.0.1:" + std::to_string(peer_.Port()) + Path("post"));
    ASSERT_TRUE(WaitDone(e));
    std::string log = peer_.Log(Path("post"));
    EXPECT_NE(log.find("method POST\n"), std::string::npos) << log;
    EXPECT_NE(log.find("version HTTP/1.0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("header Content-Type: application/x-www-form-urlencoded\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("header User-Agent: Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("header Accept: */*\n"), std::string::npos) << log;
    EXPECT_EQ(peer_.Body(Path("post"), 0), loader->PostData);

    // A second loader without PostData checks that an empty body means a GET.
    Events g;
    auto getter = NewLoader(g);
    getter->Load(Url("get"));
    ASSERT_TRUE(WaitDone(g));
    EXPECT_NE(peer_.Log(Path("get")).find("method GET\n"), std::string::npos);
}

// The three scripts share one path, and the three loads below meet them in order, as the expected
// results show. Only the last load may replace the old table.
TEST_F(LoaderTest, FileTargetIsReplacedOnlyBySuccess) {
    std::wstring dir = NewFolder();
    std::wstring target = dir + L"Translit.ini";
    WriteFile(target, "old table");
    const std::string body = BinaryBody(7000);
    peer_.Script(Path("file"), "truncate=4000", body);
    peer_.Script(Path("file"), "status=404", body);
    peer_.Script(Path("file"), "", body);
    for (R expected : {R::rrError, R::rrError, R::rrComplete}) {
        Events e;
        auto loader = NewLoader(e);
        loader->FileName = target;
        loader->Load(Url("file"));
        ASSERT_TRUE(WaitDone(e));
        ASSERT_EQ(e.results, std::vector<R>{expected});
        // With FileName set, even a successful body goes only to the file and is not kept in
        // Data().
        EXPECT_TRUE(loader->Data().empty());
        EXPECT_TRUE(ReadFile(target) == (expected == R::rrComplete ? body : "old table"));
        // A single entry shows that no partial or temporary file stays beside the target.
        EXPECT_EQ(FilesIn(dir), std::vector<std::wstring>{L"Translit.ini"});
    }
}

TEST_F(LoaderTest, TimeOutEndsAtOnceAndTheWorkerLeavesNothing) {
    std::wstring dir = NewFolder();
    std::wstring target = dir + L"ad.html";
    WriteFile(target, "old page");
    // 10 bytes now, then 10 more every 300 ms for 6 s: never idle for 1.5 s, so only the
    // request's own time-out can end it before the body does.
    peer_.Script(Path("slow"), "chunk_bytes=10&chunk_delay_ms=300", std::string(200, 'x'));
    Events e;
    auto loader = NewLoader(e);
    loader->FileName = target;
    loader->SetTimeOut(1500);
    DWORD start = GetTickCount();
    loader->Load(Url("slow"));
    ASSERT_TRUE(WaitDone(e));
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(e.results, std::vector<R>{R::rrError});
    // The window from 1400 to 5000 ms separates the 1500 ms time-out from the roughly 6 s body,
    // which has 20 chunks of 10 bytes.
    EXPECT_GE(took, 1400u);
    EXPECT_LT(took, 5000u);
    EXPECT_FALSE(loader->Busy());
    ASSERT_TRUE(WaitWorkersGone());
    // Still one result after the worker has ended, so the worker finishing late raises no second
    // OnComplete.
    EXPECT_EQ(e.results.size(), 1u);
    EXPECT_EQ(ReadFile(target), "old page");
    EXPECT_EQ(FilesIn(dir), std::vector<std::wstring>{L"ad.html"});
}

// The server waits 6000 ms before it answers at all, well past the 1500 ms time-out.
TEST_F(LoaderTest, StalledServerTimesOutAndTheWorkerEndsByItself) {
    peer_.Script(Path("stall"), "delay_ms=6000", "late");
    Events e;
    auto loader = NewLoader(e);
    loader->SetTimeOut(1500);
    loader->Load(Url("stall"));
    ASSERT_TRUE(WaitDone(e));
    EXPECT_EQ(e.results, std::vector<R>{R::rrError});
    ASSERT_TRUE(WaitWorkersGone());
    EXPECT_EQ(e.results.size(), 1u);
    EXPECT_TRUE(loader->Data().empty());
}

TEST_F(LoaderTest, CancelMidBodyWhileTheWorkerWaitsForData) {
    peer_.Script(Path("cancel"), "chunk_bytes=2048&chunk_delay_ms=3000", BinaryBody(8192));
    Events e;
    auto loader = NewLoader(e);
    loader->Load(Url("cancel"));
    ASSERT_TRUE(PumpUntil([&] { return e.progress > 0; }));
    loader->Cancel();
    // Results are checked without pumping, so Cancel reports rrCancel before it returns.
    EXPECT_EQ(e.results, std::vector<R>{R::rrCancel});
    EXPECT_FALSE(loader->Busy());
    EXPECT_TRUE(loader->Data().empty());
    loader->Cancel();  // idle: nothing
    ASSERT_TRUE(WaitWorkersGone());
    EXPECT_EQ(e.results.size(), 1u);
}

// A 9000-byte body would give several progress calls. A count of one shows that a Cancel made
// inside the handler stops further progress calls.
TEST_F(LoaderTest, CancelFromTheProgressHandler) {
    peer_.Script(Path("cancel2"), "", BinaryBody(9000));
    Events e;
    auto loader = NewLoader(e);
    HttpLoader* l = loader.get();
    loader->OnProgress = [&e, l](int, int) {
        ++e.progress;
        l->Cancel();
    };
    loader->Load(Url("cancel2"));
    ASSERT_TRUE(WaitDone(e));
    EXPECT_EQ(e.results, std::vector<R>{R::rrCancel});
    EXPECT_EQ(e.progress, 1);
    ASSERT_TRUE(WaitWorkersGone());
    EXPECT_EQ(e.results.size(), 1u);
}

// The 300 ms delay keeps the first load busy when the second Load call comes, so that call must
// leave no request on the server. The load issued from OnComplete must run.
TEST_F(LoaderTest, LoadWhileBusyIsIgnoredAndCompleteMayLoadAgain) {
    peer_.Script(Path("first"), "delay_ms=300", "one");
    Events e;
    auto loader = NewLoader(e);
    HttpLoader* l = loader.get();
    std::string second = Url("second");
    loader->OnComplete = [&e, l, second](R r) {
        e.results.push_back(r);
        if (e.results.size() == 1) l->Load(second);
    };
    loader->Load(Url("first"));
    loader->Load(Url("ignored"));
    ASSERT_TRUE(PumpUntil([&] { return e.results.size() == 2; }));
    EXPECT_EQ(e.results, (std::vector<R>{R::rrComplete, R::rrError}));  // /second is a 404
    EXPECT_EQ(peer_.Count(Path("ignored")), 0);
    EXPECT_EQ(peer_.Count(Path("second")), 1);
}

// Here `e` outlives the loader, so a late OnComplete would still be recorded and the final check
// would catch it.
TEST_F(LoaderTest, DestroyingABusyLoaderRaisesNothing) {
    // A read returns only with a full 2048-byte piece or the end of the body, so the first
    // piece must leave more to come: the rest follows only after a long pause.
    peer_.Script(Path("gone"), "chunk_bytes=2048&chunk_delay_ms=3000", BinaryBody(8192));
    Events e;
    auto loader = NewLoader(e);
    loader->Load(Url("gone"));
    ASSERT_TRUE(PumpUntil([&] { return e.progress > 0; }));
    // A first read of exactly 2048 bytes means the worker is now waiting through the 3000 ms
    // pause, so the reset below destroys a loader that is still busy.
    ASSERT_EQ(e.lastRead, 2048);
    ASSERT_TRUE(e.results.empty());
    loader.reset();
    ASSERT_TRUE(WaitWorkersGone());
    EXPECT_TRUE(e.results.empty());
}

// With Asynchronous off, Load returns only after OnComplete ran, which is why the results are
// checked without pumping.
TEST_F(LoaderTest, SynchronousLoadAndRefusedConnection) {
    peer_.Script(Path("sync"), "", BinaryBody(6000));
    Events e;
    auto loader = NewLoader(e);
    loader->Asynchronous = false;
    loader->Load(Url("sync"));
    ASSERT_EQ(e.results, std::vector<R>{R::rrComplete});
    EXPECT_EQ(loader->Data().size(), 6000u);

    e.results.clear();
    DWORD start = GetTickCount();
    // Port 1 on loopback is the refused connection; the 5000 ms bound shows that the failure comes
    // without a long wait.
    loader->Load("http://127.0.0.1:1/nothing");
    EXPECT_EQ(e.results, std::vector<R>{R::rrError});
    EXPECT_LT(GetTickCount() - start, 5000u);
}

// A body longer than MaxSize ends the transfer while it is read, whether its length was
// announced or not: nothing of it stays in memory or on disk, the old file is kept, and a body
// of exactly the limit is whole.
TEST_F(LoaderTest, BodiesOverTheLimitStopWhileReadAndKeepNothing) {
    // In "announced", 10000 bytes exceed a limit of 9999 by one. In "huge-announced", the limit of
    // 1<<20 = 1048576 is far above the real 10000 bytes, so only the twenty-digit length, which is
    // too large even for 64 bits, can trip it.
    const std::string body = BinaryBody(10000);
    struct Case {
        const char* name;
        const char* script;
        std::uint64_t limit;
        R result;
        bool toFile;
    } cases[] = {
        {"announced", "", 9999, R::rrTooLarge, false},
        {"announced-file", "", 4096, R::rrTooLarge, true},
        {"unannounced", "length=none", 5000, R::rrTooLarge, false},
        {"unannounced-file", "length=none", 9999, R::rrTooLarge, true},
        // A length far beyond what an int holds is refused, not misread.
        {"huge-announced", "header=Content-Length:%2099999999999999999999&length=none", 1 << 20,
         R::rrTooLarge, false},
        {"exact", "", 10000, R::rrComplete, true},
        {"exact-unannounced", "length=none", 10000, R::rrComplete, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring dir = NewFolder();
        const std::wstring target = dir + L"ad.gif";
        WriteFile(target, "old picture");
        peer_.Script(Path(c.name), c.script, body);
        Events e;
        auto loader = NewLoader(e);
        loader->MaxSize = c.limit;
        if (c.toFile) loader->FileName = target;
        loader->Load(Url(c.name));
        ASSERT_TRUE(WaitDone(e));
        ASSERT_EQ(e.results, std::vector<R>{c.result});
        if (c.result == R::rrTooLarge) {
            EXPECT_TRUE(loader->Data().empty());
            // No progress call reported more bytes than the limit, so the transfer stopped before
            // reading past it.
            EXPECT_LE(static_cast<std::uint64_t>(e.lastRead), c.limit);
            EXPECT_EQ(ReadFile(target), "old picture");
        } else {
            EXPECT_TRUE((c.toFile ? ReadFile(target) : loader->Data()) == body);
        }
        ASSERT_TRUE(WaitWorkersGone());
        // Checked after the worker ends, so any temporary file it made would have to be gone by
        // then.
        EXPECT_EQ(FilesIn(dir), std::vector<std::wstring>{L"ad.gif"});
    }
}

// A file download stopped midway (cancel, time-out) leaves no temporary file once its worker
// has ended, and the next download into the same folder works.
TEST_F(LoaderTest, StoppedFileDownloadsLeaveNoTemporaryFile) {
    const std::wstring dir = NewFolder();
    const std::wstring target = dir + L"logo.gif";
    // Both passes of the loop below load this same path, one with a cancel and one with a
    // time-out.
    peer_.Script(Path("slow"), "chunk_bytes=2048&chunk_delay_ms=400&repeat=2", BinaryBody(8192));
    for (bool timeOut : {false, true}) {
        SCOPED_TRACE(timeOut ? "time-out" : "cancel");
        Events e;
        auto loader = NewLoader(e);
        loader->FileName = target;
        if (timeOut) loader->SetTimeOut(600);
        loader->Load(Url("slow"));
        // With a 600 ms time-out, the result can arrive before any piece does, so either event
        // ends the wait.
        ASSERT_TRUE(PumpUntil([&] { return e.progress > 0 || !e.results.empty(); }));
        if (!timeOut) loader->Cancel();
        ASSERT_TRUE(WaitDone(e));
        EXPECT_EQ(e.results.front(), timeOut ? R::rrError : R::rrCancel);
        ASSERT_TRUE(WaitWorkersGone());
        // No target existed before, so an empty folder shows that the stopped download left
        // neither a target nor a temporary file.
        EXPECT_TRUE(FilesIn(dir).empty());
    }
    // A complete download into the same folder afterwards must still succeed and write the whole
    // body.
    peer_.Script(Path("whole"), "", "GIF89a");
    Events e;
    auto loader = NewLoader(e);
    loader->FileName = target;
    loader->Load(Url("whole"));
    ASSERT_TRUE(WaitDone(e));
    EXPECT_EQ(e.results, std::vector<R>{R::rrComplete});
    EXPECT_EQ(ReadFile(target), "GIF89a");
}

}  // namespace
}  // namespace quill
