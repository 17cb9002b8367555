#pragma once

// Answers of a web server as the HTTP client hands them over, for the tests of the code
// that judges them.

#include <string>
#include <utility>

#include "platform/http_client.h"

namespace zq::test {

// A complete answer with the given status, body and header lines (each ending in CR LF).
inline HttpResponse Answer(long status, std::string body = {}, std::string headers = {}) {
    HttpResponse response;
    response.outcome = HttpResponse::Outcome::Ok;
    response.status = status;
    response.body = std::move(body);
    response.raw_headers = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "\r\n";
    return response;
}

}  // namespace zq::test
