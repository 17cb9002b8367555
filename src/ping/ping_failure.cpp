#include "ping/ping_failure.h"

#include "core/text/mb_string.h"
#include "ping/xmlrpc_ping.h"
#include "platform/code_page.h"

namespace zq {

std::string PostFailureReason(const HttpResponse& response) {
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
    switch (response.failure) {
        case Failure::NoHost:
            return Sjis("サーバが見つかりません");
        case Failure::NoConnection:
            return Sjis("接続できませんでした");
        case Failure::TimedOut:
            if (response.time_limit_s > 0)
                return Sjis("応答がありません (") + std::to_string(response.time_limit_s) + Sjis("秒)");
            return Sjis("応答がありません (時間切れ)");
        case Failure::TooSlow:
        case Failure::TooManyRedirects:
        case Failure::Tls:
        case Failure::HeadersCut:
        case Failure::Other:
            break;
    }
    // libcurl's own words follow, for whoever has to find out more.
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
    if (MbPos("<methodResponse", reply) != 0) return {};
    if (TrimWide(ReplaceAll(ReplaceAll(reply, "\r", ""), "\t", "")).empty()) return Sjis("応答が空です");
    return Sjis("XML-RPCの応答ではありません");
}

std::string NotTextReason() {
    return Sjis("応答がUTF-8の文字列ではありません");
}

}  // namespace zq
