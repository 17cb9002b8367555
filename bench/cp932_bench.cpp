// UTF-8 -> CP932 of 1 MB of Hangul (nothing of it in CP932) and of 1 MB of a Japanese
// blog page with an emoji and a Hangul word in every entry, timed against glibc iconv
// fed 4 KiB pieces cut at character boundaries, each refused character replaced by '?'
// as ours does. The two run alternately within every iteration; "ratio" is our time
// over iconv's (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/code_page.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t SequenceLength(unsigned char c) {
    if (c < 0x80) return 1;
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// iconv in pieces of at most 4 KiB, never splitting a character.
std::string IconvInPieces(iconv_t cd, std::string_view in) {
    std::string out(in.size() + 16, '\0');
    char* dst = out.data();
    size_t dst_left = out.size();
    while (!in.empty()) {
        size_t piece = std::min<size_t>(in.size(), 4096);
        while (piece < in.size() && (static_cast<unsigned char>(in[piece]) & 0xC0) == 0x80) --piece;
        char* src = const_cast<char*>(in.data());
        size_t src_left = piece;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        while (src_left > 0) {
            if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
            *dst++ = '?';
            --dst_left;
            const size_t skip = std::min(src_left, SequenceLength(static_cast<unsigned char>(*src)));
            src += skip;
            src_left -= skip;
        }
        in.remove_prefix(piece);
    }
    out.resize(out.size() - dst_left);
    return out;
}

std::string Hangul() {
    const std::string word = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 ";  // 한국어
    std::string text;
    while (text.size() < 1'000'000) text += word;
    return text;
}

std::string MixedJapanese() {
    const std::string entry =
        "<div class=\"entry\"><h2><a href=\"/archives/2008/01/12/1234.html\">週末は京都へ小旅行に出かけました"
        "\xF0\x9F\x98\x80</a></"
        "h2>\n<p>朝早くの新幹線に乗って、久しぶりに京都を訪れました。駅を出ると冷たい風が"
        "吹いていましたが、空はよく晴れていました。韓国からの友人は「\xEA\xB0\x90\xEC\x82\xAC」と言いました。"
        "</p>\n"
        "<p>お昼は湯豆腐。夕方には錦市場を歩いて、帰りの電車では少し眠ってしまいました。</p></div>\n";
    std::string text;
    while (text.size() < 1'000'000) text += entry;
    return text;
}

void BM_Utf8ToCp932VsIconv(benchmark::State& state, std::string (*make)()) {
    const std::string text = make();
    const iconv_t cd = iconv_open("CP932", "UTF-8");
    if (zq::Utf8ToCp932(text) != IconvInPieces(cd, text)) {
        state.SkipWithError("the conversion differs from iconv's");
        iconv_close(cd);
        return;
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(zq::Utf8ToCp932(text));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(IconvInPieces(cd, text));
        const auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    iconv_close(cd);
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["iconv_4k_ms"] = theirs / n * 1e3;
    state.counters["ratio"] = ours / theirs;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Utf8ToCp932VsIconv, hangul_1mb, &Hangul)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Utf8ToCp932VsIconv, mixed_japanese_1mb, &MixedJapanese)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
