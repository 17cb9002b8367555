#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/wire_url.h"

namespace zq {
namespace {

// How long one wait for socket activity lasts before the loop looks at the stop test
// again. Cancel() does not wait for it: it wakes the wait at once.
constexpr int kPollMs = 50;

// A header block larger than this is no answer we want; libcurl 7.88 itself sets no
// limit on the sum of the header lines, so a hostile server could grow it forever.
constexpr std::size_t kMaxHeaderBytes = 1u << 20;

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl cannot be initialised");
    });
}

// Frees a curl string list when the request ends.
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

struct HttpClient::Impl {
    CURLM* multi = nullptr;
    std::atomic<bool> cancelled{false};
};

namespace {

// State of one transfer, shared with the libcurl callbacks.
struct Transfer {
    const HttpRequest& request;
    HttpResponse& response;
    const std::atomic<bool>& cancelled;
    bool was_cancelled = false;
    bool stopped = false;
    bool too_large = false;
    bool cut = false;
    bool headers_too_large = false;
    // The blank line that ends the last header block arrived. libcurl reports a server
    // that closes in the middle of its headers as a success with no body.
    bool headers_ended = false;
    CURL* easy = nullptr;

    bool StopRequested() const { return request.stop_requested && request.stop_requested(); }
};

// Makes room in the body for needed bytes in all, growing its buffer by whole steps that
// the request's reserve_body grants: to the declared length at once (never beyond the
// limit) when there is one, else twice what it was. Growing a large body step by step
// copies it again and again. A sixteenth more than the limit lets a caller rewrite it in
// place (LF line ends into CR LF) without moving it. False when reserve_body refused.
bool MakeRoom(Transfer& t, std::size_t needed) {
    std::string& body = t.response.body;
    if (needed <= body.capacity()) return true;
    const std::size_t limit = t.request.max_body + t.request.max_body / 16;
    std::size_t want = std::max<std::size_t>(body.capacity() * 2, 64u << 10);
    if (body.empty()) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0) {
            const auto size = static_cast<std::size_t>(std::min<curl_off_t>(length, t.request.max_body));
            want = size + size / 16;
        }
    }
    want = std::max(needed, std::min(want, limit));
    if (t.request.reserve_body && !t.request.reserve_body(want)) return false;
    // A new buffer of exactly the size granted: reserve() on a full one would take at least
    // twice its old size.
    std::string grown;
    grown.reserve(want);
    grown.append(body);
    body.swap(grown);
    return true;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t.cancelled.load()) {
        t.was_cancelled = true;
        return 0;
    }
    std::string& body = t.response.body;
    const std::size_t room = t.request.max_body - body.size();
    if (n > room && !t.request.keep_cut_body) {
        t.too_large = true;
        return 0;
    }
    const std::size_t take = std::min(n, room);
    if (!MakeRoom(t, body.size() + take)) {
        t.stopped = true;
        return 0;
    }
    body.append(data, take);
    if (n > room) {
        t.cut = true;
        return 0;
    }
    // Tested after the piece is kept: a stop keeps everything read so far.
    if (t.StopRequested()) {
        t.stopped = true;
        return 0;
    }
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string& headers = t.response.raw_headers;
    // Every response of the exchange (redirects, interim 1xx) starts with its status
    // line; only the last block is the answer.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        headers.clear();
        t.headers_ended = false;
    }
    if (headers.size() + n > kMaxHeaderBytes) {
        t.headers_too_large = true;
        return 0;
    }
    headers.append(data, n);
    if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) t.headers_ended = true;
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancelled.load()) {
        t.was_cancelled = true;
        return 1;
    }
    if (t.StopRequested()) {
        t.stopped = true;
        return 1;
    }
    return 0;
}

// Sets the options of one request; returns the header list the handle points into.
std::unique_ptr<curl_slist, SlistDeleter> Configure(CURL* easy, const HttpRequest& request, Transfer& t,
                                                    char* error_buffer) {
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
    // libcurl copies the string.
    curl_easy_setopt(easy, CURLOPT_URL, WireUrl(request.url).c_str());
    // A worker thread must never receive SIGALRM or SIGPIPE from libcurl.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A cut during name resolution leaves the resolver thread to finish on its own
    // instead of waiting for it, so the cut takes effect at once.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    // Only the web: a redirect to file:, ftp: or anything else is refused.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    // A POST is answered where it was sent: following a redirect would send its body again,
    // to wherever the Location names (a member's ping identity, a list of URLs to another
    // host), and a receiver may count it twice.
    const bool follow = request.max_redirects > 0 && request.method != HttpRequest::Method::Post;
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, follow ? request.max_redirects : 0L);

    // Larger reads than libcurl's 16 KiB, as the curl tool makes: fewer rounds through
    // the callbacks for a large body.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 100L * 1024);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_s);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, request.min_bytes_per_s));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, request.stall_timeout_s);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, request.total_timeout_s);

    if (request.http10)
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    if (!request.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, request.user_agent.c_str());
    if (request.accept_compressed) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");

    curl_slist* headers = nullptr;
    auto add = [&headers](const char* line) {
        curl_slist* grown = curl_slist_append(headers, line);
        if (!grown) throw std::bad_alloc();
        headers = grown;
    };
    try {
        for (const std::string& h : request.headers) add(h.c_str());
        // The body goes out at once; some servers never answer "100 Continue".
        if (request.method == HttpRequest::Method::Post) add("Expect:");
    } catch (...) {
        curl_slist_free_all(headers);
        throw;
    }
    std::unique_ptr<curl_slist, SlistDeleter> header_list(headers);
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    switch (request.method) {
        case HttpRequest::Method::Get:
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            break;
        case HttpRequest::Method::Head:
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            break;
        case HttpRequest::Method::Post:
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            break;
    }

    // A declared length over the limit fails before any byte of the body is read.
    if (!request.keep_cut_body)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));

    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    return header_list;
}

// Errors that end a transfer whose answer had begun: a connection closed before the
// announced length or the last chunk, or a server that went silent.
bool BodyEndedEarly(CURLcode result) {
    return result == CURLE_PARTIAL_FILE || result == CURLE_RECV_ERROR || result == CURLE_OPERATION_TIMEDOUT;
}

// Sorts a libcurl failure into what a user can be told. A time-out names the limit that
// ran out when it is known: the connect limit before a connection, the stall limit when
// libcurl says the transfer went too slow; any other limit stays unnamed.
void ClassifyFailure(HttpResponse& response, const HttpRequest& request, CURLcode result, bool connected) {
    using Failure = HttpResponse::Failure;
    switch (result) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            response.failure = Failure::NoHost;
            break;
        case CURLE_COULDNT_CONNECT:
            response.failure = Failure::NoConnection;
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            response.failure = Failure::TooManyRedirects;
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            response.failure = Failure::Tls;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            response.failure = Failure::TimedOut;
            if (!connected)
                response.time_limit_s = request.connect_timeout_s;
            else if (response.error.rfind("Operation too slow", 0) == 0) {
                response.time_limit_s = request.stall_timeout_s;
                // Bytes came, but too few to count as a live transfer.
                if (request.min_bytes_per_s > 1) response.failure = Failure::TooSlow;
            } else if (response.error.rfind("Operation timed out", 0) == 0 && request.total_timeout_s > 0)
                response.time_limit_s = request.total_timeout_s;
            break;
        default:
            response.failure = Failure::Other;
            break;
    }
}

}  // namespace

HttpClient::HttpClient() : impl_(new Impl) {
    try {
        GlobalInit();
    } catch (...) {
        delete impl_;
        throw;
    }
    impl_->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
    delete impl_;
}

void HttpClient::Cancel() {
    impl_->cancelled.store(true);
    // The multi handle lives as long as the client, and waking it is safe from any thread.
    if (impl_->multi) curl_multi_wakeup(impl_->multi);
}

HttpResponse HttpClient::Perform(const HttpRequest& request) {
    HttpResponse response;
    if (impl_->cancelled.load()) {
        response.outcome = HttpResponse::Outcome::Cancelled;
        response.error = "cancelled";
        return response;
    }
    if (!impl_->multi) {
        response.error = "cannot create a libcurl multi handle";
        return response;
    }
    std::unique_ptr<CURL, EasyDeleter> easy_handle(curl_easy_init());
    CURL* easy = easy_handle.get();
    if (!easy) {
        response.error = "cannot create a libcurl handle";
        return response;
    }

    Transfer t{request, response, impl_->cancelled};
    t.easy = easy;
    char error_buffer[CURL_ERROR_SIZE] = {};
    auto header_list = Configure(easy, request, t, error_buffer);

    CURLcode result = CURLE_OK;
    bool finished = false;
    bool loop_failed = false;
    if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
        loop_failed = true;
    } else {
        for (;;) {
            int running = 0;
            // Read what has arrived before looking at the flags, so a stop keeps
            // every byte that was already on its way.
            if (curl_multi_perform(impl_->multi, &running) != CURLM_OK) {
                loop_failed = true;
                break;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                        result = msg->data.result;
                        finished = true;
                    }
                }
                if (!finished) loop_failed = true;
                break;
            }
            if (impl_->cancelled.load()) {
                t.was_cancelled = true;
                break;
            }
            if (t.StopRequested()) {
                t.stopped = true;
                break;
            }
            if (curl_multi_poll(impl_->multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
                loop_failed = true;
                break;
            }
        }
    }

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    curl_off_t connect_us = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_us);
    const char* effective_url = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective_url) == CURLE_OK && effective_url)
        response.final_url = effective_url;
    // Not moved: the caller's own text, so it compares equal to what it asked for.
    if (response.final_url == WireUrl(request.url)) response.final_url = request.url;

    curl_multi_remove_handle(impl_->multi, easy);
    easy_handle.reset();

    using Outcome = HttpResponse::Outcome;
    if (finished && result == CURLE_OK && !t.headers_ended) {
        response.outcome = Outcome::Failed;
        response.failure = HttpResponse::Failure::HeadersCut;
        response.error = "the header block never ended";
    } else if (finished && result == CURLE_OK) {
        response.outcome = Outcome::Ok;
    } else if (t.was_cancelled || (impl_->cancelled.load() && !finished)) {
        response.outcome = Outcome::Cancelled;
        response.error = "cancelled";
        response.body.clear();
    } else if (t.stopped) {
        response.outcome = Outcome::Stopped;
        response.error = "stopped";
    } else if (t.cut) {
        response.outcome = Outcome::Ok;
        response.body_cut = true;
    } else if (t.too_large || result == CURLE_FILESIZE_EXCEEDED) {
        response.outcome = Outcome::TooLarge;
        response.error = "response body larger than " + std::to_string(request.max_body) + " bytes";
        response.body.clear();
    } else if (t.headers_too_large) {
        response.outcome = Outcome::Failed;
        response.error = "response header block too large";
    } else if (loop_failed) {
        response.outcome = Outcome::Failed;
        response.error = "libcurl multi interface failed";
    } else {
        response.outcome = Outcome::Failed;
        response.error = error_buffer[0] ? error_buffer : curl_easy_strerror(result);
        response.cut_short = finished && status > 0 && BodyEndedEarly(result);
        ClassifyFailure(response, request, result, connect_us > 0);
    }
    return response;
}

void RequestSlot::Publish(HttpClient* client) {
    std::lock_guard lock(mutex_);
    client_ = client;
}

void RequestSlot::Clear() {
    std::lock_guard lock(mutex_);
    client_ = nullptr;
}

bool RequestSlot::Cut() {
    std::lock_guard lock(mutex_);
    if (!client_) return false;
    client_->Cancel();
    return true;
}

}  // namespace zq
