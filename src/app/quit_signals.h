#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace zq {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in the terminal that started
// us) into an ordinary close on the main thread, so the session's work is saved and the
// workers are awaited as when the user closes the window. A second signal while that
// close runs is ignored; the close cuts every request, so it ends within moments.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `close` runs on the main thread once per signal received.
    explicit QuitSignals(std::function<void()> close, QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    void Drain();

    std::function<void()> close_;
    QSocketNotifier* notifier_ = nullptr;
    bool closing_ = false;
};

}  // namespace zq
