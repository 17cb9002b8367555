#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zq::test {

// A server on 127.0.0.1 with a free port that accepts every connection and then never
// finishes an answer: it holds the connections open until it goes out of scope.
// It can first send some bytes (say, a status line and part of a body) once a request
// has begun to arrive, and it can refuse to read, so that a large upload stalls.
class SilentServer final {
public:
    struct Options {
        std::string first_bytes;               // sent once per connection after its first bytes arrive
        bool read_requests = true;             // false: never read, so the sender's buffers fill up
        bool close_after_first_bytes = false;  // hang up right after first_bytes went out
    };

    SilentServer() : SilentServer(Options{}) {}
    explicit SilentServer(Options options);
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    std::string Url(std::string_view path) const;

    int accepted() const { return accepted_.load(); }
    std::size_t bytes_received() const { return bytes_received_.load(); }
    // True once first_bytes went out on some connection.
    bool answered_partly() const { return answered_partly_.load(); }

private:
    void Run();

    Options options_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    int port_ = -1;
    std::atomic<int> accepted_{0};
    std::atomic<std::size_t> bytes_received_{0};
    std::atomic<bool> answered_partly_{false};
    std::thread thread_;
};

}  // namespace zq::test
