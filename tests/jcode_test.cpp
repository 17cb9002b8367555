#include "core/text/jcode.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/text/utf8_to_sjis.h"
#include "platform/code_page.h"
#include "support/iconv_convert.h"

namespace zq {
namespace {

using test::IconvConvert;
using test::MustConvert;

// A small blog page; its first bytes after the markup are kanji, so every code shows
// itself early.
const char kPageUtf8[] =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html\">\n"
    "<title>日記：カタカナとひらがな</title></head>\n"
    "<body><p>今日は晴れ。ＡＢＣ</p></body></html>\n";

std::string Utf16WithBom(bool little_endian) {
    std::string text = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    return text + MustConvert(kPageUtf8, "UTF-8", little_endian ? "UTF-16LE" : "UTF-16BE");
}

// Every character of JIS X 0208, as glibc's EUC-JP knows them.
std::vector<std::string> Jisx0208InUtf8() {
    std::vector<std::string> characters;
    for (int row = 1; row <= 94; ++row) {
        for (int cell = 1; cell <= 94; ++cell) {
            const char euc[] = {static_cast<char>(0xA0 + row), static_cast<char>(0xA0 + cell)};
            if (auto utf8 = IconvConvert(std::string_view(euc, 2), "EUC-JP", "UTF-8"))
                characters.push_back(*utf8);
        }
    }
    return characters;
}

TEST(JapaneseCodeConversion, EveryJisX0208CharacterMatchesIconv) {
    const std::vector<std::string> characters = Jisx0208InUtf8();
    ASSERT_EQ(characters.size(), 6879u);  // the whole set, or the sweep proves little
    for (const std::string& c : characters) {
        const std::string cp932 = MustConvert(c, "UTF-8", "CP932");
        const std::string euc = MustConvert(c, "UTF-8", "EUC-JP");
        const std::string jis = MustConvert(c, "UTF-8", "ISO-2022-JP");
        EXPECT_EQ(EucToSjis(euc), cp932) << c;
        EXPECT_EQ(JisToSjis(jis), cp932) << c;
    }
}

TEST(JapaneseCodeConversion, HalfWidthKatakanaInEucJp) {
    std::string all;
    for (char32_t c = 0xFF61; c <= 0xFF9F; ++c) {
        const char utf8[] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (c & 0x3F))};
        all.append(utf8, 3);
    }
    const std::string euc = MustConvert(all, "UTF-8", "EUC-JP");
    ASSERT_EQ(euc.size(), 2u * 63);  // 0x8E before each
    EXPECT_EQ(EucToSjis(euc), MustConvert(all, "UTF-8", "CP932"));
}

// The whole character set in one page with ASCII lines between, so the code is detected
// from the text and ISO-2022-JP switches in and out of double-byte mode many times.
TEST(JapaneseCodeConversion, WholePagesInEveryCodeGiveTheSameShiftJis) {
    std::string page = "<html><body>\n";
    const std::vector<std::string> characters = Jisx0208InUtf8();
    for (size_t i = 0; i < characters.size(); ++i) {
        page += characters[i];
        if (i % 40 == 39) page += "<br>\n";
    }
    page += "</body></html>\n";
    const std::string cp932 = MustConvert(page, "UTF-8", "CP932");
    EXPECT_EQ(ConvertToSystemCode(MustConvert(page, "UTF-8", "EUC-JP"), kConvertAuto), cp932);
    EXPECT_EQ(ConvertToSystemCode(MustConvert(page, "UTF-8", "ISO-2022-JP"), kConvertAuto), cp932);
    EXPECT_EQ(ConvertToSystemCode(cp932, kConvertAuto), cp932);
}

struct DetectCase {
    const char* name;
    std::string text;
    TextCode text_encoding;  // DetectTextEncoding
    TextCode japanese_code;  // DetectJapaneseCode
};

std::string AsciiPadding(size_t n) {
    return std::string(n, 'a');
}

std::vector<DetectCase> DetectCases() {
    const std::string utf8_page = kPageUtf8;
    return {
        {"ShiftJisPage", MustConvert(kPageUtf8, "UTF-8", "CP932"), tcSjis, tcSjis},
        {"EucJpPage", MustConvert(kPageUtf8, "UTF-8", "EUC-JP"), tcEuc, tcEuc},
        {"Iso2022JpPage", MustConvert(kPageUtf8, "UTF-8", "ISO-2022-JP"), tcJis, tcJis},
        {"OldJisEscape", "abc\x1B$@\x46\x7C\x1B(Jdef", tcJisOld, tcJisOld},
        // 日 is E6 97 A5: read as Shift-JIS bytes, E6 97 is a Shift-JIS pair.
        {"Utf8Page", utf8_page, tcUtf8, tcSjis},
        {"Utf8PageWithBom", "\xEF\xBB\xBF" + utf8_page, tcUtf8Bom, tcSjis},
        {"Utf16LittleEndian", Utf16WithBom(true), tcUtf16Le, tcBinary},
        {"Utf16BigEndian", Utf16WithBom(false), tcUtf16Be, tcBinary},
        {"PngHeader", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), tcBinary, tcBinary},
        {"Empty", "", tcBinary, tcAscii},
        {"Ascii", "<html><body>plain</body></html>", tcAscii, tcAscii},
        // Two- and four-byte sequences are UTF-8 as much as three-byte ones.
        {"Utf8TwoByteCharacterInFirst512", "<p>\xE6\x97\xA5 caf\xC3\xA9</p>" + AsciiPadding(100), tcUtf8,
         tcSjis},
        {"Utf8OnlyTwoByteCharacters", "<p>Caf\xC3\xA9 cr\xC3\xA8me</p>" + AsciiPadding(10), tcUtf8,
         tcEucOrSjis},
        {"Utf8OnlyEmoji", "<p>\xF0\x9F\x98\x80</p>" + AsciiPadding(10), tcUtf8, tcEuc},
        {"Utf8OverlongIsNoUtf8", "<p>\xC0\xAF\xE6\x97\xA5</p>" + AsciiPadding(10), tcSjis, tcSjis},
        {"Utf8SurrogateIsNoUtf8", "<p>\xED\xA0\x80</p>" + AsciiPadding(10), tcSjis, tcSjis},
        // A CP932 page that starts with an IBM extension (髙 FB FC, 﨑 FA B1).
        {"IbmExtensionFirst", Sjis("髙橋の日記") + AsciiPadding(10), tcSjis, tcSjis},
        {"IbmExtensionHighTrailFirst", Sjis("﨑") + "\xB1\xB2" + AsciiPadding(10), tcSjis, tcSjis},
        {"EucUserRowFD", "\xFA\xFD" + AsciiPadding(10), tcEuc, tcEuc},
        // An EUC-JP page whose first character is a JIS X 0212 one (～ is 8F A2 B7).
        {"EucThreeByteFirst", "\x8F\xA2\xB7" + MustConvert("日本語", "UTF-8", "EUC-JP"), tcEuc, tcEuc},
        {"ShiftJis8FRowKanji", Sjis("小さい"), tcSjis, tcSjis},
        {"Utf8TwoByteCharacterAfter512",
         "<p>\xE6\x97\xA5</p>" + AsciiPadding(600) + "caf\xC3\xA9" + AsciiPadding(10), tcUtf8, tcSjis},
        // Three-byte characters past the first 512 bytes are not seen by the UTF-8 test.
        {"Utf8OnlyAfter512", AsciiPadding(600) + "\xE3\x81\x82" + AsciiPadding(10), tcSjis, tcSjis},
        // The last four bytes are left out of the UTF-8 test.
        {"ShortUtf8", "\xE6\x97\xA5", tcSjis, tcSjis},
        {"BinaryByteAfter512", AsciiPadding(600) + "\x01" + "bc", tcBinary, tcBinary},
        {"FFAsLastByteIsNotLookedAt", "abc\xFF", tcAscii, tcAscii},
        {"LeadByteAsLastByte", "abc\x82", tcAscii, tcAscii},
        // ｱ followed by a byte E0-EF: either two EUC-JP characters or katakana and a
        // Shift-JIS character; the run decides at the first byte only one code holds.
        {"RunDecidedShiftJis", "\xB1\xE0\x95\x40", tcSjis, tcSjis},
        {"RunDecidedEuc", "\xB1\xE0\xFD\xA1", tcEuc, tcEuc},
        {"RunUndecided", "\xB1\xE0\xE0\xE0\xB1", tcEucOrSjis, tcEucOrSjis},
        {"RunEndsAtAsciiThenShiftJis", "\xB1\xE0 \x85\x40", tcSjis, tcSjis},
        {"KatakanaPairIsEither", "\xB1\xB2\xB3\xB4", tcEucOrSjis, tcEucOrSjis},
        {"KatakanaThenAscii",
         "\xB1"
         "abc",
         tcSjis, tcSjis},
        {"EucKatakanaMarker", "\x8E\xB1\x8E\xB2", tcEucOrSjis, tcEucOrSjis},
        {"ShiftJis8E", "\x8E\x41xy", tcSjis, tcSjis},
        {"LeadE0FollowedByLowTrail", "\xE0\x40xy", tcSjis, tcSjis},
        {"LeadE0FollowedByFD", "\xE0\xFDxy", tcEuc, tcEuc},
        {"LeadE0FollowedByHighTrail", "\xE0\xA1xy", tcEucOrSjis, tcEucOrSjis},
        {"EucOnlyLead", "\xF0\xA1xy", tcEuc, tcEuc},
        {"Bytes80AndA0AreIgnored", "\x80\xA0xy", tcAscii, tcAscii},
    };
}

TEST(JapaneseCodeDetection, Table) {
    for (const DetectCase& c : DetectCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetectTextEncoding(c.text), c.text_encoding);
        EXPECT_EQ(DetectJapaneseCode(c.text), c.japanese_code);
    }
}

struct ConvertCase {
    const char* name;
    std::string text;
    int mode;
    std::string expected;
};

TEST(JapaneseCodeConversion, ConvertToSystemCodeModes) {
    const std::string sjis = Sjis(kPageUtf8);
    const std::string euc = MustConvert(kPageUtf8, "UTF-8", "EUC-JP");
    const std::string utf8 = kPageUtf8;
    const std::string two_byte_trap = "<p>\xE6\x97\xA5 caf\xC3\xA9</p>";
    const ConvertCase cases[] = {
        {"AutoShiftJisUnchanged", sjis, kConvertAuto, sjis},
        {"AutoEuc", euc, kConvertAuto, sjis},
        {"AutoJis", MustConvert(kPageUtf8, "UTF-8", "ISO-2022-JP"), kConvertAuto, sjis},
        {"AutoUtf8", utf8, kConvertAuto, sjis},
        {"AutoUtf8Bom", "\xEF\xBB\xBF" + utf8, kConvertAuto, sjis},
        {"AutoUtf16Le", Utf16WithBom(true), kConvertAuto, ""},
        {"AutoUtf16Be", Utf16WithBom(false), kConvertAuto, ""},
        {"AutoBinaryUnchanged", std::string("\x89PNG\0\0", 6), kConvertAuto, std::string("\x89PNG\0\0", 6)},
        {"AutoUtf8WithTwoByteCharacter", two_byte_trap, kConvertAuto, "<p>" + Sjis("日") + " caf&#233;</p>"},
        {"AutoEucWithThreeByteCharacterFirst", "\x8F\xA2\xB7" + euc, kConvertAuto, Sjis("～") + sjis},
        {"AutoCp932WithIbmExtensionFirst", Sjis("髙") + sjis, kConvertAuto, Sjis("髙") + sjis},
        {"NoneUnchanged", euc, kConvertNone, euc},
        {"Utf8", utf8, kConvertUtf8, sjis},
        {"Euc", euc, kConvertEuc, sjis},
        {"UnknownModeFour", utf8, 4, ""},
        {"UnknownModeNegative", utf8, -1, ""},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConvertToSystemCode(c.text, c.mode), c.expected);
    }
    for (int mode = -1; mode <= 4; ++mode) EXPECT_EQ(ConvertToSystemCode("", mode), "") << mode;
}

TEST(JapaneseCodeConversion, JisToSjisEdges) {
    const ConvertCase cases[] = {
        // 日本 = JIS 46 7C 4B 5C
        {"NoClosingEscape", "a\x1B$B\x46\x7C\x4B\x5C", 0, "a" + Sjis("日本")},
        {"EscapesInARow", "\x1B(B\x1B$B\x46\x7C\x1B(Jz", 0, Sjis("日") + "z"},
        {"EscapeAtTheEnd", "ab\x1B$", 0, "ab"},
        {"LoneByteInDoubleByteMode", "\x1B$B\x46\x7C\x4B", 0, Sjis("日")},
        {"UnknownEscapeKeepsMode", "\x1B$B\x46\x7C\x1B\x2E\x41\x4B\x5C", 0, Sjis("日本")},
        {"CutAtZeroByte", std::string("ab\0cd", 5), 0, "ab"},
        // ESC ( I: half-width katakana, 7-bit codes of ｱ (B1) and ﾟ (DF).
        {"HalfWidthKatakana", "a\x1B(I\x31\x5F\x1B(Bb\x31", 0,
         "a\xB1\xDF"
         "b1"},
        {"KanaThenKanji", "\x1B(I\x31\x1B$B\x46\x7C\x1B(B", 0, "\xB1" + Sjis("日")},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JisToSjis(c.text), c.expected);
    }
}

TEST(JapaneseCodeConversion, EucToSjisEdges) {
    const ConvertCase cases[] = {
        {"AsciiAnd80AndFFCopied", "a\x80\xFFz", 0, "a\x80\xFFz"},
        {"HalfWidthKatakana", "\x8E\xB1\x8E\xDF", 0, "\xB1\xDF"},
        {"CutOffPairDropped", "\xC6\xFC\xCB", 0, Sjis("日")},
        {"CutOffKatakanaDropped", "a\x8E", 0, "a"},
        // Three bytes make one JIS X 0212 character: mapped where CP932 has it (～, 髙),
        // else '?', and the characters after it stay in step.
        {"ThreeByteCharacterInCp932", "\x8F\xA2\xB7\xC6\xFC", 0, Sjis("～日")},
        {"ThreeByteIbmExtension", "\x8F\xF4\xFB\xC6\xFC", 0, Sjis("髙日")},
        {"ThreeByteCharacterCp932Lacks", "\x8F\xAB\xA6\xC6\xFC", 0, "?" + Sjis("日")},
        {"CutOffThreeByteDropped", "a\x8F\xA2", 0, "a"},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EucToSjis(c.text), c.expected);
    }
}

struct DecodeCase {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(Utf8Decoding, DecodeOrEmpty) {
    const DecodeCase cases[] = {
        {"Valid", "a\xE6\x97\xA5\xE6\x9C\xAC", "a" + Sjis("日本")},
        {"CharacterCp932LacksKeptAsItsReference", "caf\xC3\xA9", "caf&#233;"},
        {"WrongFurtherByte",
         "ok\xE6\x97"
         "a",
         ""},
        {"CutOffAtTheEnd", "ok\xE6\x97", ""},
        {"StrayContinuationNeedsAFurtherByte", "ok\x80z", ""},
        {"EndsAtZero", std::string("ab\0cd", 5), "ab"},
        // Four bytes are one character (CP932 has none of them), not a malformed text.
        {"Emoji", "a\xF0\x9F\x98\x80z", "a&#128512;z"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8DecodeOrEmpty(c.text), c.expected);
    }
}

TEST(Utf8Decoding, StrictDecoder) {
    const DecodeCase cases[] = {
        {"Valid", "a\xE6\x97\xA5\xE6\x9C\xAC", "a" + Sjis("日本")},
        {"TwoBytes", "\xC3\xA9\xC2\xA7", "&#233;" + Sjis("§")},
        // Further bytes are not judged: E3 41 42 carries the bits of あ.
        {"FurtherBytesTakenAsTheyCome", "\xE3\x41\x42", Sjis("あ")},
        {"EndsAtZero", std::string("ab\0\x80", 4), "ab"},
        {"CutOffCharacterDropped", "ab\xE6\x97", "ab"},
        {"Emoji", "a\xF0\x9F\x98\x80z", "a&#128512;z"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToSjis(c.text), c.expected);
    }
}

TEST(Utf8Decoding, StrictDecoderRefusesBytesThatCannotStartACharacter) {
    for (const std::string text : {"ab\x80", "\xBF", "x\xF8\x80\x80\x80\x80", "\xFF"}) {
        try {
            Utf8ToSjis(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const TextCodeError& e) {
            EXPECT_STREQ(e.what(), "UTF-8 Unknown code.");
        }
    }
}

TEST(Utf8Decoding, SystemConverterReplacesWhatItCannotConvert) {
    const DecodeCase cases[] = {
        {"Valid", "x\xE3\x81\x82", "x" + Sjis("あ")},
        {"MalformedBytes",
         "a\x80"
         "b\xE3\x81"
         "c",
         "a?b??c"},
        {"CharacterCp932LacksKeptAsItsReference", "\xC3\xA9!", "&#233;!"},
        {"EndsAtZero", std::string("ab\0\xE3\x81\x82", 6), "ab"},
        {"LongAsciiAroundKana", std::string(100, 'x') + "\xE3\x81\x82" + std::string(100, 'y'),
         std::string(100, 'x') + Sjis("あ") + std::string(100, 'y')},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToSystemCode(c.text), c.expected);
    }
    EXPECT_EQ(Utf8BomToSystemCode("\xEF\xBB\xBF\xE3\x81\x82"), Sjis("あ"));
    EXPECT_EQ(Utf8BomToSystemCode("\xEF\xBB"), "");
}

TEST(Utf8Decoding, DecodeWebTextFollowsTheDeclaredCharset) {
    const std::string declared = "<meta content=\"text/html; Charset=UTF-8\"><title>\xE6\x97\xA5</title>";
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><title>\xE6\x97\xA5</title>";
    const std::string broken = "<meta charset=utf-8><p>\x80 \xE6\x97</p>";
    const std::string euc = "<p>" + MustConvert("日本", "UTF-8", "EUC-JP") + "</p>";
    EXPECT_EQ(DecodeWebText(declared, false),
              "<meta content=\"text/html; Charset=UTF-8\"><title>" + Sjis("日") + "</title>");
    EXPECT_EQ(DecodeWebText(declared, true), DecodeWebText(declared, false));
    EXPECT_EQ(DecodeWebText(xml, false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><title>" + Sjis("日") + "</title>");
    // Nothing but faults: plainly not UTF-8. Read without the strict decoder, what can be
    // read is kept and every bad byte is a '?'.
    EXPECT_EQ(DecodeWebText(broken, false),
              "<meta charset=utf-8><p>? ?"
              "?</p>");
    EXPECT_THROW(DecodeWebText(broken, true), TextCodeError);
    EXPECT_EQ(DecodeWebText(euc, false), "<p>" + Sjis("日本") + "</p>");
    EXPECT_EQ(DecodeWebText(euc, true), "<p>" + Sjis("日本") + "</p>");
}

// A UTF-8 feed with one bad byte, or cut by the size limit in the middle of a character, is
// read for what it holds, for pages and feeds alike; "UTF-8 Unknown code." stays for a text
// that is plainly in another code.
TEST(Utf8Decoding, OneBadByteDoesNotVoidAText) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel><title>";
    const std::string title = "\xE7\x8C\xAB\xE3\x81\xA8\xE6\x9A\xAE\xE3\x82\x89\xE3\x81\x99";  // 猫と暮らす
    struct Row {
        const char* name;
        std::string text;
        std::string expected;  // both ways
    };
    const Row rows[] = {
        {"one 0xFF byte", head + title + "\xFF</title>", head + Sjis("猫と暮らす") + "?</title>"},
        {"cut in the middle of its last character", head + title + "\xE6\x97", head + Sjis("猫と暮らす")},
        {"cut after the lead byte", head + title + "\xE6", head + Sjis("猫と暮らす")},
        {"whole", head + title, head + Sjis("猫と暮らす")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeWebText(row.text, false), row.expected);
        EXPECT_EQ(DecodeWebText(row.text, true), row.expected);
    }
    const std::string sjis_claiming_utf8 = "<meta charset=\"UTF-8\"><p>" + Sjis("日本語の日記") + "</p>";
    EXPECT_TRUE(PlainlyNotUtf8(sjis_claiming_utf8));
    EXPECT_THROW(DecodeWebText(sjis_claiming_utf8, true), TextCodeError);
}

// Decoded piece by piece with a look at the stop test between pieces, a text comes out as
// decoded whole, wherever the pieces end: inside a CDATA section an "&" that would be read
// as a reference is written differently, so no piece may end inside one.
TEST(Utf8Decoding, DecodingInPiecesGivesTheWholeText) {
    const std::string lines =
        "<item><title>猫と暮らす 😀</title>\r\n"
        "<description><![CDATA[一行目 &#9825; と ♡\r\n"
        "二行目 &amp; 😀\r\n"
        "三行目]]></description></item>\r\n"
        "<item><title>\xFF 壊れたバイト</title></item>\r\n";
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<rss><channel>\r\n";
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"declared UTF-8", xml + lines + lines + "</channel></rss>\r\n"},
        {"declared, cut in its last character", xml + lines + "<title>\xE7\x8C"},
        {"declared, a CDATA section never closed",
         xml + "<description><![CDATA[&#9825;\r\n&#9825;\r\n" + lines},
        {"declared, a zero byte", xml + lines + std::string("\0", 1) + lines},
        {"UTF-8 found by its bytes", "<rss>\r\n" + lines + lines},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF<rss>\r\n" + lines},
        {"EUC-JP", MustConvert("<rss>\r\n<title>日本</title>\r\n<title>日記</title>\r\n", "UTF-8", "EUC-JP")},
        {"Shift-JIS", Sjis("<rss>\r\n<title>日本</title>\r\n")},
        {"UTF-16", Utf16WithBom(true)},
        {"empty", ""},
    };
    const auto never = [] { return false; };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string whole = DecodeWebText(row.text, false);
        for (const std::size_t piece : std::vector<std::size_t>{1, 2, 3, 7, 40, kDecodePieceBytes}) {
            SCOPED_TRACE(piece);
            bool stopped = true;
            EXPECT_EQ(DecodeWebText(row.text, false, never, &stopped, piece), whole);
            EXPECT_FALSE(stopped);
        }
        EXPECT_EQ(DecodeWebText(row.text, false, {}, nullptr, 3), whole);
    }
    const std::string sjis_claiming_utf8 = "<meta charset=\"UTF-8\"><p>" + Sjis("日本語の日記") + "</p>";
    EXPECT_THROW(DecodeWebText(sjis_claiming_utf8, true, never, nullptr), TextCodeError);
}

// A stop ends the decoding of a long text between two pieces with the part decoded, as a
// stop ends a download with the part read; a text of one piece is decoded whole.
TEST(Utf8Decoding, AStopEndsTheDecodingOfALongTextWithThePartDecoded) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel>\r\n";
    while (text.size() < 4 * kDecodePieceBytes) text += "<item><title>猫と暮らす</title></item>\r\n";
    const std::string whole = DecodeWebText(text, false);
    int polls = 0;
    bool stopped = false;
    const std::string part = DecodeWebText(
        text, false, [&] { return ++polls == 2; }, &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(polls, 2);
    EXPECT_GE(part.size(), kDecodePieceBytes / 2);  // two pieces of UTF-8, shorter in CP932
    EXPECT_LT(part.size(), 3 * kDecodePieceBytes);
    EXPECT_EQ(whole.substr(0, part.size()), part);

    const std::string small = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><title>猫</title>";
    EXPECT_EQ(DecodeWebText(
                  small, false, [] { return true; }, &stopped),
              DecodeWebText(small, false));
    EXPECT_FALSE(stopped);
}

// Declarations as pages and feeds write them today, and texts that only mention one.
TEST(Utf8Decoding, CharsetDeclarationsCountWhereTheyDeclare) {
    const std::string kanji_utf8 = "\xE6\x97\xA5";  // 日
    const std::string kanji_sjis = Sjis("日");
    struct Case {
        const char* name;
        std::string head;
        bool declares_utf8;
    };
    const Case cases[] = {
        {"MetaCharsetDoubleQuoted", "<head><meta charset=\"utf-8\">", true},
        {"MetaCharsetSingleQuoted", "<head><meta charset='UTF-8'>", true},
        {"MetaCharsetUnquoted", "<head><META CHARSET=UTF-8>", true},
        {"ContentAttribute", "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
         true},
        {"ContentAttributeQuotedCharset",
         "<meta http-equiv='Content-Type' content='text/html; charset=\"UTF-8\"'>", true},
        {"XmlPrologDoubleQuoted", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss>", true},
        {"XmlPrologSingleQuoted", "<?xml version=\"1.0\" encoding='utf-8'?><rss>", true},
        {"ShiftJisDeclared", "<head><meta charset=\"Shift_JIS\">", false},
        {"MentionedInTheBody", "<head><title>t</title></head><body><p>charset=UTF-8 encoding=\"utf-8\"",
         false},
        {"MetaAfterTheBody", "<head></head><body><meta charset=\"utf-8\">", false},
        {"CommentedOut", "<head><!-- <meta charset=\"utf-8\"> -->", false},
        {"XmlPrologOnlyAtTheStart", "<rss><x>&lt;?xml encoding=\"utf-8\"?&gt;</x><?xml encoding=\"utf-8\"?>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x80 is malformed UTF-8: a declared page is read as UTF-8 with a '?' for it, an
        // undeclared one by detection (here as Shift-JIS, unchanged).
        const std::string page = c.head + "<p>\x80" + kanji_utf8 + "</p>";
        EXPECT_EQ(DecodeWebText(page, false) == c.head + "<p>?" + kanji_sjis + "</p>", c.declares_utf8);
    }
    // A Shift-JIS page whose article talks about the declaration stays Shift-JIS.
    const std::string article = Sjis(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"></head>"
        "<body><p>UTF-8 のページには charset=UTF-8 と書きます。</p></body></html>");
    EXPECT_EQ(DecodeWebText(article, true), article);
    EXPECT_EQ(DecodeWebText(article, false), article);
    // A declared UTF-8 page with a single-quoted declaration is decoded.
    EXPECT_EQ(DecodeWebText("<meta charset='UTF-8'><p>" + kanji_utf8 + "</p>", true),
              "<meta charset='UTF-8'><p>" + kanji_sjis + "</p>");
}

}  // namespace
}  // namespace zq
