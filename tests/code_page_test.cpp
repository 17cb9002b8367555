#include "platform/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/iconv_convert.h"

namespace zq {
namespace {

std::string Utf8Of(char32_t c) {
    std::string utf8;
    if (c < 0x80) {
        utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    return utf8;
}

// The conversion table must give what iconv gives, character by character, for the
// whole Basic Multilingual Plane, from UTF-8 and from UTF-16 alike.
TEST(CodePage, EveryCharacterConvertsAsIconvConvertsIt) {
    int mismatches = 0;
    for (char32_t c = 1; c < 0x10000 && mismatches < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string utf8 = Utf8Of(c);
        const std::string expected = test::IconvConvert(utf8, "UTF-8", "CP932").value_or("?");
        const std::string from_utf8 = Utf8ToCp932(utf8);
        const std::string from_utf16 = Utf16ToCp932(std::u16string(1, static_cast<char16_t>(c)));
        if (from_utf8 != expected || from_utf16 != expected) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

TEST(CodePage, RunsOfMissingAndMalformedCharacters) {
    const std::string hangul = "\xED\x95\x9C\xEA\xB5\xAD";  // 한국
    const std::pair<std::string, std::string> utf8_cases[] = {
        {hangul + "a" + hangul, "??a??"},
        {"\xE6\x97\xA5" + hangul + "\xE6\x9C\xAC", "\x93\xFA??\x96\x7B"},  // 日한국本
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "??"},                        // two emoji
        {"a\xE3\x81", "a??"},                                              // cut at the end
        {"\xC0\xAFx", "??x"},                                              // overlong
        {"\xED\xA0\x80", "???"},                                           // a surrogate
        {std::string(20, 'x') + "\xE3\x81\x82", std::string(20, 'x') + "\x82\xA0"},
    };
    for (const auto& [utf8, expected] : utf8_cases) EXPECT_EQ(Utf8ToCp932(utf8), expected) << utf8;
    const std::pair<std::u16string, std::string> utf16_cases[] = {
        {u"a\xD83D\xDE00"
         u"b",
         "a?b"},  // a pair is one character
        {u"a\xD83D"
         u"b",
         "a?b"},                  // a lone high surrogate
        {u"\xDE00\xD83D", "??"},  // the wrong order
        {u"\x65E5\xD55C", "\x93\xFA?"},
    };
    for (const auto& [utf16, expected] : utf16_cases) EXPECT_EQ(Utf16ToCp932(utf16), expected);
}

// What glibc iconv makes of a whole CP932 text in the code `to`, each unit it refuses
// written as the one unit `question` (a '?' in that code): a lead byte with the byte after
// it, any other byte alone.
std::string IconvFromCp932(std::string_view in, const char* to, std::string_view question) {
    const iconv_t cd = iconv_open(to, "CP932");
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
        if (iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
        dst = std::copy(question.begin(), question.end(), dst);
        dst_left -= question.size();
        const size_t n = IsLeadByte(*src) && src_left > 1 ? 2 : 1;
        src += n;
        src_left -= n;
    }
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return out;
}

// Every byte and every pair a lead byte starts, between ASCII letters (which a lead byte
// takes for its second half), at the end of a text, and long texts of random bytes that
// mix ASCII runs with everything else: converted as iconv converts the whole text.
TEST(CodePage, Cp932ConvertsAsIconvConvertsTheWholeText) {
    std::vector<std::string> texts;
    for (int b = 0; b < 0x100; ++b) {
        const std::string one(1, static_cast<char>(b));
        texts.push_back("a" + one + "bcdefghijk");
        texts.push_back("abcdefghijklmnop" + one);
        if (!IsLeadByte(static_cast<unsigned char>(b))) continue;
        for (int t = 0; t < 0x100; ++t) texts.push_back("x" + one + static_cast<char>(t) + "yz");
    }
    std::mt19937 random(24);
    for (int n = 0; n < 50; ++n) {
        std::string text;
        while (text.size() < 4000) {
            const unsigned r = random();
            if (r % 3 == 0)
                text.append(r % 40, static_cast<char>('A' + r % 26));
            else
                text += static_cast<char>(r >> 8);
        }
        texts.push_back(text);
    }
    int mismatches = 0;
    for (const std::string& text : texts) {
        if (mismatches > 10) break;
        if (Cp932ToUtf8(text) != IconvFromCp932(text, "UTF-8", "?")) {
            ++mismatches;
            std::string hex;
            for (const char c : text.substr(0, 8)) hex += std::to_string(static_cast<unsigned char>(c)) + " ";
            ADD_FAILURE() << "text starting " << hex << "(" << text.size() << " bytes)";
        }
    }
}

TEST(CodePage, EucJpThreeByteCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"\x8F\xA2\xB7", "\x81\x60"},  // ～, in JIS X 0212 and in CP932
        {"\x8F\xF4\xFB", "\xFB\xFC"},  // 髙, an IBM extension
        {"\x8F\xAB\xA6", "?"},         // ǎ, which CP932 lacks
        {"\xC6\xFC\x8F\xA2\xB7\xCB\xDC", "\x93\xFA\x81\x60\x96\x7B"},
    };
    for (const auto& [euc, expected] : cases) EXPECT_EQ(EucJpToCp932(euc), expected);
}

}  // namespace
}  // namespace zq
