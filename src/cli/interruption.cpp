#include "cli/interruption.h"

#include <csignal>
#include <initializer_list>

namespace zq::cli {
namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void NoteSignal(int signal_number) {
    if (caught == 0) caught = signal_number;
}

}  // namespace

void CatchInterruptions() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    // A reader that goes away early (a pipe into head) must not end the run before the
    // failure log and the catalogue are written; the lost lines are its own choice.
    std::signal(SIGPIPE, SIG_IGN);
}

int CaughtSignal() {
    return caught;
}

}  // namespace zq::cli
