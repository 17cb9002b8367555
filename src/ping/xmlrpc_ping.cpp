#include "ping/xmlrpc_ping.h"

#include "core/text/mb_string.h"
#include "ping/ping_failure.h"
#include "platform/code_page.h"
#include "platform/http_client.h"
#include "platform/kept_text.h"
#include "platform/user_agent.h"

#include <utility>

namespace zq {
namespace {

constexpr std::string_view kMethodName = "weblogUpdates.ping";

std::string EncodeField(std::string_view field) {
    // The characters themselves, also those the name keeps as references ("&#9825;"):
    // the document is UTF-8, so the server gets the name the user sees. Escaped after the
    // conversion, byte by byte, which is safe in UTF-8: no byte of a multibyte character
    // is ASCII.
    const std::string utf8 = StoredCp932ToUtf8(field);
    std::string text;
    text.reserve(utf8.size() + 16);
    for (const char c : utf8) {
        switch (c) {
            // A raw "&" makes the document ill-formed and servers refuse it.
            case '&':
                text += "&amp;";
                break;
            case '<':
                text += "&lt;";
                break;
            case '>':
                text += "&gt;";
                break;
            default:
                // The document is one line: a CR or LF would reach the server as part of
                // the name. XML allows no other C0 control character either: one in a name
                // makes the whole document ill-formed and the server refuses the ping.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') text += c;
        }
    }
    return text;
}

}  // namespace

std::string EncodeXmlRpcParams(std::string fields) {
    std::string params;
    while (!fields.empty()) {
        const std::string field = CutToken(fields, "\t");
        params += "<param><value>";
        params += EncodeField(field);
        params += "</value></param>";
    }
    return params;
}

std::string WrapMethodCall(std::string_view method, std::string_view params) {
    std::string document = "<?xml version='1.0' encoding='utf-8'?><methodCall><methodName>";
    document += method;
    document += "</methodName>";
    document += "<params>";
    document += params;
    document += "</params>";
    document += "</methodCall>";
    return document;
}

std::string BuildPingRequest(std::string_view site_name, std::string_view site_url) {
    std::string fields(site_name);
    fields += '\t';
    fields += site_url;
    return WrapMethodCall(kMethodName, EncodeXmlRpcParams(std::move(fields)));
}

std::string PostXml(const std::string& ping_url, const std::string& document, RequestSlot* slot,
                    std::string* failure_reason, PostFailure* failure) {
    std::string unused_reason;
    std::string& reason = failure_reason ? *failure_reason : unused_reason;
    PostFailure unused_failure;
    PostFailure& kind = failure ? *failure : unused_failure;
    reason.clear();
    kind = {};
    if (TrimWide(ping_url).empty()) return {};

    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = ping_url;
    request.body = document;
    request.headers = {"Content-Type: text/xml"};
    request.user_agent = ProgramUserAgent();
    request.http10 = true;
    // A server that moved answers with its new address, which the log shows.
    request.max_redirects = 0;
    request.max_body = kMaxPingReplyBytes;
    request.keep_cut_body = false;
    request.total_timeout_s = kPingTotalTimeoutS;

    HttpResponse response;
    {
        HttpClient client;
        SlotPublication publication(slot, &client);
        response = client.Perform(request);
    }
    reason = PostFailureReason(response);
    if (!reason.empty()) {
        kind = PostFailureKind(response);
        return {};
    }
    if (!IsValidUtf8(response.body)) {
        reason = NotTextReason();
        kind.kind = RequestOutcome::NotXmlRpc;
        return {};
    }
    return ReplaceAll(Utf8ToCp932(response.body), "\n", "");
}

PingVerdict JudgeReply(std::string_view reply) {
    PingVerdict verdict;
    std::string cleaned = ReplaceAll(reply, "\t", "");
    cleaned = ReplaceAll(cleaned, "\r\n", "");
    cleaned = ReplaceAll(cleaned, "\r", "");
    cleaned = ReplaceAll(cleaned, "\n", "");
    verdict.success = MbPos("<boolean>0</boolean>", cleaned) != 0;
    std::string message = cleaned;
    CutBefore(message, "<name>message</name>");
    verdict.message = TrimWide(StripTags(message));
    verdict.cleaned_reply = std::move(cleaned);
    return verdict;
}

}  // namespace zq
