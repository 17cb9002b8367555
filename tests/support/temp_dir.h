#pragma once

#include <sys/resource.h>

#include <string>
#include <string_view>
#include <vector>

namespace zq::test {

// A fresh folder under the system's temporary folder, removed with all it holds when
// the object goes.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string File(std::string_view name) const;
    // Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string path_;
};

// Writes bytes as the whole file, or fails the test.
void WriteBytes(const std::string& path, std::string_view bytes);
// The whole file, or fails the test.
std::string ReadBytes(const std::string& path);

// While it lives, a file-size limit of `bytes` makes writes beyond it fail half-way, as a
// full disk would; file modes cannot do that here, since the tests run as root.
class FileSizeLimit final {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*old_handler_)(int);
};

}  // namespace zq::test
