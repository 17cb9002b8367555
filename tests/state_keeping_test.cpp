// The state database is the user's data: a lock is waited for, a newer database is left
// untouched, only damage sets it aside and then what can be read is carried over, a daily
// copy stands beside it, and what the program makes is for its owner alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/data_folder_lock.h"
#include "state/announce_store.h"
#include "state/migrations.h"
#include "state/server_records.h"
#include "state/state_store.h"
#include "support/child_process.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace zq::state {
namespace {

using namespace std::chrono_literals;
using test::ReadBytes;
using test::TempDir;

const std::string kKey = "k3y0f1nd3xn0wAbCdEf0123456789xyZ";

SiteChannels KeyedChannels(const std::string& key) {
    SiteChannels c;
    c.indexnow_on = true;
    c.indexnow_key = key;
    c.indexnow_endpoint = "http://127.0.0.1:9/indexnow";
    return c;
}

// A database with a site's key in the folder, closed again.
void StoreKey(const std::string& folder) {
    auto store = StateStore::Open(folder);
    ASSERT_TRUE(SaveSiteChannels(*store, "http://blog.example.jp", KeyedChannels(kKey)));
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 07777;
}

bool HasSetAside(const TempDir& dir) {
    for (const std::string& name : dir.Entries())
        if (name.find(".damaged-") != std::string::npos) return true;
    return false;
}

TEST(StateKeeping, ALockHeldForAMomentIsWaitedFor) {
    TempDir dir;
    StoreKey(dir.path());
    test::ChildProcess holder(test::HoldDatabaseLock(dir.File("tavimora.db"), 3000));
    ASSERT_EQ(holder.ReadLine(15s), std::optional<std::string>("locked"));

    const auto started = std::chrono::steady_clock::now();
    OpenReport report;
    auto store = StateStore::Open(dir.path(), &report);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);  // it did wait
    EXPECT_FALSE(report.locked) << report.reason;
    EXPECT_FALSE(report.set_aside);
    EXPECT_FALSE(report.in_memory);
    EXPECT_FALSE(HasSetAside(dir));
    const auto channels = LoadSiteChannels(*store, "http://blog.example.jp");
    ASSERT_TRUE(channels.has_value());
    EXPECT_EQ(channels->indexnow_key, kKey);
}

TEST(StateKeeping, ADatabaseStillLockedIsLeftAloneAndNothingIsKept) {
    TempDir dir;
    StoreKey(dir.path());
    const std::string before = ReadBytes(dir.File("tavimora.db"));
    {
        test::ChildProcess holder(test::HoldDatabaseLock(dir.File("tavimora.db"), 0));
        ASSERT_EQ(holder.ReadLine(15s), std::optional<std::string>("locked"));
        OpenOptions options;
        options.busy_timeout_ms = 300;
        OpenReport report;
        auto store = StateStore::Open(dir.path(), &report, options);
        EXPECT_TRUE(report.locked);
        EXPECT_TRUE(report.in_memory);
        EXPECT_FALSE(report.set_aside);
        EXPECT_NE(report.reason.find("locked"), std::string::npos) << report.reason;
        // Written to memory only.
        EXPECT_TRUE(SaveSiteChannels(*store, "http://other.example.jp", KeyedChannels(kKey)));
        EXPECT_EQ(store->path(), ":memory:");
    }
    EXPECT_FALSE(HasSetAside(dir));
    EXPECT_FALSE(std::filesystem::exists(dir.File("tavimora.db.bak")));
    EXPECT_EQ(ReadBytes(dir.File("tavimora.db")), before);
    auto store = StateStore::Open(dir.path());
    EXPECT_EQ(LoadSiteChannels(*store, "http://blog.example.jp")->indexnow_key, kKey);
    EXPECT_FALSE(LoadSiteChannels(*store, "http://other.example.jp").has_value());
}

// Each row makes a database of a newer program: its version in the header, or only in a
// write-ahead log it left behind. Neither file may change by a byte.
TEST(StateKeeping, ADatabaseOfANewerProgramIsLeftUntouched) {
    struct Case {
        const char* name;
        bool in_log;
    } const cases[] = {{"version in the file", false}, {"version only in the log", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        StoreKey(dir.path());
        {
            Database db(dir.File("tavimora.db"), Database::Mode::Existing);
            if (c.in_log) db.SetCheckpointOnClose(false);
            db.Exec("PRAGMA user_version=" + std::to_string(SchemaVersion() + 1));
            db.Exec("CREATE TABLE from_the_future (x)");
        }
        ASSERT_EQ(std::filesystem::exists(dir.File("tavimora.db-wal")), c.in_log);
        const std::string db_bytes = ReadBytes(dir.File("tavimora.db"));
        const std::string log_bytes = c.in_log ? ReadBytes(dir.File("tavimora.db-wal")) : "";

        for (int i = 0; i < 2; ++i) {  // nor is it the second time
            OpenReport report;
            auto store = StateStore::Open(dir.path(), &report);
            EXPECT_TRUE(report.newer);
            EXPECT_TRUE(report.in_memory);
            EXPECT_FALSE(report.set_aside);
            EXPECT_FALSE(report.locked);
            EXPECT_NE(report.reason.find("newer"), std::string::npos) << report.reason;
            EXPECT_TRUE(
                AppendLedger(*store, {LedgerRow{0, "s", "e", "IndexNow", "d", 1, "done", "", 0, ""}}));
        }
        EXPECT_EQ(ReadBytes(dir.File("tavimora.db")), db_bytes);
        if (c.in_log) {
            EXPECT_EQ(ReadBytes(dir.File("tavimora.db-wal")), log_bytes);
        }
        EXPECT_FALSE(HasSetAside(dir));
        EXPECT_FALSE(std::filesystem::exists(dir.File("tavimora.db.bak")));
    }
}

constexpr int kLedgerRows = 3000;
constexpr int kPage = 4096;
const std::string kRowMark = "LEDGER-ROW-MARK";

// A database worth saving: keys of three sites, a long ledger, a server's record.
void FillDatabase(const std::string& folder) {
    auto store = StateStore::Open(folder);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SaveSiteChannels(*store, "http://site" + std::to_string(i) + ".example.jp",
                                     KeyedChannels(kKey + std::to_string(i))));
    std::vector<LedgerRow> rows;
    for (int i = 1; i <= kLedgerRows; ++i)
        rows.push_back(LedgerRow{0, "http://site0.example.jp", "http://site0.example.jp/" + std::to_string(i),
                                 "IndexNow", "http://127.0.0.1:9/indexnow", 1700000000 + i, "done",
                                 kRowMark + std::string(150, 'r'), 0, ""});
    ASSERT_TRUE(AppendLedger(*store, rows));
    ServerVerdict verdict;
    verdict.outcome = ServerOutcome::Accepted;
    verdict.at = 1700000000;
    ASSERT_TRUE(RecordServerVerdict(*store, "http://ping.example.jp/rpc", verdict));
}

// Overwrites three pages in the middle that hold ledger rows.
void OverwriteLedgerPages(const std::string& path) {
    std::string bytes = ReadBytes(path);
    std::vector<size_t> pages;
    for (size_t page = 1; page * kPage < bytes.size(); ++page)
        if (bytes.substr(page * kPage, kPage).find(kRowMark) != std::string::npos) pages.push_back(page);
    ASSERT_GT(pages.size(), 20u);
    for (size_t k = 0; k < 3; ++k) {
        const size_t page = pages[pages.size() / 2 + k * 4];
        std::fill(bytes.begin() + static_cast<long>(page * kPage),
                  bytes.begin() + static_cast<long>((page + 1) * kPage), '\xA5');
    }
    test::WriteBytes(path, bytes);
}

void CutShort(const std::string& path) {
    const std::string bytes = ReadBytes(path);
    test::WriteBytes(path, bytes.substr(0, bytes.size() * 6 / 10));
}

TEST(StateKeeping, ADamagedDatabaseGivesUpOnlyTheRowsThatCannotBeRead) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
        bool last_row_kept;
    } const cases[] = {
        {"pages overwritten in the middle", OverwriteLedgerPages, true},
        {"cut short", CutShort, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FillDatabase(dir.path());
        ASSERT_FALSE(std::filesystem::exists(dir.File("tavimora.db-wal")));
        c.spoil(dir.File("tavimora.db"));
        const std::string spoiled = ReadBytes(dir.File("tavimora.db"));

        OpenReport report;
        auto store = StateStore::Open(dir.path(), &report);
        ASSERT_TRUE(report.set_aside) << report.reason;
        EXPECT_FALSE(report.in_memory);
        EXPECT_EQ(ReadBytes(report.set_aside_as), spoiled);

        for (int i = 0; i < 3; ++i) {
            const auto channels = LoadSiteChannels(*store, "http://site" + std::to_string(i) + ".example.jp");
            ASSERT_TRUE(channels.has_value()) << i;
            EXPECT_EQ(channels->indexnow_key, kKey + std::to_string(i));
            EXPECT_TRUE(channels->indexnow_on);
        }
        EXPECT_EQ(LoadServerRecords(*store).count("http://ping.example.jp/rpc"), 1u);

        const std::vector<LedgerRow> ledger = WholeLedger(*store);
        ASSERT_FALSE(ledger.empty());
        EXPECT_LT(ledger.size(), static_cast<size_t>(kLedgerRows));
        EXPECT_GT(ledger.size(), static_cast<size_t>(kLedgerRows) / 2);
        EXPECT_EQ(ledger.front().id, 1);
        EXPECT_EQ(ledger.front().entry_url, "http://site0.example.jp/1");
        EXPECT_EQ(ledger.back().id == kLedgerRows, c.last_row_kept) << ledger.back().id;

        bool ledger_named = false;
        for (const std::string& line : report.not_carried)
            ledger_named |= line.rfind("announce_ledger:", 0) == 0;
        EXPECT_TRUE(ledger_named) << ::testing::PrintToString(report.not_carried);

        // The new database is whole, and new rows follow the carried ones.
        EXPECT_TRUE(AppendLedger(*store, {LedgerRow{0, "s", "e", "IndexNow", "d", 1, "done", "", 0, ""}}));
        EXPECT_GT(WholeLedger(*store).back().id, ledger.back().id);
        store.reset();
        OpenReport again;
        StateStore::Open(dir.path(), &again);
        EXPECT_FALSE(again.set_aside) << again.reason;
    }
}

TEST(StateKeeping, ACopyIsMadeOnceADay) {
    TempDir dir;
    const std::string copy = dir.File("tavimora.db.bak");
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const auto open = [&](std::int64_t at) {
        OpenOptions options;
        options.now = at;
        OpenReport report;
        StateStore::Open(dir.path(), &report, options);
        return report.backed_up;
    };
    EXPECT_FALSE(open(now));  // a new database has nothing to copy
    StoreKey(dir.path());     // (its open made the first copy, of the empty schema)
    ASSERT_TRUE(std::filesystem::exists(copy));
    // Put the copy's time back a day: the next open copies the key too.
    const timeval day_ago[2] = {{now - 90000, 0}, {now - 90000, 0}};
    ASSERT_EQ(::utimes(copy.c_str(), day_ago), 0);
    EXPECT_TRUE(open(now));
    EXPECT_FALSE(open(now + 3600));
    EXPECT_TRUE(open(now + 2 * 86400));
    EXPECT_EQ(ModeOf(copy), 0600u);

    // The copy is a database of its own holding the key; no temporary is left beside it.
    Database db(copy, Database::Mode::ReadOnly);
    Statement s = db.Prepare("SELECT indexnow_key FROM announce_channels");
    ASSERT_TRUE(s.Step());
    EXPECT_EQ(s.Text(0), kKey);
    for (const std::string& name : dir.Entries()) EXPECT_EQ(name.find("zqtmp"), std::string::npos) << name;
}

class Umask final {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(StateKeeping, WhatTheProgramMakesIsForItsOwnerAloneAndWhatTheUserSetStays) {
    Umask umask(022);
    TempDir dir;
    const std::string home = dir.File("share/tavimora");
    const auto getenv = [&](const char* name) -> const char* {
        return std::string_view(name) == "TAVIMORA_HOME" ? home.c_str() : nullptr;
    };
    EXPECT_EQ(ChooseDataFolder("", getenv), home + "/");
    EXPECT_EQ(ModeOf(home), 0700u);
    EXPECT_EQ(ModeOf(dir.File("share")), 0755u);  // not the program's folder

    {
        auto store = StateStore::Open(home);
        ASSERT_TRUE(SaveSiteChannels(*store, "http://blog.example.jp", KeyedChannels(kKey)));
        for (const char* name : {"tavimora.db", "tavimora.db-wal", "tavimora.db-shm"})
            EXPECT_EQ(ModeOf(home + "/" + name), 0600u) << name;
    }
    ASSERT_TRUE(WriteFileAtomically(home + "/Blogs.dat", "x"));
    EXPECT_EQ(ModeOf(home + "/Blogs.dat"), 0600u);
    EXPECT_TRUE(TryLockDataFolder(home).has_value());
    EXPECT_EQ(ModeOf(home + "/" + kDataFolderLockFileName), 0600u);

    // What the user loosened stays loose.
    ASSERT_EQ(::chmod(home.c_str(), 0750), 0);
    ASSERT_EQ(::chmod((home + "/tavimora.db").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((home + "/Blogs.dat").c_str(), 0644), 0);
    ChooseDataFolder("", getenv);
    EXPECT_EQ(ModeOf(home), 0750u);
    {
        auto store = StateStore::Open(home);
        EXPECT_EQ(ModeOf(home + "/tavimora.db"), 0640u);
    }
    ASSERT_TRUE(WriteFileAtomically(home + "/Blogs.dat", "y"));
    EXPECT_EQ(ModeOf(home + "/Blogs.dat"), 0644u);
}

}  // namespace
}  // namespace zq::state
