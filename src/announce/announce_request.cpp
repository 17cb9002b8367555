#include "announce/announce_request.h"

#include <ctime>
#include <map>
#include <utility>

#include "ping/ping_queue.h"
#include "state/entries.h"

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
            const RequestVerdict v = ping_->Judge(std::string());
            result_.verdict.outcome = v.success ? AnnounceOutcome::Done : AnnounceOutcome::Failed;
            result_.verdict.status = v.http_status;
            result_.verdict.message = v.message;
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
        // Pending and a later retry are no failures: the receiver has it, or will.
        v.success = !verdict.failed();
        v.send_log_line = TaskSendLogLine(stamp, task_, verdict);
        v.failure_log_line = TaskFailureLogLine(stamp, task_, verdict);
        if (v.success)
            v.outcome = RequestOutcome::Accepted;
        else if (verdict.status >= 400)
            v.outcome = RequestOutcome::HttpStatus;
        else if (verdict.status == 0 && verdict.reply.empty())
            v.outcome = RequestOutcome::NoConnection;
        else
            v.outcome = RequestOutcome::Refused;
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

std::vector<state::LedgerRow> RecordTaskVerdict(state::StateStore& store, const AnnounceTask& task,
                                                const TaskResult& result, std::int64_t now) {
    const AnnounceVerdict& verdict = result.verdict;
    // First what makes the announcement count as made, then its history.
    std::map<std::string, std::vector<std::string>> ids_of_site;
    for (const EntryRef& e : task.entries) ids_of_site[e.site_url].push_back(e.id);
    const std::string channel = DestinationChannel(task.channel, task.destination);
    // All sites of the request at once: a crash in between would repeat it for the rest.
    state::RecordAnnounced(store, {ids_of_site.begin(), ids_of_site.end()}, channel, now);

    std::vector<state::LedgerRow> rows;
    for (const EntryRef& e : task.entries) {
        state::LedgerRow row = AnnouncementRow(e.site_url, e.url, task.channel, task.destination, now,
                                               std::string(LedgerStatus(verdict.outcome)), verdict.message);
        if (verdict.outcome == AnnounceOutcome::RetryLater) {
            row.retry_at = now + verdict.retry_after_s;
            if (rows.empty()) row.request = EncodeTaskLine(task);
        }
        rows.push_back(std::move(row));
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
