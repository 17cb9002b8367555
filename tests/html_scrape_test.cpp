/*
 * Tests the HTML scraping helpers: FindTitle returns a page's title text, DecodeMarkupText
 * resolves CDATA sections and character references, FindFeedLink picks a feed link from the page
 * head and resolves it against the page URL, and TagAttribute reads one attribute from a tag's
 * attribute text. Most tests are tables: each row goes through the function, and its name is
 * attached to any failure. Expected strings with Japanese text are built with Sjis, so they are
 * compared byte for byte in the program's CP932 encoding.
 */
#include "core/text/html_scrape.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/markup.h"
#include "platform/code_page.h"

namespace zq {
namespace {

// One table row: page is the input and expected is the exact output, where an empty string means
// nothing was found; name only labels a failing row.
struct ScrapeCase {
    const char* name;
    std::string page;
    std::string expected;
};

TEST(HtmlScrape, FindTitle) {
    // Taken together, the rows give FindTitle's rules. The tag name is matched in any case but
    // must be exactly "title", and attributes or spaces inside the tag are allowed. Spaces around
    // the value are trimmed, ideographic ones too, but line breaks are kept. Titles inside
    // comments or CDATA are skipped. References are decoded, while unknown entities and characters
    // CP932 lacks are kept as written. A title that is never closed runs to the end of the page.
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
        {"TagWithoutItsEnd", "<title", ""},
        // The value keeps the case it was written in.
        {"CaseKept", "<HTML><HEAD><TITLE>My Blog</TITLE>", "My Blog"},
        {"Cdata", "<rss><channel><title><![CDATA[ Tom & Jerry <3 ]]></title>", "Tom & Jerry <3"},
        {"CdataAmongText", "<title>a<![CDATA[<b>]]>c</title>", "a<b>c"},
        {"Entities", "<title>Q&amp;A &lt;tips&gt; &quot;1&quot; &apos;2&#39;</title>",
         "Q&A <tips> \"1\" '2'"},
        {"NumericReferences", "<title>&#26085;&#x8A18;&#X3042;</title>", Sjis("日記あ")},
        {"NoBreakSpacesAreSpaces", "<title>&nbsp;A&nbsp;B&#160;</title>", "A B"},
        {"MissingCharacterKeptAsItsReference", "<title>&#xD55C;&#x1F600;!</title>", "&#54620;&#128512;!"},
        {"UnknownEntityKept", "<title>a &copy; b & c</title>", "a &copy; b & c"},
        {"CommentedOutTitleSkipped", "<!-- <title>old</title> --><title>new</title>", "new"},
        {"TitleInsideCdataIsText", "<description><![CDATA[<title>x</title>]]></description><title>y</title>",
         "y"},
        {"UnclosedQuoteIgnored", "<meta content=\"a><title>t</title>", "t"},
    };
    // Streaming c.name into the failure message tells which row failed, since all rows share one
    // EXPECT.
    for (const ScrapeCase& c : cases) EXPECT_EQ(FindTitle(c.page), c.expected) << c.name;
}

// A "]" can be the second byte of a CP932 character: it must not end a CDATA section.
TEST(HtmlScrape, DecodeMarkupTextStepsOverDoubleByteCharacters) {
    // Trace: inside the CDATA section the raw bytes "ソ]>x" are copied until the "]]>" that closes
    // it, then the "&amp;" outside it decodes to "&".
    const std::string text = "<![CDATA[" + Sjis("ソ") + "]>x]]>&amp;";
    // The expectations below rely on this two-byte form, so the test stops here if the conversion
    // gives other bytes.
    ASSERT_EQ(Sjis("ソ")[1], '\\');                                 // the classic trail byte
    const std::string with_bracket_trail = "<![CDATA[\x81]]>x]]>";  // 0x81 0x5D is one character
    EXPECT_EQ(DecodeMarkupText(text), Sjis("ソ") + "]>x&");
    // Trace: 0x81 takes the following "]" as its trail byte, so the scan resumes at "]>x", which
    // does not close the section; only the later "]]>" does, giving "\x81]]>x".
    EXPECT_EQ(DecodeMarkupText(with_bracket_trail), "\x81]]>x");
}

TEST(HtmlScrape, FindFeedLink) {
    // Base for relative hrefs: "rss.xml" resolves within the /blog/entry/ directory, and
    // "/atom.xml" resolves from the host's root.
    const char* const page_url = "https://example.jp/blog/entry/42.html";
    // Taken together, the rows give FindFeedLink's rules. The rel must be alternate alone, and the
    // type must be RSS, Atom or RDF XML in any case, with parameters allowed. Only link elements
    // before the body count, or the whole page when there is no body tag. Empty hrefs are passed
    // over, a base href changes the base and is itself resolved against the page URL, and
    // references in the address are decoded and spaces trimmed.
    const ScrapeCase cases[] = {
        {"AfterAStylesheet",
         "<html><head><link rel=\"stylesheet\" href=\"style.css\">\n"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"rss.xml\"></head><body></body></html>",
         "https://example.jp/blog/entry/rss.xml"},
        {"HrefBeforeRel",
         "<head><link href=\"http://example.jp/atom.xml\" type=\"application/atom+xml\" rel=\"alternate\">"
         "</head><body>",
         "http://example.jp/atom.xml"},
        {"FirstFeedOfTheThreeKinds",
         "<head><link rel=\"alternate\" type=\"application/atom+xml\" href=\"/atom.xml\">"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/rss.xml\"></head><body>",
         "https://example.jp/atom.xml"},
        {"Rdf",
         "<head><link rel=\"alternate\" type=\"application/rdf+xml\" href=\"/index.rdf\"></head><body>",
         "https://example.jp/index.rdf"},
        {"OnlyInTheHead",
         "<head><title>t</title></head><body><link rel=\"alternate\" type=\"application/rss+xml\" "
         "href=\"r\">",
         ""},
        {"EmptyHref", "<head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"\"></head><body>",
         ""},
        {"EmptyHrefThenAnother",
         "<head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"\">"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/index.rdf\"></head><body>",
         "https://example.jp/index.rdf"},
        {"StartsWithBody", "<body><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/rss.xml\">",
         ""},
        // html-minifier drops the optional body tag: the whole page is then the head.
        {"NoBodyTag", "<title>t</title><link rel=alternate type=application/rss+xml href=/feed><p>text",
         "https://example.jp/feed"},
        {"SingleQuoted",
         "<head><link rel='alternate' type='application/rss+xml' href='/rss.xml'></head><body>",
         "https://example.jp/rss.xml"},
        {"Minified", "<head><link rel=alternate type=application/atom+xml href=/feed/atom/></head><body>",
         "https://example.jp/feed/atom/"},
        {"AnyCaseKeepsTheValue",
         "<HEAD><LINK REL=\"Alternate\" TYPE=\"Application/RSS+XML\" HREF=\"/Feeds/RSS.xml\"></HEAD><BODY>",
         "https://example.jp/Feeds/RSS.xml"},
        {"TypeWithParameters",
         "<head><link rel=\"alternate\" type=\"application/rss+xml; charset=UTF-8\" "
         "href=\"/f\"></head><body>",
         "https://example.jp/f"},
        {"LanguageAlternateJsonAndStyleSkipped",
         "<head><link rel=\"alternate\" hreflang=\"en\" type=\"text/html\" href=\"/en/\">"
         "<link rel=\"alternate\" type=\"application/feed+json\" href=\"/feed.json\">"
         "<link rel=\"alternate stylesheet\" type=\"text/css\" href=\"/dark.css\">"
         "<link rel=\"alternate\" href=\"/untyped\">"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed/\"></head><body>",
         "https://example.jp/feed/"},
        {"CommentedOut",
         "<head><!-- <link rel=\"alternate\" type=\"application/rss+xml\" href=\"/old.xml\"> -->"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/new.xml\"></head><body>",
         "https://example.jp/new.xml"},
        {"OnlyLinkElementsCount",
         "<head><a rel=\"alternate\" type=\"application/rss+xml\" href=\"/z.xml\"></head><body>", ""},
        {"BaseHref",
         "<head><base href=\"https://cdn.example.jp/site/\">"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"rss.xml\"></head><body>",
         "https://cdn.example.jp/site/rss.xml"},
        {"RelativeBaseHref",
         "<head><base href=\"/other/\">"
         "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"../rss.xml\"></head><body>",
         "https://example.jp/rss.xml"},
        {"AmpersandsInTheAddress",
         "<head><link rel=\"alternate\" type=\"application/rss+xml\" "
         "href=\"/?feed=rss2&amp;cat=3\"></head><body>",
         "https://example.jp/?feed=rss2&cat=3"},
        {"GreaterThanInAQuotedValue",
         "<head><link rel=\"alternate\" title=\"Blog > Feed\" type=\"application/rss+xml\" href=\"/rss\">"
         "</head><body>",
         "https://example.jp/rss"},
        {"AbsoluteKeptAsItIs",
         "<head><link rel=\"alternate\" type=\"application/rss+xml\" href=\" https://feeds.example.com/X \">"
         "</head><body>",
         "https://feeds.example.com/X"},
    };
    // Every row resolves against the same page_url, so the expected absolute URLs can be checked
    // against it directly.
    for (const ScrapeCase& c : cases) EXPECT_EQ(FindFeedLink(c.page, page_url), c.expected) << c.name;
}

// A page of today's blog software, as decoded from UTF-8 by the registration dialog.
TEST(HtmlScrape, WordPressStylePage) {
    // A realistic head: a dns-prefetch link, then two RSS links whose title attributes hold
    // entities and Japanese text.
    const std::string page = Sjis(
        "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
        "<title>猫の日記 &#8211; 毎日のこと</title>\n"
        "<link rel='dns-prefetch' href='//s.w.org' />\n"
        "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"猫の日記 &raquo; フィード\" "
        "href=\"https://neko.example.jp/feed/\" />\n"
        "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"猫の日記 &raquo; コメントフィード\" "
        "href=\"https://neko.example.jp/comments/feed/\" />\n"
        "</head>\n<body class=\"home\">\n<h1>猫の日記</h1>\n</body>\n</html>\n");
    EXPECT_EQ(FindTitle(page),
              Sjis("猫の日記 &#8211; 毎日のこと"));  // CP932 has no en dash: kept as its reference
    // Of the two RSS links, the first (the site feed, not the comments feed) wins, and its
    // absolute href is returned unchanged.
    EXPECT_EQ(FindFeedLink(page, "https://neko.example.jp/"), "https://neko.example.jp/feed/");
}

TEST(HtmlScrape, TagAttributes) {
    // Attribute text as it follows a tag name. Names match in any case (REL), spaces may surround
    // "=", quoted values keep their inner spaces, a bare name has an empty value, and an unquoted
    // value runs to the next space, so it keeps a trailing "/".
    const std::string attributes = " REL=alternate  type = 'a b' href=\"x y\" async data-x=1/";
    EXPECT_EQ(TagAttribute(attributes, "rel"), "alternate");
    EXPECT_EQ(TagAttribute(attributes, "type"), "a b");
    EXPECT_EQ(TagAttribute(attributes, "href"), "x y");
    EXPECT_EQ(TagAttribute(attributes, "async"), "");
    EXPECT_EQ(TagAttribute(attributes, "data-x"), "1/");
    // nullopt marks an absent attribute, unlike the present but empty async above.
    EXPECT_EQ(TagAttribute(attributes, "title"), std::nullopt);
}

}  // namespace
}  // namespace zq
