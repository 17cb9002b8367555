#pragma once

// The data folder is written by one program at a time: commands that write hold this
// lock for their whole run, so they never race the window's save at its close.

#include <memory>
#include <string>

namespace zq::cli {

class DataFolderWriteLock final {
public:
    DataFolderWriteLock() = default;
    ~DataFolderWriteLock();
    DataFolderWriteLock(const DataFolderWriteLock&) = delete;
    DataFolderWriteLock& operator=(const DataFolderWriteLock&) = delete;

private:
    friend std::unique_ptr<DataFolderWriteLock> LockDataFolderForWriting(const std::string&, std::string&);
    int fd_ = -1;
};

// Takes the data folder's lock; nullptr when another program holds it, with the
// message to show in refusal (UTF-8).
std::unique_ptr<DataFolderWriteLock> LockDataFolderForWriting(const std::string& data_folder,
                                                              std::string& refusal);

}  // namespace zq::cli
