#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/local_http_server.h"

namespace zq::test {

// What the server's "/html" answers: a web page where an XML-RPC reply should be.
inline constexpr const char* kHtmlPage = "<html><body>It works!</body></html>";

// A ping server on 127.0.0.1 for the sender's tests. Every POST is answered by its path:
//   /ok       accepts the ping (kPingAccepted)
//   /no       refuses it (kPingRefused)
//   /missing  HTTP 404
//   /html     a web page (kHtmlPage)
//   /slow     accepts, but only once the test lets it go (ReleaseSlow)
//   /<name>   any other single word accepts, so a test can tell its servers apart
class LocalPingServer final {
public:
    LocalPingServer();
    ~LocalPingServer();  // lets every held request go first
    LocalPingServer(const LocalPingServer&) = delete;
    LocalPingServer& operator=(const LocalPingServer&) = delete;

    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(std::string_view path) const { return server_.Url(path); }

    // The requests to /slow are answered from now on; HoldSlow holds them again.
    void ReleaseSlow() { release_slow_ = true; }
    void HoldSlow() { release_slow_ = false; }

    // The paths of the pings so far without their leading '/', in the order they came.
    std::vector<std::string> Hits() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> hits_;
    std::atomic<bool> release_slow_{false};
    LocalHttpServer server_;  // last: it stops, and its handlers end, before the rest goes
};

}  // namespace zq::test
