#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "catalogue/site_registration.h"

namespace zq {

// Runs one site check (page, then feed) on its own thread, so the window keeps painting
// and answering while a slow server takes its time. finished comes on the main thread;
// a cancelled check reports too, with what it had. Destroying the runner cuts the check
// and waits for its thread.
class SiteCheckRunner final : public QObject {
    Q_OBJECT
public:
    explicit SiteCheckRunner(QObject* parent = nullptr);
    ~SiteCheckRunner() override;

    bool Running() const { return running_; }
    // Starts a check of typed_url; does nothing while one runs. feed_started runs on the
    // main thread when the page was read and the feed is being fetched.
    void Start(const std::string& typed_url, std::function<void()> feed_started = {});
    // Cuts the downloads under way; finished follows within moments.
    void Cancel() { stop_ = true; }
    bool Cancelled() const { return stop_.load(); }

signals:
    void finished(const zq::SitePageCheck& check, bool cancelled);

private:
    void Finish(const SitePageCheck& check);

    std::thread worker_;
    std::atomic<bool> stop_{false};
    bool running_ = false;
};

}  // namespace zq
