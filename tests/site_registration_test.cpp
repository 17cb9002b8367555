// Registering a site the way the window and the command line do it: the page and its feed
// read from a local server, the record built from the form and stored in the catalogue.
#include "catalogue/site_registration.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/text/light_strings.h"
#include "platform/code_page.h"
#include "support/local_http_server.h"
#include "support/silent_server.h"

namespace zq {
namespace {

// A stylesheet link first, then the feed; both addresses in mixed case.
const char kBlogPage[] =
    "<html><head><meta charset=\"utf-8\"><title>Page Title</title>\n"
    "<link rel=\"stylesheet\" type=\"text/css\" href=\"/Style/Main.CSS\">\n"
    "<LINK REL=\"alternate\" TYPE=\"application/rss+xml\" HREF=\"/Blog/Feed.XML\">\n"
    "</head><body>本文</body></html>";
const char kBlogFeed[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
    "<title>My Café &amp; 猫 Diary</title><item><title>Entry</title></item></channel></rss>";
const char kRelativePage[] =
    "<html><head><link rel=\"alternate\" type=\"application/atom+xml\" href=\"atom.xml\"></head>"
    "<body></body></html>";
const char kAtomFeed[] = "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom Notes</title></feed>";
const char kNoAlternatePage[] = "<html><head><title>Plain</title></head><body></body></html>";
const char kAlternateInBodyPage[] =
    "<html><head><title>Late</title></head><body>"
    "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/Blog/Feed.XML\"></body></html>";
const char kUntitledFeedPage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/untitled.xml\">"
    "</head><body></body></html>";
const char kUntitledFeed[] = "<rss version=\"2.0\"><channel><item><link>x</link></item></channel></rss>";
const char kMissingFeedPage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/gone.xml\">"
    "</head><body></body></html>";
// A blog in a folder whose head names its feed relative to the folder, as Hugo writes it.
const char kFolderPage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"index.xml\"></head>"
    "<body></body></html>";
const char kFolderFeed[] = "<rss version=\"2.0\"><channel><title>Folder Blog</title></channel></rss>";
// A blog whose page answers without its folder's slash, and whose feed names the folder.
const char kHomePage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/home/index.xml\"></head>"
    "<body></body></html>";
const char kHomeFeed[] =
    "<rss version=\"2.0\"><channel><title>Home</title><link>/home/</link><item><link>/home/p1</link></item>"
    "</channel></rss>";
const char kOtherFeed[] = "<rss version=\"2.0\"><channel><title>Another Site</title></channel></rss>";
// Feed links that answer an error, or lead to an HTML page.
const char kBrokenFeedsPage[] =
    "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed-%s.xml\"></head>"
    "<body></body></html>";
// Declares UTF-8 but starts a character with a continuation byte.
const char kFalseUtf8Page[] =
    "<html><head><meta charset=\"UTF-8\"><link rel=\"alternate\" type=\"application/rss+xml\" "
    "href=\"/Blog/Feed.XML\"></head><body>\x82\xA0</body></html>";

class SitePageChecks : public testing::Test {
protected:
    SitePageChecks()
        : server_([](httplib::Server& s) {
              auto serve = [&s](const char* path, const char* body) {
                  s.Get(path, [body](const httplib::Request&, httplib::Response& res) {
                      res.set_content(body, "text/html");
                  });
              };
              serve("/blog", kBlogPage);
              serve("/Blog/Feed.XML", kBlogFeed);
              serve("/notes/index.html", kRelativePage);
              serve("/notes/atom.xml", kAtomFeed);
              serve("/plain", kNoAlternatePage);
              serve("/late", kAlternateInBodyPage);
              serve("/untitled", kUntitledFeedPage);
              serve("/untitled.xml", kUntitledFeed);
              serve("/missing-feed", kMissingFeedPage);
              serve("/false-utf8", kFalseUtf8Page);
              serve("/rel/", kFolderPage);
              serve("/rel/index.xml", kFolderFeed);
              // nginx sends a folder's address without its slash on to the address with it.
              s.Get("/rel",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/rel/"); });
              // A server that answers the folder's page under both addresses.
              serve("/hugo", kFolderPage);
              serve("/hugo/", kFolderPage);
              serve("/home", kHomePage);
              serve("/home/index.xml", kHomeFeed);
              serve("/hugo/index.xml", kFolderFeed);
              serve("/index.xml", kOtherFeed);
              s.Get("/moved",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/rel/"); });
              for (const char* kind : {"404", "500", "html"}) {
                  char page[256];
                  std::snprintf(page, sizeof page, kBrokenFeedsPage, kind);
                  const std::string page_text = page;
                  s.Get(std::string("/broken-") + kind,
                        [page_text](const httplib::Request&, httplib::Response& res) {
                            res.set_content(page_text, "text/html");
                        });
              }
              s.Get("/feed-404.xml", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 404;
                  res.set_content("<html><head><title>404 Not Found</title></head></html>", "text/html");
              });
              s.Get("/feed-500.xml", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 500;
                  res.set_content(
                      "<html><head><title>Error establishing a database connection</title></head>"
                      "</html>",
                      "text/html");
              });
              s.Get("/feed-html.xml",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/plain"); });
              s.Get("/error-page", [](const httplib::Request&, httplib::Response& res) {
                  res.status = 503;
                  res.set_content(kBlogPage, "text/html");
              });
          }) {}

    test::LocalHttpServer server_;
};

TEST_F(SitePageChecks, FeedAndTitleOfEachPageShape) {
    struct Case {
        const char* name;
        std::string typed_url;
        std::string page_url;
        std::string feed_url;
        std::string title;
        bool page_fetched;
        std::string error;
        std::string failure;
    };
    const std::string blog = server_.Url("/blog");
    const std::string nobody = "http://127.0.0.1:" + std::to_string(test::ClosedPort());
    const std::string no_feed = Sjis("ページにフィードへのリンクがありません");
    const std::string feed_failed = Sjis("フィードを読み込めませんでした: ");
    const std::vector<Case> cases = {
        {"stylesheet before the feed, original case", "  " + blog + " ", blog, server_.Url("/Blog/Feed.XML"),
         Sjis("My Caf&#233; & 猫 Diary"), true, "", ""},
        // Asked for where the user said: this server has no "/blog/".
        {"a folder's slash the server does not answer", blog + "/", blog + "/", "", "", false, "",
         Sjis("ページを読み込めませんでした: HTTP 404")},
        {"relative feed link", server_.Url("/notes/index.html"), server_.Url("/notes/index.html"),
         server_.Url("/notes/atom.xml"), "Atom Notes", true, "", ""},
        {"relative feed link of a folder, typed with its slash", server_.Url("/rel/"), server_.Url("/rel/"),
         server_.Url("/rel/index.xml"), "Folder Blog", true, "", ""},
        {"relative feed link of a folder answered without a redirect", server_.Url("/hugo/"),
         server_.Url("/hugo/"), server_.Url("/hugo/index.xml"), "Folder Blog", true, "", ""},
        {"relative feed link of a folder reached by a redirect", server_.Url("/moved"), server_.Url("/moved"),
         server_.Url("/rel/index.xml"), "Folder Blog", true, "", ""},
        {"no alternate link", server_.Url("/plain"), server_.Url("/plain"), "", "", true, "", no_feed},
        {"alternate only after <body", server_.Url("/late"), server_.Url("/late"), "", "", true, "", no_feed},
        {"feed without title", server_.Url("/untitled"), server_.Url("/untitled"),
         server_.Url("/untitled.xml"), "", true, "", Sjis("フィードにタイトルがありません")},
        {"feed that is not there", server_.Url("/missing-feed"), server_.Url("/missing-feed"),
         server_.Url("/gone.xml"), "", true, "", feed_failed + "HTTP 404"},
        {"feed link answering 404 with a title", server_.Url("/broken-404"), server_.Url("/broken-404"),
         server_.Url("/feed-404.xml"), "", true, "", feed_failed + "HTTP 404"},
        {"feed link answering 500", server_.Url("/broken-500"), server_.Url("/broken-500"),
         server_.Url("/feed-500.xml"), "", true, "", feed_failed + "HTTP 500"},
        {"feed link redirecting to an HTML page", server_.Url("/broken-html"), server_.Url("/broken-html"),
         server_.Url("/feed-html.xml"), "", true, "", feed_failed + Sjis("RSSでもAtomでもありません")},
        {"page answering an error", server_.Url("/error-page"), server_.Url("/error-page"), "", "", false, "",
         Sjis("ページを読み込めませんでした: HTTP 503")},
        {"page claiming UTF-8 that is not", server_.Url("/false-utf8"), server_.Url("/false-utf8"), "", "",
         true, "UTF-8 Unknown code.", "UTF-8 Unknown code."},
        {"nobody listening", nobody + "/", nobody, "", "", false, "",
         Sjis("ページを読み込めませんでした: 接続できませんでした")},
        {"empty URL", " \x81\x40 ", "", "", "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SitePageCheck check = CheckSitePage(c.typed_url);
        EXPECT_EQ(check.page_url, c.page_url);
        EXPECT_EQ(check.feed_url, c.feed_url);
        EXPECT_EQ(check.title, c.title);
        EXPECT_EQ(check.page_fetched, c.page_fetched);
        EXPECT_EQ(check.error, c.error);
        EXPECT_EQ(check.failure, c.failure);
    }
}

TEST_F(SitePageChecks, AFolderTypedWithoutItsSlashIsRegisteredWhereItAnswers) {
    struct Case {
        const char* name;
        std::string typed_url;
        std::string answering_url;
    };
    const Case cases[] = {
        {"the server redirects to the folder", server_.Url("/rel"), server_.Url("/rel/")},
        {"typed as it answers", server_.Url("/rel/"), ""},
        {"answered under both forms", server_.Url("/hugo"), ""},
        {"the feed names the folder as its home", server_.Url("/home"), server_.Url("/home/")},
        {"a redirect to another folder is no other form", server_.Url("/moved"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckSitePage(c.typed_url).answering_url, c.answering_url);
    }
}

TEST(SitePageCheckStop, AStopEndsTheCheckAgainstASilentServer) {
    test::SilentServer silent;
    const SitePageCheck check = CheckSitePage(silent.Url("/"), [] { return true; });
    EXPECT_TRUE(check.feed_url.empty());
    EXPECT_TRUE(check.title.empty());
    EXPECT_TRUE(check.error.empty());
}

TEST(CollectSiteRecord, FillsTheRecordFromTheForm) {
    SiteFormFields fields;
    fields.url = " http://Example.jp/Blog/ \x81\x40";
    fields.title = Sjis("\u3000 猫の日記 ");
    fields.feed_url = " http://Example.jp/Blog/Feed.XML ";
    fields.category = Sjis("日記");
    fields.skip_head = true;
    const auto record = CollectSiteRecord(fields, "2026/12/16 14:00:00");
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (SiteRecord{Sjis("猫の日記"), "http://Example.jp/Blog/", "", "2026/12/16 14:00:00", "",
                                   Sjis("日記"), "http://Example.jp/Blog/Feed.XML", "", "Skip"}));

    fields.skip_head = false;
    fields.url.clear();
    fields.category.clear();
    const auto unticked = CollectSiteRecord(fields, "2026/12/16 14:00:00");
    ASSERT_TRUE(unticked);
    EXPECT_EQ(*unticked, (SiteRecord{Sjis("猫の日記"), "", "", "2026/12/16 14:00:00", "", "",
                                     "http://Example.jp/Blog/Feed.XML", "", ""}));

    fields.title = Sjis(" \u3000 ");
    EXPECT_FALSE(CollectSiteRecord(fields, "2026/12/16 14:00:00"));
}

TEST(StoreSiteRecord, AddsNewSitesAndReplacesStoredOnesKeepingTheirStamp) {
    LightStrings all_sites("\t");
    all_sites.Add(
        FormatSiteLine({"Old", "http://a.jp", "2026/01/02 03:04:05", "2020/01/01 00:00:00",
                        "2026/01/01 00:00:00", "Cat", "http://a.jp/rss", "2026/01/01 00:00:00", ""}));
    all_sites.Add(FormatSiteLine({"B", "http://b.jp", "", "2021/01/01 00:00:00", "", "", "", "", ""}));

    const SiteRecord edited{"New", "http://a.jp", "", "2026/12/16 14:00:00", "", "", "http://a.jp/feed",
                            "",    "Skip"};
    EXPECT_EQ(StoreSiteRecord(all_sites, edited), 0);
    ASSERT_EQ(all_sites.Count(), 2);
    EXPECT_EQ(ParseSiteLine(all_sites.GetView(0)),
              (SiteRecord{"New", "http://a.jp", "", "2020/01/01 00:00:00", "", "", "http://a.jp/feed", "",
                          "Skip"}));

    // The same site written another way is that site, stored as now written.
    const SiteRecord other_form{"Upper", "HTTP://A.jp:80/", "", "2026/12/16 14:00:00", "", "", "", "", ""};
    EXPECT_EQ(StoreSiteRecord(all_sites, other_form), 0);
    ASSERT_EQ(all_sites.Count(), 2);
    EXPECT_EQ(ParseSiteLine(all_sites.GetView(0)),
              (SiteRecord{"Upper", "HTTP://A.jp:80/", "", "2020/01/01 00:00:00", "", "", "", "", ""}));

    const SiteRecord other_site{"C", "http://a.jp/c", "", "2026/12/16 14:00:00", "", "", "", "", ""};
    EXPECT_EQ(StoreSiteRecord(all_sites, other_site), 2);
    EXPECT_EQ(ParseSiteLine(all_sites.GetView(2)), other_site);
}

}  // namespace
}  // namespace zq
