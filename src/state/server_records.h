#pragma once

// Each ping server's record, keyed by its URL: how often each verdict came, the time of the
// last success, the message of the last refusal and the last five verdicts the server gave.
// A send the user cut is no verdict of the server's: it is not counted at all. Times are
// Unix seconds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ping/send_request.h"

namespace zq::state {

class StateStore;

// How a request to a server ended (accepted, refused, no host, ..., cut by the user).
using ServerOutcome = RequestOutcome;
inline constexpr int kServerOutcomeCount = static_cast<int>(ServerOutcome::Other) + 1;

// The last verdicts kept per server.
inline constexpr int kRecentVerdicts = 5;

struct ServerVerdict {
    ServerOutcome outcome = ServerOutcome::Other;
    long http_status = 0;  // HttpStatus: the status
    std::string message;   // a refusal's message, or the reason in words (CP932)
    std::int64_t at = 0;
};

struct ServerRecord {
    std::array<int, kServerOutcomeCount> counts{};  // by ServerOutcome
    std::int64_t last_success = 0;                  // 0: never
    std::string last_refusal;                       // the message of the last refusal
    std::vector<ServerVerdict> recent;              // newest first, at most kRecentVerdicts

    int Count(ServerOutcome outcome) const { return counts[static_cast<size_t>(outcome)]; }
};

// The outcome's stored name: "accepted", "refused", "no_host", "no_connection",
// "timed_out", "http_status", "not_xmlrpc", "cut", "other".
const char* OutcomeName(ServerOutcome outcome);

// Counts a verdict into a record held in memory, as RecordServerVerdict does in the store.
void ApplyServerVerdict(ServerRecord& record, const ServerVerdict& verdict);

// Counts a verdict for the server; false when the store could not be written.
bool RecordServerVerdict(StateStore& store, std::string_view server_url, const ServerVerdict& verdict);

// Every server's record by URL; empty when the store cannot be read.
std::unordered_map<std::string, ServerRecord> LoadServerRecords(StateStore& store);
std::optional<ServerRecord> LoadServerRecord(StateStore& store, std::string_view server_url);

}  // namespace zq::state
