#pragma once

// The data folder is written by one program at a time: commands that write hold the
// core's DataFolderLock for their whole run, so they never race the window's save at its
// close. What this adds to the core's lock is the command line's side of it: the refusal
// in the terminal's form (UTF-8, LF line ends) and, once the lock is held, clearing the
// temporaries a cut save left behind (the window does the same after its own lock).

#include <optional>
#include <string>

#include "platform/data_folder_lock.h"

namespace zq::cli {

// Takes the data folder's lock and clears the temporaries a cut save left there; nothing
// when another program holds it or the lock file cannot be made, with the message to show
// in refusal (UTF-8).
std::optional<DataFolderLock> LockDataFolderForWriting(const std::string& data_folder, std::string& refusal);

}  // namespace zq::cli
