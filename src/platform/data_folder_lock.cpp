/*
 * Takes an exclusive flock on the lock file in the data folder without waiting, writes the
 * holder's process id into it, and turns a failed attempt into a CP932 message box text.
 * TryLockDataFolder is the only way to build a DataFolderLock. The object owns the descriptor, and
 * closing it releases the lock, so a move hands the descriptor over and leaves -1 behind.
 */
#include "platform/data_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/code_page.h"

namespace zq {

DataFolderLock::DataFolderLock(std::string folder, int fd) : folder_(std::move(folder)), fd_(fd) {}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
    if (this != &other) {
        // The lock this object held is dropped before it takes over the other's descriptor.
        if (fd_ >= 0) ::close(fd_);
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// The file itself stays: removing it would let a third copy lock a new file of the same
// name while a second one still holds the old one.
DataFolderLock::~DataFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<DataFolderLock> TryLockDataFolder(const std::string& folder, DataFolderLockFailure* failure) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kDataFolderLockFileName;
    // O_NOFOLLOW makes the open fail when the lock file's name is a symbolic link; 0600 applies
    // only when the file is created.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (failure) *failure = {false, 0, path + ": " + std::strerror(errno)};
        return std::nullopt;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        DataFolderLockFailure why;
        // The holder's id is read from the start of the file, at most 31 bytes: "4321\n" gives
        // 4321, since strtol stops at the newline.
        if (err == EWOULDBLOCK) {
            why.in_use = true;
            char text[32] = {};
            const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
            if (n > 0) why.holder_pid = std::strtol(text, nullptr, 10);
        } else {
            why.reason = path + ": " + std::strerror(err);
        }
        ::close(fd);
        if (failure) *failure = why;
        return std::nullopt;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Truncating first drops a longer id left by an earlier holder, such as "98765\n" under a new
    // "4321\n".
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The id only helps the message of a second copy; the lock holds without it.
    }
    return DataFolderLock(folder, fd);
}

std::string DataFolderLockMessage(const std::string& folder_text, const DataFolderLockFailure& failure) {
    if (!failure.in_use)
        return Sjis("データフォルダーをロックできないため、起動を中止します。") + "\r\n" + folder_text +
               "\r\n" + failure.reason;
    std::string text =
        Sjis("このデータフォルダーは、別に起動しているTavimora 1号が使用中です。") + "\r\n" + folder_text +
        "\r\n\r\n" + Sjis("同じファイルを二つのプログラムが書き換えないよう、このプログラムは終了します。") +
        "\r\n" + Sjis("もう一方のウィンドウを閉じるか、コマンドの終了を待ってから起動してください。");
    // A holder_pid of 0 means no id could be read, so the line naming the process is left out.
    if (failure.holder_pid > 0)
        text += "\r\n" + Sjis("（使用中のプロセスID: ") + std::to_string(failure.holder_pid) + Sjis("）");
    return text;
}

}  // namespace zq
