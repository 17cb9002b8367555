/*
 * Builds the benchmark catalogue. FillCatalogue adds every category first, then the common and
 * selected server lists, then one formatted line per site, plus a personal ping list for every
 * tenth site. CategoryName returns the same name for the same index, so site records can name
 * categories added earlier.
 */
#include "support/catalogue_fixture.h"

#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "platform/code_page.h"

namespace zq::bench {

std::string CategoryName(int i) {
    static const std::string words[] = {Sjis("料理"), Sjis("旅行"), Sjis("写真"), Sjis("技術"),
                                        Sjis("ソフト表示")};
    // Five words cycle while the appended number keeps every name distinct: i = 7 gives the third
    // word, then "ブログ", then "7".
    return words[i % 5] + Sjis("ブログ") + std::to_string(i);
}

void FillCatalogue(Catalogue& c) {
    const std::string titles[] = {Sjis("毎日のお弁当日記"), Sjis("旅と写真のブログ"),
                                  Sjis("プログラミング覚え書き"), Sjis("猫と暮らす週末")};
    for (int i = 0; i < kCategories; ++i) AddCategory(c.tree, CategoryName(i));
    for (int i = 0; i < 20; ++i) c.common_pings += "http://ping" + std::to_string(i) + ".example.jp/rpc\r\n";
    for (int i = 0; i < 40; ++i)
        c.selected_pings += "http://rpc" + std::to_string(i) + ".example.com/ping\r\n";
    for (int i = 0; i < kSites; ++i) {
        const std::string n = std::to_string(i);
        const std::string url = "http://blog" + n + ".example.jp/diary/";
        SiteRecord r;
        r.Title = titles[i % 4] + " No." + n;
        r.Url = url;
        r.LastPing = "2024/05/17 21:04:33";
        r.Registered = "2023/11/02 08:15:40";
        r.LastUpdate = "2024-05-17T20:58:00+09:00";
        // Every 51st site is uncategorised, the rest spread over the categories.
        r.Category = i % 51 == 0 ? std::string() : CategoryName(i % kCategories);
        r.RssUrl = url + "index.rdf";
        r.HeadDate = "2024/05/17 21:10:02";
        // Every seventh site, i = 0 included, is marked "Skip".
        r.HeadCheck = i % 7 == 0 ? "Skip" : "";
        c.all_sites.Add(FormatSiteLine(r));
        if (i % 10 == 0)
            StorePersonalPings(c.personal_pings, url,
                               "http://mine.example.jp/rpc\r\nhttp://" + n + ".example.jp/");
    }
}

}  // namespace zq::bench
