// The window's side of sending: the queue, the sender's start and end, and the steps the
// sender runs on the main thread.
#include "app/main_window.h"

#include <QCoreApplication>
#include <QTabWidget>
#include <QThread>
#include <chrono>
#include <ctime>
#include <thread>

#include "announce/announce_request.h"
#include "app/qt_text.h"
#include "app/send_log_page.h"
#include "catalogue/site_record.h"
#include "core/text/mb_string.h"
#include "ping/ping_queue.h"
#include "platform/code_page.h"
#include "state/entries.h"
#include "state/server_record_writer.h"
#include "update_check/dates.h"

namespace zq {
namespace {

constexpr int kPingIntervalMs = 100;

}  // namespace

void MainWindow::SendPings(const std::string& site_url, const std::string& site_name,
                           const std::string& servers) {
    pageTabs->setCurrentWidget(sendLogPage);
    EnqueuePings(site_url, site_name, servers);
    StartSender();
    RecordAnnouncedEntries(site_url);
    StampLastPing(site_url);
}

void MainWindow::SendAnnouncements(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& pinged_sites) {
    pageTabs->setCurrentWidget(sendLogPage);
    const bool running = sender_ && state_.sending;
    if (running) sender_->SetPaused(true);
    for (const std::string& line : lines) state_.pingQueue.Add(line);
    if (running) sender_->SetPaused(false);
    if (running && aborting_) {
        aborting_ = false;
        UpdateActions();
    }
    for (const std::string& line : lines) {
        AnnounceTask task;
        if (DecodeTaskLine(line, task) && task.channel == AnnounceChannel::Ping)
            ++pings_awaiting_verdict_[task.site_url];
    }
    StartSender();
    for (const std::string& url : pinged_sites) {
        NameNewEntries(url);
        // A site whose every server had these entries already has nothing to wait for.
        if (pings_awaiting_verdict_.find(url) == pings_awaiting_verdict_.end()) MarkEntriesAnnounced(url);
        StampLastPing(url);
    }
}

void MainWindow::AnnouncementJudged(const AnnounceTask& task) {
    if (task.channel != AnnounceChannel::Ping) return;
    const auto waiting = pings_awaiting_verdict_.find(task.site_url);
    if (waiting == pings_awaiting_verdict_.end() || --waiting->second > 0) return;
    pings_awaiting_verdict_.erase(waiting);
    MarkEntriesAnnounced(task.site_url);
}

void MainWindow::RecordAnnouncedEntries(const std::string& site_url) {
    // Recorded as the pings are queued, as the site is stamped: the next check or send
    // of the changed sites leaves these entries alone even if the program ends meanwhile.
    if (NameNewEntries(site_url)) MarkEntriesAnnounced(site_url);
}

bool MainWindow::NameNewEntries(const std::string& site_url) {
    if (!state_.stateStore) return false;
    const std::vector<state::PendingEntry> entries = state::PendingEntries(*state_.stateStore, site_url);
    if (entries.empty()) return false;
    std::string titles;
    for (const state::PendingEntry& e : entries) titles += (titles.empty() ? "" : " / ") + e.title;
    sendLogPage->AppendToSendLog(
        FromCp932(Sjis("新しい記事 ") + std::to_string(entries.size()) + Sjis("件: ") + titles));
    return true;
}

void MainWindow::MarkEntriesAnnounced(const std::string& site_url) {
    if (!state_.stateStore) return;
    const std::vector<state::PendingEntry> entries = state::PendingEntries(*state_.stateStore, site_url);
    if (entries.empty()) return;
    std::vector<std::string> ids;
    for (const state::PendingEntry& e : entries) ids.push_back(e.id);
    state::RecordAnnounced(*state_.stateStore, site_url, ids, state::kUpdatePingChannel,
                           static_cast<std::int64_t>(std::time(nullptr)));
    state_.ReloadEntryNews();
    // The site's changed mark goes with them.
    emit state_.sitesChanged();
}

void MainWindow::EnqueuePings(const std::string& site_url, const std::string& site_name,
                              const std::string& servers) {
    const bool running = sender_ && state_.sending;
    if (running) sender_->SetPaused(true);
    for (const auto& line : QueueLinesFor(site_url, site_name, servers)) state_.pingQueue.Add(line);
    if (running) sender_->SetPaused(false);
    // An aborted run sends what was queued since, so it can be aborted again.
    if (running && aborting_) {
        aborting_ = false;
        UpdateActions();
    }
}

void MainWindow::StartSender() {
    if (state_.sending) return;  // the running sender takes the new lines too
    // A sender whose run ended has lowered the flag in its last main-thread step and
    // only returns from its thread now: joining it takes no time.
    if (sender_) sender_->Join();
    // Raised here, not by the thread, so a second send right after this one sees the
    // sender running and does not start another.
    state_.sending = true;
    UpdateActions();
    PingSenderOptions options{kPingIntervalMs, state_.pingsAtOnce};
    // Each announcement is written to the store on the worker, as soon as its receiver answers.
    options.make_request = [this, store = state_.stateStore](const std::string& line) {
        return MakeAnnounceOrPingRequest(
            line, store,
            [this](const AnnounceTask& task, const TaskResult&, const std::vector<state::LedgerRow>&) {
                AnnouncementJudged(task);
            });
    };
    sender_ = std::make_unique<PingSender>(*this, std::move(options));
}

void MainWindow::StampLastPing(const std::string& site_url) {
    if (zq::StampLastPing(state_.allSites, site_url, NowStamp())) emit state_.sitesChanged();
}

void MainWindow::StopSending() {
    if (state_.sending && sender_) sender_->Stop();
}

void MainWindow::AbortSending() {
    if (!state_.sending || !sender_) return;
    ClearWaitingLines(state_.pingQueue);
    // Not Terminate: a send made before the request under way ends is taken by this run,
    // which ends there only when nothing was queued since.
    sender_->Abort();
    sendLogPage->ShowQueue();
    // The requests under way run to their end; until then the user sees why nothing closes.
    aborting_ = true;
    SetStatusText(QStringLiteral("中断しました。送信中のPingの完了を待っています..."));
    UpdateActions();
}

void MainWindow::EndSender() {
    if (!sender_) return;
    if (state_.sending) {
        // Nothing new starts, then what is under way is cut.
        sender_->Terminate();
        sender_->Stop();
        // The sender waits for the main thread in every cycle, so its steps are served
        // while we wait. The request in progress was cut, so the wait is short; it has
        // no bound because the lists must outlive the sender.
        while (state_.sending) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    sender_->Join();
    sender_.reset();
}

// ---- The sender's main-thread steps ----

void MainWindow::RunOnMainThread(const std::function<void()>& step) {
    if (QThread::currentThread() == thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(
        this, [&step] { step(); }, Qt::BlockingQueuedConnection);
}

bool MainWindow::TakeQueueLine(const std::function<bool(std::string_view)>& may_start, std::string& line) {
    return TakeWaitingLine(state_.pingQueue, may_start, line);
}

int MainWindow::QueueCount() {
    return state_.pingQueue.Count() - RunningLineCount(state_.pingQueue);
}

void MainWindow::QueueChanged() {
    sendLogPage->ShowQueue();
}

void MainWindow::QueueLineDone(const std::string& line) {
    RemoveRunningLine(state_.pingQueue, line);
    sendLogPage->ShowQueue();
}

int MainWindow::ShowStatus(const std::string& text) {
    // The completion line carries its own line break: in the log it leaves an empty
    // line behind it, in the one-line status bar it would only push the text out of view.
    SetStatusText(FromCp932(TrimTrailingLineBreaks(text)));
    return sendLogPage->AppendToSendLog(FromCp932(text));
}

void MainWindow::ReplaceSendLogLine(int line_number, const std::string& line) {
    sendLogPage->ReplaceSendLogLine(line_number, line);
}

void MainWindow::AppendToFailureLog(const std::string& line) {
    sendLogPage->WriteLogLine(line, 0, true);
}

void MainWindow::RequestJudged(const std::string& destination, const RequestVerdict& verdict) {
    // A user's cut says nothing of the server: it gets no record for it.
    if (verdict.outcome == RequestOutcome::Cut) return;
    const state::ServerVerdict counted{verdict.outcome, verdict.http_status, verdict.message,
                                       std::time(nullptr)};
    state::ApplyServerVerdict(state_.serverRecords[destination], counted);
    if (server_record_writer_) server_record_writer_->Record(destination, counted);
    emit state_.serverRecordsChanged();
}

std::string MainWindow::NowStamp() {
    return FormatStamp(CurrentDateTime());
}

void MainWindow::SendingEnded() {
    state_.sending = false;
    // Lines an Abort took out never get a verdict: their entries stay owed.
    pings_awaiting_verdict_.clear();
    aborting_ = false;
    UpdateActions();
}

}  // namespace zq
