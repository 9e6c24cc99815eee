// The floor programs' network part: one WinInet session for the program's life and a
// form-encoded POST on a worker thread that posts the reply's body back to a window.
#pragma once
#include <windows.h>
#include <wininet.h>

#include <string>
#include <thread>

namespace floor_net {

struct Target {
    std::string host, path;
    INTERNET_PORT port = 80;
};

// "http://host:port/path" only: the benchmarks give nothing else.
inline Target Parse(const std::string& url) {
    Target t;
    std::string rest = url.substr(url.find("//") + 2);
    const std::size_t slash = rest.find('/');
    t.path = slash == std::string::npos ? "/" : rest.substr(slash);
    rest = rest.substr(0, slash);
    const std::size_t colon = rest.find(':');
    t.host = rest.substr(0, colon);
    if (colon != std::string::npos) t.port = static_cast<INTERNET_PORT>(std::stoi(rest.substr(colon + 1)));
    return t;
}

inline std::string FormEncode(const std::wstring& text) {
    std::string utf8(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr),
                     '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                        static_cast<int>(utf8.size()), nullptr, nullptr);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Posts `body` to the target on a thread of its own; `window` gets `message` with a new
// std::string (the reply, empty on failure) in lParam.
inline void PostAsync(HINTERNET session, const Target& target, std::string body, HWND window,
                      UINT message) {
    std::thread([=, body = std::move(body)] {
        auto* reply = new std::string;
        HINTERNET c = InternetConnectA(session, target.host.c_str(), target.port, nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0);
        HINTERNET r = c ? HttpOpenRequestA(c, "POST", target.path.c_str(), "HTTP/1.0", nullptr,
                                           nullptr, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI, 0)
                        : nullptr;
        static const char kType[] = "Content-Type: application/x-www-form-urlencoded";
        if (r && HttpSendRequestA(r, kType, sizeof kType - 1, const_cast<char*>(body.data()),
                                  static_cast<DWORD>(body.size()))) {
            char piece[4096];
            DWORD got = 0;
            while (InternetReadFile(r, piece, sizeof piece, &got) && got) reply->append(piece, got);
        }
        if (r) InternetCloseHandle(r);
        if (c) InternetCloseHandle(c);
        PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(reply));
    }).detach();
}

}  // namespace floor_net
