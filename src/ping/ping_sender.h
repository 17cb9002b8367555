#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/http_client.h"

namespace zq {

// What the sender needs of the main window. Every call but RunOnMainThread and
// ApplicationTerminating is made from inside a step passed to RunOnMainThread, so it
// runs on the main thread while the sender waits.
class SendPingsHost {
public:
    virtual ~SendPingsHost() = default;
    // Runs step on the main thread and returns once it has run.
    virtual void RunOnMainThread(const std::function<void()>& step) = 0;
    virtual bool ApplicationTerminating() = 0;

    // Removes the queue's first line into line; false when the queue is empty.
    virtual bool TakeFirstQueueLine(std::string& line) = 0;
    virtual int QueueCount() = 0;
    // The queue changed: the queue view follows it.
    virtual void QueueChanged() = 0;
    // Shows text in the status bar and appends it to the send log as a new line.
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void WriteLogLine(const std::string& line, int back, bool to_failure_log) = 0;
    // The stamp of the current local time, "yyyy/mm/dd hh:mm:ss".
    virtual std::string NowStamp() = 0;
    // Lowers the main window's running flag. The flag is raised by whoever starts a
    // sender, before the thread starts, so a second send can never start a second sender.
    virtual void SendingEnded() = 0;
};

// The ping sender: takes queue lines one by one on the main thread, sends each ping on
// its own thread, reports the verdict on the main thread and pauses between pings.
// The owner keeps the object until the thread has ended (Join), so Stop can never
// touch a freed sender or request.
class PingSender final {
public:
    PingSender(SendPingsHost& host, int interval_ms);  // starts the thread at once
    ~PingSender();                                     // terminates and joins
    PingSender(const PingSender&) = delete;
    PingSender& operator=(const PingSender&) = delete;

    void SetPaused(bool paused) { paused_ = paused; }
    // The loop ends at its next test; a pause in progress ends at once. For shutdown.
    void Terminate();
    // The user's Abort, after the caller emptied the queue on the main thread: the
    // request in progress runs to its end and is reported, then the sender goes straight
    // to the queue. The run ends there when the queue is still empty; lines queued since
    // the Abort are sent, by this run, since the window starts no second sender while
    // this one runs. Any thread.
    void Abort();
    // Cuts the request in progress; the ping is then judged a failure. Any thread.
    bool Stop() { return slot_.Cut(); }
    // Waits for the thread to end. The caller must keep serving RunOnMainThread steps
    // meanwhile, or call it only once the run has ended (SendingEnded was called).
    void Join();

private:
    void Execute();
    bool TakeNextEntry();  // main thread; false when the queue was empty
    void SendCurrentPing();
    void ReportResult();  // main thread
    void FinishRun();     // main thread
    void Pause();

    SendPingsHost& host_;
    const int interval_ms_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> aborted_{false};  // ends the pause after the request in progress
    std::mutex pause_mutex_;
    std::condition_variable pause_cv_;
    RequestSlot slot_;

    // Handed between the threads only inside the main-thread steps.
    std::string ping_url_, site_name_, site_url_, reply_;
    std::string failure_reason_;  // why reply_ is empty, when it is

    std::thread thread_;
};

}  // namespace zq
