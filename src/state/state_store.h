#pragma once

// The program's state database, tavimora.db in the data folder: what the catalogue file
// cannot hold (validators, entries seen, the schedule, announcements). Most of it can be
// rebuilt, but not the IndexNow keys, the channels, the ledger and the servers' records:
// the user's data, never thrown away for a passing reason.
//
// - A database another program holds locked is waited for (the busy timeout, set before
//   anything is read); one still locked after it is left alone and the run keeps its state
//   in memory (report.locked).
// - A database written by a newer program is left untouched, not a byte written, and the
//   run keeps its state in memory (report.newer).
// - Only a damaged one (quick_check fails, or SQLite finds it corrupt or no database) is
//   set aside as "tavimora.db.damaged-<time>", and every row that can still be read is
//   carried into the new database; report.not_carried says what could not be.
// - Once a day at most, a good database is copied to "tavimora.db.bak" beside it with
//   SQLite's online backup.
// The open never blocks the start; the front end tells the user once what the report says.
//
// Every table has its own small module in src/state that takes a StateStore and runs its
// SQL inside With(); no SQL lives anywhere else.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "state/sqlite.h"

namespace zq::state {

inline constexpr const char* kStateFileName = "tavimora.db";
inline constexpr const char* kStateBackupSuffix = ".bak";

struct OpenReport {
    bool set_aside = false;    // a damaged database was set aside and made anew
    std::string set_aside_as;  // its new path
    // What of the damaged database could not be carried into the new one, a line per table
    // (empty when everything was).
    std::vector<std::string> not_carried;
    bool locked = false;     // another program held it locked past the busy timeout
    bool newer = false;      // written by a newer program: left untouched
    std::string reason;      // why, when anything above or in_memory is set (the SQLite message)
    bool in_memory = false;  // nothing is kept past this run (locked, newer, or no file usable)
    bool backed_up = false;  // the day's copy was made at this open
};

struct OpenOptions {
    // How long a lock held by another program is waited for.
    int busy_timeout_ms = 5000;
    // Unix seconds of now, for the daily copy's age; 0: the clock.
    std::int64_t now = 0;
    // Only to read: no file is made, nothing is migrated, set aside or copied, and a database
    // that cannot be read gives a store in memory. For a command that only reads while the
    // window may hold the database.
    bool read_only = false;
};

class StateStore final {
public:
    // Opens (creating when missing) data_folder/tavimora.db and brings its schema up to
    // date. Never fails: see above. data_folder may end with '/' or not.
    static std::unique_ptr<StateStore> Open(const std::string& data_folder, OpenReport* report = nullptr,
                                            const OpenOptions& options = {});
    // A store in memory, for tests and for a run without a data folder.
    static std::unique_ptr<StateStore> InMemory();

    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // Runs f with the connection, one caller at a time: the checker's workers share it.
    template <typename F>
    auto With(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(*db_);
    }

    // With, where a failed statement (a StateError) gives failed instead: what the store
    // keeps helps the program but must never stop it.
    template <typename R, typename F>
    R WithOr(R failed, F&& f) {
        return With([&](Database& db) -> R {
            try {
                return std::forward<F>(f)(db);
            } catch (const StateError&) {
                return failed;
            }
        });
    }

    const std::string& path() const { return path_; }  // ":memory:" in memory

private:
    StateStore(std::unique_ptr<Database> db, std::string path);

    std::mutex mutex_;
    std::unique_ptr<Database> db_;
    std::string path_;
};

// Brings db's schema up to the current version. Throws StateError when db is newer than
// this program or a step fails (the step's transaction is rolled back).
void Migrate(Database& db);

}  // namespace zq::state
