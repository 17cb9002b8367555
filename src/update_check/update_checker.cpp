#include "update_check/update_checker.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "state/entries.h"
#include "state/feed_state.h"
#include "update_check/dates.h"

namespace zq {
namespace {

// Runs its function when the scope ends, however it ends.
template <typename F>
class AtExit {
public:
    explicit AtExit(F f) : f_(std::move(f)) {}
    ~AtExit() { f_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    F f_;
};

double NowOf(const UpdateCheckOptions& options) {
    return options.now ? options.now() : CurrentDateTime();
}

std::int64_t NowUnixOf(const UpdateCheckOptions& options) {
    return options.now_unix ? options.now_unix() : static_cast<std::int64_t>(std::time(nullptr));
}

// The local clock time of a Unix time, "hh:mm" (with the date when it is not today).
std::string LocalClockText(std::int64_t when, std::int64_t now) {
    const std::time_t t = static_cast<std::time_t>(when);
    const std::time_t n = static_cast<std::time_t>(now);
    std::tm at{}, today{};
    localtime_r(&t, &at);
    localtime_r(&n, &today);
    char text[32];
    const bool same_day = at.tm_year == today.tm_year && at.tm_yday == today.tm_yday;
    std::strftime(text, sizeof text, same_day ? "%H:%M" : "%Y/%m/%d %H:%M", &at);
    return text;
}

// Why a site was not checked: its server asked for a wait.
std::string WaitText(const state::HostWait& wait, std::int64_t now) {
    return Sjis("サーバの求めにより ") + LocalClockText(wait.not_before, now) + Sjis(" まで待ちます (") +
           wait.reason + ")";
}

// The line of all_sites that holds url: first the line where it was (the usual case,
// and the one that keeps two sites with the same Url apart), else the first line with it.
int FindSiteLine(const LightStrings& all_sites, int hint, const std::string& url) {
    if (hint >= 0 && hint < all_sites.Count() && ParseSiteLine(all_sites.GetView(hint)).Url == url)
        return hint;
    return IndexOfSiteUrl(all_sites, url);
}

// Whether a probe found anything to write into the site's line.
bool WritesLine(const SiteProbeResult& result) {
    return result.head_written || result.feed_written || !result.fetch.moved_to.empty();
}

// Writes what a probe found into the site's line as it is now: an edit made meanwhile keeps
// its other fields, and only the feed address the probe read (probed_feed_url) moves.
void WriteProbe(SiteRecord& line, const SiteProbeResult& result, const std::string& probed_feed_url) {
    if (result.head_written) line.HeadDate = result.HeadDate;
    if (result.feed_written) line.LastUpdate = result.LastUpdate;
    if (!result.fetch.moved_to.empty() && line.RssUrl == probed_feed_url) line.RssUrl = result.fetch.moved_to;
}

// What a check of one feed taught, as written into the store.
struct ProbeRecord {
    state::FeedState feed;
    std::string feed_url;                 // where the feed is now (moved for good, or as it was)
    std::optional<state::HostWait> wait;  // its server asked for one
    std::string notice;                   // for the user: a move, the end of the feed, a wait
    std::optional<state::EntryChanges> changes;
};

// Writes into store what the probe of site's feed found: validators and failures, a wait its
// server asked for, a move, and the feed's entries. feed is what was known of it before.
ProbeRecord SaveProbe(state::StateStore& store, const SiteRecord& site, state::FeedState feed,
                      const SiteProbeResult& result, std::int64_t now_unix, double now_local) {
    using Kind = FeedVerdict::Kind;
    const FeedVerdict& verdict = result.fetch.verdict;
    ProbeRecord record;
    feed.checked_at = now_unix;
    feed.last_status = static_cast<int>(result.fetch.response.status);
    switch (verdict.kind) {
        case Kind::Feed:
        case Kind::NotModified:
            feed.etag = verdict.validators.etag;
            feed.last_modified = verdict.validators.last_modified;
            feed.last_error.clear();
            feed.failures = 0;
            feed.failing_since = 0;
            feed.gone = false;
            // The server's cache lifetime and the feed's own ttl are floors for the schedule.
            feed.next_check = std::max(verdict.fresh_until, result.ttl > 0 ? now_unix + result.ttl : 0);
            break;
        case Kind::RetryLater:
            record.wait = state::HostWait{verdict.retry_at, "HTTP " + std::to_string(feed.last_status)};
            feed.last_error = WaitText(*record.wait, now_unix);
            feed.next_check = verdict.retry_at;
            record.notice = feed.last_error;
            break;
        case Kind::Gone:
            feed.gone = true;
            feed.last_error = verdict.error;
            record.notice = verdict.error;
            break;
        case Kind::Redirect:
        case Kind::Failed:
            feed.last_error = verdict.error;
            if (feed.failures++ == 0) feed.failing_since = now_unix;
            feed.next_check = now_unix + FailureBackoff(feed.failures);
            break;
    }
    record.feed_url = site.RssUrl;
    if (!result.fetch.moved_to.empty()) {
        state::MoveFeedState(store, site.Url, site.RssUrl, result.fetch.moved_to);
        record.feed_url = result.fetch.moved_to;
        record.notice = Sjis("フィードが移転しました: ") + site.RssUrl + " -> " + record.feed_url;
    }
    state::SaveFeedState(store, site.Url, record.feed_url, feed);
    if (record.wait) state::SaveHostWait(store, HostKeyOf(record.feed_url), *record.wait);
    if (result.entries_read)
        record.changes = state::RememberEntries(
            store, site.Url, result.entries, state::CheckClock{now_unix, now_local}, site.LastPing.empty());
    record.feed = std::move(feed);
    return record;
}

// A site whose feed's server asked for a wait gets no request before then: the store and the
// user learn why it was not checked, and its dates stay as old as they were.
void LeaveForTheWait(UpdateCheckHost& host, state::StateStore& store, const SiteRecord& site,
                     state::FeedState& feed, const state::HostWait& wait, std::int64_t now_unix) {
    feed.last_error = WaitText(wait, now_unix);
    state::SaveFeedState(store, site.Url, site.RssUrl, feed);
    host.RunOnMainThread([&] {
        host.FeedNotice(site.Url, feed.last_error);
        host.SiteChecked(site.Url, feed.last_error);
    });
}

}  // namespace

void UpdateCheckHost::SiteChecked(const std::string&, const std::string&) {}

std::string CheckHeadStatus(const std::string& stamp, const std::string& title) {
    return "[" + stamp + "]:CheckHEAD... " + title;
}

std::string CheckFeedStatus(const std::string& stamp, const std::string& title) {
    return "[" + stamp + "]:CheckRSS... " + title;
}

ByteBudget& CheckMemoryBudget() {
    static ByteBudget budget(kCheckMemoryBytes);
    return budget;
}

const std::string& NoFeedUrlMessage() {
    static const std::string message = Sjis("RSSURLが設定されていません");
    return message;
}

// What the run knows of each feed and server, shared by the workers: loaded from the store
// as the run starts, written through to it as each site is checked.
struct UpdateChecker::FeedBook {
    std::mutex mutex;
    std::unordered_map<std::string, state::FeedState> feeds;
    std::unordered_map<std::string, state::HostWait> waits;
    std::map<std::string, SiteEntryChanges> changes;
};

// Hands the sites to the workers: in catalogue order, one site at a time per server,
// and a server that has just answered gets a rest before its next request.
struct UpdateChecker::Scheduler {
    using Clock = std::chrono::steady_clock;
    struct Host {
        std::deque<int> pending;  // targets, in catalogue order
        bool busy = false;
        Clock::time_point ready{};
    };

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Target> targets;
    std::vector<Host> hosts;
    // Hosts with pending targets and no worker on them, by their first pending target.
    std::set<std::pair<int, int>> idle;
    int busy = 0;
    bool strict_order = false;  // one worker: never let a later site overtake
    bool stopping = false;

    // Blocks until a target may start; -1 when every target is done or the run stops.
    int Take(int& host_id) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping) return -1;
            if (idle.empty()) {
                if (busy == 0) return -1;
                cv.wait(lock);
                continue;
            }
            const auto now = Clock::now();
            std::optional<Clock::time_point> earliest;
            for (auto it = idle.begin(); it != idle.end(); ++it) {
                Host& host = hosts[static_cast<size_t>(it->second)];
                if (host.ready <= now) {
                    host_id = it->second;
                    const int target = host.pending.front();
                    host.pending.pop_front();
                    host.busy = true;
                    ++busy;
                    idle.erase(it);
                    return target;
                }
                // Only hosts that answered within the last pause are resting: few.
                earliest = earliest ? std::min(*earliest, host.ready) : host.ready;
                if (strict_order) break;
            }
            cv.wait_until(lock, *earliest);
        }
    }

    void Release(int host_id, bool requested, int pause_ms) {
        {
            std::lock_guard lock(mutex);
            Host& host = hosts[static_cast<size_t>(host_id)];
            host.busy = false;
            --busy;
            if (requested) host.ready = Clock::now() + std::chrono::milliseconds(pause_ms);
            if (!host.pending.empty()) idle.emplace(host.pending.front(), host_id);
        }
        cv.notify_all();
    }

    void Stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        cv.notify_all();
    }
};

UpdateChecker::UpdateChecker(UpdateCheckHost& host, UpdateCheckOptions options)
    : host_(host),
      options_(std::move(options)),
      scheduler_(std::make_unique<Scheduler>()),
      book_(std::make_unique<FeedBook>()) {
    thread_ = std::thread([this] { Run(); });
}

UpdateChecker::~UpdateChecker() {
    Abort();
    Join();
}

void UpdateChecker::Abort() {
    aborted_ = true;
    scheduler_->Stop();
}

void UpdateChecker::Join() {
    if (thread_.joinable()) thread_.join();
}

bool UpdateChecker::StopWanted() {
    return aborted_.load() || host_.ApplicationTerminating();
}

std::map<std::string, SiteEntryChanges> UpdateChecker::EntryChanges() const {
    std::lock_guard lock(book_->mutex);
    return book_->changes;
}

void UpdateChecker::Run() {
    try {
        if (options_.store) {
            auto feeds = state::LoadFeedStates(*options_.store);
            auto waits = state::LoadHostWaits(*options_.store, NowUnixOf(options_));
            std::lock_guard lock(book_->mutex);
            book_->feeds = std::move(feeds);
            book_->waits = std::move(waits);
        }
        std::vector<std::string> lines = CopyAllLines();
        {
            std::lock_guard lock(scheduler_->mutex);
            Scheduler& s = *scheduler_;
            std::unordered_map<std::string, int> host_ids;
            for (size_t i = 0; i < lines.size(); ++i) {
                SiteRecord site = ParseSiteLine(lines[i]);
                if (site.Url.empty()) continue;  // nothing to find it by, nothing to probe
                const std::string host = HostKeyOf(site.RssUrl);
                // Sites that make no request share no server.
                const std::string key = host.empty() ? "\n" + std::to_string(i) : host;
                auto [it, added] = host_ids.try_emplace(key, static_cast<int>(s.hosts.size()));
                if (added) s.hosts.emplace_back();
                const int target = static_cast<int>(s.targets.size());
                s.targets.push_back(Target{static_cast<int>(i), std::move(site.Url)});
                s.hosts[static_cast<size_t>(it->second)].pending.push_back(target);
            }
            for (size_t h = 0; h < s.hosts.size(); ++h)
                s.idle.emplace(s.hosts[h].pending.front(), static_cast<int>(h));
            s.strict_order = options_.workers <= 1;
        }
        lines.clear();
        lines.shrink_to_fit();
        host_.RunOnMainThread([&] {
            progress_.total = static_cast<int>(scheduler_->targets.size());
            host_.ProgressChanged(progress_);
        });

        const int worker_count =
            std::clamp(options_.workers, 1, std::max(1, static_cast<int>(scheduler_->targets.size())));
        std::vector<std::thread> workers;
        try {
            for (int w = 1; w < worker_count; ++w) workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones running share the work.
        }
        Work();
        for (auto& worker : workers) worker.join();
    } catch (...) {
        // Whatever ended the run, the window gets its actions back below.
        scheduler_->Stop();
    }
    host_.RunOnMainThread([&] {
        host_.ShowStatus(std::string());
        host_.CheckEnded();
    });
}

void UpdateChecker::Work() {
    try {
        // One client per worker keeps its connections open between the requests to one
        // server; nothing ever cancels it (Abort goes through the stop test).
        HttpClient client;
        const HttpPerformer perform = [this, &client](const HttpRequest& request) {
            ++requests_;
            return options_.perform ? options_.perform(request) : client.Perform(request);
        };
        int host_id = -1;
        for (int t = scheduler_->Take(host_id); t >= 0; t = scheduler_->Take(host_id)) {
            const int requests = CheckSite(scheduler_->targets[static_cast<size_t>(t)], perform);
            scheduler_->Release(host_id, requests > 0, options_.host_pause_ms);
            if (StopWanted()) {
                scheduler_->Stop();
                return;
            }
        }
    } catch (...) {
        scheduler_->Stop();
    }
}

std::vector<std::string> UpdateChecker::CopyAllLines() {
    // Copied a slice per step and read here: copying or parsing a catalogue of 100,000
    // sites in one step would hold the window up for a noticeable time. A site deleted
    // between two slices shifts the lines, so the copy starts again then; after
    // a few such restarts the rest is taken in one step.
    constexpr int kSlice = 2000;
    for (int attempt = 0;; ++attempt) {
        std::vector<std::string> lines;
        int count = -1;
        bool shifted = false;
        for (int from = 0; !shifted && (count < 0 || from < count); from += kSlice) {
            host_.RunOnMainThread([&] {
                const LightStrings& all_sites = host_.AllSites();
                if (count < 0) {
                    count = all_sites.Count();
                    lines.reserve(static_cast<size_t>(count));
                } else if (all_sites.Count() != count || all_sites.GetView(from - 1) != lines.back()) {
                    // New sites are appended, so a deletion before the slice (even with
                    // a site added since) moves the last line copied.
                    shifted = true;
                    return;
                }
                const int to = attempt < 3 ? std::min(count, from + kSlice) : count;
                for (int i = from; i < to; ++i) lines.emplace_back(all_sites.GetView(i));
                if (to == count) from = count;
            });
        }
        if (!shifted) return lines;
    }
}

int UpdateChecker::FindLine(const Target& target) {
    return FindSiteLine(host_.AllSites(), target.index, target.url);
}

void UpdateChecker::SiteDone(bool updated) {
    ++progress_.done;
    if (updated) ++progress_.updated;
    host_.ProgressChanged(progress_);
}

int UpdateChecker::CheckSite(const Target& target, const HttpPerformer& perform) {
    // Every site of the run counts once when its check is over, however that ends: in the
    // step that writes it back, or else in one more step on the way out.
    bool counted = false;
    const AtExit count_site([&] {
        if (counted) return;
        try {
            host_.RunOnMainThread([&] { SiteDone(false); });
        } catch (...) {
            // The run is ending by an error already; it is not counted.
        }
    });

    // Read afresh: an edit made since the run started is what gets probed.
    std::optional<SiteRecord> site;
    host_.RunOnMainThread([&] {
        const int index = FindLine(target);
        if (index >= 0) site = ParseSiteLine(host_.AllSites().GetView(index));
    });
    if (!site) return 0;

    BudgetShare memory(options_.memory);
    ProbeEnv env;
    env.now = NowOf(options_);
    env.stop = [this] { return StopWanted(); };
    env.perform = perform;
    env.memory = &memory;
    env.feed_read = options_.feed_read;
    const std::int64_t now_unix = NowUnixOf(options_);
    const std::string feed_key = state::FeedKey(site->Url, site->RssUrl);
    const std::string host_key = HostKeyOf(site->RssUrl);
    state::FeedState feed;
    if (options_.store && !site->RssUrl.empty()) {
        std::optional<state::HostWait> wait;
        {
            std::lock_guard lock(book_->mutex);
            if (const auto it = book_->feeds.find(feed_key); it != book_->feeds.end()) feed = it->second;
            if (const auto it = book_->waits.find(host_key);
                it != book_->waits.end() && it->second.not_before > now_unix)
                wait = it->second;
        }
        if (wait) {
            LeaveForTheWait(host_, *options_.store, *site, feed, *wait, now_unix);
            return 0;
        }
        if (options_.scheduled && (feed.gone || feed.next_check > now_unix)) return 0;
    }
    SiteProbeResult result = ProbeSite(*site, env, FeedValidators{feed.etag, feed.last_modified}, now_unix);
    if (options_.store && result.fetched) Remember(*site, feed, result, now_unix, env.now);
    // The feed is read and remembered: its entries go, and its part of the memory with them.
    std::vector<FeedEntry>().swap(result.entries);
    memory.Release();

    // A site whose request failed keeps its line as it is, and the status bar names only
    // the sites that were written.
    if (!WritesLine(result)) {
        if (result.requests > 0)
            host_.RunOnMainThread([&] { host_.SiteChecked(target.url, result.failure); });
        return result.requests;
    }

    host_.RunOnMainThread([&] {
        LightStrings& all_sites = host_.AllSites();
        const int index = FindLine(target);
        counted = true;
        if (index < 0) {  // deleted meanwhile
            SiteDone(false);
            return;
        }
        SiteRecord line = ParseSiteLine(all_sites.GetView(index));
        const bool updated =
            result.feed_written && !result.LastUpdate.empty() && result.LastUpdate != line.LastUpdate;
        WriteProbe(line, result, site->RssUrl);
        all_sites.Put(index, FormatSiteLine(line));
        host_.SiteChecked(target.url, result.failure);
        if (result.head_requested) host_.ShowStatus(CheckHeadStatus(host_.NowStamp(), line.Title));
        if (result.feed_probed) host_.ShowStatus(CheckFeedStatus(host_.NowStamp(), line.Title));
        host_.SiteLineChanged(index);
        SiteDone(updated);
    });
    return result.requests;
}

void UpdateChecker::Remember(const SiteRecord& site, state::FeedState feed, const SiteProbeResult& result,
                             std::int64_t now_unix, double now_local) {
    ProbeRecord record = SaveProbe(*options_.store, site, std::move(feed), result, now_unix, now_local);
    {
        std::lock_guard lock(book_->mutex);
        book_->feeds[state::FeedKey(site.Url, record.feed_url)] = record.feed;
        if (record.wait) book_->waits[HostKeyOf(record.feed_url)] = *record.wait;
        if (record.changes && (!record.changes->added.empty() || !record.changes->edited.empty()))
            book_->changes[site.Url] = SiteEntryChanges{record.changes->added, record.changes->edited};
    }
    if (!record.notice.empty()) host_.RunOnMainThread([&] { host_.FeedNotice(site.Url, record.notice); });
}

void CheckOneSite(UpdateCheckHost& host, const std::string& url, const ProbeEnv& env,
                  state::StateStore* store, std::int64_t now_unix) {
    std::optional<SiteRecord> site;
    int index = -1;
    host.RunOnMainThread([&] {
        index = IndexOfSiteUrl(host.AllSites(), url);
        if (index >= 0) site = ParseSiteLine(host.AllSites().GetView(index));
    });
    if (!site) return;

    state::FeedState feed;
    if (store && !site->RssUrl.empty()) {
        feed = state::LoadFeedState(*store, site->Url, site->RssUrl).value_or(state::FeedState{});
        const auto waits = state::LoadHostWaits(*store, now_unix);
        if (const auto wait = waits.find(HostKeyOf(site->RssUrl)); wait != waits.end()) {
            LeaveForTheWait(host, *store, *site, feed, wait->second, now_unix);
            return;
        }
    }
    // The check the user asks for reads the feed's date whatever the last ping says.
    SiteRecord probed = *site;
    probed.LastPing.clear();
    SiteProbeResult result = ProbeSite(probed, env, FeedValidators{feed.etag, feed.last_modified}, now_unix);
    std::string notice;
    // Remembered before the site is told checked: whoever hears of it finds the news.
    if (store && result.fetched)
        notice = SaveProbe(*store, *site, std::move(feed), result, now_unix, env.now).notice;
    std::vector<FeedEntry>().swap(result.entries);

    host.RunOnMainThread([&] {
        if (site->RssUrl.empty()) ShowErrorUnless(NoFeedUrlMessage(), false);
        if (!notice.empty()) host.FeedNotice(site->Url, notice);
        if (result.requests > 0) host.SiteChecked(url, result.failure);
        if (!WritesLine(result)) return;
        LightStrings& all_sites = host.AllSites();
        const int now_at = FindSiteLine(all_sites, index, url);
        if (now_at < 0) return;
        SiteRecord line = ParseSiteLine(all_sites.GetView(now_at));
        WriteProbe(line, result, site->RssUrl);
        all_sites.Put(now_at, FormatSiteLine(line));
        host.SiteLineChanged(now_at);
    });
}

bool RememberCheckedFeedEntries(state::StateStore& store, const SiteRecord& record,
                                const SitePageCheck& check, bool never_pinged, std::int64_t now_unix,
                                double now_local) {
    if (!check.feed_entries_read || record.Url.empty() || record.RssUrl.empty() ||
        record.RssUrl != check.feed_url)
        return false;
    return state::RememberEntries(store, record.Url, check.feed_entries,
                                  state::CheckClock{now_unix, now_local}, never_pinged)
        .has_value();
}

SingleSiteCheck::SingleSiteCheck(UpdateCheckHost& host, std::string url, UpdateCheckOptions options)
    : host_(host), url_(std::move(url)), options_(std::move(options)) {
    thread_ = std::thread([this] { Run(); });
}

SingleSiteCheck::~SingleSiteCheck() {
    Abort();
    Join();
}

void SingleSiteCheck::Join() {
    if (thread_.joinable()) thread_.join();
}

void SingleSiteCheck::Run() {
    try {
        BudgetShare memory(options_.memory);
        ProbeEnv env;
        env.now = NowOf(options_);
        env.perform = options_.perform;
        env.memory = &memory;
        env.stop = [this] { return aborted_.load() || host_.ApplicationTerminating(); };
        env.feed_read = options_.feed_read;
        CheckOneSite(host_, url_, env, options_.store, NowUnixOf(options_));
    } catch (...) {
        // The button comes back whatever happened.
    }
    host_.RunOnMainThread([&] { host_.CheckEnded(); });
}

}  // namespace zq
