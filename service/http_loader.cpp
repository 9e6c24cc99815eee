// The HTTP loader: a worker thread does every blocking WinInet call and hands each piece to the
// loader's thread synchronously; time-out and cancel detach the worker instead of waiting for it.
#include "http_loader.h"

#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <mutex>
#include <thread>

#include "win/handle.h"
#include "win/helpers.h"
#include "core/support/trace.h"

namespace quill {

namespace {

static_assert(HttpLoader::kStatusLevel == HTTP_QUERY_STATUS_CODE);
static_assert(HttpLoader::kLengthLevel == HTTP_QUERY_CONTENT_LENGTH);

constexpr UINT kMsgHeaders = WM_APP + 1;   // worker waits: headers are ready
constexpr UINT kMsgProgress = WM_APP + 2;  // worker waits: a piece arrived
constexpr UINT kMsgDone = WM_APP + 3;      // posted: the worker has ended
constexpr UINT_PTR kTimeOutTimer = 2;
constexpr DWORD kReadSize = 2048;
// A detached worker must end by itself even when the server never answers: WinInet's own
// time-outs bound every blocking call (closing its handles does not unblock a read everywhere).
constexpr DWORD kIdleLimitWithoutTimeOut = 60000;

std::atomic<int> g_runningWorkers{0};

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
}

// Strictly a non-negative decimal; a longer one than 19 digits is kept as the largest value.
bool ParseLength(const std::string& text, std::uint64_t& value) {
    if (text.empty()) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v > 999999999999999999ull ? UINT64_MAX : v * 10 + static_cast<unsigned>(c - '0');
    }
    value = v;
    return true;
}

std::wstring FolderOf(const std::wstring& path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut + 1);
}

std::wstring FullPath(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return full;
}

}  // namespace

UrlParts SplitUrl(std::string_view url) {
    UrlParts parts;
    if (StartsWithNoCase(url, "http://")) {
        url.remove_prefix(7);
    } else if (StartsWithNoCase(url, "https://")) {
        url.remove_prefix(8);
        parts.secure = true;
        parts.port = 443;
    }
    size_t cut = url.find_first_of("/?");
    std::string_view host = url.substr(0, cut);
    if (cut != std::string_view::npos) {
        parts.path.assign(url.substr(cut));
        if (parts.path[0] == '?') parts.path.insert(0, 1, '/');
    }
    size_t colon = host.rfind(':');
    if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        std::string_view digits = host.substr(colon + 1);
        host = host.substr(0, colon);
        long port = 0;
        if (digits.empty() || digits.size() > 5) return parts;
        for (char c : digits) {
            if (c < '0' || c > '9') return parts;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535) return parts;
        parts.port = static_cast<std::uint16_t>(port);
    }
    parts.host.assign(host);
    parts.valid = !parts.host.empty();
    return parts;
}

// Everything one request needs. The worker and the loader share it; `lock` guards the fields
// both sides change, the rest is either fixed before the thread starts or only read by the
// loader while the worker waits in a hand-over or after it has finished.
struct HttpLoader::Job {
    std::uintptr_t id = 0;
    HWND window = nullptr;
    std::string url, agent, userName, password, postData, referer;
    std::vector<std::string> acceptTypes;
    bool useCache = false;
    std::uint64_t maxSize = 0;
    DWORD idleLimit = kIdleLimitWithoutTimeOut;
    std::wstring target;  // full path of the file target, empty for memory

    std::mutex lock;
    bool detached = false;  // the loader has forgotten this job
    bool finished = false;  // the worker ended attached; its temporary file is the loader's now
    std::wstring tempFile;
    HINTERNET handles[2] = {};  // connection, request (the session is shared)
    std::atomic<bool> terminated{false};

    std::array<std::string, kHeaderCount> headers;
    std::string body;
    std::int64_t readSize = 0;
    int totalSize = 0;
    Result result = rrError;

    bool Attached() {
        std::lock_guard<std::mutex> guard(lock);
        return !detached;
    }
    // Takes ownership of a fresh handle, or closes it when the job was stopped meanwhile.
    bool Keep(int slot, HINTERNET h) {
        std::lock_guard<std::mutex> guard(lock);
        if (terminated) {
            InternetCloseHandle(h);
            return false;
        }
        handles[slot] = h;
        return true;
    }
    HINTERNET Get(int slot) {
        std::lock_guard<std::mutex> guard(lock);
        return handles[slot];
    }
    // Request, then connection; each exactly once, whichever side gets here first.
    void CloseHandles() {
        HINTERNET taken[2];
        {
            std::lock_guard<std::mutex> guard(lock);
            std::copy(std::begin(handles), std::end(handles), taken);
            std::fill(std::begin(handles), std::end(handles), nullptr);
        }
        for (int i = 1; i >= 0; --i) {
            if (taken[i]) InternetCloseHandle(taken[i]);
        }
    }
    // Synchronous hand-over to the loader's thread; skipped once detached.
    void HandOver(UINT msg) {
        if (Attached()) SendMessageW(window, msg, static_cast<WPARAM>(id), 0);
    }
};

namespace {

void SetIdleLimits(HINTERNET h, DWORD ms) {
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        InternetSetOptionW(h, option, &ms, sizeof ms);
    }
}

// One WinInet session per user agent for the whole process: opening one costs more than the rest
// of a small request. Never closed, as a detached worker may still be using it; the agents are
// the program's own few strings.
HINTERNET SharedSession(const std::string& agent) {
    static std::mutex lock;
    static std::vector<std::pair<std::string, HINTERNET>> sessions;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [name, session] : sessions)
        if (name == agent) return session;
    HINTERNET session =
        InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (session) sessions.emplace_back(agent, session);
    return session;
}

// The request itself. Returns with job.result set; handles and file are closed by the caller.
void Transfer(HttpLoader::Job& job, FileHandle& file) {
    using L = HttpLoader;
    auto stopped = [&job] {
        if (!job.terminated) return false;
        job.result = L::rrCancel;
        return true;
    };
    job.result = L::rrError;
    trace::Mark("worker");

    HINTERNET session = SharedSession(job.agent);
    if (!session) return;
    trace::Mark("session");

    UrlParts url = SplitUrl(job.url);
    if (!url.valid) return;
    HINTERNET connection = InternetConnectA(
        session, url.host.c_str(), url.port, job.userName.empty() ? nullptr : job.userName.c_str(),
        job.password.empty() ? nullptr : job.password.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) return void(stopped());
    if (!job.Keep(0, connection)) return void(job.result = L::rrCancel);
    SetIdleLimits(connection, job.idleLimit);

    bool post = !job.postData.empty();
    // No automatic redirects: anything but "200" from the addressed server is a failure.
    DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_UI;
    if (!job.useCache) flags |= INTERNET_FLAG_RELOAD;
    if (url.secure) flags |= INTERNET_FLAG_SECURE;
    std::vector<const char*> accept;
    for (const std::string& type : job.acceptTypes) {
        if (!type.empty()) accept.push_back(type.c_str());
    }
    accept.push_back(nullptr);
    HINTERNET request = HttpOpenRequestA(connection, post ? "POST" : "GET", url.path.c_str(),
                                         "HTTP/1.0",
                                         job.referer.empty() ? nullptr : job.referer.c_str(),
                                         accept.data(), flags, 0);
    if (!request) return void(stopped());
    trace::Mark("request opened");
    if (!job.Keep(1, request)) return void(job.result = L::rrCancel);
    SetIdleLimits(request, job.idleLimit);
    if (stopped()) return;

    static const char kFormType[] = "Content-Type: application/x-www-form-urlencoded";
    BOOL sent = post ? HttpSendRequestA(request, kFormType, sizeof kFormType - 1,
                                        job.postData.data(),
                                        static_cast<DWORD>(job.postData.size()))
                     : HttpSendRequestA(request, nullptr, 0, nullptr, 0);
    if (!sent || stopped()) return;
    trace::Mark("reply headers");

    for (int level = 0; level < L::kHeaderCount; ++level) {
        char buffer[1024];
        DWORD size = sizeof buffer - 1, index = 0;
        if (HttpQueryInfoA(request, level, buffer, &size, &index)) {
            buffer[std::min<DWORD>(size, sizeof buffer - 1)] = '\0';
            job.headers[level] = buffer;
        }
    }
    if (job.headers[L::kStatusLevel] != "200") return;
    bool lengthGiven = !job.headers[L::kLengthLevel].empty();
    std::uint64_t announced = 0;
    if (lengthGiven && !ParseLength(job.headers[L::kLengthLevel], announced)) return;
    // Refused before a byte of the body is read.
    if (job.maxSize != 0 && announced > job.maxSize) return void(job.result = L::rrTooLarge);
    if (announced > INT_MAX) return;
    job.totalSize = static_cast<int>(announced);

    job.HandOver(kMsgHeaders);
    trace::Mark("headers handed over");
    if (stopped()) return;
    for (std::string& h : job.headers) std::string().swap(h);
    job.readSize = 0;
    job.body.clear();

    if (!job.target.empty()) {
        // Created and recorded in one step under the lock, and deletable while open: a job
        // stopped at any moment deletes its file at once, and the system removes it when the
        // worker closes it, also when the process ends first.
        std::lock_guard<std::mutex> guard(job.lock);
        if (job.detached) return void(job.result = L::rrCancel);
        const std::wstring folder = FolderOf(job.target);
        for (int attempt = 0; attempt < 100 && !file; ++attempt) {
            wchar_t temp[MAX_PATH + 16];
            const UINT unique = (GetTickCount() ^ (GetCurrentThreadId() << 8)) + attempt;
            if (!GetTempFileNameW(folder.c_str(), L"qdl", (unique & 0xFFFF) | 1, temp)) return;
            file.reset(CreateFileW(temp, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file) job.tempFile = temp;
            else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ACCESS_DENIED)
                return;
        }
        if (!file) return;
    }

    for (;;) {
        if (stopped()) return;
        char piece[kReadSize];
        DWORD got = 0;
        if (!InternetReadFile(job.Get(1), piece, kReadSize, &got)) return void(stopped());
        if (got == 0) break;
        if (job.maxSize != 0 && static_cast<std::uint64_t>(job.readSize) + got > job.maxSize)
            return void(job.result = L::rrTooLarge);
        if (file) {
            DWORD written = 0;
            if (!WriteFile(file.get(), piece, got, &written, nullptr) || written != got) return;
        } else {
            job.body.append(piece, got);
        }
        job.readSize += got;
        job.HandOver(kMsgProgress);
    }
    if (lengthGiven && job.readSize != job.totalSize) return;
    trace::Mark("body read");
    job.result = L::rrComplete;
}

void RunWorker(std::shared_ptr<HttpLoader::Job> job) noexcept {
    FileHandle file;
    try {
        Transfer(*job, file);
    } catch (...) {
        job->result = HttpLoader::rrError;
    }
    job->CloseHandles();
    file.reset();
    bool tell = false;
    {
        std::lock_guard<std::mutex> guard(job->lock);
        // Nothing of a failed or forgotten transfer stays behind.
        if (job->result != HttpLoader::rrComplete || job->detached) {
            if (!job->tempFile.empty()) DeleteFileW(job->tempFile.c_str());
            job->tempFile.clear();
            std::string().swap(job->body);
        }
        if (!job->detached) job->finished = tell = true;
    }
    if (tell) PostMessageW(job->window, kMsgDone, static_cast<WPARAM>(job->id), 0);
    trace::Mark("worker done");
    job.reset();
    --g_runningWorkers;
}

}  // namespace

HttpLoader::HttpLoader() : HandleComponent(L"HttpLoader") {}

HttpLoader::~HttpLoader() {
    OnComplete = nullptr;
    OnHeaders = nullptr;
    OnProgress = nullptr;
    Cancel();
}

int HttpLoader::RunningWorkers() noexcept { return g_runningWorkers; }

void HttpLoader::SetTimeOut(int ms) noexcept {
    if (!Busy()) timeOut_ = ms;
}

void HttpLoader::Load(const std::string& url) {
    if (Busy()) return;
    for (std::string& h : headers_) h.clear();

    auto job = std::make_shared<Job>();
    job->id = nextId_++;
    job->window = Handle();
    job->url = url;
    job->agent = Agent;
    job->userName = UserName;
    job->password = Password;
    job->postData = PostData;
    job->referer = Referer;
    job->acceptTypes = AcceptTypes;
    job->useCache = UseCache;
    job->maxSize = MaxSize;
    if (timeOut_ > 0) job->idleLimit = static_cast<DWORD>(timeOut_);
    if (!FileName.empty()) job->target = FullPath(FileName);

    if (timeOut_ != 0) SetTimer(Handle(), kTimeOutTimer, static_cast<UINT>(timeOut_), nullptr);
    job_ = job;
    ++g_runningWorkers;
    try {
        trace::Mark("thread start");
        std::thread(RunWorker, job).detach();
    } catch (...) {
        // No thread: the request fails the usual way, after Load has returned.
        --g_runningWorkers;
        job->finished = true;
        PostMessageW(Handle(), kMsgDone, static_cast<WPARAM>(job->id), 0);
    }

    if (!Asynchronous) {
        // Wake for every message, so each hand-over from the worker is served at once.
        while (Busy()) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            PumpMessages();
        }
    }
}

void HttpLoader::Cancel() {
    if (!Busy()) return;
    DetachAndStop();
    Complete(rrCancel);
}

void HttpLoader::DetachAndStop() {
    std::shared_ptr<Job> job = std::move(job_);
    {
        std::lock_guard<std::mutex> guard(job->lock);
        job->detached = true;
        job->terminated = true;
        // Nobody wants the file now: a running worker's goes when it closes it, a finished
        // worker's at once.
        if (!job->tempFile.empty()) DeleteFileW(job->tempFile.c_str());
    }
    // Makes a blocked call fail where the system supports it; elsewhere the worker's own
    // time-outs end it. Either way it raises nothing and writes nothing of ours.
    job->CloseHandles();
    data_.clear();
}

void HttpLoader::Complete(Result result) {
    if (timeOut_ != 0) KillTimer(Handle(), kTimeOutTimer);
    auto handler = OnComplete;  // the handler may replace OnComplete or Load again
    if (handler) handler(result);
}

void HttpLoader::OnWorkerHeaders(WPARAM id) {
    if (!job_ || job_->id != id) return;
    headers_ = job_->headers;
    auto handler = OnHeaders;
    if (handler) handler();
}

void HttpLoader::OnWorkerProgress(WPARAM id) {
    if (!job_ || job_->id != id) return;
    auto handler = OnProgress;
    if (!handler) return;
    int read = static_cast<int>(std::min<std::int64_t>(job_->readSize, INT_MAX));
    handler(read, job_->totalSize);
}

void HttpLoader::OnWorkerDone(WPARAM id) {
    if (!job_ || job_->id != id) return;
    trace::Mark("done received");
    std::shared_ptr<Job> job = std::move(job_);
    Result result = job->result;
    if (result == rrComplete && !job->target.empty()) {
        // The finished download replaces its target only now, in one step.
        if (!MoveFileExW(job->tempFile.c_str(), job->target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
            DeleteFileW(job->tempFile.c_str());
            result = rrError;
        }
    }
    data_ = std::move(job->body);
    job.reset();
    Complete(result);
}

void HttpLoader::HandleMessage(Message& message) {
    switch (message.msg) {
    case kMsgHeaders:
        OnWorkerHeaders(message.wParam);
        return;
    case kMsgProgress:
        OnWorkerProgress(message.wParam);
        return;
    case kMsgDone:
        OnWorkerDone(message.wParam);
        return;
    case WM_TIMER:
        if (message.wParam != kTimeOutTimer) break;
        if (Busy()) {
            DetachAndStop();
            Complete(rrError);
        } else {
            KillTimer(Handle(), kTimeOutTimer);
        }
        return;
    }
    DefaultHandler(message);
}

RequestResult ToRequestResult(HttpLoader::Result r) noexcept {
    switch (r) {
    case HttpLoader::rrComplete: return RequestResult::rrComplete;
    case HttpLoader::rrCancel: return RequestResult::rrCancel;
    case HttpLoader::rrTooLarge: return RequestResult::rrTooLarge;
    default: return RequestResult::rrError;
    }
}

}  // namespace quill
