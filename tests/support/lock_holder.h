#pragma once

#include <functional>
#include <string>

namespace zq::test {

// The body of a ChildProcess that takes the data folder's lock, writes "locked" (or
// "refused" when another process holds it) and waits to be killed: another program
// holding the folder, for the tests of whoever comes second.
std::function<int()> HoldDataFolderLock(const std::string& folder);

}  // namespace zq::test
