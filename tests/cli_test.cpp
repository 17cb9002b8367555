// The command-line program run as a process on a data folder of its own, against ping
// servers on 127.0.0.1: its exit status, its lines, and the files it leaves.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "core/settings/settings_file.h"
#include "core/text/mb_string.h"
#include "ping/send_log.h"
#include "ping/xmlrpc_ping.h"
#include "platform/code_page.h"
#include "platform/data_folder_lock.h"
#include "state/announce_store.h"
#include "state/server_records.h"
#include "state/state_store.h"
#include "support/announce_peers.h"
#include "support/child_process.h"
#include "support/feed_samples.h"
#include "support/local_http_server.h"
#include "support/lock_holder.h"
#include "support/ping_replies.h"
#include "support/program_run.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "support/verdict_peers.h"
#include "update_check/dates.h"
#include "update_check/direct_check_host.h"
#include "update_check/update_checker.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::ReadBytes;
using test::TempDir;

const std::string kSiteUrl = "http://blog.example.jp/diary";

// Ping servers that accept on /ok... and refuse on /no..., recording the paths asked.
class PingServers {
public:
    PingServers()
        : server_([this](httplib::Server& s) {
              s.Post(R"(/(ok|OK).*)", [this](const httplib::Request& q, httplib::Response& r) {
                  Record(q.path);
                  r.set_content(test::kPingAccepted, "text/xml");
              });
              s.Post(R"(/no.*)", [this](const httplib::Request& q, httplib::Response& r) {
                  Record(q.path);
                  r.set_content(test::kPingRefused, "text/xml");
              });
          }) {}
    std::string Url(std::string_view path) const { return server_.Url(path); }
    std::vector<std::string> Paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }

private:
    void Record(const std::string& path) {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
    }
    std::mutex mutex_;
    std::vector<std::string> paths_;
    test::LocalHttpServer server_;
};

SiteRecord Site(const std::string& title, const std::string& url, const std::string& category) {
    SiteRecord s;
    s.Title = title;
    s.Url = url;
    s.LastPing = "2024/05/17 21:04:33";
    s.Registered = "2023/11/02 08:15:40";
    s.Category = category;
    s.RssUrl = url + "/index.rdf";
    return s;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    return lines;
}

// The stamp a send-log line begins with: "[yyyy/mm/dd hh:mm:ss]".
std::string StampOf(const std::string& line) {
    return line.size() > 20 ? line.substr(1, 19) : std::string();
}

std::string Now() {
    return FormatStamp(CurrentDateTime());
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        catalogue_.tree = CategoryTree::Default();
        catalogue_.tree.AddTopLevel(Sjis("料理"));
        catalogue_.all_sites.Add(FormatSiteLine(Site(Sjis("毎日のお弁当日記"), kSiteUrl, Sjis("料理"))));
        catalogue_.all_sites.Add(FormatSiteLine(Site("Second", "http://second.example.com", "")));
    }

    test::ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), ZQ_CLI_PATH);
        return test::RunProgram(args, Env(), scratch_.path());
    }
    std::vector<std::pair<std::string, std::string>> Env() const {
        return {{"TAVIMORA_HOME", home_.path()}, {"TZ", "Asia/Tokyo"}};
    }
    std::string HomeFile(std::string_view name) const { return home_.File(name); }
    void SaveCatalogueAs(std::string_view name = kDefaultCatalogueFileName) {
        ASSERT_TRUE(SaveCatalogue(HomeFile(name), catalogue_));
    }
    // The catalogue as the window writes it after stamping the site url with the stamp the
    // program wrote, which must lie between from and to.
    void ExpectStampedCatalogue(std::string_view name, const std::string& url, const std::string& from,
                                const std::string& to) {
        Catalogue written;
        ASSERT_TRUE(LoadCatalogue(HomeFile(name), written));
        const int i = IndexOfSiteUrl(written.all_sites, url);
        ASSERT_GE(i, 0);
        const std::string stamp = ParseSiteLine(written.all_sites.GetView(i)).LastPing;
        EXPECT_GE(stamp, from);
        EXPECT_LE(stamp, to);
        Catalogue expected;
        ASSERT_TRUE(LoadCatalogue(original_.File("catalogue"), expected));
        ASSERT_TRUE(StampLastPing(expected.all_sites, url, stamp));
        ASSERT_TRUE(SaveCatalogue(original_.File("expected"), expected));
        EXPECT_EQ(ReadBytes(HomeFile(name)), ReadBytes(original_.File("expected")));
    }
    void KeepOriginal() { ASSERT_TRUE(SaveCatalogue(original_.File("catalogue"), catalogue_)); }

    TempDir home_;
    TempDir scratch_;
    TempDir original_;
    Catalogue catalogue_;
};

// The real XML-RPC peer, which records each ping's arguments as a JSON line.
class PythonPingServer {
public:
    explicit PythonPingServer(const std::string& record_path) : record_path_(record_path) {
        process_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            ZQ_PYTHON, std::string(ZQ_FIXTURE_DIR) + "/xmlrpc_ping_server.py", record_path_});
        const auto port = process_->ReadLine(15s);
        if (port) url_ = "http://127.0.0.1:" + *port + "/RPC2";
    }
    const std::string& url() const { return url_; }
    std::string Record() const { return ReadBytes(record_path_); }

private:
    std::string record_path_;
    std::string url_;
    std::unique_ptr<test::ChildProcess> process_;
};

TEST_F(Cli, SingleSendOfACataloguedSite) {
    PingServers servers;
    PythonPingServer python(scratch_.File("record.json"));
    ASSERT_FALSE(python.url().empty()) << "the Python ping server did not start";
    const std::string refusing = servers.Url("/no");
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/rpc";
    const std::string personal = servers.Url("/ok/personal");
    catalogue_.common_pings = python.url() + "\r\n" + refusing + "\r\n" + closed;
    StorePersonalPings(catalogue_.personal_pings, kSiteUrl, personal);
    SaveCatalogueAs();
    KeepOriginal();
    const std::string old_log = Sjis("[2024/01/01 00:00:00] : (古い日記 ⇒ http://old.example/)<>") + "\r\n";
    test::WriteBytes(HomeFile(kFailureLogFileName), old_log);

    const std::string from = Now();
    // Typed with a trailing slash: the catalogued site, pinged as it was registered; no
    // title: the catalogue's.
    // One at a time: the verdicts come in the list's order.
    const test::ProgramResult r = Run({"ping", kSiteUrl + "/", "--at-once", "1"});
    const std::string to = Now();

    EXPECT_EQ(r.exit_status, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    const std::string title = Sjis("毎日のお弁当日記");
    const PingVerdict refused = JudgeReply(test::kPingRefused);
    // No reply to judge: the reason stands where the server's message would.
    PingVerdict unreachable = JudgeReply("");
    unreachable.message = Sjis("接続できませんでした");
    EXPECT_EQ(lines[0],
              Cp932ToUtf8(PingSuccessLine(StampOf(lines[0]), title, python.url(), "Thanks for the ping.")));
    EXPECT_EQ(lines[1], Cp932ToUtf8(PingFailureLine(StampOf(lines[1]), title, refusing, refused.message,
                                                    refused.cleaned_reply)));
    EXPECT_EQ(lines[2], Cp932ToUtf8(PingFailureLine(StampOf(lines[2]), title, closed, unreachable.message,
                                                    unreachable.cleaned_reply)));
    EXPECT_EQ(lines[3], Cp932ToUtf8(PingSuccessLine(StampOf(lines[3]), title, personal,
                                                    JudgeReply(test::kPingAccepted).message)));
    EXPECT_EQ(python.Record(), "[\"毎日のお弁当日記\", \"http://blog.example.jp/diary\"]\n");

    EXPECT_EQ(
        ReadBytes(HomeFile(kFailureLogFileName)),
        old_log +
            PingFailureLogLine(StampOf(lines[1]), title, refusing, refused.message, refused.cleaned_reply) +
            "\r\n" +
            PingFailureLogLine(StampOf(lines[2]), title, closed, unreachable.message,
                               unreachable.cleaned_reply) +
            "\r\n");
    ExpectStampedCatalogue(kDefaultCatalogueFileName, kSiteUrl, from, to);
}

TEST_F(Cli, ListSendWithTheCatalogueAndCountOfTheSettingsFile) {
    PingServers servers;
    catalogue_.common_pings = servers.Url("/ok/common");
    catalogue_.selected_pings = servers.Url("/ok/drawn1") + "\r\n" + servers.Url("/ok/drawn2") + "\r\n";
    SaveCatalogueAs("Other.dat");
    KeepOriginal();
    SettingsFile settings(HomeFile(kSettingsFileName));
    settings.RegisterProperty(kListSendDrawCountKey, 2);
    settings.WriteString(kCatalogueFileNameSetting, "Other.dat");
    ASSERT_TRUE(settings.Save());

    const std::string from = Now();
    const test::ProgramResult r = Run({"ping", "--site", kSiteUrl, "--json", "--at-once", "1"});
    const std::string to = Now();

    EXPECT_EQ(r.exit_status, 0) << r.err;
    ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(
        r.out.rfind("{\"site\":{\"url\":\"http://blog.example.jp/diary\",\"title\":\"毎日のお弁当日記\","
                    "\"catalogued\":true},\"results\":[{\"server\":\"" +
                        servers.Url("/ok/common") + "\",\"accepted\":true,\"line\":\"[",
                    0),
        0u)
        << r.out;
    EXPECT_NE(r.out.find("],\"accepted\":3,\"failed\":0,\"interrupted\":false}\n"), std::string::npos)
        << r.out;
    std::vector<std::string> paths = servers.Paths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/ok/common");
    std::sort(paths.begin() + 1, paths.end());
    EXPECT_EQ(paths[1], "/ok/drawn1");
    EXPECT_EQ(paths[2], "/ok/drawn2");
    // The catalogue the settings name is the one written; no failure, no failure log.
    EXPECT_FALSE(std::filesystem::exists(HomeFile(kDefaultCatalogueFileName)));
    EXPECT_FALSE(std::filesystem::exists(HomeFile(kFailureLogFileName)));
    ExpectStampedCatalogue("Other.dat", kSiteUrl, from, to);
}

TEST_F(Cli, SingleSendPingsTheTickedServersInListOrder) {
    PingServers servers;
    // Every server is drawn; a drawn server ticks the first item equal to it ignoring
    // case, so the upper-case twin is never ticked and the queue follows the list.
    catalogue_.selected_pings = servers.Url("/ok/3") + "\r\n" + servers.Url("/ok/1") + "\r\n" +
                                servers.Url("/OK/1") + "\r\n" + servers.Url("/ok/2");
    SaveCatalogueAs();
    struct stat before {};
    ASSERT_EQ(::stat(HomeFile(kDefaultCatalogueFileName).c_str(), &before), 0);

    const test::ProgramResult r =
        Run({"ping", "http://new.example.org/", "--title", "新しい日記", "--draw", "4", "--at-once", "1"});

    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(servers.Paths(), (std::vector<std::string>{"/ok/3", "/ok/1", "/ok/2"}));
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              Cp932ToUtf8(PingSuccessLine(StampOf(lines[0]), Sjis("新しい日記"), servers.Url("/ok/3"),
                                          JudgeReply(test::kPingAccepted).message)));
    // A site outside the catalogue leaves the catalogue file alone, and no failure, no log;
    // only the servers' records are kept, in the state database.
    struct stat after {};
    ASSERT_EQ(::stat(HomeFile(kDefaultCatalogueFileName).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(home_.Entries(), (std::vector<std::string>{kDefaultCatalogueFileName, state::kStateFileName,
                                                         kDataFolderLockFileName}));
}

// ping counts each server's verdict in the state database; servers lists every server of
// the lists once with where it is listed, how it answers and its record.
TEST_F(Cli, PingRecordsEachVerdictAndServersListsEveryServerWithItsRecord) {
    test::LocalHttpServer peers(test::ServeEveryVerdict);
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/rpc";
    const std::string dead = "http://dead.example/rpc";  // never asked: only in a site's own list
    const std::string never = "http://never.example/rpc";
    catalogue_.common_pings = peers.Url("/ok") + "\r\n" + peers.Url("/no") + "\r\n" + peers.Url("/slow") +
                              "\r\n" + peers.Url("/html") + "\r\n" + closed;
    catalogue_.selected_pings = never + "\r\n" + peers.Url("/ok");
    StorePersonalPings(catalogue_.personal_pings, kSiteUrl, dead);
    SaveCatalogueAs();
    {
        // An earlier record: five silences after a success on 2026/12/10 (JST).
        auto store = state::StateStore::Open(home_.path());
        constexpr std::int64_t kDec10Noon = 1'796'871'600;
        ASSERT_TRUE(RecordServerVerdict(*store, dead, {state::ServerOutcome::Accepted, 0, "", kDec10Noon}));
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE(
                RecordServerVerdict(*store, dead, {state::ServerOutcome::TimedOut, 0, "", kDec10Noon + i}));
    }

    const std::string day_before = Now().substr(0, 10);
    const test::ProgramResult ping = Run({"ping", "http://new.example.org/", "--title", "T", "--draw", "0"});
    const std::string today = Now().substr(0, 10);
    if (today != day_before) GTEST_SKIP() << "the day changed during the run";
    EXPECT_EQ(ping.exit_status, 1) << ping.err;

    const test::ProgramResult listed = Run({"servers"});
    EXPECT_EQ(listed.exit_status, 0) << listed.err;
    const std::string success = "最終成功 " + today + " / 直近1回: 成功 ×1";
    const std::vector<std::string> expected = {
        peers.Url("/ok") + "\tcommon selected\tanswering\t" + success,
        peers.Url("/no") + "\tcommon\tfailing\t最終成功 なし / 直近1回: 拒否されました ×1",
        peers.Url("/slow") + "\tcommon\tanswering\t" + success,
        peers.Url("/html") + "\tcommon\tfailing\t最終成功 なし / 直近1回: XML-RPCの応答ではありません ×1",
        closed + "\tcommon\tfailing\t最終成功 なし / 直近1回: 接続できませんでした ×1",
        never + "\tselected\tnever pinged\t送信の記録はありません",
        dead + "\tsite " + kSiteUrl + "\tnot answering\t最終成功 2026/12/10 / 直近5回: 応答がありません ×5",
    };
    EXPECT_EQ(Lines(listed.out), expected);

    const test::ProgramResult json = Run({"servers", "--json"});
    EXPECT_EQ(json.exit_status, 0) << json.err;
    EXPECT_EQ(json.out.rfind("{\"servers\":[{\"url\":\"" + peers.Url("/ok") + "\"", 0), 0u) << json.out;
    for (const std::string& part : std::vector<std::string>{
             "\"counts\":{\"accepted\":0,\"refused\":1,\"no_host\":0,\"no_connection\":0,\"timed_out\":0,"
             "\"http_status\":0,\"not_xmlrpc\":0,\"cut\":0,\"other\":0}",
             "{\"url\":\"" + dead + "\",\"common\":false,\"selected\":false,\"sites\":[\"" + kSiteUrl +
                 "\"],\"health\":\"not answering\"",
             "\"last_success\":1796871600",
             "\"recent\":[{\"outcome\":\"timed_out\",\"http_status\":0,\"message\":\"\",\"at\":1796871605}",
             "\"summary\":\"最終成功 2026/12/10 / 直近5回: 応答がありません ×5\"}]}\n",
         })
        EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;

    // servers only reads, and takes no operand.
    EXPECT_EQ(Run({"servers", "extra"}).exit_status, 2);
}

TEST_F(Cli, CatalogueWithBareLineFeedsIsReadAsTheWindowReadsIt) {
    // A catalogue edited by hand: LF line ends. Its servers, site and personal list are
    // those the window would read, and the stamped file comes back in the window's form.
    PingServers servers;
    catalogue_.common_pings = servers.Url("/ok/common");
    StorePersonalPings(catalogue_.personal_pings, kSiteUrl, servers.Url("/ok/personal"));
    KeepOriginal();
    std::string bytes = ReadBytes(original_.File("catalogue"));
    for (size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 1);
    test::WriteBytes(HomeFile(kDefaultCatalogueFileName), bytes);

    const std::string from = Now();
    const test::ProgramResult r = Run({"ping", kSiteUrl, "--at-once", "1"});
    const std::string to = Now();

    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(servers.Paths(), (std::vector<std::string>{"/ok/common", "/ok/personal"}));
    ExpectStampedCatalogue(kDefaultCatalogueFileName, kSiteUrl, from, to);
}

TEST_F(Cli, UsageAndDataErrorsSendNothing) {
    PingServers servers;
    catalogue_.common_pings = servers.Url("/ok");
    SaveCatalogueAs();
    const std::string catalogue_bytes = ReadBytes(HomeFile(kDefaultCatalogueFileName));
    struct Case {
        std::vector<std::string> args;
        std::string message;  // a piece of what standard error says
    };
    const Case cases[] = {
        {{}, "Usage: tavimora-cli COMMAND"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"ping"}, "ping needs one site URL"},
        {{"ping", "http://a.example/", "http://b.example/", "--title", "T"}, "ping needs one site URL"},
        {{"ping", "http://new.example/"}, "give one with --title"},
        {{"ping", " /", "--title", "T"}, "the site URL is empty"},
        {{"ping", "http://new.example/", "--title", "T", "--draw", "101"},
         "--draw takes a number from 0 to 100"},
        {{"ping", "http://new.example/", "--title", "T", "--draw", "-1"},
         "--draw takes a number from 0 to 100"},
        {{"ping", "http://new.example/", "--title"}, "--title needs a value"},
        {{"ping", "http://new.example/", "--colour", "red"}, "unknown option --colour"},
        {{"ping", "http://new.example/", "--title", "\xff"}, "must be UTF-8 text"},
        {{"ping", "--site", "http://unknown.example/"},
         "no catalogued site has the URL http://unknown.example/"},
        {{"ping", "--site", kSiteUrl, "--title", "T"}, "takes neither another URL nor --title"},
        {{"list", "--category", "存在しない"}, "no category \"存在しない\""},
        {{"list", "extra"}, "list takes no operand"},
        {{"list", "--categories", "--urls"}, "--categories takes neither --urls nor --category"},
        {{"list", "--categories", "--category", "料理"}, "--categories takes neither --urls nor --category"},
        {{"check", "--workers", "0"}, "--workers takes a number from 1 to 64"},
        {{"check", "--draw", "2"}, "--draw goes with --ping-changed"},
        {{"check", "--ping-changed=yes"}, "--ping-changed takes no value"},
        {{"check", "--ping-changed", "--ping-changed"}, "--ping-changed given twice"},
        {{"check", "http://unknown.example/"}, "no catalogued site has the URL http://unknown.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ProgramResult r = Run(c.args);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // With --json the reason also reaches standard output, for the script.
    const test::ProgramResult json = Run({"ping", "--json"});
    EXPECT_EQ(json.exit_status, 2);
    EXPECT_EQ(json.out, "{\"error\":\"ping needs one site URL\"}\n");

    EXPECT_TRUE(servers.Paths().empty());
    EXPECT_EQ(home_.Entries(),
              (std::vector<std::string>{kDefaultCatalogueFileName, kDataFolderLockFileName}));
    EXPECT_EQ(ReadBytes(HomeFile(kDefaultCatalogueFileName)), catalogue_bytes);

    // No servers at all is a data error.
    catalogue_.common_pings.clear();
    SaveCatalogueAs();
    const test::ProgramResult none = Run({"ping", kSiteUrl});
    EXPECT_EQ(none.exit_status, 2);
    EXPECT_NE(none.err.find("no ping servers"), std::string::npos) << none.err;

    for (const char* flag : {"--help", "--version"}) {
        SCOPED_TRACE(flag);
        const test::ProgramResult r = Run({flag});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_NE(r.out.find("tavimora-cli"), std::string::npos);
    }
}

TEST_F(Cli, ListShowsTheSitesOfACategory) {
    SaveCatalogueAs();
    const std::string cooking = Cp932ToUtf8(catalogue_.all_sites.Get(0));
    const std::string second = Cp932ToUtf8(catalogue_.all_sites.Get(1));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"list"}, cooking + "\n" + second + "\n"},
        {{"list", "--category", "すべてのサイト"}, cooking + "\n" + second + "\n"},
        {{"list", "--category=料理"}, cooking + "\n"},
        {{"list", "--category", "未分類", "--json"},
         "{\"category\":\"未分類\",\"sites\":[{\"title\":\"Second\",\"url\":\"http://second.example.com\","
         "\"lastPing\":\"2024/05/17 21:04:33\",\"registered\":\"2023/11/02 08:15:40\",\"lastUpdate\":\"\","
         "\"category\":\"\",\"rssUrl\":\"http://second.example.com/index.rdf\",\"headDate\":\"\","
         "\"headCheck\":\"\"}]}\n"},
        // The bare forms the shell's completion asks for.
        {{"list", "--urls"}, std::string(kSiteUrl) + "\nhttp://second.example.com\n"},
        {{"list", "--category", "料理", "--urls"}, std::string(kSiteUrl) + "\n"},
        {{"list", "--urls", "--category=未分類", "--json"},
         "{\"category\":\"未分類\",\"urls\":[\"http://second.example.com\"]}\n"},
        {{"list", "--categories"}, "すべてのサイト\n未分類\n料理\n"},
        {{"list", "--categories", "--json"}, "{\"categories\":[\"すべてのサイト\",\"未分類\",\"料理\"]}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const test::ProgramResult r = Run(c.args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// Sites on 127.0.0.1: "/site/NAME/" is a page that names its feed "/site/NAME/feed", which
// answers with the feed set for NAME, last modified when it was set (404 while none is).
class FeedServer {
public:
    FeedServer()
        : server_([this](httplib::Server& s) {
              s.Get(R"(/site/(\w+)/?)", [](const httplib::Request& q, httplib::Response& r) {
                  r.set_content("<html><head><title>Page " + q.matches[1].str() +
                                    "</title>\n<link rel=\"alternate\" type=\"application/rss+xml\" "
                                    "href=\"/site/" +
                                    q.matches[1].str() + "/feed\"></head><body></body></html>",
                                "text/html");
              });
              s.Get(R"(/site/(\w+)/feed)", [this](const httplib::Request& q, httplib::Response& r) {
                  std::lock_guard lock(mutex_);
                  const auto it = feeds_.find(q.matches[1]);
                  if (it == feeds_.end()) {
                      r.status = 404;
                      return;
                  }
                  r.set_header("Last-Modified", it->second.second);
                  r.set_content(it->second.first, "application/xml");
              });
          }) {}
    std::string SiteUrl(const std::string& name) const { return server_.Url("/site/" + name + "/"); }
    std::string FeedUrl(const std::string& name) const { return server_.Url("/site/" + name + "/feed"); }
    void SetFeed(const std::string& name, const std::string& feed) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char date[64];
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        std::lock_guard lock(mutex_);
        feeds_[name] = {feed, date};
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> feeds_;  // feed, Last-Modified
    test::LocalHttpServer server_;
};

// An RSS 2.0 feed whose newest entry is dated at the local time `when`.
std::string FeedWithEntryAt(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[64];
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0900", &local);
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel>"
               "<title>t</title>\n<item><title>new</title><pubDate>") +
           date +
           "</pubDate></item>\n<item><title>old</title><pubDate>Fri, 30 May 2008 07:00:00 "
           "+0900</pubDate></item>\n</channel></rss>\n";
}

SiteRecord LocalSite(const FeedServer& feeds, const std::string& name, const std::string& last_ping) {
    SiteRecord s;
    s.Title = Sjis("日記 ") + name;
    s.Url = feeds.SiteUrl(name);
    s.LastPing = last_ping;
    s.Registered = "2023/11/02 08:15:40";
    s.RssUrl = feeds.FeedUrl(name);
    return s;
}

TEST_F(Cli, WritingCommandsRefuseAFolderInUseAndADeadHolderBlocksNothing) {
    PingServers servers;
    catalogue_.common_pings = servers.Url("/ok/common");
    SaveCatalogueAs();
    KeepOriginal();
    const std::string catalogue_bytes = ReadBytes(HomeFile(kDefaultCatalogueFileName));
    const std::string folder = home_.path();
    auto holder = std::make_unique<test::ChildProcess>(test::HoldDataFolderLock(folder));
    ASSERT_EQ(holder->ReadLine(15s), std::optional<std::string>("locked"));
    // A save cut by a crash left its temporary; only the lock's holder may clear it.
    const std::string leftover = HomeFile(".Blogs.dat.zqtmp4242-1");
    test::WriteBytes(leftover, "half");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ping", "--site", kSiteUrl}, std::vector<std::string>{"check"},
          std::vector<std::string>{"check", "--ping-changed", kSiteUrl}}) {
        SCOPED_TRACE(args[0]);
        const test::ProgramResult r = Run(args);
        EXPECT_EQ(r.exit_status, 75);  // try later: not a failure to a scheduler
        EXPECT_NE(r.err.find("別に起動しているTavimora 1号が使用中です"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("（使用中のプロセスID: " + std::to_string(holder->pid()) + "）"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Reading needs no lock.
    EXPECT_EQ(Run({"list"}).exit_status, 0);
    EXPECT_TRUE(servers.Paths().empty());
    EXPECT_EQ(ReadBytes(HomeFile(kDefaultCatalogueFileName)), catalogue_bytes);
    EXPECT_TRUE(std::filesystem::exists(leftover));

    holder->Kill();
    const std::string from = Now();
    const test::ProgramResult r = Run({"ping", "--site", kSiteUrl});
    const std::string to = Now();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(servers.Paths(), (std::vector<std::string>{"/ok/common"}));
    EXPECT_FALSE(std::filesystem::exists(leftover));
    ExpectStampedCatalogue(kDefaultCatalogueFileName, kSiteUrl, from, to);
}

TEST_F(Cli, CheckWritesTheDatesTheCoreWouldWrite) {
    FeedServer feeds;
    feeds.SetFeed("rss2", test::kRss2Feed);
    feeds.SetFeed("atom", test::kAtomFeed);
    // "gone" has no feed: its old date stays. "skip" is never asked for its HEAD date.
    catalogue_.all_sites.Clear();
    for (const char* name : {"rss2", "gone", "atom", "skip"}) {
        SiteRecord s = LocalSite(feeds, name, "2024/05/17 21:04:33");
        if (s.Url == feeds.SiteUrl("gone")) s.LastUpdate = "2008/01/02 03:04:05";
        if (s.Url == feeds.SiteUrl("skip")) s.HeadCheck = "Skip";
        catalogue_.all_sites.Add(FormatSiteLine(s));
    }
    SaveCatalogueAs();
    KeepOriginal();

    const test::ProgramResult r = Run({"check", "--workers", "2"});
    // "gone" and "skip" have no feed on the server: the run says so.
    EXPECT_EQ(r.exit_status, 1) << r.err;
    EXPECT_NE(r.err.find("2 sites could not be checked"), std::string::npos) << r.err;

    Catalogue expected;
    ASSERT_TRUE(LoadCatalogue(original_.File("catalogue"), expected));
    {
        DirectCheckHost host(expected.all_sites);  // the core alone, as the window runs it
        UpdateCheckOptions options;
        options.workers = 1;
        UpdateChecker checker(host, options);
        checker.Join();
    }
    ASSERT_TRUE(SaveCatalogue(original_.File("expected"), expected));
    EXPECT_EQ(ReadBytes(HomeFile(kDefaultCatalogueFileName)), ReadBytes(original_.File("expected")));
    // Each site's line: URL, last update and HEAD date, in catalogue order.
    std::string lines;
    for (int i = 0; i < expected.all_sites.Count(); ++i) {
        const SiteRecord s = ParseSiteLine(expected.all_sites.GetView(i));
        lines += s.Url + "\t" + s.LastUpdate + "\t" + s.HeadDate +
                 (s.Url == feeds.SiteUrl("gone") || s.Url == feeds.SiteUrl("skip") ? "\tHTTP 404" : "") +
                 "\n";
    }
    EXPECT_EQ(r.out, lines);
    const SiteRecord rss2 = ParseSiteLine(expected.all_sites.GetView(0));
    EXPECT_EQ(rss2.LastUpdate.substr(0, 10), "2008/07/01") << "the core's check did not run";
    EXPECT_EQ(rss2.HeadDate.substr(0, 4), Now().substr(0, 4));
    EXPECT_EQ(ParseSiteLine(expected.all_sites.GetView(1)).LastUpdate, "2008/01/02 03:04:05");
    EXPECT_EQ(ParseSiteLine(expected.all_sites.GetView(3)).HeadDate, "");

    // Named sites only: the others keep their lines.
    feeds.SetFeed("gone", test::kRss2Feed);
    feeds.SetFeed("atom", test::kRss2Feed);
    const test::ProgramResult named = Run({"check", feeds.SiteUrl("gone"), "--json"});
    EXPECT_EQ(named.exit_status, 0) << named.err;
    Catalogue after;
    ASSERT_TRUE(LoadCatalogue(HomeFile(kDefaultCatalogueFileName), after));
    EXPECT_EQ(after.all_sites.Get(0), expected.all_sites.Get(0));
    EXPECT_EQ(after.all_sites.Get(2), expected.all_sites.Get(2));
    const SiteRecord gone = ParseSiteLine(after.all_sites.GetView(1));
    EXPECT_EQ(gone.LastUpdate, rss2.LastUpdate);
    EXPECT_EQ(named.out,
              "{\"sites\":[{\"url\":\"" + gone.Url + "\",\"title\":\"日記 gone\",\"lastUpdate\":\"" +
                  gone.LastUpdate + "\",\"headDate\":\"" + gone.HeadDate +
                  "\",\"lastPing\":\"2024/05/17 21:04:33\",\"newEntries\":[],\"editedEntries\":[]}],"
                  "\"interrupted\":false}\n");
}

// The record of the XML-RPC peer: one line per ping.
size_t PingCount(const std::string& record) {
    return static_cast<size_t>(std::count(record.begin(), record.end(), '\n'));
}

TEST_F(Cli, CheckPingsEachChangedSiteOncePerChange) {
    FeedServer feeds;
    PythonPingServer python(scratch_.File("record.json"));
    ASSERT_FALSE(python.url().empty()) << "the Python ping server did not start";
    // "fresh": never pinged, so its first check keeps it one ping for its newest entry.
    // "quiet": pinged before; its first check takes what its feed shows as known.
    // "broken": its feed cannot be read, whatever dates it had.
    feeds.SetFeed("fresh", FeedWithEntryAt(std::time(nullptr) - 3600));
    feeds.SetFeed("quiet", test::kRss2Feed);
    catalogue_.all_sites.Clear();
    catalogue_.all_sites.Add(FormatSiteLine(LocalSite(feeds, "fresh", "")));
    catalogue_.all_sites.Add(FormatSiteLine(LocalSite(feeds, "quiet", "2024/05/17 21:04:33")));
    catalogue_.all_sites.Add(FormatSiteLine(LocalSite(feeds, "broken", "2024/05/17 21:04:33")));
    catalogue_.common_pings = python.url();
    SaveCatalogueAs();
    const std::string fresh_ping = "[\"日記 fresh\", \"" + feeds.SiteUrl("fresh") + "\"]\n";

    // "broken" makes every run a failure: its feed cannot be checked.
    const test::ProgramResult first = Run({"check", "--ping-changed"});
    EXPECT_EQ(first.exit_status, 1) << first.err;
    EXPECT_EQ(python.Record(), fresh_ping);
    const std::vector<std::string> lines = Lines(first.out);
    ASSERT_EQ(lines.size(), 5u) << first.out;  // three checked sites, the news, one verdict
    EXPECT_EQ(lines[3], "新しい記事 1件: new");
    EXPECT_EQ(lines[4], Cp932ToUtf8(PingSuccessLine(StampOf(lines[4]), Sjis("日記 fresh"), python.url(),
                                                    "Thanks for the ping.")));
    Catalogue written;
    ASSERT_TRUE(LoadCatalogue(HomeFile(kDefaultCatalogueFileName), written));
    EXPECT_EQ(ParseSiteLine(written.all_sites.GetView(0)).LastPing, StampOf(lines[4]));

    // Nothing new: nothing sent.
    const test::ProgramResult second = Run({"check", "--ping-changed"});
    EXPECT_EQ(second.exit_status, 1) << second.err;
    EXPECT_EQ(python.Record(), fresh_ping);
    EXPECT_EQ(Lines(second.out).size(), 3u) << second.out;

    // The feed gains an entry dated after the last ping; a refusing server of the site's
    // own makes the run a failure, logged as the window logs it.
    PingServers refusing;
    ASSERT_TRUE(LoadCatalogue(HomeFile(kDefaultCatalogueFileName), written));
    StorePersonalPings(written.personal_pings, feeds.SiteUrl("fresh"), refusing.Url("/no"));
    ASSERT_TRUE(SaveCatalogue(HomeFile(kDefaultCatalogueFileName), written));
    const std::time_t entry = std::time(nullptr) + 1;
    while (std::time(nullptr) <= entry) std::this_thread::sleep_for(50ms);
    feeds.SetFeed("fresh", FeedWithEntryAt(entry));
    const test::ProgramResult third = Run({"check", "--ping-changed", "--json"});
    EXPECT_EQ(third.exit_status, 1) << third.err;
    EXPECT_EQ(python.Record(), fresh_ping + fresh_ping);
    EXPECT_EQ(refusing.Paths(), (std::vector<std::string>{"/no"}));
    EXPECT_NE(third.out.find("\"accepted\":1,\"failed\":1,\"interrupted\":false}\n"), std::string::npos)
        << third.out;
    EXPECT_EQ(PingCount(ReadBytes(HomeFile(kFailureLogFileName))), 1u);

    const test::ProgramResult fourth = Run({"check", "--ping-changed"});
    EXPECT_EQ(fourth.exit_status, 1) << fourth.err;
    EXPECT_EQ(python.Record(), fresh_ping + fresh_ping);
    EXPECT_EQ(refusing.Paths().size(), 1u);

    // Every verdict of these pings is in its server's record.
    auto store = state::StateStore::Open(home_.path());
    const auto accepting = LoadServerRecord(*store, python.url());
    ASSERT_TRUE(accepting);
    EXPECT_EQ(accepting->Count(state::ServerOutcome::Accepted), 2);
    const auto refused = LoadServerRecord(*store, refusing.Url("/no"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->Count(state::ServerOutcome::Refused), 1);
}

// A feed with the posts 0 to last, the newest first, each with its own guid; with a site,
// each post links to its page there, and a hub is named as the feed's.
std::string FeedWithPosts(int last, const std::string& site = "", const std::string& hub = "") {
    std::string feed =
        "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\">"
        "<channel><title>t</title>\n";
    if (!hub.empty()) feed += "<atom:link rel=\"hub\" href=\"" + hub + "\"/>\n";
    for (int k = last; k >= 0; --k)
        feed += "<item><guid>post-" + std::to_string(k) + "</guid><title>post " + std::to_string(k) +
                "</title>" + (site.empty() ? "" : "<link>" + site + "post-" + std::to_string(k) + "</link>") +
                "</item>\n";
    return feed + "</channel></rss>\n";
}

// How often each text in quotes follows key in the announce peers' records of channel
// ("indexnow": the URLs submitted; "websub": the feeds published).
std::map<std::string, int> AnnouncedBy(const std::vector<std::string>& records, const std::string& channel) {
    const std::string key = channel == "indexnow" ? "\"urlList\": [" : "\"topics\": [";
    std::map<std::string, int> counts;
    for (const std::string& record : records) {
        if (record.find("\"channel\": \"" + channel + "\"") == std::string::npos) continue;
        const size_t from = record.find(key);
        if (from == std::string::npos) continue;
        const std::string list = record.substr(from + key.size(), record.find(']', from) - from - key.size());
        for (size_t q = list.find('"'); q != std::string::npos;
             q = list.find('"', list.find('"', q + 1) + 1)) {
            const size_t end = list.find('"', q + 1);
            ++counts[list.substr(q + 1, end - q - 1)];
        }
    }
    return counts;
}

// Each site's pings in the XML-RPC peer's record, by site URL.
std::map<std::string, int> PingsBySite(const std::string& record) {
    std::map<std::string, int> pings;
    size_t from = 0;
    while (from < record.size()) {
        size_t end = record.find('\n', from);
        if (end == std::string::npos) end = record.size();
        const std::string line = record.substr(from, end - from);
        const size_t url = line.find("\"http");
        if (url != std::string::npos) ++pings[line.substr(url + 1, line.find('"', url + 1) - url - 1)];
        from = end + 1;
    }
    return pings;
}

// Each item announced at least as often as expected, at most one more time, and no more
// than items_per_request of them more; expected then takes the counts seen.
void ExpectNoneLostAtMostOneRequestRepeated(const std::map<std::string, int>& seen,
                                            std::map<std::string, int>& expected, int items_per_request) {
    int repeated = 0;
    for (const auto& [item, count] : expected) {
        const auto found = seen.find(item);
        const int got = found == seen.end() ? 0 : found->second;
        EXPECT_GE(got, count) << item << " was lost";
        EXPECT_LE(got, count + 1) << item << " was repeated more than once";
        repeated += got > count ? 1 : 0;
    }
    EXPECT_LE(repeated, items_per_request) << "more than one request was repeated";
    EXPECT_EQ(seen.size(), expected.size()) << "something not new was announced";
    for (const auto& [item, count] : seen) expected[item] = std::max(expected[item], count);
}

TEST_F(Cli, AKillAtAnyMomentNeitherLosesNorRepeatsTheAnnouncements) {
    constexpr int kSites = 8;
    FeedServer feeds;
    // Two ping servers: a kill between a site's two pings must not repeat the first.
    PythonPingServer python(scratch_.File("record.json"));
    PythonPingServer second(scratch_.File("second.json"));
    ASSERT_FALSE(python.url().empty() || second.url().empty()) << "the Python ping server did not start";
    test::AnnouncePeers peers;
    const std::string key = "kill-test-key-0123456789";
    peers.PutSiteFile("key.txt", key);
    catalogue_.all_sites.Clear();
    {
        const auto store = state::StateStore::Open(home_.path());
        for (int i = 0; i < kSites; ++i) {
            const std::string name = "s" + std::to_string(i);
            feeds.SetFeed(name, FeedWithPosts(0, feeds.SiteUrl(name), peers.HubUrl("204")));
            catalogue_.all_sites.Add(FormatSiteLine(LocalSite(feeds, name, "2024/05/17 21:04:33")));
            state::SiteChannels channels;
            channels.indexnow_on = true;
            channels.indexnow_key = key;
            channels.indexnow_key_location = peers.SiteUrl("key.txt");
            channels.indexnow_endpoint = peers.EndpointUrl("200");
            ASSERT_TRUE(state::SaveSiteChannels(*store, feeds.SiteUrl(name), channels));
        }
    }
    catalogue_.common_pings = python.url() + "\r\n" + second.url();
    SaveCatalogueAs();
    // The first look: a baseline, nothing to announce.
    ASSERT_EQ(Run({"check", "--ping-changed"}).exit_status, 0);
    ASSERT_FALSE(std::filesystem::exists(scratch_.File("record.json")));
    ASSERT_TRUE(peers.Records().empty());

    std::mt19937 random(static_cast<unsigned>(std::time(nullptr)));
    std::map<std::string, int> expected_python;
    std::map<std::string, int> expected_second;
    std::map<std::string, int> expected_urls;
    std::map<std::string, int> expected_feeds;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < kSites; ++i) {
            const std::string name = "s" + std::to_string(i);
            feeds.SetFeed(name, FeedWithPosts(round, feeds.SiteUrl(name), peers.HubUrl("204")));
            ++expected_python[feeds.SiteUrl(name)];
            ++expected_second[feeds.SiteUrl(name)];
            ++expected_urls[feeds.SiteUrl(name) + "post-" + std::to_string(round)];
            ++expected_feeds[feeds.FeedUrl(name)];
        }
        // Killed somewhere between the start of the check and the last ping (some 1.7 s).
        const auto kill_after =
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1800)(random));
        {
            test::RunningProgram program({ZQ_CLI_PATH, "check", "--ping-changed"}, Env(), scratch_.path());
            std::this_thread::sleep_for(kill_after);
            program.Signal(SIGKILL);
            program.Wait();
        }
        const test::ProgramResult after = Run({"check", "--ping-changed"});
        EXPECT_EQ(after.exit_status, 0) << after.err;
        SCOPED_TRACE("killed after " + std::to_string(kill_after.count()) + " ms");
        // Nothing is lost. A request whose answer came in the moment between the receiver's
        // reply and the durable record may go once more; one destination has one request
        // under way at a time, so that is at most one site per ping server and one request's
        // URLs or feeds for the endpoint and the hub.
        ExpectNoneLostAtMostOneRequestRepeated(PingsBySite(python.Record()), expected_python, 1);
        ExpectNoneLostAtMostOneRequestRepeated(PingsBySite(second.Record()), expected_second, 1);
        ExpectNoneLostAtMostOneRequestRepeated(AnnouncedBy(peers.Records(), "indexnow"), expected_urls,
                                               kSites);
        ExpectNoneLostAtMostOneRequestRepeated(AnnouncedBy(peers.Records(), "websub"), expected_feeds,
                                               kSites);
    }
}

TEST_F(Cli, CheckAnnouncesANewPostOnEveryChannelOnce) {
    FeedServer feeds;
    PythonPingServer python(scratch_.File("record.json"));
    ASSERT_FALSE(python.url().empty()) << "the Python ping server did not start";
    test::AnnouncePeers peers;
    const std::string site = feeds.SiteUrl("blog");
    const std::string hub = peers.HubUrl("204");
    feeds.SetFeed("blog", FeedWithPosts(0, site, hub));
    catalogue_.all_sites.Clear();
    catalogue_.all_sites.Add(FormatSiteLine(LocalSite(feeds, "blog", "2024/05/17 21:04:33")));
    catalogue_.common_pings = python.url();
    SaveCatalogueAs();
    ASSERT_EQ(Run({"check", "--ping-changed"}).exit_status, 0);  // the baseline
    // IndexNow set up as a user does; the key file lies in the site's folder.
    const std::string key = "e2e-key-0123456789abcdef";
    peers.PutSiteFile("key.txt", key);
    const test::ProgramResult set_up =
        Run({"indexnow", site, "--key", key, "--key-location", peers.SiteUrl("key.txt"), "--endpoint",
             peers.EndpointUrl("200")});
    ASSERT_EQ(set_up.exit_status, 0) << set_up.out << set_up.err;

    // A dry run shows the three requests and sends none of them.
    feeds.SetFeed("blog", FeedWithPosts(1, site, hub));
    const std::string post = site + "post-1";
    const test::ProgramResult dry = Run({"check", "--ping-changed", "--dry-run"});
    EXPECT_EQ(dry.exit_status, 0) << dry.err;
    EXPECT_NE(dry.out.find("POST " + python.url() + "\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("GET " + peers.EndpointUrl("200") + "?url="), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("POST " + hub + "\nhub.mode=publish&hub.url="), std::string::npos) << dry.out;
    EXPECT_FALSE(std::filesystem::exists(scratch_.File("record.json")));
    EXPECT_TRUE(peers.Records().empty());
    EXPECT_EQ(Run({"check", "--dry-run"}).exit_status, 2);

    // The real run: one ping, exactly the post's URL to IndexNow, its feed to the hub;
    // the JSON carries the ledger.
    const test::ProgramResult sent = Run({"check", "--ping-changed", "--json"});
    EXPECT_EQ(sent.exit_status, 0) << sent.err;
    EXPECT_EQ(PingsBySite(python.Record()), (std::map<std::string, int>{{site, 1}}));
    EXPECT_EQ(AnnouncedBy(peers.Records(), "indexnow"), (std::map<std::string, int>{{post, 1}}));
    EXPECT_EQ(AnnouncedBy(peers.Records(), "websub"),
              (std::map<std::string, int>{{feeds.FeedUrl("blog"), 1}}));
    for (const std::string& row :
         {"\"channel\":\"Ping\",\"destination\":\"" + python.url() + "\"",
          "\"entry\":\"" + post + "\",\"channel\":\"IndexNow\",\"destination\":\"" +
              peers.EndpointUrl("200") + "\"",
          "\"entry\":\"" + post + "\",\"channel\":\"WebSub\",\"destination\":\"" + hub + "\""})
        EXPECT_NE(sent.out.find(row), std::string::npos) << row << "\n" << sent.out;

    // Nothing new: nothing sent.
    const size_t records = peers.Records().size();
    const test::ProgramResult again = Run({"check", "--ping-changed", "--json"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_NE(again.out.find("\"announcements\":[]"), std::string::npos) << again.out;
    EXPECT_EQ(PingsBySite(python.Record()), (std::map<std::string, int>{{site, 1}}));
    EXPECT_EQ(peers.Records().size(), records);

    // What the endpoint answers decides the exit status: pending and a later retry are
    // no failures, a refusal is.
    struct Case {
        const char* mode;
        int exit_status;
        const char* status;
    };
    const Case cases[] = {{"202", 0, "pending"}, {"429-retry", 0, "retry"}, {"422", 1, "failed"}};
    int last = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(Run({"indexnow", site, "--endpoint", peers.EndpointUrl(c.mode)}).exit_status, 0);
        feeds.SetFeed("blog", FeedWithPosts(++last, site, hub));
        const test::ProgramResult r = Run({"check", "--ping-changed", "--json"});
        EXPECT_EQ(r.exit_status, c.exit_status) << r.err;
        EXPECT_NE(r.out.find("\"channel\":\"IndexNow\",\"destination\":\"" + peers.EndpointUrl(c.mode) +
                             "\",\"at\":"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\"status\":\"" + std::string(c.status) + "\""), std::string::npos) << r.out;
    }
}

TEST_F(Cli, AddRegistersASiteFromItsPageAndFeed) {
    FeedServer feeds;
    feeds.SetFeed("blog", test::kRss2Feed);
    SaveCatalogueAs();
    const int sites_before = catalogue_.all_sites.Count();

    const std::string from = Now();
    const test::ProgramResult r = Run({"add", feeds.SiteUrl("blog"), "--category", "料理"});
    const std::string to = Now();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    Catalogue written;
    ASSERT_TRUE(LoadCatalogue(HomeFile(kDefaultCatalogueFileName), written));
    ASSERT_EQ(written.all_sites.Count(), sites_before + 1);
    // Stored as typed (a folder keeps its slash), the feed's title, the HEAD check skipped,
    // probed.
    SiteRecord added = ParseSiteLine(written.all_sites.GetView(sites_before));
    EXPECT_GE(added.Registered, from);
    EXPECT_LE(added.Registered, to);
    SiteRecord expected;
    expected.Title = Sjis("毎日の日記");
    expected.Url = feeds.SiteUrl("blog");
    expected.Registered = added.Registered;
    expected.LastUpdate = "2008/07/01 10:00:00";
    expected.Category = Sjis("料理");
    expected.RssUrl = feeds.FeedUrl("blog");
    expected.HeadCheck = "Skip";
    EXPECT_EQ(added, expected);
    EXPECT_EQ(r.out, Cp932ToUtf8(FormatSiteLine(expected)) + "\n");
    // The sites that were there are left as they were.
    for (int i = 0; i < sites_before; ++i) EXPECT_EQ(written.all_sites.Get(i), catalogue_.all_sites.Get(i));

    // Registered again: the same site updated, its registration stamp kept.
    const test::ProgramResult again =
        Run({"add", " " + feeds.SiteUrl("blog") + " ", "--title", "別の名前", "--head", "--json"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    ASSERT_TRUE(LoadCatalogue(HomeFile(kDefaultCatalogueFileName), written));
    ASSERT_EQ(written.all_sites.Count(), sites_before + 1);
    const SiteRecord updated = ParseSiteLine(written.all_sites.GetView(sites_before));
    EXPECT_EQ(updated.Title, Sjis("別の名前"));
    EXPECT_EQ(updated.Registered, added.Registered);
    EXPECT_EQ(updated.Category, "");
    EXPECT_EQ(updated.HeadCheck, "");
    EXPECT_FALSE(updated.HeadDate.empty());
    EXPECT_EQ(again.out, "{\"site\":" + std::string("{\"title\":\"別の名前\",\"url\":\"") + updated.Url +
                             "\",\"lastPing\":\"\",\"registered\":\"" + updated.Registered +
                             "\",\"lastUpdate\":\"" + updated.LastUpdate +
                             "\",\"category\":\"\",\"rssUrl\":\"" + updated.RssUrl + "\",\"headDate\":\"" +
                             updated.HeadDate + "\",\"headCheck\":\"\"}}\n");

    const std::string bytes = ReadBytes(HomeFile(kDefaultCatalogueFileName));
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"add"}, "add needs one site URL"},
        {{"add", " "}, "the site URL is empty"},
        {{"add", feeds.SiteUrl("blog"), "--head", "--skip-head"}, "not both"},
        {{"add", feeds.SiteUrl("blog"), "--category", "存在しない"}, "no category \"存在しない\""},
        {{"add", closed}, "ページを読み込めませんでした: 接続できませんでした"},
        // The page names a feed that is not there: its error page is no title.
        {{"add", feeds.SiteUrl("nofeed")}, "フィードを読み込めませんでした: HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const test::ProgramResult e = Run(c.args);
        EXPECT_EQ(e.exit_status, 2);
        EXPECT_NE(e.err.find(c.message), std::string::npos) << e.err;
        EXPECT_EQ(e.out, "");
    }
    EXPECT_EQ(ReadBytes(HomeFile(kDefaultCatalogueFileName)), bytes);
}

// Characters CP932 lacks: the catalogue holds their references, the terminal and the ping
// the characters; a typed reference comes back as typed; control characters are named.
TEST_F(Cli, AddKeepsCharactersShiftJisLacks) {
    FeedServer feeds;
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel><title>";
    const std::string tail =
        "</title><item><pubDate>Sat, 31 May 2008 23:00:00 +0900</pubDate></item></channel></rss>";
    feeds.SetFeed("neko", head + "猫と暮らす♡日々のこと 🐱" + tail);
    // A title written over several lines, with a character no text may hold.
    feeds.SetFeed("lines", head + "\n  猫の\r\n日記&#7;です\n" + tail);
    PythonPingServer python(scratch_.File("record.json"));
    ASSERT_FALSE(python.url().empty()) << "the Python ping server did not start";
    catalogue_.common_pings = python.url();
    SaveCatalogueAs();
    const std::string url = feeds.SiteUrl("neko");
    auto stored_title = [&](const std::string& site_url) {
        Catalogue written;
        EXPECT_TRUE(LoadCatalogue(HomeFile(kDefaultCatalogueFileName), written));
        const int index = IndexOfSiteUrl(written.all_sites, site_url);
        EXPECT_GE(index, 0);
        return index < 0 ? std::string() : ParseSiteLine(written.all_sites.GetView(index)).Title;
    };

    const test::ProgramResult added = Run({"add", feeds.SiteUrl("neko")});
    EXPECT_EQ(added.exit_status, 0) << added.err;
    EXPECT_EQ(stored_title(url), Sjis("猫と暮らす") + "&#9825;" + Sjis("日々のこと ") + "&#128049;");
    EXPECT_EQ(added.out.substr(0, added.out.find('\t')), "猫と暮らす♡日々のこと 🐱");
    const test::ProgramResult listed = Run({"list", "--json"});
    EXPECT_NE(listed.out.find("\"title\":\"猫と暮らす♡日々のこと 🐱\""), std::string::npos) << listed.out;
    const test::ProgramResult pinged = Run({"ping", "--site", url});
    EXPECT_EQ(pinged.exit_status, 0) << pinged.err;
    EXPECT_NE(pinged.out.find("猫と暮らす♡日々のこと 🐱"), std::string::npos) << pinged.out;
    EXPECT_EQ(python.Record(), "[\"猫と暮らす♡日々のこと 🐱\", \"" + url + "\"]\n");

    const test::ProgramResult typed = Run({"add", feeds.SiteUrl("neko"), "--title", "&#9825; ♡"});
    EXPECT_EQ(typed.exit_status, 0) << typed.err;
    EXPECT_EQ(stored_title(url), "&#38;#9825; &#9825;");
    EXPECT_EQ(typed.out.substr(0, typed.out.find('\t')), "&#9825; ♡");

    const test::ProgramResult lines = Run({"add", feeds.SiteUrl("lines")});
    EXPECT_EQ(lines.exit_status, 0) << lines.err;
    EXPECT_EQ(stored_title(feeds.SiteUrl("lines")), Sjis("猫の 日記です"));
    EXPECT_NE(lines.err.find("タイトルの制御文字は保存できないため取り除きました: U+0007"), std::string::npos)
        << lines.err;

    const std::string bytes = ReadBytes(HomeFile(kDefaultCatalogueFileName));
    const test::ProgramResult refused = Run({"add", feeds.SiteUrl("neko"), "--title", "a\tb"});
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_NE(refused.err.find("サイトタイトルには制御文字 (U+0009) を保存できません"), std::string::npos)
        << refused.err;
    EXPECT_EQ(ReadBytes(HomeFile(kDefaultCatalogueFileName)), bytes);
}

TEST_F(Cli, AddRemembersTheFeedsEntriesSoRegisteringAgainAnnouncesNothingOld) {
    FeedServer feeds;
    PythonPingServer python(scratch_.File("record.json"));
    ASSERT_FALSE(python.url().empty()) << "the Python ping server did not start";
    // Pinged before the program kept any state of its entries.
    feeds.SetFeed("blog", FeedWithPosts(1));
    SiteRecord blog = LocalSite(feeds, "blog", "2024/05/17 21:04:33");
    blog.Url = StripTrailingSlash(blog.Url);
    catalogue_.all_sites.Clear();
    catalogue_.all_sites.Add(FormatSiteLine(blog));
    catalogue_.common_pings = python.url();
    SaveCatalogueAs();
    const auto pings = [&] {
        // The peer writes its record with the first ping.
        if (!std::filesystem::exists(scratch_.File("record.json"))) return std::map<std::string, int>{};
        return PingsBySite(python.Record());
    };

    // Registered again, under the folder's form it answers at, which empties its last
    // ping: the same site, whose feed is known all the same, so the check pings nothing.
    const test::ProgramResult again = Run({"add", feeds.SiteUrl("blog")});
    ASSERT_EQ(again.exit_status, 0) << again.err;
    Catalogue written;
    ASSERT_TRUE(LoadCatalogue(HomeFile(kDefaultCatalogueFileName), written));
    ASSERT_EQ(written.all_sites.Count(), 1);
    EXPECT_EQ(ParseSiteLine(written.all_sites.GetView(0)).LastPing, "");
    const test::ProgramResult quiet = Run({"check", "--ping-changed"});
    EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
    EXPECT_TRUE(pings().empty());

    // A post the registration reads is new by its id: the next check pings it, once.
    feeds.SetFeed("blog", FeedWithPosts(2));
    ASSERT_EQ(Run({"add", feeds.SiteUrl("blog"), "--title", "日記"}).exit_status, 0);
    const test::ProgramResult news = Run({"check", "--ping-changed"});
    EXPECT_EQ(news.exit_status, 0) << news.err;
    EXPECT_NE(news.out.find("新しい記事 1件: post 2"), std::string::npos) << news.out;
    EXPECT_EQ(pings(), (std::map<std::string, int>{{feeds.SiteUrl("blog"), 1}}));
    EXPECT_EQ(Run({"check", "--ping-changed"}).exit_status, 0);
    EXPECT_EQ(pings(), (std::map<std::string, int>{{feeds.SiteUrl("blog"), 1}}));

    // A site new to the catalogue keeps its one ping, for its newest post.
    feeds.SetFeed("fresh", FeedWithPosts(4));
    ASSERT_EQ(Run({"add", feeds.SiteUrl("fresh")}).exit_status, 0);
    const test::ProgramResult first = Run({"check", "--ping-changed"});
    EXPECT_EQ(first.exit_status, 0) << first.err;
    EXPECT_NE(first.out.find("新しい記事 1件: post 4"), std::string::npos) << first.out;
    EXPECT_EQ(pings(), (std::map<std::string, int>{{feeds.SiteUrl("blog"), 1}, {feeds.SiteUrl("fresh"), 1}}));
}

// Named for the thread tests, so the sanitizer build for threads runs it too: the program
// then runs its sender, its cut and its signal under ThreadSanitizer.
using CliThreads = Cli;

TEST_F(CliThreads, InterruptCutsAStuckPingAndWritesWhatIsDone) {
    test::SilentServer silent;
    PingServers servers;
    catalogue_.common_pings = silent.Url("/rpc") + "\r\n" + servers.Url("/ok/after");
    SaveCatalogueAs();
    KeepOriginal();

    const std::string from = Now();
    test::RunningProgram program({ZQ_CLI_PATH, "ping", kSiteUrl, "--at-once", "1"}, Env(), scratch_.path());
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    while (silent.accepted() == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(silent.accepted(), 0) << "the ping never reached the server";
    const auto cut_at = std::chrono::steady_clock::now();
    program.Signal(SIGINT);
    const test::ProgramResult r = program.Wait();
    const auto took = std::chrono::steady_clock::now() - cut_at;
    const std::string to = Now();

    EXPECT_EQ(r.exit_status, 130) << r.err;
    // Far below the request's own time-outs, which would otherwise end it.
    EXPECT_LT(took, 5s);
    // The cut ping has no verdict, and the next server is never asked.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(servers.Paths().empty());
    EXPECT_FALSE(std::filesystem::exists(HomeFile(kFailureLogFileName)));
    ExpectStampedCatalogue(kDefaultCatalogueFileName, kSiteUrl, from, to);
}

TEST_F(CliThreads, InterruptCutsTheCheckAndWritesTheDatesFound) {
    FeedServer feeds;
    feeds.SetFeed("quick", test::kRss2Feed);
    test::SilentServer silent;
    catalogue_.all_sites.Clear();
    catalogue_.all_sites.Add(FormatSiteLine(LocalSite(feeds, "quick", "2024/05/17 21:04:33")));
    SiteRecord stuck = LocalSite(feeds, "stuck", "2024/05/17 21:04:33");
    stuck.RssUrl = silent.Url("/feed");
    stuck.LastUpdate = "2008/01/02 03:04:05";
    catalogue_.all_sites.Add(FormatSiteLine(stuck));
    SaveCatalogueAs();

    // One worker keeps the catalogue's order: the quick site is done when the stuck one asks.
    test::RunningProgram program({ZQ_CLI_PATH, "check", "--workers", "1"}, Env(), scratch_.path());
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    while (silent.accepted() == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(silent.accepted(), 0) << "the check never reached the stuck feed";
    const auto cut_at = std::chrono::steady_clock::now();
    program.Signal(SIGINT);
    const test::ProgramResult r = program.Wait();
    EXPECT_EQ(r.exit_status, 130) << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - cut_at, 5s);

    Catalogue written;
    ASSERT_TRUE(LoadCatalogue(HomeFile(kDefaultCatalogueFileName), written));
    EXPECT_EQ(ParseSiteLine(written.all_sites.GetView(0)).LastUpdate, "2008/07/01 10:00:00");
    EXPECT_EQ(written.all_sites.Get(1), catalogue_.all_sites.Get(1));
}

TEST_F(CliThreads, AnAnnouncementCutByAnInterruptGoesOutOnceWithTheNextRun) {
    FeedServer feeds;
    PingServers servers;
    const std::string site = feeds.SiteUrl("blog");
    feeds.SetFeed("blog", FeedWithPosts(0, site));
    catalogue_.all_sites.Clear();
    catalogue_.all_sites.Add(FormatSiteLine(LocalSite(feeds, "blog", "2024/05/17 21:04:33")));
    catalogue_.common_pings = servers.Url("/ok/blog");
    SaveCatalogueAs();
    ASSERT_EQ(Run({"check", "--ping-changed"}).exit_status, 0);  // the baseline

    int port = 0;
    {
        // An endpoint that takes the submission and never answers.
        test::SilentServer silent;
        port = silent.port();
        {
            const auto store = state::StateStore::Open(home_.path());
            state::SiteChannels channels;
            channels.indexnow_on = true;
            channels.indexnow_key = "cut-test-key-0123456789";
            channels.indexnow_endpoint = silent.Url("/indexnow");
            ASSERT_TRUE(state::SaveSiteChannels(*store, site, channels));
        }
        feeds.SetFeed("blog", FeedWithPosts(1, site));
        test::RunningProgram program({ZQ_CLI_PATH, "check", "--ping-changed"}, Env(), scratch_.path());
        const auto give_up = std::chrono::steady_clock::now() + 15s;
        while (silent.accepted() == 0 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(5ms);
        ASSERT_GT(silent.accepted(), 0) << "the submission never reached the endpoint";
        program.Signal(SIGINT);
        EXPECT_EQ(program.Wait().exit_status, 130);
    }

    // The endpoint answers now, at the same address: the next run sends the post once.
    std::mutex mutex;
    std::vector<std::string> submitted;
    test::LocalHttpServer endpoint(
        [&](httplib::Server& s) {
            s.Get("/indexnow", [&](const httplib::Request& q, httplib::Response& r) {
                std::lock_guard lock(mutex);
                submitted.push_back(q.get_param_value("url"));
                r.status = 200;
            });
        },
        port);
    const test::ProgramResult next = Run({"check", "--ping-changed"});
    EXPECT_EQ(next.exit_status, 0) << next.err;
    EXPECT_EQ(Run({"check", "--ping-changed"}).exit_status, 0);
    std::lock_guard lock(mutex);
    EXPECT_EQ(submitted, std::vector<std::string>{site + "post-1"});
}

}  // namespace
}  // namespace zq
