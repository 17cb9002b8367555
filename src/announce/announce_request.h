#pragma once

// An announcement as a request of the sender: a queue line made by EncodeTaskLine becomes
// a request whose verdict is written to the state store on the worker, the moment its
// receiver has answered, before the sender judges it or starts anything after it. Plain
// ping lines stay the sender's pings.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "announce/announce_task.h"
#include "ping/send_request.h"
#include "state/announce_store.h"

namespace zq {

namespace state {
class StateStore;
}

// The name under which the entry store keeps what one channel told one destination: an
// entry announced to one ping server is still owed to the next.
std::string DestinationChannel(AnnounceChannel channel, const std::string& destination);

// The ledger row of one entry of site_url announced on channel to destination at now.
state::LedgerRow AnnouncementRow(const std::string& site_url, const std::string& entry_url,
                                 AnnounceChannel channel, const std::string& destination, std::int64_t now,
                                 std::string status, std::string reason);

// The first pause after a try that got no verdict; each such try in a row doubles it, up
// to the longest. A Retry-After asking for longer is obeyed.
inline constexpr std::int64_t kFirstBackoffS = 15 * 60;
inline constexpr std::int64_t kMaxBackoffS = 24 * 3600;
std::int64_t BackoffS(int failures, long asked_s);

// Writes a judged task to the store. An answer (done, pending, refused) makes the entries
// announced to its destination and ends what the destination was owed; no verdict (no
// answer, a cut, 429, 5xx, a key file not found yet) leaves them owed, with the time of the
// next try. A ping server whose record says it does not answer is not tried again: given
// up at once. Then a ledger row per entry; an extendedPing fault and a key the endpoint no
// longer accepts (dropped, IndexNow switched off for its sites) are remembered. Callable
// from any thread. Returns the ledger rows written.
std::vector<state::LedgerRow> RecordTaskVerdict(state::StateStore& store, const AnnounceTask& task,
                                                const TaskResult& result, std::int64_t now);

// Why a ping server that gave no verdict is not tried again: its record, with this verdict
// counted, says it does not answer. Nothing when it may be tried again.
std::optional<std::string> DeadServerReason(state::StateStore& store, const std::string& server,
                                            const AnnounceVerdict& verdict, std::int64_t now);

// Hears each judged announcement on the main thread, after it was recorded.
using AnnounceJudged = std::function<void(const AnnounceTask& task, const TaskResult& result,
                                          const std::vector<state::LedgerRow>& rows)>;

// The request a queue line stands for: an announcement when the line is one, otherwise
// the plain update ping. Without a store nothing is recorded.
std::unique_ptr<SendRequest> MakeAnnounceOrPingRequest(const std::string& line, state::StateStore* store,
                                                       AnnounceJudged judged = {});

}  // namespace zq
