#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zq::test {

// The receivers of tests/fixtures/announce_peers.py in a child process: a site served
// from a temporary folder, an IndexNow endpoint and a WebSub hub, each recording what it
// was sent.
class AnnouncePeers final {
public:
    AnnouncePeers();
    ~AnnouncePeers();
    AnnouncePeers(const AnnouncePeers&) = delete;
    AnnouncePeers& operator=(const AnnouncePeers&) = delete;

    // http://127.0.0.1:PORT/site/ + path.
    std::string SiteUrl(std::string_view path) const;
    std::string EndpointUrl(std::string_view mode) const;
    std::string HubUrl(std::string_view mode) const;
    // Puts a file on the site.
    void PutSiteFile(std::string_view path, std::string_view bytes) const;
    // Every request the endpoint and the hub received, one JSON text each, in order.
    std::vector<std::string> Records() const;

private:
    TempDir root_;
    std::string record_path_;
    std::string base_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace zq::test
