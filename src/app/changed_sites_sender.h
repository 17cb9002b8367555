#pragma once

// The loop from the update check to the list send: which sites changed since their last
// ping, the command that pings exactly those, and the schedule that checks every site
// now and then and may ping the changed ones on its own.

#include <QObject>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/site_record.h"

class QAction;
class QDateTime;
class QLabel;
class QSpinBox;
class QTimer;
class QToolBar;
class QWidget;

namespace zq {

class AppState;
struct EntryNews;
class LightStrings;
class UpdateCheckController;

// Why the site counts as changed (CP932), or the empty text when it does not.
std::string ChangeReason(const SiteRecord& site, int current_year, const EntryNews* news = nullptr);
// Removes from shown every site that has not changed.
void KeepChangedSites(LightStrings& shown, int current_year, const EntryNews* news = nullptr);
// The titles of sites in brackets, each followed by its URL, one a line, the first shown
// of them and then "…他N件" for the rest (CP932).
std::string ChangedSiteNames(const std::vector<SiteRecord>& sites, int shown = 5);

// When a scheduled check is due, as the user reads it: "21:45" today, "12/17 21:45" on
// another day.
QString ScheduledTimeText(const QDateTime& at, const QDateTime& now);

// When the schedule's first run after the program starts is due (Unix seconds), from the
// run stored by the last program (0: none), now and the period: the stored run while it is
// still ahead (within one period, which may have been shortened meanwhile); a run that
// came due while the program was off runs spread_s seconds from now; with none stored the
// first period begins now. A restart thus neither skips nor repeats a sweep.
std::int64_t FirstScheduledRun(std::int64_t stored, std::int64_t now, std::int64_t period_s, int spread_s);

// The list-send page's controls of the watch: the filter of the site list, the two
// settings of the schedule and when its next check runs, put on bar. The filter is the
// page's own; the settings controls write AppState and follow it when the settings are
// set elsewhere.
struct WatchControls {
    QAction* changedOnlyAction;
    QSpinBox* autoCheckMinutesSpin;
    QLabel* nextAutoCheckLabel;
    QAction* autoPingChangedAction;
};
WatchControls AddWatchControls(QToolBar* bar, AppState& state);

// The window's side of pinging changed sites: the command behind
// WindowActions::pingChangedSites and the scheduled check. Made by the main window after
// the update checks; the sends go through AppState::sendRequested like every list send,
// which queues them, logs them and stamps each site's last ping.
class ChangedSitesSender final : public QObject {
    Q_OBJECT
public:
    ChangedSitesSender(AppState& state, UpdateCheckController& checks, QWidget* window);

    // The command: asks, naming how many sites and which, then sends each changed site
    // with its own servers; tells the user when no site has changed.
    void PingChangedSites();
    // Sends every changed site that has a server to ping, without asking; the sites sent.
    std::vector<SiteRecord> SendChangedSites();

    // The clock of the schedule and the spread of a run that came due while the program
    // was off (seconds, 0 to 60; random by default); tests fix both before StartSchedule.
    void SetClock(std::function<QDateTime()> now, std::function<int()> start_spread_s);
    // Starts the schedule of the settings, once the state store is open: its first run is
    // the one the last program stored, see FirstScheduledRun. Before this the settings
    // start nothing.
    void StartSchedule();

    // Starts the update check the schedule starts, as if its time had come (tests, and
    // the timer); false when it did not start (a check runs, the window closes).
    bool RunScheduledCheckNow();
    // The period of the schedule in milliseconds when it runs, else 0.
    int ScheduleIntervalMs() const;
    // Milliseconds until the next scheduled run, -1 when none is due.
    int MsUntilScheduledRun() const;

signals:
    // Sites were sent by the schedule, with their titles; where there is a tray, its icon
    // says so too.
    void changedSitesPinged(const QStringList& titles);

private:
    void FollowSettings();
    // Sets the next run at (Unix seconds), stores it and shows it.
    void ScheduleRunAt(std::int64_t at);
    void ScheduledTimeCame();
    std::int64_t NowUnix() const;
    void CheckingChanged();
    void AutoPingAfterCheck();
    void Notify(const std::vector<SiteRecord>& sent);

    AppState& state_;
    UpdateCheckController& checks_;
    QWidget* window_;
    // Single shot, aimed at the next run.
    QTimer* autoCheckTimer;
    std::function<QDateTime()> now_;
    std::function<int()> start_spread_s_;
    bool schedule_started_ = false;
    int period_s_ = 0;  // 0: no schedule
    // The run under way was started by the schedule: its end may ping.
    bool scheduled_run_ = false;
};

}  // namespace zq
