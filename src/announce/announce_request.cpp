#include "announce/announce_request.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <utility>

#include "ping/ping_queue.h"
#include "ping/server_health.h"
#include "platform/code_page.h"
#include "state/announce_owed.h"
#include "state/entries.h"
#include "state/server_records.h"

namespace zq {
namespace {

std::string_view LedgerStatus(AnnounceOutcome outcome) {
    switch (outcome) {
        case AnnounceOutcome::Done:
            return state::kLedgerDone;
        case AnnounceOutcome::Pending:
            return state::kLedgerPending;
        case AnnounceOutcome::RetryLater:
            return state::kLedgerRetry;
        case AnnounceOutcome::Failed:
            break;
    }
    return state::kLedgerFailed;
}

// A plain ping's verdict as an announcement's.
AnnounceVerdict VerdictOfPing(const RequestVerdict& v) {
    AnnounceVerdict verdict;
    verdict.message = v.message;
    verdict.exchange = v.outcome;
    verdict.status = v.outcome == RequestOutcome::HttpStatus ? v.http_status : 0;
    if (v.success) {
        verdict.outcome = AnnounceOutcome::Done;
    } else if (PingFailureIsPassing(v.outcome, v.http_status)) {
        verdict.outcome = AnnounceOutcome::RetryLater;
        verdict.cut = v.outcome == RequestOutcome::Cut;
    }
    return verdict;
}

class AnnounceRequest final : public SendRequest {
public:
    AnnounceRequest(AnnounceTask task, state::StateStore* store, AnnounceJudged judged)
        : task_(std::move(task)), store_(store), judged_(std::move(judged)) {
        // A plain update ping is the sender's own ping, judged as every other one.
        if (task_.channel == AnnounceChannel::Ping && !task_.extended) {
            const std::vector<std::string> lines =
                QueueLinesFor(task_.site_url, task_.site_name, task_.destination);
            if (!lines.empty()) ping_ = MakeQueuedRequest(lines.front());
        }
    }

    const std::string& Destination() const override { return task_.destination; }

    std::string StartLine(const std::string& stamp, int waiting) const override {
        return TaskStartLine(stamp, task_, waiting);
    }

    void Perform(RequestSlot& slot) override {
        if (ping_) {
            ping_->Perform(slot);
            // The ping's judging reads only its reply; the stamp is for its log lines,
            // which Judge makes again with the window's.
            result_.verdict = VerdictOfPing(ping_->Judge(std::string()));
        } else {
            result_ = PerformAnnounceTask(task_, &slot);
        }
        // The verdict is synced to disk here, on the worker: on the main thread every
        // sync held the window (some milliseconds each). The sender judges the request, and
        // starts another to this server, only after this returns.
        if (store_)
            rows_ = RecordTaskVerdict(*store_, task_, result_, static_cast<std::int64_t>(std::time(nullptr)));
    }

    RequestVerdict Judge(const std::string& stamp) override {
        if (ping_) {
            RequestVerdict v = ping_->Judge(stamp);
            Tell();
            return v;
        }
        Tell();
        const AnnounceVerdict& verdict = result_.verdict;
        RequestVerdict v;
        // Pending is no failure: the receiver has it. A 429 or 503 is no success either.
        v.success = verdict.delivered();
        v.send_log_line = TaskSendLogLine(stamp, task_, verdict);
        v.failure_log_line = TaskFailureLogLine(stamp, task_, verdict);
        if (v.success)
            v.outcome = RequestOutcome::Accepted;
        else if (verdict.exchange == RequestOutcome::Accepted)
            v.outcome = RequestOutcome::Other;  // nothing was sent: no word of the receiver's
        else
            v.outcome = verdict.exchange;
        v.http_status = verdict.status;
        v.message = verdict.message;
        return v;
    }

private:
    void Tell() {
        if (judged_) judged_(task_, result_, rows_);
    }

    const AnnounceTask task_;
    std::unique_ptr<SendRequest> ping_;
    state::StateStore* const store_;
    const AnnounceJudged judged_;
    // Written by Perform on the worker, read by Judge on the main thread after it.
    TaskResult result_;
    std::vector<state::LedgerRow> rows_;  // as recorded
};

}  // namespace

std::optional<std::string> DeadServerReason(state::StateStore& store, const std::string& server,
                                            const AnnounceVerdict& verdict, std::int64_t now) {
    state::ServerRecord record = state::LoadServerRecord(store, server).value_or(state::ServerRecord{});
    // This verdict is counted by the sender's host after it is recorded here.
    if (verdict.exchange != RequestOutcome::Accepted)
        state::ApplyServerVerdict(record, {verdict.exchange, verdict.status, verdict.message, now});
    if (HealthOf(&record) != ServerHealth::Dead) return std::nullopt;
    return Sjis("応答しないサーバなので再送しません (") + verdict.message + ")";
}

std::string DestinationChannel(AnnounceChannel channel, const std::string& destination) {
    return std::string(ChannelName(channel)) + " " + destination;
}

state::LedgerRow AnnouncementRow(const std::string& site_url, const std::string& entry_url,
                                 AnnounceChannel channel, const std::string& destination, std::int64_t now,
                                 std::string status, std::string reason) {
    state::LedgerRow row;
    row.site_url = site_url;
    row.entry_url = entry_url;
    row.channel = ChannelName(channel);
    row.destination = destination;
    row.at = now;
    row.status = std::move(status);
    row.reason = std::move(reason);
    return row;
}

std::int64_t BackoffS(int failures, long asked_s) {
    std::int64_t wait = kFirstBackoffS;
    for (int n = 1; n < failures && wait < kMaxBackoffS; ++n) wait *= 2;
    return std::max<std::int64_t>(std::min(wait, kMaxBackoffS), asked_s);
}

std::vector<state::LedgerRow> RecordTaskVerdict(state::StateStore& store, const AnnounceTask& task,
                                                const TaskResult& result, std::int64_t now) {
    const AnnounceVerdict& verdict = result.verdict;
    std::map<std::string, std::vector<std::string>> ids_of_site;
    for (const EntryRef& e : task.entries) ids_of_site[e.site_url].push_back(e.id);
    // The sites the request served; a ping for a site's dates names no entry.
    std::vector<std::string> sites;
    for (const auto& [site, ids] : ids_of_site) sites.push_back(site);
    if (sites.empty() && !task.site_url.empty()) sites.push_back(task.site_url);
    const std::string channel_name = ChannelName(task.channel);
    const std::string channel = DestinationChannel(task.channel, task.destination);

    std::optional<std::string> dead;
    if (verdict.outcome == AnnounceOutcome::RetryLater && !verdict.cut &&
        task.channel == AnnounceChannel::Ping)
        dead = DeadServerReason(store, task.destination, verdict, now);

    std::vector<state::LedgerRow> rows;
    if (verdict.outcome == AnnounceOutcome::RetryLater && !dead) {
        // No verdict: still owed, tried again after the back-off. A cut is the user's, not
        // the receiver's: it may go again at the next send.
        std::map<std::string, std::int64_t> next_try_of;
        for (const std::string& site : sites) {
            state::OwedDelivery owed =
                state::LoadOwedDelivery(store, site, channel_name, task.destination)
                    .value_or(state::OwedDelivery{site, channel_name, task.destination, 0, now, now, {}, {}});
            if (verdict.cut) {
                owed.next_try = now;
            } else {
                ++owed.failures;
                owed.next_try = now + BackoffS(owed.failures, verdict.retry_after_s);
            }
            owed.reason = verdict.message;
            owed.entry_ids = ids_of_site[site];
            state::SaveOwedDelivery(store, owed);
            next_try_of[site] = owed.next_try;
        }
        for (const EntryRef& e : task.entries) {
            state::LedgerRow row = AnnouncementRow(e.site_url, e.url, task.channel, task.destination, now,
                                                   std::string(state::kLedgerRetry), verdict.message);
            row.retry_at = next_try_of[e.site_url];
            rows.push_back(std::move(row));
        }
    } else {
        // An answer, or a server that does not answer at all: made. First what makes it
        // count as made, for all sites of the request at once (a crash in between would
        // repeat it for the rest), then its history.
        state::RecordAnnounced(store, {ids_of_site.begin(), ids_of_site.end()}, channel, now);
        for (const std::string& site : sites)
            state::ForgetOwedDelivery(store, site, channel_name, task.destination);
        const std::string status =
            dead ? std::string(state::kLedgerGivenUp) : std::string(LedgerStatus(verdict.outcome));
        const std::string reason = dead ? *dead : verdict.message;
        for (const EntryRef& e : task.entries)
            rows.push_back(
                AnnouncementRow(e.site_url, e.url, task.channel, task.destination, now, status, reason));
        if (dead && task.entries.empty())
            rows.push_back(AnnouncementRow(task.site_url, task.site_url, task.channel, task.destination, now,
                                           status, reason));
    }
    state::AppendLedger(store, rows);

    if (result.fell_back) state::RememberExtendedPingFault(store, task.destination);
    if (verdict.new_key_needed) {
        for (const auto& [site, ids] : ids_of_site) {
            auto channels = state::LoadSiteChannels(store, site);
            if (!channels || channels->indexnow_key != task.indexnow.key) continue;
            channels->indexnow_key.clear();
            channels->indexnow_on = false;
            state::SaveSiteChannels(store, site, *channels);
        }
    }
    return rows;
}

std::unique_ptr<SendRequest> MakeAnnounceOrPingRequest(const std::string& line, state::StateStore* store,
                                                       AnnounceJudged judged) {
    AnnounceTask task;
    if (IsAnnounceLine(line) && DecodeTaskLine(line, task))
        return std::make_unique<AnnounceRequest>(std::move(task), store, std::move(judged));
    return MakeQueuedRequest(line);
}

}  // namespace zq
