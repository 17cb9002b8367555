#pragma once

// Sending one planned request and writing its verdict: the request of its channel, the
// reply judged, the send-log and failure-log lines in the channel's form. Also the
// request as one line of the send queue and back.

#include <string>
#include <string_view>

#include "announce/announce_reply.h"
#include "announce/fan_out.h"

namespace zq {

class RequestSlot;

struct TaskResult {
    AnnounceVerdict verdict;
    bool fell_back = false;  // an extendedPing server that answered a fault got the plain ping
};

// Whether an update ping that got no answer to judge (kind, with its HTTP status) is still
// owed: no connection, a time-out, a cut, a name that does not resolve now, 429 and the
// 5xx that mean "not now". A fault, a page that is no answer and the other statuses are
// the server's verdict.
bool PingFailureIsPassing(RequestOutcome kind, long http_status);

// Sends the task's request (worker thread) and judges the reply.
TaskResult PerformAnnounceTask(const AnnounceTask& task, RequestSlot* slot = nullptr);

// The verdict's send-log line and, for a failure, its failure-log line. Update pings keep
// the ping lines; the other channels name themselves.
std::string TaskStartLine(const std::string& stamp, const AnnounceTask& task, int waiting);
std::string TaskSendLogLine(const std::string& stamp, const AnnounceTask& task,
                            const AnnounceVerdict& verdict);
std::string TaskFailureLogLine(const std::string& stamp, const AnnounceTask& task,
                               const AnnounceVerdict& verdict);

// The task as a queue line: destination, TAB, site name, TAB, site URL, TAB, the marker
// and the rest of the task; and back. An update ping of the plain form stays a plain
// queue line.
std::string EncodeTaskLine(const AnnounceTask& task);
bool DecodeTaskLine(std::string_view line, AnnounceTask& task);
bool IsAnnounceLine(std::string_view line);

// What a dry run prints for the task: the method, the URL and the body it would send.
std::string DescribeTaskRequest(const AnnounceTask& task);

}  // namespace zq
