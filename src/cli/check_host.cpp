#include "cli/check_host.h"

#include "cli/interruption.h"
#include "core/text/mb_string.h"

namespace zq::cli {

void CheckHost::SiteChecked(const std::string& url, const std::string& failure) {
    if (failure.empty())
        failures_.erase(url);
    else
        failures_[url] = failure;
}

void CheckHost::ShowStatus(const std::string& text) {
    out_.StatusLine(TrimTrailingLineBreaks(text));
}

void CheckHost::Wait(UpdateChecker& checker) {
    WaitForEnd(checker, [] { return CaughtSignal() != 0; });
}

}  // namespace zq::cli
