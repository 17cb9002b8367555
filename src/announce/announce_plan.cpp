#include "announce/announce_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "announce/announce_request.h"
#include "announce/announce_task.h"
#include "announce/websub.h"
#include "core/text/mb_string.h"
#include "core/text/site_key.h"
#include "state/entries.h"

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

}  // namespace

AnnouncePlan PlanAnnouncements(state::StateStore& store, const std::vector<SiteToAnnounce>& sites,
                               std::int64_t now, bool dry_run) {
    AnnouncePlan plan;
    const auto methods = state::LoadPingServerMethods(store);
    const auto channels = state::LoadAllSiteChannels(store);
    const std::int64_t not_before = now - kChannelCatchUpS;

    std::vector<Piece> pieces;
    for (const SiteToAnnounce& site : sites) {
        SiteAnnouncement base;
        base.site_name = site.site_name;
        base.site_url = site.site_url;
        base.feed_url = site.feed_url;

        // Update pings: each drawn server gets the site's new entries it has not had.
        if (!site.ping_servers.empty()) {
            const std::vector<state::PendingEntry> pending = state::PendingEntries(store, site.site_url);
            int owed_servers = 0;
            for (const std::string& raw : site.ping_servers) {
                const std::string server = TrimWide(raw);
                if (server.empty()) continue;
                SiteAnnouncement ping = base;
                const auto method = methods.find(server);
                ping.ping_servers.push_back(
                    {server, method != methods.end() && method->second.extended && !method->second.faulted});
                if (pending.empty()) {
                    ping.changed_by_date = true;
                } else {
                    ping.added = OwedTo(store, site.site_url, pending, AnnounceChannel::Ping, server, 0);
                    if (ping.added.empty()) continue;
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

        const auto found = channels.find(SiteKey(site.site_url));
        if (found == channels.end()) continue;
        const state::SiteChannels& set_up = found->second;
        std::vector<state::PendingEntry> fresh;  // recent enough for a channel switched on late
        const bool any_channel = (set_up.indexnow_on && !set_up.indexnow_key.empty()) ||
                                 (set_up.websub_on && !set_up.hubs.empty());
        if (any_channel) fresh = state::PendingEntries(store, site.site_url, "");

        if (set_up.indexnow_on && !set_up.indexnow_key.empty()) {
            SiteAnnouncement indexnow = base;
            indexnow.indexnow_on = true;
            indexnow.indexnow = {set_up.indexnow_key, set_up.indexnow_key_location, set_up.indexnow_endpoint};
            indexnow.added = OwedTo(store, site.site_url, fresh, AnnounceChannel::IndexNow,
                                    IndexNowEndpoint(indexnow.indexnow), not_before);
            indexnow.edited = site.edited;
            if (!indexnow.added.empty() || !indexnow.edited.empty())
                pieces.push_back({std::move(indexnow), AnnounceChannel::IndexNow});
        }
        if (set_up.websub_on) {
            for (const std::string& hub : set_up.hubs) {
                SiteAnnouncement websub = base;
                websub.hubs = {hub};
                websub.topic = set_up.topic;
                websub.added = OwedTo(store, site.site_url, fresh, AnnounceChannel::WebSub, hub, not_before);
                websub.edited = site.edited;
                if (!websub.added.empty() || !websub.edited.empty())
                    pieces.push_back({std::move(websub), AnnounceChannel::WebSub});
            }
        }
    }

    std::vector<SiteAnnouncement> inputs;
    inputs.reserve(pieces.size());
    for (const Piece& piece : pieces) inputs.push_back(piece.site);
    FanOut fan_out = PlanFanOut(inputs);
    plan.tasks = std::move(fan_out.tasks);
    plan.refused = std::move(fan_out.refused);

    // A refusal stays refused: recorded like an announcement, so it is not planned again.
    for (const AnnounceRefusal& r : plan.refused) {
        for (const Piece& piece : pieces) {
            const SiteAnnouncement& site = piece.site;
            if (piece.channel != r.channel || site.site_url != r.site_url) continue;
            const bool to_it = r.channel == AnnounceChannel::Ping
                                   ? site.ping_servers.front().url == r.destination
                               : r.channel == AnnounceChannel::WebSub ? site.hubs.front() == r.destination
                                                                      : true;
            if (!to_it) continue;
            const std::vector<std::string> ids = IdsOf(site, r.channel, r.entry_url);
            plan.refused_rows.push_back(AnnouncementRow(r.site_url, r.entry_url, r.channel, r.destination,
                                                        now, std::string(state::kLedgerRefused), r.reason));
            if (!dry_run && !ids.empty())
                state::RecordAnnounced(store, r.site_url, ids, DestinationChannel(r.channel, r.destination),
                                       now);
            break;
        }
    }
    if (!dry_run) {
        state::AppendLedger(store, plan.refused_rows);
        for (const std::string& url : plan.already_pinged) {
            std::vector<std::string> ids;
            for (const state::PendingEntry& e : state::PendingEntries(store, url)) ids.push_back(e.id);
            state::RecordAnnounced(store, url, ids, state::kUpdatePingChannel, now);
        }
    }

    const std::vector<state::LedgerRow> due =
        dry_run ? state::DueRetries(store, now) : state::TakeDueRetries(store, now);
    for (const state::LedgerRow& row : due) {
        AnnounceTask task;
        if (!row.request.empty() && DecodeTaskLine(row.request, task)) plan.tasks.push_back(std::move(task));
    }
    return plan;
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
