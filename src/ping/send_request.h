#pragma once

// What the sender carries: one request per queue line, made from the line, performed on
// a worker thread and judged on the main thread. Today every line is an update ping; other
// kinds of announcement join by giving their lines their own destination and request here.

#include <memory>
#include <string>
#include <string_view>

namespace zq {

class RequestSlot;

// How a request ended, as the record of its destination keeps it.
enum class RequestOutcome {
    Accepted,      // the server took it
    Refused,       // the server answered and said no (its message says why)
    NoHost,        // the name does not resolve
    NoConnection,  // nothing accepted the connection
    TimedOut,      // connected, then silence past the limit
    HttpStatus,    // an HTTP error status
    NotXmlRpc,     // an answer that is no XML-RPC reply (a page, an empty or oversized body)
    Cut,           // the user stopped it
    Other,         // any other failure of the exchange
};

struct RequestVerdict {
    bool success = false;
    std::string send_log_line;     // replaces the request's start line in the send log
    std::string failure_log_line;  // appended to the failure log; empty on success
    RequestOutcome outcome = RequestOutcome::Other;
    long http_status = 0;  // HttpStatus: the status
    std::string message;   // the server's message, or the reason in words (CP932)
};

class SendRequest {
public:
    virtual ~SendRequest() = default;
    // The URL the request goes to. Two requests to one server (ServerKey: ping
    // URLs of a ranking site's members share theirs) never run at once, and the sender's
    // pause lies between them. For an update ping it is the server's URL.
    virtual const std::string& Destination() const = 0;
    // The send log's line while the request is under way; waiting counts the queue's
    // lines left, this one included.
    virtual std::string StartLine(const std::string& stamp, int waiting) const = 0;
    // Worker thread. The client is published in slot while the request runs, so Stop can
    // cut it from another thread.
    virtual void Perform(RequestSlot& slot) = 0;
    // Main thread, after Perform.
    virtual RequestVerdict Judge(const std::string& stamp) = 0;
};

// The destination of a queue line's request, without making the request.
std::string_view DestinationOfQueueLine(std::string_view line);

// The request a queue line stands for.
std::unique_ptr<SendRequest> MakeQueuedRequest(const std::string& line);

// The outcomes whose cause does not go away by itself: a name that does not resolve, a
// page that is gone (404, 410), a method the server does not have (501), an answer that
// is no XML-RPC, a server that stays silent.
bool IsLastingFailure(RequestOutcome outcome, long http_status);

}  // namespace zq
