#pragma once

// The loop from the update check to the list send: which sites changed since their last
// ping, the command that pings exactly those, and the schedule that checks every site
// now and then and may ping the changed ones on its own.

#include <QObject>
#include <QStringList>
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

    // Starts the update check the schedule starts, as if its time had come (tests, and
    // the timer); false when it did not start (a check runs, the window closes).
    bool RunScheduledCheckNow();
    // The period of the schedule in milliseconds when it runs, else 0.
    int ScheduleIntervalMs() const;

signals:
    // Sites were sent by the schedule, with their titles; where there is a tray, its icon
    // says so too.
    void changedSitesPinged(const QStringList& titles);

private:
    void FollowSettings();
    void CheckingChanged();
    void AutoPingAfterCheck();
    void Notify(const std::vector<SiteRecord>& sent);

    AppState& state_;
    UpdateCheckController& checks_;
    QWidget* window_;
    QTimer* autoCheckTimer;
    // The run under way was started by the schedule: its end may ping.
    bool scheduled_run_ = false;
};

}  // namespace zq
