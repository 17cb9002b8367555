#include "core/text/html_scrape.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"

namespace zq {
namespace {

struct ScrapeCase {
    const char* name;
    std::string page;
    std::string expected;
};

TEST(HtmlScrape, FindTitle) {
    const ScrapeCase cases[] = {
        {"AnyCaseWithAttributes", "<html><head><TITLE lang=ja> Blog </TITLE>", "Blog"},
        {"NoTitle", "<html><head></head><body>Title</body></html>", ""},
        {"Empty", "", ""},
        {"EmptyTitle", "<title></title>", ""},
        {"NotClosed", "<head><title>Diary", "Diary"},
        {"TagNameMustBeTitle", "<titles>x</titles><meta name=title><title>y</title>", "y"},
        {"IdeographicSpacesTrimmed", Sjis("<title>　日記 ＆ 雑記　</title>"), Sjis("日記 ＆ 雑記")},
        {"LineBreaksKept", "<title>\r\nBlog\r\n</title>", "\r\nBlog\r\n"},
        {"SpacesInsideTheTag", "< title >My Blog</title>", "My Blog"},
    };
    for (const ScrapeCase& c : cases) EXPECT_EQ(FindTitle(c.page), c.expected) << c.name;
}

TEST(HtmlScrape, FindFeedLink) {
    const ScrapeCase cases[] = {
        {"AfterAStylesheet",
         "<html><head><link rel=\"stylesheet\" href=\"style.css\">\n"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"rss.xml\"></head><body></body></html>",
         "rss.xml"},
        {"HrefBeforeRel", "<head><link href=\"http://example.jp/atom.xml\" rel=\"alternate\"></head><body>",
         "http://example.jp/atom.xml"},
        {"FirstAlternateOfAnyType",
         "<head><link rel=\"alternate\" type=\"application/atom+xml\" href=\"atom.xml\">"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"rss.xml\"></head><body>",
         "atom.xml"},
        {"OnlyInTheHead", "<head><title>t</title></head><body><link rel=\"alternate\" href=\"rss.xml\">", ""},
        {"EmptyHref", "<head><link rel=\"alternate\" href=\"\"></head><body>", ""},
        {"EmptyHrefThenAnother",
         "<head><link rel=\"alternate\" href=\"\"><link rel=\"alternate\" href=\"index.rdf\"></head><body>",
         "index.rdf"},
        {"NoBody", "<head><link rel=\"alternate\" href=\"rss.xml\"></head>", ""},
        {"StartsWithBody", "<body><link rel=\"alternate\" href=\"rss.xml\">", ""},
        {"SingleQuotedRel", "<head><link rel='alternate' href=\"rss.xml\"></head><body>", ""},
        // Taken up to the next double quote.
        {"UnquotedHref", "<head><link rel=\"alternate\" href=rss.xml type=\"x\"></head><body>",
         "rss.xml type="},
        // Other tags of the head are tested too once no link tag is left.
        {"AnyTagOfTheHead", "<head><a rel=\"alternate\" href=\"z.xml\"></head><body>", "z.xml"},
    };
    for (const ScrapeCase& c : cases) EXPECT_EQ(FindFeedLink(c.page), c.expected) << c.name;
}

}  // namespace
}  // namespace zq
