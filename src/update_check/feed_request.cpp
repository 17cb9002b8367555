/*
 * Builds the conditional GET for one feed check from its URL and the validators the server last
 * gave; no I/O happens here.
 */
#include "update_check/feed_request.h"

#include "platform/user_agent.h"

namespace zq {

HttpRequest BuildFeedRequest(std::string_view url, const FeedValidators& validators) {
    HttpRequest request;
    request.method = HttpRequest::Method::Get;
    request.url = std::string(url);
    request.user_agent = ProgramUserAgent();
    request.accept_compressed = true;
    // Zero makes each 3xx the answer itself, so FetchFeed sees every hop and its status.
    request.max_redirects = 0;
    // The body limit is 16 << 20 = 16,777,216 bytes; with keep_cut_body a body cut there is kept,
    // and JudgeFeedReply still treats it as a feed.
    request.max_body = 16u << 20;
    request.keep_cut_body = true;
    request.connect_timeout_s = 15;
    request.stall_timeout_s = 30;
    // A feed trickled slower than this over the stall time is given up as a time-out.
    request.min_bytes_per_s = 64;
    request.headers.push_back(
        "Accept: application/rss+xml, application/atom+xml, application/rdf+xml, application/xml;q=0.9, "
        "text/xml;q=0.9, */*;q=0.8");
    if (!validators.etag.empty()) request.headers.push_back("If-None-Match: " + validators.etag);
    if (!validators.last_modified.empty())
        request.headers.push_back("If-Modified-Since: " + validators.last_modified);
    return request;
}

}  // namespace zq
