#pragma once

// One program at a time writes a data folder: the window and the command line each take
// this lock before they read anything there, and end when another copy holds it.

#include <optional>
#include <string>

namespace zq {

// The lock file in the data folder.
inline constexpr const char* kDataFolderLockFileName = "tavimora.lock";

// Why a lock could not be taken.
struct DataFolderLockFailure {
    bool in_use = false;  // another live process holds it; otherwise the file could not be made
    long holder_pid = 0;  // that process, when it wrote its id into the lock file
    std::string reason;   // the system's reason, for a lock file that could not be made
};

class DataFolderLock;

// Takes the lock of folder, without waiting. Nothing when another process holds it or
// the lock file cannot be made; failure (when given) then says which. The holder's
// process id is written into the lock file so that the message can name it.
std::optional<DataFolderLock> TryLockDataFolder(const std::string& folder,
                                                DataFolderLockFailure* failure = nullptr);

// The box text for a folder in use (failure.in_use) or a lock file that could not be
// made, in CP932. folder_text is the folder as the user should read it, in CP932.
std::string DataFolderLockMessage(const std::string& folder_text, const DataFolderLockFailure& failure);

// Held while the object lives. The lock is an advisory flock on the lock file: the
// system drops it when the process ends, however it ends, so the lock of a copy that
// crashed never blocks the next start.
class DataFolderLock final {
public:
    DataFolderLock(DataFolderLock&& other) noexcept;
    DataFolderLock& operator=(DataFolderLock&& other) noexcept;
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;
    ~DataFolderLock();

    const std::string& folder() const { return folder_; }

private:
    friend std::optional<DataFolderLock> TryLockDataFolder(const std::string&, DataFolderLockFailure*);
    DataFolderLock(std::string folder, int fd);

    std::string folder_;
    int fd_ = -1;
};

}  // namespace zq
