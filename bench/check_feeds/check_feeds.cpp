// Runs the background update check without the window, for the comparison with feed
// readers: a catalogue is made from a file of feed URLs (one a line), every site is
// checked, and the wall time goes to standard output.
//
//   zq_check_feeds URLS_FILE [--workers N] [--pinged STAMP] [--state DIR] [--print]
//
// --workers defaults to the program's own default. --pinged sets the last ping of every
// site (local time "yyyy/mm/dd hh:mm:ss"). --state keeps the state database in DIR, as the
// program keeps it in its data folder: validators, entries seen; a second run over the
// same DIR is the check of a catalogue the program has seen before.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "catalogue/site_record.h"
#include "core/text/light_strings.h"
#include "state/state_store.h"
#include "update_check/direct_check_host.h"
#include "update_check/update_checker.h"

namespace {

class Console final : public zq::DirectCheckHost {
public:
    Console() : DirectCheckHost("2026/01/01 00:00:00") {}
    void SiteLineChanged(int) override { ++writes; }

    int writes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr
            << "usage: zq_check_feeds URLS_FILE [--workers N] [--pinged STAMP] [--state DIR] [--print]\n";
        return 2;
    }
    zq::UpdateCheckOptions options;
    std::string pinged;
    std::string state_dir;
    bool print = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--workers" && i + 1 < argc) {
            options.workers = std::atoi(argv[++i]);
        } else if (arg == "--pinged" && i + 1 < argc) {
            pinged = argv[++i];
        } else if (arg == "--state" && i + 1 < argc) {
            state_dir = argv[++i];
        } else if (arg == "--print") {
            print = true;
        }
    }
    Console console;
    std::ifstream urls(argv[1]);
    std::string url;
    int n = 0;
    while (std::getline(urls, url)) {
        if (url.empty()) continue;
        zq::SiteRecord site;
        site.Title = "site " + std::to_string(++n);
        site.Url = url + "#site";
        site.RssUrl = url;
        site.LastPing = pinged;
        console.AllSites().Add(zq::FormatSiteLine(site));
    }
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<zq::state::StateStore> store;
    if (!state_dir.empty()) {
        // As the program's data folder, it exists before the store is opened in it; a
        // folder that cannot be made leaves the store in memory, which the report says.
        std::error_code made;
        std::filesystem::create_directories(state_dir, made);
        zq::state::OpenReport report;
        store = zq::state::StateStore::Open(state_dir, &report);
        if (report.in_memory) std::cerr << "the state is kept in memory only: " << report.reason << "\n";
        options.store = store.get();
    }
    int requests = 0;
    {
        zq::UpdateChecker checker(console, options);
        checker.Join();
        requests = checker.RequestCount();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sites %d workers %d requests %d writes %d wall %.3f s\n", n, options.workers, requests,
                console.writes, seconds);
    if (print) {
        for (int i = 0; i < console.AllSites().Count(); ++i) std::cout << console.AllSites().Get(i) << "\n";
    }
    return 0;
}
