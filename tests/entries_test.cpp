/*
 * Tests how feed entries are remembered per site in a StateStore and what each check reports. The
 * first RememberEntries call for a site is a baseline. Later calls report entries as added, as
 * known (by their place in the feed) or as edited, and they also report how many were forgotten.
 * Added entries stay pending per announcement channel until RecordAnnounced marks them for that
 * channel. The helpers date entries against kStart's local day count, and Later moves both clocks
 * by the same number of seconds.
 */
#include "state/entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/state_store.h"
#include "support/temp_dir.h"

namespace zq::state {
namespace {

constexpr const char* kSite = "https://blog.example/";
constexpr std::int64_t kDay = 86400;
// 2026/06/01 00:00 in both clocks (the local one in days since 1899-12-30).
constexpr CheckClock kStart{1780272000, 46174.0};

CheckClock Later(std::int64_t seconds) {
    return CheckClock{kStart.unix + seconds, kStart.local + static_cast<double>(seconds) / kDay};
}

// An entry dated days_before kStart (negative: after it), with content text.
Entry E(const std::string& id, double days_before = 1, std::uint64_t content = 1) {
    Entry e;
    e.id = id;
    e.link = "https://blog.example/" + id;
    e.title = "title " + id;
    e.content_hash = content;
    // Dates count back from kStart.local, so E("d", 0.1) is 2.4 hours before kStart and E("fresh",
    // -4.5) is 4.5 days after it.
    e.date = kStart.local - days_before;
    return e;
}

std::vector<std::string> Ids(const std::vector<Entry>& entries) {
    std::vector<std::string> ids;
    for (const Entry& e : entries) ids.push_back(e.id);
    return ids;
}

// The ids of the entries at the places given.
std::vector<std::string> IdsAt(const std::vector<Entry>& entries, const std::vector<std::size_t>& places) {
    std::vector<std::string> ids;
    for (const std::size_t i : places) ids.push_back(entries.at(i).id);
    return ids;
}

// Reads the pending entries of kSite alone, by default for the update-ping channel.
std::vector<std::string> PendingIds(StateStore& store, std::string_view channel = kUpdatePingChannel) {
    std::vector<std::string> ids;
    for (const PendingEntry& p : PendingEntries(store, kSite, channel)) ids.push_back(p.id);
    return ids;
}

using Ids_ = std::vector<std::string>;

// With never_pinged set, the baseline adds only "c", the most recently dated entry, though the
// feed lists "b" first; without it, the baseline adds nothing.
TEST(Entries, TheFirstCheckIsABaselineButANeverPingedSiteKeepsItsOnePing) {
    for (const bool never_pinged : {false, true}) {
        SCOPED_TRACE(never_pinged);
        auto store = StateStore::InMemory();
        EXPECT_FALSE(HasEntries(*store, kSite));
        const auto changes =
            RememberEntries(*store, kSite, {E("b", 2), E("c", 1), E("a", 3)}, kStart, never_pinged);
        ASSERT_TRUE(changes);
        EXPECT_TRUE(changes->first_check);
        EXPECT_TRUE(HasEntries(*store, kSite));
        EXPECT_EQ(Ids(changes->added), never_pinged ? Ids_{"c"} : Ids_{});
        EXPECT_EQ(PendingIds(*store), never_pinged ? Ids_{"c"} : Ids_{});
        // A second look at the same feed finds nothing, even with the ping flag still set.
        const auto again = RememberEntries(*store, kSite, {E("b", 2), E("c", 1), E("a", 3)}, Later(60), true);
        EXPECT_FALSE(again->first_check);
        EXPECT_EQ(Ids(again->added), Ids_{});
    }
}

// Each row: the feed of a second check an hour after a baseline of a, b, c (dated 3, 2
// and 1 days ago): which entries are new, taken as known and edited.
TEST(Entries, ASecondCheckJudgesEachEntryByItsId) {
    struct Case {
        const char* name;
        std::vector<Entry> feed;
        Ids_ added, known, edited;
    };
    const Case cases[] = {
        {"unchanged", {E("c", 1), E("b", 2), E("a", 3)}, {}, {}, {}},
        {"reordered and one dropped out", {E("a", 3), E("c", 1)}, {}, {}, {}},
        {"a new post on top, the oldest gone", {E("d", 0.1), E("c", 1), E("b", 2)}, {"d"}, {}, {}},
        {"a back-dated post (Hugo's writing date, an earlier publish date)",
         {E("c", 1), E("old", 30), E("b", 2), E("a", 3)},
         {"old"},
         {},
         {}},
        {"a pinned post above a new one", {E("a", 3), E("d", 0.1), E("c", 1)}, {"d"}, {}, {}},
        {"an edited post", {E("c", 1, 99), E("b", 2), E("a", 3)}, {}, {}, {"c"}},
        {"the site moved: every id changed, one post newer than any known",
         {E("x-d", 0.1), E("x-c", 1), E("x-b", 2)},
         {"x-d"},
         {"x-c", "x-b"},
         {}},
        {"an empty feed", {}, {}, {}, {}},
    };
    // Each row gets its own in-memory store and baseline, so no row sees another's entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = StateStore::InMemory();
        ASSERT_TRUE(RememberEntries(*store, kSite, {E("c", 1), E("b", 2), E("a", 3)}, kStart, false));
        const auto changes = RememberEntries(*store, kSite, c.feed, Later(3600), false);
        ASSERT_TRUE(changes);
        EXPECT_EQ(Ids(changes->added), c.added);
        EXPECT_EQ(IdsAt(c.feed, changes->known), c.known);
        EXPECT_EQ(Ids(changes->edited), c.edited);
        // In every row the pending list for the ping channel equals the added list, so known and
        // edited entries are never queued.
        EXPECT_EQ(PendingIds(*store), c.added);
    }
}

// After a five-day gap, "fresh" is 0.5 days old and is added; "undated" (dated exactly kStart, so
// 5 days old) and "stale" (4 days old) are unseen yet only reported as known.
TEST(Entries, AfterALongGapOnlyRecentUnseenEntriesAreNew) {
    auto store = StateStore::InMemory();
    RememberEntries(*store, kSite, {E("a", 3)}, kStart, false);
    // Five days off; entries dated relative to kStart: 4.5 days later is 0.5 days old.
    const std::vector<Entry> feed{E("fresh", -4.5), E("undated", 0), E("stale", -1), E("a", 3)};
    const auto changes = RememberEntries(*store, kSite, feed, Later(5 * kDay), false);
    ASSERT_TRUE(changes);
    EXPECT_EQ(Ids(changes->added), (Ids_{"fresh"}));
    EXPECT_EQ(IdsAt(feed, changes->known), (Ids_{"undated", "stale"}));
}

// "a" is missing for one check and back the next day, and it is not new again. The last check
// comes more than kForgetMissingAfterS after "a" went missing the second time, and it reports one
// entry forgotten.
TEST(Entries, AnEntryMissingForAWhileIsForgottenAndOneThatComesBackIsNotNew) {
    auto store = StateStore::InMemory();
    RememberEntries(*store, kSite, {E("a"), E("b")}, kStart, false);
    RememberEntries(*store, kSite, {E("b")}, Later(kDay), false);
    auto back = RememberEntries(*store, kSite, {E("a"), E("b")}, Later(2 * kDay), false);
    EXPECT_EQ(Ids(back->added), Ids_{});
    RememberEntries(*store, kSite, {E("b")}, Later(3 * kDay), false);
    auto gone = RememberEntries(*store, kSite, {E("b")}, Later(3 * kDay + kForgetMissingAfterS + 1), false);
    EXPECT_EQ(gone->forgotten, 1);
}

// Opens a store on disk twice, so announcements must persist, and marks them for one channel while
// leaving them pending on another.
TEST(Entries, AnAnnouncementIsRecordedPerChannelAndSurvivesReopening) {
    test::TempDir dir;
    {
        auto store = StateStore::Open(dir.path());
        RememberEntries(*store, kSite, {E("a", 3)}, kStart, false);
        RememberEntries(*store, kSite, {E("c", 0.2), E("b", 0.5), E("a", 3)}, Later(60), false);
        EXPECT_EQ(PendingIds(*store), (Ids_{"c", "b"}));
        ASSERT_TRUE(RecordAnnounced(*store, kSite, {"c", "b"}, kUpdatePingChannel, kStart.unix + 70));
    }
    auto store = StateStore::Open(dir.path());
    EXPECT_EQ(PendingIds(*store), Ids_{});
    EXPECT_EQ(PendingIds(*store, "indexnow"), (Ids_{"c", "b"}));
    EXPECT_TRUE(AllPendingEntries(*store).empty());
    // The per-site map is keyed without kSite's trailing slash.
    EXPECT_EQ(AllPendingEntries(*store, "indexnow").at("https://blog.example").size(), 2u);
    // Recording again changes nothing.
    EXPECT_TRUE(RecordAnnounced(*store, kSite, {"c"}, kUpdatePingChannel, kStart.unix + 80));
}

// ForgetSitesNotIn is given a time one day after kStart. "left" was last checked at kStart and is
// dropped, "left-lately" was checked ten days later and stays, and "kept" is in the list; the
// return value counts the one site removed.
TEST(Entries, SitesThatLeftTheCatalogueAreForgottenAfterAWhile) {
    auto store = StateStore::InMemory();
    RememberEntries(*store, "https://kept.example/", {E("a")}, kStart, true);
    RememberEntries(*store, "https://left.example/", {E("a")}, kStart, true);
    RememberEntries(*store, "https://left-lately.example/", {E("a")}, Later(10 * kDay), true);
    EXPECT_EQ(ForgetSitesNotIn(*store, {"https://kept.example/"}, kStart.unix + kDay), 1);
    EXPECT_TRUE(HasEntries(*store, "https://kept.example/"));
    EXPECT_FALSE(HasEntries(*store, "https://left.example/"));
    EXPECT_TRUE(HasEntries(*store, "https://left-lately.example/"));
    EXPECT_EQ(AllPendingEntries(*store).count("https://left.example/"), 0u);
}

}  // namespace
}  // namespace zq::state
