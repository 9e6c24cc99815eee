// The test-mode reference server as the loader tests see it: its port from the fixture, scripted
// replies and what it received, spoken over a plain synchronous WinInet request.
#pragma once
#include <windows.h>

#include <string>

namespace quill::test {

struct PeerReply {
    int status = 0;  // 0: no answer at all
    std::string body;
};

class ServerPeer {
public:
    // Reads the port file the fixture names in QUILLON_SERVER_PORT_FILE; Port() is 0 without it.
    ServerPeer();
    int Port() const noexcept { return port_; }
    std::string Base() const;  // "http://127.0.0.1:<port>"

    PeerReply Call(const char* method, const std::string& target, const std::string& body = {});
    // One scripted reply for path: query holds the options ("status=404&length=none"...).
    void Script(const std::string& path, const std::string& query, const std::string& body);
    std::string Log(const std::string& path);
    int Count(const std::string& path);
    std::string Body(const std::string& path, int index);

private:
    int port_ = 0;
};

}  // namespace quill::test
