#pragma once

// Why a ping got no answer, in words for the send log and the failure log. The texts are
// CP932 and go where the server's message would stand.

#include <string>
#include <string_view>

#include "platform/http_client.h"

namespace zq {

// Why the exchange gave no reply to judge: no connection, a time-out, a cut, an HTTP
// error status, a redirect, a reply too long. Empty when the response carries a reply.
std::string PostFailureReason(const HttpResponse& response);

// A POST answered by a redirect (which it does not follow): the status and where the
// Location points, for the user to correct the address. Empty for any other answer.
std::string RedirectReason(const HttpResponse& response);

// The kind of failure PostFailureReason words, for the record of the server.
struct PostFailure;
PostFailure PostFailureKind(const HttpResponse& response);

// Why a reply is no answer to a ping: empty when it is an XML-RPC method response.
std::string ReplyFailureReason(std::string_view reply);

// The reason for a reply that is not UTF-8 text.
std::string NotTextReason();

}  // namespace zq
