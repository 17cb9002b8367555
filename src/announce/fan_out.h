#pragma once

// What one check's findings become: for every site with new or edited entries, the
// requests of each channel set up for it. A new entry gets the update pings of its site,
// its URL to IndexNow and its feed to the hub; an edited entry only IndexNow and the hub.
// URLs of one host go in one IndexNow request, topics of one hub in one publish (ten at
// most), and nothing private goes to a public receiver.

#include <string>
#include <vector>

#include "announce/indexnow.h"

namespace zq {

enum class AnnounceChannel { Ping, IndexNow, WebSub };

// The channel's name in the log lines and the ledger: "Ping", "IndexNow", "WebSub".
const char* ChannelName(AnnounceChannel channel);

struct PingServer {
    std::string url;
    bool extended = false;  // takes weblogUpdates.extendedPing
};

struct AnnounceEntry {
    std::string link;
    std::string title;
    std::string id;  // as the entry store knows it, so the announcement is recorded once
};

// An entry a request announces, for the ledger and the entry store.
struct EntryRef {
    std::string site_url;
    std::string id;
    std::string url;
};

// One site's findings and set-up. Texts are CP932, as the program holds them.
struct SiteAnnouncement {
    std::string site_name;
    std::string site_url;
    std::string feed_url;
    std::vector<PingServer> ping_servers;  // the draw for this site, as a list send makes it
    bool indexnow_on = false;
    IndexNowSettings indexnow;
    std::vector<std::string> hubs;  // the feed's hubs; none: WebSub is off for the site
    std::string topic;              // the feed's self link, else its URL
    std::vector<AnnounceEntry> added;
    std::vector<AnnounceEntry> edited;
    // Changed by its dates alone (its feed is not read as entries): pinged all the same,
    // with the site as the page to check.
    bool changed_by_date = false;
};

// One request to send.
struct AnnounceTask {
    AnnounceChannel channel = AnnounceChannel::Ping;
    std::string destination;  // ping URL, IndexNow endpoint, hub
    std::string site_name;    // of the first site the request serves, for the log
    std::string site_url;
    // Ping: the page to check and the feed, for extendedPing.
    std::string check_url;
    std::string feed_url;
    bool extended = false;
    // IndexNow: the settings and the URLs of one host; WebSub: the topics.
    IndexNowSettings indexnow;
    IndexNowBatch batch;
    std::vector<std::string> topics;
    // The entries it announces (a ping or a publish covers every entry of its sites).
    std::vector<EntryRef> entries;
};

// A request not made, with the reason for the ledger and the log.
struct AnnounceRefusal {
    AnnounceChannel channel = AnnounceChannel::Ping;
    std::string destination;
    std::string site_name;
    std::string site_url;
    std::string entry_url;
    std::string reason;  // CP932
};

struct FanOut {
    std::vector<AnnounceTask> tasks;
    std::vector<AnnounceRefusal> refused;
};

FanOut PlanFanOut(const std::vector<SiteAnnouncement>& sites);

}  // namespace zq
