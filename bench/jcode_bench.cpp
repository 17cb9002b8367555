// ConvertToSystemCode in automatic mode on 1 MB pages in EUC-JP, ISO-2022-JP and UTF-8,
// each timed against glibc iconv converting the same bytes straight into CP932. The two
// run alternately within every iteration, so load from other processes falls on both;
// the counter "ratio" is our time over iconv's (goal: at most 1.0).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "core/text/jcode.h"

namespace {

using Clock = std::chrono::steady_clock;

// One entry of a Japanese blog page: markup, a date, a link and a few paragraphs.
const char kEntry[] =
    "<div class=\"entry\" id=\"entry-1234\">\n"
    "<h2 class=\"entry-title\"><a href=\"http://example.jp/blog/archives/2008/01/12/1234.html\">"
    "週末は京都へ小旅行に出かけました</a></h2>\n"
    "<div class=\"entry-date\">2008年1月12日（土曜日） 05:06</div>\n"
    "<div class=\"entry-body\">\n"
    "<p>朝早くの新幹線に乗って、久しぶりに京都を訪れました。駅を出ると冷たい風が吹いていましたが、"
    "空はよく晴れていて、歩くにはちょうどよい天気でした。</p>\n"
    "<p>まずは清水寺へ。坂道の両側にはお土産屋さんが並び、八ツ橋や漬物の試食をしながら"
    "ゆっくりと登りました。本堂からの眺めは何度見ても見事です。写真は<a href=\"http://example.jp/photo/\">"
    "こちら</a>にまとめてあります。</p>\n"
    "<p>お昼は湯豆腐。夕方には錦市場を歩いて、帰りの電車では少し眠ってしまいました。"
    "次は桜の季節に来たいと思います。</p>\n"
    "</div>\n"
    "<div class=\"entry-footer\">カテゴリー：<a href=\"/category/travel/\">旅行</a> | "
    "<a href=\"/archives/1234.html#comments\">コメント (3)</a> | "
    "<a href=\"/archives/1234.html#trackback\">トラックバック (0)</a></div>\n"
    "</div>\n";

// Opens the test page; PageUtf8 appends whole entries after it until the page reaches 1 MB, then
// closes the body and html.
const char kHead[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">\n"
    "<html><head><title>旅と日々の記録</title>\n"
    "<link rel=\"stylesheet\" href=\"/styles.css\" type=\"text/css\">\n"
    "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"RSS\" href=\"/index.rdf\">\n"
    "</head><body>\n";

// Converts all of in through cd into the preallocated out and returns only the bytes written; out
// must have room for the whole result, or iconv fails and this throws.
std::string Iconv(iconv_t cd, const std::string& in, std::string& out) {
    // Resets cd's shift state, so escape state left from the previous run on the same descriptor
    // does not leak into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    // The second call, with no input, flushes pending output such as a closing shift sequence; any
    // failure in either call throws.
    if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1))
        throw std::runtime_error("iconv failed on the test page");
    // Written length is the buffer size less the unused room: with a 2 MB buffer and 0.8 MB left,
    // 1.2 MB is returned.
    return std::string(out.data(), out.size() - dst_left);
}

std::string PageUtf8() {
    std::string page = kHead;
    while (page.size() < (1u << 20)) page += kEntry;
    return page + "</body></html>\n";
}

std::string PageIn(const char* code) {
    const std::string utf8 = PageUtf8();
    if (std::string(code) == "UTF-8") return utf8;
    const iconv_t cd = iconv_open(code, "UTF-8");
    // Twice the UTF-8 size is the room the converted page must fit into; if it did not fit, Iconv
    // would throw.
    std::string out(utf8.size() * 2, '\0');
    std::string page = Iconv(cd, utf8, out);
    iconv_close(cd);
    return page;
}

void BM_ConvertVsIconv(benchmark::State& state, const char* code) {
    const std::string page = PageIn(code);
    const iconv_t cd = iconv_open("CP932", code);
    std::string iconv_out(page.size() * 2, '\0');
    // Checked once before timing: both conversions must give identical bytes, or the benchmark is
    // skipped, so the times compare equal work.
    if (zq::ConvertToSystemCode(page, zq::kConvertAuto) != Iconv(cd, page, iconv_out)) {
        state.SkipWithError("the conversion differs from iconv's");
        iconv_close(cd);
        return;
    }
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(zq::ConvertToSystemCode(page, zq::kConvertAuto));
        auto t1 = Clock::now();
        // iconv runs right after ours in the same iteration, reusing cd and iconv_out.
        benchmark::DoNotOptimize(Iconv(cd, page, iconv_out));
        auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        // The manual time reported is ours alone; iconv's time appears only in the counters.
        state.SetIterationTime(a);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["iconv_ms"] = theirs / n * 1e3;
    // A ratio of the sums: 12 ms total for ours against 15 ms for iconv gives 0.8.
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

// The captured string names both the page's encoding and iconv's source encoding.
BENCHMARK_CAPTURE(BM_ConvertVsIconv, euc_jp, "EUC-JP")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertVsIconv, iso_2022_jp, "ISO-2022-JP")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertVsIconv, utf_8, "UTF-8")->UseManualTime()->Unit(benchmark::kMillisecond);
