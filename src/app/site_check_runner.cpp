#include "app/site_check_runner.h"

#include "update_check/dates.h"
#include "update_check/site_probe.h"

namespace zq {

SiteCheckRunner::SiteCheckRunner(QObject* parent) : QObject(parent) {}

SiteCheckRunner::~SiteCheckRunner() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

void SiteCheckRunner::Start(const std::string& typed_url, std::function<void()> feed_started) {
    if (running_) return;
    if (worker_.joinable()) worker_.join();
    stop_ = false;
    running_ = true;
    worker_ = std::thread([this, typed_url, feed_started = std::move(feed_started)] {
        const auto on_feed = [this, &feed_started] {
            if (feed_started) QMetaObject::invokeMethod(this, feed_started, Qt::QueuedConnection);
        };
        SitePageCheck check = CheckSitePage(
            typed_url, [this] { return stop_.load(); }, on_feed);
        // Dated here, off the main thread: the feed may be large, and its text is not kept.
        DateCheckedFeed(check, CurrentDateTime(), CurrentYear());
        // Posted to this object: when it is destroyed first, the call is dropped, and the
        // destructor has waited for this thread anyway.
        QMetaObject::invokeMethod(
            this, [this, check = std::move(check)] { Finish(check); }, Qt::QueuedConnection);
    });
}

void SiteCheckRunner::Finish(const SitePageCheck& check) {
    if (worker_.joinable()) worker_.join();
    running_ = false;
    emit finished(check, stop_.load());
}

}  // namespace zq
