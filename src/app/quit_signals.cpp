/*
 * The constructor makes a non-blocking, close-on-exec pipe and watches its read end with a
 * QSocketNotifier. It then installs OnSignal for the three quit signals, so each signal writes a
 * byte that the notifier reports on the main thread. Drain empties the pipe and runs the close
 * callback. If the pipe cannot be made, no handler is installed and the signals keep their default
 * action.
 */
#include "app/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>

namespace zq {
namespace {

// A signal handler may do almost nothing: it writes one byte into a pipe that the main
// thread's event loop watches.
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    // errno is saved and restored so that write cannot change the errno seen by the interrupted
    // code.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

QuitSignals::QuitSignals(std::function<void()> close, QObject* parent)
    : QObject(parent), close_(std::move(close)) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::Drain);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : kQuitSignals) ::sigaction(signal_number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    for (int signal_number : kQuitSignals) ::signal(signal_number, SIG_DFL);
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

void QuitSignals::Drain() {
    char bytes[64];
    // Reads until the non-blocking pipe is empty, so signals that arrive together run close once.
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (closing_) return;
    closing_ = true;
    close_();
    closing_ = false;
}

}  // namespace zq
