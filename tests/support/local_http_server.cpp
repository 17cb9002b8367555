/*
 * Runs a cpp-httplib server on a thread of its own. The constructor binds first so port_ is known,
 * then listen_after_bind runs the accept loop until the destructor calls stop and joins the
 * thread.
 */
#include "support/local_http_server.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace zq::test {

LocalHttpServer::LocalHttpServer(const std::function<void(httplib::Server&)>& routes)
    : server_(std::make_unique<httplib::Server>()) {
    routes(*server_);
    // bind_to_any_port returns the port the system picked, or a value of zero or below when
    // binding fails.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a local HTTP server");
    // The socket listens from here on: a client may connect before the loop runs.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LocalHttpServer::LocalHttpServer(const std::function<void(httplib::Server&)>& routes, int port)
    : server_(std::make_unique<httplib::Server>()) {
    routes(*server_);
    if (!server_->bind_to_port("127.0.0.1", port))
        throw std::runtime_error("cannot bind a local HTTP server");
    port_ = port;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

LocalHttpServer::~LocalHttpServer() {
    // stop() before the accept loop has started would be lost and the join would hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_->stop();
    thread_.join();
}

std::string LocalHttpServer::Url(std::string_view path) const {
    // path is appended as given, so it should start with a slash.
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Binding to port 0 lets the system choose a free port, which getsockname then reads. Closing
    // the socket leaves that port with no listener.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace zq::test
