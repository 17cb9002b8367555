#pragma once

// The data folder is written by one program at a time: commands that write hold this
// lock for their whole run, so they never race the window's save at its close.

#include <memory>
#include <optional>
#include <string>

#include "platform/data_folder_lock.h"

namespace zq::cli {

class DataFolderWriteLock final {
public:
    explicit DataFolderWriteLock(DataFolderLock lock) : lock_(std::move(lock)) {}

private:
    DataFolderLock lock_;
};

// Takes the data folder's lock and clears the temporaries a cut save left there; nullptr
// when another program holds it or the lock file cannot be made, with the message to show
// in refusal (UTF-8).
std::unique_ptr<DataFolderWriteLock> LockDataFolderForWriting(const std::string& data_folder,
                                                              std::string& refusal);

}  // namespace zq::cli
