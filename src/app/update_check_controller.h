#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "update_check/update_checker.h"

class QTimer;

namespace zq {

class AppState;

// The line the status bar keeps after a check of every site: "更新チェック完了: 200件中
// 3件が更新", or how far an aborted run came.
QString CheckSummaryText(const CheckProgress& progress, bool aborted, int failed = 0);

// The window's side of the update check: the check of every site (one run at a time,
// raising and lowering AppState::checking), the checks of single sites (any number, each
// with its own end), and the main-thread steps both make.
//
// A check waits in a blocking queued call for each of its main-thread steps, so its
// thread is only ever joined once it has said it ended (its last step), from a later
// turn of the event loop; never from inside a step, and never while it may still wait.
// "N件のサイトを確認できませんでした": the end of a check that could not read N sites.
std::string CheckFailedText(int failed);

class UpdateCheckController final : public QObject {
    Q_OBJECT
public:
    // show_status puts a CP932 text into the status bar (the empty text clears it).
    UpdateCheckController(AppState& state, std::function<void(const std::string&)> show_status,
                          QObject* parent = nullptr);
    // Ends every check (see EndAll).
    ~UpdateCheckController() override;
    UpdateCheckController(const UpdateCheckController&) = delete;
    UpdateCheckController& operator=(const UpdateCheckController&) = delete;

    // The check-all command: asks "すべてのサイトの更新状況をチェックしますか？" (Yes
    // focused) and starts the run unless declined.
    void CheckAllSites();
    // Starts the run of every site with AppState::checkWorkers workers, unless a run is
    // going or the window is closing; false when nothing started.
    bool StartUpdateCheck(bool scheduled = false);
    // Ends the run after the sites in progress; their requests are cut.
    void AbortCheck();

    // Checks the catalogued site url (HEAD, then the feed) on a thread of its own and
    // writes both dates back; a site without feed URL gets the error box. ended runs on
    // the main thread when the check is over, whatever ended it, unless context was
    // destroyed before. While the window is closing nothing starts and ended runs at once.
    void CheckSite(const std::string& url, QObject* context, std::function<void()> ended);
    // How many single-site checks have not ended yet.
    int SiteChecksRunning() const;

    // The pause, HTTP exchange and clock every later check uses; the worker count still
    // comes from AppState::checkWorkers. Tests hand in a fixed clock here.
    void SetCheckOptions(UpdateCheckOptions options);

    // The window is closing: no check starts any more.
    bool Closing() const { return closing_.load(); }

    // Closing, first step: aborts every check, cuts the requests in progress, and lets
    // no new check start.
    void AbortAll();
    // Closing, second step: AbortAll, then serves the checks' main-thread steps until every
    // check has ended, and joins them. Takes milliseconds: every request was cut. A check
    // whose step is running further down this very call stack (a box it opened) cannot
    // end from here: false then, and the destructor's EndAll finishes it.
    bool EndAll();

signals:
    // AppState::checking was raised or lowered.
    void checkingChanged();
    // The check of every site has counted its sites, or finished one more.
    void checkProgressed(const zq::CheckProgress& progress);
    // The check of every site has ended (after checkingChanged), aborted or not, with
    // how far it came.
    void runEnded(const zq::CheckProgress& progress, bool aborted);

private:
    class Host;
    struct Run;
    struct SiteCheck;

    UpdateCheckOptions OptionsForNextCheck() const;
    void SiteLineChanged();
    // Marks or unmarks url in AppState::checkFailures; the site list follows.
    void SiteChecked(const std::string& url, const std::string& failure);
    // Joins and frees the checks that have ended and whose last step is over.
    void Reap();
    void ScheduleReap();
    bool AnyCheckLeft() const;
    bool AnyStepOnStack() const;

    AppState& state_;
    std::function<void(const std::string&)> show_status_;
    UpdateCheckOptions options_;
    std::atomic<bool> closing_{false};
    QTimer* refreshTimer;
    // The hosts outlive their checks: each Run and SiteCheck frees its check first.
    std::unique_ptr<Run> run_;
    std::list<SiteCheck> site_checks_;
};

}  // namespace zq
