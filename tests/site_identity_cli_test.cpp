// One site however its address is written, and a blog under a path reached where it
// answers: through the command line, against a local blog, ping server and IndexNow
// endpoint.
#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "platform/data_folder.h"
#include "state/announce_store.h"
#include "state/state_store.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

constexpr const char* kKey = "site-key-0123456789";

// A blog at the root ("/") and a blog in a folder ("/blog/") that answers only there, a
// redirecting copy of it ("/moved" -> "/moved/"), a ping server and an IndexNow endpoint.
class LocalBlogs final {
public:
    LocalBlogs()
        : server_([this](httplib::Server& s) {
              s.Get("/", [this](const httplib::Request&, httplib::Response& r) { Page(r, "/feed"); });
              s.Get("/feed", [this](const httplib::Request&, httplib::Response& r) { Feed(r, "/", post_); });
              s.Get("/blog/",
                    [this](const httplib::Request&, httplib::Response& r) { Page(r, "/blog/index.xml"); });
              s.Get("/blog/index.xml",
                    [this](const httplib::Request&, httplib::Response& r) { Feed(r, "/blog/", 0); });
              s.Get("/moved", [this](const httplib::Request&, httplib::Response& r) {
                  r.status = 301;
                  r.set_header("Location", Url("/moved/"));
              });
              s.Get("/moved/",
                    [this](const httplib::Request&, httplib::Response& r) { Page(r, "/blog/index.xml"); });
              s.Get(std::string("/") + kKey + ".txt",
                    [](const httplib::Request&, httplib::Response& r) { r.set_content(kKey, "text/plain"); });
              s.Post("/rpc", [this](const httplib::Request& q, httplib::Response& r) {
                  Keep("ping " + q.body);
                  r.set_content(test::kPingAccepted, "text/xml");
              });
              s.Get("/indexnow", [this](const httplib::Request& q, httplib::Response& r) {
                  Keep("indexnow " + q.get_param_value("url"));
                  r.status = 200;
              });
              s.Post("/indexnow", [this](const httplib::Request& q, httplib::Response& r) {
                  Keep("indexnow " + q.body);
                  r.status = 200;
              });
              // Anything else is not there; "/blog" above all, which this server does not
              // redirect.
          }) {}

    std::string Url(const std::string& path) const { return server_.Url(path); }
    void NewPost() {
        std::lock_guard lock(mutex_);
        ++post_;
    }
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void Page(httplib::Response& r, const std::string& feed) const {
        r.set_content(
            "<html><head><title>t</title><link rel=\"alternate\" type=\"application/rss+xml\" href=\"" +
                feed + "\"></head><body></body></html>",
            "text/html");
    }
    void Feed(httplib::Response& r, const std::string& home, int posts) const {
        std::string items;
        for (int i = posts; i >= 0; --i)
            items += "<item><title>post " + std::to_string(i) + "</title><link>" +
                     Url("/p" + std::to_string(i)) + "</link><guid>" + Url("/p" + std::to_string(i)) +
                     "</guid><pubDate>Thu, 17 Dec 2026 10:00:00 +0900</pubDate></item>";
        r.set_content("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Blog</title><link>" +
                          Url(home) + "</link>" + items + "</channel></rss>",
                      "application/rss+xml");
    }
    void Keep(std::string request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    int post_ = 0;
    test::LocalHttpServer server_;
};

class SiteIdentityCli : public ::testing::Test {
protected:
    test::ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), ZQ_CLI_PATH);
        return test::RunProgram(args, {{"TAVIMORA_HOME", home_.path()}, {"TZ", "Asia/Tokyo"}},
                                scratch_.path());
    }
    std::vector<std::string> CataloguedUrls() {
        Catalogue catalogue;
        EXPECT_TRUE(LoadCatalogue(home_.File(kDefaultCatalogueFileName), catalogue));
        std::vector<std::string> urls;
        for (int i = 0; i < catalogue.all_sites.Count(); ++i)
            urls.push_back(ParseSiteLine(catalogue.all_sites.GetView(i)).Url);
        return urls;
    }
    void UsePingServer(const std::string& url) {
        Catalogue catalogue;
        ASSERT_TRUE(LoadCatalogue(home_.File(kDefaultCatalogueFileName), catalogue));
        catalogue.common_pings = url;
        ASSERT_TRUE(SaveCatalogue(home_.File(kDefaultCatalogueFileName), catalogue));
    }

    test::TempDir home_;
    test::TempDir scratch_;
};

TEST_F(SiteIdentityCli, IndexNowSetUpWithTheSlashIsUsedForTheSiteWithout) {
    LocalBlogs blogs;
    const std::string typed = blogs.Url("/");                    // http://127.0.0.1:PORT/
    const std::string site = typed.substr(0, typed.size() - 1);  // as the catalogue holds it

    // Not catalogued yet: refused, with the way out; nothing stored.
    const test::ProgramResult early = Run({"indexnow", typed, "--key", kKey});
    EXPECT_EQ(early.exit_status, 2) << early.out;
    EXPECT_NE(early.err.find("tavimora-cli add " + typed), std::string::npos) << early.err;
    EXPECT_FALSE(state::LoadSiteChannels(*state::StateStore::Open(home_.path()), site).has_value());

    ASSERT_EQ(Run({"add", typed}).exit_status, 0);
    ASSERT_EQ(CataloguedUrls(), std::vector<std::string>{site});
    UsePingServer(blogs.Url("/rpc"));
    ASSERT_EQ(Run({"check", "--ping-changed"}).exit_status, 0);  // the new site's one ping
    const size_t before = blogs.Requests().size();
    const test::ProgramResult set_up = Run({"indexnow", "HTTP://127.0.0.1:" + typed.substr(17), "--key", kKey,
                                            "--endpoint", blogs.Url("/indexnow")});
    ASSERT_EQ(set_up.exit_status, 0) << set_up.out << set_up.err;

    blogs.NewPost();
    const test::ProgramResult sent = Run({"check", "--ping-changed"});
    EXPECT_EQ(sent.exit_status, 0) << sent.out << sent.err;
    std::vector<std::string> requests = blogs.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    const auto pings = std::count_if(requests.begin(), requests.end(),
                                     [](const std::string& r) { return r.rfind("ping ", 0) == 0; });
    EXPECT_EQ(pings, 1) << ::testing::PrintToString(requests);
    // Posts first seen in the last two days go to a channel switched on since: both.
    const auto submissions = std::count_if(requests.begin(), requests.end(), [&](const std::string& r) {
        return r.rfind("indexnow ", 0) == 0 && r.find(blogs.Url("/p1")) != std::string::npos;
    });
    EXPECT_EQ(submissions, 1) << ::testing::PrintToString(requests);
    EXPECT_EQ(requests.size(), 2u) << ::testing::PrintToString(requests);
    // One row of channels, under the site's one key.
    EXPECT_EQ(state::LoadAllSiteChannels(*state::StateStore::Open(home_.path())).size(), 1u);
}

TEST_F(SiteIdentityCli, ABlogInAFolderIsRegisteredAndPingedWhereItAnswers) {
    LocalBlogs blogs;
    struct Case {
        std::string typed;
        std::string stored;
    };
    const Case cases[] = {
        {blogs.Url("/blog/"), blogs.Url("/blog/")},   // typed as it answers
        {blogs.Url("/moved"), blogs.Url("/moved/")},  // the server redirects to the folder
        {blogs.Url("/blog/ "), blogs.Url("/blog/")},  // spaces trimmed
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const test::ProgramResult added = Run({"add", c.typed});
        EXPECT_EQ(added.exit_status, 0) << added.err;
        if (std::find(expected.begin(), expected.end(), c.stored) == expected.end())
            expected.push_back(c.stored);
        EXPECT_EQ(CataloguedUrls(), expected);
    }
    // Typed without its slash on a server that does not redirect: the page is not there.
    const test::ProgramResult missing = Run({"add", blogs.Url("/blog")});
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(CataloguedUrls(), expected);

    // The ping names the folder as it answers, also when it is named without its slash.
    UsePingServer(blogs.Url("/rpc"));
    for (const std::string& named : {blogs.Url("/blog/"), blogs.Url("/blog")}) {
        SCOPED_TRACE(named);
        const size_t before = blogs.Requests().size();
        ASSERT_EQ(Run({"ping", "--site", named, "--draw", "0"}).exit_status, 0);
        const std::vector<std::string> requests = blogs.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_NE(requests.back().find("<value>" + blogs.Url("/blog/") + "</value>"), std::string::npos)
            << requests.back();
    }
    // A single send of a URL typed with the folder's slash keeps it; a root's goes.
    ASSERT_EQ(Run({"ping", blogs.Url("/blog/"), "--title", "t", "--draw", "0"}).exit_status, 0);
    EXPECT_NE(blogs.Requests().back().find("<value>" + blogs.Url("/blog/") + "</value>"), std::string::npos);
    ASSERT_EQ(Run({"ping", blogs.Url("/"), "--title", "t", "--draw", "0"}).exit_status, 0);
    EXPECT_NE(blogs.Requests().back().find("<value>" + blogs.Url("") + "</value>"), std::string::npos);
}

}  // namespace
}  // namespace zq
