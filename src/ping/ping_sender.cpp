#include "ping/ping_sender.h"

#include <algorithm>

#include "core/text/site_key.h"
#include "ping/send_log.h"

namespace zq {

// A request taken from the queue, from its take to its verdict.
struct PingSender::Job {
    std::unique_ptr<SendRequest> request;
    std::string queue_line;
    std::string server;  // ServerKey of its request
    int start_line = 0;  // its start line in the send log
    std::chrono::steady_clock::time_point taken;
};

namespace {

// The sender looks at the queue on its own no more often than this.
constexpr int kMinLookMs = 50;

PingSenderOptions Checked(PingSenderOptions options) {
    options.at_once = std::max(1, options.at_once);
    options.interval_ms = std::max(0, options.interval_ms);
    options.long_request_ms = std::max(0, options.long_request_ms);
    return options;
}

}  // namespace

PingSender::PingSender(SendPingsHost& host, PingSenderOptions options)
    : host_(host),
      options_(Checked(options)),
      most_under_way_(options_.at_once == 1 ? 1 : options_.at_once * kMostUnderWayPerPlace) {
    dispatcher_ = std::thread([this] { Dispatch(); });
}

PingSender::~PingSender() {
    Terminate();
    Join();
}

void PingSender::SetPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        paused_ = paused;
        if (!paused) looked_for_ = false;
    }
    dispatch_cv_.notify_all();
}

void PingSender::Terminate() {
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
    }
    dispatch_cv_.notify_all();
}

void PingSender::Abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        looked_for_ = false;
    }
    dispatch_cv_.notify_all();
}

bool PingSender::Stop() {
    std::lock_guard lock(slots_mutex_);
    bool cut = false;
    for (auto& slot : slots_) cut = slot->Cut() || cut;
    return cut;
}

void PingSender::Join() {
    // The dispatcher adds workers; once it has ended, the list stays as it is.
    if (dispatcher_.joinable()) dispatcher_.join();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

void PingSender::AddWorkerIfNeeded() {
    {
        std::lock_guard lock(mutex_);
        if (jobs_.size() <= static_cast<size_t>(idle_workers_)) return;
        if (workers_.size() >= static_cast<size_t>(most_under_way_)) return;
    }
    RequestSlot* slot = nullptr;
    {
        std::lock_guard lock(slots_mutex_);
        slots_.push_back(std::make_unique<RequestSlot>());
        slot = slots_.back().get();
    }
    workers_.emplace_back([this, slot] { Work(*slot); });
}

bool PingSender::HasRoom(Clock::time_point now) const {
    if (under_way_ >= most_under_way_) return false;
    if (options_.at_once == 1) return under_way_ == 0;
    const auto long_after = std::chrono::milliseconds(options_.long_request_ms);
    const auto short_ones =
        std::count_if(started_.begin(), started_.end(), [&](auto taken) { return now - taken < long_after; });
    return short_ones < options_.at_once;
}

bool PingSender::StopWanted() {
    return terminated_ || host_.ApplicationTerminating();
}

void PingSender::Dispatch() {
    bool ended = false;
    while (!ended && !StopWanted()) {
        const Take take = paused_ ? Take::Blocked : TakeNext();
        ended = take == Take::Ended;
        if (take == Take::Took) AddWorkerIfNeeded();
        // Another request may start at once beside the one just taken.
        if (ended || (take == Take::Took && options_.at_once > 1)) continue;
        WaitForChance(take);
    }
    if (!ended) {
        // What is under way is reported before the completion line.
        {
            std::unique_lock lock(mutex_);
            dispatch_cv_.wait(lock, [this] { return under_way_ == 0; });
        }
        host_.RunOnMainThread([&] { FinishRun(); });
    }
    {
        std::lock_guard lock(mutex_);
        workers_quit_ = true;
    }
    work_cv_.notify_all();
}

PingSender::Take PingSender::TakeNext() {
    // The destinations that may not start now, as they stand before the step: one freed
    // meanwhile waits for the next look.
    std::unordered_set<std::string> blocked;
    {
        std::lock_guard lock(mutex_);
        looked_for_ = true;
        const auto now = Clock::now();
        std::erase_if(rest_, [&](const auto& entry) { return entry.second <= now; });
        if (!HasRoom(now)) return Take::Blocked;
        blocked = busy_;
        for (const auto& entry : rest_) blocked.insert(entry.first);
    }
    // One at a time always takes the first line: the pause after every request has
    // outlasted the rest of its destination.
    const bool in_order = options_.at_once == 1;
    const auto may_start = [&](std::string_view line) {
        return in_order || blocked.empty() || !blocked.contains(ServerKey(DestinationOfQueueLine(line)));
    };

    Take take = Take::Blocked;
    host_.RunOnMainThread([&] {
        std::string line;
        if (host_.TakeQueueLine(may_start, line)) {
            auto job = std::make_unique<Job>();
            job->taken = Clock::now();
            job->request = options_.make_request ? options_.make_request(line) : MakeQueuedRequest(line);
            job->queue_line = std::move(line);
            job->server = ServerKey(job->request->Destination());
            host_.QueueChanged();
            job->start_line =
                host_.ShowStatus(job->request->StartLine(host_.NowStamp(), host_.QueueCount() + 1));
            {
                std::lock_guard lock(mutex_);
                busy_.insert(job->server);
                ++under_way_;
                started_.push_back(job->taken);
                jobs_.push_back(std::move(job));
            }
            work_cv_.notify_one();
            take = Take::Took;
            return;
        }
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            idle = under_way_ == 0;
        }
        // An empty take ends the run in the same main-thread step that lowers the running
        // flag: a send command can never add lines between the two and find the flag
        // still up, which would leave its lines waiting.
        if (idle && host_.QueueCount() == 0) {
            host_.QueueChanged();
            host_.ShowStatus(std::string());
            FinishRun();
            take = Take::Ended;
        }
    });
    return take;
}

void PingSender::Work(RequestSlot& slot) {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            ++idle_workers_;
            work_cv_.wait(lock, [this] { return workers_quit_ || !jobs_.empty(); });
            --idle_workers_;
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job->request->Perform(slot);
        host_.RunOnMainThread([&] { Report(*job); });
        dispatch_cv_.notify_all();
    }
}

void PingSender::Report(Job& job) {
    const RequestVerdict verdict = job.request->Judge(host_.NowStamp());
    host_.ReplaceSendLogLine(job.start_line, verdict.send_log_line);
    if (!verdict.success) host_.AppendToFailureLog(verdict.failure_log_line);
    host_.RequestJudged(job.request->Destination(), verdict);
    host_.QueueLineDone(job.queue_line);
    std::lock_guard lock(mutex_);
    busy_.erase(job.server);
    if (options_.at_once > 1)
        rest_[job.server] = Clock::now() + std::chrono::milliseconds(options_.interval_ms);
    --under_way_;
    started_.erase(std::find(started_.begin(), started_.end(), job.taken));
    looked_for_ = false;
}

void PingSender::FinishRun() {
    host_.ShowStatus(PingCompletionLine(host_.NowStamp()));
    host_.SendingEnded();
}

void PingSender::WaitForChance(Take take) {
    if (options_.at_once == 1) {
        if (take == Take::Took) {
            std::unique_lock lock(mutex_);
            dispatch_cv_.wait(lock, [this] { return under_way_ == 0; });
        }
        PauseAfterRequest();
        return;
    }
    std::unique_lock lock(mutex_);
    // Lines may also be queued without a word to the sender: look again after a while at
    // the latest, and as soon as a resting destination may start while a request could.
    const auto now = Clock::now();
    auto wake = now + std::chrono::milliseconds(std::max(options_.interval_ms, kMinLookMs));
    if (HasRoom(now)) {
        for (const auto& entry : rest_) wake = std::min(wake, entry.second);
    } else {
        // A request turning long makes room.
        const auto long_after = std::chrono::milliseconds(options_.long_request_ms);
        for (const auto taken : started_)
            if (now - taken < long_after) wake = std::min(wake, taken + long_after);
    }
    dispatch_cv_.wait_until(lock, wake, [this] { return !looked_for_ || terminated_; });
}

void PingSender::PauseAfterRequest() {
    std::unique_lock lock(mutex_);
    dispatch_cv_.wait_for(lock, std::chrono::milliseconds(options_.interval_ms),
                          [this] { return terminated_.load() || aborted_; });
    aborted_ = false;
}

}  // namespace zq
