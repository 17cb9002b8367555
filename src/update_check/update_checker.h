#pragma once

// The background update check of the whole catalogue, and the check of one site away
// from the main thread. Neither touches a window or a list itself: every read and write
// of the site list, every status text and the end of a run go through UpdateCheckHost,
// inside steps that run on the main thread while the worker waits.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "update_check/site_probe.h"

namespace zq {

namespace state {
class StateStore;
struct FeedState;
}  // namespace state
class LightStrings;

// How far the check of every site has come.
struct CheckProgress {
    int total = 0;    // sites of the run (those with a Url when it started)
    int done = 0;     // sites whose check is over: probed, skipped, or failed
    int updated = 0;  // of those, sites whose last update changed (a newer entry was found)
};

// What the checks need of the main window. Every call but RunOnMainThread and
// ApplicationTerminating is made from inside a step passed to RunOnMainThread.
class UpdateCheckHost {
public:
    virtual ~UpdateCheckHost() = default;
    // Runs step on the main thread and returns once it has run. Steps of several
    // workers may be waiting at once; they must run one after another.
    virtual void RunOnMainThread(const std::function<void()>& step) = 0;
    virtual bool ApplicationTerminating() = 0;

    // The list of all sites, one site line per item.
    virtual LightStrings& AllSites() = 0;
    // Line index of AllSites was rewritten: the site view follows (it may gather many
    // such calls into one refresh).
    virtual void SiteLineChanged(int index) = 0;
    // The check of the site url ended: failure says why its feed could not be read (in
    // words, CP932), the empty text that it was read or needed no reading. The window
    // marks the sites that failed; the default keeps nothing.
    virtual void SiteChecked(const std::string& url, const std::string& failure);
    // Shows text in the status bar; the empty text clears it.
    virtual void ShowStatus(const std::string& text) = 0;
    // The check of every site: once when the run has counted its sites, then after each
    // site. Single-site checks never call it.
    virtual void ProgressChanged(const CheckProgress&) {}
    // The stamp of the current local time, "yyyy/mm/dd hh:mm:ss".
    virtual std::string NowStamp() = 0;
    // Something the user should hear of a site's feed (it moved for good, it is gone, a
    // server asked for a wait), as one line of text.
    virtual void FeedNotice(const std::string& site_url, const std::string& text) {
        (void)site_url;
        (void)text;
    }
    // The check has ended and touches nothing of the window any more: lower the running
    // flag (raised by whoever started the check, before it started) or enable the
    // button again.
    virtual void CheckEnded() = 0;
};

inline constexpr int kDefaultCheckWorkers = 64;

// The memory that the feeds being read and parsed may take at once, across every check of
// the program together, however many workers read: bytes of bodies and what reading them
// takes (see BudgetShare).
inline constexpr std::size_t kCheckMemoryBytes = 192u << 20;
ByteBudget& CheckMemoryBudget();

struct UpdateCheckOptions {
    // Sites probed at once; 1 keeps the catalogue order exactly. Never more than one
    // request at a time goes to one server, so many workers cost a server nothing.
    int workers = kDefaultCheckWorkers;
    int host_pause_ms = 100;                 // between the end of one request to a server and the next
    HttpPerformer perform;                   // empty: our HTTP client (one per worker)
    std::function<double()> now;             // the current local date-time value; empty: the clock
    std::function<std::int64_t()> now_unix;  // the same moment in Unix seconds; empty: the clock
    // Hears each feed the run reads (worker thread), e.g. to keep the hubs it names.
    decltype(ProbeEnv::feed_read) feed_read = {};
    // Where validators, failures, servers' waits and entries are kept. Without one every
    // request is unconditional and nothing is remembered.
    state::StateStore* store = nullptr;
    // A run of the schedule: feeds that back off after failures, are gone (410) or are
    // still fresh by the server's own cache rules are left alone. A check the user asks
    // for tries them all, but never a server before the wait it asked for.
    bool scheduled = false;
    // Shared by the workers for the feeds they read; null: each body is only held to the
    // size limit.
    ByteBudget* memory = &CheckMemoryBudget();
};

// What a check found in the feeds of the sites whose feeds it read, by site URL.
struct SiteEntryChanges {
    std::vector<FeedEntry> added;
    std::vector<FeedEntry> edited;
};

// The status texts of the run: "[" stamp "]:" "CheckHEAD... " title, and the same with
// "CheckRSS... ".
std::string CheckHeadStatus(const std::string& stamp, const std::string& title);
std::string CheckFeedStatus(const std::string& stamp, const std::string& title);

// Checks every site that is in the catalogue when the run starts. Sites are found again
// by Url for every read and write, and a write stores only the field its step probed
// into the line as it is then: an edit made meanwhile stays, a deleted site is skipped,
// and sites added during the run wait for the next run.
//
// The owner keeps the object until the run has ended (Join), so Abort can never touch a
// freed checker or request.
class UpdateChecker final {
public:
    UpdateChecker(UpdateCheckHost& host, UpdateCheckOptions options);  // starts at once
    ~UpdateChecker();                                                  // aborts and joins
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Any thread, any time: cuts every request in progress and ends the run within about
    // 100 ms. A feed cut in its middle is still judged on the part read.
    void Abort();
    bool Aborted() const { return aborted_.load(); }
    // Waits for the run to end. The caller must keep serving RunOnMainThread steps
    // meanwhile, or call it only once CheckEnded was called.
    void Join();

    // Requests made so far (for benchmarks and tests).
    int RequestCount() const { return requests_.load(); }
    // New and edited entries by site URL; complete once the run has ended.
    std::map<std::string, SiteEntryChanges> EntryChanges() const;

private:
    struct Scheduler;
    struct FeedBook;
    struct Target {
        int index;  // line index when the run started, the first place to look
        std::string url;
    };

    void Run();
    std::vector<std::string> CopyAllLines();  // the catalogue as the run starts
    void Work();
    // Returns the number of requests made for the site.
    int CheckSite(const Target& target, const HttpPerformer& perform);
    bool StopWanted();
    // Writes what the check of site learnt into the store and the run's book.
    void Remember(const SiteRecord& site, state::FeedState feed, const SiteProbeResult& result,
                  std::int64_t now_unix, double now_local);
    // Finds target's line again (main thread); -1 when the site has left the catalogue.
    int FindLine(const Target& target);
    // Counts a site as done and tells the host (main thread).
    void SiteDone(bool updated);

    UpdateCheckHost& host_;
    const UpdateCheckOptions options_;
    std::atomic<bool> aborted_{false};
    std::atomic<int> requests_{0};
    // Touched only inside main-thread steps, which run one after another.
    CheckProgress progress_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<FeedBook> book_;
    std::thread thread_;
};

// The check of one site, as the check button and the registration ask for it (see
// CheckOneSite). Runs on its own thread so the window keeps working; a site without feed
// URL shows "RSSURLが設定されていません". CheckEnded is called at the end.
class SingleSiteCheck final {
public:
    SingleSiteCheck(UpdateCheckHost& host, std::string url, UpdateCheckOptions options = {});
    ~SingleSiteCheck();  // cuts and joins
    SingleSiteCheck(const SingleSiteCheck&) = delete;
    SingleSiteCheck& operator=(const SingleSiteCheck&) = delete;

    void Abort() { aborted_ = true; }
    void Join();

private:
    void Run();

    UpdateCheckHost& host_;
    const std::string url_;
    const UpdateCheckOptions options_;
    std::atomic<bool> aborted_{false};
    std::thread thread_;
};

// The check of one site on the calling thread, for callers that already run off the main
// thread: the site is found by Url in host's list (on the main thread), its feed is fetched
// as the check of every site fetches it (one conditional request, never before a wait its
// server asked for) and read whatever its last ping says, and the dates it gave are written
// back. A site without feed URL gets the missing feed URL error. Given a store, the feed's
// validators, failures, moves and entries are kept there as the check of every site keeps
// them (now_unix: the moment, in Unix seconds), so a new post found here is new by its id,
// and one already known stays known.
void CheckOneSite(UpdateCheckHost& host, const std::string& url, const ProbeEnv& env,
                  state::StateStore* store = nullptr, std::int64_t now_unix = 0);

// The registration's part: remembers the entries of the feed its site check read (see
// DateCheckedFeed) for record, when that feed is record's, as a check would. A site
// registered again keeps what was known of its entries, so nothing old becomes new; a site
// seen for the first time takes its baseline, with its one ping when never_pinged (judged
// before the registration, which empties the last ping). False when nothing was remembered:
// the feed is not the record's, was not read as entries, or the store failed.
bool RememberCheckedFeedEntries(state::StateStore& store, const SiteRecord& record,
                                const SitePageCheck& check, bool never_pinged, std::int64_t now_unix,
                                double now_local);

// The feed URL error of the single-site check: "RSSURLが設定されていません".
const std::string& NoFeedUrlMessage();

}  // namespace zq
