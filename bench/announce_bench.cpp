// Announcing what a check found: 100 sites with one new post each, every site with two
// ping servers, IndexNow (the sites on ten hosts) and one hub, every receiver answering in
// 200 ms. From the end of the check (the plan read from a real state database) to the last
// announcement, all channels through one sender, against each channel's requests alone
// through the same sender; the goal is at most twice the slowest single channel.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "announce/announce_plan.h"
#include "announce/announce_request.h"
#include "ping/ping_sender.h"
#include "state/entries.h"
#include "state/state_store.h"
#include "support/bench_send_host.h"
#include "support/local_http_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSites = 100;
constexpr std::int64_t kStart = 1780272000;

using BenchWindow = zq::bench::BenchSendHost;
using zq::bench::kAcceptedPingReply;

// A receiver answering in 200 ms: XML-RPC at /rpc/N, IndexNow at /indexnow, a hub at /hub.
// The sender sends one request at a time to each server, so each ping server, the
// endpoint and the hub get a receiver (a port) of their own, as on the internet.
std::unique_ptr<zq::test::LocalHttpServer> Receiver() {
    return std::make_unique<zq::test::LocalHttpServer>([](httplib::Server& s) {
        s.Post(R"(/rpc/(\d+))", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(200ms);
            r.set_content(kAcceptedPingReply, "text/xml");
        });
        s.Get("/indexnow", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(200ms);
            r.status = 200;
        });
        s.Post("/indexnow", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(200ms);
            r.status = 200;
        });
        s.Post("/hub", [](const httplib::Request&, httplib::Response& r) {
            std::this_thread::sleep_for(200ms);
            r.status = 204;
        });
    });
}

struct Receivers {
    std::unique_ptr<zq::test::LocalHttpServer> ping1, ping2, indexnow, hub;
};

// A state database in a folder of its own where every site has had its baseline and
// shows one new post, with IndexNow and the hub set up.
struct Fixture {
    std::string folder;
    std::unique_ptr<zq::state::StateStore> store;
    std::vector<zq::SiteToAnnounce> sites;

    explicit Fixture(const Receivers& receivers) {
        char name[] = "/tmp/zq-announce-bench-XXXXXX";
        folder = mkdtemp(name);
        store = zq::state::StateStore::Open(folder);
        for (int i = 0; i < kSites; ++i) {
            const std::string site =
                "https://host" + std::to_string(i % 10) + ".example/blog" + std::to_string(i) + "/";
            zq::state::Entry old;
            old.id = "old";
            old.link = site + "old";
            old.content_hash = 1;
            zq::state::RememberEntries(*store, site, {old}, {kStart, 0}, false);
            zq::state::Entry post = old;
            post.id = "new";
            post.link = site + "new";
            zq::state::RememberEntries(*store, site, {post, old}, {kStart + 60, 0}, false);
            zq::state::SiteChannels channels;
            channels.indexnow_on = true;
            channels.indexnow_key = "bench-key-0123456789";
            channels.indexnow_endpoint = receivers.indexnow->Url("/indexnow");
            channels.hubs = {receivers.hub->Url("/hub")};
            zq::state::SaveSiteChannels(*store, site, channels);
            sites.push_back({"blog " + std::to_string(i),
                             site,
                             site + "feed",
                             {receivers.ping1->Url("/rpc/1"), receivers.ping2->Url("/rpc/2")},
                             {}});
        }
    }
    ~Fixture() {
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

struct Timing {
    double ms = 0;
    int requests = 0;
    int accepted = 0;
};

// From the plan to the last verdict; only the channel's requests when one is given.
Timing Announce(const Receivers& receivers, std::optional<zq::AnnounceChannel> only) {
    Fixture fixture(receivers);
    const auto began = Clock::now();
    zq::AnnouncePlan plan = zq::PlanAnnouncements(*fixture.store, fixture.sites, kStart + 120, false);
    if (only) std::erase_if(plan.tasks, [&](const zq::AnnounceTask& t) { return t.channel != *only; });
    BenchWindow w(zq::PlanQueueLines(plan));
    zq::PingSenderOptions options{100, 8};
    options.make_request = [&](const std::string& line) {
        return zq::MakeAnnounceOrPingRequest(line, fixture.store.get());
    };
    {
        zq::PingSender sender(w, options);
        sender.Join();
    }
    return {std::chrono::duration<double, std::milli>(w.ended_at - began).count(),
            static_cast<int>(plan.tasks.size()), w.accepted};
}

void BM_AnnounceHundredNewPosts(benchmark::State& state) {
    const Receivers receivers{Receiver(), Receiver(), Receiver(), Receiver()};
    for (auto _ : state) {
        double slowest = 0;
        for (const auto channel :
             {zq::AnnounceChannel::Ping, zq::AnnounceChannel::IndexNow, zq::AnnounceChannel::WebSub}) {
            const Timing alone = Announce(receivers, channel);
            state.counters[std::string(zq::ChannelName(channel)) + "_alone_s"] = alone.ms / 1000;
            state.counters[std::string(zq::ChannelName(channel)) + "_requests"] = alone.requests;
            slowest = std::max(slowest, alone.ms);
        }
        const Timing all = Announce(receivers, std::nullopt);
        state.counters["all_s"] = all.ms / 1000;
        state.counters["all_requests"] = all.requests;
        state.counters["all_accepted"] = all.accepted;
        state.counters["all_vs_slowest"] = all.ms / slowest;
    }
}

BENCHMARK(BM_AnnounceHundredNewPosts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
