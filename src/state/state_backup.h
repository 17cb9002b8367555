#pragma once

// The state database's daily copy, "tavimora.db.bak" beside it, as "Blogs.dat.bak" stands
// beside the catalogue: made with SQLite's online backup, so it is whole even while the
// database is in use, into a temporary file renamed over the old copy.

#include <cstdint>
#include <string>

#include "state/sqlite.h"

namespace zq::state {

// Whether the copy at backup_path is missing or was made a day or more before now (Unix
// seconds), by its modification time.
bool BackupDue(const std::string& backup_path, std::int64_t now);

// Copies db to backup_path; the old copy stays until the new one is whole. False (and
// error set) when the copy could not be made.
bool BackUpDatabase(Database& db, const std::string& backup_path, std::string* error = nullptr);

}  // namespace zq::state
