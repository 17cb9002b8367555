/*
 * Tests for StateStore opening a folder's database file. Each test opens a store in a fresh
 * TempDir or in memory, reads or writes through With, and checks the OpenReport flags that Open
 * fills in. The helpers below all go through With, which hands a Database to a lambda and returns
 * what the lambda returns. Further cases cover damaged files, an older schema and a folder that
 * does not exist: the file is set aside and rebuilt, migrated in place, or replaced by a store in
 * memory.
 */
#include "state/state_store.h"

#include <gtest/gtest.h>

#include <string>

#include "state/migrations.h"
#include "support/temp_dir.h"

namespace zq::state {
namespace {

using test::TempDir;

std::int64_t Version(StateStore& store) {
    return store.With([](Database& db) { return db.QueryInt("PRAGMA user_version"); });
}

std::string TextOf(StateStore& store, std::string_view sql) {
    return store.With([&](Database& db) {
        Statement statement = db.Prepare(sql);
        // "(no row)" keeps a missing row apart from a row whose first column is the empty string.
        return statement.Step() ? statement.Text(0) : std::string("(no row)");
    });
}

void PutHost(StateStore& store, std::string_view host, std::int64_t not_before) {
    store.With([&](Database& db) {
        db.Cached("INSERT OR REPLACE INTO hosts (host, not_before) VALUES (?, ?)")
            .Bind(1, host)
            .Bind(2, not_before)
            .Run();
    });
}

TEST(StateStore, AFreshFolderGetsTheWholeSchemaInWalMode) {
    TempDir dir;
    OpenReport report;
    auto store = StateStore::Open(dir.path(), &report);
    EXPECT_FALSE(report.set_aside);
    EXPECT_FALSE(report.in_memory);
    EXPECT_EQ(store->path(), dir.File("tavimora.db"));
    EXPECT_EQ(Version(*store), SchemaVersion());
    EXPECT_EQ(TextOf(*store, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(TextOf(*store, "SELECT name FROM sqlite_master WHERE name = 'feeds'"), "feeds");
}

TEST(StateStore, WhatWasWrittenIsThereAfterReopening) {
    TempDir dir;
    // The store from this Open is a temporary destroyed at the end of the statement, so the file
    // is closed before the second Open. The trailing slash checks that both spellings of the
    // folder reach the same file.
    PutHost(*StateStore::Open(dir.path() + "/"), "example.jp:80", 1234);
    OpenReport report;
    auto store = StateStore::Open(dir.path(), &report);
    EXPECT_FALSE(report.set_aside);
    EXPECT_EQ(TextOf(*store, "SELECT not_before FROM hosts WHERE host = 'example.jp:80'"), "1234");
}

TEST(StateStore, TextComesBackByteForByte) {
    auto store = StateStore::InMemory();
    // CP932 with a trail byte that looks like a backslash, invalid UTF-8, an embedded NUL.
    const std::string cases[] = {"http://example.jp/", "\x95\x5c\x8e\xa6", "\xff\xfe\x80",
                                 std::string("a\0b", 3), ""};
    // Each value is written as a host and then looked up by equality, so any byte changed, dropped
    // or cut at the NUL gives "(no row)" or a different string.
    for (const std::string& text : cases) {
        PutHost(*store, text, 1);
        const std::string back = store->With([&](Database& db) {
            Statement& s = db.Cached("SELECT host FROM hosts WHERE host = ?");
            s.Bind(1, text);
            return s.Step() ? s.Text(0) : std::string("(no row)");
        });
        EXPECT_EQ(back, text);
    }
}

// Each row: what the file holds before the open; the store must be made anew, the old file
// kept aside for whoever wants to look at it, and the user told once.
TEST(StateStore, ADamagedDatabaseIsSetAsideAndMadeAnewOnce) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
    };
    const Case cases[] = {
        {"not a database", [](const std::string& path) { test::WriteBytes(path, "this is no database\n"); }},
        {"a database cut short",
         [](const std::string& path) {
             {
                 Database db(path);
                 // Fifty thousand random bytes make the file far longer than the 5000 kept below,
                 // so the cut removes most of it.
                 db.Exec("CREATE TABLE t(x); INSERT INTO t VALUES (randomblob(50000));");
             }
             const std::string bytes = test::ReadBytes(path);
             test::WriteBytes(path, bytes.substr(0, 5000));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.spoil(dir.File("tavimora.db"));
        const std::string original = test::ReadBytes(dir.File("tavimora.db"));

        OpenReport report;
        auto store = StateStore::Open(dir.path(), &report);
        EXPECT_TRUE(report.set_aside);
        EXPECT_FALSE(report.in_memory);
        EXPECT_FALSE(report.locked);
        EXPECT_FALSE(report.newer);
        EXPECT_FALSE(report.reason.empty());
        // rfind with position 0 is a starts-with test: the set-aside name must begin with the
        // database path followed by ".damaged-".
        EXPECT_EQ(report.set_aside_as.rfind(dir.File("tavimora.db.damaged-"), 0), 0u) << report.set_aside_as;
        EXPECT_EQ(test::ReadBytes(report.set_aside_as), original);
        EXPECT_EQ(Version(*store), SchemaVersion());
        PutHost(*store, "h", 1);
        store.reset();

        OpenReport again;
        StateStore::Open(dir.path(), &again);
        // The store was reset above so this Open reads the rebuilt file, and the test expects that
        // file to be accepted without being set aside a second time.
        EXPECT_FALSE(again.set_aside);
    }
}

TEST(StateStore, AnOlderSchemaIsBroughtUpToDateKeepingItsRows) {
    TempDir dir;
    {
        Database db(dir.File("tavimora.db"));
        Transaction transaction(db);
        // Only the first migration runs and user_version is set to 1, so Open finds a version-1
        // file and must apply the rest while keeping the row below.
        db.Exec(Migrations()[0].sql);
        db.Exec("PRAGMA user_version=1");
        db.Exec("INSERT INTO hosts (host, not_before) VALUES ('kept', 7)");
        transaction.Commit();
    }
    OpenReport report;
    auto store = StateStore::Open(dir.path(), &report);
    EXPECT_FALSE(report.set_aside);
    EXPECT_EQ(Version(*store), SchemaVersion());
    EXPECT_EQ(TextOf(*store, "SELECT not_before FROM hosts WHERE host = 'kept'"), "7");
}

TEST(StateStore, AFolderThatCannotHoldTheFileGivesAStoreInMemory) {
    TempDir dir;
    OpenReport report;
    // Nothing creates this path inside the temporary folder, so the file cannot be made there and
    // the test expects Open to fall back to memory.
    auto store = StateStore::Open(dir.File("no/such/folder"), &report);
    EXPECT_TRUE(report.in_memory);
    EXPECT_FALSE(report.set_aside);
    EXPECT_FALSE(report.reason.empty());
    PutHost(*store, "h", 1);
    EXPECT_EQ(TextOf(*store, "SELECT count(*) FROM hosts"), "1");
}

TEST(StateStore, ATransactionNotCommittedLeavesNoTrace) {
    auto store = StateStore::InMemory();
    store->With([](Database& db) {
        Transaction transaction(db);
        // The Transaction goes out of scope at the end of the lambda without Commit, and the count
        // below expects that to undo the insert.
        db.Exec("INSERT INTO hosts (host, not_before) VALUES ('gone', 1)");
    });
    EXPECT_EQ(TextOf(*store, "SELECT count(*) FROM hosts"), "0");
}

}  // namespace
}  // namespace zq::state
