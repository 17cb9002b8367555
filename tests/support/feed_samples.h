#pragma once

// Feeds in the shapes blogs write them, dated around 2008/06/01 12:00 (Japan time), the
// "now" of the update-check tests.

namespace zq::test {

// RSS 2.0, newest first. The channel's own pubDate and the first item are scheduled
// posts (July); the newest entry that is out is 2008/05/31 23:00.
inline constexpr char kRss2Feed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0">
<channel>
<title>毎日の日記</title>
<link>http://diary.example/</link>
<pubDate>Tue, 01 Jul 2008 10:00:00 +0900</pubDate>
<item><title>予約投稿</title><pubDate>Tue, 01 Jul 2008 10:00:00 +0900</pubDate></item>
<item><title>夜の散歩</title><pubDate>Sat, 31 May 2008 23:00:00 +0900</pubDate></item>
<item><title>朝ごはん</title><pubDate>Fri, 30 May 2008 07:00:00 +0900</pubDate></item>
</channel>
</rss>
)";

// RSS 1.0 (RDF): the channel's dc:date comes before "</channel>", the items after it.
inline constexpr char kRss1Feed[] = R"(<?xml version="1.0" encoding="EUC-JP"?>
<rdf:RDF xmlns="http://purl.org/rss/1.0/" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel rdf:about="http://rdf.example/index.rdf">
<title>RDF blog</title>
<dc:date>2008-06-01T10:00:00+09:00</dc:date>
<items><rdf:Seq><rdf:li rdf:resource="http://rdf.example/2"/></rdf:Seq></items>
</channel>
<item rdf:about="http://rdf.example/2"><title>two</title><dc:date>2008-05-30T21:15:00+09:00</dc:date></item>
<item rdf:about="http://rdf.example/1"><title>one</title><dc:date>2008-05-20T08:00:00+09:00</dc:date></item>
</rdf:RDF>
)";

// RSS 2.0 whose items carry dc:date only, all inside the channel: everything up to
// "</channel>" is skipped, so no date is found.
inline constexpr char kRss2DcDateFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/">
<channel>
<title>dc only</title>
<item><title>a</title><dc:date>2008-05-31T09:00:00+09:00</dc:date></item>
</channel>
</rss>
)";

// Atom: the feed's own <updated> and the first entry lie in the future; the next entry
// has both <published> and <updated> (updated wins); the last has <published> only.
inline constexpr char kAtomFeed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xml:lang="ja">
<title>はてなの日記</title>
<updated>2008-07-01T00:00:00+09:00</updated>
<entry><title>予約</title><published>2008-06-30T00:00:00+09:00</published><updated>2008-06-30T00:00:00+09:00</updated></entry>
<entry><title>b</title><published>2008-05-01T08:00:00+09:00</published><updated>2008-05-29T07:30:00+09:00</updated></entry>
<entry><title>c</title><published>2008-04-01T08:00:00+09:00</published></entry>
</feed>
)";

// Atom whose first dated entry has <published> only.
inline constexpr char kAtomPublishedFeed[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>x</title><updated>2008-05-02T00:00:00Z</updated>
<entry><title>c</title><published>2008-04-01T08:00:00Z</published></entry>
</feed>
)";

// A pubDate no date reader can take.
inline constexpr char kUnreadableFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>odd</title>
<item><title>a</title><pubDate>the day after tomorrow</pubDate></item>
</channel></rss>
)";

}  // namespace zq::test
