#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ping/send_request.h"
#include "platform/http_client.h"

namespace zq {

// What the sender needs of the main window. Every call but RunOnMainThread and
// ApplicationTerminating is made from inside a step passed to RunOnMainThread, so it
// runs on the main thread while a sender thread waits.
class SendPingsHost {
public:
    virtual ~SendPingsHost() = default;
    // Runs step on the main thread and returns once it has run. Steps of several sender
    // threads may be waiting at once; they must run one after another.
    virtual void RunOnMainThread(const std::function<void()>& step) = 0;
    virtual bool ApplicationTerminating() = 0;

    // Takes the first waiting queue line for which may_start is true into line; the line
    // is then under way until QueueLineDone. False when no waiting line may start.
    virtual bool TakeQueueLine(const std::function<bool(std::string_view line)>& may_start,
                               std::string& line) = 0;
    // The waiting lines (not those under way).
    virtual int QueueCount() = 0;
    // A line was taken, or the queue found empty: the queue view follows.
    virtual void QueueChanged() = 0;
    // A line taken by TakeQueueLine has its verdict: it leaves the queue.
    virtual void QueueLineDone(const std::string& line) = 0;
    // Shows text in the status bar and appends it to the send log as a new line; returns
    // the number of that line in the send log (0 for the first), which later verdicts
    // name to ReplaceSendLogLine.
    virtual int ShowStatus(const std::string& text) = 0;
    // Replaces line number line_number of the send log, or appends line when there is
    // no such line.
    virtual void ReplaceSendLogLine(int line_number, const std::string& line) = 0;
    virtual void AppendToFailureLog(const std::string& line) = 0;
    // A request's verdict, after its log lines were written: for the record of its
    // destination.
    virtual void RequestJudged(const std::string& destination, const RequestVerdict& verdict) = 0;
    // The stamp of the current local time, "yyyy/mm/dd hh:mm:ss".
    virtual std::string NowStamp() = 0;
    // Lowers the main window's running flag. The flag is raised by whoever starts a
    // sender, before the thread starts, so a second send can never start a second sender.
    virtual void SendingEnded() = 0;
};

// The settings file's named value that sets PingSenderOptions::at_once, and its range.
inline constexpr const char* kPingsAtOnceSetting = "PingsAtOnce";
inline constexpr int kMaxPingsAtOnce = 32;

struct PingSenderOptions {
    // The pause between two requests to one server (ServerKey). With at_once 1
    // it follows every request, whatever the next destination.
    int interval_ms = 100;
    // Requests under way at once, each to another server. 1 sends one after another
    // in the queue's order.
    int at_once = 8;
    // With at_once above 1, a request under way this long (mostly a server that took the
    // connection and keeps silent until the time-out) no longer holds one of the at_once
    // places: it goes on, and another request may start. Never more than
    // kMostUnderWayPerPlace × at_once requests are under way.
    int long_request_ms = 5000;
    // Makes the request a queue line stands for (main thread); empty: MakeQueuedRequest.
    // A front end that sends other kinds of announcement gives its own.
    std::function<std::unique_ptr<SendRequest>(const std::string& line)> make_request = {};
};

inline constexpr int kMostUnderWayPerPlace = 4;

// The ping sender: takes queue lines on the main thread, runs up to at_once of their
// requests at a time on its own threads (never two to one server: ping URLs of one host
// wait for each other), reports each verdict on the main thread and keeps the pause
// between two requests to one server. The run ends when the queue is empty and nothing is under way.
// The owner keeps the object until its threads have ended (Join), so Stop can never
// touch a freed sender or request.
class PingSender final {
public:
    PingSender(SendPingsHost& host, PingSenderOptions options);  // starts at once
    ~PingSender();                                               // terminates and joins
    PingSender(const PingSender&) = delete;
    PingSender& operator=(const PingSender&) = delete;

    // While paused no request starts; those under way go on. Unpausing also looks at the
    // queue at once, for lines queued meanwhile. Any thread.
    void SetPaused(bool paused);
    // No request starts any more; those under way run to their end (or until Stop cuts
    // them) and are reported, then the run ends with its completion line. For shutdown.
    void Terminate();
    // The user's Abort, after the caller emptied the queue on the main thread: the
    // requests under way run to their end and are reported, then the sender goes straight
    // to the queue without its pause. The run ends there when the queue is still empty;
    // lines queued since the Abort are sent by this run, since the window starts no
    // second sender while this one runs. Any thread.
    void Abort();
    // Cuts every request under way; each is then judged a failure. Returns whether there
    // was one. Any thread.
    bool Stop();
    // Waits for the threads to end. The caller must keep serving RunOnMainThread steps
    // meanwhile, or call it only once the run has ended (SendingEnded was called).
    void Join();

private:
    struct Job;
    enum class Take { Took, Blocked, Ended };
    using Clock = std::chrono::steady_clock;

    void Dispatch();
    void Work(RequestSlot& slot);
    // A worker for a job waiting with no idle worker, unless there are enough (dispatcher).
    void AddWorkerIfNeeded();
    // Whether another request may start now (under mutex_).
    bool HasRoom(Clock::time_point now) const;
    Take TakeNext();        // main thread
    void Report(Job& job);  // main thread
    void FinishRun();       // main thread
    bool StopWanted();
    // Waits for a reason to look at the queue again after a take that gave take.
    void WaitForChance(Take take);
    void PauseAfterRequest();  // at_once 1: the pause after every cycle

    SendPingsHost& host_;
    const PingSenderOptions options_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> terminated_{false};

    std::mutex mutex_;
    std::condition_variable dispatch_cv_;  // a verdict, an unpause, Abort, Terminate
    std::condition_variable work_cv_;      // a job to perform, or the end
    bool aborted_ = false;                 // ends the pause after the request under way
    bool looked_for_ = true;               // false: something changed since the last take
    bool workers_quit_ = false;
    int under_way_ = 0;                       // taken and not yet reported
    std::vector<Clock::time_point> started_;  // when each request under way was taken
    int idle_workers_ = 0;
    std::deque<std::unique_ptr<Job>> jobs_;
    std::unordered_set<std::string> busy_;                     // servers under way
    std::unordered_map<std::string, Clock::time_point> rest_;  // server -> may start again at

    const int most_under_way_;
    std::mutex slots_mutex_;                           // Stop reads the slots from any thread
    std::vector<std::unique_ptr<RequestSlot>> slots_;  // one per worker
    std::vector<std::thread> workers_;                 // added by the dispatcher only
    std::thread dispatcher_;
};

}  // namespace zq
