/*
 * Queues verdicts under mutex_ for one worker thread, which writes them in arrival order with
 * RecordServerVerdict and drops the lock during each write. Flush waits on written_ until the
 * queue is empty and no write is in flight. The destructor sets ending_, and the thread drains the
 * queue before it returns and is joined.
 */
#include "state/server_record_writer.h"

namespace zq::state {

// thread_ is declared last, so Run starts only after every other member is set.
ServerRecordWriter::ServerRecordWriter(StateStore& store) : store_(store), thread_([this] { Run(); }) {}

ServerRecordWriter::~ServerRecordWriter() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void ServerRecordWriter::Record(std::string server_url, ServerVerdict verdict) {
    {
        std::lock_guard lock(mutex_);
        waiting_.emplace_back(std::move(server_url), std::move(verdict));
    }
    wake_.notify_one();
}

void ServerRecordWriter::Flush() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

int ServerRecordWriter::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

void ServerRecordWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // ending, and nothing left to write
        auto [url, verdict] = std::move(waiting_.front());
        waiting_.pop_front();
        writing_ = true;
        lock.unlock();
        const bool written = RecordServerVerdict(store_, url, verdict);
        lock.lock();
        writing_ = false;
        if (!written) ++failures_;
        if (waiting_.empty()) written_.notify_all();
    }
}

}  // namespace zq::state
