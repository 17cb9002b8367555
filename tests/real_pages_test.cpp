// Pages and feeds in the shapes today's blog software writes, served from a local
// server and read the way registration and the update check read them: fetched,
// decoded into CP932, scraped for title and feed link, their dates read.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/text/html_scrape.h"
#include "core/text/jcode.h"
#include "core/text/web_fetch.h"
#include "platform/code_page.h"
#include "support/iconv_convert.h"
#include "support/local_http_server.h"
#include "update_check/dates.h"

namespace zq {
namespace {

// WordPress: UTF-8 declared by <meta charset="UTF-8">, RSS 2.0 with +0000 dates.
const char kWordPressPage[] =
    "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Café &amp; 猫の日記 &#8211; 毎日のこと</title>\n"
    "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"猫の日記 &raquo; フィード\" "
    "href=\"https://127.0.0.1/blog/feed/\" />\n"
    "<link rel='alternate' type='application/rss+xml' href='/blog/comments/feed/' />\n"
    "</head>\n<body class=\"home blog\">\n<p>設定は charset=UTF-8 です。</p>\n</body>\n</html>\n";

// The channel title and the CDATA item title hold characters CP932 lacks; after decoding, the
// tests expect them as numeric character references, such as &#233; and &#128644;.
const char kWordPressFeed[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"\n"
    "\txmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n"
    "\t<title>Café &amp; 猫の日記</title>\n\t<link>https://neko.example.jp</link>\n"
    "\t<lastBuildDate>Sat, 12 Jan 2008 05:06:07 +0000</lastBuildDate>\n"
    "\t<item>\n\t\t<title><![CDATA[京都へ 🚄 小旅行]]></title>\n"
    "\t\t<pubDate>Sat, 12 Jan 2008 05:06:07 +0000</pubDate>\n\t</item>\n</channel>\n</rss>\n";

// Hugo, minified: no head or body tags, attributes unquoted; Atom with Z dates.
const char kMinifiedPage[] =
    "<!doctype html><html lang=ja><meta charset=utf-8><title>Hugo の Notes</title>"
    "<link rel=alternate type=application/atom+xml href=/Notes/Index.xml title=Notes>"
    "<link rel=stylesheet href=/css/main.min.css><header><h1>Notes</h1></header><p>本文</p>";

// The feed's own updated comes before the entry's, so Between on the whole text finds the feed's;
// the entry's, with fractional seconds, is reached by cutting the entry out first.
const char kAtomFeed[] =
    "<?xml version='1.0' encoding='utf-8'?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">"
    "<title>Hugo の Notes</title><updated>2008-01-12T20:30:00Z</updated>"
    "<entry><title>最初</title><updated>2008-01-12T05:06:07.123456Z</updated></entry></feed>";

// An older EUC-JP blog: its first character is a JIS X 0212 one (～ in three bytes),
// its feed is RSS 1.0 with dc:date, linked relative to a <base href>.
std::string EucPage() {
    // The title starts with raw bytes placed ahead of the converted text, so they reach the
    // decoder exactly as written and never pass through MustConvert.
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">"
           "<base href=\"/diary/\"><title>\x8F\xA2\xB7" +
           test::MustConvert("日記 ～ ひび", "UTF-8", "EUC-JP") +
           "</title><link rel=\"alternate\" type=\"application/rdf+xml\" href=\"../index.rdf\">"
           "</head><body><p>" +
           test::MustConvert("きょうは晴れ。", "UTF-8", "EUC-JP") + "</p></body></html>";
}

// dc:date is at +09:00, the same offset as the fixture's zone, so the test expects its clock
// reading unchanged.
const char kRss1Feed[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rdf:RDF><channel><title>日記</title></channel>"
    "<item><title>晴れ</title><dc:date>2008-01-12T05:06:07+09:00</dc:date></item></rdf:RDF>";

// ISO-2022-JP with half-width katakana.
std::string JisPage() {
    // Built from raw escape sequences rather than by conversion, so the decoder must notice the
    // encoding from these bytes alone; the feed link is relative to the page's own directory.
    return "<html><head><title>\x1B$B\x46\x7C\x35\x2D\x1B(B \x1B(I\x36\x40\x36\x45\x1B(B</title>"
           "<link rel=\"alternate\" type=\"application/rss+xml\" "
           "href=\"rss.xml\"></head><body></body></html>";
}

// Returns the text after the first open and before the next close, or empty when open is absent;
// with no close, end is npos, and the oversized count makes substr run to the end of text.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const size_t start = text.find(open);
    if (start == std::string::npos) return {};
    const size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

// Sets TZ for the object's life and on destruction brings back the earlier value, or removes TZ if
// it was unset; tzset after each change makes the C time functions use the new zone.
class ScopedTimeZone final {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Empty when TZ was unset at construction, which tells the destructor to unset it rather than
    // restore it.
    std::optional<std::string> old_;
};

class RealPages : public testing::Test {
protected:
    RealPages()
        : server_([](httplib::Server& s) {
              auto serve = [&s](const char* path, std::string body, const char* type) {
                  s.Get(path,
                        [body = std::move(body), type](const httplib::Request&, httplib::Response& res) {
                            res.set_content(body, type);
                        });
              };
              serve("/blog/", kWordPressPage, "text/html; charset=UTF-8");
              serve("/blog/feed/", kWordPressFeed, "application/rss+xml");
              serve("/Notes/", kMinifiedPage, "text/html");
              serve("/Notes/Index.xml", kAtomFeed, "application/atom+xml");
              serve("/diary/2008/", EucPage(), "text/html");
              serve("/index.rdf", kRss1Feed, "application/rdf+xml");
              serve("/jis/", JisPage(), "text/html");
          }),
          zone_("Asia/Tokyo") {}

    // The page as registration reads it: fetched and decoded, strictly for UTF-8.
    std::string Read(const std::string& url, bool strict) {
        // Tests pass strict as true for HTML pages and false for feeds.
        std::string body;
        // A failed fetch counts as a test failure, but the empty body is still decoded, so the
        // checks that follow fail on a visible value.
        EXPECT_TRUE(FetchUrl(body, url)) << url;
        return DecodeWebText(body, strict);
    }

    test::LocalHttpServer server_;
    // Declared after server_, so the zone is set once the server exists and is restored before the
    // server is destroyed.
    ScopedTimeZone zone_;
};

TEST_F(RealPages, WordPressPageAndFeed) {
    const std::string page = Read(server_.Url("/blog/"), true);
    // &amp; becomes a plain ampersand, while é is expected as &#233; and &#8211; stays as written.
    EXPECT_EQ(FindTitle(page), Sjis("Caf&#233; & 猫の日記 &#8211; 毎日のこと"));
    // The first alternate link is chosen and its absolute href comes back unchanged; the relative
    // comments feed after it is not taken.
    EXPECT_EQ(FindFeedLink(page, server_.Url("/blog/")), "https://127.0.0.1/blog/feed/");

    const std::string feed = Read(server_.Url("/blog/feed/"), false);
    EXPECT_EQ(FindTitle(feed), Sjis("Caf&#233; & 猫の日記"));
    EXPECT_EQ(FindTitle(Between(feed, "<item>", "</item>")), Sjis("京都へ &#128644; 小旅行"));
    // 05:06:07 at +0000, shown in the fixture's zone nine hours ahead, is 14:06:07.
    EXPECT_EQ(FeedDateToText(Between(feed, "<pubDate>", "</pubDate>"), true), "2008/01/12 14:06:07");
    // As the update check reads it: lower-cased first.
    std::string lower = Between(feed, "<pubDate>", "</pubDate>");
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(FeedDateToText(lower, true), "2008/01/12 14:06:07");
}

TEST_F(RealPages, MinifiedPageAndAtomFeed) {
    const std::string page = Read(server_.Url("/Notes/"), true);
    EXPECT_EQ(FindTitle(page), Sjis("Hugo の Notes"));
    const std::string feed_url = FindFeedLink(page, server_.Url("/Notes/"));
    EXPECT_EQ(feed_url, server_.Url("/Notes/Index.xml"));

    const std::string feed = Read(feed_url, false);
    EXPECT_EQ(FindTitle(feed), Sjis("Hugo の Notes"));
    // 20:30:00Z plus nine hours passes midnight, so the day moves forward by one and the time
    // becomes 05:30:00.
    EXPECT_EQ(FeedDateToText(Between(feed, "<updated>", "</updated>"), false), "2008/01/13 05:30:00");
    const std::string entry_date = Between(Between(feed, "<entry>", "</entry>"), "<updated>", "</updated>");
    // The fraction .123456 is dropped, leaving the same second as the RSS item's date.
    EXPECT_EQ(FeedDateToText(entry_date, false), "2008/01/12 14:06:07");
    // ReadW3cDate followed by FormatStamp is expected to give the same text as FeedDateToText;
    // value_or(0) matters only if the date cannot be read.
    EXPECT_EQ(FormatStamp(ReadW3cDate(entry_date).value_or(0)), "2008/01/12 14:06:07");
}

TEST_F(RealPages, EucJpPageWithRss1Feed) {
    const std::string page = Read(server_.Url("/diary/2008/"), true);
    EXPECT_EQ(FindTitle(page), Sjis("～日記 ～ ひび"));
    const std::string feed_url = FindFeedLink(page, server_.Url("/diary/2008/"));
    // ../index.rdf resolves against the base href /diary/, not the page's /diary/2008/, which
    // gives /index.rdf.
    EXPECT_EQ(feed_url, server_.Url("/index.rdf"));
    const std::string feed = Read(feed_url, false);
    EXPECT_EQ(FindTitle(feed), Sjis("日記"));
    EXPECT_EQ(FeedDateToText(Between(feed, "<dc:date>", "</dc:date>"), false), "2008/01/12 05:06:07");
}

TEST_F(RealPages, Iso2022JpPageWithHalfWidthKatakana) {
    const std::string page = Read(server_.Url("/jis/"), true);
    EXPECT_EQ(FindTitle(page), Sjis("日記 ｶﾀｶﾅ"));
    // rss.xml is resolved against /jis/, the directory of the page that links it.
    EXPECT_EQ(FindFeedLink(page, server_.Url("/jis/")), server_.Url("/jis/rss.xml"));
}

}  // namespace
}  // namespace zq
