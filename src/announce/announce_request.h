#pragma once

// An announcement as a request of the sender: a queue line made by EncodeTaskLine becomes
// a request whose verdict is written to the state store on the worker, the moment its
// receiver has answered, before the sender judges it or starts anything after it. Plain
// ping lines stay the sender's pings.

#include <cstdint>
#include <functional>
#include <memory>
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

// Writes a judged task to the store: the entries as announced to its destination, then a
// ledger row per entry (the request kept on the first row of a retry), an extendedPing
// fault, a key the endpoint no longer accepts (dropped, IndexNow switched off for its
// sites). Returns the ledger rows written.
std::vector<state::LedgerRow> RecordTaskVerdict(state::StateStore& store, const AnnounceTask& task,
                                                const TaskResult& result, std::int64_t now);

// Hears each judged announcement on the main thread, after it was recorded.
using AnnounceJudged = std::function<void(const AnnounceTask& task, const TaskResult& result,
                                          const std::vector<state::LedgerRow>& rows)>;

// The request a queue line stands for: an announcement when the line is one, otherwise
// the plain update ping. Without a store nothing is recorded.
std::unique_ptr<SendRequest> MakeAnnounceOrPingRequest(const std::string& line, state::StateStore* store,
                                                       AnnounceJudged judged = {});

}  // namespace zq
