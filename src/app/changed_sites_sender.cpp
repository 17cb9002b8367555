/*
 * Finds the sites changed since their last ping, sends them on the user's command or after a
 * scheduled check, and runs that schedule. DrawChangedSites draws servers for each changed site.
 * Announce then emits plain send requests when no state store is open, otherwise an announcement
 * plan of pings, IndexNow and hub tasks. The tool bar's watch controls and AppState's watch
 * settings follow each other through signals. One single-shot timer drives the schedule:
 * StartSchedule arms it from the stored next run and FollowSettings rearms it on a setting change.
 * Each timeout stores the next run and starts a check; when that check ends, the changed sites are
 * sent if auto ping is on.
 */
#include "app/changed_sites_sender.h"

#include <QAction>
#include <QDateTime>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "announce/announce_plan.h"
#include "app/app_icons.h"
#include "app/app_state.h"
#include "app/desktop_integration.h"
#include "app/page_widgets.h"
#include "app/qt_text.h"
#include "app/update_check_controller.h"
#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "platform/code_page.h"
#include "state/feed_state.h"
#include "update_check/changed_sites.h"
#include "update_check/dates.h"

namespace zq {
namespace {

// The spin box's top value: one day in minutes.
constexpr int kMaxAutoCheckMinutes = 24 * 60;

// A changed site with the servers drawn for it.
struct SiteSend {
    SiteRecord site;
    std::string servers;
};

std::vector<SiteSend> DrawChangedSites(const AppState& state) {
    // The draw count is 0 while the list-send page has not provided listDrawCount.
    const int draw_count = state.listDrawCount ? state.listDrawCount() : 0;
    std::vector<SiteSend> sends;
    // Each changed site is moved into its SiteSend; the servers come from the common list, its
    // personal list and a draw from the selected list.
    for (SiteRecord& site : ChangedSites(state.allSites, CurrentYear(), state.EntryNewsOrNull())) {
        std::string servers = state.DrawPingTargets(site.Url, draw_count).Servers();
        // A site with no server to ping is left changed, so it shows until it can be sent.
        if (ServerLines(servers).empty()) continue;
        sends.push_back({std::move(site), std::move(servers)});
    }
    return sends;
}

// Queues the announcements of a send of the changed sites: the update pings of the sites
// drawn, and for every site what its IndexNow endpoint and its feed's hubs are still owed.
void Announce(AppState& state, const std::vector<SiteSend>& sends) {
    if (!state.stateStore) {
        for (const SiteSend& send : sends)
            emit state.sendRequested(send.site.Url, send.site.Title, send.servers);
        return;
    }
    // For each drawn site URL, its non-blank server lines with wide spaces trimmed.
    std::map<std::string, std::vector<std::string>> servers_of;
    for (const SiteSend& send : sends) {
        std::vector<std::string>& servers = servers_of[send.site.Url];
        for (const std::string& line : ServerLines(send.servers))
            if (!TrimWide(line).empty()) servers.push_back(TrimWide(line));
    }
    std::vector<SiteToAnnounce> sites;
    // Every catalogued site goes into the plan, drawn or not; a site with no draw keeps empty ping
    // servers.
    for (int i = 0; i < state.allSites.Count(); ++i) {
        const SiteRecord site = ParseSiteLine(state.allSites.GetView(i));
        // The two empty members are the ping servers and the edited entries, filled just below.
        SiteToAnnounce to{site.Title, site.Url, site.RssUrl, {}, {}};
        if (const auto found = servers_of.find(site.Url); found != servers_of.end())
            to.ping_servers = found->second;
        if (const auto found = state.editedEntries.find(site.Url); found != state.editedEntries.end())
            for (const FeedEntry& e : found->second) to.edited.push_back({e.link, e.title, e.id});
        sites.push_back(std::move(to));
    }
    // Edited entries are handed over once, then forgotten whether or not the plan queues anything
    // for them.
    state.editedEntries.clear();
    // The servers of the common, selected and personal lists, given to the planner as one set.
    const std::unordered_set<std::string> listed = ListedPingServers(
        state.commonServers ? state.commonServers() : std::string(),
        state.selectedServers ? state.selectedServers() : std::string(), state.personalPings);
    const AnnouncePlan plan = PlanAnnouncements(
        *state.stateStore, sites, static_cast<std::int64_t>(std::time(nullptr)), false, &listed);
    // Each site with a ping task, listed once, then the sites the plan reports as already pinged.
    // The announce request stamps the last ping of every site in this list.
    std::vector<std::string> pinged;
    for (const AnnounceTask& task : plan.tasks)
        if (task.channel == AnnounceChannel::Ping &&
            std::find(pinged.begin(), pinged.end(), task.site_url) == pinged.end())
            pinged.push_back(task.site_url);
    pinged.insert(pinged.end(), plan.already_pinged.begin(), plan.already_pinged.end());
    const std::vector<std::string> lines = PlanQueueLines(plan);
    // Nothing is emitted when the plan yields neither queue lines nor pinged sites.
    if (!lines.empty() || !pinged.empty()) emit state.announceRequested(lines, pinged);
}

std::vector<SiteRecord> SitesOf(const std::vector<SiteSend>& sends) {
    std::vector<SiteRecord> sites;
    for (const SiteSend& send : sends) sites.push_back(send.site);
    return sites;
}

// A checkable tool bar action owned by bar, with the hint as text and tooltip; the caller adds its
// button.
QAction* NewCheckAction(QToolBar* bar, const char* name, AppIcon icon, const QString& hint) {
    auto* action = new QAction(LoadAppIcon(icon, bar->style()), hint, bar);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    action->setCheckable(true);
    return action;
}

}  // namespace

std::string ChangeReason(const SiteRecord& site, int current_year, const EntryNews* news) {
    switch (SiteChangeState(site, current_year, news)) {
        case ChangeState::Unchanged:
            return {};
        case ChangeState::NewEntries: {
            // With five new entries titled A to E, the result is "新しい記事 5件: A、B、C…": at most three
            // titles, then an ellipsis.
            const auto& entries = news->pending.at(SiteKey(site.Url));
            constexpr size_t kTitlesShown = 3;
            std::string titles;
            for (size_t i = 0; i < entries.size() && i < kTitlesShown; ++i)
                titles += (i ? Sjis("、") : std::string()) + entries[i].title;
            if (entries.size() > kTitlesShown) titles += Sjis("…");
            return Sjis("新しい記事 ") + std::to_string(entries.size()) + Sjis("件: ") + titles;
        }
        case ChangeState::NeverPinged:
            return Sjis("まだPingを送信していない更新があります（最終更新日 ") + site.LastUpdate + Sjis("）");
        case ChangeState::UpdatedSincePing:
            return Sjis("最終更新日 ") + site.LastUpdate + Sjis(" が最終Ping送信日 ") + site.LastPing +
                   Sjis(" より新しいサイトです");
    }
    return {};
}

void KeepChangedSites(LightStrings& shown, int current_year, const EntryNews* news) {
    // Runs from the last row down, so deleting row i never shifts a row still to be visited.
    for (int i = shown.Count() - 1; i >= 0; --i)
        if (!SiteChanged(ParseSiteLine(shown.GetView(i)), current_year, news)) shown.Delete(i);
}

std::string ChangedSiteNames(const std::vector<SiteRecord>& sites, int shown) {
    std::string names;
    const int count = static_cast<int>(sites.size());
    // With its URL: two sites may carry one feed title.
    for (int i = 0; i < count && i < shown; ++i) {
        const SiteRecord& site = sites[static_cast<size_t>(i)];
        names += "\r\n[" + site.Title + "] " + site.Url;
    }
    // With five sites and shown 3, three lines follow, then "…他2件". Each line starts with CR LF,
    // the first one too.
    if (count > shown) names += "\r\n" + Sjis("…他") + std::to_string(count - shown) + Sjis("件");
    return names;
}

QString ScheduledTimeText(const QDateTime& at, const QDateTime& now) {
    // The time alone on the same day; on any other day the month and day come before it.
    if (at.date() == now.date()) return at.toString(QStringLiteral("H:mm"));
    return at.toString(QStringLiteral("M/d H:mm"));
}

std::int64_t FirstScheduledRun(std::int64_t stored, std::int64_t now, std::int64_t period_s, int spread_s) {
    // No stored run (0 or less): one full period from now.
    if (stored <= 0) return now + period_s;
    // A run stored in the past was missed while the program was closed: it is due after the start
    // spread only, 0 to 60 seconds.
    if (stored <= now) return now + spread_s;
    // A future stored run is kept unless a shorter period now ends sooner: with period 900 s and a
    // run stored 3000 s ahead, the run is 900 s from now.
    return std::min(stored, now + period_s);
}

WatchControls AddWatchControls(QToolBar* bar, AppState& state) {
    // Value-initialised, so any control not made stays null.
    WatchControls controls{};
    controls.changedOnlyAction = NewCheckAction(bar, "changedOnlyAction", AppIcon::ChangedSite,
                                                QStringLiteral("更新されたサイトのみ表示"));
    AddActionButton(bar, "changedOnlyButton", controls.changedOnlyAction);

    QSpinBox* spin = controls.autoCheckMinutesSpin = new QSpinBox(bar);
    spin->setObjectName(QStringLiteral("autoCheckMinutesSpin"));
    // At 0 the box shows the special text instead of a number.
    spin->setRange(0, kMaxAutoCheckMinutes);
    // The arrows move in steps of the shortest period: 0, 15, 30 and so on.
    spin->setSingleStep(AppState::kMinAutoCheckMinutes);
    spin->setSpecialValueText(QStringLiteral("自動チェックなし"));
    spin->setSuffix(QStringLiteral("分ごとに自動チェック"));
    // The setting follows the spin box only once a number is complete: typed digit by
    // digit, "30" would pass through 3, which becomes 15.
    spin->setKeyboardTracking(false);
    const QString hint = QStringLiteral(
        "すべてのサイトの更新状況を自動でチェックする間隔（分、15分以上、0で自動チェックなし）");
    spin->setToolTip(hint);
    spin->setAccessibleName(hint);
    spin->setValue(state.AutoCheckMinutes());
    bar->addWidget(spin);

    QLabel* next = controls.nextAutoCheckLabel = new QLabel(bar);
    next->setObjectName(QStringLiteral("nextAutoCheckLabel"));
    next->setToolTip(QStringLiteral("次の自動チェックの予定時刻"));
    next->setAccessibleName(next->toolTip());
    next->setContentsMargins(4, 0, 4, 0);
    bar->addWidget(next);
    // Shows "次回 " and the time of the next check, or nothing while none is scheduled.
    const auto show_next = [&state, next] {
        const QDateTime at = state.NextAutoCheck();
        next->setText(at.isValid()
                          ? QStringLiteral("次回 ") + ScheduledTimeText(at, QDateTime::currentDateTime())
                          : QString());
    };
    show_next();
    // The label is the connection's context, so the update stops once the label is destroyed.
    QObject::connect(&state, &AppState::nextAutoCheckChanged, next, show_next);

    controls.autoPingChangedAction =
        NewCheckAction(bar, "autoPingChangedAction", AppIcon::SendChanged,
                       QStringLiteral("自動チェックの後、更新されたサイトに自動でPing送信"));
    AddActionButton(bar, "autoPingChangedButton", controls.autoPingChangedAction);
    controls.autoPingChangedAction->setChecked(state.AutoPingChanged());

    // The setter may change the value (5 becomes 15) and then emits watchSettingsChanged, which
    // writes the kept value back below.
    QObject::connect(spin, &QSpinBox::valueChanged, &state,
                     [&state](int minutes) { state.SetAutoCheckMinutes(minutes); });
    QObject::connect(controls.autoPingChangedAction, &QAction::toggled, &state,
                     [&state](bool on) { state.SetAutoPingChanged(on); });
    // The signal blockers keep that write-back from firing valueChanged and toggled, which would
    // call the setters again.
    QObject::connect(&state, &AppState::watchSettingsChanged, spin, [&state, controls] {
        // The spin box shows the kept value: a typed 5 becomes the shortest period.
        const QSignalBlocker quiet_spin(controls.autoCheckMinutesSpin);
        controls.autoCheckMinutesSpin->setValue(state.AutoCheckMinutes());
        const QSignalBlocker quiet_action(controls.autoPingChangedAction);
        controls.autoPingChangedAction->setChecked(state.AutoPingChanged());
    });
    return controls;
}

// ---- The sender ----

ChangedSitesSender::ChangedSitesSender(AppState& state, UpdateCheckController& checks, QWidget* window)
    : QObject(window), state_(state), checks_(checks), window_(window) {
    setObjectName(QStringLiteral("changedSitesSender"));
    autoCheckTimer = new QTimer(this);
    autoCheckTimer->setObjectName(QStringLiteral("autoCheckTimer"));
    // Single shot: each run rearms it through ScheduleRunAt, with the wait worked out again each
    // time.
    autoCheckTimer->setSingleShot(true);
    connect(autoCheckTimer, &QTimer::timeout, this, &ChangedSitesSender::ScheduledTimeCame);
    // The real clock by default; SetClock replaces this and the start spread.
    now_ = [] { return QDateTime::currentDateTime(); };
    // Within a minute: many copies started by one login (or one image) do not all ask
    // the same servers in the same second.
    start_spread_s_ = [] { return RandomBelow(61); };
    // FollowSettings does nothing until StartSchedule has run, so this first call arms no timer.
    connect(&state_, &AppState::watchSettingsChanged, this, &ChangedSitesSender::FollowSettings);
    connect(&checks_, &UpdateCheckController::checkingChanged, this, &ChangedSitesSender::CheckingChanged);
    // Connected only if the action already exists when the sender is made.
    if (state_.actions.pingChangedSites)
        connect(state_.actions.pingChangedSites, &QAction::triggered, this,
                &ChangedSitesSender::PingChangedSites);
    FollowSettings();
}

void ChangedSitesSender::PingChangedSites() {
    const std::vector<SiteRecord> changed =
        ChangedSites(state_.allSites, CurrentYear(), state_.EntryNewsOrNull());
    // Stops with the message when no site has changed.
    if (!ShowErrorUnless(Sjis("更新されたサイトはありません"), !changed.empty())) return;
    const std::vector<SiteSend> sends = DrawChangedSites(state_);
    // Changed sites exist, but none drew a server.
    if (!ShowErrorUnless(NoServersMessage(false), !sends.empty())) return;
    // pings counts every server line of every site, while servers counts distinct lines. Two sites
    // that both draw s1 and s2 give 4 pings to 2 servers.
    int pings = 0;
    std::set<std::string> servers;
    for (const SiteSend& send : sends) {
        const std::vector<std::string> lines = ServerLines(send.servers);
        pings += static_cast<int>(lines.size());
        servers.insert(lines.begin(), lines.end());
    }
    if (UserDeclines(Sjis("更新されたサイト ") + std::to_string(sends.size()) +
                     Sjis("件にPing送信を開始します") + "\r\n" + ChangedSiteNames(SitesOf(sends)) +
                     PingCountLine(pings, static_cast<int>(servers.size()), static_cast<int>(sends.size()))))
        return;
    // Sent only once the user has confirmed the count.
    Announce(state_, sends);
}

// Unlike PingChangedSites it asks nothing and shows no error; the automatic run uses it.
std::vector<SiteRecord> ChangedSitesSender::SendChangedSites() {
    // Drawn for all before the first send: each send stamps its site, which changes the
    // list the sites come from.
    const std::vector<SiteSend> sends = DrawChangedSites(state_);
    Announce(state_, sends);
    return SitesOf(sends);
}

// ---- The schedule ----

void ChangedSitesSender::SetClock(std::function<QDateTime()> now, std::function<int()> start_spread_s) {
    now_ = std::move(now);
    start_spread_s_ = std::move(start_spread_s);
}

std::int64_t ChangedSitesSender::NowUnix() const {
    return now_().toSecsSinceEpoch();
}

int ChangedSitesSender::ScheduleIntervalMs() const {
    // The period in milliseconds; 0 while the schedule is off.
    return period_s_ * 1000;
}

int ChangedSitesSender::MsUntilScheduledRun() const {
    // -1 when no run is pending.
    return autoCheckTimer->isActive() ? autoCheckTimer->remainingTime() : -1;
}

void ChangedSitesSender::StartSchedule() {
    // Marked as started even when the schedule is off, so a later setting change can arm it
    // through FollowSettings.
    schedule_started_ = true;
    const int minutes = state_.AutoCheckMinutes();
    if (minutes <= 0) return;
    period_s_ = minutes * 60;
    const std::int64_t stored = state_.stateStore ? state::NextScheduledRun(*state_.stateStore) : 0;
    // The spread is clamped to 0 to 60 seconds, whatever the spread function returns.
    ScheduleRunAt(FirstScheduledRun(stored, NowUnix(), period_s_, std::clamp(start_spread_s_(), 0, 60)));
}

void ChangedSitesSender::FollowSettings() {
    if (!schedule_started_) return;
    const int minutes = state_.AutoCheckMinutes();
    if (minutes <= 0) {
        period_s_ = 0;
        autoCheckTimer->stop();
        // Storing 0 makes the next start see no stored run.
        if (state_.stateStore) state::SaveNextScheduledRun(*state_.stateStore, 0);
        state_.SetNextAutoCheck(QDateTime());
        return;
    }
    // Setting the same period again does not push the next check further away.
    if (autoCheckTimer->isActive() && period_s_ == minutes * 60) return;
    period_s_ = minutes * 60;
    ScheduleRunAt(NowUnix() + period_s_);
}

void ChangedSitesSender::ScheduleRunAt(std::int64_t at) {
    // A time already past gives a wait of 0, and the timer fires on a coming turn of the event
    // loop.
    const std::int64_t wait_s = std::max<std::int64_t>(0, at - NowUnix());
    // The wait is capped at one day, 86,400,000 ms, which fits the timer's int. The longest period
    // allowed is one day.
    autoCheckTimer->start(static_cast<int>(std::min<std::int64_t>(wait_s, 24 * 3600) * 1000));
    if (state_.stateStore) state::SaveNextScheduledRun(*state_.stateStore, at);
    // The stored and shown time is the target itself, not the capped wait.
    state_.SetNextAutoCheck(QDateTime::fromSecsSinceEpoch(at));
}

void ChangedSitesSender::ScheduledTimeCame() {
    // A timeout left over after the schedule was turned off runs nothing.
    if (period_s_ <= 0) return;
    // The next run is kept before this one starts: a program closed during the run
    // does not run it again at its next start.
    ScheduleRunAt(NowUnix() + period_s_);
    // Runs the check even if it then fails to start; the next run is already stored.
    RunScheduledCheckNow();
}

bool ChangedSitesSender::RunScheduledCheckNow() {
    // No check while the window closes, or when the update check will not start.
    if (checks_.Closing() || !checks_.StartUpdateCheck(true)) return false;
    // Marks the check under way as the scheduled one; CheckingChanged acts only on that check's
    // end.
    scheduled_run_ = true;
    return true;
}

void ChangedSitesSender::CheckingChanged() {
    // Acts only when a scheduled check was started and the checking flag has fallen.
    if (!scheduled_run_ || state_.checking) return;
    scheduled_run_ = false;
    // The run's last step is still on the stack, its thread waiting for it: the sends
    // come from a later turn of the event loop.
    QTimer::singleShot(0, this, &ChangedSitesSender::AutoPingAfterCheck);
}

void ChangedSitesSender::AutoPingAfterCheck() {
    // A window closing has ended its sender for good: nothing may be queued now.
    if (!state_.AutoPingChanged() || checks_.Closing()) return;
    const std::vector<SiteRecord> sent = SendChangedSites();
    // Nothing sent: no tray message and no signal.
    if (sent.empty()) return;
    QStringList titles;
    for (const SiteRecord& site : sent) titles.append(FromCp932(site.Title));
    Notify(sent);
    emit changedSitesPinged(titles);
}

void ChangedSitesSender::Notify(const std::vector<SiteRecord>& sent) {
    // The tray comes from the window's DesktopIntegration child. With no such child, no tray, or
    // no message support, nothing is shown.
    const auto* desktop = window_->findChild<DesktopIntegration*>();
    QSystemTrayIcon* tray = desktop ? desktop->TrayIcon() : nullptr;
    if (!tray || !QSystemTrayIcon::supportsMessages()) return;
    tray->showMessage(QStringLiteral("更新されたサイトにPing送信しました"),
                      FromCp932(ChangedSiteNames(sent)).trimmed(), QSystemTrayIcon::Information);
}

}  // namespace zq
