#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zq {

struct HttpRequest {
    enum class Method { Get, Head, Post };
    Method method = Method::Get;
    std::string url;                   // the program's text (CP932): it goes out as WireUrl makes it
    std::string body;                  // sent as it stands (Post only)
    std::vector<std::string> headers;  // raw "Name: value" lines, Content-Type among them
    std::string user_agent;
    // Asks for every content coding libcurl can decode (gzip, deflate, br…) and decodes
    // the answer; max_body counts the decoded bytes, so a small compressed bomb is cut
    // like any oversized body.
    bool accept_compressed = false;
    bool http10 = false;               // make the request as HTTP/1.0
    long max_redirects = 15;           // 0: do not follow redirects (a POST never does)
    std::size_t max_body = 16u << 20;  // bytes kept of the response body
    bool keep_cut_body = false;        // over max_body: keep the first max_body bytes (true) or fail
    long connect_timeout_s = 15;       // gives up on a server that does not connect
    long stall_timeout_s = 30;         // gives up on a transfer that stays silent
    // Gives up on a transfer that moves fewer bytes a second than this for stall_timeout_s,
    // so a server that trickles a byte now and then cannot keep a request alive. Reported
    // as Failed with Failure::TooSlow (1: only a silent transfer is given up).
    long min_bytes_per_s = 1;
    // Gives up on the whole exchange after this long (0: never), so that a server that
    // trickles a byte now and then cannot hold a request for days. Reported as Failed
    // with a time-out error. 300 s suits a page or a feed; a ping sets less.
    long total_timeout_s = 300;
    // Polled while the transfer runs (every few tens of milliseconds and between
    // pieces of the body); true ends the transfer as Stopped, keeping what was read.
    std::function<bool()> stop_requested;
    // Asked before the buffer of the body grows, with the bytes it is to hold in all; it
    // may wait (a budget shared by many transfers). False ends the transfer as Stopped,
    // keeping what was read. Empty: the body grows up to max_body unasked.
    std::function<bool(std::size_t)> reserve_body;
};

struct HttpResponse {
    // Ok: the exchange ended with a response, whatever its status (the caller judges
    // the status), or its body was cut at max_body with keep_cut_body set.
    enum class Outcome { Ok, Failed, Cancelled, Stopped, TooLarge };
    Outcome outcome = Outcome::Failed;
    long status = 0;          // final HTTP status, 0 without one
    std::string raw_headers;  // the header block of the final response, as received
    std::string body;
    std::string error;  // why it failed, for diagnostics only
    std::string final_url;
    // Failed after the answer had begun: the server closed or went silent before the
    // end of the body it announced. body then holds the part that arrived.
    bool cut_short = false;
    // Ok with keep_cut_body: the body was longer than max_body and holds its first part.
    bool body_cut = false;
    // What kind of failure ended a Failed exchange, so the user can be told why in words.
    enum class Failure { Other, NoHost, NoConnection, TimedOut, TooSlow, TooManyRedirects, Tls, HeadersCut };
    Failure failure = Failure::Other;
    long time_limit_s = 0;  // TimedOut, TooSlow: the limit that ran out, in seconds; 0 when unknown
    bool ok() const { return outcome == Outcome::Ok; }
};

// One HTTP exchange over libcurl. Speaks http and https only, also on redirects;
// verifies TLS certificates; takes proxies from the usual environment variables
// (http_proxy, https_proxy, no_proxy). A POST follows no redirect: the 3xx is its
// answer, so its body is never sent twice nor to where a Location points.
//
// Cancel() may be called from any thread at any moment, also before Perform starts:
// Perform then returns with Outcome::Cancelled within about 100 ms. A cancelled
// client stays cancelled: make a new client for the next request.
class HttpClient final {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResponse Perform(const HttpRequest& request);
    void Cancel();

private:
    struct Impl;
    Impl* impl_;
};

// The slot through which another thread cuts the request in progress. Publishing,
// cutting and clearing take the one lock, so a cut never touches a client that is
// being freed.
class RequestSlot final {
public:
    void Publish(HttpClient* client);
    void Clear();
    // Cuts the published request, if any. Returns whether there was one.
    bool Cut();

private:
    std::mutex mutex_;
    HttpClient* client_ = nullptr;
};

// Publishes client in slot (when there is one) for its own life, and clears it before the
// client goes away, so a cut from another thread never reaches a freed client. Declare
// it after the client.
class SlotPublication final {
public:
    SlotPublication(RequestSlot* slot, HttpClient* client) : slot_(slot) {
        if (slot_) slot_->Publish(client);
    }
    ~SlotPublication() {
        if (slot_) slot_->Clear();
    }
    SlotPublication(const SlotPublication&) = delete;
    SlotPublication& operator=(const SlotPublication&) = delete;

private:
    RequestSlot* slot_;
};

}  // namespace zq
