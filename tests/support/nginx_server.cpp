/*
 * Starts a real nginx inside a test's folder. It writes a configuration that keeps every file
 * nginx uses inside that folder, then runs nginx as a child process in the foreground. It polls
 * the chosen loopback port until it accepts a connection or ten seconds pass. Started reports the
 * result, Why explains a failure from the error log, and the destructor kills the child.
 */
#include "support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/local_http_server.h"

namespace zq::test {
namespace {

bool Answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return connected;
}

// The whole file as bytes; the text is empty when the file cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string NginxServer::Program() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (access(path, X_OK) == 0) return path;
    return {};
}

NginxServer::NginxServer(const std::string& folder, const std::string& extra_http) : folder_(folder) {
    const std::string program = Program();
    // Without nginx the constructor returns early: started_ stays false, port_ stays 0 and Why
    // names the missing program.
    if (program.empty()) return;
    std::filesystem::create_directories(folder_ + "/www");
    std::filesystem::create_directories(folder_ + "/logs");
    // The port is chosen before the configuration is written, because the listen directive below
    // needs it.
    port_ = ClosedPort();
    std::string user;
    // As root nginx would hand its work to "nobody"; it runs as whoever runs the tests.
    if (geteuid() == 0)
        if (const passwd* pw = getpwuid(geteuid())) user = std::string("user ") + pw->pw_name + ";\n";
    const std::string& f = folder_;
    std::ofstream(f + "/nginx.conf")
        << user << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << f << "/nginx.pid;\nerror_log " << f << "/logs/error.log;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        << "  log_format plain '$status $body_bytes_sent $bytes_sent \"$http_user_agent\" "
           "\"$http_if_modified_since\" \"$http_if_none_match\" \"$http_accept_encoding\"';\n"
        << "  access_log " << f << "/logs/access.log plain;\n"
        << "  client_body_temp_path " << f << "/body;\n  proxy_temp_path " << f << "/proxy;\n"
        << "  fastcgi_temp_path " << f << "/fastcgi;\n  uwsgi_temp_path " << f << "/uwsgi;\n"
        << "  scgi_temp_path " << f << "/scgi;\n"
        << "  types { application/rss+xml xml; }\n  default_type application/octet-stream;\n"
        << "  " << extra_http << "\n"
        << "  server { listen 127.0.0.1:" << port_ << "; root " << f << "/www; }\n"
        << "}\n";
    // -p and -e give the prefix and error log on the command line, so nginx does not fall back to
    // its built-in paths before it reads the configuration.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{program, "-p", f, "-c", f + "/nginx.conf", "-e", f + "/logs/error.log"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms. If nginx never listens, started_ stays false after the deadline and the
    // test can call Why.
    while (!started_ && std::chrono::steady_clock::now() < deadline) {
        started_ = Answers(port_);
        if (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

NginxServer::~NginxServer() {
    if (process_) process_->Kill();
}

std::string NginxServer::Why() const {
    // The error log is read only when nginx exists, since only then was the folder set up.
    return Program().empty() ? "nginx is not installed" : ReadFile(folder_ + "/logs/error.log");
}

std::string NginxServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string NginxServer::AccessLog() const {
    return ReadFile(folder_ + "/logs/access.log");
}

}  // namespace zq::test
