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
#include <thread>

#include "platform/code_page.h"
#include "support/local_http_server.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

void Serve(httplib::Server& s, const std::string& path, std::string body, int status = 200) {
    s.Get(path, [body = std::move(body), status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "text/html");
    });
}

// A port on 127.0.0.1 where nobody listens.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TEST(WebFetch, LinesComeBackWithCrLf) {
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
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(ToCrLfLines(bytes), expected) << bytes;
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
    EXPECT_EQ(header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows XP)");
    EXPECT_EQ(header("Cache-Control"), "no-cache");
    EXPECT_EQ(header("Pragma"), "no-cache");
}

TEST(WebFetch, UnreachableAndRefusedUrlsGiveTheFailureText) {
    const std::string failed = Sjis("<取得できませんでした>");
    ASSERT_EQ(FetchFailedText(), failed);
    test::LocalHttpServer server([](httplib::Server& s) {
        s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd", 302);
        });
    });
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/",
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
        std::string body = "stale";
        EXPECT_FALSE(FetchUrl(body, url));
        EXPECT_EQ(body, "");
    }
}

TEST(WebFetch, LongBodyIsCutAt16MiB) {
    const std::string twenty_mb(20'000'000, 'x');
    test::LocalHttpServer server([&](httplib::Server& s) {
        Serve(s, "/sized", twenty_mb);
        s.Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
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
    EXPECT_EQ(text.size(), (16u << 20) + 2);
    EXPECT_EQ(text.substr(text.size() - 3), "x\r\n");
}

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
    const std::string url = "http://127.0.0.2:" + std::to_string(ClosedPort()) + "/feed.xml";
    setenv("http_proxy", proxy.Url("").c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    const std::string text = FetchPageText(url);
    unsetenv("http_proxy");
    EXPECT_EQ(text, "via proxy\r\n");
    std::lock_guard lock(mutex);
    EXPECT_EQ(target, url);
}

// A server that sends its body one byte every 10 ms and is stopped in the middle.
TEST(WebFetchThreads, StopEndsTheTransferAtOnceWithWhatWasRead) {
    const std::string content = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::atomic<size_t> sent{0};
    std::atomic<bool> closing{false};
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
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
    EXPECT_LT(returned - stopped_at, 100ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(returned - stopped_at).count() << " ms";
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::string part = text.substr(0, text.size() - 2);
    EXPECT_EQ(content.substr(0, part.size()), part);
    EXPECT_LE(part.size(), sent.load());
    EXPECT_LT(part.size(), content.size());
}

}  // namespace
}  // namespace zq
