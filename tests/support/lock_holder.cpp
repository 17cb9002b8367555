/*
 * Builds the bodies of child processes that take a lock the tested program also wants, print one
 * line on standard output and then keep the lock. A test can read that line before it makes its
 * own attempt.
 */
#include "support/lock_holder.h"

#include <unistd.h>

#include <cstdio>

#include "platform/data_folder_lock.h"
#include "state/sqlite.h"

namespace zq::test {

std::function<int()> HoldDataFolderLock(const std::string& folder) {
    return [folder]() -> int {
        // The lock object stays in scope across the endless pause below, so whatever it holds
        // lasts until the process is killed.
        auto lock = TryLockDataFolder(folder);
        std::printf("%s\n", lock ? "locked" : "refused");
        std::fflush(stdout);
        for (;;) ::pause();
    };
}

std::function<int()> HoldDatabaseLock(const std::string& path, int hold_ms) {
    return [path, hold_ms]() -> int {
        state::Database db(path, state::Database::Mode::Existing);
        db.Exec("PRAGMA locking_mode=EXCLUSIVE");
        db.Exec("BEGIN EXCLUSIVE");
        // The read touches the file under the exclusive transaction before the parent is told
        // "locked".
        db.QueryInt("SELECT count(*) FROM sqlite_master");
        std::printf("locked\n");
        std::fflush(stdout);
        if (hold_ms > 0) {
            ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
            db.Exec("COMMIT");
            return 0;
        }
        for (;;) ::pause();
    };
}

}  // namespace zq::test
