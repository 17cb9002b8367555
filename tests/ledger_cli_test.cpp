// The command line and the state database: the ledger printed, and a database that is
// locked, newer or damaged never thrown away or written by a command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "platform/code_page.h"
#include "platform/data_folder.h"
#include "state/announce_store.h"
#include "state/migrations.h"
#include "state/sqlite.h"
#include "state/state_store.h"
#include "support/child_process.h"
#include "support/lock_holder.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

using namespace std::chrono_literals;
using test::ReadBytes;

// The IndexNow key stored for the blog site. The JSON output must show it, and a refused command
// that passes a new key must leave it in place.
const std::string kKey = "k3y0f1nd3xn0wAbCdEf0123456789xyZ";

// Each test gets its own empty data folder, passed to the program as TAVIMORA_HOME, and a separate
// working directory, so no run sees another's database.
class StateCli : public ::testing::Test {
protected:
    test::ProgramResult Run(std::vector<std::string> args) {
        // ZQ_CLI_PATH is prepended, so callers pass only the command and its options.
        args.insert(args.begin(), ZQ_CLI_PATH);
        // With TZ fixed, the printed times are the stored epoch seconds shown at UTC+9, which
        // makes the expected ledger text exact.
        return test::RunProgram(args, {{"TAVIMORA_HOME", home_.path()}, {"TZ", "Asia/Tokyo"}},
                                scratch_.path());
    }
    std::string Db() const { return home_.File(state::kStateFileName); }
    // Any entry whose name contains ".damaged-" is taken as a database that was moved aside. Every
    // test here requires that there is none.
    bool HasSetAside() const {
        for (const std::string& name : home_.Entries())
            if (name.find(".damaged-") != std::string::npos) return true;
        return false;
    }
    // Two catalogued sites' channels, one stored under its address with a trailing slash,
    // and the ledger rows of both.
    void StoreLedger() {
        // Two sites, so that the --site filter has one to leave out.
        Catalogue catalogue;
        catalogue.tree = CategoryTree::Default();
        for (const char* url : {"http://blog.example.jp", "http://other.example.jp"}) {
            SiteRecord site;
            site.Title = "Blog";
            site.Url = url;
            catalogue.all_sites.Add(FormatSiteLine(site));
        }
        ASSERT_TRUE(SaveCatalogue(home_.File(kDefaultCatalogueFileName), catalogue));
        auto store = state::StateStore::Open(home_.path());
        state::SiteChannels channels;
        channels.indexnow_on = true;
        channels.indexnow_key = kKey;
        channels.indexnow_endpoint = "http://127.0.0.1:9/indexnow";
        channels.hubs = {"http://127.0.0.1:9/hub"};
        ASSERT_TRUE(state::SaveSiteChannels(*store, "http://blog.example.jp/", channels));
        ASSERT_TRUE(state::SaveSiteChannels(*store, "http://other.example.jp", state::SiteChannels{}));
        // 2024-05-17 12:04:33 UTC is 21:04:33 in Tokyo.
        ASSERT_TRUE(state::AppendLedger(
            *store, {{0, "http://blog.example.jp", "http://blog.example.jp/" + Sjis("日記") + ".html",
                      "IndexNow", "http://127.0.0.1:9/indexnow", 1715947473, "done", "", 0, ""},
                     {0, "http://other.example.jp", "http://other.example.jp/a", "Ping",
                      "http://ping.example/rpc", 1715947474, "failed", "time\tout", 0, ""},
                     {0, "http://blog.example.jp/", "http://blog.example.jp/b", "WebSub",
                      "http://127.0.0.1:9/hub", 1715947475, "refused", Sjis("非公開のアドレス"), 0, ""}}));
    }

    test::TempDir home_;
    test::TempDir scratch_;
};

TEST_F(StateCli, LedgerPrintsEveryRowOrOneSitesAndTheKeysInJson) {
    StoreLedger();
    // The CP932 text comes out as UTF-8, the tab in "time\tout" is printed as a space so that it
    // cannot be read as a column break, and the site stored with a slash is printed without it.
    const test::ProgramResult all = Run({"ledger"});
    EXPECT_EQ(all.exit_status, 0) << all.err;
    EXPECT_EQ(all.out,
              "2024/05/17 21:04:33\thttp://blog.example.jp\thttp://blog.example.jp/日記.html\tIndexNow\t"
              "http://127.0.0.1:9/indexnow\tdone\t\n"
              "2024/05/17 21:04:34\thttp://other.example.jp\thttp://other.example.jp/a\tPing\t"
              "http://ping.example/rpc\tfailed\ttime out\n"
              "2024/05/17 21:04:35\thttp://blog.example.jp\thttp://blog.example.jp/b\tWebSub\t"
              "http://127.0.0.1:9/hub\trefused\t非公開のアドレス\n");

    // The site however it is written: both forms of its address are its rows.
    const test::ProgramResult one = Run({"ledger", "--site", "HTTP://Blog.Example.JP:80/"});
    // An upper-case scheme and host, the default port 80 and a trailing slash still select the
    // blog's rows, both those stored with a slash and those without.
    EXPECT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(one.out.find("other.example.jp"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("/b\tWebSub"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("日記.html"), std::string::npos) << one.out;

    // The JSON has the raw "at" seconds beside the formatted time, and a retry time of 0 comes out
    // as null. Only the filtered site appears under "channels".
    const test::ProgramResult json = Run({"ledger", "--site", "http://blog.example.jp", "--json"});
    EXPECT_EQ(json.exit_status, 0) << json.err;
    EXPECT_EQ(
        json.out,
        "{\"ledger\":[{\"id\":1,\"at\":1715947473,\"time\":\"2024/05/17 21:04:33\","
        "\"site\":\"http://blog.example.jp\",\"entry\":\"http://blog.example.jp/日記.html\","
        "\"channel\":\"IndexNow\",\"destination\":\"http://127.0.0.1:9/indexnow\",\"status\":\"done\","
        "\"reason\":\"\",\"retry_at\":null},"
        "{\"id\":3,\"at\":1715947475,\"time\":\"2024/05/17 21:04:35\",\"site\":\"http://blog.example.jp\","
        "\"entry\":\"http://blog.example.jp/b\",\"channel\":\"WebSub\",\"destination\":"
        "\"http://127.0.0.1:9/"
        "hub\",\"status\":\"refused\",\"reason\":\"非公開のアドレス\",\"retry_at\":null}],"
        "\"channels\":[{\"site\":\"http://blog.example.jp\",\"indexnow_on\":true,\"indexnow_key\":\"" +
            kKey +
            "\",\"indexnow_key_location\":\"\",\"indexnow_endpoint\":\"http://127.0.0.1:9/indexnow\","
            "\"websub_on\":true,\"hubs\":[\"http://127.0.0.1:9/hub\"],\"topic\":\"\"}]}\n");

    // An extra word after the command is refused with status 2.
    EXPECT_EQ(Run({"ledger", "extra"}).exit_status, 2);
    // A folder without a database has an empty ledger, and gets no database.
    test::TempDir empty;
    // An empty folder needs no time zone, since there are no rows to format.
    const test::ProgramResult none = test::RunProgram({ZQ_CLI_PATH, "ledger", "--json"},
                                                      {{"TAVIMORA_HOME", empty.path()}}, scratch_.path());
    EXPECT_EQ(none.exit_status, 0) << none.err;
    EXPECT_EQ(none.out, "{\"ledger\":[],\"channels\":[]}\n");
    // Reading a ledger that does not exist must not create the database file.
    EXPECT_TRUE(empty.Entries().empty());
}

// A newer program's database: the commands that write state refuse and leave it as it
// was; those that only read go on without it.
TEST_F(StateCli, ADatabaseOfANewerProgramIsNeitherWrittenNorSetAside) {
    StoreLedger();
    {
        // The database is opened in its own scope, so it is closed before the program runs. The
        // user_version is then set one above the schema that this program knows, which makes the
        // file look as if a newer program had written it.
        state::Database db(Db(), state::Database::Mode::Existing);
        db.Exec("PRAGMA user_version=" + std::to_string(state::SchemaVersion() + 1));
    }
    const std::string before = ReadBytes(Db());
    // Both commands would write state, so each must stop before it touches the file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"indexnow", "http://blog.example.jp"},
          std::vector<std::string>{"check"}}) {
        SCOPED_TRACE(args[0]);
        const test::ProgramResult r = Run(args);
        EXPECT_EQ(r.exit_status, 2);  // a data error: trying again later does not mend it
        EXPECT_NE(r.err.find("このプログラムより新しい版で書かれています"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Commands that only read still succeed with the newer database present.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ledger"}, std::vector<std::string>{"servers"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(Run(args).exit_status, 0);
    }
    // The file keeps every byte, and neither a ".damaged-" copy nor a ".bak" file appears.
    EXPECT_EQ(ReadBytes(Db()), before);
    EXPECT_FALSE(HasSetAside());
    EXPECT_FALSE(std::filesystem::exists(Db() + ".bak"));
}

TEST_F(StateCli, ADatabaseHeldLockedMakesAWritingCommandDoNothing) {
    StoreLedger();
    const std::string before = ReadBytes(Db());
    // A second process takes the database lock and reports "locked". Waiting for that line, up to
    // 15 s, makes sure the lock is held before the program starts.
    test::ChildProcess holder(test::HoldDatabaseLock(Db(), 0));
    ASSERT_EQ(holder.ReadLine(15s), std::optional<std::string>("locked"));
    // Waits out the busy timeout (5 s), then gives up as the folder's lock does.
    const test::ProgramResult r = Run({"indexnow", "http://blog.example.jp", "--key", "an0th3rK3yTh4tIsN3w"});
    // The held lock gives status 75, not the data-error status 2, and the command prints nothing
    // to standard output.
    EXPECT_EQ(r.exit_status, 75);
    EXPECT_NE(r.err.find("ロックしたまま"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The holder is killed before the file is read back, so the check sees the database with no
    // lock held.
    holder.Kill();
    EXPECT_EQ(ReadBytes(Db()), before);
    EXPECT_FALSE(HasSetAside());
    auto store = state::StateStore::Open(home_.path());
    // The key given with --key was not written: the stored key is still kKey.
    EXPECT_EQ(state::LoadSiteChannels(*store, "http://blog.example.jp/")->indexnow_key, kKey);
}

// servers only reads, and may run while the window holds the folder and its database:
// whatever that database is like, it is never set aside or written.
TEST_F(StateCli, ServersNeverSetsAsideOrWritesTheDatabaseOfAFolderInUse) {
    // A child process holds the data folder's lock, as a running window would, while servers runs
    // beside it.
    test::ChildProcess window(test::HoldDataFolderLock(home_.path()));
    ASSERT_EQ(window.ReadLine(15s), std::optional<std::string>("locked"));
    struct Case {
        const char* name;
        std::string bytes;
    } const cases[] = {
        {"not a database", "this is no database, or one being rewritten\n"},
        {"a header and nothing else", std::string("SQLite format 3\0", 16) + std::string(84, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the file, and servers must succeed without changing those bytes or
        // moving the file aside.
        test::WriteBytes(Db(), c.bytes);
        const test::ProgramResult r = Run({"servers"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_EQ(ReadBytes(Db()), c.bytes);
        EXPECT_FALSE(HasSetAside());
    }
    // With no database file at all, servers still succeeds and does not create one.
    std::filesystem::remove(Db());
    EXPECT_EQ(Run({"servers"}).exit_status, 0);
    EXPECT_FALSE(std::filesystem::exists(Db()));
}

}  // namespace
}  // namespace zq
