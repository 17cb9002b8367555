#include "cli/check_host.h"

#include "cli/interruption.h"
#include "core/text/mb_string.h"

namespace zq::cli {

void CheckHost::ShowStatus(const std::string& text) {
    out_.StatusLine(TrimTrailingLineBreaks(text));
}

void CheckHost::Wait(UpdateChecker& checker) {
    WaitForEnd(checker, [] { return CaughtSignal() != 0; });
}

}  // namespace zq::cli
