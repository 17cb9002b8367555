#pragma once

#include <memory>
#include <string>

#include "support/child_process.h"

namespace zq::test {

// A real nginx for a test: its own configuration, prefix, pid file, logs and temporary
// paths in folder, listening on 127.0.0.1 only, run as the current user in the
// foreground, killed when the object goes. Files to serve go into folder + "/www".
// The access log's lines are: status, body bytes, bytes sent, then the request's
// User-Agent, If-Modified-Since, If-None-Match and Accept-Encoding, each in quotes.
class NginxServer final {
public:
    // The nginx program, or the empty text when it is not installed.
    static std::string Program();

    // extra_http: directives for the http block (e.g. "gzip on; ...").
    NginxServer(const std::string& folder, const std::string& extra_http);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Whether it answers; why not otherwise (its error log).
    bool Started() const { return started_; }
    std::string Why() const;
    std::string Url(const std::string& path) const;
    std::string WebRoot() const { return folder_ + "/www"; }
    std::string AccessLog() const;

private:
    std::string folder_;
    int port_ = 0;
    bool started_ = false;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace zq::test
