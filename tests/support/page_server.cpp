/*
 * Answers a GET of each given path with its body as text/html; each handler captures its own copy
 * of the body string.
 */
#include "support/page_server.h"

#include <httplib.h>

namespace zq::test {

PageServer::PageServer(const std::vector<Page>& pages)
    : server_([&pages](httplib::Server& s) {
          for (const auto& [path, body] : pages) {
              s.Get(path, [body](const httplib::Request&, httplib::Response& res) {
                  res.set_content(body, "text/html");
              });
          }
      }) {}

}  // namespace zq::test
