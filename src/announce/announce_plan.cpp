#include "announce/announce_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "announce/announce_request.h"
#include "announce/announce_task.h"
#include "announce/websub.h"
#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "ping/ping_targets.h"
#include "ping/server_health.h"
#include "platform/code_page.h"
#include "state/announce_owed.h"
#include "state/entries.h"
#include "state/server_records.h"

namespace zq {
namespace {

AnnounceEntry EntryOf(const state::PendingEntry& e) {
    return AnnounceEntry{e.link, e.title, e.id};
}

// The site's new entries still owed to one destination: new for the site as a whole
// (those_owed) and not yet recorded for that destination.
std::vector<AnnounceEntry> OwedTo(state::StateStore& store, const std::string& site_url,
                                  const std::vector<state::PendingEntry>& those_owed, AnnounceChannel channel,
                                  const std::string& destination, std::int64_t not_before) {
    const std::vector<state::PendingEntry> open =
        state::PendingEntries(store, site_url, DestinationChannel(channel, destination));
    std::set<std::string> open_ids;
    for (const state::PendingEntry& e : open) open_ids.insert(e.id);
    std::vector<AnnounceEntry> owed;
    for (const state::PendingEntry& e : those_owed)
        if (open_ids.contains(e.id) && e.first_seen >= not_before) owed.push_back(EntryOf(e));
    return owed;
}

// One input of the fan-out, with what it stands for, so a refusal finds its entries.
struct Piece {
    SiteAnnouncement site;
    AnnounceChannel channel;
};

std::vector<std::string> IdsOf(const SiteAnnouncement& site, AnnounceChannel channel,
                               const std::string& url) {
    std::vector<std::string> ids;
    const auto add = [&](const std::vector<AnnounceEntry>& list) {
        for (const AnnounceEntry& e : list)
            if (channel != AnnounceChannel::IndexNow || e.link == url) ids.push_back(e.id);
    };
    add(site.added);
    if (channel != AnnounceChannel::Ping) add(site.edited);
    return ids;
}

// What one destination is still owed by one site from tries that got no verdict.
struct Debt {
    bool waiting = false;  // its back-off has not passed: nothing goes to it now
    bool dates = false;    // a ping for the site's dates, naming no entry
    std::vector<AnnounceEntry> added;
    std::vector<AnnounceEntry> edited;
    bool taken = false;  // planned with the site's other announcements
};

using DebtKey = std::tuple<std::string, std::string, std::string>;  // site, channel, destination

void AddMissing(std::vector<AnnounceEntry>& to, const std::vector<AnnounceEntry>& from) {
    for (const AnnounceEntry& e : from)
        if (std::none_of(to.begin(), to.end(), [&](const AnnounceEntry& t) { return t.id == e.id; }))
            to.push_back(e);
}

// Whether the site's channels still send to destination on channel.
bool StillSetUp(const std::unordered_map<std::string, state::SiteChannels>& channels,
                const std::string& site_url, const std::string& channel, const std::string& destination) {
    if (channel == ChannelName(AnnounceChannel::Ping)) return true;
    const auto found = channels.find(SiteKey(site_url));
    if (found == channels.end()) return false;
    const state::SiteChannels& c = found->second;
    if (channel == ChannelName(AnnounceChannel::IndexNow))
        return c.indexnow_on && !c.indexnow_key.empty() &&
               IndexNowEndpoint({c.indexnow_key, c.indexnow_key_location, c.indexnow_endpoint}) ==
                   destination;
    return c.websub_on && std::find(c.hubs.begin(), c.hubs.end(), destination) != c.hubs.end();
}

AnnounceChannel ChannelNamed(const std::string& name) {
    if (name == ChannelName(AnnounceChannel::IndexNow)) return AnnounceChannel::IndexNow;
    if (name == ChannelName(AnnounceChannel::WebSub)) return AnnounceChannel::WebSub;
    return AnnounceChannel::Ping;
}

// The debts of the sites of the send; those owed too long, to a server that does not
// answer or to a destination no longer set up are given up (recorded unless dry_run).
std::map<DebtKey, Debt> LoadDebts(state::StateStore& store, const std::set<std::string>& site_urls,
                                  const std::unordered_map<std::string, state::SiteChannels>& channels,
                                  const std::unordered_set<std::string>* listed_servers, std::int64_t now,
                                  bool dry_run, std::vector<state::LedgerRow>& given_up) {
    std::map<DebtKey, Debt> debts;
    std::unordered_map<std::string, state::ServerRecord> records;
    bool records_read = false;
    for (const state::OwedDelivery& owed : state::LoadOwedDeliveries(store)) {
        if (!site_urls.contains(owed.site_url)) continue;
        const AnnounceChannel channel = ChannelNamed(owed.channel);
        std::string why_not;
        if (!StillSetUp(channels, owed.site_url, owed.channel, owed.destination) ||
            (channel == AnnounceChannel::Ping && listed_servers &&
             !listed_servers->contains(owed.destination))) {
            why_not = Sjis("この送信先はもう使われていません");
        } else if (channel == AnnounceChannel::Ping) {
            if (!records_read) records = state::LoadServerRecords(store);
            records_read = true;
            const auto record = records.find(owed.destination);
            if (record != records.end() && HealthOf(&record->second) == ServerHealth::Dead)
                why_not = Sjis("応答しないサーバなので再送しません (") + owed.reason + ")";
        }
        const std::string given_up_reason =
            Sjis("48時間のうちに届かなかったので諦めました (") + owed.reason + ")";
        Debt debt;
        debt.waiting = owed.next_try > now;
        std::vector<std::string> settled;    // owed no more
        std::vector<std::string> announced;  // new entries given up: made
        const auto give_up = [&](const std::string& url, const std::string& reason) {
            given_up.push_back(AnnouncementRow(owed.site_url, url, channel, owed.destination, now,
                                               std::string(state::kLedgerGivenUp), reason));
        };
        if (owed.entry_ids.empty()) {
            // A ping for the site's dates.
            if (!why_not.empty() || now > owed.since + kOwedForS) {
                give_up(owed.site_url, why_not.empty() ? given_up_reason : why_not);
                if (!dry_run) state::ForgetOwedDelivery(store, owed.site_url, owed.channel, owed.destination);
                continue;
            }
            debt.dates = true;
        } else {
            const std::vector<state::OwedEntry> entries = state::LoadOwedEntries(
                store, owed.site_url, owed.entry_ids, DestinationChannel(channel, owed.destination));
            std::set<std::string> found;
            for (const state::OwedEntry& e : entries) found.insert(e.id);
            for (const std::string& id : owed.entry_ids)
                if (!found.contains(id)) settled.push_back(id);  // forgotten with its post
            for (const state::OwedEntry& e : entries) {
                if (e.is_new && e.announced) {
                    settled.push_back(e.id);  // another request made it
                    continue;
                }
                const std::int64_t deadline = (e.is_new ? e.first_seen : owed.since) + kOwedForS;
                if (!why_not.empty() || now > deadline) {
                    give_up(e.link, why_not.empty() ? given_up_reason : why_not);
                    settled.push_back(e.id);
                    if (e.is_new) announced.push_back(e.id);
                    continue;
                }
                (e.is_new ? debt.added : debt.edited).push_back({e.link, e.title, e.id});
            }
            if (!dry_run && !settled.empty()) {
                if (!announced.empty())
                    state::RecordAnnounced(store, owed.site_url, announced,
                                           DestinationChannel(channel, owed.destination), now);
                state::ForgetOwedEntries(store, owed.site_url, owed.channel, owed.destination, settled);
            }
            if (debt.added.empty() && debt.edited.empty()) continue;
        }
        debts[{owed.site_url, owed.channel, owed.destination}] = std::move(debt);
    }
    return debts;
}

// The debt of one destination to the site whose SiteKey is site_key, marked as taken;
// null when there is none.
Debt* DebtOf(std::map<DebtKey, Debt>& debts, const std::string& site_key, AnnounceChannel channel,
             const std::string& destination) {
    const auto found = debts.find({site_key, ChannelName(channel), destination});
    if (found == debts.end()) return nullptr;
    found->second.taken = true;
    return &found->second;
}

// Keeps a destination from taking a URL too often: a URL it took less than
// kSameUrlPauseS ago waits (it stays owed), an edited one it took less than a day ago or
// refused is not sent for this edit.
void KeepToThePace(state::StateStore& store, SiteAnnouncement& site, AnnounceChannel channel,
                   const std::string& destination, std::int64_t now) {
    const auto history = state::LedgerUrlHistory(store, site.site_url, ChannelName(channel), destination);
    if (history.empty()) return;
    const auto taken_since = [&](const AnnounceEntry& e, std::int64_t pause) {
        const auto found = history.find(e.link);
        return found != history.end() && found->second.last_taken > now - pause;
    };
    std::erase_if(site.added, [&](const AnnounceEntry& e) { return taken_since(e, kSameUrlPauseS); });
    std::erase_if(site.edited, [&](const AnnounceEntry& e) {
        const auto found = history.find(e.link);
        return taken_since(e, kEditedUrlPauseS) || (found != history.end() && found->second.refused);
    });
}

}  // namespace

AnnouncePlan PlanAnnouncements(state::StateStore& store, const std::vector<SiteToAnnounce>& sites,
                               std::int64_t now, bool dry_run,
                               const std::unordered_set<std::string>* listed_servers) {
    AnnouncePlan plan;
    const auto methods = state::LoadPingServerMethods(store);
    const auto channels = state::LoadAllSiteChannels(store);
    const std::int64_t not_before = now - kChannelCatchUpS;
    // Each site's key, once: the store keeps sites by it.
    std::vector<std::string> keys;
    keys.reserve(sites.size());
    for (const SiteToAnnounce& site : sites) keys.push_back(SiteKey(site.site_url));
    const std::set<std::string> site_urls(keys.begin(), keys.end());
    std::map<DebtKey, Debt> debts =
        LoadDebts(store, site_urls, channels, listed_servers, now, dry_run, plan.given_up_rows);
    const auto method_of = [&](const std::string& server) {
        const auto method = methods.find(server);
        return PingServer{server,
                          method != methods.end() && method->second.extended && !method->second.faulted};
    };

    std::vector<Piece> pieces;
    std::set<std::string> drawn_sites;  // sites with servers drawn for their change
    for (size_t i = 0; i < sites.size(); ++i) {
        const SiteToAnnounce& site = sites[i];
        const std::string& key = keys[i];
        SiteAnnouncement base;
        base.site_name = site.site_name;
        base.site_url = site.site_url;
        base.feed_url = site.feed_url;

        // Update pings: each drawn server gets the site's new entries it has not had.
        if (!site.ping_servers.empty()) {
            drawn_sites.insert(site.site_url);
            const std::vector<state::PendingEntry> pending = state::PendingEntries(store, site.site_url);
            int owed_servers = 0;
            for (const std::string& raw : site.ping_servers) {
                const std::string server = TrimWide(raw);
                if (server.empty()) continue;
                Debt* debt = DebtOf(debts, key, AnnounceChannel::Ping, server);
                if (debt && debt->waiting) continue;  // it is owed them: its back-off decides when
                SiteAnnouncement ping = base;
                ping.ping_servers.push_back(method_of(server));
                if (!pending.empty())
                    ping.added = OwedTo(store, site.site_url, pending, AnnounceChannel::Ping, server, 0);
                if (debt) AddMissing(ping.added, debt->added);
                if (pending.empty() && ping.added.empty()) {
                    ping.changed_by_date = true;
                } else if (ping.added.empty()) {
                    continue;
                }
                ++owed_servers;
                pieces.push_back({std::move(ping), AnnounceChannel::Ping});
            }
            if (!pending.empty()) {
                std::vector<AnnounceEntry> news;
                for (const state::PendingEntry& e : pending) news.push_back(EntryOf(e));
                if (owed_servers > 0)
                    plan.news.emplace_back(site.site_url, std::move(news));
                else
                    plan.already_pinged.push_back(site.site_url);
            }
        }

        const auto found = channels.find(key);
        if (found == channels.end()) continue;
        const state::SiteChannels& set_up = found->second;
        std::vector<state::PendingEntry> fresh;  // recent enough for a channel switched on late
        const bool any_channel = (set_up.indexnow_on && !set_up.indexnow_key.empty()) ||
                                 (set_up.websub_on && !set_up.hubs.empty());
        if (any_channel) fresh = state::PendingEntries(store, site.site_url, "");

        // What one destination of a channel takes: the new entries it is owed, the check's
        // edits and what an earlier try left owed, at the pace it is kept to.
        const auto add_piece = [&](SiteAnnouncement piece, AnnounceChannel channel,
                                   const std::string& destination) {
            Debt* debt = DebtOf(debts, key, channel, destination);
            if (debt && debt->waiting) return;  // it is owed them: its back-off decides when
            piece.added = OwedTo(store, site.site_url, fresh, channel, destination, not_before);
            piece.edited = site.edited;
            if (debt) {
                AddMissing(piece.added, debt->added);
                AddMissing(piece.edited, debt->edited);
            }
            KeepToThePace(store, piece, channel, destination, now);
            if (!piece.added.empty() || !piece.edited.empty()) pieces.push_back({std::move(piece), channel});
        };
        if (set_up.indexnow_on && !set_up.indexnow_key.empty()) {
            SiteAnnouncement indexnow = base;
            indexnow.indexnow_on = true;
            indexnow.indexnow = {set_up.indexnow_key, set_up.indexnow_key_location, set_up.indexnow_endpoint};
            const std::string endpoint = IndexNowEndpoint(indexnow.indexnow);
            add_piece(std::move(indexnow), AnnounceChannel::IndexNow, endpoint);
        }
        if (set_up.websub_on) {
            for (const std::string& hub : set_up.hubs) {
                SiteAnnouncement websub = base;
                websub.hubs = {hub};
                websub.topic = set_up.topic;
                add_piece(std::move(websub), AnnounceChannel::WebSub, hub);
            }
        }
    }

    // Pings owed by sites that have not changed again: their debts alone.
    for (size_t i = 0; i < sites.size(); ++i) {
        const SiteToAnnounce& site = sites[i];
        // The site's debts stand together in the map, ordered by its key first.
        for (auto it = debts.lower_bound({keys[i], "", ""});
             it != debts.end() && std::get<0>(it->first) == keys[i]; ++it) {
            const auto& [site_url, channel, destination] = it->first;
            Debt& debt = it->second;
            if (debt.taken || debt.waiting) continue;
            if (channel != ChannelName(AnnounceChannel::Ping)) continue;  // the channels took theirs above
            SiteAnnouncement ping;
            ping.site_name = site.site_name;
            ping.site_url = site.site_url;
            ping.feed_url = site.feed_url;
            ping.ping_servers.push_back(method_of(destination));
            ping.added = debt.added;
            ping.changed_by_date = debt.added.empty();
            debt.taken = true;
            pieces.push_back({std::move(ping), AnnounceChannel::Ping});
        }
    }

    std::vector<SiteAnnouncement> inputs;
    inputs.reserve(pieces.size());
    for (const Piece& piece : pieces) inputs.push_back(piece.site);
    FanOut fan_out = PlanFanOut(inputs);
    plan.tasks = std::move(fan_out.tasks);

    // A refusal stays refused: recorded like an announcement, so it is not planned again,
    // and written to the ledger once.
    std::set<std::string> refused_pings;  // sites with a ping refused
    std::map<DebtKey, std::unordered_map<std::string, state::UrlHistory>> histories;
    for (const AnnounceRefusal& r : fan_out.refused) {
        for (const Piece& piece : pieces) {
            const SiteAnnouncement& site = piece.site;
            if (piece.channel != r.channel || site.site_url != r.site_url) continue;
            const bool to_it = r.channel == AnnounceChannel::Ping
                                   ? site.ping_servers.front().url == r.destination
                               : r.channel == AnnounceChannel::WebSub ? site.hubs.front() == r.destination
                                                                      : true;
            if (!to_it) continue;
            if (r.channel == AnnounceChannel::Ping) refused_pings.insert(r.site_url);
            const std::vector<std::string> ids = IdsOf(site, r.channel, r.entry_url);
            const DebtKey key{r.site_url, ChannelName(r.channel), r.destination};
            auto history = histories.find(key);
            if (history == histories.end())
                history = histories
                              .emplace(key, state::LedgerUrlHistory(store, r.site_url, ChannelName(r.channel),
                                                                    r.destination))
                              .first;
            const auto before = history->second.find(r.entry_url);
            if (before == history->second.end() || !before->second.refused) {
                plan.refused.push_back(r);
                plan.refused_rows.push_back(AnnouncementRow(r.site_url, r.entry_url, r.channel, r.destination,
                                                            now, std::string(state::kLedgerRefused),
                                                            r.reason));
                history->second[r.entry_url].refused = true;
            }
            if (!dry_run && !ids.empty())
                state::RecordAnnounced(store, r.site_url, ids, DestinationChannel(r.channel, r.destination),
                                       now);
            break;
        }
    }
    // A changed site whose every drawn server was refused is done with this change: it is
    // stamped as pinged, so the same change is not refused again at every send.
    for (const std::string& url : refused_pings) {
        if (!drawn_sites.contains(url)) continue;
        const bool pinged = std::any_of(plan.tasks.begin(), plan.tasks.end(), [&](const AnnounceTask& t) {
            return t.channel == AnnounceChannel::Ping && t.site_url == url;
        });
        if (!pinged && std::find(plan.already_pinged.begin(), plan.already_pinged.end(), url) ==
                           plan.already_pinged.end())
            plan.already_pinged.push_back(url);
    }
    if (!dry_run) {
        state::AppendLedger(store, plan.refused_rows);
        state::AppendLedger(store, plan.given_up_rows);
        for (const std::string& url : plan.already_pinged) {
            std::vector<std::string> ids;
            for (const state::PendingEntry& e : state::PendingEntries(store, url)) ids.push_back(e.id);
            state::RecordAnnounced(store, url, ids, state::kUpdatePingChannel, now);
        }
    }
    return plan;
}

std::unordered_set<std::string> ListedPingServers(std::string_view common, std::string_view selected,
                                                  const LightStrings& personal_pings) {
    std::unordered_set<std::string> listed;
    for (std::string& line : ServerLines(common)) listed.insert(std::move(line));
    for (std::string& line : ServerLines(selected)) listed.insert(std::move(line));
    for (int i = 0; i < personal_pings.Count(); ++i) {
        const std::string_view entry = personal_pings.GetView(i);
        const size_t tab = entry.find('\t');
        if (tab == std::string_view::npos) continue;
        // The value as PersonalPingsText gives it, without looking the site up again.
        for (std::string& line : ServerLines(UnescapeLineBreaks(entry.substr(tab + 1), 0)))
            listed.insert(std::move(line));
    }
    return listed;
}

std::vector<std::string> PlanQueueLines(const AnnouncePlan& plan) {
    std::vector<std::string> lines;
    lines.reserve(plan.tasks.size());
    for (const AnnounceTask& task : plan.tasks) lines.push_back(EncodeTaskLine(task));
    return lines;
}

void RememberFeedHubs(state::StateStore& store, std::string_view site_url, std::string_view feed_url,
                      std::string_view feed_text, std::string_view raw_headers) {
    const WebSubLinks links = MergeWebSubLinks(DiscoverWebSubInHeaders(raw_headers, feed_url),
                                               DiscoverWebSubInFeed(feed_text, feed_url));
    const auto kept = state::LoadSiteChannels(store, site_url);
    if (kept ? kept->hubs == links.hubs && kept->topic == links.self : links.hubs.empty()) return;
    state::SaveFeedHubs(store, site_url, links.hubs, links.self);
}

}  // namespace zq
