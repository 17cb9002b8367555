#pragma once

// One weblogUpdates.ping: the request document, the POST, and the verdict on the reply.
// All texts are CP932; the document itself is UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

#include "ping/send_request.h"

namespace zq {

class RequestSlot;

// Why a post gave no reply to judge, for the record of its server.
struct PostFailure {
    RequestOutcome kind = RequestOutcome::Other;
    long http_status = 0;  // kind HttpStatus: the status
};

// A reply longer than this is no answer to a ping.
constexpr std::size_t kMaxPingReplyBytes = 1u << 20;
// A ping that has not ended after this long is given up, however slowly the server
// still trickles its reply.
constexpr long kPingTotalTimeoutS = 120;

// The weblogUpdates.ping call announcing a site: its name first, its URL second.
std::string BuildPingRequest(std::string_view site_name, std::string_view site_url);

// One XML-RPC string parameter per TAB-separated field, each escaped for XML and in UTF-8.
// An empty last field makes no parameter; an empty field before a TAB makes an empty one.
std::string EncodeXmlRpcParams(std::string fields);

// The whole one-line methodCall document around an already encoded parameter list.
std::string WrapMethodCall(std::string_view method, std::string_view params);

// Posts the document to the ping server and returns its reply in CP932 without LF.
// Every failure (no request made, no connection, an HTTP error status, a reply that is
// not UTF-8 or too long, the request cut through the slot) gives an empty reply.
// While the request runs its client is published in slot, so another thread can cut it.
// An empty reply puts its reason into failure_reason (CP932) and its kind into failure
// when they are given.
std::string PostXml(const std::string& ping_url, const std::string& document, RequestSlot* slot = nullptr,
                    std::string* failure_reason = nullptr, PostFailure* failure = nullptr);

struct PingVerdict {
    bool success = false;
    std::string message;        // the server's message, tags removed
    std::string cleaned_reply;  // the reply without TABs and line breaks
};

// Judges a reply of PostXml: accepted exactly when it holds "<boolean>0</boolean>".
PingVerdict JudgeReply(std::string_view reply);

}  // namespace zq
