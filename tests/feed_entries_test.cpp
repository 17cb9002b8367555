/*
 * Tests that ReadFeedEntries turns RSS 2.0, RSS 1.0 and Atom text into FeedEntry records in
 * document order, each with an id, link, title and dates, and that a page with no feed gives none.
 * The id falls back from guid or Atom id to the link, then to the title and date joined by a
 * newline, and an id already seen is dropped. A second test pins the content hash and the date
 * number under a fixed time zone. A third drives the optional byte-count callback, whose false
 * answer sets the stopped flag and keeps only the entries read so far.
 */
#include "update_check/feed_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/scoped_time_zone.h"

namespace zq {
namespace {

// Holds only the text fields, so one brace list states each entry; content_hash and date are
// checked in their own test.
struct Expected {
    std::string id, link, title, published, updated;
};

// Asserting the sizes first returns before the indexed loop could read past either vector, and
// SCOPED_TRACE tags each field mismatch with the entry's index.
void ExpectEntries(const std::vector<FeedEntry>& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_EQ(got[i].link, want[i].link);
        EXPECT_EQ(got[i].title, want[i].title);
        EXPECT_EQ(got[i].published, want[i].published);
        EXPECT_EQ(got[i].updated, want[i].updated);
    }
}

TEST(FeedEntries, EachShapeGivesItsEntriesWithTheirIds) {
    struct Case {
        const char* name;
        const char* feed;
        std::vector<Expected> entries;
    };
    // The WordPress item hides a closing item tag inside CDATA, so a reader that ends the item
    // there would split it. The Atom entry puts a title inside xhtml content that must not replace
    // the entry's own title, and its alternate link wins over the edit link listed first.
    const Case cases[] = {
        {"WordPress RSS 2.0: guid that is no permalink, CDATA, entities",
         R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Blog</title><link>https://wp.example/</link>
<item><title>Fish &amp; Chips</title><link>https://wp.example/?p=12</link>
<pubDate>Mon, 01 Jun 2026 10:00:00 +0000</pubDate><guid isPermaLink="false">https://wp.example/?p=12</guid>
<description><![CDATA[<p>One</p>]]></description><content:encoded><![CDATA[<p>Body</p></item>]]></content:encoded></item>
<item><title><![CDATA[Second <b>post</b>]]></title><link>https://wp.example/?p=11</link><guid>https://wp.example/?p=11</guid></item>
</channel></rss>)",
         {{"https://wp.example/?p=12", "https://wp.example/?p=12", "Fish & Chips",
           "Mon, 01 Jun 2026 10:00:00 +0000", ""},
          {"https://wp.example/?p=11", "https://wp.example/?p=11", "Second <b>post</b>", "", ""}}},
        {"Hugo RSS 2.0: guid is the permalink",
         R"(<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom"><channel>
<atom:link href="https://hugo.example/index.xml" rel="self" type="application/rss+xml" />
<item><title>Deploy</title><link>https://hugo.example/posts/deploy/</link><pubDate>Sat, 30 May 2026 09:00:00 +0900</pubDate>
<guid>https://hugo.example/posts/deploy/</guid><description>&lt;p&gt;text&lt;/p&gt;</description></item>
</channel></rss>)",
         {{"https://hugo.example/posts/deploy/", "https://hugo.example/posts/deploy/", "Deploy",
           "Sat, 30 May 2026 09:00:00 +0900", ""}}},
        {"RSS 1.0: no guid, the link is the id",
         R"(<rdf:RDF xmlns="http://purl.org/rss/1.0/"><channel rdf:about="x"><title>c</title><link>http://r.example/</link>
<items><rdf:Seq><rdf:li rdf:resource="http://r.example/2"/></rdf:Seq></items></channel>
<item rdf:about="http://r.example/2"><title>two</title><link>http://r.example/2</link><dc:date>2026-05-30T21:15:00+09:00</dc:date></item>
</rdf:RDF>)",
         {{"http://r.example/2", "http://r.example/2", "two", "2026-05-30T21:15:00+09:00", ""}}},
        {"Atom: id, the alternate link among others, xhtml content",
         R"(<feed xmlns="http://www.w3.org/2005/Atom"><id>tag:feed</id><link href="https://a.example/"/>
<entry><title type="html">A</title><link rel="edit" href="https://a.example/edit/1"/>
<link rel="alternate" type="text/html" href="https://a.example/1"/><id>tag:a.example,2026:1</id>
<published>2026-05-01T08:00:00+09:00</published><updated>2026-05-29T07:30:00+09:00</updated>
<content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>x<title>not it</title></p></div></content></entry>
</feed>)",
         {{"tag:a.example,2026:1", "https://a.example/1", "A", "2026-05-01T08:00:00+09:00",
           "2026-05-29T07:30:00+09:00"}}},
        {"no guid and no link: title and date; a repeated id only once",
         R"(<rss><channel><item><title>t</title><pubDate>Mon, 01 Jun 2026 10:00:00 +0000</pubDate></item>
<item><title>t</title><pubDate>Mon, 01 Jun 2026 10:00:00 +0000</pubDate></item>
<item><guid>g</guid></item><item><guid>g</guid><title>again</title></item></channel></rss>)",
         {{"t\nMon, 01 Jun 2026 10:00:00 +0000", "", "t", "Mon, 01 Jun 2026 10:00:00 +0000", ""},
          {"g", "", "", "", ""}}},
        {"no feed at all", "<html><body><p>item</p></body></html>", {}},
    };
    // Tracing the case name lets a failing field point to the feed shape it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEntries(ReadFeedEntries(c.feed), c.entries);
    }
}

TEST(FeedEntries, TheHashFollowsContentAndTheDateIsRead) {
    // Fixing the zone keeps the date check independent of the machine: 01:00 at +0000 is 10:00 in
    // Tokyo, hence the day count plus 10/24.
    test::ScopedTimeZone zone("Asia/Tokyo");
    const auto feed = [](const char* body) {
        return std::string(
                   "<rss><channel><item><guid>1</guid><title>T</title>"
                   "<pubDate>Mon, 01 Jun 2026 01:00:00 +0000</pubDate><description>") +
               body + "</description></item></channel></rss>";
    };
    // Identical text must hash alike, and changing only the description must change the hash, so
    // the description is part of what is hashed.
    const auto first = ReadFeedEntries(feed("one"));
    const auto same = ReadFeedEntries(feed("one"));
    const auto edited = ReadFeedEntries(feed("two"));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].content_hash, same[0].content_hash);
    EXPECT_NE(first[0].content_hash, edited[0].content_hash);
    // 2026/06/01 10:00 in Japan as days since 1899-12-30.
    EXPECT_NEAR(first[0].date, 46174.0 + 10.0 / 24.0, 1e-6);
}

TEST(FeedEntries, ALongFeedReportsTheMemoryOfItsEntriesAndCanBeEndedThere) {
    std::string feed = "<rss><channel>";
    // Three thousand items, each with a title, link and guid, make the feed long enough for the
    // callback to report more than once.
    for (int i = 0; i < 3000; ++i) {
        const std::string link = "http://long.example/entries/" + std::to_string(i);
        feed += "<item><title>an entry with a title long enough</title><link>" + link + "</link><guid>" +
                link + "</guid></item>";
    }
    feed += "</channel></rss>";
    const std::vector<FeedEntry> all = ReadFeedEntries(feed);
    ASSERT_EQ(all.size(), 3000u);

    std::vector<std::size_t> told;
    bool stopped = false;
    // Answering true to every report lets the read run to the end, so no stop is flagged and every
    // entry comes back.
    const auto whole = ReadFeedEntries(
        feed,
        [&](std::size_t bytes) {
            told.push_back(bytes);
            return true;
        },
        &stopped);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(whole.size(), all.size());
    ASSERT_GE(told.size(), 2u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // Every entry kept counts: its struct, its long strings and its place among the ids seen.
    const std::size_t last_count = told.size() * 1024 / 5;  // five tags an item
    // The bound is a lower estimate: with N reports, N*1024/5 items are assumed, less 1024 as
    // slack, each costing at least the struct and three 30-byte strings; with N = 10 that is 2048
    // - 1024 = 1024 entries.
    EXPECT_GE(told.back(), (last_count - 1024) * (sizeof(FeedEntry) + 3 * 30));

    told.clear();
    // Answering false on the second report ends the read early: the flag is set, and the entries
    // returned are a non-empty prefix of the full list in the same order.
    const auto part = ReadFeedEntries(
        feed,
        [&](std::size_t bytes) {
            told.push_back(bytes);
            return told.size() < 2;
        },
        &stopped);
    EXPECT_TRUE(stopped);
    ASSERT_FALSE(part.empty());
    ASSERT_LT(part.size(), all.size());
    for (size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i].id, all[i].id);
}

}  // namespace
}  // namespace zq
