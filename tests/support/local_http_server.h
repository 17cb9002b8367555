#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace zq::test {

// A cpp-httplib server on 127.0.0.1 with a free port, serving the routes it was given
// until it goes out of scope. Routes are set before the server starts listening, since
// cpp-httplib does not allow changing them while it runs.
class LocalHttpServer final {
public:
    explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes);
    // On a port given, so an address where nobody listened (ClosedPort) begins to answer.
    LocalHttpServer(const std::function<void(httplib::Server&)>& routes, int port);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(std::string_view path) const;

private:
    std::unique_ptr<httplib::Server> server_;
    int port_ = -1;
    std::thread thread_;
};

// A port on 127.0.0.1 where nobody listens.
int ClosedPort();

}  // namespace zq::test
