/*
 * Checks ResolveUrl against the reference-resolution examples of RFC 3986 and against feed links
 * found on ordinary pages. Each case is a table row of reference and expected absolute URL,
 * checked in a loop that prints the failing input. The second table also shows that a reference
 * comes back unchanged when the base is empty or has no scheme.
 */
#include "core/text/url.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

// The examples of RFC 3986 section 5.4, all against the base the RFC gives.
TEST(Url, ResolvesTheExamplesOfRfc3986) {
    const char* const base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        // 5.4.1 normal examples
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2 abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},  // the strict reading
    };
    // The reference is streamed into the failure message to name the failing row, since every row
    // reports from this one line.
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(ResolveUrl(base, reference), expected) << reference;
}

TEST(Url, FeedLinksAgainstTypicalPages) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"https://example.jp", "feed.xml", "https://example.jp/feed.xml"},
        {"https://example.jp/blog/", "Feeds/RSS.xml", "https://example.jp/blog/Feeds/RSS.xml"},
        {"https://example.jp/blog/index.html?page=2", "/atom.xml", "https://example.jp/atom.xml"},
        {"https://example.jp/blog/", "//cdn.example.jp/rss", "https://cdn.example.jp/rss"},
        {"https://example.jp/blog/", "http://other.jp/rss.xml", "http://other.jp/rss.xml"},
        // Without a usable base nothing can be resolved.
        {"", "rss.xml", "rss.xml"},
        {"example.jp/blog/", "rss.xml", "rss.xml"},
    };
    // Both base and reference are printed on failure, because the same reference appears in more
    // than one row.
    for (const Case& c : cases)
        EXPECT_EQ(ResolveUrl(c.base, c.reference), c.expected) << c.base << " " << c.reference;
}

}  // namespace
}  // namespace zq
