/*
 * Tests HttpClient against servers on the local machine: LocalHttpServer runs httplib handlers for
 * ordinary answers, and SilentServer accepts connections and then says nothing, sends part of an
 * answer, or hangs up. Each test builds an HttpRequest, calls Perform, and checks the outcome,
 * status, body, final URL, raw headers and failure kind. Handlers run on the server's threads, so
 * what they record is guarded by a mutex and read after Perform returns. The thread tests call
 * Cancel or set stop_requested from another thread while Perform blocks. The last test races
 * RequestSlot::Cut against publishing and freeing clients.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "core/text/web_fetch.h"
#include "platform/code_page.h"
#include "support/local_http_server.h"
#include "support/silent_server.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
using Outcome = HttpResponse::Outcome;

// A cut must end the request within 100 ms; the margin covers a loaded machine and the
// sanitizer builds, and is still far below any time-out that could end it instead.
constexpr auto kCutBound = 500ms;

// Polls every millisecond until done() holds or the timeout passes. A predicate that is already
// true returns true at once; false means the deadline passed, so callers can report a failure
// instead of hanging.
template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Sets only the URL; the method and all limits keep the HttpRequest defaults, which individual
// tests then override.
HttpRequest Get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// What the server saw of the last request.
struct Seen {
    std::mutex mutex;
    std::string method, version, body, content_type, user_agent;
    // True when the request carried an Expect header; the test requires that none was sent.
    bool has_expect = false;
};

TEST(HttpClient, RequestGoesOutAsGiven) {
    Seen seen;
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(seen.mutex);
            seen.method = req.method;
            seen.version = req.version;
            seen.body = req.body;
            seen.content_type = req.get_header_value("Content-Type");
            seen.user_agent = req.get_header_value("User-Agent");
            seen.has_expect = req.has_header("Expect");
            res.set_content("done", "text/plain");
        });
    });
    // A body past curl's 1 KiB threshold for "Expect: 100-continue", with bytes that a
    // form encoder or a text conversion would change.
    const std::string body = std::string(3000, 'a') + "&x=1 +%20\r\n\x83\x5c\0end"s;
    // Both versions send the same body, and each request overwrites seen before it is checked, so
    // each pass checks only its own request.
    for (const bool http10 : {false, true}) {
        SCOPED_TRACE(http10 ? "HTTP/1.0" : "HTTP/1.1");
        HttpRequest request;
        request.method = HttpRequest::Method::Post;
        request.url = server.Url("/echo");
        request.body = body;
        // Headers are given as raw "Name: value" lines; this one must reach the server unchanged.
        request.headers = {"Content-Type: text/xml"};
        request.user_agent = "Tester/1.0";
        request.http10 = http10;
        HttpClient client;
        const HttpResponse response = client.Perform(request);
        EXPECT_EQ(response.outcome, Outcome::Ok) << response.error;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "done");
        // With no redirect, final_url is the URL that was asked for.
        EXPECT_EQ(response.final_url, server.Url("/echo"));
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.version, http10 ? "HTTP/1.0" : "HTTP/1.1");
        EXPECT_EQ(seen.body, body);
        EXPECT_EQ(seen.content_type, "text/xml");
        EXPECT_EQ(seen.user_agent, "Tester/1.0");
        EXPECT_FALSE(seen.has_expect);
    }
}

// A 404 is still an answer: the outcome stays Ok, and the status and body carry the server's
// reply.
TEST(HttpClient, ErrorStatusIsAnAnswerWithItsBody) {
    test::LocalHttpServer server([](httplib::Server& s) {
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
        });
    });
    HttpClient client;
    const HttpResponse response = client.Perform(Get(server.Url("/missing")));
    EXPECT_EQ(response.outcome, Outcome::Ok);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "no such page");
}

// A HEAD request through a 302 redirect: raw_headers must hold only the final response, starting
// with its status line, holding its Last-Modified header, and ending with the blank line.
TEST(HttpClient, HeadKeepsTheHeadersOfTheFinalResponse) {
    test::LocalHttpServer server([](httplib::Server& s) {
        s.Get("/old",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/feed", 302); });
        s.Get("/feed", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT");
            res.set_content("<rss/>", "application/rss+xml");
        });
    });
    HttpRequest request = Get(server.Url("/old"));
    request.method = HttpRequest::Method::Head;
    HttpClient client;
    const HttpResponse response = client.Perform(request);
    EXPECT_EQ(response.outcome, Outcome::Ok) << response.error;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.final_url, server.Url("/feed"));
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.raw_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.raw_headers;
    EXPECT_NE(response.raw_headers.find("\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n"),
              std::string::npos);
    // No "302" anywhere shows that the redirect's own headers were not kept alongside the final
    // ones.
    EXPECT_EQ(response.raw_headers.find("302"), std::string::npos);
    EXPECT_EQ(response.raw_headers.substr(response.raw_headers.size() - 4), "\r\n\r\n");
}

TEST(HttpClient, RedirectsUpToTheLimit) {
    // /hop/n redirects to /hop/n-1; /hop/0 answers.
    test::LocalHttpServer server([](httplib::Server& s) {
        // The captured number sets how many hops remain, so one handler serves the whole chain.
        s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n == 0)
                res.set_content("arrived", "text/plain");
            else
                res.set_redirect("/hop/" + std::to_string(n - 1), 302);
        });
    });
    struct Case {
        int hops;
        long max_redirects;
        Outcome outcome;
        long status;
        const char* body;
    };
    // Trace: 3 hops with limit 3 goes 3→2→1→0 and arrives. 4 hops with limit 3 still has a
    // redirect left after three, so it fails, leaving status 302 and no body. Limit 0 follows
    // nothing, so the 302 is the answer.
    const Case cases[] = {
        {3, 3, Outcome::Ok, 200, "arrived"},
        {4, 3, Outcome::Failed, 302, ""},
        {1, 0, Outcome::Ok, 302, ""},  // not followed: the redirect itself is the answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hops) + " hops, limit " + std::to_string(c.max_redirects));
        HttpRequest request = Get(server.Url("/hop/" + std::to_string(c.hops)));
        request.max_redirects = c.max_redirects;
        HttpClient client;
        const HttpResponse response = client.Perform(request);
        EXPECT_EQ(response.outcome, c.outcome) << response.error;
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

// A POST is answered by the redirect itself: its body never goes to the Location (here
// another server), nor twice. A GET follows, also to another port.
TEST(HttpClient, APostFollowsNoRedirectAGetDoes) {
    std::mutex mutex;
    std::vector<std::string> elsewhere;  // what the other server received
    // Records every request it gets as "method path body", so a forwarded POST body would show.
    test::LocalHttpServer other([&](httplib::Server& s) {
        const auto record = [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            elsewhere.push_back(req.method + " " + req.path + " " + req.body);
            res.set_content("arrived", "text/plain");
        };
        s.Post("/to", record);
        s.Get("/to", record);
    });
    int posts_here = 0;
    test::LocalHttpServer server([&](httplib::Server& s) {
        // The redirect status comes from the path, so one handler answers with each code under
        // test.
        s.Post(R"(/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            ++posts_here;
            res.set_redirect(other.Url("/to"), std::stoi(req.matches[1]));
        });
        s.Get("/301", [&](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(other.Url("/to"), 301);
        });
    });
    // All five codes, the method-keeping 307 and 308 included, must leave the POST answered by the
    // redirect itself, with its Location in the headers.
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        HttpRequest request = Get(server.Url("/" + std::to_string(status)));
        request.method = HttpRequest::Method::Post;
        request.body = "<methodCall>member 1234</methodCall>";
        HttpClient client;
        const HttpResponse response = client.Perform(request);
        EXPECT_EQ(response.outcome, Outcome::Ok) << response.error;
        EXPECT_EQ(response.status, status);
        EXPECT_NE(response.raw_headers.find("Location: " + other.Url("/to")), std::string::npos);
    }
    HttpClient client;
    const HttpResponse got = client.Perform(Get(server.Url("/301")));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.final_url, other.Url("/to"));
    std::lock_guard lock(mutex);
    // Five POSTs here, each sent once. The other server saw only the GET, whose body is empty,
    // hence the trailing space.
    EXPECT_EQ(posts_here, 5);
    EXPECT_EQ(elsewhere, std::vector<std::string>{"GET /to "});
}

// The program's text (CP932) goes out as a browser would send it: the path and query as
// UTF-8 escapes ("日" is %E6%97%A5, never the CP932 bytes %93%FA), what is escaped already
// kept; the response names the URL as it was asked for.
TEST(HttpClient, AJapanesePathGoesOutAsUtf8) {
    std::mutex mutex;
    std::vector<std::string> targets;
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            targets.push_back(req.target);
            res.set_content("ok", "text/plain");
        });
        s.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            targets.push_back(req.target);
            res.set_content("ok", "text/plain");
        });
    });
    // A path in CP932 with a space in it, and a query holding both raw Japanese text and an
    // already escaped value.
    const std::string url = server.Url(Sjis("/日記/a b?q=日&r=%93%FA"));
    HttpClient client;
    const HttpResponse response = client.Perform(Get(url));
    EXPECT_EQ(response.status, 200) << response.error;
    // final_url reports the URL as given, not the escaped form that went out.
    EXPECT_EQ(response.final_url, url);
    // A POST is escaped the same way as a GET.
    HttpRequest post = Get(server.Url(Sjis("/ping/日")));
    post.method = HttpRequest::Method::Post;
    EXPECT_EQ(HttpClient().Perform(post).status, 200);
    std::lock_guard lock(mutex);
    // The path and query go out as UTF-8 escapes, the space becomes %20, and %93%FA is kept as it
    // was written.
    EXPECT_EQ(targets, (std::vector<std::string>{"/%E6%97%A5%E8%A8%98/a%20b?q=%E6%97%A5&r=%93%FA",
                                                 "/ping/%E6%97%A5"}));
}

// Other schemes are refused both as the first URL and as a redirect target; each fails with no
// body and a non-empty error message.
TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
    test::LocalHttpServer server([](httplib::Server& s) {
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd", 302);
        });
        s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("ftp://127.0.0.1:1/", 301);
        });
    });
    const std::string urls[] = {
        "file:///etc/passwd",   "ftp://127.0.0.1:1/",  "gopher://127.0.0.1:1/",
        server.Url("/to-file"), server.Url("/to-ftp"),
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        HttpClient client;
        const HttpResponse response = client.Perform(Get(url));
        EXPECT_EQ(response.outcome, Outcome::Failed);
        EXPECT_EQ(response.body, "");
        EXPECT_FALSE(response.error.empty());
    }
}

TEST(HttpClient, NoServerListening) {
    HttpClient client;
    const HttpResponse response =
        client.Perform(Get("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/"));
    EXPECT_EQ(response.outcome, Outcome::Failed);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.empty());
    // Status 0 and NoConnection show the failure came before any answer.
    EXPECT_EQ(response.failure, HttpResponse::Failure::NoConnection);
}

TEST(HttpClient, BodyLimit) {
    const std::string ten = "0123456789";
    test::LocalHttpServer server([&](httplib::Server& s) {
        // With a declared length and in chunks, where the size is known only at the end.
        s.Get("/sized",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(ten, "text/plain"); });
        s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
            // Two writes of 4 and 6 bytes: a limit of 9 is crossed in the second chunk, a limit of
            // 3 in the first.
            res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
                sink.write(ten.data(), 4);
                sink.write(ten.data() + 4, 6);
                sink.done();
                return true;
            });
        });
    });
    struct Case {
        const char* path;
        std::size_t max_body;
        bool keep_cut_body;
        Outcome outcome;
        const char* body;
    };
    // Trace: 10 bytes fit a limit of 10. With 9, the body is either dropped as TooLarge or, with
    // keep_cut_body, cut to "012345678" and reported Ok. With 3, the cut lands inside the first
    // 4-byte chunk, giving "012".
    const Case cases[] = {
        {"/sized", 10, false, Outcome::Ok, "0123456789"}, {"/sized", 9, false, Outcome::TooLarge, ""},
        {"/sized", 9, true, Outcome::Ok, "012345678"},    {"/chunked", 10, false, Outcome::Ok, "0123456789"},
        {"/chunked", 9, false, Outcome::TooLarge, ""},    {"/chunked", 9, true, Outcome::Ok, "012345678"},
        {"/chunked", 3, true, Outcome::Ok, "012"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " max " + std::to_string(c.max_body) +
                     (c.keep_cut_body ? " keep" : ""));
        HttpRequest request = Get(server.Url(c.path));
        request.max_body = c.max_body;
        request.keep_cut_body = c.keep_cut_body;
        HttpClient client;
        const HttpResponse response = client.Perform(request);
        EXPECT_EQ(response.outcome, c.outcome) << response.error;
        EXPECT_EQ(response.body, c.body);
    }
}

TEST(HttpClient, TheBodyBufferGrowsOnlyAsFarAsItsReserveGrants) {
    // 3 MiB, with every 1000th byte a letter that depends on its position, so a misplaced or
    // repeated piece would not compare equal.
    std::string body(3u << 20, 'x');
    for (std::size_t i = 0; i < body.size(); i += 1000) body[i] = static_cast<char>('a' + i / 1000 % 26);
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/sized",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "text/plain"); });
        s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
            // Sends at most 64 KiB from offset on each call and ends the stream after the last
            // byte.
            res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
                const std::size_t n = std::min<std::size_t>(64u << 10, body.size() - offset);
                sink.write(body.data() + offset, n);
                if (offset + n == body.size()) sink.done();
                return true;
            });
        });
    });
    struct Case {
        const char* path;
        std::size_t grant_up_to;  // the reserve says no beyond this
        Outcome outcome;
    };
    const Case cases[] = {
        {"/sized", SIZE_MAX, Outcome::Ok},
        {"/chunked", SIZE_MAX, Outcome::Ok},
        {"/chunked", 1u << 20, Outcome::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " granted up to " + std::to_string(c.grant_up_to));
        std::vector<std::size_t> asked;
        HttpRequest request = Get(server.Url(c.path));
        // Asked for the buffer size the client wants to grow to; the answer says whether it may.
        // Every request is recorded for the checks below.
        request.reserve_body = [&](std::size_t bytes) {
            asked.push_back(bytes);
            return bytes <= c.grant_up_to;
        };
        HttpClient client;
        const HttpResponse response = client.Perform(request);
        EXPECT_EQ(response.outcome, c.outcome) << response.error;
        ASSERT_FALSE(asked.empty());
        EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
        // On success the last request was granted. On a refusal the last request is the refused
        // one, so the one before it is the largest grant.
        const std::size_t granted = c.outcome == Outcome::Ok ? asked.back() : asked[asked.size() - 2];
        // Capacity, not size, shows the buffer was never reserved beyond what the reserve allowed.
        EXPECT_LE(response.body.capacity(), granted);  // never more than was granted
        if (c.outcome == Outcome::Ok) {
            EXPECT_EQ(response.body, body);
        } else {
            EXPECT_FALSE(response.body.empty());  // a refusal keeps what was read, like a stop
            EXPECT_LE(response.body.size(), c.grant_up_to);
            EXPECT_EQ(response.body, body.substr(0, response.body.size()));
        }
    }
}

TEST(HttpClient, CancelBeforePerformMakesNoRequest) {
    test::SilentServer server;
    HttpClient client;
    client.Cancel();
    const HttpResponse response = client.Perform(Get(server.Url("/")));
    EXPECT_EQ(response.outcome, Outcome::Cancelled);
    EXPECT_EQ(response.status, 0);
    // A connection, had one been made, would be accepted at once.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.accepted(), 0);
}

TEST(HttpClient, SilentServerIsGivenUpAfterTheStallTime) {
    test::SilentServer server;
    HttpRequest request = Get(server.Url("/"));
    request.stall_timeout_s = 1;
    HttpClient client;
    const auto start = Clock::now();
    // Perform runs on another thread so the test can cancel and fail after 20 s instead of hanging
    // if the stall limit never fires.
    auto result = std::async(std::launch::async, [&] { return client.Perform(request); });
    if (result.wait_for(20s) != std::future_status::ready) {
        client.Cancel();
        FAIL() << "the stall time-out did not end the request";
    }
    const HttpResponse response = result.get();
    EXPECT_EQ(response.outcome, Outcome::Failed);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.cut_short);  // nothing was answered at all
    // libcurl keeps its own clock in whole milliseconds, so its limit may end a hair before ours.
    EXPECT_GE(Clock::now() - start, 1s - 50ms);
    // Exactly one connection was made and not retried.
    EXPECT_EQ(server.accepted(), 1);
    // Connected, then silent: the stall limit is the one that ran out.
    EXPECT_EQ(response.failure, HttpResponse::Failure::TimedOut);
    // time_limit_s reports the limit that ran out, here the one-second stall limit.
    EXPECT_EQ(response.time_limit_s, 1);
}

// A server that hangs up or falls silent in the middle of its body: the failure says
// that the answer had begun, and the part that arrived is kept.
TEST(HttpClient, BodyCutShortKeepsWhatArrived) {
    struct Case {
        const char* name;
        // The bytes the server sends before it hangs up or falls silent.
        std::string answer;
        // True to close after the answer; false to stay silent, so the one-second stall limit ends
        // the request.
        bool hang_up;
    };
    const Case cases[] = {
        {"ShorterThanItsLength", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<html>part", true},
        {"ChunkedWithoutLastChunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n<html>\r\n4\r\npart\r\n", true},
        {"StallAfterPartOfTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<html>part", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SilentServer server({c.answer, true, c.hang_up});
        HttpRequest request = Get(server.Url("/"));
        request.stall_timeout_s = 1;
        const HttpResponse response = HttpClient().Perform(request);
        EXPECT_EQ(response.outcome, Outcome::Failed);
        EXPECT_TRUE(response.cut_short);
        // The status from the partial answer is kept; in the chunked case the two chunks "<html>"
        // and "part" are joined without their size lines.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "<html>part");
    }
}

// Two bytes a second never trip the silence rule; only the overall limit ends it.
TEST(HttpClient, TricklingServerIsGivenUpAtTheOverallLimit) {
    // Lets the handler stop between writes once the test is done, so the server can shut down.
    std::atomic<bool> closing{false};
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/trickle", [&](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 10 && !closing; ++i) std::this_thread::sleep_for(50ms);
                // Returning false ends the chunked response: when closing, when the sink is gone,
                // or when a write fails.
                return !closing && sink.is_writable() && sink.write("xy", 2);
            });
        });
    });
    HttpRequest request = Get(server.Url("/trickle"));
    request.stall_timeout_s = 5;
    // The overall limit is shorter than the stall limit, so only it can end the request; the 5 s
    // bound below shows the stall limit did not.
    request.total_timeout_s = 2;
    HttpClient client;
    const auto start = Clock::now();
    auto result = std::async(std::launch::async, [&] { return client.Perform(request); });
    if (result.wait_for(20s) != std::future_status::ready) {
        client.Cancel();
        closing = true;
        FAIL() << "the overall limit did not end the request";
    }
    const HttpResponse response = result.get();
    closing = true;
    EXPECT_EQ(response.outcome, Outcome::Failed);
    EXPECT_NE(response.error.find("timed out"), std::string::npos) << response.error;
    // libcurl keeps its own clock in whole milliseconds, so its limit may end a hair before ours.
    EXPECT_GE(Clock::now() - start, 2s - 50ms);
    EXPECT_LT(Clock::now() - start, 5s);
}

// A trickle that keeps a connection alive byte by byte is cut by its rate, as a time-out
// with its reason; a server that closes in the middle of its headers is no answer.
TEST(HttpClient, ATrickleIsCutByItsRateAndCutHeadersAreNoAnswer) {
    std::atomic<bool> closing{false};
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/trickle", [&](const httplib::Request&, httplib::Response& r) {
            r.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
                // About 2 bytes every 100 ms, roughly 20 bytes a second: well below the 64 bytes a
                // second required over the one-second window.
                for (int i = 0; i < 2 && !closing; ++i) std::this_thread::sleep_for(50ms);
                return !closing && sink.is_writable() && sink.write("xy", 2);
            });
        });
    });
    HttpRequest request = Get(server.Url("/trickle"));
    request.stall_timeout_s = 1;
    request.min_bytes_per_s = 64;
    HttpClient client;
    auto result = std::async(std::launch::async, [&] { return client.Perform(request); });
    if (result.wait_for(20s) != std::future_status::ready) {
        client.Cancel();
        closing = true;
        FAIL() << "the rate limit did not end the request";
    }
    const HttpResponse response = result.get();
    closing = true;
    EXPECT_EQ(response.outcome, Outcome::Failed);
    EXPECT_EQ(response.failure, HttpResponse::Failure::TooSlow);
    // The one-second window over which the rate was measured is reported as the time limit.
    EXPECT_EQ(response.time_limit_s, 1);
    EXPECT_EQ(TransferFailureReason(response), Sjis("転送が遅すぎます (1秒間、毎秒64バイト未満)"));

    test::SilentServer::Options options;
    // Ends in the middle of a header line, so no complete header block ever arrives.
    options.first_bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nLast-Mod";
    options.close_after_first_bytes = true;
    test::SilentServer cut(options);
    HttpClient second;
    const HttpResponse cut_response = second.Perform(Get(cut.Url("/feed")));
    EXPECT_EQ(cut_response.outcome, Outcome::Failed);
    EXPECT_EQ(cut_response.failure, HttpResponse::Failure::HeadersCut);
    EXPECT_EQ(TransferFailureReason(cut_response), Sjis("応答のヘッダが途中で切れました"));
}

// Cancel() from another thread in each phase of a request.
TEST(HttpClientThreads, CancelEndsTheRequestAtOnce) {
    struct Case {
        const char* phase;
        test::SilentServer::Options server;
        // 32 MiB to a server that reads nothing fills the socket buffers, so Perform blocks while
        // sending.
        std::size_t upload;  // bytes posted; 0 makes a GET
    };
    const Case cases[] = {
        {"waiting for the answer", {}, 0},
        {"sending a body the server does not read", {"", false}, 32u << 20},
        {"reading the body", {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial", true}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        test::SilentServer server(c.server);
        HttpRequest request = Get(server.Url("/"));
        if (c.upload > 0) {
            request.method = HttpRequest::Method::Post;
            request.body.assign(c.upload, 'x');
        }
        HttpClient client;
        HttpResponse response;
        Clock::time_point returned;
        std::thread worker([&] {
            response = client.Perform(request);
            returned = Clock::now();
        });
        bool reached = false;
        // Wait until the request is in the chosen phase: connected for an upload, part of the
        // answer sent, or request bytes received.
        if (c.upload > 0)
            reached = WaitFor([&] { return server.accepted() > 0; });
        else if (!c.server.first_bytes.empty())
            reached = WaitFor([&] { return server.answered_partly(); });
        else
            reached = WaitFor([&] { return server.bytes_received() > 0; });
        EXPECT_TRUE(reached);
        // Taken before Cancel, so returned - cut measures how long Cancel took to end Perform.
        const auto cut = Clock::now();
        client.Cancel();
        worker.join();
        EXPECT_EQ(response.outcome, Outcome::Cancelled);
        // A cancel drops anything already read, unlike the stop in the next test.
        EXPECT_EQ(response.body, "");
        EXPECT_LT(returned - cut, kCutBound);
    }
}

TEST(HttpClientThreads, StopKeepsWhatWasRead) {
    test::SilentServer server({"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nhello", true});
    std::atomic<bool> stop{false};
    HttpRequest request = Get(server.Url("/"));
    // Polled by the client during the transfer; setting it ends the request without discarding
    // data.
    request.stop_requested = [&] { return stop.load(); };
    HttpClient client;
    HttpResponse response;
    std::thread worker([&] { response = client.Perform(request); });
    EXPECT_TRUE(WaitFor([&] { return server.answered_partly(); }));
    stop = true;
    worker.join();
    // Stopped keeps the status and the bytes that arrived, although 1000 were announced.
    EXPECT_EQ(response.outcome, Outcome::Stopped);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello");
}

TEST(RequestSlotThreads, CutNeverReachesAFreedClient) {
    test::LocalHttpServer server([](httplib::Server& s) {
        s.Get("/",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    });
    // Cut returns true only when it reached a published client; with nothing published, as here
    // and at the end, it returns false.
    RequestSlot slot;
    EXPECT_FALSE(slot.Cut());
    std::atomic<bool> done{false};
    std::atomic<int> cuts{0};
    std::thread cutter([&] {
        while (!done.load()) {
            if (slot.Cut()) cuts.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // At least 30 requests, and more until some were cut, so the race surely happened.
    for (int i = 0; i < 30 || (cuts.load() == 0 && i < 1000); ++i) {
        auto client = std::make_unique<HttpClient>();
        slot.Publish(client.get());
        const HttpResponse response = client->Perform(Get(server.Url("/")));
        // Clear comes before freeing: from then on Cut must not reach this client, so the reset
        // below cannot race with a cut.
        slot.Clear();
        client.reset();
        // A cut lands either during Perform, ending it Cancelled, or outside it, leaving an Ok
        // answer; any other outcome fails the test.
        ASSERT_TRUE(response.outcome == Outcome::Ok || response.outcome == Outcome::Cancelled)
            << response.error;
        if (response.outcome == Outcome::Ok) {
            EXPECT_EQ(response.body, "ok");
        }
    }
    done = true;
    cutter.join();
    EXPECT_FALSE(slot.Cut());
    EXPECT_GT(cuts.load(), 0);
}

}  // namespace
}  // namespace zq
