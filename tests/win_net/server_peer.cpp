// Synchronous control requests to the reference server.
#include "server_peer.h"

#include <wininet.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quill::test {

// Without the environment variable, or with a file that yields no number, port_ keeps its initial
// 0.
ServerPeer::ServerPeer() {
    const char* file = std::getenv("QUILLON_SERVER_PORT_FILE");
    if (!file) return;
    std::ifstream in(file);
    in >> port_;
}

std::string ServerPeer::Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Each handle opens only when the one before it did; if any step fails, reply stays at status 0
// with an empty body, which callers read as no answer.
PeerReply ServerPeer::Call(const char* method, const std::string& target,
                           const std::string& body) {
    PeerReply reply;
    HINTERNET session = InternetOpenA("peer", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET connection = session ? InternetConnectA(session, "127.0.0.1",
                                                      static_cast<INTERNET_PORT>(port_), nullptr,
                                                      nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                                   : nullptr;
    // Reload and no-cache-write make every control request reach the server instead of the WinInet
    // cache, and redirects come back as their own status rather than being followed.
    HINTERNET request =
        connection ? HttpOpenRequestA(connection, method, target.c_str(), nullptr, nullptr,
                                      nullptr,
                                      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                          INTERNET_FLAG_NO_AUTO_REDIRECT,
                                      0)
                   : nullptr;
    // HttpSendRequestA takes a non-const buffer, hence the cast; an empty body sends zero bytes.
    if (request && HttpSendRequestA(request, nullptr, 0, const_cast<char*>(body.data()),
                                    static_cast<DWORD>(body.size()))) {
        DWORD status = 0, size = sizeof status;
        HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                       nullptr);
        reply.status = static_cast<int>(status);
        char buffer[4096];
        DWORD got = 0;
        // InternetReadFile reports success with zero bytes at the end of the response, which ends
        // the loop.
        while (InternetReadFile(request, buffer, sizeof buffer, &got) && got > 0) {
            reply.body.append(buffer, got);
        }
    }
    // Handles close in reverse order of opening; null handles from failed steps are skipped.
    for (HINTERNET h : {request, connection, session}) {
        if (h) InternetCloseHandle(h);
    }
    return reply;
}

void ServerPeer::Script(const std::string& path, const std::string& query,
                        const std::string& body) {
    std::string target = "/_control/script?path=" + path;
    if (!query.empty()) target += "&" + query;
    PeerReply r = Call("POST", target, body);
    // Any status but 200 throws, including 0 when the server gave no answer, with the server's
    // body in the message.
    if (r.status != 200) throw std::runtime_error("script " + target + ": " + r.body);
}

std::string ServerPeer::Log(const std::string& path) {
    return Call("GET", "/_control/log?path=" + path).body;
}

int ServerPeer::Count(const std::string& path) {
    // atoi turns an empty or non-numeric body into 0, so a failed request reads as a count of 0.
    return std::atoi(Call("GET", "/_control/count?path=" + path).body.c_str());
}

std::string ServerPeer::Body(const std::string& path, int index) {
    return Call("GET", "/_control/body?path=" + path + "&index=" + std::to_string(index)).body;
}

}  // namespace quill::test
