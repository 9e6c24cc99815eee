// One HTTP request at a time over WinInet on a worker thread; headers, progress and completion
// are raised on the thread that owns the loader (its helper window's thread).
#pragma once
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/method_window.h"
#include "core/service/loader.h"

namespace quill {

// Where a URL points: "http://" is optional, "https://" means a secure request on port 443 and
// an explicit ":port" after the host is honoured.
struct UrlParts {
    std::string host;
    std::uint16_t port = 80;
    std::string path = "/";  // the object, starting with "/"
    bool secure = false;
    bool valid = false;  // false for an empty host or a port that is not 1..65535
};
UrlParts SplitUrl(std::string_view url);

class HttpLoader : public HandleComponent {
public:
    // Values as the request queue knows them.
    // rrTooLarge: the announced length or the bytes read passed MaxSize; nothing is kept.
    enum Result { rrError = 0, rrComplete = 1, rrCancel = 2, rrTooLarge = 3 };
    // Headers() holds the reply's headers by WinInet query-info level (0..67); the two the
    // loader itself reads have names.
    static constexpr int kHeaderCount = 68;
    static constexpr int kStatusLevel = 19;  // HTTP_QUERY_STATUS_CODE
    static constexpr int kLengthLevel = 5;   // HTTP_QUERY_CONTENT_LENGTH

    HttpLoader();
    ~HttpLoader() override;  // raises nothing; a running worker is left to end on its own

    // Properties; they are copied at Load, so changing them later affects the next request.
    std::vector<std::string> AcceptTypes{"*/*"};
    std::string Agent = "Mozilla/4.0 (compatible; MSIE 4.01; Windows 98)";
    bool Asynchronous = true;   // false: Load returns when the request has ended
    std::wstring FileName;      // non-empty: the body goes to this file, otherwise to Data()
    std::uint64_t MaxSize = 0;  // bytes a body may have, checked while reading; 0 = no limit
    std::string Password;
    std::string PostData;       // non-empty: a POST with this form-encoded body
    std::string Referer;
    bool UseCache = false;      // false forces a reload from the server
    std::string UserName;

    int TimeOut() const noexcept { return timeOut_; }
    void SetTimeOut(int ms) noexcept;  // ignored while busy; 0 = no time-out

    // Events, always raised on the loader's thread. OnProgress gets bytes so far and the
    // Content-Length (0 when the server sent none).
    std::function<void()> OnHeaders;
    std::function<void(int readSize, int totalSize)> OnProgress;
    std::function<void(Result)> OnComplete;

    // Starts a request; ignored while busy. Exactly one OnComplete follows, and Busy() is
    // already false when it is raised, so the handler may Load again.
    void Load(const std::string& url);
    // Ends the running request at once with rrCancel; nothing when idle.
    void Cancel();
    bool Busy() const noexcept { return job_ != nullptr; }

    // Filled for a request that got status "200"; empty after an earlier failure.
    const std::array<std::string, kHeaderCount>& Headers() const noexcept { return headers_; }
    // The body of the last completed request kept in memory; empty after a failure.
    const std::string& Data() const noexcept { return data_; }

    // Workers still running in this process, detached ones included (for tests and shutdown).
    static int RunningWorkers() noexcept;

    struct Job;  // shared by the loader and its worker thread

protected:
    void HandleMessage(Message& message) override;

private:
    void DetachAndStop();
    void Complete(Result result);
    void OnWorkerHeaders(WPARAM id);
    void OnWorkerProgress(WPARAM id);
    void OnWorkerDone(WPARAM id);

    int timeOut_ = 0;
    std::shared_ptr<Job> job_;
    std::uintptr_t nextId_ = 1;
    std::array<std::string, kHeaderCount> headers_;
    std::string data_;
};

// The loader's result as the request queue knows it.
RequestResult ToRequestResult(HttpLoader::Result r) noexcept;

}  // namespace quill
