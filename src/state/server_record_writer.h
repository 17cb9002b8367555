#pragma once

// Writes ping servers' verdicts to the state database on a thread of its own, so that the
// thread that judges a request (the window's main thread) never waits on the disk or on a
// checker holding the database.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "state/server_records.h"

namespace zq::state {

class ServerRecordWriter final {
public:
    // store must outlive the writer.
    explicit ServerRecordWriter(StateStore& store);
    // Writes what is still waiting, then ends the thread.
    ~ServerRecordWriter();
    ServerRecordWriter(const ServerRecordWriter&) = delete;
    ServerRecordWriter& operator=(const ServerRecordWriter&) = delete;

    // Returns at once; the verdict is written soon after, in the order given.
    void Record(std::string server_url, ServerVerdict verdict);
    // Returns when everything given so far is written.
    void Flush();
    // Verdicts that could not be written (the database refused them).
    int Failures() const;

private:
    void Run();

    StateStore& store_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<std::pair<std::string, ServerVerdict>> waiting_;
    bool writing_ = false;
    bool ending_ = false;
    int failures_ = 0;
    std::thread thread_;
};

}  // namespace zq::state
