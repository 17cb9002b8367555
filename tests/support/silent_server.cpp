/*
 * Runs one background thread that polls a wake pipe, the listening socket and every accepted
 * connection. Connections stay open and get nothing beyond the optional first_bytes. The counters
 * of accepts, received bytes and partial answers are atomics that the test thread reads. The
 * destructor writes one byte into the pipe to end the loop, and it joins the thread before closing
 * any descriptor.
 */
#include "support/silent_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace zq::test {

SilentServer::SilentServer(Options options) : options_(std::move(options)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listen_fd_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    // The pipe is the only way to wake the poll below, which waits with no timeout.
    if (pipe2(wake_pipe_, O_CLOEXEC) != 0) {
        close(listen_fd_);
        throw std::runtime_error("pipe failed");
    }
    // The thread starts last, once every descriptor it uses exists.
    thread_ = std::thread([this] { Run(); });
}

SilentServer::~SilentServer() {
    const char byte = 0;
    (void)!write(wake_pipe_[1], &byte, 1);
    // Joining before closing keeps the thread from ever polling a closed descriptor.
    thread_.join();
    close(wake_pipe_[0]);
    close(wake_pipe_[1]);
    close(listen_fd_);
}

std::string SilentServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void SilentServer::Run() {
    struct Connection {
        int fd;
        bool answered;
    };
    std::vector<Connection> connections;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wake_pipe_[0], POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        for (const Connection& c : connections)
            fds.push_back({c.fd, static_cast<short>(options_.read_requests ? POLLIN : 0), 0});
        // A failed poll, such as one cut by a signal, is simply retried.
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        // Any event on the wake pipe ends the loop, even when other descriptors are ready.
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                connections.push_back({fd, false});
                accepted_.fetch_add(1);
            }
        }
        // fds[i + 2] matches connections[i] because the pipe and the listener come first. A
        // connection accepted in this round is not in fds yet, and the bound i + 2 < fds.size()
        // skips it.
        for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
            Connection& c = connections[i];
            const short revents = fds[i + 2].revents;
            if (revents == 0) continue;
            ssize_t n = -1;
            char buffer[4096];
            if (revents & POLLIN) n = read(c.fd, buffer, sizeof buffer);
            // This branch is also taken when revents holds only an error or a hang-up, since n
            // stays -1 then.
            if (n <= 0) {
                // The peer is gone: stop watching it, or poll would report it forever.
                close(c.fd);
                c.fd = -1;
                continue;
            }
            bytes_received_.fetch_add(static_cast<std::size_t>(n));
            // first_bytes go out once per connection, after its first successful read, so a client
            // that sends nothing gets nothing.
            if (!c.answered && !options_.first_bytes.empty()) {
                c.answered = true;
                (void)!write(c.fd, options_.first_bytes.data(), options_.first_bytes.size());
                answered_partly_.store(true);
                if (options_.close_after_first_bytes) {
                    close(c.fd);
                    c.fd = -1;
                }
            }
        }
        // Closed connections leave the list only after the loop, which keeps fds and connections
        // aligned while it runs.
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    // Connections still open at shutdown are closed here.
    for (const Connection& c : connections) close(c.fd);
}

}  // namespace zq::test
