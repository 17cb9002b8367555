#pragma once

// The send-log and failure-log lines of IndexNow submissions and hub publishes, in the
// forms of the ping lines with the channel's name in front. T is the stamp
// "yyyy/mm/dd hh:mm:ss"; every text is CP932.

#include <string>

#include "announce/announce_reply.h"

namespace zq {

inline constexpr const char* kIndexNowChannel = "IndexNow";
inline constexpr const char* kWebSubChannel = "WebSub";

// "[T]:SendIndexNow... endpoint(k) "
std::string AnnounceStartLine(const std::string& t, const std::string& channel,
                              const std::string& destination, int waiting);
// "[T] : IndexNow送信成功しました(name:destination) ....200 OK"
std::string AnnounceSuccessLine(const std::string& t, const std::string& channel, const std::string& name,
                                const std::string& destination, const std::string& message);
// Received but not yet verified: "[T] : IndexNow送信成功しました(name:destination)....<202 確認待ち>"
std::string AnnouncePendingLine(const std::string& t, const std::string& channel, const std::string& name,
                                const std::string& destination, const std::string& message);
// "[T] : IndexNow送信失敗しました(name:destination)....<reason>reply"
std::string AnnounceFailureLine(const std::string& t, const std::string& channel, const std::string& name,
                                const std::string& destination, const std::string& message,
                                const std::string& reply);
// "[T] : (name ⇒ IndexNow destination)<reason>reply"
std::string AnnounceFailureLogLine(const std::string& t, const std::string& channel, const std::string& name,
                                   const std::string& destination, const std::string& message,
                                   const std::string& reply);

// The send-log line of a verdict: success, pending or failure (a retry to come is a
// failure line whose reason names the time of the next try).
std::string AnnounceVerdictLine(const std::string& t, const std::string& channel, const std::string& name,
                                const std::string& destination, const AnnounceVerdict& verdict);

}  // namespace zq
