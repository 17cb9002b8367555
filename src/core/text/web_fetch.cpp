#include "core/text/web_fetch.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/code_page.h"
#include "platform/http_client.h"
#include "platform/user_agent.h"

namespace zq {
namespace {

// A hostile or broken server cannot fill the memory: the rest of a longer body is cut.
constexpr std::size_t kMaxBody = 16u << 20;
constexpr long kConnectTimeoutS = 15;
constexpr long kStallTimeoutS = 30;
// Slower than this over the stall time, a transfer is a trickle: a real server sends a
// feed far faster, and a hostile one could otherwise hold a request for minutes.
constexpr long kMinBytesPerS = 64;

bool StartsWithNoCase(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

const char* Find(const char* from, const char* end, char c) {
    if (from == end) return end;  // also when both are null (an empty view)
    const void* found = std::memchr(from, c, static_cast<size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
}

}  // namespace

HttpRequest WebGetRequest(std::string_view url) {
    HttpRequest request;
    request.method = HttpRequest::Method::Get;
    request.url = std::string(url);
    request.user_agent = ProgramUserAgent();
    // Always from the server itself, never from a cache on the way.
    request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
    request.max_body = kMaxBody;
    request.keep_cut_body = true;
    request.connect_timeout_s = kConnectTimeoutS;
    request.stall_timeout_s = kStallTimeoutS;
    request.min_bytes_per_s = kMinBytesPerS;
    return request;
}

std::string NotWebUrlReason() {
    return Sjis("http:またはhttps:のURLではありません");
}

std::string TransferFailureReason(const HttpResponse& response) {
    using Outcome = HttpResponse::Outcome;
    using Failure = HttpResponse::Failure;
    switch (response.outcome) {
        case Outcome::Ok:
            if (response.status >= 400) return "HTTP " + std::to_string(response.status);
            return {};
        case Outcome::Cancelled:
        case Outcome::Stopped:
            return Sjis("中止しました");
        case Outcome::TooLarge:
            return Sjis("応答が大きすぎます");
        case Outcome::Failed:
            break;
    }
    const std::string seconds = std::to_string(response.time_limit_s) + Sjis("秒");
    switch (response.failure) {
        case Failure::NoHost:
            return Sjis("サーバが見つかりません");
        case Failure::NoConnection:
            return Sjis("接続できませんでした");
        case Failure::TimedOut:
            if (response.time_limit_s > 0) return Sjis("応答がありません (") + seconds + ")";
            return Sjis("応答がありません (時間切れ)");
        case Failure::TooSlow:
            return Sjis("転送が遅すぎます (") + seconds + Sjis("間、毎秒") + std::to_string(kMinBytesPerS) +
                   Sjis("バイト未満)");
        case Failure::TooManyRedirects:
            return Sjis("リダイレクトが多すぎます");
        case Failure::Tls:
            return Sjis("TLSで接続できませんでした") +
                   (response.error.empty() ? "" : " (" + response.error + ")");
        case Failure::HeadersCut:
            return Sjis("応答のヘッダが途中で切れました");
        case Failure::Other:
            break;
    }
    if (response.status >= 400) return "HTTP " + std::to_string(response.status);
    // libcurl's own words follow, for whoever has to find out more.
    return Sjis("通信できませんでした") +
           (response.error.empty() ? std::string() : " (" + response.error + ")");
}

WebDocument FetchWebDocument(std::string_view url, const StopTest& stop) {
    WebDocument document;
    // Feed links come from pages on the web: a file: or other link must never make us read
    // anything but the web. The client refuses other schemes on redirects too.
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
        document.failure = NotWebUrlReason();
        return document;
    }
    HttpRequest request = WebGetRequest(url);
    if (stop) request.stop_requested = stop;
    HttpClient client;
    HttpResponse response = client.Perform(request);
    document.status = response.status;
    document.final_url = std::move(response.final_url);
    document.raw_headers = std::move(response.raw_headers);
    using Outcome = HttpResponse::Outcome;
    // A server that closed early or fell silent still sent a page: a reader keeps what
    // arrived, as when the transfer is stopped. A stop before the first byte read nothing.
    const bool answered = response.outcome == Outcome::Ok ||
                          (response.outcome == Outcome::Stopped && !response.body.empty()) ||
                          (response.outcome == Outcome::Failed && response.cut_short);
    if (answered && response.status >= 200 && response.status < 300) {
        document.fetched = true;
        document.body = std::move(response.body);
        return document;
    }
    document.failure = answered ? "HTTP " + std::to_string(response.status) : TransferFailureReason(response);
    return document;
}

bool FetchUrl(std::string& body, std::string_view url, const StopTest& stop) {
    body.clear();
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;

    HttpRequest request = WebGetRequest(url);
    if (stop) request.stop_requested = stop;

    HttpClient client;
    HttpResponse response = client.Perform(request);
    switch (response.outcome) {
        case HttpResponse::Outcome::Ok:
        case HttpResponse::Outcome::Stopped:
            body = std::move(response.body);
            return true;
        default:
            // A server that closed early or fell silent still sent a page: a reader
            // keeps what arrived, as when the transfer is stopped.
            if (!response.cut_short) return false;
            body = std::move(response.body);
            return true;
    }
}

std::string FetchPageText(std::string_view url, const StopTest& stop) {
    std::string body;
    if (!FetchUrl(body, url, stop)) return FetchFailedText();
    return ToCrLfLines(std::move(body));
}

const std::string& FetchFailedText() {
    static const std::string text = Sjis("<取得できませんでした>");
    return text;
}

std::string ToCrLfLines(std::string text) {
    // Rewritten in place: a page of many megabytes is not copied into a second buffer.
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    if (text.empty()) return text;

    // Every lone CR or LF grows by one byte, and so does an unended last line by two.
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    size_t extra = 0;
    for (const char* p = Find(begin, end, '\r'); p < end; p = Find(p + 1, end, '\r')) {
        if (p + 1 == end || p[1] != '\n') ++extra;
    }
    for (const char* p = Find(begin, end, '\n'); p < end; p = Find(p + 1, end, '\n')) {
        if (p == begin || p[-1] != '\r') ++extra;
    }
    const bool ended = end[-1] == '\r' || end[-1] == '\n';
    if (!ended) extra += 2;
    if (extra == 0) return text;  // CR LF throughout already

    // Filled from the back, so nothing is overwritten before it has been read. A CR and
    // the LF right after it are one line end, read from either side.
    size_t read = text.size();
    text.resize(text.size() + extra);
    char* const data = text.data();
    size_t write = text.size();
    auto put_crlf = [&] {
        data[--write] = '\n';
        data[--write] = '\r';
    };
    if (!ended) put_crlf();
    // The last CR and the last LF before read, looked up with memrchr and kept until
    // passed, as on the way forward.
    auto last_before = [data](size_t limit, char c) -> const char* {
        return limit == 0 ? nullptr : static_cast<const char*>(memrchr(data, c, limit));
    };
    const char* last_cr = last_before(read, '\r');
    const char* last_lf = last_before(read, '\n');
    while (write != read) {
        const char* line_end = std::max(last_cr, last_lf, std::less<>());
        const size_t line_start = line_end ? static_cast<size_t>(line_end - data) + 1 : 0;
        const size_t length = read - line_start;
        write -= length;
        std::memmove(data + write, data + line_start, length);
        read = line_start;
        if (read == 0) break;
        if (data[read - 1] == '\n' && read >= 2 && data[read - 2] == '\r') {
            read -= 2;
        } else {
            --read;
        }
        put_crlf();
        if (last_cr && last_cr >= data + read) last_cr = last_before(read, '\r');
        if (last_lf && last_lf >= data + read) last_lf = last_before(read, '\n');
    }
    return text;
}

}  // namespace zq
