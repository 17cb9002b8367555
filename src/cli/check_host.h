#pragma once

// The window's part in the update check, for the command line. There is no main thread to
// hand steps to: each step runs at once on the worker's own thread, one at a time under a
// lock.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "cli/cli_output.h"
#include "update_check/update_checker.h"

namespace zq::cli {

class CheckHost final : public UpdateCheckHost {
public:
    CheckHost(LightStrings& sites, const Output& out) : sites_(sites), out_(out) {}

    void RunOnMainThread(const std::function<void()>& step) override;
    bool ApplicationTerminating() override { return false; }
    LightStrings& AllSites() override { return sites_; }
    void SiteLineChanged(int) override {}
    void SiteChecked(const std::string& url, const std::string& failure) override;
    void ShowStatus(const std::string& text) override;
    std::string NowStamp() override;
    void CheckEnded() override;

    // Returns once checker's run has ended; a caught signal aborts it first.
    void Wait(UpdateChecker& checker);

    // Why each site whose feed could not be read failed, by Url (CP932). Read after the run.
    const std::map<std::string, std::string>& Failures() const { return failures_; }

private:
    LightStrings& sites_;
    const Output& out_;
    std::mutex step_mutex_;
    std::mutex end_mutex_;
    std::condition_variable end_cv_;
    bool ended_ = false;
    std::map<std::string, std::string> failures_;  // under step_mutex_ while the run goes
};

}  // namespace zq::cli
