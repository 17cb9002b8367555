#pragma once

// Downloads of pages and feeds. The bytes come back as they are; converting them into
// CP932 is jcode's job.

#include <functional>
#include <string>
#include <string_view>

namespace zq {

struct HttpResponse;
struct HttpRequest;

// Polled during a download; true ends it early, keeping what was read.
using StopTest = std::function<bool()>;

// Fetches url (http or https only) with a GET that no cache may answer. True when the
// server answered, whatever the status (an error page is a body like any other); body
// then holds up to 16 MiB of the response body. A stop also gives true, with the part
// read so far, and so does a server that closes or falls silent before the end of the
// body it announced.
bool FetchUrl(std::string& body, std::string_view url, const StopTest& stop = {});

// One download judged the way a reader judges it: a document came when the server
// answered with a success status and a body, or the part of one that arrived before a stop
// or before the server closed or fell silent.
struct WebDocument {
    bool fetched = false;
    long status = 0;          // the final HTTP status, 0 without one
    std::string body;         // the bytes as they came (fetched only)
    std::string final_url;    // where the document was finally served from, after redirects
    std::string raw_headers;  // the header block of the final answer
    std::string failure;      // why nothing came, in words for the user (CP932); empty when fetched
};
WebDocument FetchWebDocument(std::string_view url, const StopTest& stop = {});

// The GET of a page or a feed as every reader here sends it: no cache may answer, bounded
// in size, and a transfer that trickles slower than a live one is given up.
HttpRequest WebGetRequest(std::string_view url);

// Why an exchange brought no document, in words for the user (CP932): an HTTP error
// status ("HTTP 404"), no such server, no connection, a time-out with its limit, a trickle,
// too many redirects, a TLS failure, headers cut short, a stop. Empty for a success answer.
std::string TransferFailureReason(const HttpResponse& response);

// A URL that is neither http: nor https:, which no reader here fetches.
std::string NotWebUrlReason();

// The body of url as text with CR LF line ends (also after the last line), up to its
// first zero byte; "<取得できませんでした>" when FetchUrl fails.
std::string FetchPageText(std::string_view url, const StopTest& stop = {});

// The fixed text FetchPageText gives for a page it could not fetch.
const std::string& FetchFailedText();

// Bytes split at CR, LF or CR LF and joined again with CR LF after every line, up to
// the first zero byte. Works in the buffer it is given: move a large body in.
std::string ToCrLfLines(std::string bytes);

}  // namespace zq
