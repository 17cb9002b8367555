#pragma once

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zq::test {

// A helper program started for a test (a fixture server, say) with its standard output
// on a pipe. The process is killed and reaped when the object goes out of scope.
class ChildProcess final {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    // A copy of this process that runs body and exits with its result; what body writes
    // to standard output comes through ReadLine. Body should keep to plain calls: the
    // copy has only the thread that forked it.
    explicit ChildProcess(const std::function<int()>& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of its standard output without the line break, or nothing when
    // none comes before the timeout or the output ends.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }
    // Kills the process with SIGKILL and reaps it.
    void Kill();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

}  // namespace zq::test
