/*
 * Handles the IndexNow side of announcing: making and checking keys, resolving the endpoint and
 * key-file URL, planning which URLs go out, building the request and judging the reply.
 * PlanIndexNow refuses bad URLs, drops duplicates by wire form and splits the rest into per-host
 * batches. SubmitIndexNow builds one batch's request, sends it through PerformAnnounceRequest and
 * judges it with the current time. CheckIndexNowKeyFile fetches a key file on its own and compares
 * it with KeyFileHoldsKey.
 */
#include "announce/indexnow.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <stdexcept>

#include "announce/address_safety.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "platform/wire_url.h"

namespace zq {
namespace {

// 63 characters, the set that IsValidIndexNowKey accepts and GenerateIndexNowKey draws from.
constexpr std::string_view kKeyAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-";

// The error code in the JSON body of a 403 ("errorCode": "..."), empty when none.
std::string ErrorCode(std::string_view body) {
    const size_t name = body.find("\"errorCode\"");
    if (name == std::string_view::npos) return {};
    // 11 is the length of the quoted name, so p lands just after its closing quote.
    size_t p = name + 11;
    while (p < body.size() && (body[p] == ' ' || body[p] == '\t' || body[p] == '\r' || body[p] == '\n')) ++p;
    if (p >= body.size() || body[p] != ':') return {};
    ++p;
    while (p < body.size() && (body[p] == ' ' || body[p] == '\t' || body[p] == '\r' || body[p] == '\n')) ++p;
    if (p >= body.size() || body[p] != '"') return {};
    // Reads to the next quote, so for {"errorCode": "SiteVerificationNotCompleted"} the code is
    // SiteVerificationNotCompleted; a value that is not a string gives an empty code.
    const size_t end = body.find('"', p + 1);
    if (end == std::string_view::npos) return {};
    std::string code(body.substr(p + 1, end - p - 1));
    // Control bytes and bytes outside ASCII are dropped before the code is compared or put into a
    // message.
    std::erase_if(code, [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
    });
    return code;
}

// The folder a key location covers: its path up to and with the last "/".
std::string KeyFolder(const UrlParts& location) {
    // The query or fragment is cut first: /keys/abc.txt?v=1 gives /keys/. A path with no slash
    // gives an empty folder, which every path starts with.
    std::string path = location.path.substr(0, location.path.find_first_of("?#"));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::string GenerateIndexNowKey() {
    std::string key;
    key.reserve(kIndexNowKeyLength);
    unsigned char buffer[64];
    while (key.size() < kIndexNowKeyLength) {
        // getrandom may fill fewer bytes than asked; the loop keeps drawing until the key is long
        // enough, retries an interrupted call and throws on any other error.
        const ssize_t n = getrandom(buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random source for a key");
        }
        for (ssize_t i = 0; i < n && key.size() < kIndexNowKeyLength; ++i) {
            // 252 is the largest multiple of 63 in a byte: dropping the rest keeps every
            // character equally likely.
            if (buffer[i] >= 252) continue;
            key += kKeyAlphabet[buffer[i] % kKeyAlphabet.size()];
        }
    }
    return key;
}

bool IsValidIndexNowKey(std::string_view key) {
    // Requires 8 to 128 characters of the key alphabet; an empty key fails.
    return key.size() >= 8 && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
               return kKeyAlphabet.find(c) != std::string_view::npos;
           });
}

std::string IndexNowEndpoint(const IndexNowSettings& settings) {
    const std::string endpoint = TrimWide(settings.endpoint);
    // An endpoint that trims to nothing means the default one.
    return endpoint.empty() ? std::string(kDefaultIndexNowEndpoint) : endpoint;
}

std::string IndexNowKeyFileUrl(std::string_view site_url, const IndexNowSettings& settings) {
    const std::string location = TrimWide(settings.key_location);
    if (!location.empty()) return location;
    UrlParts parts;
    if (!SplitUrl(site_url, parts)) return {};
    return parts.scheme + "://" + parts.authority + "/" + settings.key + ".txt";
}

bool KeyFileHoldsKey(std::string_view body, std::string_view key) {
    // A leading UTF-8 byte-order mark and surrounding ASCII whitespace are removed before the
    // exact comparison; an empty key never matches.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!body.empty() && space(body.front())) body.remove_prefix(1);
    while (!body.empty() && space(body.back())) body.remove_suffix(1);
    return !key.empty() && body == key;
}

IndexNowPlan PlanIndexNow(const std::vector<std::string>& urls, const IndexNowSettings& settings,
                          std::size_t max_per_request) {
    IndexNowPlan plan;
    const std::string endpoint = IndexNowEndpoint(settings);
    const bool key_ok = IsValidIndexNowKey(settings.key);
    UrlParts location;
    const bool has_location = !TrimWide(settings.key_location).empty();
    // A location that is set but will not split refuses every URL below, rather than being
    // ignored.
    const bool location_ok = has_location && SplitUrl(TrimWide(settings.key_location), location);
    const std::string folder = location_ok ? KeyFolder(location) : std::string();

    // Requests go out in the order their hosts first appear.
    std::vector<std::string> order;
    std::map<std::string, IndexNowBatch> by_host;
    std::set<std::string> seen;
    for (const std::string& url : urls) {
        UrlParts parts;
        std::string reason;
        // The checks run in order and the first failure gives the reason, so a malformed key
        // refuses every URL with the same reason.
        if (!key_ok)
            reason = Sjis("IndexNowのキーの形式が正しくありません (英数字と「-」で8〜128文字)");
        else if (!SplitUrl(url, parts))
            reason = Sjis("URLを読めません");
        else if (!MaySendTo(url, endpoint))
            reason = Sjis("ローカルなアドレスのURLは外部の送信先に送りません");
        else if (has_location && !location_ok)
            reason = Sjis("鍵ファイルの場所を読めません");
        else if (has_location && location.host != parts.host)
            reason = Sjis("鍵ファイルとは別のホストのURLです (") + ShownHost(location.host) + ")";
        else if (has_location && parts.path.rfind(folder, 0) != 0)
            reason = Sjis("鍵ファイルのフォルダ (") + folder + Sjis(") の外のURLです");
        if (!reason.empty()) {
            plan.refused.push_back({url, reason});
            continue;
        }
        const std::string sent = WireUrl(url);
        // A second URL with the same wire form is dropped without a refusal. Duplicates are found
        // only after validation, so refused repeats each get their own refusal.
        if (!seen.insert(sent).second) continue;
        // Grouped by authority, so one host on two ports makes two batches, while the batch
        // records the bare host.
        auto [it, added] = by_host.try_emplace(parts.authority);
        if (added) {
            order.push_back(parts.authority);
            // The JSON is UTF-8 for the receiver: the host as DNS knows it, the key file's
            // URL as a browser would ask for it.
            it->second.host = parts.host;
            // Without a set location, each authority points at its own root key file.
            it->second.key_location =
                WireUrl(has_location ? TrimWide(settings.key_location)
                                     : parts.scheme + "://" + parts.authority + "/" + settings.key + ".txt");
        }
        it->second.urls.push_back(sent);
    }
    // A limit of 0 is taken as 1. With a limit of 100, 250 URLs of one host become batches of 100,
    // 100 and 50.
    const std::size_t limit = std::max<std::size_t>(1, max_per_request);
    for (const std::string& authority : order) {
        const IndexNowBatch& all = by_host[authority];
        for (std::size_t from = 0; from < all.urls.size(); from += limit) {
            IndexNowBatch batch{all.host, all.key_location, {}};
            const std::size_t to = std::min(all.urls.size(), from + limit);
            batch.urls.assign(all.urls.begin() + static_cast<std::ptrdiff_t>(from),
                              all.urls.begin() + static_cast<std::ptrdiff_t>(to));
            plan.batches.push_back(std::move(batch));
        }
    }
    return plan;
}

std::string IndexNowJson(const IndexNowBatch& batch, std::string_view key) {
    std::string json = "{\"host\":\"" + JsonEscape(batch.host) + "\",\"key\":\"" + JsonEscape(key) +
                       "\",\"keyLocation\":\"" + JsonEscape(batch.key_location) + "\",\"urlList\":[";
    for (std::size_t i = 0; i < batch.urls.size(); ++i) {
        if (i > 0) json += ',';
        json += '"' + JsonEscape(batch.urls[i]) + '"';
    }
    json += "]}";
    return json;
}

HttpRequest BuildIndexNowRequest(const IndexNowBatch& batch, const IndexNowSettings& settings) {
    const std::string endpoint = IndexNowEndpoint(settings);
    // A single URL goes as a GET with query parameters, joined with & when the endpoint already
    // has a query; two or more go as a JSON POST.
    if (batch.urls.size() == 1) {
        std::string url = endpoint;
        url += url.find('?') == std::string::npos ? '?' : '&';
        url += "url=" + FormEncode(batch.urls.front()) + "&key=" + FormEncode(settings.key) +
               "&keyLocation=" + FormEncode(batch.key_location);
        return MakeAnnounceRequest(HttpRequest::Method::Get, url);
    }
    HttpRequest request = MakeAnnounceRequest(HttpRequest::Method::Post, endpoint);
    request.headers = {"Content-Type: application/json; charset=utf-8"};
    request.body = IndexNowJson(batch, settings.key);
    return request;
}

AnnounceVerdict JudgeIndexNowReply(const HttpResponse& response, std::time_t now) {
    // Transport failures are judged before any status is read.
    if (auto failed = TransportVerdict(response)) return *failed;
    AnnounceVerdict verdict;
    verdict.status = response.status;
    verdict.reply = ReplyText(response.body);
    const std::string status = std::to_string(response.status) + " ";
    switch (response.status) {
        case 200:
            verdict.outcome = AnnounceOutcome::Done;
            verdict.message = "200 OK";
            return verdict;
        case 202:
            verdict.outcome = AnnounceOutcome::Pending;
            verdict.message = status + Sjis("確認待ち");
            return verdict;
        case 403: {
            // StatusVerdict gives the base verdict, which the error code then adjusts. Pending
            // site verification turns it into Pending with the exchange accepted, a forbidden key
            // keeps its outcome and asks for a new key, and any other code waits as RetryLater.
            verdict = StatusVerdict(response, now, Sjis("鍵ファイルが見つからないか、キーと一致しません"));
            const std::string code = ErrorCode(response.body);
            if (code == "SiteVerificationNotCompleted") {
                verdict.outcome = AnnounceOutcome::Pending;
                verdict.exchange = RequestOutcome::Accepted;
                verdict.message = status + Sjis("サイトの確認待ち (SiteVerificationNotCompleted)");
            } else if (code == "UserForbiddedToAccessSite") {
                verdict.new_key_needed = true;
                verdict.message =
                    status + Sjis("このキーはもう使えません。新しいキーを作ってください (") + code + ")";
            } else {
                // The key file may simply not be uploaded yet: the posts wait for it.
                verdict.outcome = AnnounceOutcome::RetryLater;
                if (!code.empty()) verdict.message += " (" + code + ")";
            }
            return verdict;
        }
        default:
            break;
    }
    // Other 2xx statuses also count as done, with the bare number as the message.
    if (response.status >= 200 && response.status < 300) {
        verdict.outcome = AnnounceOutcome::Done;
        verdict.message = std::to_string(response.status);
        return verdict;
    }
    std::string words;
    switch (response.status) {
        case 400:
            words = Sjis("リクエストが正しくありません");
            break;
        case 422:
            words = Sjis("URLがホストと一致しないか、キーの形式が正しくありません");
            break;
        case 429:
            words = Sjis("送信が多すぎます");
            break;
        case 503:
            words = Sjis("一時的に受け付けていません");
            break;
        default:
            break;
    }
    // Statuses without words of their own, such as 404, reach StatusVerdict with empty words.
    return StatusVerdict(response, now, words);
}

AnnounceVerdict SubmitIndexNow(const IndexNowBatch& batch, const IndexNowSettings& settings,
                               RequestSlot* slot) {
    const HttpResponse response = PerformAnnounceRequest(BuildIndexNowRequest(batch, settings), slot);
    return JudgeIndexNowReply(response, std::time(nullptr));
}

KeyFileCheck CheckIndexNowKeyFile(const std::string& key_file_url, std::string_view key, RequestSlot* slot) {
    KeyFileCheck check;
    check.url = key_file_url;
    HttpRequest request = MakeAnnounceRequest(HttpRequest::Method::Get, key_file_url);
    // A key file is one short line; anything much larger is some other page.
    request.max_body = 4096;
    const HttpResponse response = PerformAnnounceRequest(request, slot);
    // Only a 200 whose body matches the key sets holds_key; every other case leaves it false, with
    // the first reason met.
    if (auto failed = TransportVerdict(response)) {
        check.reason = Sjis("鍵ファイルを読めません: ") + failed->message;
    } else if (response.status != 200) {
        check.reason = Sjis("鍵ファイルがありません (HTTP ") + std::to_string(response.status) + ")";
    } else if (!KeyFileHoldsKey(response.body, key)) {
        check.reason = Sjis("鍵ファイルの中身がキーと一致しません");
    } else {
        check.holds_key = true;
    }
    return check;
}

}  // namespace zq
