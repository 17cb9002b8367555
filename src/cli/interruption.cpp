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
}

int CaughtSignal() {
    return caught;
}

}  // namespace zq::cli
