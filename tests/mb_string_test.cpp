/*
 * Tests for the double-byte string routines, where a lead byte joins the byte after it into one
 * character, so no search, cut, trim or replacement may start or end inside a character. The byte
 * constants have trail bytes that equal ASCII delimiters or lead-byte values, so a routine that
 * scans byte by byte fails these tests. Positions are 1-based: byte indexes for IsTrailByte, and
 * character indexes for MbPos, MbCopy, MbInsert and MbDelete. The last two tests cover the dialog
 * helpers through a scripted host, and code-page conversion with UTF-8 validation.
 */
#include "core/text/mb_string.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "support/scripted_dialog_host.h"

namespace zq {
namespace {

// ア is 0x83 0x41: its trail byte has the value of 'A'. ソ is 0x83 0x5C: its trail byte
// has the value of a backslash. 亜 is 0x88 0x9F: both bytes are lead-byte values.
const std::string kA = "\x83\x41";
const std::string kSo = "\x83\x5c";
const std::string kAa = "\x88\x9f";
const std::string kIdeoSpace = "\x81\x40";
// A double-byte character whose trail byte is 0x40, like the ideographic space's.
const std::string kTrail40 = "\x83\x40";

// IsTrailByte takes a 1-based byte index and judges it by walking from the start of the text. In
// the run 88 9F 88 9F every byte has a lead value, but byte 3 starts the second character and byte
// 4 is its trail. Index 0, length+1, or any index into an empty string throws IllegalIndex.
TEST(MbString, IsTrailByteJudgesByContext) {
    const std::string text = "A" + kA;  // 0x41 0x83 0x41
    EXPECT_FALSE(IsTrailByte(text, 1));
    EXPECT_FALSE(IsTrailByte(text, 2));
    EXPECT_TRUE(IsTrailByte(text, 3));
    const std::string run = kAa + kAa + "x";  // lead-valued bytes all the way
    EXPECT_FALSE(IsTrailByte(run, 3));
    EXPECT_TRUE(IsTrailByte(run, 4));
    EXPECT_FALSE(IsTrailByte(run, 5));
    EXPECT_THROW(IsTrailByte(text, 0), IllegalIndex);
    EXPECT_THROW(IsTrailByte(text, 4), IllegalIndex);
    try {
        IsTrailByte("", 1);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Illegal Index");
    }
}

TEST(MbString, LengthPosCopy) {
    // MbLength counts characters, so ア plus 'A' is 2, not 3 bytes.
    EXPECT_EQ(MbLength("A" + kA), 2);
    EXPECT_EQ(MbLength(""), 0);
    EXPECT_EQ(MbLength("ab\x88"), 3);  // a lone lead byte at the end counts as one
    EXPECT_EQ(MbPos("A", kA + "A"), 2);
    // The bytes 41 83 occur at bytes 3–4, but byte 3 is the trail of ア, so there is no match; 0
    // means not found.
    EXPECT_EQ(MbPos("\x41\x83", "x" + kA + "\x83"), 0);  // never matches from a trail byte
    EXPECT_EQ(MbPos("", "abc"), 0);
    EXPECT_EQ(MbPos("abc", ""), 0);
    EXPECT_EQ(MbPos("abcd", "abc"), 0);
    EXPECT_EQ(MbPos(kA, kAa + "b" + kA), 3);
    // The result is a 1-based character position, so with ア at the front, the 'A' that follows
    // counts as character 2.
    EXPECT_EQ(MbPos("c", "abc"), 3);

    struct Row {
        std::string text;
        int start, count;
        std::string expected;
    };
    // MbCopy clips the range [start, start+count) to characters 1..length. Start 0 with count 2
    // covers characters 0 and 1, of which only 'a' exists. A negative start or count, or a start
    // past the end, yields "".
    const Row rows[] = {
        {"abc", 2, 5, "bc"},      {"abc", 0, 2, "a"},
        {"abc", 1, 0, ""},        {"", 1, 3, ""},
        {"abc", 4, 1, ""},        {"abc", -3, 3, ""},
        {"abc", 2, -1, ""},       {kA + "x" + kSo, 2, 2, "x" + kSo},
        {"ab\x88", 3, 1, "\x88"}, {kAa + kAa, 2, 1, kAa},
    };
    for (const auto& r : rows)
        EXPECT_EQ(MbCopy(r.text, r.start, r.count), r.expected) << r.text << " " << r.start << " " << r.count;
}

TEST(MbString, InsertAndDelete) {
    struct InsertRow {
        std::string insertion, text;
        int position;
        std::string expected;
    };
    // MbInsert puts the insertion before character `position`. Position 0 acts as the front, and
    // any position past the end appends: "ab" at 9 gives "abX".
    const InsertRow inserts[] = {
        {"X", "ab", 3, "abX"}, {"X", "ab", 0, "Xab"}, {"X", "", 5, "X"}, {"X", kA + kA, 2, kA + "X" + kA},
        {"X", "ab", 9, "abX"},
    };
    for (const auto& r : inserts) {
        std::string text = r.text;
        MbInsert(r.insertion, text, r.position);
        EXPECT_EQ(text, r.expected) << r.text << " @" << r.position;
    }

    struct DeleteRow {
        std::string text;
        int position, count;
        std::string expected;
    };
    // MbDelete leaves the text as it is when the position is past the end or the count is not
    // positive, and it stops at the end when the count is too large. Position 0 deletes the first
    // character, unlike the clipping in MbCopy.
    const DeleteRow deletes[] = {
        {"abc", 4, 1, "abc"},
        {"abc", 2, 10, "a"},
        {"abc", 1, 0, "abc"},
        {"abc", 0, 1, "bc"},
        {"abc", 2, -1, "abc"},
        {kA + "x" + kSo, 1, 1, "x" + kSo},
        {kAa + kAa + kAa, 2, 1, kAa + kAa},
    };
    for (const auto& r : deletes) {
        std::string text = r.text;
        MbDelete(text, r.position, r.count);
        EXPECT_EQ(text, r.expected) << r.text << " @" << r.position << "+" << r.count;
    }
}

TEST(MbString, CutTokenCutBeforeCutLine) {
    struct Row {
        std::string text, delimiters, token, rest;
    };
    // CutToken returns the text before the first delimiter character that starts a character, and
    // it consumes that delimiter. With no delimiter, or an empty delimiter set, the whole text is
    // the token and the rest is empty.
    const Row rows[] = {
        {kSo + "\\x", "\\", kSo, "x"},  // the trail byte of ソ is not a backslash
        {",a,b", ",", "", "a,b"},
        {"a", ",", "a", ""},
        {"", ",", "", ""},
        {"a\tb", "", "a\tb", ""},
        {"k=v;w", ";=", "k", "v;w"},
        {kA + "A,", "A,", kA, ","},  // 'A' only as a character of its own
    };
    for (const auto& r : rows) {
        std::string text = r.text;
        EXPECT_EQ(CutToken(text, r.delimiters), r.token) << r.text;
        EXPECT_EQ(text, r.rest) << r.text;
    }

    // CutBefore is the opposite of CutToken when nothing matches: the token is empty and the text
    // stays whole.
    const Row befores[] = {
        {"key: value", ": ", "key", "value"}, {": value", ": ", "", "value"}, {"value", ": ", "", "value"},
        {"value", "", "", "value"},           {kA + "Ax", "A", kA, "x"},
    };
    for (const auto& r : befores) {
        std::string text = r.text;
        EXPECT_EQ(CutBefore(text, r.delimiters), r.token) << r.text;
        EXPECT_EQ(text, r.rest) << r.text;
    }

    // CutLine ends a line only at CR, so a lone LF is part of the line. After a CR it drops
    // everything up to and including the next LF, so "one\rlost\ntwo" yields "one" and leaves
    // "two". NextLine must give the same results on a string_view.
    const Row lines[] = {
        {"one\r\ntwo", "", "one", "two"},     {"one\ntwo", "", "one\ntwo", ""},
        {"one\rlost\ntwo", "", "one", "two"}, {"one\r\n", "", "one", ""},
        {"one\rlost", "", "one", ""},         {"\r\n\r\nx", "", "", "\r\nx"},
    };
    for (const auto& r : lines) {
        std::string text = r.text;
        EXPECT_EQ(CutLine(text), r.token) << r.text;
        EXPECT_EQ(text, r.rest) << r.text;
        std::string_view view = r.text;
        EXPECT_EQ(NextLine(view), r.token) << r.text;
        EXPECT_EQ(view, r.rest) << r.text;
    }
}

TEST(MbString, Trimming) {
    struct Row {
        std::string text, expected;
    };
    // TrimWide strips ASCII spaces and the ideographic space (81 40) from both ends, but only
    // where they begin a character. Tabs stay, and a lone lead byte at the end counts as a
    // character.
    const Row wide[] = {
        {"  " + kIdeoSpace + " a b " + kIdeoSpace + "  ", "a b"},
        {"\ta\t", "\ta\t"},
        {" " + kTrail40, kTrail40},  // its trail byte 0x40 is not half an ideographic space
        {kTrail40 + kIdeoSpace, kTrail40},
        {kIdeoSpace + kIdeoSpace, ""},
        {"", ""},
        {"\x81", "\x81"},
        {"a \x81", "a \x81"},  // a lone lead byte at the end is a character, not a space
        {kAa + kAa + " ", kAa + kAa},
    };
    for (const auto& r : wide) EXPECT_EQ(TrimWide(r.text), r.expected) << r.text;

    std::string left = " " + kIdeoSpace + "x ";
    TrimLeftWide(left);
    EXPECT_EQ(left, "x ");
    std::string right = " x" + kIdeoSpace + " ";
    TrimRightWide(right);
    EXPECT_EQ(right, " x");

    // Only whole CR LF pairs are trimmed. A lone CR or LF at either end stops the trim, so "\na\n"
    // comes back unchanged.
    const Row breaks[] = {
        {"\r\na\r\n\r\n", "a"}, {"\r\n\r\n", ""},       {"\na\n", "\na\n"},
        {"\r\r\na", "\r\r\na"}, {"a\r\n\n", "a\r\n\n"},
    };
    for (const auto& r : breaks) EXPECT_EQ(TrimLineBreaks(r.text), r.expected) << r.text;
    EXPECT_EQ(TrimLeadingLineBreaks("\r\n\r\na\r\n"), "a\r\n");
    EXPECT_EQ(TrimTrailingLineBreaks("\r\na\r\n\r\n"), "\r\na");
}

// Sattolo's shuffle moves every line, so two lines always swap and three lines can only come out
// as one of the two rotations. Each output line ends in CR LF, even when the input's last line has
// none. SeedRandom makes the runs repeatable.
TEST(MbString, ShuffleLinesIsASattoloPermutation) {
    SeedRandom(7);
    EXPECT_EQ(ShuffleLines(""), "");
    EXPECT_EQ(ShuffleLines("a"), "a\r\n");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ShuffleLines("a\r\nb"), "b\r\na\r\n");

    const std::set<std::string> rotations = {"b\r\nc\r\na\r\n", "c\r\na\r\nb\r\n"};
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string out = ShuffleLines("a\r\nb\r\nc\r\n");
        EXPECT_TRUE(rotations.count(out)) << out;
        seen.insert(out);
    }
    // The 50 runs must produce both rotations, which shows the shuffle is not stuck on one of
    // them.
    EXPECT_EQ(seen, rotations);

    // Lone CR and LF end lines too; LF CR is two breaks with an empty line between.
    SeedRandom(1);
    const std::string out = ShuffleLines("a\rb\n\rc");
    std::multiset<std::string> lines;
    // This works because each output line ends in CR LF, so CutLine takes exactly one line per
    // pass.
    for (std::string rest = out; !rest.empty();) lines.insert(CutLine(rest));
    EXPECT_EQ(lines, (std::multiset<std::string>{"a", "b", "", "c"}));
}

TEST(MbString, EscapeAndUnescapeLineBreaks) {
    // A tab becomes ##TAB## and CR LF becomes ##CRLF##, and CR LF at either end is dropped. With a
    // suffix such as 2 the markers become ##TAB2## and ##CRLF2##, and a lone LF or CR is left as
    // it is.
    EXPECT_EQ(EscapeLineBreaks("x\ty\r\nz\r\n"), "x##TAB##y##CRLF##z");
    EXPECT_EQ(UnescapeLineBreaks("x##TAB##y##CRLF##z"), "x\ty\r\nz");
    EXPECT_EQ(EscapeLineBreaks("\r\na\r\nb\nc\r", 2), "a##CRLF2##b\nc\r");
    EXPECT_EQ(UnescapeLineBreaks("a##CRLF2##b##TAB2##c##TAB##", 2), "a\r\nb\tc##TAB##");
    // Unescaping also drops break markers at both ends, so only "a" is left.
    EXPECT_EQ(UnescapeLineBreaks("##CRLF##a##CRLF####CRLF##"), "a");
    // A marker never starts on a trail byte: 0x83 0x23 is one character.
    EXPECT_EQ(UnescapeLineBreaks("\x83#TAB##"), "\x83#TAB##");
    const std::string text = "line one\r\n\tindented " + kSo + "\r\n\r\nlast";
    // The round trip holds here because the text has no line break at either end.
    EXPECT_EQ(UnescapeLineBreaks(EscapeLineBreaks(text)), text);
}

TEST(MbString, StripTrailingSlashAndTags) {
    struct Row {
        std::string text, expected;
    };
    // Exactly one trailing slash is removed, so "site/a//" keeps one.
    const Row slashes[] = {
        {"site/a//", "site/a/"}, {"site/a", "site/a"}, {"/", ""}, {"", ""},
        {"a/ ", "a/ "},          {"\x83/", "\x83/"},  // 0x83 0x2F would be one character: no slash at the end
    };
    for (const auto& r : slashes) EXPECT_EQ(StripTrailingSlash(r.text), r.expected) << r.text;

    // A tag runs from '<' to the next '>'. In "a<b<c>d" everything from the first '<' goes. An
    // unclosed '<' and a stray '>' are kept.
    const Row tags[] = {
        {"a<b>c</b>d", "acd"}, {"<>x", "x"},      {"a<b", "a<b"},
        {"a<b<c>d", "ad"},     {"x>y<z>", "x>y"}, {"<a>" + kSo + "<b>", kSo},
    };
    for (const auto& r : tags) EXPECT_EQ(StripTags(r.text), r.expected) << r.text;
}

TEST(MbString, ReplaceAllMatchesAtCharacterStartsOnly) {
    EXPECT_EQ(ReplaceAll("aXbX", "X", "yy"), "ayybyy");
    // The 'A' inside ア is a trail byte and is left alone; an empty pattern returns the text
    // unchanged.
    EXPECT_EQ(ReplaceAll(kA + "A", "A", "-"), kA + "-");
    EXPECT_EQ(ReplaceAll("abc", "", "-"), "abc");
}

// FindAtCharStart searches bytes and judges each hit by the lead bytes before it; it must
// find what a walk from character to character finds, on texts full of lead bytes.
TEST(MbString, FindAtCharStartAgreesWithACharacterWalk) {
    // The alphabet mixes lead-byte values with ASCII bytes that can also appear as trail bytes, so
    // random texts exercise every way a hit can land in the middle of a character.
    const char alphabet[] = {'<', '!', 'a', '\x81', '\x83', '\xe0', '\x40', '\x5c', '\x3c'};
    const std::string patterns[] = {"<", "<!", "\x81", "\x81<", "\x83\x5c", "a\x81", "\x40<"};
    std::mt19937 random(7);
    for (int n = 0; n < 5000; ++n) {
        std::string text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        for (const auto& pattern : patterns) {
            size_t expected = std::string::npos;
            // The reference walk steps two bytes over a lead byte, except at the last byte, where
            // a lone lead byte is a character of its own.
            for (size_t i = 0; i + pattern.size() <= text.size();
                 i += (IsLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1) {
                if (text.compare(i, pattern.size(), pattern) == 0) {
                    expected = i;
                    break;
                }
            }
            ASSERT_EQ(FindAtCharStart(text, pattern), expected)
                << testing::PrintToString(text) << " " << testing::PrintToString(pattern);
        }
    }
}

// ShowErrorUnless returns its condition and shows the error only when the condition is false.
TEST(MessageDialogs, AnswersMapToTheCallersChoice) {
    test::ScriptedDialogHost host;
    EXPECT_TRUE(ShowErrorUnless("never shown", true));
    EXPECT_FALSE(ShowErrorUnless(Sjis("エラー"), false));
    EXPECT_EQ(host.errors(), std::vector<std::string>{Sjis("エラー")});

    struct Row {
        DialogResult answer;
        bool declines;
    };
    // Only Yes counts as agreement; No and Cancel both mean the user declines.
    const Row rows[] = {{DialogResult::Yes, false}, {DialogResult::No, true}, {DialogResult::Cancel, true}};
    for (const auto& r : rows) {
        host.Answer(r.answer);
        EXPECT_EQ(UserDeclines("q"), r.declines);
        host.Answer(r.answer);
        EXPECT_EQ(UserDeclines("q", true), r.declines);
    }
    host.Answer(DialogResult::No);
    EXPECT_EQ(AskYesNoDefaultNo("clear?"), DialogResult::No);
    // Eight dialogs: one error, two questions for each of the three rows, and the final one. Entry
    // 1 is the plain question, entry 2 passed true and defaults to No, and entry 7 is
    // AskYesNoDefaultNo.
    ASSERT_EQ(host.shown().size(), 8u);
    EXPECT_FALSE(host.shown()[1].default_no);
    EXPECT_TRUE(host.shown()[2].default_no);
    EXPECT_TRUE(host.shown()[7].default_no);
}

TEST(CodePage, ConversionsAndReplacementCharacter) {
    EXPECT_EQ(Sjis("ア"), kA);
    EXPECT_EQ(Cp932ToUtf8(kSo + "x"), "ソx");
    // A character with no CP932 form, and an invalid UTF-8 byte, each become '?'.
    EXPECT_EQ(Utf8ToCp932("a\xF0\x9F\x98\x80"
                          "b"),
              "a?b");  // an emoji CP932 lacks
    EXPECT_EQ(Utf8ToCp932("a\xFF"
                          "b"),
              "a?b");
    EXPECT_EQ(Cp932ToUtf8("a\x83"), "a?");  // a cut double-byte character
    EXPECT_TRUE(IsValidUtf8("ア\t\xE2\x80\x94"));
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(IsValidUtf8("\xE3\x82"));          // cut
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

}  // namespace
}  // namespace zq
