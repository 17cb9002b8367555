/*
 * Tests the CP932 text helpers. WrapSection and ExtractSection write and read sections marked by
 * HTML comments that carry the section name, with the end marker adding a slash. ExtractBetween
 * cuts a marked stretch out of a string. IsCrLfText judges whether a text is CR LF lines only.
 * SaveTextFile and LoadTextFile store text as CR LF lines. Extraction trims CR LF pairs only at
 * the two ends, and a byte inside a double-byte character is never taken as part of a marker.
 */
#include "core/text/sections.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/code_page.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

using namespace std::string_literals;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(Sections, WrapSectionAddsTheMarkersAndNothingElse) {
    EXPECT_EQ(WrapSection("\tTree\t", "a\r\nb\r\n"), "<!--\tTree\t-->a\r\nb\r\n<!--/\tTree\t-->");
    EXPECT_EQ(WrapSection("", ""),
              "<!---->"
              "<!--/-->");
}

// A section is found only when its start marker comes first; the first end marker after it closes
// the section, so an end marker inside the content cuts it short, and names must match byte for
// byte.
TEST(Sections, ExtractSection) {
    struct Case {
        const char* name;
        std::string text;
        std::string section;
        std::string content;
    } const cases[] = {
        {"written and read back",
         std::string("x").append(WrapSection("\tTree\t", "\r\nline1\r\nline2\r\n")) + "y", "\tTree\t",
         "line1\r\nline2"},
        {"absent", "<!--a-->1<!--/a-->", "b", ""},
        {"end marker before start marker", "x<!--/n-->y<!--n-->z<!--/n-->", "n", ""},
        {"content holding its own end marker", "<!--n-->a<!--/n-->b<!--/n-->", "n", "a"},
        {"only CR LF pairs", "<!--n-->\r\n\r\n<!--/n-->", "n", ""},
        {"lone CR and LF at the ends stay", "<!--n-->\n a\r<!--/n-->", "n", "\n a\r"},
        {"pairs trimmed at the ends only", "<!--n-->\r\n\r\na\r\n\r\nb\r\n<!--/n-->", "n", "a\r\n\r\nb"},
        {"first of two sections", WrapSection("n", "1") + WrapSection("n", "2"), "n", "1"},
        {"names are matched exactly", WrapSection("N", "upper") + WrapSection("n", "lower"), "n", "lower"},
        {"Japanese name and content", WrapSection(Sjis("設定"), Sjis("表示\r\n")), Sjis("設定"),
         Sjis("表示")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtractSection(c.text, c.section), c.content);
    }
}

TEST(Sections, ExtractBetweenCutsTheFoundStretchOutOfSource) {
    // 'ソ' is 0x83 0x5C and '帥' is 0x90 0x83: bytes of double-byte characters that, read
    // from the wrong place, look like a marker ("\\", or 'ア' = 0x83 0x41).
    const std::string so = Sjis("ソ");
    const std::string sui = Sjis("帥");
    const std::string a = Sjis("ア");
    // source_after is what is left of source once both markers and the content between them are
    // cut out; when nothing is found, including for an empty marker, source must come back
    // unchanged.
    struct Case {
        const char* name;
        std::string source;
        std::string start;
        std::string end;
        std::string result;
        std::string source_after;
    } const cases[] = {
        {"brackets", "a[b]c", "[", "]", "b", "ac"},
        {"CR LF pairs trimmed", "x[\r\n\r\nb\r\n]y", "[", "]", "b", "xy"},
        {"empty content", "x[]y", "[", "]", "", "xy"},
        {"only the first stretch", "[1][2]", "[", "]", "1", "[2]"},
        {"end marker first", "a]b[c]", "[", "]", "", "a]b[c]"},
        {"no end marker", "a[b", "[", "]", "", "a[b"},
        {"no start marker", "a]b", "[", "]", "", "a]b"},
        {"empty start marker", "a[b]c", "", "]", "", "a[b]c"},
        {"empty end marker", "a[b]c", "[", "", "", "a[b]c"},
        {"trail byte is no start marker", so + "x\\y|z", "\\", "|", "y", so + "xz"},
        {"trail byte and the next are no marker", sui + "A1" + a + "2]", a, "]", "2", sui + "A1"},
        {"trail byte is no end marker", "<" + so + "xy\\x", "<", "\\x", so + "xy", ""},
        {"double-byte markers", Sjis("前「中身」後"), Sjis("「"), Sjis("」"), Sjis("中身"), Sjis("前後")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a fresh copy, because ExtractBetween changes the string it is given.
        std::string source = c.source;
        EXPECT_EQ(ExtractBetween(source, c.start, c.end), c.result);
        EXPECT_EQ(source, c.source_after);
    }
}

// Both file functions turn every line break into CR LF and end every line with one.
struct LineCase {
    const char* name;
    std::string text;
    std::string crlf_text;
};

// The NUL cases show both functions stop at the first NUL: the bytes after it are lost, yet the
// last line still gets its CR LF.
const LineCase kLineCases[] = {
    {"empty", "", ""},
    {"lone LFs", "a\nb\n", "a\r\nb\r\n"},
    {"no final break", "a\nb", "a\r\nb\r\n"},
    {"lone CR", "a\rb", "a\r\nb\r\n"},
    {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb\r\n"},
    {"CR LF unchanged", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
    {"NUL ends the text", "a\nb\0c\n"s, "a\r\nb\r\n"},
    {"CP932 bytes unchanged", Sjis("ソ表\n日本語"), Sjis("ソ表\r\n日本語\r\n")},
    {"long lines", std::string(33, 'a') + "\r" + std::string(20, 'b') + "\0c"s,
     std::string(33, 'a') + "\r\n" + std::string(20, 'b') + "\r\n"},
};

// One path is rewritten for every case; the final Entries check shows the save leaves no other
// file, such as a temporary or backup copy, in the directory.
TEST(Sections, SaveTextFileWritesCrLfLines) {
    TempDir dir;
    const std::string path = dir.File("out.txt");
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SaveTextFile(path, c.text));
        EXPECT_EQ(ReadBytes(path), c.crlf_text);
        EXPECT_EQ(LoadTextFile(path), c.crlf_text);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.txt"});
}

TEST(Sections, IsCrLfText) {
    // The scan goes 16 bytes at a time: breaks are also put across and at the ends of
    // those blocks.
    const std::string a15(15, 'a');
    // a15 puts the next character at offset 15, the last byte of the first 16-byte block; a16 puts
    // it at offset 16, the first byte of the second.
    const std::string a16(16, 'a');
    struct Case {
        const char* name;
        std::string text;
        bool expected;
    } const cases[] = {
        {"empty", "", true},
        {"CR LF lines", "a\r\n\r\n" + Sjis("ソ表") + "\r\n", true},
        {"CR LF across a block boundary", a15 + "\r\n" + a16 + "\r\n", true},
        {"CR LF at a block start", a16 + "\r\n", true},
        {"no break at the end", "a\r\nb", false},
        {"lone LF", "a\nb\r\n", false},
        {"lone LF at a block start", a16 + "\n" + a16 + "\r\n", false},
        {"lone CR", "a\rb\r\n", false},
        {"lone CR at a block end", a15 + "\r" + a16 + "\r\n", false},
        {"CR CR LF", "a\r\r\n", false},
        {"LF CR LF", "a\n\r\n", false},
        {"text that is one LF", "\n", false},
        {"NUL", a16 + "\0b\r\n"s, false},
        {"Ctrl-Z", "a\x1a\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsCrLfText(c.text), c.expected);
    }
}

// The same judgement on random texts long enough for several blocks, against a plain
// reading of the rule byte by byte.
TEST(Sections, IsCrLfTextAgreesWithTheRuleOnRandomTexts) {
    // CR and LF are repeated so breaks are frequent, beside NUL, Ctrl-Z and a lone 0x81 byte; the
    // fixed seed makes every run test the same 20000 texts.
    const char alphabet[] = {'a', 'a', 'a', '\r', '\n', '\r', '\n', '\0', '\x1a', '\x81'};
    std::mt19937 random(11);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int length = static_cast<int>(random() % 50);
        for (int i = 0; i < length; ++i) text += alphabet[random() % sizeof alphabet];
        // Half the texts get a closing CR LF, so enough of them can pass the rule.
        if (random() % 2) text += "\r\n";
        // The rule byte by byte: an empty text passes; any other must end in LF, every CR must be
        // followed by LF, every LF must follow a CR, and a NUL or Ctrl-Z anywhere fails it.
        bool expected = text.empty() || text.back() == '\n';
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if ((c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ||
                (c == '\n' && (i == 0 || text[i - 1] != '\r')) || c == '\0' || c == '\x1a')
                expected = false;
        }
        ASSERT_EQ(IsCrLfText(text), expected) << testing::PrintToString(text);
    }
}

TEST(Sections, LoadTextFileGivesCrLfLines) {
    TempDir dir;
    const std::string path = dir.File("in.txt");
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.text);
        EXPECT_EQ(LoadTextFile(path), c.crlf_text);
    }
}

// A missing file and a directory both give the fixed text #FileLoadError#, which differs from the
// empty string an empty file gives.
TEST(Sections, LoadTextFileGivesTheSentinelForAFileItCannotRead) {
    TempDir dir;
    EXPECT_EQ(LoadTextFile(dir.File("missing.txt")), "#FileLoadError#");
    EXPECT_EQ(LoadTextFile(dir.path()), "#FileLoadError#");
}

// A parent path that is a plain file fails with an error text naming "Not a directory", and a
// missing parent fails as well; the existing file keeps its bytes and nothing new appears.
TEST(Sections, SaveTextFileGivesFalseAndKeepsTheOldFile) {
    TempDir dir;
    WriteBytes(dir.File("plain"), "old");
    std::string error;
    // The error text is an optional out parameter: asked for here, left out in the next call.
    EXPECT_FALSE(SaveTextFile(dir.File("plain/sub.txt"), "new", &error));
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    EXPECT_FALSE(SaveTextFile(dir.File("missing/sub.txt"), "new"));
    EXPECT_EQ(ReadBytes(dir.File("plain")), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace zq
