/*
 * Tests how a site's last-update and last-ping stamps decide whether it counts as changed, and
 * that ChangedSites picks the changed sites out of the site lines.
 */
#include "update_check/changed_sites.h"

#include <gtest/gtest.h>

#include "core/text/light_strings.h"

namespace zq {
namespace {

constexpr int kYear = 2026;

// The update must be strictly later than the ping to count; a date without a time, such as
// 2026/12/17, is later than 23:59:59 the day before. A site never pinged counts only if it has an
// update date, and a stamp that cannot be read on either side leaves it unchanged.
TEST(ChangedSites, StateByLastUpdateAndLastPing) {
    struct Case {
        const char* name;
        const char* last_update;
        const char* last_ping;
        ChangeState state;
    };
    const Case cases[] = {
        {"UpdatedAfterThePing", "2026/12/16 10:00:01", "2026/12/16 10:00:00", ChangeState::UpdatedSincePing},
        {"PingedAtTheSameSecond", "2026/12/16 10:00:00", "2026/12/16 10:00:00", ChangeState::Unchanged},
        {"PingedAfterTheUpdate", "2026/12/16 09:59:59", "2026/12/16 10:00:00", ChangeState::Unchanged},
        {"DateWithoutTimeAfterThePing", "2026/12/17", "2026/12/16 23:59:59", ChangeState::UpdatedSincePing},
        {"FractionsOfASecondCount", "2026/12/16 10:00:00.500", "2026/12/16 10:00:00",
         ChangeState::UpdatedSincePing},
        {"NeverPinged", "2026/12/16 10:00:00", "", ChangeState::NeverPinged},
        {"NoUpdateDate", "", "", ChangeState::Unchanged},
        {"NoUpdateDateButPinged", "", "2026/12/16 10:00:00", ChangeState::Unchanged},
        // The old normalised form of a feed date nobody could read.
        {"UnreadableUpdate", "// ", "", ChangeState::Unchanged},
        {"UnreadablePingStamp", "2026/12/16 10:00:00", "yesterday", ChangeState::Unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiteRecord site;
        site.Url = "http://blog.example.jp/";
        site.LastUpdate = c.last_update;
        site.LastPing = c.last_ping;
        EXPECT_EQ(SiteChangeState(site, kYear), c.state);
        // SiteChanged is true for both NeverPinged and UpdatedSincePing.
        EXPECT_EQ(SiteChanged(site, kYear), c.state != ChangeState::Unchanged);
    }
}

TEST(ChangedSites, ListsChangedSitesInListOrderWithAUrl) {
    LightStrings all_sites("\t");
    auto add = [&](const char* url, const char* last_update, const char* last_ping) {
        SiteRecord site;
        site.Title = url;
        site.Url = url;
        site.LastUpdate = last_update;
        site.LastPing = last_ping;
        all_sites.Add(FormatSiteLine(site));
    };
    add("http://c.example.jp/", "2026/12/16 10:00:00", "");
    add("http://a.example.jp/", "2026/12/16 10:00:00", "2026/12/16 11:00:00");
    // Never pinged and updated, yet with no URL, so it must be left out.
    add("", "2026/12/16 10:00:00", "");
    add("http://b.example.jp/", "2026/12/16 12:00:00", "2026/12/16 11:00:00");
    std::vector<std::string> urls;
    for (const SiteRecord& site : ChangedSites(all_sites, kYear)) urls.push_back(site.Url);
    // c (never pinged) and b (updated after its ping) stay in the order they were added; a, pinged
    // after its update, is left out.
    EXPECT_EQ(urls, (std::vector<std::string>{"http://c.example.jp/", "http://b.example.jp/"}));
}

}  // namespace
}  // namespace zq
