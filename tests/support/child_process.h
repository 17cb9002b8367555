#pragma once

#include <sys/types.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zq::test {

// A helper program started for a test (a fixture server, say) with its standard output
// on a pipe. The process is killed and reaped when the object goes out of scope.
class ChildProcess final {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its standard output without the line break, or nothing when
    // none comes before the timeout or the output ends.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

}  // namespace zq::test
