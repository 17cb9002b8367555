/*
 * Tests the weblogUpdates.extendedPing request: the XML it builds, how fault replies are
 * recognised and how it is sent. For sending, a Python XML-RPC server runs as a child process,
 * reports its port on its first output line and writes each call it gets as a line in a temp file.
 * A server started without --extended checks the fall back to the plain ping, and a closed port
 * checks a failed connection.
 */
#include "announce/extended_ping.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/code_page.h"
#include "support/child_process.h"

namespace zq {
namespace {

using namespace std::chrono_literals;

TEST(ExtendedPing, FourParameters) {
    // The name goes in as the Sjis form and comes out as the UTF-8 literal inside the declared
    // utf-8 request, with & escaped to &amp;.
    EXPECT_EQ(BuildExtendedPingRequest(Sjis("日記 & メモ"), "https://blog.example.jp/",
                                       "https://blog.example.jp/1", "https://blog.example.jp/feed"),
              "<?xml version='1.0' encoding='utf-8'?><methodCall><methodName>weblogUpdates.extendedPing"
              "</methodName><params><param><value>日記 &amp; メモ</value></param>"
              "<param><value>https://blog.example.jp/</value></param>"
              "<param><value>https://blog.example.jp/1</value></param>"
              "<param><value>https://blog.example.jp/feed</value></param></params></methodCall>");
    // Without a page to check, the site is the page; a TAB stays inside its field.
    EXPECT_EQ(BuildExtendedPingRequest("a\tb", "https://s/", "", "https://s/feed"),
              "<?xml version='1.0' encoding='utf-8'?><methodCall><methodName>weblogUpdates.extendedPing"
              "</methodName><params><param><value>a b</value></param><param><value>https://s/</value></param>"
              "<param><value>https://s/</value></param><param><value>https://s/feed</value></param></params>"
              "</methodCall>");
}

TEST(ExtendedPing, Faults) {
    struct Case {
        const char* label;
        std::string reply;
        bool fault;
    };
    const Case cases[] = {
        {"fault",
         "<?xml version='1.0'?><methodResponse><fault><value><struct><member><name>faultCode</name>"
         "<value><int>1</int></value></member></struct></value></fault></methodResponse>",
         true},
        {"accepted",
         "<methodResponse><params><param><value><struct><member><name>flerror</name><value><boolean>0</"
         "boolean>"
         "</value></member></struct></value></param></params></methodResponse>",
         false},
        {"an HTML page mentioning a fault", "<html><body><fault></body></html>", false},
        {"empty", "", false},
    };
    // Only a methodResponse carrying a fault counts: a bare <fault> tag in HTML and an empty reply
    // are both not faults.
    for (const Case& c : cases) EXPECT_EQ(IsXmlRpcFault(c.reply), c.fault) << c.label;
}

// Python's own XML-RPC server, with and without the extended method.
class ExtendedPingPeer {
public:
    // mkstemp makes a unique record path; the descriptor is closed at once because only the path
    // is passed to the server. If no port line arrives within 15 seconds, url_ stays empty, and
    // each test checks for that before sending.
    explicit ExtendedPingPeer(bool extended) {
        char path[] = "/tmp/zq_extended_ping_XXXXXX";
        const int fd = mkstemp(path);
        close(fd);
        record_ = path;
        std::vector<std::string> argv = {ZQ_PYTHON, std::string(ZQ_FIXTURE_DIR) + "/xmlrpc_ping_server.py",
                                         record_};
        if (extended) argv.push_back("--extended");
        process_ = std::make_unique<test::ChildProcess>(argv);
        const auto port = process_->ReadLine(15s);
        if (port) url_ = "http://127.0.0.1:" + *port + "/RPC2";
    }
    // The record file is removed in the destructor body, which runs before process_ is destroyed.
    ~ExtendedPingPeer() { std::remove(record_.c_str()); }

    const std::string& url() const { return url_; }
    // Returns one string per line the server wrote, in the order it received the calls.
    std::vector<std::string> Records() const {
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string record_, url_;
    std::unique_ptr<test::ChildProcess> process_;
};

TEST(ExtendedPing, ServerThatKnowsIt) {
    ExtendedPingPeer peer(true);
    ASSERT_FALSE(peer.url().empty());
    const ExtendedPingResult result =
        SendExtendedPing(peer.url(), Sjis("日記"), "https://blog.example.jp/", "https://blog.example.jp/1",
                         "https://blog.example.jp/feed");
    EXPECT_TRUE(result.verdict.success) << result.reply;
    EXPECT_FALSE(result.fell_back);
    EXPECT_EQ(result.verdict.message, "Thanks for the extended ping.");
    EXPECT_EQ(peer.Records(),
              std::vector<std::string>{
                  R"({"extendedPing": ["日記", "https://blog.example.jp/", "https://blog.example.jp/1", )"
                  R"("https://blog.example.jp/feed"]})"});
}

// The server rejects the extended method, so the result is marked fell_back, and the record holds
// only the plain ping's two parameters.
TEST(ExtendedPing, ServerWithoutItGetsThePlainPing) {
    ExtendedPingPeer peer(false);
    ASSERT_FALSE(peer.url().empty());
    const ExtendedPingResult result =
        SendExtendedPing(peer.url(), Sjis("日記"), "https://blog.example.jp/", "https://blog.example.jp/1",
                         "https://blog.example.jp/feed");
    EXPECT_TRUE(result.verdict.success) << result.reply;
    EXPECT_TRUE(result.fell_back);
    EXPECT_EQ(result.verdict.message, "Thanks for the ping.");
    EXPECT_EQ(peer.Records(), std::vector<std::string>{R"(["日記", "https://blog.example.jp/"])"});

    // Without a feed the extended form has nothing to add: only the plain ping goes.
    const ExtendedPingResult plain = SendExtendedPing(peer.url(), "x", "https://s/", "", "");
    EXPECT_TRUE(plain.verdict.success);
    EXPECT_FALSE(plain.fell_back);
}

// Nothing listens on port 1, so sending fails without falling back, and the reason is the
// connection-failure text in its Sjis form.
TEST(ExtendedPing, DeadServerIsNoFault) {
    const ExtendedPingResult result =
        SendExtendedPing("http://127.0.0.1:1/RPC2", "x", "https://s/", "https://s/1", "https://s/feed");
    EXPECT_FALSE(result.verdict.success);
    EXPECT_FALSE(result.fell_back);
    EXPECT_EQ(result.reason, Sjis("接続できませんでした"));
}

}  // namespace
}  // namespace zq
