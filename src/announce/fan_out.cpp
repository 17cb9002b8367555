/*
 * Turns the findings of a check into the requests to send and the requests refused, in three
 * passes whose tasks land in one list: update pings first, then IndexNow, then WebSub. Pings go
 * one per site and server. IndexNow URLs are pooled across sites that share endpoint, key and key
 * location, then handed to PlanIndexNow, which refuses, dedups and batches them by host. WebSub
 * groups sites by hub and splits each hub's sites into publishes. Each pass keeps first-appearance
 * order with a vector beside its map, and each refusal carries the channel, the destination and
 * the site.
 */
#include "announce/fan_out.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "announce/address_safety.h"
#include "announce/announce_log.h"
#include "announce/websub.h"
#include "core/text/mb_string.h"
#include "platform/code_page.h"
#include "platform/wire_url.h"

namespace zq {
namespace {

std::string PrivateReason() {
    return Sjis("ローカルなアドレスのURLは外部の送信先に送りません");
}

// A hub named by a public site's feed on this machine or the home network is no hub of
// the site's: the feed must not make us post to the user's own network.
bool PrivateHubOfPublicFeed(const std::string& topic, const std::string& hub) {
    UrlParts hub_parts;
    UrlParts topic_parts;
    // A hub URL that cannot be split counts as private and is refused; a topic that cannot be
    // split lets the hub through.
    if (!SplitUrl(hub, hub_parts)) return true;
    return IsPrivateHost(hub_parts.host) && SplitUrl(topic, topic_parts) && !IsPrivateHost(topic_parts.host);
}

// A linear search, so the list keeps its first-seen order without duplicates.
void AddOnce(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

const char* ChannelName(AnnounceChannel channel) {
    switch (channel) {
        case AnnounceChannel::Ping:
            return "Ping";
        case AnnounceChannel::IndexNow:
            return kIndexNowChannel;
        case AnnounceChannel::WebSub:
            return kWebSubChannel;
    }
    // Reached only by a value outside the three enumerators.
    return "";
}

FanOut PlanFanOut(const std::vector<SiteAnnouncement>& sites) {
    FanOut plan;

    // Update pings: one per server for each site with new entries, as a list send makes.
    for (const SiteAnnouncement& site : sites) {
        // A site with only edited entries gets no pings.
        if (site.added.empty() && !site.changed_by_date) continue;
        for (const PingServer& server : site.ping_servers) {
            const std::string url = TrimWide(server.url);
            if (url.empty()) continue;
            // Checked against the site URL, which the refusal also records as its entry URL.
            if (!MaySendTo(site.site_url, url)) {
                plan.refused.push_back({AnnounceChannel::Ping, url, site.site_name, site.site_url,
                                        site.site_url, PrivateReason()});
                continue;
            }
            AnnounceTask task;
            task.channel = AnnounceChannel::Ping;
            task.destination = url;
            task.site_name = site.site_name;
            task.site_url = site.site_url;
            // The first new entry is the page to check: with added entries a and b, check_url is
            // a's link. A site changed only by date falls back to its own URL and announces no
            // entries.
            task.check_url = site.added.empty() ? site.site_url : site.added.front().link;
            task.feed_url = site.feed_url;
            task.extended = server.extended;
            for (const AnnounceEntry& e : site.added) task.entries.push_back({site.site_url, e.id, e.link});
            plan.tasks.push_back(std::move(task));
        }
    }

    // IndexNow: sites with one set-up share their requests, so one host's URLs travel
    // together even when the host carries several sites.
    using SetUp = std::tuple<std::string, std::string, std::string>;  // endpoint, key, key location
    // The map sorts by tuple, so order remembers when each set-up first appeared, and the requests
    // follow the sites' order.
    std::vector<SetUp> order;
    std::map<SetUp, std::vector<const SiteAnnouncement*>> by_setup;
    for (const SiteAnnouncement& site : sites) {
        if (!site.indexnow_on || (site.added.empty() && site.edited.empty())) continue;
        // The endpoint is resolved and the location trimmed, so an empty endpoint and the default
        // one fall in the same group; the key is compared as it stands.
        const SetUp setup{IndexNowEndpoint(site.indexnow), site.indexnow.key,
                          TrimWide(site.indexnow.key_location)};
        auto [it, added] = by_setup.try_emplace(setup);
        if (added) order.push_back(setup);
        it->second.push_back(&site);
    }
    for (const SetUp& setup : order) {
        const std::vector<const SiteAnnouncement*>& group = by_setup[setup];
        // The first site's settings stand for the whole group.
        const IndexNowSettings& settings = group.front()->indexnow;
        std::vector<std::string> urls;
        std::map<std::string, const SiteAnnouncement*> site_of;  // URL as given -> its site
        std::map<std::string, std::vector<EntryRef>> refs_of;    // URL as given -> its entries
        for (const SiteAnnouncement* site : group) {
            for (const auto* list : {&site->added, &site->edited}) {
                for (const AnnounceEntry& e : *list) {
                    if (TrimWide(e.link).empty()) continue;
                    refs_of[e.link].push_back({site->site_url, e.id, e.link});
                    // A link met again, in this site or another site of the group, adds its entry
                    // refs but is sent once, credited to the first site that named it.
                    if (site_of.count(e.link)) continue;
                    urls.push_back(e.link);
                    site_of[e.link] = site;
                }
            }
        }
        const IndexNowPlan planned = PlanIndexNow(urls, settings);
        for (const RefusedUrl& r : planned.refused) {
            // PlanIndexNow refuses by the URL as given, so site_of holds it.
            const SiteAnnouncement* site = site_of[r.url];
            plan.refused.push_back({AnnounceChannel::IndexNow, IndexNowEndpoint(settings), site->site_name,
                                    site->site_url, r.url, r.reason});
        }
        // The batches hold the URLs as they go out; the ledger keeps them as given.
        std::map<std::string, std::string> given_of;
        // Keyed by the wire form, because the batches carry WireUrl output and the ledger maps
        // need the given URL back.
        for (const std::string& url : urls) given_of[WireUrl(url)] = url;
        for (const IndexNowBatch& batch : planned.batches) {
            AnnounceTask task;
            task.channel = AnnounceChannel::IndexNow;
            task.destination = IndexNowEndpoint(settings);
            task.indexnow = settings;
            task.batch = batch;
            for (const std::string& sent : batch.urls) {
                const std::string& given = given_of[sent];
                for (const EntryRef& ref : refs_of[given]) task.entries.push_back(ref);
                const SiteAnnouncement* site = site_of[given];
                // The task is logged under the site of its batch's first URL.
                if (task.site_name.empty()) {
                    task.site_name = site->site_name;
                    task.site_url = site->site_url;
                }
            }
            plan.tasks.push_back(std::move(task));
        }
    }

    // WebSub: every hub hears of the feeds that name it, ten to a request.
    std::vector<std::string> hubs;
    std::map<std::string, std::vector<const SiteAnnouncement*>> by_hub;
    for (const SiteAnnouncement& site : sites) {
        if (site.added.empty() && site.edited.empty()) continue;
        // Uses the trimmed self link, else the feed URL; a site with neither is skipped.
        const std::string topic = TrimWide(site.topic).empty() ? site.feed_url : TrimWide(site.topic);
        if (TrimWide(topic).empty()) continue;
        for (const std::string& hub : site.hubs) {
            if (!MaySendTo(topic, hub)) {
                plan.refused.push_back(
                    {AnnounceChannel::WebSub, hub, site.site_name, site.site_url, topic, PrivateReason()});
                continue;
            }
            // Runs after MaySendTo, so a hub that check lets through is still refused when it is
            // private and the topic's host is public.
            if (PrivateHubOfPublicFeed(topic, hub)) {
                plan.refused.push_back(
                    {AnnounceChannel::WebSub, hub, site.site_name, site.site_url, topic,
                     Sjis("公開サイトのフィードがローカルなアドレスのハブを指定しています")});
                continue;
            }
            auto [it, added] = by_hub.try_emplace(hub);
            if (added) hubs.push_back(hub);
            // A hub listed twice by one site still counts that site once.
            if (std::find(it->second.begin(), it->second.end(), &site) == it->second.end())
                it->second.push_back(&site);
        }
    }
    for (const std::string& hub : hubs) {
        const std::vector<const SiteAnnouncement*>& group = by_hub[hub];
        // Sites are split into runs of kMaxTopicsPerPublish: with a limit of 10, 23 sites give
        // tasks of 10, 10 and 3.
        for (std::size_t from = 0; from < group.size(); from += kMaxTopicsPerPublish) {
            AnnounceTask task;
            task.channel = AnnounceChannel::WebSub;
            task.destination = hub;
            const std::size_t to = std::min(group.size(), from + kMaxTopicsPerPublish);
            for (std::size_t i = from; i < to; ++i) {
                const SiteAnnouncement& site = *group[i];
                if (task.site_name.empty()) {
                    task.site_name = site.site_name;
                    task.site_url = site.site_url;
                }
                // Sites that share a topic put it in the task once but still contribute all their
                // entries.
                AddOnce(task.topics, TrimWide(site.topic).empty() ? site.feed_url : TrimWide(site.topic));
                for (const auto* list : {&site.added, &site.edited})
                    for (const AnnounceEntry& e : *list)
                        task.entries.push_back({site.site_url, e.id, e.link});
            }
            plan.tasks.push_back(std::move(task));
        }
    }
    return plan;
}

}  // namespace zq
