#include "app/update_check_controller.h"

#include "announce/announce_plan.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <exception>
#include <thread>

#include "announce/announce_plan.h"
#include "app/app_state.h"
#include "app/qt_text.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "update_check/dates.h"

namespace zq {
namespace {

// The site list follows the write-backs at most this often: showing a category of
// 100,000 sites again costs about 10 ms, too much to pay for every site.
constexpr int kSiteViewRefreshMs = 250;

}  // namespace

QString CheckSummaryText(const CheckProgress& progress, bool aborted, int failed) {
    // Sites whose feed could not be read are counted after the result, in the same line.
    const QString failures =
        failed > 0 ? QStringLiteral("、") + FromCp932(CheckFailedText(failed)) : QString();
    if (aborted && progress.done < progress.total)
        return QStringLiteral("更新チェック中断: %1件中 %2件を確認、%3件が更新")
                   .arg(progress.total)
                   .arg(progress.done)
                   .arg(progress.updated) +
               failures;
    return QStringLiteral("更新チェック完了: %1件中 %2件が更新").arg(progress.total).arg(progress.updated) +
           failures;
}

// One check's view of the window. Its steps run on the main thread through a blocking
// queued call; it counts the steps under way there, so nobody joins the check from
// inside one of them.
class UpdateCheckController::Host final : public UpdateCheckHost {
public:
    Host(UpdateCheckController& owner, std::function<void()> on_ended)
        : owner_(owner), on_ended_(std::move(on_ended)) {}

    void RunOnMainThread(const std::function<void()>& step) override {
        // An error of the step goes back to the check's thread, which ends its run by it;
        // thrown through the event loop it would end the program.
        std::exception_ptr error;
        const auto run = [&] {
            ++steps_on_stack_;
            try {
                step();
            } catch (...) {
                error = std::current_exception();
            }
            --steps_on_stack_;
        };
        if (QThread::currentThread() == owner_.thread())
            run();
        else
            QMetaObject::invokeMethod(&owner_, run, Qt::BlockingQueuedConnection);
        if (error) std::rethrow_exception(error);
    }
    bool ApplicationTerminating() override { return owner_.closing_.load(); }
    LightStrings& AllSites() override { return owner_.state_.allSites; }
    void SiteChecked(const std::string& url, const std::string& failure) override {
        if (!failure.empty()) ++failed_;
        owner_.SiteChecked(url, failure);
    }
    void SiteLineChanged(int) override { owner_.SiteLineChanged(); }
    void ShowStatus(const std::string& text) override { owner_.show_status_(text); }
    void FeedNotice(const std::string& site_url, const std::string& text) override {
        owner_.show_status_(site_url + ": " + text);
    }
    void ProgressChanged(const CheckProgress& progress) override {
        progress_ = progress;
        emit owner_.checkProgressed(progress);
    }
    std::string NowStamp() override {
        const auto& now = owner_.options_.now;
        return FormatStamp(now ? now() : CurrentDateTime());
    }
    void CheckEnded() override {
        ended_ = true;
        if (on_ended_) on_ended_();
        owner_.ScheduleReap();
    }

    // Main thread only.
    const CheckProgress& Progress() const { return progress_; }
    bool Ended() const { return ended_; }
    // Sites this check could not read.
    int Failed() const { return failed_; }
    bool StepOnStack() const { return steps_on_stack_ > 0; }
    // The check's thread has nothing left to do but return: joining it takes no time.
    bool Finished() const { return ended_ && steps_on_stack_ == 0; }

private:
    UpdateCheckController& owner_;
    std::function<void()> on_ended_;
    bool ended_ = false;
    int steps_on_stack_ = 0;
    int failed_ = 0;
    CheckProgress progress_;
};

// Members in this order: the check goes (aborting and joining) before its host.
struct UpdateCheckController::Run {
    std::unique_ptr<Host> host;
    std::unique_ptr<UpdateChecker> checker;
};

struct UpdateCheckController::SiteCheck {
    std::unique_ptr<Host> host;
    std::unique_ptr<SingleSiteCheck> check;
};

UpdateCheckController::UpdateCheckController(AppState& state,
                                             std::function<void(const std::string&)> show_status,
                                             QObject* parent)
    : QObject(parent), state_(state), show_status_(std::move(show_status)) {
    setObjectName(QStringLiteral("updateCheckController"));
    refreshTimer = new QTimer(this);
    refreshTimer->setObjectName(QStringLiteral("siteViewRefreshTimer"));
    refreshTimer->setSingleShot(true);
    refreshTimer->setInterval(kSiteViewRefreshMs);
    connect(refreshTimer, &QTimer::timeout, &state_, &AppState::sitesChanged);
}

UpdateCheckController::~UpdateCheckController() {
    EndAll();
}

void UpdateCheckController::SetCheckOptions(UpdateCheckOptions options) {
    options_ = std::move(options);
}

UpdateCheckOptions UpdateCheckController::OptionsForNextCheck() const {
    return options_;
}

// ---- The check of every site ----

void UpdateCheckController::CheckAllSites() {
    if (UserDeclines(Sjis("すべてのサイトの更新状況をチェックしますか？"))) return;
    StartUpdateCheck();
}

bool UpdateCheckController::StartUpdateCheck(bool scheduled) {
    if (closing_ || state_.checking) return false;
    Reap();
    if (run_) return false;  // the last run is still on its way out

    // Raised here rather than by the run, so the command cannot start a second run
    // before the first has made its first step.
    state_.checking = true;
    emit checkingChanged();
    try {
        auto run = std::make_unique<Run>();
        state_.lastRunFailedCount = 0;
        run->host = std::make_unique<Host>(*this, [this] {
            // Taken first: whoever hears of the end may start the next run.
            const CheckProgress progress = run_->host->Progress();
            const bool aborted = run_->checker->Aborted();
            state_.lastRunFailedCount = run_->host->Failed();
            state_.ReloadEntryNews();
            state_.ReloadLastingFailures();
            state_.editedEntries.clear();
            for (auto& [url, changes] : run_->checker->EntryChanges())
                if (!changes.edited.empty()) state_.editedEntries[url] = std::move(changes.edited);
            emit state_.sitesChanged();
            state_.checking = false;
            emit checkingChanged();
            emit runEnded(progress, aborted);
        });
        UpdateCheckOptions options = OptionsForNextCheck();
        options.workers = state_.checkWorkers;
        if (!options.store) options.store = state_.stateStore;
        if (options.store && !options.feed_read)
            // The hubs a feed names are kept as the check reads it, for the sends after it.
            options.feed_read = [store = options.store](const std::string& site_url,
                                                        const std::string& feed_url, std::string_view text,
                                                        std::string_view raw_headers) {
                RememberFeedHubs(*store, site_url, feed_url, text, raw_headers);
            };
        options.scheduled = scheduled;
        run->checker = std::make_unique<UpdateChecker>(*run->host, std::move(options));
        run_ = std::move(run);
    } catch (...) {
        state_.checking = false;
        emit checkingChanged();
        throw;
    }
    return true;
}

void UpdateCheckController::AbortCheck() {
    if (state_.checking && run_) run_->checker->Abort();
}

// ---- The check of one site ----

void UpdateCheckController::CheckSite(const std::string& url, QObject* context, std::function<void()> ended) {
    const bool has_context = context != nullptr;
    auto finish = [has_context, guard = QPointer<QObject>(context), ended = std::move(ended)] {
        if (ended && (!has_context || guard)) ended();
    };
    if (closing_) {
        finish();
        return;
    }
    Reap();
    SiteCheck& check = site_checks_.emplace_back();
    check.host = std::make_unique<Host>(*this, [this, finish = std::move(finish)] {
        // The entries it read may have made the site changed, or no longer.
        state_.ReloadEntryNews();
        emit state_.sitesChanged();
        finish();
    });
    UpdateCheckOptions options = OptionsForNextCheck();
    if (!options.store) options.store = state_.stateStore;
    try {
        check.check = std::make_unique<SingleSiteCheck>(*check.host, url, std::move(options));
    } catch (...) {
        site_checks_.pop_back();
        throw;
    }
}

int UpdateCheckController::SiteChecksRunning() const {
    int running = 0;
    for (const SiteCheck& check : site_checks_)
        if (!check.host->Ended()) ++running;
    return running;
}

// ---- Main-thread side ----

std::string CheckFailedText(int failed) {
    return std::to_string(failed) + Sjis("件のサイトを確認できませんでした");
}

void UpdateCheckController::SiteChecked(const std::string& url, const std::string& failure) {
    auto& failures = state_.checkFailures;
    const auto found = failures.find(url);
    if (failure.empty()) {
        if (found == failures.end()) return;
        failures.erase(found);
    } else {
        if (found != failures.end() && found->second == failure) return;
        failures[url] = failure;
    }
    SiteLineChanged();
}

void UpdateCheckController::SiteLineChanged() {
    if (!refreshTimer->isActive()) refreshTimer->start();
}

void UpdateCheckController::ScheduleReap() {
    // Not now: the check's thread is still waiting for the step that called this.
    QTimer::singleShot(0, this, [this] { Reap(); });
}

void UpdateCheckController::Reap() {
    if (run_ && run_->host->Finished()) {
        run_->checker->Join();
        run_.reset();
    }
    site_checks_.remove_if([](const SiteCheck& check) { return check.host->Finished(); });
}

bool UpdateCheckController::AnyCheckLeft() const {
    return run_ || !site_checks_.empty();
}

bool UpdateCheckController::AnyStepOnStack() const {
    if (run_ && run_->host->StepOnStack()) return true;
    for (const SiteCheck& check : site_checks_)
        if (check.host->StepOnStack()) return true;
    return false;
}

// ---- Closing ----

void UpdateCheckController::AbortAll() {
    closing_ = true;
    if (run_) run_->checker->Abort();
    for (SiteCheck& check : site_checks_) check.check->Abort();
}

bool UpdateCheckController::EndAll() {
    AbortAll();
    // Waiting here for a check whose step is below us would wait forever.
    if (AnyStepOnStack()) return false;
    const auto unfinished = [this] {
        if (run_ && !run_->host->Ended()) return true;
        for (const SiteCheck& check : site_checks_)
            if (!check.host->Ended()) return true;
        return false;
    };
    // Every request was cut, so this takes milliseconds; it has no bound because the
    // lists the checks use must outlive them.
    while (unfinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Reap();
    return !AnyCheckLeft();
}

}  // namespace zq
