#pragma once

#include <functional>
#include <string>

namespace zq::test {

// The body of a ChildProcess that takes the data folder's lock, writes "locked" (or
// "refused" when another process holds it) and waits to be killed: another program
// holding the folder, for the tests of whoever comes second.
std::function<int()> HoldDataFolderLock(const std::string& folder);

// The body of a ChildProcess that opens the SQLite database at path, takes its lock as
// another program would (exclusive: nobody may even read), writes "locked", holds it for
// hold_ms (until killed when 0) and exits, which lets it go.
std::function<int()> HoldDatabaseLock(const std::string& path, int hold_ms);

}  // namespace zq::test
