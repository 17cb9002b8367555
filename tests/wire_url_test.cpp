#include "platform/wire_url.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace zq {
namespace {

TEST(WireUrl, HostInItsIdnaFormTheRestEscapedAsUtf8) {
    struct Case {
        const char* url;   // UTF-8, turned into the program's text
        const char* wire;  // what goes out
    };
    const Case cases[] = {
        {"http://ブログ.jp/日記?q=日#見出し",
         "http://xn--qckyd1c.jp/%E6%97%A5%E8%A8%98?q=%E6%97%A5#%E8%A6%8B%E5%87%BA%E3%81%97"},
        {"http://ブログ.JP:8080/", "http://xn--qckyd1c.jp:8080/"},
        {"https://ブログ.jp", "https://xn--qckyd1c.jp"},
        {"https://ブログ.jp?p=1", "https://xn--qckyd1c.jp?p=1"},
        // An ASCII host goes out as written.
        {"http://Blog.Example.JP/A B\"<>", "http://Blog.Example.JP/A%20B%22%3C%3E"},
        // What is escaped already stays so, a stray "%" too.
        {"http://blog.example.jp/%E6%97%A5/%93%FA?a=%2F&b=100%",
         "http://blog.example.jp/%E6%97%A5/%93%FA?a=%2F&b=100%"},
        {"http://ユーザー:pw@blog.example.jp/",
         "http://%E3%83%A6%E3%83%BC%E3%82%B6%E3%83%BC:pw@blog.example.jp/"},
        {"http://[::1]:8080/日", "http://[::1]:8080/%E6%97%A5"},
        // A character CP932 lacks, kept as a reference, goes out as itself.
        {"http://blog.example.jp/&#9825;", "http://blog.example.jp/%E2%99%A1"},
        {"日記/a b", "%E6%97%A5%E8%A8%98/a%20b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(WireUrl(Sjis(c.url)), c.wire);
        // What goes out is ASCII and goes out again unchanged.
        EXPECT_EQ(WireUrl(WireUrl(Sjis(c.url))), c.wire);
    }
}

TEST(WireUrl, TheUserReadsTheUnicodeHost) {
    EXPECT_EQ(ShownHost("xn--qckyd1c.jp"), Sjis("ブログ.jp"));
    EXPECT_EQ(ShownHost("blog.example.jp"), "blog.example.jp");
}

}  // namespace
}  // namespace zq
