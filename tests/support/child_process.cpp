/*
 * Starts a helper process, either by posix_spawn of a program or by fork running a function, with
 * the child's standard output on a pipe. The parent keeps the read end in out_fd_. ReadLine splits
 * that output into lines, and Kill and the destructor end and reap the child.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace zq::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    // O_CLOEXEC keeps both ends out of programs that are exec'd. The dup2 gives the child a
    // standard output without that flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that read reports end of output once the child exits.
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        throw std::runtime_error("cannot start " + argv.front());
    }
    out_fd_ = pipe_fds[0];
}

ChildProcess::ChildProcess(const std::function<int()>& body) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Flushing first keeps text still buffered in the parent from being written a second time by
    // the child.
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        const int rc = body();
        std::fflush(stdout);
        // _exit skips the atexit handlers and static destructors of the copied process.
        _exit(rc);
    }
    close(pipe_fds[1]);
    out_fd_ = pipe_fds[0];
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

ChildProcess::~ChildProcess() {
    Kill();
    close(out_fd_);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto nl = pending_.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd pfd{out_fd_, POLLIN, 0};
        // On a timeout or an interrupted poll the loop goes round again, works out the time left,
        // and returns once the deadline has passed.
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(out_fd_, buffer, sizeof buffer);
        // End of output or a read error ends the wait. Bytes after the last line break stay in
        // pending_.
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace zq::test
