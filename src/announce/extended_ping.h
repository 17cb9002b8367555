#pragma once

// weblogUpdates.extendedPing: the update ping that also names the page to look at and
// the feed. Servers that do not know it answer a fault; the plain ping then follows, and
// the caller remembers that for the server.

#include <string>
#include <string_view>

#include "ping/xmlrpc_ping.h"

namespace zq {

class RequestSlot;

// The four-parameter form: name, site URL, the URL to check, the feed URL.
std::string BuildExtendedPingRequest(std::string_view site_name, std::string_view site_url,
                                     std::string_view check_url, std::string_view feed_url);

// Whether a reply of PostXml is an XML-RPC fault (the method is unknown to the server,
// or it refused the parameters).
bool IsXmlRpcFault(std::string_view reply);

struct ExtendedPingResult {
    PingVerdict verdict;
    std::string reply;       // as PostXml gave it (CP932)
    std::string reason;      // why the reply is empty, when it is
    PostFailure failure;     // how the exchange failed, when the reply is empty
    bool fell_back = false;  // the server answered a fault and got the plain ping instead
};

// Sends the extended ping and, when the server answers it with a fault, the plain one.
// An empty check URL stands for the site URL; without a feed URL only the plain ping goes.
ExtendedPingResult SendExtendedPing(const std::string& ping_url, std::string_view site_name,
                                    std::string_view site_url, std::string_view check_url,
                                    std::string_view feed_url, RequestSlot* slot = nullptr);

}  // namespace zq
