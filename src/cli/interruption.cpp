#include "cli/interruption.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace zq::cli {
namespace {

// Read by the main thread while the handler may run on any thread: an atomic that needs
// no lock is both signal-safe and free of a data race.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteSignal(int signal_number) {
    int none = 0;
    caught.compare_exchange_strong(none, signal_number);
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
    return caught.load();
}

}  // namespace zq::cli
