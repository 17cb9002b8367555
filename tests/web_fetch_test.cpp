/*
 * Tests the page fetcher: ToCrLfLines, which turns a body into CRLF-ended lines cut at the first
 * NUL, and FetchUrl and FetchPageText, which download a URL and give back the raw body or its CRLF
 * text. Local httplib servers, started in each test, serve fixed bodies, redirects, oversized
 * bodies and trickled bodies. A SilentServer sends hand-written raw answers that end early. In the
 * failure cases FetchPageText must give FetchFailedText, and FetchUrl must return false with an
 * emptied body. EnvOverride sets proxy variables for one scope, and the threaded test stops a
 * fetch midway through its stop callback.
 */
#include "core/text/web_fetch.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "platform/code_page.h"
#include "platform/user_agent.h"
#include "support/local_http_server.h"
#include "support/silent_server.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Registers a GET handler that answers with a fixed body and status. The body is moved into the
// lambda, so the handler owns its own copy after this call returns.
void Serve(httplib::Server& s, const std::string& path, std::string body, int status = 200) {
    s.Get(path, [body = std::move(body), status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/html");
    });
}

TEST(WebFetch, LinesComeBackWithCrLf) {
    // Each pair is a raw body and its expected text. CR, LF and CRLF each end one line, and a last
    // line without an ending still gets CRLF. Everything from the first NUL on is dropped, so
    // "\0abc" yields nothing. For example, "a\n\nb\r\r\nc" gives the lines a, empty, b, empty and
    // c.
    const std::pair<std::string, std::string> cases[] = {
        {"<html>\n<title>x</title>\n</html>", "<html>\r\n<title>x</title>\r\n</html>\r\n"},
        {"a\r\nb\rc\nd\n", "a\r\nb\r\nc\r\nd\r\n"},
        {"a\n\nb\r\r\nc", "a\r\n\r\nb\r\n\r\nc\r\n"},
        {"\n", "\r\n"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"one line", "one line\r\n"},
        {"ab\ncd\0ef\ngh"s, "ab\r\ncd\r\n"},
        {"\0abc"s, ""},
        {"", ""},
        {"\r", "\r\n"},
        {"\n\r", "\r\n\r\n"},
        {"a\rb", "a\r\nb\r\n"},
        {"a\r\n", "a\r\n"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(ToCrLfLines(bytes), expected) << bytes;
}

// The text is rewritten in place from the back; a plain forward reading of the lines
// is the yardstick, over many random mixes of line ends.
TEST(WebFetch, LineJoiningMatchesAForwardReading) {
    // This is the reference reader. It scans to the first CR or LF before the NUL cut and emits
    // that segment plus CRLF. It then swallows one CR and one following LF, so CRLF counts as a
    // single ending while LF followed by CR counts as two.
    auto forward = [](const std::string& bytes) {
        std::string out;
        size_t i = 0;
        // find returns npos when there is no NUL, so the min falls back to the full size.
        const size_t end = std::min(bytes.find('\0'), bytes.size());
        while (i < end) {
            size_t e = i;
            while (e < end && bytes[e] != '\r' && bytes[e] != '\n') ++e;
            out += bytes.substr(i, e - i) + "\r\n";
            if (e < end && bytes[e] == '\r') ++e;
            if (e < end && bytes[e] == '\n') ++e;
            i = e;
        }
        return out;
    };
    // A fixed seed keeps the 5000 random cases the same from run to run.
    std::mt19937 random(12345);
    // CR and LF are listed twice so that line ends come up often.
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', '\0'};
    for (int round = 0; round < 5000; ++round) {
        std::string bytes(random() % 24, ' ');
        // Lengths run from 0 to 23. Odd rounds draw only from the first six entries, so those
        // strings hold no NUL and are read to the end of the body.
        for (char& c : bytes) c = alphabet[random() % (round % 2 ? 6 : 7)];
        // ASSERT stops at the first mismatch, and PrintToString shows the control characters of
        // the input.
        ASSERT_EQ(ToCrLfLines(bytes), forward(bytes)) << testing::PrintToString(bytes);
    }
}

TEST(WebFetch, PagesAreFetchedWithTheirBodies) {
    test::LocalHttpServer server([](httplib::Server& s) {
        Serve(s, "/lf", "<html>\n<title>x</title>\n</html>");
        Serve(s, "/zero", "ab\ncd\0ef\ngh"s);
        Serve(s, "/empty", "");
        Serve(s, "/missing", "<html>no such page</html>\n", 404);
        Serve(s, "/broken", "oops", 500);
        s.Get("/moved",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/lf", 301); });
    });
    // The /moved case shows that the 301 is followed to /lf. The /zero case shows that the NUL cut
    // also applies to fetched bodies.
    const std::pair<const char*, std::string> cases[] = {
        {"/lf", "<html>\r\n<title>x</title>\r\n</html>\r\n"},
        {"/zero", "ab\r\ncd\r\n"},
        {"/empty", ""},
        // The status is not judged: an error page is read like any other.
        {"/missing", "<html>no such page</html>\r\n"},
        {"/broken", "oops\r\n"},
        {"/moved", "<html>\r\n<title>x</title>\r\n</html>\r\n"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(FetchPageText(server.Url(path)), expected) << path;
}

TEST(WebFetch, RequestBypassesCachesWithTheBrowserUserAgent) {
    std::mutex mutex;
    httplib::Headers seen;
    std::string method;
    // The handler runs on the server's thread, so the headers and method it records are guarded by
    // the mutex. They are read only after the test takes the same lock.
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/page", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen = req.headers;
            method = req.method;
            res.set_content("ok", "text/plain");
        });
    });
    std::string body;
    EXPECT_TRUE(FetchUrl(body, server.Url("/page")));
    EXPECT_EQ(body, "ok");
    std::lock_guard lock(mutex);
    EXPECT_EQ(method, "GET");
    auto header = [&](const char* name) {
        const auto it = seen.find(name);
        return it == seen.end() ? "<none>"s : it->second;
    };
    EXPECT_EQ(header("User-Agent"), ProgramUserAgent());
    EXPECT_EQ(header("Cache-Control"), "no-cache");
    EXPECT_EQ(header("Pragma"), "no-cache");
}

TEST(WebFetch, UnreachableAndRefusedUrlsGiveTheFailureText) {
    const std::string failed = Sjis("<取得できませんでした>");
    // This is asserted first, so any later mismatch can only come from the fetch itself.
    ASSERT_EQ(FetchFailedText(), failed);
    test::LocalHttpServer server([](httplib::Server& s) {
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd", 302);
        });
    });
    // The list covers a port from ClosedPort, an empty authority, a port above 65535, text with no
    // scheme, and the file and ftp schemes in either case. It also covers a redirect from a live
    // server to a file URL, which must fail just as a direct one does.
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/",
        "http://",
        "http://127.0.0.1:99999/",
        "not a url",
        "127.0.0.1/page",  // no scheme: never guessed
        "",
        // A feed link is outside input: it must never read a local file.
        "file:///etc/passwd",
        "FILE:///etc/passwd",
        "ftp://127.0.0.1:1/",
        server.Url("/to-file"),
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(FetchPageText(url), failed);
        // Seeding body with stale text checks that a failed FetchUrl clears it rather than leaving
        // old content.
        std::string body = "stale";
        EXPECT_FALSE(FetchUrl(body, url));
        EXPECT_EQ(body, "");
    }
}

TEST(WebFetch, LongBodyIsCutAt16MiB) {
    // Twenty million bytes exceed the limit of 16 << 20 = 16777216 bytes. They are served once
    // with a Content-Length and once chunked, so both ways of reading a body reach the cut.
    const std::string twenty_mb(20'000'000, 'x');
    test::LocalHttpServer server([&](httplib::Server& s) {
        Serve(s, "/sized", twenty_mb);
        s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
                // Each call writes at most 1 MiB from the given offset and calls done after the
                // last piece. Returning false when the write fails ends the provider.
                const size_t n = std::min<size_t>(1 << 20, twenty_mb.size() - offset);
                if (!sink.write(twenty_mb.data() + offset, n)) return false;
                if (offset + n == twenty_mb.size()) sink.done();
                return true;
            });
        });
    });
    for (const char* path : {"/sized", "/chunked"}) {
        SCOPED_TRACE(path);
        std::string body;
        EXPECT_TRUE(FetchUrl(body, server.Url(path)));
        EXPECT_EQ(body.size(), 16u << 20);
        EXPECT_EQ(body.find_first_not_of('x'), std::string::npos);
    }
    const std::string text = FetchPageText(server.Url("/sized"));
    // The cut body is one line with no ending, so FetchPageText adds a single CRLF, two bytes past
    // 16 MiB.
    EXPECT_EQ(text.size(), (16u << 20) + 2);
    EXPECT_EQ(text.substr(text.size() - 3), "x\r\n");
}

// A server that hangs up before the end of its body still sent a page: what arrived is
// the page, as when the reader stops.
TEST(WebFetch, BodyCutShortIsThePartThatArrived) {
    // The first answer promises 5000 bytes but sends only 24. The second sends chunks of 7 and
    // 0x11 = 17 bytes and no final zero-size chunk.
    const std::pair<const char*, std::string> answers[] = {
        {"ShorterThanItsLength", "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<html>\n<title>x</title>\n"},
        {"ChunkedWithoutLastChunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
         "chunked\r\n\r\n7\r\n<html>\n\r\n11\r\n<title>x</title>\n\r\n"},
    };
    for (const auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        test::SilentServer server({answer, true, true});
        std::string body;
        EXPECT_TRUE(FetchUrl(body, server.Url("/")));
        // The raw body keeps its bare LFs, while FetchPageText of the same answer turns each LF
        // into CRLF.
        EXPECT_EQ(body, "<html>\n<title>x</title>\n");
        test::SilentServer again({answer, true, true});
        EXPECT_EQ(FetchPageText(again.Url("/")), "<html>\r\n<title>x</title>\r\n");
    }
}

// Sets an environment variable for the life of a test and puts the old value back.
class EnvOverride final {
public:
    // The old value is copied into old_ before setenv or unsetenv can change the string that
    // getenv returned. A null value removes the variable for the scope.
    EnvOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restoring in the destructor puts the variable back even when an ASSERT returns early from
    // the test.
    ~EnvOverride() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // Copying is deleted so that two objects never restore the same variable.
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    // name_ keeps the pointer as given, so the string it points to must outlive the object; the
    // tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The proxy named in the environment gets the request; the host in the URL is a
// loopback address where nobody listens, so without the proxy the fetch would fail.
TEST(WebFetch, ProxyComesFromTheEnvironment) {
    std::mutex mutex;
    std::string target;
    test::LocalHttpServer proxy([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            target = req.target;
            res.set_content("via proxy", "text/plain");
        });
    });
    const std::string url = "http://127.0.0.2:" + std::to_string(test::ClosedPort()) + "/feed.xml";
    std::string text;
    {
        // Both spellings of no_proxy are removed so that no inherited exclusion can send the
        // request around the proxy. The inner block restores all three variables before the checks
        // run.
        const EnvOverride proxy_variable("http_proxy", proxy.Url("").c_str());
        const EnvOverride no_proxy("no_proxy", nullptr);
        const EnvOverride no_proxy_upper("NO_PROXY", nullptr);
        text = FetchPageText(url);
    }
    EXPECT_EQ(text, "via proxy\r\n");
    std::lock_guard lock(mutex);
    // A request sent through a proxy carries the absolute URL as its target, so the proxy saw the
    // full url rather than only /feed.xml.
    EXPECT_EQ(target, url);
}

// A server that sends its body one byte every 10 ms and is stopped in the middle.
TEST(WebFetchThreads, StopEndsTheTransferAtOnceWithWhatWasRead) {
    // Thirty-six bytes at 10 ms each take about 360 ms, well beyond the wait for five bytes, so
    // the stop comes in the middle of the transfer.
    const std::string content = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::atomic<size_t> sent{0};
    std::atomic<bool> closing{false};
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
                // closing lets the provider finish at once after the test, so the server can shut
                // down without waiting out the trickle.
                if (closing || offset >= content.size()) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(10ms);
                ++sent;  // counted before it goes, so the client never holds more than this
                return sink.write(content.data() + offset, 1);
            });
        });
    });
    std::atomic<bool> stop{false};
    std::string text;
    Clock::time_point returned;
    // The fetch runs on a worker thread whose stop callback reads the atomic flag. returned
    // records the moment FetchPageText came back.
    std::thread worker([&] {
        text = FetchPageText(server.Url("/trickle"), [&] { return stop.load(); });
        returned = Clock::now();
    });
    const auto deadline = Clock::now() + 5s;
    while (sent < 5 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    const auto stopped_at = Clock::now();
    stop = true;
    worker.join();
    closing = true;
    // Stopping must end the fetch within 100 ms of the flag being set, far less than the rest of a
    // 10 ms-per-byte transfer would take.
    EXPECT_LT(returned - stopped_at, 100ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(returned - stopped_at).count() << " ms";
    // What was read comes back as one CRLF-ended line. It must be a prefix of content, no longer
    // than the count of bytes sent, and shorter than the whole content.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::string part = text.substr(0, text.size() - 2);
    EXPECT_EQ(content.substr(0, part.size()), part);
    EXPECT_LE(part.size(), sent.load());
    EXPECT_LT(part.size(), content.size());
}

}  // namespace
}  // namespace zq
