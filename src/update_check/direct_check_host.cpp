/*
 * Runs the update check's steps straight on the calling worker thread, one at a time under
 * step_mutex_, and lets a waiting caller block until CheckEnded flags the end, then joins the
 * checker.
 */
#include "update_check/direct_check_host.h"

#include <chrono>
#include <utility>

#include "update_check/dates.h"

namespace zq {

DirectCheckHost::DirectCheckHost(LightStrings& sites, std::string stamp)
    : sites_(&sites), stamp_(std::move(stamp)) {}

DirectCheckHost::DirectCheckHost(std::string stamp) : sites_(&own_sites_), stamp_(std::move(stamp)) {}

void DirectCheckHost::RunOnMainThread(const std::function<void()>& step) {
    std::lock_guard lock(step_mutex_);
    RunStep(step);
}

std::string DirectCheckHost::NowStamp() {
    return stamp_.empty() ? FormatStamp(CurrentDateTime()) : stamp_;
}

void DirectCheckHost::CheckEnded() {
    {
        std::lock_guard lock(end_mutex_);
        ended_ = true;
    }
    end_cv_.notify_all();
}

void DirectCheckHost::WaitForEnd(UpdateChecker& checker, const std::function<bool()>& interrupted) {
    std::unique_lock lock(end_mutex_);
    while (!ended_) {
        end_cv_.wait_for(lock, std::chrono::milliseconds(20));
        // The interrupt callback is asked only while the run has not ended, and Abort is called at
        // most once, since an aborted checker is not aborted again.
        if (!ended_ && interrupted && interrupted() && !checker.Aborted()) checker.Abort();
    }
    ended_ = false;  // the next run on this host is waited for again
    lock.unlock();
    checker.Join();
}

}  // namespace zq
