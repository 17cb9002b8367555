#pragma once

// The window's part in the update check, for the command line. There is no main thread to
// hand steps to: DirectCheckHost runs each at once on the worker's own thread, one at a
// time under a lock; this adds the status texts on the terminal and Ctrl+C.

#include <map>
#include <string>

#include "cli/cli_output.h"
#include "update_check/direct_check_host.h"

namespace zq::cli {

class CheckHost final : public DirectCheckHost {
public:
    CheckHost(LightStrings& sites, const Output& out) : DirectCheckHost(sites), out_(out) {}

    void SiteChecked(const std::string& url, const std::string& failure) override;
    void ShowStatus(const std::string& text) override;
    void FeedNotice(const std::string& site_url, const std::string& text) override;

    // Returns once checker's run has ended; a caught signal aborts it first.
    void Wait(UpdateChecker& checker);

    // Why each site whose feed could not be read failed, by Url (CP932). Read after the run.
    const std::map<std::string, std::string>& Failures() const { return failures_; }

private:
    const Output& out_;
    std::map<std::string, std::string> failures_;  // written in the steps, under their lock
};

}  // namespace zq::cli
