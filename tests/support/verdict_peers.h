#pragma once

// Ping servers of every kind of answer on one local server: /ok accepts, /no refuses,
// /slow accepts after 300 ms, /html answers with a web page.

#include <httplib.h>

#include <chrono>
#include <thread>

#include "support/ping_replies.h"

namespace zq::test {

inline void ServeEveryVerdict(httplib::Server& s) {
    s.Post("/ok",
           [](const httplib::Request&, httplib::Response& r) { r.set_content(kPingAccepted, "text/xml"); });
    s.Post("/no",
           [](const httplib::Request&, httplib::Response& r) { r.set_content(kPingRefused, "text/xml"); });
    s.Post("/slow", [](const httplib::Request&, httplib::Response& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        r.set_content(kPingAccepted, "text/xml");
    });
    s.Post("/html", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("<html><body>Blog</body></html>", "text/html");
    });
}

}  // namespace zq::test
