/*
 * Checks three address judgements used when announcing: which hosts count as private, how a URL is
 * split into scheme, authority, host, port and path, and whether a URL may be sent to a given
 * receiver. Every input goes through Sjis first, so the code sees hosts and paths in CP932, the
 * form the program stores them in. That way Japanese and full-width names are tested next to ASCII
 * ones. Each table is walked in a loop that names the failing input.
 */
#include "announce/address_safety.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

TEST(AddressSafety, PrivateHosts) {
    struct Case {
        const char* host;
        bool is_private;
    };
    const Case cases[] = {
        {"localhost", true},
        {"LOCALHOST.", true},
        {"blog.localhost", true},
        {"nas.local", true},
        {"build.internal", true},
        {"printer.home.arpa", true},
        {"intranet", true},
        {"", true},
        {"127.0.0.1", true},
        {"127.12.0.9", true},
        {"127.1", true},
        {"2130706433", true},
        {"0.0.0.0", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.32.0.1", false},
        {"192.168.0.10", true},
        {"192.169.0.10", false},
        {"169.254.169.254", true},
        {"100.64.0.1", true},
        {"100.128.0.1", false},
        {"8.8.8.8", false},
        {"::1", true},
        {"[::1]", true},
        {"::", true},
        {"fd00::1", true},
        {"fe80::1", true},
        {"::ffff:127.0.0.1", true},
        {"::ffff:8.8.8.8", false},
        {"2001:db8::1", false},
        {"example.com", false},
        {"blog.example.jp", false},
        {"localhost.example.com", false},
        // Japanese names, as the program holds them (CP932), are judged by their IDNA form.
        {"ブログ.jp", false},
        {"ブログ", true},
        {"ｎａｓ.ｌｏｃａｌ", true},
        {"ブログ．ｌｏｃａｌ", true},
        {"ＬＯＣＡＬＨＯＳＴ", true},
        {"ブログ．ｊｐ", false},
    };
    // Sjis turns the literal into CP932 before the check, and the host is streamed so a failing
    // row names itself.
    for (const Case& c : cases) EXPECT_EQ(IsPrivateHost(Sjis(c.host)), c.is_private) << c.host;
}

// The expected parts show the rules: scheme and host are lower-cased, a trailing dot is dropped,
// user info leaves the authority and IPv6 brackets leave the host. An empty path becomes "/", and
// query and fragment stay in the path. Other schemes, a missing scheme, an empty host and a
// non-numeric port are rejected.
TEST(AddressSafety, SplitUrl) {
    struct Case {
        const char* url;
        bool ok;
        UrlParts parts;
    };
    const Case cases[] = {
        {"https://Blog.Example.JP/a/b?c#d",
         true,
         {"https", "blog.example.jp", "blog.example.jp", "", "/a/b?c#d"}},
        {"http://user:pw@example.com:8080", true, {"http", "example.com:8080", "example.com", "8080", "/"}},
        {"http://[::1]:9000/x", true, {"http", "[::1]:9000", "::1", "9000", "/x"}},
        {"HTTP://example.com.?q", true, {"http", "example.com", "example.com", "", "/?q"}},
        // "グ" is 0x83 0x4F in CP932: lower-cased byte by byte, the host was "ブロバ.jp".
        {"http://ブログ.JP:8080/日記",
         true,
         {"http", "xn--qckyd1c.jp:8080", "xn--qckyd1c.jp", "8080", "/日記"}},
        {"http://ブロバ.jp/", true, {"http", "xn--ndkl3e.jp", "xn--ndkl3e.jp", "", "/"}},
        {"ftp://example.com/", false, {}},
        {"example.com/a", false, {}},
        {"http:///path", false, {}},
        {"http://example.com:80x/", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        UrlParts parts;
        // ASSERT ends the test on a wrong verdict, so no parts of a rejected URL are compared.
        ASSERT_EQ(SplitUrl(Sjis(c.url), parts), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(parts.scheme, c.parts.scheme);
        EXPECT_EQ(parts.authority, c.parts.authority);
        EXPECT_EQ(parts.host, c.parts.host);
        EXPECT_EQ(parts.port, c.parts.port);
        // Only the path is compared in CP932; scheme, authority, host and port come back as ASCII,
        // the host in its IDNA form.
        EXPECT_EQ(parts.path, Sjis(c.parts.path));
    }
    // A host CP932 cannot write is kept as references, whose "#" ends no host.
    UrlParts korean;
    // Utf8ToStoredCp932 rather than Sjis gives the stored form of text outside CP932, and the
    // fragment "#b" is still expected in the path.
    ASSERT_TRUE(SplitUrl(Utf8ToStoredCp932("http://한국.kr/a#b"), korean));
    EXPECT_EQ(korean.host, "xn--3e0b707e.kr");
    EXPECT_EQ(korean.path, "/a#b");
}

TEST(AddressSafety, PrivateUrlsStayWithPrivateReceivers) {
    struct Case {
        const char* url;
        const char* endpoint;
        bool may;
    };
    const Case cases[] = {
        {"https://blog.example.jp/1", "https://api.indexnow.org/indexnow", true},
        {"http://localhost:8080/1", "https://api.indexnow.org/indexnow", false},
        {"http://192.168.1.2/1", "http://rpc.pingomatic.com/", false},
        {"http://127.0.0.1:8080/1", "http://127.0.0.1:9000/indexnow", true},
        {"http://nas.local/1", "http://192.168.1.9/hub", true},
        {"https://blog.example.jp/1", "http://127.0.0.1:9000/indexnow", true},
        {"not a url", "http://127.0.0.1:9000/indexnow", false},
        {"https://blog.example.jp/1", "not a url", false},
        {"http://ブログ.jp/1", "https://api.indexnow.org/indexnow", true},
        {"http://ｎａｓ.ｌｏｃａｌ/1", "https://api.indexnow.org/indexnow", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaySendTo(Sjis(c.url), c.endpoint), c.may) << c.url << " -> " << c.endpoint;
}

}  // namespace
}  // namespace zq
