#pragma once

// The program's state database, tavimora.db in the data folder: what the catalogue file
// cannot hold (validators, entries seen, the schedule, announcements). Everything here
// can be rebuilt or lost without harm but the announce ledger.
//
// A database that cannot be read, is damaged or was written by a newer program never
// blocks the start: it is set aside as "tavimora.db.damaged-<time>" and made anew, and the
// open reports it so the front end can tell the user once. When even a new file cannot be
// made, the state lives in memory for this run.
//
// Every table has its own small module in src/state that takes a StateStore and runs its
// SQL inside With(); no SQL lives anywhere else.

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "state/sqlite.h"

namespace zq::state {

inline constexpr const char* kStateFileName = "tavimora.db";

struct OpenReport {
    bool set_aside = false;    // an existing database was set aside and made anew
    std::string set_aside_as;  // its new path
    std::string reason;        // why (damaged, newer, the SQLite message)
    bool in_memory = false;    // no file could be used: nothing is kept past this run
};

class StateStore final {
public:
    // Opens (creating when missing) data_folder/tavimora.db and brings its schema up to
    // date. Never fails: see above. data_folder may end with '/' or not.
    static std::unique_ptr<StateStore> Open(const std::string& data_folder, OpenReport* report = nullptr);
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
