#pragma once

// What the checker sends for a feed: a GET that names the program, asks for compressed
// bytes and carries the validators the server gave last time, so an unchanged feed costs
// the server a 304 of a few hundred bytes. Pure: no I/O.

#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace zq {

struct FeedValidators {
    std::string etag;           // ETag as received, quotes and W/ included
    std::string last_modified;  // Last-Modified as received
    bool empty() const { return etag.empty() && last_modified.empty(); }
};

// The request for url with validators (If-None-Match, If-Modified-Since, each only when
// known; none: an unconditional request). Redirects are not followed by the client: the
// checker follows them itself to tell a move for good from a temporary one.
HttpRequest BuildFeedRequest(std::string_view url, const FeedValidators& validators);

}  // namespace zq
