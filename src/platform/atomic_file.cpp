#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zq {
namespace {

void SetError(std::string* error, const char* what, const std::string& path, int err) {
    if (error) *error = std::string(what) + " " + path + ": " + std::strerror(err);
}

class FileDescriptor final {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that the caller sees the error of the close itself: on some
    // file systems a failed write is only reported there.
    int Close() { return ::close(std::exchange(fd_, -1)); }

private:
    int fd_;
};

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Creates a new, empty file beside path with a name no other writer uses, with the
// permission bits a new file gets from the umask.
int CreateTemporary(const std::string& path, std::string& temp_path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        SetError(error, "cannot write", path, EISDIR);
        return false;
    }

    std::string temp_path;
    FileDescriptor temp(CreateTemporary(path, temp_path));
    if (temp.get() < 0) {
        SetError(error, "cannot create a temporary file for", path, errno);
        return false;
    }
    auto fail = [&](const char* what) {
        const int err = errno;
        ::unlink(temp_path.c_str());
        SetError(error, what, path, err);
        return false;
    };
    if (replacing && ::fchmod(temp.get(), old.st_mode & 07777) != 0) return fail("cannot set the mode of");
    if (!WriteAll(temp.get(), bytes)) return fail("cannot write");
    if (::fsync(temp.get()) != 0) return fail("cannot sync");
    if (temp.Close() != 0) return fail("cannot write");
    if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail("cannot replace");

    // The rename itself is durable only once the folder is synced. The new file is in
    // place either way, so a failure here is not reported.
    const int dir = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
    out.clear();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        SetError(error, "cannot open", path, errno);
        return false;
    }
    struct stat st {};
    size_t expected = 0;
    if (::fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        expected = static_cast<size_t>(st.st_size);
    // One byte more than the size, so that the read that meets the end of a file that
    // did not grow needs no larger buffer.
    out.resize(expected + 1);
    size_t used = 0;
    for (;;) {
        if (used == out.size()) out.resize(out.size() + std::max<size_t>(out.size(), 64 * 1024));
        const ssize_t n = ::read(file.get(), out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            out.resize(used);
            SetError(error, "cannot read", path, err);
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    out.resize(used);
    return true;
}

}  // namespace zq
