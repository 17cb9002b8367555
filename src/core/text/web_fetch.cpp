#include "core/text/web_fetch.h"

#include <algorithm>
#include <cstring>

#include "platform/code_page.h"
#include "platform/http_client.h"

namespace zq {
namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows XP)";
// A hostile or broken server cannot fill the memory: the rest of a longer body is cut.
constexpr std::size_t kMaxBody = 16u << 20;
constexpr long kConnectTimeoutS = 15;
constexpr long kStallTimeoutS = 30;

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

bool FetchUrl(std::string& body, std::string_view url, const StopTest& stop) {
    body.clear();
    // Feed links come from pages on the web: a file: or other link must never make
    // us read anything but the web. The client refuses other schemes on redirects too.
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) return false;

    HttpRequest request;
    request.method = HttpRequest::Method::Get;
    request.url = std::string(url);
    request.user_agent = kUserAgent;
    // Always from the server itself, never from a cache on the way.
    request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
    request.max_body = kMaxBody;
    request.keep_cut_body = true;
    request.connect_timeout_s = kConnectTimeoutS;
    request.stall_timeout_s = kStallTimeoutS;
    if (stop) request.stop_requested = stop;

    HttpClient client;
    HttpResponse response = client.Perform(request);
    switch (response.outcome) {
        case HttpResponse::Outcome::Ok:
        case HttpResponse::Outcome::Stopped:
            body = std::move(response.body);
            return true;
        default:
            return false;
    }
}

std::string FetchPageText(std::string_view url, const StopTest& stop) {
    std::string body;
    if (!FetchUrl(body, url, stop)) return FetchFailedText();
    return ToCrLfLines(body);
}

const std::string& FetchFailedText() {
    static const std::string text = Sjis("<取得できませんでした>");
    return text;
}

std::string ToCrLfLines(std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = Find(p, p + bytes.size(), '\0');
    std::string out;
    out.reserve(static_cast<size_t>(end - p) + (end - p) / 16 + 2);
    // The next CR and the next LF are looked up once each and kept until passed, so
    // the text is scanned twice with memchr rather than byte by byte.
    const char* next_cr = Find(p, end, '\r');
    const char* next_lf = Find(p, end, '\n');
    while (p < end) {
        const char* line_end = std::min(next_cr, next_lf);
        out.append(p, line_end);
        out.append("\r\n");
        if (line_end == end) break;
        p = line_end + 1;
        if (*line_end == '\r' && p < end && *p == '\n') ++p;
        if (next_cr < p) next_cr = Find(p, end, '\r');
        if (next_lf < p) next_lf = Find(p, end, '\n');
    }
    return out;
}

}  // namespace zq
