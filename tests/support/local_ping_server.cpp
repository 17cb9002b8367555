/*
 * Wraps a LocalHttpServer that answers POSTs to /<name> and records each name it receives. The
 * reply depends on the name: a refusal, a 404, an HTML page, or an accepted ping, which for "slow"
 * waits until release_slow_ is set.
 */
#include "support/local_ping_server.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "support/ping_replies.h"

namespace zq::test {

LocalPingServer::LocalPingServer()
    : server_([this](httplib::Server& s) {
          s.Post(R"(/(\w+))", [this](const httplib::Request& req, httplib::Response& r) {
              const std::string name = req.matches[1];
              {
                  // The name is recorded under the lock before the reply, so Hits can read the
                  // list from the test thread while handlers run.
                  std::lock_guard lock(mutex_);
                  hits_.push_back(name);
              }
              if (name == "no") {
                  r.set_content(kPingRefused, "text/xml");
              } else if (name == "missing") {
                  r.status = 404;
                  r.set_content("Not Found", "text/plain");
              } else if (name == "html") {
                  r.set_content(kHtmlPage, "text/html");
              } else {
                  if (name == "slow")
                      while (!release_slow_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                  r.set_content(kPingAccepted, "text/xml");
              }
          });
      }) {}

LocalPingServer::~LocalPingServer() {
    // Lets a handler held on "slow" return before server_ is destroyed, since stopping the server
    // waits for its handlers.
    ReleaseSlow();
}

std::vector<std::string> LocalPingServer::Hits() const {
    std::lock_guard lock(mutex_);
    return hits_;
}

}  // namespace zq::test
