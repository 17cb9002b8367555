#include "state/state_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/atomic_file.h"

namespace zq::state {
namespace {

constexpr std::int64_t kDayS = 24 * 60 * 60;

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

bool BackupDue(const std::string& backup_path, std::int64_t now) {
    struct stat info {};
    if (::stat(backup_path.c_str(), &info) != 0) return true;
    const std::int64_t age = now - static_cast<std::int64_t>(info.st_mtime);
    // A copy dated far ahead was made under a clock that was wrong.
    return age >= kDayS || age < -kDayS;
}

bool BackUpDatabase(Database& db, const std::string& backup_path, std::string* error) {
    std::string temp_path;
    // Held open (and locked) until the rename, so that no cleaner takes it for abandoned.
    const int fd = CreateTemporaryBeside(backup_path, temp_path);
    if (fd < 0) {
        SetError(error, backup_path + ": " + std::strerror(errno));
        return false;
    }
    bool copied = false;
    try {
        Database copy(temp_path, Database::Mode::Existing);
        sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", db.handle(), "main");
        if (!backup) {
            SetError(error, std::string("backup: ") + sqlite3_errmsg(copy.handle()));
        } else {
            const int step = sqlite3_backup_step(backup, -1);
            const int finish = sqlite3_backup_finish(backup);
            copied = step == SQLITE_DONE && finish == SQLITE_OK;
            if (!copied)
                SetError(error,
                         std::string("backup: ") + sqlite3_errstr(step != SQLITE_DONE ? step : finish));
        }
    } catch (const StateError& e) {
        SetError(error, e.what());
    }
    // The copy's connection is closed by now: its last page is on the disk (SQLite syncs a
    // rollback-journal commit) before the name moves.
    if (copied && ::rename(temp_path.c_str(), backup_path.c_str()) != 0) {
        SetError(error, backup_path + ": " + std::strerror(errno));
        copied = false;
    }
    if (!copied) ::unlink(temp_path.c_str());
    ::close(fd);
    return copied;
}

}  // namespace zq::state
