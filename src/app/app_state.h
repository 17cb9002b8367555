#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "core/text/light_strings.h"
#include "ping/ping_targets.h"
#include "state/feed_state.h"
#include "state/server_records.h"
#include "update_check/changed_sites.h"
#include "update_check/update_checker.h"

class QAction;

namespace zq {

// The window's action list: every command whose state follows the running flags. The
// main window makes them, enables them from the flags and runs the ones that act on the
// shared workers; pages put them on their tool bars and run their own commands from the
// others.
struct WindowActions {
    QAction* stopSending = nullptr;       // cuts the ping under way
    QAction* abortSending = nullptr;      // empties the queue and ends the sender
    QAction* checkAllSites = nullptr;     // update check of every site
    QAction* abortCheck = nullptr;        // ends the update check
    QAction* sendSingle = nullptr;        // the single-send page's send
    QAction* sendSelectedSite = nullptr;  // the list-send page's send
    QAction* pingChangedSites = nullptr;  // the list send of every changed site
};

// What the pages of the main window share. The main window makes it before the pages
// and gives it to each; a page reaches shared data, and whatever another page holds,
// only through it, never through another page's widgets. The data is used on the main
// thread only, except the two running flags.
class AppState final : public QObject {
    Q_OBJECT
public:
    // The catalogue holds every site, the personal ping lists and the category tree; the
    // two server lists live in the ping-lists page's editors and join it when it is saved.
    Catalogue catalogue;
    LightStrings& allSites = catalogue.all_sites;
    LightStrings& personalPings = catalogue.personal_pings;
    // The sites of the selected category: the rows of the list-send page's site list.
    LightStrings shownSites{"\t"};
    // The ping queue: the rows of the send-log page's queue view. The lines under way
    // stay at its top, marked, until their verdict (ping/ping_queue).
    LightStrings pingQueue{"\t"};

    // The data folder, with a trailing '/', and the catalogue file's name in it.
    std::string dataFolder;
    std::string catalogueFileName = kDefaultCatalogueFileName;
    std::string CataloguePath() const { return dataFolder + catalogueFileName; }

    // Running flags. The ping sender lowers `sending` from its own thread and the update
    // check lowers `checking` in its last main-thread step; whoever starts a worker raises
    // its flag on the main thread, and the main thread reads both.
    std::atomic<bool> sending{false};
    std::atomic<bool> checking{false};

    // Sites the check of every site probes at once (a setting may change it).
    int checkWorkers = kDefaultCheckWorkers;
    // The state database (validators, entries seen, announcements), opened at start-up by
    // the main window; null before.
    state::StateStore* stateStore = nullptr;
    // What the store knows of the sites' entries, for the changed marks, the filter and
    // the sends: reloaded after every check and every send.
    EntryNews entryNews;
    const EntryNews* EntryNewsOrNull() const { return stateStore ? &entryNews : nullptr; }
    void ReloadEntryNews();
    // The entries the last check of every site found edited, by site URL: the next send of
    // the changed sites gives them to IndexNow and the hubs, then forgets them.
    std::map<std::string, std::vector<FeedEntry>> editedEntries;
    // Pings under way at once, each to another server (a setting may change it); 1 sends
    // one after another.
    int pingsAtOnce = 8;
    // Each ping server's record by URL, as the state database keeps it; every verdict of
    // the sender updates it (and emits serverRecordsChanged).
    std::unordered_map<std::string, state::ServerRecord> serverRecords;
    // Writes the catalogue file now (the previous one is kept as the backup); false with
    // the reason. The main window answers it.
    std::function<bool(std::string* error)> saveCatalogue;
    // Checks the catalogued site url now, off the main thread: its HEAD date and last
    // update are written back, a site without feed URL gets an error box. ended runs on
    // the main thread when the check is over, unless context (may be null) was destroyed.
    // The main window answers it.
    std::function<void(const std::string& url, QObject* context, std::function<void()> ended)> checkSite;

    // Sites whose feed could not be read at their last check, by Url, with the reason
    // (CP932): the site list marks them. Each check of a site sets or clears its entry.
    std::map<std::string, std::string> checkFailures;
    // How many sites the last check of every site could not read (shown at its end).
    int lastRunFailedCount = 0;
    // Feeds that have failed every check for more than a day, by state::FeedKey of site
    // and feed URL: the site list marks them with the reason. Reloaded from the store at
    // start-up and after every check.
    std::unordered_map<std::string, state::FailingFeed> lastingFailures;
    static constexpr std::int64_t kLastingFailureS = 24 * 3600;
    void ReloadLastingFailures();

    WindowActions actions;

    // The watch over changed sites, both off by default: the update check of every site
    // every autoCheckMinutes minutes while the program runs (0: never; otherwise at least
    // kMinAutoCheckMinutes), and with autoPingChanged the list send of the changed sites
    // after each such check. The setters keep the rule and tell whoever shows or runs them.
    static constexpr int kMinAutoCheckMinutes = 15;
    int AutoCheckMinutes() const { return autoCheckMinutes; }
    void SetAutoCheckMinutes(int minutes);
    bool AutoPingChanged() const { return autoPingChanged; }
    void SetAutoPingChanged(bool on);
    // When the schedule's next check of every site is due; invalid while none is. The
    // schedule sets it, the controls that show it follow.
    QDateTime NextAutoCheck() const { return nextAutoCheck; }
    void SetNextAutoCheck(const QDateTime& at);
    // The list-send page's draw count, which every list send uses; that page answers it.
    std::function<int()> listDrawCount;

    // The two ping-server lists (CP932, CR LF lines) as the ping-lists page holds them;
    // that page answers these.
    std::function<std::string()> commonServers;
    std::function<std::string()> selectedServers;

    // The servers to ping for site_url: the common list, the site's personal list and a
    // random draw of draw_count servers from the selected list.
    PingTargets DrawPingTargets(const std::string& site_url, int draw_count) const;

signals:
    // Requests a page makes of the window.
    // Queue one ping per line of servers for the site, start the sender unless one runs,
    // show the send log and stamp the site's last ping.
    void sendRequested(const std::string& site_url, const std::string& site_name, const std::string& servers);
    // Queue the announcements (queue lines of every channel), start the sender unless one
    // runs, show the send log; each site of pinged_sites has its new entries recorded as
    // pinged and its last ping stamped, as a send of it does.
    void announceRequested(const std::vector<std::string>& lines,
                           const std::vector<std::string>& pinged_sites);
    void aboutRequested();
    // Open the registration dialog for a new site, or filled with a catalogued site (its
    // nine-field line) for editing.
    void newSiteRequested();
    void siteEditRequested(const std::string& site_line);

    // News between pages.
    // A draw made for a list send: the single-send page ticks those servers.
    void serversDrawn(const std::vector<std::string>& drawn);
    // A catalogued site goes to the single-send page, which shows it with its servers.
    void siteTransferred(const QString& url, const QString& title);
    // Site lines changed outside the list-send page (a last-ping stamp, the update
    // check): the site list shows them again, keeping the selected site selected.
    void sitesChanged();
    // A server list was edited: the single-send check lists follow it, after a short
    // pause in typing when typed is set (the user's keys), else at once.
    void serverListsEdited(bool typed);
    // A server's record changed: the places that show records follow.
    void serverRecordsChanged();
    // AutoCheckMinutes or AutoPingChanged was set.
    void watchSettingsChanged();
    // NextAutoCheck changed.
    void nextAutoCheckChanged();
    // Categories were added, deleted, moved or loaded: the registration dialog's category
    // box follows.
    void categoriesChanged();

private:
    int autoCheckMinutes = 0;
    bool autoPingChanged = false;
    QDateTime nextAutoCheck;
};

// The confirmation's line that says how many servers a send will ping.
std::string ServerCountLine(int count);
// The same for a send of several sites: how many pings go out, to how many servers, for
// how many sites ("Ping送信: 4件 (送信先 2件 × サイト 2件)").
std::string PingCountLine(int pings, int servers, int sites);
// Why a send with no server to ping does not start: nothing is ticked, or (listed false)
// there is no server at all, so the user is sent to the page where servers are typed.
std::string NoServersMessage(bool listed);

}  // namespace zq
