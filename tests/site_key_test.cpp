/*
 * Checks how a URL is reduced to keys that compare equal for one site or one server, and how hosts
 * convert between Unicode and punycode. SiteKey yields the site key, SameSite compares two
 * spellings, ServerKey keeps only what names a server, and HostToAscii and HostToUnicode convert
 * hosts. Every input first goes through Sjis, so the functions are run on the program's own text
 * rather than on raw UTF-8.
 */
#include "core/text/site_key.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/idna.h"
#include "platform/kept_text.h"

namespace zq {
namespace {

// The rows give the rules of the key. Scheme and host are lowercased. A default port (80 for http,
// 443 for https) is dropped, but https on 80 keeps :80. Trailing host dots, credentials and
// trailing slashes go. Path case and the query stay, IPv6 brackets stay, a non-ASCII host becomes
// punycode while a non-ASCII path stays text, and the empty URL gives the empty key.
TEST(SiteKey, OneKeyForEveryWayOfWritingASite) {
    struct Case {
        const char* url;  // UTF-8, turned into the program's text
        const char* key;  // UTF-8
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"  HTTP://Blog.Example.JP:80/  ", "http://blog.example.jp"},
        {"https://blog.example.jp:443", "https://blog.example.jp"},
        {"https://blog.example.jp:80/", "https://blog.example.jp:80"},
        {"http://blog.example.jp./", "http://blog.example.jp"},
        {"http://user:pw@blog.example.jp/", "http://blog.example.jp"},
        {"http://host/blog/", "http://host/blog"},
        {"http://host/blog", "http://host/blog"},
        {"http://host/blog//", "http://host/blog"},
        {"http://host/Blog/", "http://host/Blog"},
        {"http://host/?p=1", "http://host/?p=1"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"http://[::1]/", "http://[::1]"},
        {"http://ブログ.jp/", "http://xn--qckyd1c.jp"},
        {"http://ブログ.JP/日記/", "http://xn--qckyd1c.jp/日記"},
        {"http://xn--qckyd1c.jp", "http://xn--qckyd1c.jp"},
        {"blog.example.jp/", "blog.example.jp"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SiteKey(Sjis(c.url)), Sjis(c.key));
        // A key fed back in must come out unchanged, so a stored key can be passed wherever a URL
        // is expected.
        EXPECT_EQ(SiteKey(SiteKey(Sjis(c.url))), SiteKey(Sjis(c.url))) << "a key is its own key";
    }
}

TEST(SiteKey, HostsAreNotFoldedByteByByte) {
    // "グ" is 0x83 0x4F in CP932: folding the trail byte as ASCII made it "バ".
    EXPECT_FALSE(SameSite(Sjis("http://ブログ.jp"), Sjis("http://ブロバ.jp")));
    // A Unicode host and its punycode form are one site, with or without the trailing slash.
    EXPECT_TRUE(SameSite(Sjis("http://ブログ.jp/"), "http://xn--qckyd1c.jp"));
}

// Path, query, credentials and the host's trailing dot are dropped; scheme, lowercased host and
// any non-default port are kept; text that is no URL comes back as given.
TEST(SiteKey, OneServerKeyPerSchemeHostAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://ping.example/u/1", "http://ping.example"},
        {"HTTP://Ping.Example:80/u/2", "http://ping.example"},
        {"https://ping.example:443/rpc", "https://ping.example"},
        {"http://ping.example:8080/rpc", "http://ping.example:8080"},
        {"https://ping.example/rpc", "https://ping.example"},
        {"http://user:pw@ping.example./rpc?x", "http://ping.example"},
        {"http://[::1]:9000/rpc", "http://[::1]:9000"},
        {"http://[::1]/rpc", "http://[::1]"},
        {"http://ブログ.jp/ping", "http://xn--qckyd1c.jp"},
        {"http://xn--qckyd1c.jp/ping", "http://xn--qckyd1c.jp"},
        {"not a url", "not a url"},
    };
    for (const auto& [destination, server] : cases)
        EXPECT_EQ(ServerKey(Sjis(destination)), server) << destination;
}

// A host with a character CP932 lacks is kept in the program's text as references, which
// are ASCII: it is still an internationalised name.
TEST(SiteKey, AHostKeptAsReferencesIsAnInternationalisedName) {
    // Korean syllables have no CP932 code, so the stored text carries them as references; both
    // keys must still produce the punycode host.
    const std::string korean = Utf8ToStoredCp932("http://한국.kr/blog/");
    EXPECT_EQ(SiteKey(korean), "http://xn--3e0b707e.kr/blog");
    EXPECT_EQ(ServerKey(korean), "http://xn--3e0b707e.kr");
    EXPECT_EQ(SiteKey(Utf8ToStoredCp932("http://한국.kr")), "http://xn--3e0b707e.kr");
}

// HostToAscii lowercases, maps full-width letters and returns nullopt for a host it refuses;
// HostToUnicode hands back a label it cannot decode unchanged, as xn--zz.jp shows.
TEST(Idna, HostsBothWays) {
    EXPECT_EQ(HostToAscii("ブログ.jp"), "xn--qckyd1c.jp");
    EXPECT_EQ(HostToAscii("Ｂｌｏｇ.jp"), "blog.jp");  // full-width letters map to ASCII
    EXPECT_EQ(HostToAscii("Example.COM"), "example.com");
    EXPECT_EQ(HostToAscii("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(HostToAscii("a\xE2\x80\xAE"
                          "b.jp"),
              std::nullopt);  // a direction override
    EXPECT_EQ(HostToUnicode("xn--qckyd1c.jp"), "ブログ.jp");
    EXPECT_EQ(HostToUnicode("blog.example.jp"), "blog.example.jp");
    EXPECT_EQ(HostToUnicode("xn--zz.jp"), "xn--zz.jp");
}

}  // namespace
}  // namespace zq
