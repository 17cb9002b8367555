/*
 * Tests the XML-RPC weblogUpdates.ping client. BuildPingRequest cleans and escapes the site name
 * and URL into a methodCall document, PostXml sends it as an HTTP/1.0 POST and returns the reply
 * or an empty string with a reason, and JudgeReply reads success and a message from the reply. The
 * peers are a Python XML-RPC server that records the arguments it receives, in-process httplib
 * servers with fixed bodies, redirects and oversize or chunked replies, and a server that never
 * answers. A RequestSlot shared between threads lets another thread cut a post in flight, and the
 * threading tests check that a cut ends the post quickly and never leaves half a reply.
 */
#include "ping/xmlrpc_ping.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "ping/ping_failure.h"
#include "platform/code_page.h"
#include "platform/http_client.h"
#include "platform/user_agent.h"
#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/silent_server.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A cut must end the post within 100 ms; the margin covers a loaded machine and the
// sanitizer builds, and is still far below any time-out that could end it instead.
constexpr auto kCutBound = 500ms;

// Envelope shared by every ping document, so most cases spell out only their params.
const std::string kHead =
    "<?xml version='1.0' encoding='utf-8'?><methodCall><methodName>weblogUpdates.ping</methodName><params>";
const std::string kTail = "</params></methodCall>";

// Cleaning rules shown by the cases: '&' is escaped before '<' and '>', so entity text is sent
// literally. Quotes are left alone. CR, LF, NUL and other C0 controls are removed, but DEL (0x7f)
// is kept. An empty URL drops the second param entirely, while an empty name keeps an empty first
// value.
TEST(PingDocument, BuildPingRequest) {
    struct Case {
        const char* label;
        std::string name;
        std::string url;
        std::string document;
    };
    const Case cases[] = {
        {"markup in the name", "x<1>y", "u",
         "<?xml version='1.0' encoding='utf-8'?><methodCall><methodName>weblogUpdates.ping</methodName>"
         "<params><param><value>x&lt;1&gt;y</value></param><param><value>u</value></param></params>"
         "</methodCall>"},
        {"empty URL: one parameter", "name", "", kHead + "<param><value>name</value></param>" + kTail},
        {"empty name: empty first value", "", "u",
         kHead + "<param><value></value></param><param><value>u</value></param>" + kTail},
        {"CR LF removed", "a\r\nb", "u",
         kHead + "<param><value>ab</value></param><param><value>u</value></param>" + kTail},
        {"lone CR and LF removed", "a\rb\nc\r", "u\n",
         kHead + "<param><value>abc</value></param><param><value>u</value></param>" + kTail},
        {"LF before CR LF", "a\n\r\nb", "u",
         kHead + "<param><value>ab</value></param><param><value>u</value></param>" + kTail},
        {"ampersand escaped", "Tom & Jerry", "http://e/?a=1&b=2",
         kHead +
             "<param><value>Tom &amp; "
             "Jerry</value></param><param><value>http://e/?a=1&amp;b=2</value></param>" +
             kTail},
        {"entity text is sent as text", "&amp; &lt;", "u",
         kHead + "<param><value>&amp;amp; &amp;lt;</value></param><param><value>u</value></param>" + kTail},
        {"ampersand escaped once, before the brackets", "<&>", "u",
         kHead + "<param><value>&lt;&amp;&gt;</value></param><param><value>u</value></param>" + kTail},
        {"quotes unchanged", "say \"hi\" it's", "u",
         kHead + "<param><value>say \"hi\" it's</value></param><param><value>u</value></param>" + kTail},
        // Any of them makes the document ill-formed, and the server refuses the ping.
        {"C0 control characters removed", std::string("a\x01\x08\x0b\x0c\x1a\x1f", 7) + "b\x7f", "u\x1b",
         kHead + "<param><value>ab\x7f</value></param><param><value>u</value></param>" + kTail},
        {"NUL removed", std::string("a\0b", 3), "u",
         kHead + "<param><value>ab</value></param><param><value>u</value></param>" + kTail},
        {"Japanese name in UTF-8", Sjis("ソフト表示の日記"), "http://example.jp/",
         kHead +
             "<param><value>ソフト表示の日記</value></param><param><value>http://example.jp/</value></"
             "param>" +
             kTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(BuildPingRequest(c.name, c.url), c.document);
    }
}

// Fields are split at TAB, and a final TAB ends a field rather than starting an empty one. So
// "a\t" gives one param, "\t" gives one empty param, "\t\tb" gives three, and "" gives none.
TEST(PingDocument, ParametersAndEnvelope) {
    struct Case {
        std::string fields;
        std::string params;
    };
    const Case cases[] = {
        {"a\tb\tc",
         "<param><value>a</value></param><param><value>b</value></param><param><value>c</value></param>"},
        {"a\t", "<param><value>a</value></param>"},
        {"\t", "<param><value></value></param>"},
        {"\t\tb",
         "<param><value></value></param><param><value></value></param><param><value>b</value></param>"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        EXPECT_EQ(EncodeXmlRpcParams(c.fields), c.params);
    }
    EXPECT_EQ(
        WrapMethodCall("m.n", "P"),
        "<?xml version='1.0' encoding='utf-8'?><methodCall><methodName>m.n</methodName><params>P</params>"
        "</methodCall>");
}

// The boolean must read 0 once line breaks are gone, so " 0" or "0 " fails. The message member's
// text is trimmed of spaces, tabs and ideographic spaces; without one, the message is the reply's
// text with tags removed. The cleaned reply loses line breaks and the tabs starting a line, but
// keeps spaces and ideographic spaces.
TEST(JudgeReply, Verdicts) {
    struct Case {
        const char* label;
        std::string reply;
        bool success;
        std::string message;
        std::string cleaned;
    };
    const Case cases[] = {
        {"success with message",
         "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param><value><struct>\r\n"
         "<member><name>flerror</name><value><boolean>0</boolean></value></member>\r\n"
         "<member><name>message</name><value><string>Thanks for the ping.</string></value></member>\r\n"
         "</struct></value></param></params></methodResponse>\r\n",
         true, "Thanks for the ping.",
         "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
         "<member><name>flerror</name><value><boolean>0</boolean></value></member>"
         "<member><name>message</name><value><string>Thanks for the ping.</string></value></member>"
         "</struct></value></param></params></methodResponse>"},
        {"flerror only",
         "<methodResponse><params><param><value><struct><member><name>flerror</name>"
         "<value><boolean>0</boolean></value></member></struct></value></param></params></methodResponse>",
         true, "flerror0",
         "<methodResponse><params><param><value><struct><member><name>flerror</name>"
         "<value><boolean>0</boolean></value></member></struct></value></param></params></methodResponse>"},
        {"refused with message",
         "<struct><member><name>flerror</name><value><boolean>1</boolean></value></member>"
         "<member><name>message</name><value>Ping refused: too frequent</value></member></struct>",
         false, "Ping refused: too frequent",
         "<struct><member><name>flerror</name><value><boolean>1</boolean></value></member>"
         "<member><name>message</name><value>Ping refused: too frequent</value></member></struct>"},
        {"several lines indented with TABs",
         "<struct>\n\t<member>\n\t\t<name>flerror</name>\n\t\t<value><boolean>\n0\n</boolean></value>\n\t</"
         "member>\n"
         "\t<member>\n\t\t<name>message</name>\n\t\t<value>\n\t\t\tOK\n\t\t</value>\n\t</member>\n</struct>",
         true, "OK",
         "<struct><member><name>flerror</name><value><boolean>0</boolean></value></member>"
         "<member><name>message</name><value>OK</value></member></struct>"},
        {"space before the 0", "<value><boolean>\n 0\n</boolean></value>", false, "0",
         "<value><boolean> 0</boolean></value>"},
        {"space after the 0", "<value><boolean>\n0 \n</boolean></value>", false, "0",
         "<value><boolean>0 </boolean></value>"},
        {"Japanese message, ideographic spaces trimmed",
         Sjis("<boolean>0</boolean><name>message</name><value>　受け付けました　</value>"), true,
         Sjis("受け付けました"),
         Sjis("<boolean>0</boolean><name>message</name><value>　受け付けました　</value>")},
        {"lone CR and LF", "<boolean>0</boolean>\r<name>message</name>a\r\nb\nc", true, "abc",
         "<boolean>0</boolean><name>message</name>abc"},
        {"HTML error page", "<html><body><h1>Not Found</h1></body></html>", false, "Not Found",
         "<html><body><h1>Not Found</h1></body></html>"},
        {"empty reply", "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const PingVerdict verdict = JudgeReply(c.reply);
        EXPECT_EQ(verdict.success, c.success);
        EXPECT_EQ(verdict.message, c.message);
        EXPECT_EQ(verdict.cleaned_reply, c.cleaned);
    }
}

// The real peer: Python's own XML-RPC server records the arguments of every ping.
class PostXmlToPython : public ::testing::Test {
protected:
    // mkstemp gives a unique file for the child to write records into. The descriptor is closed at
    // once because only the server writes the file. The server's first output line is its port,
    // awaited for up to 15 s.
    void SetUp() override {
        char path[] = "/tmp/zq_ping_record_XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        record_path_ = path;
        server_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            ZQ_PYTHON, std::string(ZQ_FIXTURE_DIR) + "/xmlrpc_ping_server.py", record_path_});
        const auto port = server_->ReadLine(15s);
        ASSERT_TRUE(port.has_value()) << "the Python ping server did not start";
        url_ = "http://127.0.0.1:" + *port + "/RPC2";
    }
    // The server is released before its record file is removed. The empty check covers SetUp
    // failing before a path was stored.
    void TearDown() override {
        server_.reset();
        if (!record_path_.empty()) std::remove(record_path_.c_str());
    }

    // Reads the whole file and keeps only the last line, so each call sees the most recent ping's
    // record, or an empty string if none was written.
    std::string LastRecord() const {
        std::ifstream in(record_path_, std::ios::binary);
        std::string line, last;
        while (std::getline(in, line)) last = line;
        return last;
    }

    std::string record_path_;
    std::string url_;
    std::unique_ptr<test::ChildProcess> server_;
};

// A real XML-RPC parser must undo the escaping exactly: the recorded arguments equal the original
// text, line breaks removed, and an empty URL leaves a single argument.
TEST_F(PostXmlToPython, ArgumentsArriveIntact) {
    struct Case {
        std::string name;
        std::string url;
        std::string received;  // as the server recorded it, in JSON
    };
    const Case cases[] = {
        {Sjis("ソフト表示の日記"), "http://example.jp/blog/",
         R"(["ソフト表示の日記", "http://example.jp/blog/"])"},
        {"Tom & Jerry <3>", "http://example.com/?a=1&b=2",
         R"(["Tom & Jerry <3>", "http://example.com/?a=1&b=2"])"},
        {"", "http://example.com/", R"(["", "http://example.com/"])"},
        {"a\r\nb\nc\rd", "http://example.com/", R"(["abcd", "http://example.com/"])"},
        {"only a name", "", R"(["only a name"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        const std::string reply = PostXml(url_, BuildPingRequest(c.name, c.url));
        EXPECT_EQ(LastRecord(), c.received);
        const PingVerdict verdict = JudgeReply(reply);
        EXPECT_TRUE(verdict.success) << reply;
        EXPECT_EQ(verdict.message, "Thanks for the ping.");
    }
}

// What the local servers send, with LF line ends.
const std::string kSuccessBody =
    "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value><struct><member><name>flerror</name>"
    "<value><boolean>0</boolean></value></member><member><name>message</name><value>Thanks</value></member>"
    "</struct></value></param></params></methodResponse>\n";
// kSuccessBody as PostXml returns it, with its LF characters removed.
const std::string kSuccessReply =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member><name>flerror</name>"
    "<value><boolean>0</boolean></value></member><member><name>message</name><value>Thanks</value></member>"
    "</struct></value></param></params></methodResponse>";

void Reply(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/xml");
}

// Expected reason for an unfollowed redirect. When the location is empty, both it and its leading
// space are left out, as PingFailureReason does for a redirect with no Location.
std::string Moved(int status, const std::string& location) {
    return Sjis("別のURLへ転送されたため送りませんでした (HTTP ") + std::to_string(status) +
           (location.empty() ? "" : " " + location) + Sjis(")。送信先のURLを転送先に直してください");
}

TEST(PostXml, RepliesOfLocalServers) {
    const std::string fault_body =
        "<?xml "
        "version='1.0'?>\n<methodResponse>\n<fault>\n<value><struct>\n<member>\n<name>faultCode</name>\n"
        "<value><int>1</int></value>\n</member>\n<member>\n<name>faultString</name>\n"
        "<value><string>method not found</string></value>\n</member>\n</struct></value>\n</fault>\n"
        "</methodResponse>\n";
    const std::string refused_body =
        "<methodResponse>\r\n<params><param><value><struct><member><name>flerror</name>"
        "<value><boolean>1</boolean></value></member>\r\n<member><name>message</name><value>Too many "
        "pings</value>"
        "</member></struct></value></param></params></methodResponse>\r\n";
    const std::string japanese_body =
        "<methodResponse><params><param><value><struct>\n<member><name>flerror</name><value><boolean>0</"
        "boolean>"
        "</value></member>\n<member><name>message</name><value>ご協力ありがとうございます</value></member>\n"
        "</struct></value></param></params></methodResponse>";
    // "受付" in EUC-JP: bytes that are no UTF-8.
    const std::string euc_jp_body =
        "<methodResponse><params><param><value><struct><member><name>flerror</name><value><boolean>0</"
        "boolean>"
        "</value></member><member><name>message</name><value>\xbc\xf5\xc9\xd5</value></member></struct></"
        "value>"
        "</param></params></methodResponse>";
    // Padded with spaces to exactly kMaxPingReplyBytes, which must still be accepted and judged a
    // success. One more byte makes over_limit, which must be refused.
    std::string at_limit = kSuccessReply;
    at_limit.resize(kMaxPingReplyBytes, ' ');
    const std::string over_limit = at_limit + " ";

    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/ok",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 200, kSuccessBody); });
        s.Post("/fault",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 200, fault_body); });
        s.Post("/refused",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 200, refused_body); });
        s.Post("/404",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 404, kSuccessBody); });
        s.Post("/500",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 500, kSuccessBody); });
        s.Post("/japanese",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 200, japanese_body); });
        s.Post("/euc-jp",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 200, euc_jp_body); });
        s.Post("/at-limit",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 200, at_limit); });
        s.Post("/over-limit",
               [&](const httplib::Request&, httplib::Response& res) { Reply(res, 200, over_limit); });
        // Without a declared length the size shows only while the body arrives.
        s.Post("/over-limit-chunked", [&](const httplib::Request&, httplib::Response& res) {
            // Pieces of at most 64 KiB with no Content-Length, so the client can only count bytes
            // as they arrive. The stream ends when offset plus n reaches the full size.
            res.set_chunked_content_provider("text/xml", [&](size_t offset, httplib::DataSink& sink) {
                const size_t n = std::min<size_t>(64 << 10, over_limit.size() - offset);
                sink.write(over_limit.data() + offset, n);
                if (offset + n == over_limit.size()) sink.done();
                return true;
            });
        });
        // /hop/n redirects to /hop/n-1 until n is 0. The client must stop at the first 302, so
        // /hop/1 yields a reason naming /hop/0.
        s.Post(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n == 0)
                Reply(res, 200, kSuccessBody);
            else
                res.set_redirect("/hop/" + std::to_string(n - 1), 302);
        });
        // A redirect to another scheme must also be reported, not followed.
        s.Post("/to-file", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd", 302);
        });
    });

    struct Case {
        const char* label;
        std::string url;
        std::string reply;
        bool success;
        std::string message;
        // Why the reply is empty; a reason ending in " (" is followed by libcurl's own words.
        std::string reason;
    };
    // Reason prefix for failures the client does not classify further. Cases using it accept any
    // wording from libcurl after the parenthesis.
    const std::string other = Sjis("通信できませんでした (");
    // 404 and 500 give an empty reply whatever the body. EUC-JP bytes are rejected as not UTF-8.
    // file: and ftp: URLs are not sent. A URL of only spaces or ideographic spaces gives an empty
    // reply and an empty reason. The "/refused" case shows PostXml drops LF but keeps CR.
    const Case cases[] = {
        {"accepted", server.Url("/ok"), kSuccessReply, true, "Thanks", ""},
        {"XML-RPC fault", server.Url("/fault"),
         "<?xml version='1.0'?><methodResponse><fault><value><struct><member><name>faultCode</name>"
         "<value><int>1</int></value></member><member><name>faultString</name>"
         "<value><string>method not "
         "found</string></value></member></struct></value></fault></methodResponse>",
         false, "faultCode1faultStringmethod not found", ""},
        {"flerror 1, CR kept in the reply", server.Url("/refused"),
         "<methodResponse>\r<params><param><value><struct><member><name>flerror</name>"
         "<value><boolean>1</boolean></value></member>\r<member><name>message</name><value>Too many "
         "pings</value>"
         "</member></struct></value></param></params></methodResponse>\r",
         false, "Too many pings", ""},
        {"404 whatever the body", server.Url("/404"), "", false, "", "HTTP 404"},
        {"500 whatever the body", server.Url("/500"), "", false, "", "HTTP 500"},
        {"Japanese message in UTF-8", server.Url("/japanese"),
         Sjis(
             "<methodResponse><params><param><value><struct><member><name>flerror</name><value><boolean>0</"
             "boolean>"
             "</value></member><member><name>message</name><value>ご協力ありがとうございます</value></member>"
             "</struct></value></param></params></methodResponse>"),
         true, Sjis("ご協力ありがとうございます"), ""},
        {"EUC-JP reply is no UTF-8", server.Url("/euc-jp"), "", false, "", NotTextReason()},
        {"reply of exactly 1 MiB", server.Url("/at-limit"), at_limit, true, "Thanks", ""},
        {"reply over 1 MiB", server.Url("/over-limit"), "", false, "", Sjis("応答が大きすぎます")},
        {"reply over 1 MiB in chunks", server.Url("/over-limit-chunked"), "", false, "",
         Sjis("応答が大きすぎます")},
        // A redirect is not followed: the user is told where it points.
        {"redirect", server.Url("/hop/1"), "", false, "", Moved(302, server.Url("/hop/0"))},
        {"redirect to file:", server.Url("/to-file"), "", false, "", Moved(302, "file:///etc/passwd")},
        {"file: URL", "file:///etc/passwd", "", false, "", other},
        {"ftp: URL", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/", "", false, "", other},
        {"ping URL of spaces only", "   ", "", false, "", ""},
        {"ping URL of ideographic spaces only", Sjis("　 　"), "", false, "", ""},
    };
    // One document for every case, since no route here looks at the body.
    const std::string document = BuildPingRequest("site", "http://example.com/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts non-empty so a case expecting an empty reason proves PostXml wrote it.
        std::string reason = "not set";
        const std::string reply = PostXml(c.url, document, nullptr, &reason);
        EXPECT_EQ(reply, c.reply);
        // For a prefix ending in " (", the reason must start with the prefix and be at least two
        // characters longer, so libcurl's words after it are not empty.
        if (c.reason.size() >= 2 && c.reason.compare(c.reason.size() - 2, 2, " (") == 0) {
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
            EXPECT_GT(reason.size(), c.reason.size() + 1) << reason;
        } else {
            EXPECT_EQ(reason, c.reason);
        }
        const PingVerdict verdict = JudgeReply(reply);
        EXPECT_EQ(verdict.success, c.success);
        EXPECT_EQ(verdict.message, c.message);
    }
}

// What the server saw of the last ping.
struct Seen {
    // The handler records on a server thread while the test reads on its own thread, so both sides
    // lock this.
    std::mutex mutex;
    int requests = 0;
    std::string method, target, version, body, content_type, content_length, user_agent;
    bool has_expect = false;

    void Record(const httplib::Request& req) {
        std::lock_guard lock(mutex);
        ++requests;
        method = req.method;
        target = req.path;
        version = req.version;
        body = req.body;
        content_type = req.get_header_value("Content-Type");
        content_length = req.get_header_value("Content-Length");
        user_agent = req.get_header_value("User-Agent");
        // Only whether the header is present matters.
        has_expect = req.has_header("Expect");
    }
};

// The request must be HTTP/1.0, carry the document byte for byte with a matching Content-Length,
// use text/xml and the program's user agent, and have no Expect header.
TEST(PostXml, RequestIsAnHttp10PostOfTheDocument) {
    Seen seen;
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Post("/RPC2", [&](const httplib::Request& req, httplib::Response& res) {
            seen.Record(req);
            Reply(res, 200, kSuccessBody);
        });
    });
    // Long enough that an HTTP/1.1 client would ask "Expect: 100-continue".
    const std::string document =
        BuildPingRequest(Sjis("日記") + std::string(2000, 'n'), "http://example.jp/");
    EXPECT_EQ(PostXml(server.Url("/RPC2"), document), kSuccessReply);
    // Locked before reading, because the handler's writes happen on the server thread.
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.requests, 1);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.version, "HTTP/1.0");
    EXPECT_EQ(seen.body, document);
    EXPECT_EQ(seen.content_length, std::to_string(document.size()));
    EXPECT_EQ(seen.content_type, "text/xml");
    EXPECT_EQ(seen.user_agent, ProgramUserAgent());
    EXPECT_FALSE(seen.has_expect);
}

// A ping is not sent again where a redirect points (the ping URL may carry a member's
// identity, and the body would go twice): the redirect is the answer, and the reason
// names the new address for the user to correct.
TEST(PostXml, ARedirectIsAnsweredNotFollowed) {
    Seen seen;
    test::LocalHttpServer server([&](httplib::Server& s) {
        s.Post(R"(/moved/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/RPC2", std::stoi(req.matches[1]));
        });
        s.Post("/RPC2", [&](const httplib::Request& req, httplib::Response& res) {
            seen.Record(req);
            Reply(res, 200, kSuccessBody);
        });
    });
    const std::string document = BuildPingRequest("site", "http://example.com/");
    // Each redirect code must give an empty reply, a reason naming the absolute Location, and a
    // failure of kind HttpStatus carrying that code.
    for (const int code : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(code);
        std::string reason;
        PostFailure failure;
        EXPECT_EQ(PostXml(server.Url("/moved/" + std::to_string(code)), document, nullptr, &reason, &failure),
                  "");
        EXPECT_EQ(reason, Moved(code, server.Url("/RPC2")));
        EXPECT_EQ(failure.kind, RequestOutcome::HttpStatus);
        EXPECT_EQ(failure.http_status, code);
    }
    std::lock_guard lock(seen.mutex);
    // No request reached /RPC2 for any of the five codes, so the body was never sent twice.
    EXPECT_EQ(seen.requests, 0);
}

TEST(PostXml, NobodyListeningIsNoConnection) {
    std::string reason;
    // test::ClosedPort supplies the port, so the refusal must map to the no-connection words, not
    // the generic ones.
    const std::string url = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/RPC2";
    EXPECT_EQ(PostXml(url, BuildPingRequest("site", "http://example.com/"), nullptr, &reason), "");
    EXPECT_EQ(reason, Sjis("接続できませんでした"));
}

// Ok with 200 gives no reason, 302 gives the redirect words without a location, and other statuses
// give "HTTP n". Cancelled and Stopped share one wording whatever the status. A TimedOut failure
// shows its limit in seconds, or generic words when the limit is 0. Any other error text is
// trimmed and put in parentheses, or left out with them when empty.
TEST(PingFailureReason, WordsForEachWayAPostFails) {
    using Outcome = HttpResponse::Outcome;
    using Failure = HttpResponse::Failure;
    struct Case {
        const char* label;
        Outcome outcome;
        long status;
        Failure failure;
        long limit;
        std::string error;
        std::string reason;
    };
    const Case cases[] = {
        {"answer", Outcome::Ok, 200, Failure::Other, 0, "", ""},
        {"redirect, not followed", Outcome::Ok, 302, Failure::Other, 0, "", Moved(302, "")},
        {"not found", Outcome::Ok, 404, Failure::Other, 0, "", "HTTP 404"},
        {"server error", Outcome::Ok, 503, Failure::Other, 0, "", "HTTP 503"},
        {"cut by Stop", Outcome::Cancelled, 0, Failure::Other, 0, "cancelled", Sjis("中止しました")},
        {"stopped", Outcome::Stopped, 200, Failure::Other, 0, "stopped", Sjis("中止しました")},
        {"too long", Outcome::TooLarge, 200, Failure::Other, 0, "x", Sjis("応答が大きすぎます")},
        {"refused", Outcome::Failed, 0, Failure::NoConnection, 0, "x", Sjis("接続できませんでした")},
        {"unknown host", Outcome::Failed, 0, Failure::NoHost, 0, "x", Sjis("サーバが見つかりません")},
        {"stall limit", Outcome::Failed, 0, Failure::TimedOut, 30, "x", Sjis("応答がありません (30秒)")},
        {"connect limit", Outcome::Failed, 0, Failure::TimedOut, 15, "x", Sjis("応答がありません (15秒)")},
        {"a limit not named", Outcome::Failed, 0, Failure::TimedOut, 0, "x",
         Sjis("応答がありません (時間切れ)")},
        {"anything else", Outcome::Failed, 0, Failure::Other, 0, " SSL certificate problem ",
         Sjis("通信できませんでした (SSL certificate problem)")},
        {"anything else, no words", Outcome::Failed, 0, Failure::Other, 0, "", Sjis("通信できませんでした")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HttpResponse response;
        response.outcome = c.outcome;
        response.status = c.status;
        response.failure = c.failure;
        response.time_limit_s = c.limit;
        response.error = c.error;
        EXPECT_EQ(PostFailureReason(response), c.reason);
    }
}

// A reply containing a methodResponse, even a fault, has no reason here. Other non-blank text is
// not XML-RPC, and a reply of only spaces, CR and ideographic spaces counts as empty.
TEST(PingFailureReason, RepliesThatAreNoXmlRpc) {
    struct Case {
        const char* label;
        std::string reply;
        std::string reason;
    };
    const Case cases[] = {
        {"method response", "<?xml version='1.0'?><methodResponse><fault/></methodResponse>", ""},
        {"HTML page", "<html><body>It works!</body></html>", Sjis("XML-RPCの応答ではありません")},
        {"plain text", "OK", Sjis("XML-RPCの応答ではありません")},
        {"blank", Sjis(" \r　"), Sjis("応答が空です")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReplyFailureReason(c.reply), c.reason);
    }
}

// test::SilentServer receives the request but never answers, so only the cut can end the sender's
// post.
TEST(PostXmlThreads, CutEndsThePostAtOnce) {
    test::SilentServer server;
    RequestSlot slot;
    std::string reply = "not returned";
    std::string reason;
    Clock::time_point returned;
    std::thread sender([&] {
        reply = PostXml(server.Url("/RPC2"), BuildPingRequest("site", "http://example.com/"), &slot, &reason);
        returned = Clock::now();
    });
    // Cut once the request has arrived and the client waits for the answer.
    const auto deadline = Clock::now() + 5s;
    while (server.bytes_received() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GT(server.bytes_received(), 0u);
    const auto cut = Clock::now();
    // True here because a request is in the slot at the time of the cut.
    EXPECT_TRUE(slot.Cut());
    sender.join();
    EXPECT_EQ(reply, "");
    EXPECT_EQ(reason, Sjis("中止しました"));
    // Measured from just before the cut to the sender's return, which must stay under kCutBound.
    EXPECT_LT(returned - cut, kCutBound);
    // The slot is empty again: a later Stop finds nothing to cut.
    EXPECT_FALSE(slot.Cut());
}

// A stopper cuts every 200 µs during 30 pings, so cuts land before, during and after posts. Each
// reply must be either empty or the whole success reply.
TEST(PostXmlThreads, CutsRacingWithPings) {
    test::LocalHttpServer server([](httplib::Server& s) {
        s.Post("/RPC2",
               [](const httplib::Request&, httplib::Response& res) { Reply(res, 200, kSuccessBody); });
    });
    RequestSlot slot;
    // Atomic because the main thread writes it and the stopper thread reads it.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done.load()) {
            slot.Cut();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const std::string document = BuildPingRequest("site", "http://example.com/");
    for (int i = 0; i < 30; ++i) {
        const std::string reply = PostXml(server.Url("/RPC2"), document, &slot);
        // Cut or not, never half a reply.
        if (!reply.empty()) {
            EXPECT_EQ(reply, kSuccessReply);
        }
    }
    // Set only after the last ping, so the stopper keeps cutting through all 30 posts before join
    // ends it.
    done = true;
    stopper.join();
}

}  // namespace
}  // namespace zq
