/*
 * Keeps the latest failure of each checked site by URL, shows status texts on the terminal's one
 * status line, and writes feed notices to standard error after clearing that line; Wait hands
 * WaitForEnd a test that turns true once a signal is caught.
 */
#include "cli/check_host.h"

#include <cstdio>

#include "cli/interruption.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq::cli {

void CheckHost::SiteChecked(const std::string& url, const std::string& failure) {
    // An empty failure drops the URL's earlier failure, so Failures() holds only the latest
    // verdict.
    if (failure.empty())
        failures_.erase(url);
    else
        failures_[url] = failure;
}

void CheckHost::ShowStatus(const std::string& text) {
    out_.StatusLine(TrimTrailingLineBreaks(text));
}

void CheckHost::FeedNotice(const std::string& site_url, const std::string& text) {
    // On standard error whatever the output form: a JSON document stays one document.
    out_.StatusLine("");
    const std::string line = StoredCp932ToUtf8(site_url + ": " + text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void CheckHost::Wait(UpdateChecker& checker) {
    WaitForEnd(checker, [] { return CaughtSignal() != 0; });
}

}  // namespace zq::cli
