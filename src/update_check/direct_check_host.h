#pragma once

// The update check's host where no main thread serves the steps (the command line, the
// benchmarks, the tests of the checker): each step runs at once on the worker's own
// thread, one at a time under one lock, and the stamp of "now" is the clock's or one
// given.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "core/text/light_strings.h"
#include "update_check/update_checker.h"

namespace zq {

class DirectCheckHost : public UpdateCheckHost {
public:
    // Over sites, which the caller keeps. NowStamp gives stamp; the empty text: the stamp
    // of the clock's current time.
    explicit DirectCheckHost(LightStrings& sites, std::string stamp = {});
    // Over a site list of its own.
    explicit DirectCheckHost(std::string stamp = {});
    DirectCheckHost(const DirectCheckHost&) = delete;
    DirectCheckHost& operator=(const DirectCheckHost&) = delete;

    void RunOnMainThread(const std::function<void()>& step) final;
    bool ApplicationTerminating() override { return false; }
    LightStrings& AllSites() final { return *sites_; }
    void SiteLineChanged(int) override {}
    void ShowStatus(const std::string&) override {}
    std::string NowStamp() final;
    void CheckEnded() override;  // a host that counts the ends calls this too

    // Runs f under the steps' lock, as a step would run: to look at what the steps
    // change while a check runs.
    template <typename F>
    auto With(F f) {
        std::lock_guard lock(step_mutex_);
        return f();
    }

    // Returns once the check has ended (CheckEnded) and checker is joined. interrupted,
    // when given, is asked every 20 ms; true aborts the run.
    void WaitForEnd(UpdateChecker& checker, const std::function<bool()>& interrupted = {});

protected:
    // One step, under the lock. A host that times its steps or acts between them
    // overrides this and calls step itself.
    virtual void RunStep(const std::function<void()>& step) { step(); }

private:
    LightStrings own_sites_{"\t"};
    LightStrings* sites_;
    const std::string stamp_;
    std::mutex step_mutex_;
    std::mutex end_mutex_;
    std::condition_variable end_cv_;
    bool ended_ = false;
};

}  // namespace zq
