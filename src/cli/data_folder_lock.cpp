#include "cli/data_folder_lock.h"

#include <unistd.h>

namespace zq::cli {

DataFolderWriteLock::~DataFolderWriteLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<DataFolderWriteLock> LockDataFolderForWriting(const std::string& data_folder,
                                                              std::string& refusal) {
    // The folder lock of the core (the one the window takes) is not there yet; until it
    // is, every command may write. Its refusal belongs here, in refusal, with nullptr.
    (void)data_folder;
    (void)refusal;
    return std::make_unique<DataFolderWriteLock>();
}

}  // namespace zq::cli
