/*
 * Tests the per-server verdict records kept in the state store and what is built on them.
 * RecordServerVerdict stores one outcome per send, and LoadServerRecord and LoadServerRecords read
 * them back from a reopened store as counts per outcome, the last success time, the last refusal
 * text and the newest five verdicts, newest first. HealthOf and RecordSummary judge and describe a
 * record. ServersOfLists gathers servers from the common, selected and per-site lists, and
 * WithoutServers and RemoveServersFromPersonalLists drop them. ServerRecordWriter takes verdicts
 * from several threads and must write all of them by Flush or by its end.
 */
#include "state/server_records.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/text/light_strings.h"
#include "core/text/mb_string.h"
#include "ping/server_health.h"
#include "platform/code_page.h"
#include "state/server_record_writer.h"
#include "state/state_store.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

using state::ServerOutcome;
using state::ServerRecord;
using state::ServerVerdict;

// 2026/12/10 12:00:00 JST.
constexpr std::int64_t kDec10Noon = 1'796'871'600;

// Six verdicts count here: one accepted, one refused and four timeouts. With five kept, the
// accepted one, the oldest, falls out of recent, while its count and time stay.
TEST(ServerRecords, CountsEveryVerdictAndKeepsTheLastFiveTheServerGave) {
    test::TempDir dir;
    const std::string server = "http://ping.example.jp/rpc";
    {
        // The store lives in this inner scope and is closed when the scope ends, so the store
        // opened below sees only what reached the file.
        auto store = state::StateStore::Open(dir.path());
        ASSERT_TRUE(RecordServerVerdict(*store, server, {ServerOutcome::Accepted, 0, "Thanks", kDec10Noon}));
        ASSERT_TRUE(
            RecordServerVerdict(*store, server, {ServerOutcome::Refused, 0, "Go away", kDec10Noon + 10}));
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(RecordServerVerdict(
                *store, server, {ServerOutcome::TimedOut, 0, Sjis("応答がありません"), kDec10Noon + 20 + i}));
        // The user's cut is no verdict of the server's: not counted at all.
        ASSERT_TRUE(RecordServerVerdict(*store, server, {ServerOutcome::Cut, 0, "", kDec10Noon + 30}));
        // A second server, so that LoadServerRecords has two entries and the 404 status can be
        // checked as kept in recent.
        ASSERT_TRUE(
            RecordServerVerdict(*store, "http://other.example/", {ServerOutcome::HttpStatus, 404, "", 1}));
    }
    // A real database file, read again by a new store.
    auto store = state::StateStore::Open(dir.path());
    const auto record = LoadServerRecord(*store, server);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Count(ServerOutcome::Accepted), 1);
    EXPECT_EQ(record->Count(ServerOutcome::Refused), 1);
    EXPECT_EQ(record->Count(ServerOutcome::TimedOut), 4);
    EXPECT_EQ(record->Count(ServerOutcome::Cut), 0);
    // last_success still holds the accepted verdict's time after that verdict has left recent.
    EXPECT_EQ(record->last_success, kDec10Noon);
    EXPECT_EQ(record->last_refusal, "Go away");
    ASSERT_EQ(record->recent.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(record->recent[static_cast<size_t>(i)].outcome, ServerOutcome::TimedOut);
        // The timeouts were given at +20 to +23, so index 0 holds +23 and index 3 holds +20. The
        // cut at +30 is in neither the counts nor recent.
        EXPECT_EQ(record->recent[static_cast<size_t>(i)].at, kDec10Noon + 23 - i);
    }
    EXPECT_EQ(record->recent[4].outcome, ServerOutcome::Refused);

    const auto all = LoadServerRecords(*store);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("http://other.example/").recent.at(0).http_status, 404);
    // A server never recorded gives no record at all, not one with zero counts.
    EXPECT_FALSE(LoadServerRecord(*store, "http://never.example/"));
}

// Builds a record in memory, without a store. Pairs are given newest first and kept in that order,
// with an empty message and a time of zero.
ServerRecord WithRecent(std::vector<std::pair<ServerOutcome, long>> newest_first,
                        std::int64_t last_success = 0) {
    ServerRecord record;
    record.last_success = last_success;
    for (const auto& [outcome, status] : newest_first) record.recent.push_back({outcome, status, "", 0});
    return record;
}

// Dead needs five recent verdicts, each of a lasting kind (timeout, no host, not XML-RPC, 404,
// 410). One 500 or any NoConnection among them keeps the server Failing, as do fewer than five. A
// newest Accepted means Answering.
TEST(ServerHealth, ALastingFailureFiveTimesIsDead) {
    using O = ServerOutcome;
    struct Row {
        const char* label;
        ServerRecord record;
        ServerHealth health;
    };
    const Row rows[] = {
        {"silent five times",
         WithRecent(
             {{O::TimedOut, 0}, {O::TimedOut, 0}, {O::TimedOut, 0}, {O::TimedOut, 0}, {O::TimedOut, 0}}),
         ServerHealth::Dead},
        {"gone, no host, a page",
         WithRecent({{O::HttpStatus, 410},
                     {O::NoHost, 0},
                     {O::NotXmlRpc, 0},
                     {O::HttpStatus, 404},
                     {O::TimedOut, 0}}),
         ServerHealth::Dead},
        {"a 500 may heal",
         WithRecent(
             {{O::TimedOut, 0}, {O::TimedOut, 0}, {O::HttpStatus, 500}, {O::TimedOut, 0}, {O::TimedOut, 0}}),
         ServerHealth::Failing},
        {"no connection may heal",
         WithRecent({{O::NoConnection, 0},
                     {O::NoConnection, 0},
                     {O::NoConnection, 0},
                     {O::NoConnection, 0},
                     {O::NoConnection, 0}}),
         ServerHealth::Failing},
        {"four are not five",
         WithRecent({{O::TimedOut, 0}, {O::TimedOut, 0}, {O::TimedOut, 0}, {O::TimedOut, 0}}),
         ServerHealth::Failing},
        {"answered last", WithRecent({{O::Accepted, 0}, {O::TimedOut, 0}}), ServerHealth::Answering},
        {"a refusal is an answer that failed", WithRecent({{O::Refused, 0}}), ServerHealth::Failing},
        {"never pinged", ServerRecord{}, ServerHealth::Unknown},
    };
    for (const Row& r : rows) EXPECT_EQ(HealthOf(&r.record), r.health) << r.label;
    // A null record is judged like a record with nothing in it.
    EXPECT_EQ(HealthOf(nullptr), ServerHealth::Unknown);
}

TEST(ServerHealth, SummaryShowsTheLastSuccessAndTheLastVerdictsGrouped) {
    // The time zone is fixed so that the last success time prints as the expected date.
    test::ScopedTimeZone japan("Asia/Tokyo");
    using O = ServerOutcome;
    const ServerRecord dead =
        WithRecent({{O::TimedOut, 0}, {O::TimedOut, 0}, {O::TimedOut, 0}, {O::TimedOut, 0}, {O::TimedOut, 0}},
                   kDec10Noon);
    // Five equal outcomes are grouped into one entry with its count.
    EXPECT_EQ(RecordSummary(&dead), Sjis("最終成功 2026/12/10 / 直近5回: 応答がありません ×5"));
    const ServerRecord mixed = WithRecent({{O::HttpStatus, 404}, {O::Accepted, 0}, {O::HttpStatus, 404}});
    // A last_success of zero prints as no success yet. The two 404s form one group even though an
    // accepted verdict lies between them.
    EXPECT_EQ(RecordSummary(&mixed), Sjis("最終成功 なし / 直近3回: HTTP 404 ×2、成功 ×1"));
    EXPECT_EQ(RecordSummary(nullptr), Sjis("送信の記録はありません"));
}

TEST(ServerHealth, ServersOfTheListsAndTheirRemoval) {
    LightStrings personal("\t");
    personal.Add("http://site.a\t" + EscapeLineBreaks("http://dead/\r\nhttp://own.a/", 0));
    personal.Add("http://site.b\t" + EscapeLineBreaks(" http://dead/ ", 0));
    const std::string common = "http://common/\r\n\r\n  http://dead/\r\n";
    const std::string selected = "http://sel/\r\nhttp://common/";

    // Common servers come first, then selected-only ones, then ones only in personal lists. Blank
    // lines and surrounding spaces are dropped, duplicates are merged into one entry with its
    // flags, and sites lists every site that names the server.
    const auto servers = ServersOfLists(common, selected, personal);
    ASSERT_EQ(servers.size(), 4u);
    EXPECT_EQ(servers[0].url, "http://common/");
    EXPECT_TRUE(servers[0].in_common && servers[0].in_selected);
    EXPECT_EQ(servers[1].url, "http://dead/");
    EXPECT_TRUE(servers[1].in_common);
    EXPECT_EQ(servers[1].sites, (std::vector<std::string>{"http://site.a", "http://site.b"}));
    EXPECT_EQ(servers[2].url, "http://sel/");
    EXPECT_EQ(servers[3].url, "http://own.a/");

    const std::set<std::string> gone = {"http://dead/"};
    // The dead line and its line break go, including its leading spaces, while the blank line
    // before it stays.
    EXPECT_EQ(WithoutServers(common, gone), "http://common/\r\n\r\n");
    EXPECT_EQ(WithoutServers(selected, gone), selected);
    // Returns true only when some list changed, so the second call gives false.
    EXPECT_TRUE(RemoveServersFromPersonalLists(personal, gone));
    EXPECT_EQ(UnescapeLineBreaks(personal.GetValue("http://site.a"), 0), "http://own.a/");
    // site.b named only the dead server, so its list now reads empty.
    EXPECT_EQ(UnescapeLineBreaks(personal.GetValue("http://site.b"), 0), "");
    EXPECT_FALSE(RemoveServersFromPersonalLists(personal, gone));
}

// Verdicts come from several threads (the command line's sender) while the writer's own
// thread writes them; nothing given before the writer ends is lost.
TEST(ServerRecordWriterThreads, WritesEveryVerdictGivenFromSeveralThreads) {
    test::TempDir dir;
    // Four threads give 25 verdicts each: NoHost for even i, Accepted for odd i, at time 100+i.
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    {
        auto store = state::StateStore::Open(dir.path());
        {
            state::ServerRecordWriter writer(*store);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&writer, t] {
                    for (int i = 0; i < kEach; ++i)
                        writer.Record(
                            "http://s" + std::to_string(t) + "/",
                            {i % 2 ? ServerOutcome::Accepted : ServerOutcome::NoHost, 0, "", 100 + i});
                });
            for (auto& thread : threads) thread.join();
            // Flush makes the verdicts given so far readable through the store. Even i from 0 to
            // 24 gives (25+1)/2 = 13 NoHost.
            writer.Flush();
            EXPECT_EQ(LoadServerRecord(*store, "http://s0/")->Count(ServerOutcome::NoHost), (kEach + 1) / 2);
            // Given last, written by the writer's end.
            writer.Record("http://late/", {ServerOutcome::Accepted, 0, "", 7});
            // The late verdict is never flushed by hand; the writer's destructor at the end of
            // this scope must write it, which the check after reopening shows.
            EXPECT_EQ(writer.Failures(), 0);
        }
    }
    auto store = state::StateStore::Open(dir.path());
    const auto records = LoadServerRecords(*store);
    // Four thread servers plus the late one make five.
    ASSERT_EQ(records.size(), static_cast<size_t>(kThreads + 1));
    for (int t = 0; t < kThreads; ++t) {
        const auto& record = records.at("http://s" + std::to_string(t) + "/");
        EXPECT_EQ(record.Count(ServerOutcome::Accepted) + record.Count(ServerOutcome::NoHost), kEach);
        // Each thread's verdicts are written in the order it gave them.
        EXPECT_EQ(record.last_success, 100 + kEach - 2);
        EXPECT_EQ(record.recent.front().at, 100 + kEach - 1);
    }
    EXPECT_EQ(records.at("http://late/").last_success, 7);
}

}  // namespace
}  // namespace zq
