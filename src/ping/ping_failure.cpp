/*
 * Turns a ping exchange's HTTP response or reply text into CP932 reasons for the send and failure
 * logs, and into a failure kind for the server's record. PostFailureReason checks for a redirect
 * first. It passes most outcomes to TransferFailureReason and words the remaining failures with
 * the transfer's own error text. ReplyFailureReason judges the reply body once the exchange gave
 * one.
 */
#include "ping/ping_failure.h"

#include "core/text/mb_string.h"
#include "core/text/url.h"
#include "core/text/web_fetch.h"
#include "ping/xmlrpc_ping.h"
#include "platform/code_page.h"

namespace zq {

// Only a completed response with a 3xx status counts; any other answer gives empty, which
// PostFailureReason reads as no redirect.
std::string RedirectReason(const HttpResponse& response) {
    if (!response.ok() || response.status < 300 || response.status >= 400) return {};
    std::string location;
    // Each Location header overwrites the one before, so the last wins; "Location: /new\r" loses
    // its CR and is trimmed to "/new", while a bare "Location:" is too short to match.
    for (std::string_view rest = response.raw_headers; !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.size() > 9 && EqualIgnoringCase(line.substr(0, 9), "location:"))
            location = TrimWide(ReplaceAll(std::string(line.substr(9)), "\r", ""));
    }
    // The status is given even without a Location, and then no target follows it.
    std::string reason =
        Sjis("別のURLへ転送されたため送りませんでした (HTTP ") + std::to_string(response.status);
    // A relative Location stands against the address asked for.
    if (!location.empty())
        reason += " " + (response.final_url.empty() ? location : ResolveUrl(response.final_url, location));
    return reason + Sjis(")。送信先のURLを転送先に直してください");
}

std::string PostFailureReason(const HttpResponse& response) {
    if (std::string redirect = RedirectReason(response); !redirect.empty()) return redirect;
    using Failure = HttpResponse::Failure;
    const Failure failure = response.failure;
    // The ping log's reasons are the transfer's, but for the failures the log has always
    // given in libcurl's own words.
    if (response.outcome != HttpResponse::Outcome::Failed || failure == Failure::NoHost ||
        failure == Failure::NoConnection || failure == Failure::TimedOut)
        return TransferFailureReason(response);
    // Reached only for TLS errors, too many redirects, cut headers and other failures: the
    // transfer's error text, trimmed, in parentheses only when it is not empty.
    const std::string detail = TrimWide(response.error);
    return Sjis("通信できませんでした") + (detail.empty() ? std::string() : " (" + detail + ")");
}

PostFailure PostFailureKind(const HttpResponse& response) {
    using Outcome = HttpResponse::Outcome;
    using Failure = HttpResponse::Failure;
    switch (response.outcome) {
        case Outcome::Ok:
            return {RequestOutcome::HttpStatus, response.status};
        case Outcome::Cancelled:
        case Outcome::Stopped:
            return {RequestOutcome::Cut, 0};
        case Outcome::TooLarge:
            return {RequestOutcome::NotXmlRpc, 0};
        case Outcome::Failed:
            break;
    }
    // Only Failed gets here; TooSlow counts as TimedOut, and the four remaining failures fall
    // through to Other.
    switch (response.failure) {
        case Failure::NoHost:
            return {RequestOutcome::NoHost, 0};
        case Failure::NoConnection:
            return {RequestOutcome::NoConnection, 0};
        case Failure::TimedOut:
        case Failure::TooSlow:
            return {RequestOutcome::TimedOut, 0};
        case Failure::TooManyRedirects:
        case Failure::Tls:
        case Failure::HeadersCut:
        case Failure::Other:
            break;
    }
    return {RequestOutcome::Other, 0};
}

std::string ReplyFailureReason(std::string_view reply) {
    // The tag only needs to be present for MbPos to give nonzero; the XML is not checked beyond
    // that.
    if (MbPos("<methodResponse", reply) != 0) return {};
    // A reply of nothing but CR, TAB and whitespace is reported as empty rather than as not
    // XML-RPC.
    if (TrimWide(ReplaceAll(ReplaceAll(reply, "\r", ""), "\t", "")).empty()) return Sjis("応答が空です");
    return Sjis("XML-RPCの応答ではありません");
}

std::string NotTextReason() {
    return Sjis("応答がUTF-8の文字列ではありません");
}

}  // namespace zq
