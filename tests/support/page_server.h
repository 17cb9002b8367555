#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/local_http_server.h"

namespace zq::test {

// A web site on 127.0.0.1 for the tests of registration: each page or feed is a path and
// the body a GET of it answers (as text/html, as many small blogs serve their feeds);
// any other path is 404.
class PageServer final {
public:
    using Page = std::pair<std::string, std::string>;  // path, body
    explicit PageServer(const std::vector<Page>& pages);

    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(std::string_view path) const { return server_.Url(path); }

private:
    LocalHttpServer server_;
};

}  // namespace zq::test
