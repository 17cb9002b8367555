// The command-line program run as a process on a data folder of its own, against ping
// servers on 127.0.0.1: its exit status, its lines, and the files it leaves.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "core/settings/settings_file.h"
#include "ping/send_log.h"
#include "ping/xmlrpc_ping.h"
#include "platform/code_page.h"
#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"
#include "support/program_run.h"
#include "support/silent_server.h"
#include "support/temp_dir.h"
#include "update_check/dates.h"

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
    // Typed with a trailing slash, which the single send drops; no title: the catalogue's.
    const test::ProgramResult r = Run({"ping", kSiteUrl + "/"});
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
    const test::ProgramResult r = Run({"ping", "--site", kSiteUrl, "--json"});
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
        Run({"ping", "http://new.example.org/", "--title", "新しい日記", "--draw", "4"});

    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(servers.Paths(), (std::vector<std::string>{"/ok/3", "/ok/1", "/ok/2"}));
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              Cp932ToUtf8(PingSuccessLine(StampOf(lines[0]), Sjis("新しい日記"), servers.Url("/ok/3"),
                                          JudgeReply(test::kPingAccepted).message)));
    // A site outside the catalogue leaves the catalogue file alone, and no failure, no log.
    struct stat after {};
    ASSERT_EQ(::stat(HomeFile(kDefaultCatalogueFileName).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(home_.Entries(), (std::vector<std::string>{kDefaultCatalogueFileName}));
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
    const test::ProgramResult r = Run({"ping", kSiteUrl});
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
    EXPECT_EQ(home_.Entries(), (std::vector<std::string>{kDefaultCatalogueFileName}));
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const test::ProgramResult r = Run(c.args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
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
    test::RunningProgram program({ZQ_CLI_PATH, "ping", kSiteUrl}, Env(), scratch_.path());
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

}  // namespace
}  // namespace zq
