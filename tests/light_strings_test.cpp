/*
 * Tests for LightStrings, a list of CP932 byte strings whose items can also be read as name and
 * value split by a separator given to the constructor. The tests cover line text (SetText,
 * GetText), name lookup with case folding that respects double-byte characters, comma text, the
 * ListError raised on bad indexes, capacity growth, files and streams, and the change stamp.
 * ItemsOf and Fill reach the list only through Count, Get and Add, so every comparison goes
 * through the public accessors. Many cases first add an "old" item, which shows that a loader
 * replaces the list rather than appending to it.
 */
#include "core/text/light_strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

using namespace std::string_literals;
using Items = std::vector<std::string>;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Copies each item through Get in index order, so a comparison with an Items vector also checks
// Count.
Items ItemsOf(const LightStrings& list) {
    Items items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
    return items;
}

void Fill(LightStrings& list, const Items& items) {
    for (const auto& item : items) list.Add(item);
}

// The what() text that every ListError raised here is expected to carry, in CP932.
std::string ListErrorMessage() {
    return Sjis("インデックスがリストの範囲を超えています");
}

// ---- SetText and GetText ----

struct TextCase {
    const char* name;
    std::string text;
    Items items;
    // The text expected from GetText after SetText. Each item it holds ends in CR LF, so it often
    // differs from the text given.
    std::string text_back;  // GetText afterwards
};

// SetText treats CR LF, a lone CR and a lone LF each as one break, while LF then CR counts as two.
// A final break adds no empty line. A NUL ends the text, but a NUL at the very start still gives
// one empty item.
TEST(LightStrings, SetTextSplitsLinesAndGetTextEndsEachWithCrLf) {
    const std::string jp = Sjis("日本語のサイト\thttp://example.jp/\t登録");
    const std::string x40(40, 'x');
    const std::string y17(17, 'y');
    const TextCase cases[] = {
        {"empty text", "", {}, ""},
        {"CR LF alone", "\r\n", {""}, "\r\n"},
        {"CR LF between", "a\r\nb", {"a", "b"}, "a\r\nb\r\n"},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"final CR LF adds no line", "a\r\n", {"a"}, "a\r\n"},
        {"lone CR", "a\rb", {"a", "b"}, "a\r\nb\r\n"},
        {"lone LF", "a\nb", {"a", "b"}, "a\r\nb\r\n"},
        {"CR then CR LF", "a\r\r\nb", {"a", "", "b"}, "a\r\n\r\nb\r\n"},
        {"empty lines kept", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}, "\r\n\r\nx\r\n\r\n"},
        {"NUL ends the text", "a\0b\r\nc"s, {"a"}, "a\r\n"},
        {"NUL after a break", "a\r\nb\r\n\0c\r\n"s, {"a", "b"}, "a\r\nb\r\n"},
        {"NUL first still gives a line", "\0abc"s, {""}, "\r\n"},
        {"CP932 and TAB", jp + "\r\n" + jp, {jp, jp}, jp + "\r\n" + jp + "\r\n"},
        {"long lines",
         x40 + "\r" + y17 + "\n" + jp + "\r\n",
         {x40, y17, jp},
         x40 + "\r\n" + y17 + "\r\n" + jp + "\r\n"},
        {"NUL in a long line", x40 + y17 + '\0' + "\r\nmore", {x40 + y17}, x40 + y17 + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from one "old" item, so every case also shows that SetText drops what was there
        // before.
        LightStrings list("\t");
        list.Add("old");
        list.SetText(c.text);
        EXPECT_EQ(ItemsOf(list), c.items);
        // SetText leaves no spare slots, so Capacity equals Count after it.
        EXPECT_EQ(list.Capacity(), list.Count());
        EXPECT_EQ(list.GetText(), c.text_back);
    }
}

// An empty item still gets its own CR LF, so the last line of the text is blank.
TEST(LightStrings, GetTextOfAnItemAndAnEmptyItem) {
    LightStrings list("=");
    Fill(list, {"a", ""});
    EXPECT_EQ(list.GetText(), "a\r\n\r\n");
}

// ---- Names and values ----

TEST(LightStrings, SetValueReplacesTheItemOfTheSameNameInAnyCase) {
    // The second SetValue matches "Key" without regard to case and rewrites the whole item, so the
    // stored name takes the new spelling "KEY". A prefix or a longer name does not match, and
    // GetValue of a missing name gives an empty string.
    LightStrings list("=");
    list.SetValue("Key", "one");
    list.SetValue("KEY", "two");
    EXPECT_EQ(ItemsOf(list), Items{"KEY=two"});
    EXPECT_EQ(list.GetValue("key"), "two");
    EXPECT_EQ(list.IndexOfName("ke"), -1);
    EXPECT_EQ(list.IndexOfName("keys"), -1);
    EXPECT_EQ(list.GetValue("ke"), "");
}

// Only CR LF pairs are taken out of the value. A lone CR or a lone LF stays.
TEST(LightStrings, SetValueTakesOutCrLfPairsOnly) {
    struct Case {
        std::string value;
        std::string item;
    } const cases[] = {
        {"x\r\ny", "K=xy"},         {"x\ny", "K=x\ny"}, {"x\ry", "K=x\ry"}, {"\r\nx\r\n\r\ny\r\n", "K=xy"},
        {"x\r\r\n\ny", "K=x\r\ny"},  // one pass: the pair left behind stays
    };
    for (const auto& c : cases) {
        LightStrings list("=");
        list.SetValue("K", c.value);
        EXPECT_EQ(ItemsOf(list), Items{c.item}) << testing::PrintToString(c.value);
    }
}

// An item without a separator has no name, so "plain" is not found. The name ends at the first
// separator, so "a=b=c" has the name "a" and the value "b=c". An item that starts with the
// separator has the empty name, and "b=" has an empty value.
TEST(LightStrings, NameIsTheTextBeforeTheFirstSeparator) {
    LightStrings list("=");
    Fill(list, {"plain", "a=b=c", "=empty name", "b="});
    EXPECT_EQ(list.IndexOfName("plain"), -1);
    EXPECT_EQ(list.IndexOfName("a"), 1);
    EXPECT_EQ(list.GetValue("a"), "b=c");
    EXPECT_EQ(list.IndexOfName("a=b"), -1);
    EXPECT_EQ(list.IndexOfName(""), 2);
    EXPECT_EQ(list.GetValue(""), "empty name");
    EXPECT_EQ(list.IndexOfName("b"), 3);
    EXPECT_EQ(list.GetValue("b"), "");
}

// Among names that match regardless of case, the lowest index wins both for lookup and for
// SetValue. The later "SITE" item is left untouched.
TEST(LightStrings, FirstMatchingNameWins) {
    LightStrings list("\t");
    Fill(list, {"x\t1", "site\tfirst", "SITE\tsecond"});
    EXPECT_EQ(list.IndexOfName("Site"), 1);
    list.SetValue("SiTe", "new");
    EXPECT_EQ(ItemsOf(list), (Items{"x\t1", "SiTe\tnew", "SITE\tsecond"}));
}

// Case folds only within one width. ASCII letters fold with ASCII letters, and full-width letters
// fold with full-width letters. A full-width letter never matches its ASCII counterpart.
TEST(LightStrings, IndexOfNameFoldsAsciiAndFullWidthLettersOfTheSameWidth) {
    struct Case {
        const char* name;
        std::string stored;
        std::string asked;
        bool found;
    } const cases[] = {
        {"ASCII", "Key", "kEY", true},
        {"ASCII with digits", "Site01", "SITE01", true},
        {"different ASCII", "Key", "Kez", false},
        {"ASCII neighbours of letters are not letters", "[@", "{`", false},
        {"full-width", Sjis("Ａｂｃ"), Sjis("ａＢＣ"), true},
        {"full-width ends", Sjis("ＡＺ"), Sjis("ａｚ"), true},
        {"full-width and ASCII differ", Sjis("Ａ"), "A", false},
        {"ASCII and full-width differ", "a", Sjis("ａ"), false},
        {"mixed widths", Sjis("Ｂlog"), Sjis("ｂLOG"), true},
        // 'ア' (0x83 0x41) and 'ヂ' (0x83 0x61): trail bytes that look like 'A' and 'a'.
        {"trail bytes are not ASCII letters", Sjis("ア"), Sjis("ヂ"), false},
        // 'チ' (0x83 0x60) and 'メ' (0x83 0x81): full-width letter trails under lead 0x83.
        {"full-width trails only under lead 0x82", Sjis("チ"), Sjis("メ"), false},
        {"kana types differ", Sjis("ひらがな"), Sjis("ヒラガナ"), false},
        {"Japanese equal", Sjis("日本語"), Sjis("日本語"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LightStrings list("=");
        // The searched item sits at index 1, after another item, so a found name must report index
        // 1 and not just the first slot.
        Fill(list, {"other=0", c.stored + "=v"});
        EXPECT_EQ(list.IndexOfName(c.asked), c.found ? 1 : -1);
        EXPECT_EQ(list.GetValue(c.asked), c.found ? "v" : "");
    }
}

// The separator is looked for only where a character starts. A backslash that is the trail byte of
// a double-byte character does not split the item.
TEST(LightStrings, SeparatorIsFoundOnlyAtACharacterStart) {
    // 'ソ' is 0x83 0x5C: its trail byte is a backslash.
    const std::string so = Sjis("ソ");
    LightStrings list("\\");
    Fill(list, {so + "\\value"});
    // The lead byte alone is not the name, because the byte after it belongs to the same character
    // and is not a separator.
    EXPECT_EQ(list.IndexOfName(so.substr(0, 1)), -1);
    EXPECT_EQ(list.IndexOfName(so), 0);
    EXPECT_EQ(list.GetValue(so), "value");

    // A name made only of such characters has no separator at all.
    LightStrings no_separator("\\");
    // Both backslash bytes here are trail bytes, so the item has no separator, and neither the
    // lead byte nor the whole character is a name.
    Fill(no_separator, {so + so});
    EXPECT_EQ(no_separator.IndexOfName(so.substr(0, 1)), -1);
    EXPECT_EQ(no_separator.IndexOfName(so), -1);
}

// IndexOf compares whole items byte for byte and with case kept, and it returns the first exact
// match, which here is index 1.
TEST(LightStrings, IndexOfIsExact) {
    LightStrings list("=");
    Fill(list, {"Abc", "abc", "abc"});
    EXPECT_EQ(list.IndexOf("abc"), 1);
    EXPECT_EQ(list.IndexOf("ABC"), -1);
    EXPECT_EQ(list.IndexOf("ab"), -1);
}

// ---- Comma text ----

TEST(LightStrings, CommaTextOfTheFourItemExampleBothWays) {
    const std::string comma_text = "\"a b\",c,,\"d,e\"";
    // Guards the literal itself: 14 bytes means each quote in it is one byte, with none doubled.
    ASSERT_EQ(comma_text.size(), 14u);
    LightStrings list("=");
    Fill(list, {"a b", "c", "", "d,e"});
    EXPECT_EQ(list.GetCommaText(), comma_text);

    LightStrings back("=");
    back.SetCommaText(comma_text);
    EXPECT_EQ(ItemsOf(back), (Items{"a b", "c", "", "d,e"}));
}

// Only an item with a space or a comma is quoted, and a quote inside a quoted item is not doubled
// ("say "hi"" is written as it stands inside the outer quotes). An item with a quote but no space
// stays bare. A single empty item gives empty text, while two empty items give ",".
TEST(LightStrings, GetCommaText) {
    struct Case {
        Items items;
        std::string text;
    } const cases[] = {
        {{}, ""},
        {{""}, ""},
        {{"", ""}, ","},
        {{"a", "b"}, "a,b"},
        {{"say \"hi\""}, "\"say \"hi\"\""},
        {{"a\"b"}, "a\"b"},
        {{Sjis("日本 語"), Sjis("日本語")}, "\"" + Sjis("日本 語") + "\"," + Sjis("日本語")},
    };
    for (const auto& c : cases) {
        LightStrings list("=");
        Fill(list, c.items);
        EXPECT_EQ(list.GetCommaText(), c.text) << testing::PrintToString(c.items);
    }
}

// A trailing comma adds no item, so "," gives one empty item and "a,b," gives two. A quote in the
// middle of a bare item ends that item. An unclosed quote takes the rest of the text. A CR or a
// NUL separates items like a comma, while an LF stays inside an item, and spaces around items are
// kept.
TEST(LightStrings, SetCommaText) {
    struct Case {
        std::string text;
        Items items;
    } const cases[] = {
        {"", {}},
        {",", {""}},
        {"a,b,", {"a", "b"}},
        {",,", {"", ""}},
        {"a\"b,c", {"a", "b", "c"}},
        {"\"q\"", {"q"}},
        {"\"a,b\",\"c d\"", {"a,b", "c d"}},
        {"\"open", {"open"}},
        {"\"a\"x,b", {"a", "", "b"}},  // the byte after a closing quote is skipped unseen
        {"a\rb", {"a", "b"}},
        {"a\nb", {"a\nb"}},
        {"a\0b"s, {"a", "b"}},
        {" a , b ", {" a ", " b "}},
    };
    for (const auto& c : cases) {
        LightStrings list("=");
        list.Add("old");
        list.SetCommaText(c.text);
        EXPECT_EQ(ItemsOf(list), c.items) << testing::PrintToString(c.text);
    }
}

// ---- Index errors ----

TEST(LightStrings, IndexErrorsRaiseTheListErrorAndLeaveTheListAsItWas) {
    // Every index outside 0..Count-1 (0..Count for Insert), every negative count or capacity, a
    // capacity below Count and a size past the limit all throw ListError. None of them may change
    // the items or the capacity.
    struct Case {
        const char* name;
        std::function<void(LightStrings&)> operation;
    } const cases[] = {
        {"Insert(Count+1)", [](LightStrings& l) { l.Insert(3, "x"); }},
        {"Insert(-1)", [](LightStrings& l) { l.Insert(-1, "x"); }},
        {"Get(-1)", [](LightStrings& l) { l.Get(-1); }},
        {"Get(Count)", [](LightStrings& l) { l.Get(2); }},
        {"Put(Count)", [](LightStrings& l) { l.Put(2, "x"); }},
        {"Put(-1)", [](LightStrings& l) { l.Put(-1, "x"); }},
        {"Delete(Count)", [](LightStrings& l) { l.Delete(2); }},
        {"Delete(-1)", [](LightStrings& l) { l.Delete(-1); }},
        {"Exchange(0, Count)", [](LightStrings& l) { l.Exchange(0, 2); }},
        {"Exchange(-1, 0)", [](LightStrings& l) { l.Exchange(-1, 0); }},
        {"SetCount(-1)", [](LightStrings& l) { l.SetCount(-1); }},
        {"SetCount(limit+1)", [](LightStrings& l) { l.SetCount(134'217'728); }},
        {"SetCapacity below Count", [](LightStrings& l) { l.SetCapacity(1); }},
        {"SetCapacity(limit+1)", [](LightStrings& l) { l.SetCapacity(134'217'728); }},
        {"SetCapacity(-1)", [](LightStrings& l) { l.SetCapacity(-1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LightStrings list("=");
        Fill(list, {"a", "b"});
        try {
            c.operation(list);
            ADD_FAILURE() << "no error";
        } catch (const ListError& e) {
            EXPECT_EQ(std::string(e.what()), ListErrorMessage());
        }
        EXPECT_EQ(ItemsOf(list), (Items{"a", "b"}));
        // Two Adds to an empty list have grown the slots to 32, so the failed call must not have
        // resized them.
        EXPECT_EQ(list.Capacity(), 32);
    }
}

// ListError can be caught as std::exception and carries the same message.
TEST(LightStrings, ListErrorIsAStandardException) {
    LightStrings list("=");
    try {
        list.Get(0);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), ListErrorMessage());
    }
}

// Tracing the steps: a,b, then Insert at Count gives a,b,c, and Insert at 0 gives z,a,b,c.
// Delete(1) gives z,b,c, Exchange(0,2) gives c,b,z, Exchange(1,1) changes nothing, and Put(1)
// gives c,B,z.
TEST(LightStrings, InsertDeleteExchangePutAndInsertAtCountAppends) {
    LightStrings list("=");
    Fill(list, {"a", "b"});
    list.Insert(2, "c");
    list.Insert(0, "z");
    EXPECT_EQ(ItemsOf(list), (Items{"z", "a", "b", "c"}));
    list.Delete(1);
    list.Exchange(0, 2);
    list.Exchange(1, 1);
    list.Put(1, "B");
    EXPECT_EQ(ItemsOf(list), (Items{"c", "B", "z"}));
}

// A loader's lines, kept in its own block, are items like any other: they can be
// replaced by text taken from another of them, moved, and dropped.
TEST(LightStrings, AdoptedLinesAreItemsLikeAddedOnes) {
    // The four lines point into one block: "alpha" at 0, "beta" at 7, an empty line at 13 and
    // "gamma" from 15 to the end, which skips each CR LF.
    const std::string text = "alpha\r\nbeta\r\n\r\ngamma";
    auto block = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), block.get());
    const std::string_view bytes(block.get(), text.size());
    const std::vector<std::string_view> lines = {bytes.substr(0, 5), bytes.substr(7, 4), bytes.substr(13, 0),
                                                 bytes.substr(15)};
    LightStrings list("\t");
    list.Add("old");
    const LightStrings::Stamp before = list.ChangeStamp();
    // AdoptLines takes ownership of the block, replaces the old item, changes the stamp and sizes
    // the slots to the number of lines.
    list.AdoptLines(std::move(block), lines);
    EXPECT_NE(list.ChangeStamp(), before);
    EXPECT_EQ(ItemsOf(list), (Items{"alpha", "beta", "", "gamma"}));
    EXPECT_EQ(list.Capacity(), 4);

    // Each call takes its text from a view into the list's own storage, so the operation must read
    // the source before it replaces or moves slots. Tracing it gives: alpha,beta,lpha,gamma, then
    // gamma,alpha,beta,lpha,gamma, then gamma,gamma,beta,lpha,alpha, then gamma,gamma,lpha,alpha,
    // and finally a fifth "gamma".
    list.Put(2, list.GetView(0).substr(1));
    list.Insert(0, list.GetView(3));
    list.Exchange(1, 4);
    list.Delete(2);
    list.Add(list.GetView(0));
    EXPECT_EQ(ItemsOf(list), (Items{"gamma", "gamma", "lpha", "alpha", "gamma"}));
    EXPECT_EQ(list.GetText(), "gamma\r\ngamma\r\nlpha\r\nalpha\r\ngamma\r\n");

    // After adopted lines, SetText still replaces every item.
    list.SetText("x\r\ny");
    EXPECT_EQ(ItemsOf(list), (Items{"x", "y"}));
}

// ---- Capacity ----

TEST(LightStrings, SlotsGrowBy32WhenFull) {
    // An empty list has no slots. The first Add makes 32, the 33rd item grows them to 64, and an
    // Insert into a list that is not full leaves them as they are.
    LightStrings list("=");
    EXPECT_EQ(list.Capacity(), 0);
    list.Add("0");
    EXPECT_EQ(list.Capacity(), 32);
    for (int i = 1; i < 32; ++i) list.Add(std::to_string(i));
    EXPECT_EQ(list.Count(), 32);
    EXPECT_EQ(list.Capacity(), 32);
    list.Add("32");
    EXPECT_EQ(list.Capacity(), 64);
    list.Insert(0, "first");
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_EQ(list.Get(0), "first");
    EXPECT_EQ(list.Get(33), "32");
}

// The growth is 32 on top of the current capacity, even when that capacity was set to an odd size:
// 3 becomes 35.
TEST(LightStrings, InsertIntoAFullListGrowsBy32) {
    LightStrings list("=");
    list.SetCapacity(3);
    Fill(list, {"a", "b", "c"});
    EXPECT_EQ(list.Capacity(), 3);
    list.Insert(1, "x");
    EXPECT_EQ(list.Capacity(), 35);
    EXPECT_EQ(ItemsOf(list), (Items{"a", "x", "b", "c"}));
}

// SetCount past the capacity adds empty items and sets the capacity to exactly that count.
// Shrinking keeps the slots, and growing again gives empty items, so "dropped" does not come back.
// Clear frees every slot.
TEST(LightStrings, SetCountAndSetCapacity) {
    LightStrings list("=");
    list.SetCount(5);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list.Capacity(), 5);
    EXPECT_EQ(ItemsOf(list), Items(5, ""));
    list.Put(1, "kept");
    list.Put(3, "dropped");
    list.SetCount(2);
    EXPECT_EQ(ItemsOf(list), (Items{"", "kept"}));
    EXPECT_EQ(list.Capacity(), 5);
    list.SetCount(4);
    EXPECT_EQ(ItemsOf(list), (Items{"", "kept", "", ""}));
    list.SetCapacity(4);
    EXPECT_EQ(list.Capacity(), 4);
    list.SetCapacity(100);
    EXPECT_EQ(list.Capacity(), 100);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

// SetText and LoadFromFile both leave Capacity equal to Count, so the next Add grows by 32 from
// there: 3 becomes 35.
TEST(LightStrings, LoadersShrinkTheSlotsToCountSoTheNextAddGrowsBy32) {
    LightStrings list("=");
    list.SetText("a\r\nb\r\nc\r\n");
    EXPECT_EQ(list.Capacity(), 3);
    list.Add("d");
    EXPECT_EQ(list.Capacity(), 35);

    TempDir dir;
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "line " + std::to_string(i) + "\r\n";
    WriteBytes(dir.File("many.txt"), many);
    list.LoadFromFile(dir.File("many.txt"));
    EXPECT_EQ(list.Count(), 1000);
    EXPECT_EQ(list.Capacity(), 1000);
    EXPECT_EQ(list.Get(999), "line 999");
}

// ---- Files ----

TEST(LightStrings, LoadFromFileReadsLinesAsATextFile) {
    // Reading a file differs from SetText. A lone CR discards the rest of its line up to the next
    // LF. CR CR LF is one break. Ctrl-Z ends the file wherever it appears, and a NUL is kept as an
    // ordinary byte.
    struct Case {
        const char* name;
        std::string bytes;
        Items items;
    } const cases[] = {
        {"empty file", "", {}},
        {"CR LF lines", "a\r\nb\r\n", {"a", "b"}},
        {"LF lines, last without break", "a\nb", {"a", "b"}},
        {"lone LF", "\n", {""}},
        {"lone CR", "\r", {""}},
        {"empty last line kept", "a\n\n", {"a", ""}},
        {"lone CR cuts to the next LF", "a\rskipped\nc", {"a", "c"}},
        {"CR CR LF", "a\r\r\nb", {"a", "b"}},
        {"Ctrl-Z ends the file",
         "a\r\n\x1a"
         "b\r\n",
         {"a"}},
        {"Ctrl-Z inside a line",
         "ab\x1a"
         "c\r\nd\r\n",
         {"ab"}},
        {"Ctrl-Z first",
         "\x1a"
         "a\r\n",
         {}},
        {"NUL is an ordinary byte", "a\0b\r\nc"s, {"a\0b"s, "c"}},
        {"CP932", Sjis("ソ表\t日本\r\n"), {Sjis("ソ表\t日本")}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir.File("in.txt"), c.bytes);
        LightStrings list("\t");
        list.Add("old");
        list.LoadFromFile(dir.File("in.txt"));
        EXPECT_EQ(ItemsOf(list), c.items);
        // As with SetText, the slots are cut to the number of lines read.
        EXPECT_EQ(list.Capacity(), list.Count());
    }
}

// A failed load empties the list rather than keeping "old", and the message names the path and the
// system's reason.
TEST(LightStrings, LoadFromFileRaisesWithTheReasonAndLeavesTheListEmpty) {
    TempDir dir;
    LightStrings list("=");
    list.Add("old");
    try {
        list.LoadFromFile(dir.File("missing.txt"));
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("missing.txt"));
        EXPECT_THAT(e.what(), testing::HasSubstr("No such file or directory"));
    }
    EXPECT_EQ(list.Count(), 0);

    list.Add("old");
    // A folder opens but cannot be read as a file, and that case also throws FileError and empties
    // the list.
    EXPECT_THROW(list.LoadFromFile(dir.path()), FileError);  // a folder cannot be read
    EXPECT_EQ(list.Count(), 0);
}

// Each item, the empty one included, ends with CR LF in the file, and loading the file gives the
// same items back.
TEST(LightStrings, SaveToFileWritesEveryItemWithCrLf) {
    TempDir dir;
    const std::string path = dir.File("out.txt");
    LightStrings list("\t");
    Fill(list, {"a", "", Sjis("日本\tx")});
    list.SaveToFile(path);
    EXPECT_EQ(ReadBytes(path), "a\r\n\r\n" + Sjis("日本\tx") + "\r\n");

    LightStrings back("\t");
    back.LoadFromFile(path);
    EXPECT_EQ(ItemsOf(back), ItemsOf(list));

    LightStrings empty("\t");
    // An empty list writes a file of zero bytes, and the folder holds only that file afterwards.
    empty.SaveToFile(path);
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(dir.Entries(), Items{"out.txt"});
}

// A path that goes through an ordinary file as if it were a folder fails with "Not a directory",
// and that file keeps its bytes.
TEST(LightStrings, SaveToFileRaisesWhenTheFileCannotBeWritten) {
    TempDir dir;
    WriteBytes(dir.File("plain"), "not a folder");
    LightStrings list("=");
    list.Add("x");
    try {
        list.SaveToFile(dir.File("plain/out.txt"));
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("plain/out.txt"));
        EXPECT_THAT(e.what(), testing::HasSubstr("Not a directory"));
    }
    EXPECT_EQ(ReadBytes(dir.File("plain")), "not a folder");
}

// ---- Streams ----

TEST(LightStrings, SaveToStreamWritesAtThePosition) {
    // SaveToStream appends at the stream's current position and leaves what is already written
    // there.
    LightStrings list("=");
    Fill(list, {"a=1", "b"});
    std::ostringstream out;
    out << "head:";
    list.SaveToStream(out);
    EXPECT_EQ(out.str(), "head:a=1\r\nb\r\n");
}

// getline has consumed "skip\n", so only the rest of the stream is read. The LF after "y" ends the
// last line without adding an empty one.
TEST(LightStrings, LoadFromStreamReadsFromThePositionToTheEnd) {
    std::istringstream in("skip\nx\r\ny\n");
    std::string first;
    std::getline(in, first);
    LightStrings list("=");
    list.LoadFromStream(in);
    EXPECT_EQ(ItemsOf(list), (Items{"x", "y"}));

    // Now at the end: nothing remains, and the list is emptied.
    list.LoadFromStream(in);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
}

TEST(LightStrings, StreamRoundTripKeepsItems) {
    LightStrings list("\t");
    // The items include empty ones at both ends, a tab and 'ソ' with its backslash trail byte. All
    // of them must survive writing and reading unchanged.
    Fill(list, {"", "a\tb", Sjis("ソ"), ""});
    std::stringstream stream;
    list.SaveToStream(stream);
    LightStrings back("\t");
    back.LoadFromStream(stream);
    EXPECT_EQ(ItemsOf(back), ItemsOf(list));
}

// The stamp is how a save tells that nothing changed since the last one: every operation
// that can change the items must change it, and nothing else may.
TEST(LightStrings, EveryChangeOfTheItemsChangesTheStamp) {
    // Each case starts from the same two items, so only the change under test can move the stamp.
    // A Put of identical text still counts as a change.
    struct Case {
        const char* what;
        std::function<void(LightStrings&)> change;
    };
    const Case cases[] = {
        {"Put", [](LightStrings& l) { l.Put(0, "x"); }},
        {"Put of the same text", [](LightStrings& l) { l.Put(0, "a"); }},
        {"Add", [](LightStrings& l) { l.Add("x"); }},
        {"Insert", [](LightStrings& l) { l.Insert(0, "x"); }},
        {"Delete", [](LightStrings& l) { l.Delete(0); }},
        {"Exchange", [](LightStrings& l) { l.Exchange(0, 1); }},
        {"Clear", [](LightStrings& l) { l.Clear(); }},
        {"SetCount", [](LightStrings& l) { l.SetCount(1); }},
        {"SetValue of a new name", [](LightStrings& l) { l.SetValue("n", "v"); }},
        {"SetValue of a known name", [](LightStrings& l) { l.SetValue("a", "v"); }},
        {"SetText", [](LightStrings& l) { l.SetText("a\r\nb\r\n"); }},
        {"SetCommaText", [](LightStrings& l) { l.SetCommaText("a,b"); }},
        {"LoadFromStream",
         [](LightStrings& l) {
             std::istringstream in("a\r\nb\r\n");
             l.LoadFromStream(in);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        LightStrings list("\t");
        list.SetText("a\r\nb\r\n");
        const LightStrings::Stamp before = list.ChangeStamp();
        test.change(list);
        EXPECT_NE(list.ChangeStamp(), before);
    }

    // Reading, resizing the slots and a Put that throws ListError do not touch the items, so the
    // stamp must stay where it was.
    LightStrings list("\t");
    list.SetText("a\r\nb\r\n");
    const LightStrings::Stamp before = list.ChangeStamp();
    // Reading, a capacity change and a failed change leave it.
    (void)list.GetText();
    (void)list.IndexOfName("a");
    list.SetCapacity(100);
    EXPECT_THROW(list.Put(5, "x"), ListError);
    EXPECT_EQ(list.ChangeStamp(), before);

    // Two lists never share a stamp, however alike.
    LightStrings twin("\t");
    twin.SetText("a\r\nb\r\n");
    EXPECT_NE(twin.ChangeStamp(), list.ChangeStamp());
}

}  // namespace
}  // namespace zq
