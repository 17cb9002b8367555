#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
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

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// Without this a file-size limit kills the whole program in the middle of a save
// instead of failing the write with EFBIG. A handler the program chose is left alone.
void IgnoreFileSizeSignal() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGXFSZ, SIG_IGN);
}

// Temporary files are named "." + the file's name + kTempMarker + pid "-" counter. The
// file's name is shortened so that the whole name still fits in the folder's name limit.
constexpr std::string_view kTempMarker = ".zqtmp";
// Room for the dot, the marker and two ten-digit numbers with their dash.
constexpr size_t kTempNameExtra = 1 + kTempMarker.size() + 10 + 1 + 10;

std::string TempPrefix(const std::string& folder, const std::string& base) {
    long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    const size_t room = static_cast<size_t>(name_max) > kTempNameExtra ? name_max - kTempNameExtra : 0;
    return "." + base.substr(0, room) + std::string(kTempMarker);
}

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "digits-digits", the tail of every temporary name.
bool IsNumberPair(std::string_view s) {
    const size_t dash = s.find('-');
    return dash != std::string_view::npos && AllDigits(s.substr(0, dash)) && AllDigits(s.substr(dash + 1));
}

// Whether a folder entry is the temporary file of an atomic write: of this writer
// (".name.zqtmp1-2"), or of the earlier one, which named them "name.tmp1-2".
bool IsTemporaryName(std::string_view name) {
    for (std::string_view marker : {kTempMarker, std::string_view(".tmp")}) {
        const size_t at = name.rfind(marker);
        if (at != std::string_view::npos && at > 0 && IsNumberPair(name.substr(at + marker.size())))
            return true;
    }
    return false;
}

// A writer holds a lock on its temporary file until the file is renamed, so a file whose
// lock can be taken belongs to a process that is gone.
bool RemoveIfAbandoned(int dir_fd, const char* name) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlinkat(dir_fd, name, 0) == 0;
    ::close(fd);
    return removed;
}

// Removes the temporaries of the file base in folder that no live writer holds.
int RemoveTemporaries(const std::string& folder, const std::string& base) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    const std::string prefix = base.empty() ? std::string() : TempPrefix(folder, base);
    const std::string legacy_prefix = base + ".tmp";
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        bool ours;
        if (base.empty()) {
            ours = IsTemporaryName(name);
        } else {
            ours = (name.starts_with(prefix) && IsNumberPair(name.substr(prefix.size()))) ||
                   (name.starts_with(legacy_prefix) && IsNumberPair(name.substr(legacy_prefix.size())));
        }
        if (ours && RemoveIfAbandoned(::dirfd(dir), entry->d_name)) ++removed;
    }
    ::closedir(dir);
    return removed;
}

// Creates a new, empty file beside path with a name no other writer uses, readable by its
// owner alone (what the data folder holds is personal: members' ranking-ping addresses),
// and locks it for as long as it is open.
int CreateTemporary(const std::string& folder, const std::string& base, std::string& temp_path) {
    static std::atomic<unsigned> counter{0};
    const std::string prefix = folder + "/" + TempPrefix(folder, base) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = prefix + std::to_string(counter++);
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::flock(fd, LOCK_EX);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether the regular file at path, of the given size, holds exactly bytes.
bool HoldsExactly(const std::string& path, off_t size, std::string_view bytes) {
    if (static_cast<size_t>(size) != bytes.size()) return false;
    FileComparison old(path);
    return old.append(bytes).Matches();
}

// Small enough to stay in the processor's cache while it is compared.
constexpr size_t kComparisonBlock = 256 * 1024;

// A block of bytes that, unlike a std::string, is not cleared when it grows: the read
// fills it anyway.
class UnclearedBlock final {
public:
    char* data() { return block_.get(); }
    size_t size() const { return size_; }
    void resize(size_t size) {
        std::unique_ptr<char[]> larger(new char[size]);
        if (size_ > 0) std::memcpy(larger.get(), block_.get(), std::min(size_, size));
        block_ = std::move(larger);
        size_ = size;
    }
    std::unique_ptr<char[]> Take() { return std::move(block_); }

private:
    std::unique_ptr<char[]> block_;
    size_t size_ = 0;
};

// Reads the whole file into buffer (a std::string or an UnclearedBlock), sized by the file
// first and grown for one that tells no size or grew since. used gives the bytes read, on
// a failure too; the buffer may be larger.
template <typename Buffer>
bool ReadAllInto(const std::string& path, Buffer& buffer, size_t& used, std::string* error) {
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
    buffer.resize(expected + 1);
    for (;;) {
        if (used == buffer.size()) buffer.resize(buffer.size() + std::max<size_t>(buffer.size(), 64 * 1024));
        const ssize_t n = ::read(file.get(), buffer.data() + used, buffer.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetError(error, "cannot read", path, errno);
            return false;
        }
        if (n == 0) return true;
        used += static_cast<size_t>(n);
    }
}

}  // namespace

bool FileBytes::Read(const std::string& path, std::string* error) {
    block_.reset();
    size_ = 0;
    UnclearedBlock block;
    size_t used = 0;
    if (!ReadAllInto(path, block, used, error)) return false;
    block_ = block.Take();
    size_ = used;
    return true;
}

std::unique_ptr<char[]> FileBytes::TakeBlock() {
    size_ = 0;
    return std::move(block_);
}

FileComparison::FileComparison(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), block_(new char[kComparisonBlock]), same_(fd_ >= 0) {}

FileComparison::~FileComparison() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileComparison::Fill() {
    for (;;) {
        const ssize_t n = ::read(fd_, block_.get(), kComparisonBlock);
        if (n < 0 && errno == EINTR) continue;
        // A file that cannot be read to its end is not known to hold anything.
        if (n < 0) same_ = false;
        filled_ = n > 0 ? static_cast<size_t>(n) : 0;
        used_ = 0;
        return n > 0;
    }
}

FileComparison& FileComparison::append(std::string_view piece) {
    while (same_ && !piece.empty()) {
        if (used_ == filled_ && !Fill()) {
            same_ = false;
            break;
        }
        const size_t n = std::min(piece.size(), filled_ - used_);
        same_ = std::memcmp(block_.get() + used_, piece.data(), n) == 0;
        used_ += n;
        piece.remove_prefix(n);
    }
    return *this;
}

bool FileComparison::Matches() {
    // Nothing may follow the last piece.
    if (same_ && used_ == filled_) same_ = !Fill() && same_;
    return same_;
}

std::string ResolveLinks(const std::string& path) {
    std::string resolved = path;
    // The limit of the kernel's own path walk; a loop of links ends here and fails at
    // the write with the kernel's reason.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(resolved.c_str(), target.data(), target.size());
        if (n <= 0) break;
        target.resize(static_cast<size_t>(n));
        resolved = target.front() == '/' ? target : DirectoryOf(resolved) + "/" + target;
    }
    return resolved;
}

bool WriteFileAtomically(const std::string& link_path, std::string_view bytes, std::string* error) {
    IgnoreFileSizeSignal();
    // Renaming over a link would replace the link by a plain file and leave its target
    // stale, so the target is what gets replaced.
    const std::string path = ResolveLinks(link_path);
    const std::string folder = DirectoryOf(path);
    const std::string base = BaseNameOf(path);
    RemoveTemporaries(folder, base);

    struct stat old {};
    const bool replacing = ::stat(path.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) {
        SetError(error, "cannot write", link_path, EISDIR);
        return false;
    }
    if (replacing && S_ISREG(old.st_mode) && HoldsExactly(path, old.st_size, bytes)) return true;
    // A rename needs only the folder's permission; the file's own is what a plain write
    // would have asked for. A file with no write bit at all was made read-only on
    // purpose, and is kept even from root, whom the access check lets through.
    if (replacing) {
        errno = 0;
        int denied = ::access(path.c_str(), W_OK) != 0 ? (errno != 0 ? errno : EACCES) : 0;
        if (denied == 0 && (old.st_mode & 0222) == 0) denied = EACCES;
        if (denied != 0) {
            SetError(error, "cannot write", link_path, denied);
            return false;
        }
    }

    std::string temp_path;
    FileDescriptor temp(CreateTemporary(folder, base, temp_path));
    if (temp.get() < 0) {
        SetError(error, "cannot create a temporary file for", link_path, errno);
        return false;
    }
    auto fail = [&](const char* what) {
        const int err = errno;
        ::unlink(temp_path.c_str());
        SetError(error, what, link_path, err);
        return false;
    };
    if (replacing && ::fchmod(temp.get(), old.st_mode & 07777) != 0) return fail("cannot set the mode of");
    if (!WriteAll(temp.get(), bytes)) return fail("cannot write");
    if (::fsync(temp.get()) != 0) return fail("cannot sync");
    // The rename comes before the close, so that the lock on the temporary file holds
    // until the name is gone and no cleaner takes it for abandoned.
    if (::rename(temp_path.c_str(), path.c_str()) != 0) return fail("cannot replace");
    if (temp.Close() != 0) {
        SetError(error, "cannot write", link_path, errno);
        return false;
    }

    // The rename itself is durable only once the folder is synced. The new file is in
    // place either way, so a failure here is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

int CreateTemporaryBeside(const std::string& path, std::string& temp_path) {
    return CreateTemporary(DirectoryOf(path), BaseNameOf(path), temp_path);
}

int RemoveLeftoverTemporaries(const std::string& folder) {
    return RemoveTemporaries(folder, std::string());
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
    out.clear();
    size_t used = 0;
    const bool read = ReadAllInto(path, out, used, error);
    out.resize(used);
    return read;
}

}  // namespace zq
