#include "core/text/site_key.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"
#include "platform/idna.h"

namespace zq {
namespace {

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
        EXPECT_EQ(SiteKey(SiteKey(Sjis(c.url))), SiteKey(Sjis(c.url))) << "a key is its own key";
    }
}

TEST(SiteKey, HostsAreNotFoldedByteByByte) {
    // "グ" is 0x83 0x4F in CP932: folding the trail byte as ASCII made it "バ".
    EXPECT_FALSE(SameSite(Sjis("http://ブログ.jp"), Sjis("http://ブロバ.jp")));
    EXPECT_TRUE(SameSite(Sjis("http://ブログ.jp/"), "http://xn--qckyd1c.jp"));
}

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
