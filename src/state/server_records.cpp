/*
 * Stores each ping server's verdict counts and newest verdicts in server_counts and server_recent,
 * and ApplyServerVerdict repeats the same bookkeeping in memory. Outcomes are stored by name and
 * read back with OutcomeNamed. The loaders read counts first, then recent verdicts, into one map
 * keyed by server URL. Cut sends are skipped on both paths.
 */
#include "state/server_records.h"

#include "state/state_store.h"

namespace zq::state {
namespace {

// Stored by name, so the table reads the same whatever the enumeration's order.
constexpr std::array<const char*, kServerOutcomeCount> kOutcomeNames = {
    "accepted",    "refused",    "no_host", "no_connection", "timed_out",
    "http_status", "not_xmlrpc", "cut",     "other",
};
// Missing initialisers would leave trailing entries null, so a null last entry means a name is
// missing.
static_assert(kOutcomeNames.back() != nullptr, "every outcome needs its stored name");

// An unknown stored name is read as Other, so its rows still count somewhere.
ServerOutcome OutcomeNamed(std::string_view name) {
    for (size_t i = 0; i < kOutcomeNames.size(); ++i)
        if (name == kOutcomeNames[i]) return static_cast<ServerOutcome>(i);
    return ServerOutcome::Other;
}

void ReadCounts(Database& db, std::unordered_map<std::string, ServerRecord>& records, std::string_view only) {
    const bool one = !only.empty();
    Statement s = db.Prepare(std::string("SELECT server_url, outcome, count, last_at, last_message "
                                         "FROM server_counts") +
                             (one ? " WHERE server_url = ?" : ""));
    if (one) s.Bind(1, only);
    while (s.Step()) {
        ServerRecord& record = records[s.Text(0)];
        const ServerOutcome outcome = OutcomeNamed(s.Text(1));
        // Added, not assigned: an unknown name and "other" both map to Other, and adding keeps
        // both counts.
        record.counts[static_cast<size_t>(outcome)] += static_cast<int>(s.Int(2));
        if (outcome == ServerOutcome::Accepted) record.last_success = s.Int(3);
        if (outcome == ServerOutcome::Refused) record.last_refusal = s.Text(4);
    }
}

void ReadRecent(Database& db, std::unordered_map<std::string, ServerRecord>& records, std::string_view only) {
    const bool one = !only.empty();
    // Rows arrive per server with the newest id first, so the first kRecentVerdicts seen are the
    // newest and the check below skips the rest.
    Statement s = db.Prepare(std::string("SELECT server_url, outcome, http_status, message, at "
                                         "FROM server_recent") +
                             (one ? " WHERE server_url = ?" : "") + " ORDER BY server_url, id DESC");
    if (one) s.Bind(1, only);
    while (s.Step()) {
        ServerRecord& record = records[s.Text(0)];
        if (record.recent.size() >= kRecentVerdicts) continue;
        record.recent.push_back({OutcomeNamed(s.Text(1)), static_cast<long>(s.Int(2)), s.Text(3), s.Int(4)});
    }
}

}  // namespace

const char* OutcomeName(ServerOutcome outcome) {
    return kOutcomeNames[static_cast<size_t>(outcome)];
}

void ApplyServerVerdict(ServerRecord& record, const ServerVerdict& verdict) {
    if (verdict.outcome == ServerOutcome::Cut) return;
    ++record.counts[static_cast<size_t>(verdict.outcome)];
    if (verdict.outcome == ServerOutcome::Accepted) record.last_success = verdict.at;
    if (verdict.outcome == ServerOutcome::Refused) record.last_refusal = verdict.message;
    // The verdict goes in front and the list is cut back to kRecentVerdicts; with five held, a
    // sixth pushes the oldest out.
    record.recent.insert(record.recent.begin(), verdict);
    if (record.recent.size() > static_cast<size_t>(kRecentVerdicts)) record.recent.resize(kRecentVerdicts);
}

bool RecordServerVerdict(StateStore& store, std::string_view server_url, const ServerVerdict& verdict) {
    // A cut reports success without writing, so ServerRecordWriter does not count it as a failure.
    if (verdict.outcome == ServerOutcome::Cut) return true;
    return store.WithOr(false, [&](Database& db) {
        Transaction transaction(db);
        // The first verdict of a kind creates its row with count 1; later ones add 1 and replace
        // last_at and last_message.
        db.Cached(
              "INSERT INTO server_counts (server_url, outcome, count, last_at, last_message) "
              "VALUES (?1, ?2, 1, ?3, ?4) "
              "ON CONFLICT (server_url, outcome) DO UPDATE SET count = count + 1, "
              "last_at = excluded.last_at, last_message = excluded.last_message")
            .Bind(1, server_url)
            .Bind(2, OutcomeName(verdict.outcome))
            .Bind(3, verdict.at)
            .Bind(4, verdict.message)
            .Run();
        db.Cached(
              "INSERT INTO server_recent (server_url, outcome, http_status, message, at) "
              "VALUES (?, ?, ?, ?, ?)")
            .Bind(1, server_url)
            .Bind(2, OutcomeName(verdict.outcome))
            .Bind(3, static_cast<std::int64_t>(verdict.http_status))
            .Bind(4, verdict.message)
            .Bind(5, verdict.at)
            .Run();
        // Keeps only this server's newest kRecentVerdicts ids. Example: with ids 1 to 6 stored,
        // the subquery keeps 6 down to 2 and id 1 is deleted.
        db.Cached(
              "DELETE FROM server_recent WHERE server_url = ?1 AND id NOT IN "
              "(SELECT id FROM server_recent WHERE server_url = ?1 ORDER BY id DESC LIMIT ?2)")
            .Bind(1, server_url)
            .Bind(2, kRecentVerdicts)
            .Run();
        transaction.Commit();
        return true;
    });
}

std::unordered_map<std::string, ServerRecord> LoadServerRecords(StateStore& store) {
    using Map = std::unordered_map<std::string, ServerRecord>;
    return store.WithOr(Map{}, [](Database& db) {
        Map records;
        ReadCounts(db, records, {});
        ReadRecent(db, records, {});
        return records;
    });
}

std::optional<ServerRecord> LoadServerRecord(StateStore& store, std::string_view server_url) {
    // An empty URL would make ReadCounts and ReadRecent read every server, so it gets nullopt
    // before the store is touched.
    if (server_url.empty()) return std::nullopt;
    return store.WithOr(std::optional<ServerRecord>{}, [&](Database& db) -> std::optional<ServerRecord> {
        std::unordered_map<std::string, ServerRecord> records;
        ReadCounts(db, records, server_url);
        ReadRecent(db, records, server_url);
        const auto it = records.find(std::string(server_url));
        // A server with no row in either table has no entry and comes back as nullopt.
        if (it == records.end()) return std::nullopt;
        return std::move(it->second);
    });
}

}  // namespace zq::state
