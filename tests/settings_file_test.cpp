/*
 * Tests SettingsFile, whose text holds name=value lines, a section of multi-line values wrapped in
 * tag pairs, and a component section of registered control properties, separated by marker
 * strings. Properties must be registered before Load so that stored values replace their designed
 * defaults. Form positions are stored as four tab-separated numbers, and Save writes the whole
 * text back. CatalogueFileNameFor chooses the catalogue file from a stored name, falling back to
 * Blogs.dat.
 */
#include "core/settings/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/code_page.h"
#include "platform/data_folder.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The window's registrations, in its order, with example designed values.
void RegisterWindowProperties(SettingsFile& s) {
    // Properties are written in the order they are registered, which is the order kFirstFile
    // expects.
    s.RegisterProperty(kCategoryTreeWidthKey, 141);
    s.RegisterProperty(kListSendDrawCountKey, 0);
    s.RegisterProperty(kSingleSendDrawCountKey, 0);
    s.RegisterProperty(kServerListHeightKey, 172);
}

// The file of a first close, as the window writes it.
const std::string kFirstFile =
    "Form1.Pos=120\t80\t629\t452\r\n"
    "Form2.Pos=300\t200\t469\t302\r\n"
    "BlogDataFileName=Blogs.dat\t#_ZQDivKeyValues_#\t\t#_ZQDivMultiLine_#\t"
    "<!--ftBlogCategories.width\t_Props_\t-->141<!--/ftBlogCategories.width\t_Props_\t-->\r\n"
    "<!--seAutoPingSelCount.value\t_Props_\t-->0<!--/seAutoPingSelCount.value\t_Props_\t-->\r\n"
    "<!--seSelectedPingCount.value\t_Props_\t-->0<!--/seSelectedPingCount.value\t_Props_\t-->\r\n"
    "<!--clbPingList.height\t_Props_\t-->172<!--/clbPingList.height\t_Props_\t-->"
    "\t#_ZQDivComponent_#\t\r\n";

TEST(SettingsFile, FirstRunWritesTheLayoutAndReadsItBack) {
    TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    {
        SettingsFile s(path);
        RegisterWindowProperties(s);
        // Load fails when no file exists. Names then read empty and no form position is restored.
        EXPECT_FALSE(s.Load());
        EXPECT_EQ(s.ReadString(kCatalogueFileNameSetting), "");
        EXPECT_EQ(s.RestoreFormPosition(kMainWindowName, {1, 2, 3, 4}, false), std::nullopt);
        // The main window is stored as Form1.Pos and the registration dialog as Form2.Pos, as
        // kFirstFile shows.
        s.SaveFormPosition(kMainWindowName, {120, 80, 629, 452});
        s.SaveFormPosition(kRegistrationDialogName, {300, 200, 469, 302});
        s.WriteString(kCatalogueFileNameSetting, "Blogs.dat");
        ASSERT_TRUE(s.Save());
    }
    EXPECT_EQ(ReadBytes(path), kFirstFile);

    SettingsFile again(path);
    // Defaults differ from the saved values, so each value checked below can only have come from
    // the file.
    again.RegisterProperty(kCategoryTreeWidthKey, 1);
    again.RegisterProperty(kListSendDrawCountKey, 9);
    again.RegisterProperty(kSingleSendDrawCountKey, 9);
    again.RegisterProperty(kServerListHeightKey, 1);
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Properties().Value(kCategoryTreeWidthKey), 141);
    EXPECT_EQ(again.Properties().Value(kListSendDrawCountKey), 0);
    EXPECT_EQ(again.Properties().Value(kServerListHeightKey), 172);
    EXPECT_EQ(again.ReadString(kCatalogueFileNameSetting), "Blogs.dat");
    EXPECT_EQ(again.RestoreFormPosition(kMainWindowName, {1, 2, 3, 4}, false),
              (WindowBounds{120, 80, 629, 452}));
    // With keep_size, left and top come from the file and width and height from the current bounds
    // {3, 4}.
    EXPECT_EQ(again.RestoreFormPosition(kRegistrationDialogName, {1, 2, 3, 4}, true),
              (WindowBounds{300, 200, 3, 4}));
    // Read and written again unchanged, the file comes back byte for byte.
    SettingsFile copied(path);
    RegisterWindowProperties(copied);
    ASSERT_TRUE(copied.Load());
    // The file is removed first, so Save must write the whole text from what was loaded.
    std::filesystem::remove(path);
    ASSERT_TRUE(copied.Save());
    EXPECT_EQ(ReadBytes(path), kFirstFile);
}

// Single-line names are found without regard to case, and a value keeps everything after the first
// '=', as "a=b=c" shows. Values with line breaks go to the tagged section under their exact name,
// and rewriting one replaces its section.
TEST(SettingsFile, NamedValues) {
    TempDir dir;
    SettingsFile s(dir.File(kSettingsFileName));
    s.WriteString("Equation", "a=b=c");
    s.WriteString("Notes", "\r\nfirst\r\nsecond\r\n\r\n");
    s.WriteString("Notes", "one\r\ntwo");
    s.WriteString("Switch", "multi\r\nline");
    s.WriteString("Switch", "single");
    s.WriteString("Kind", "old");
    // Writing KIND replaces the Kind line and keeps the new spelling, moving the line to the end
    // of the name=value lines.
    s.WriteString("KIND", "new");
    struct Case {
        const char* name;
        std::string value;
    };
    const Case cases[] = {
        {"Equation", "a=b=c"},
        {"equation", "a=b=c"},
        // The rewritten multi-line value replaced the first one.
        {"Notes", "one\r\ntwo"},
        // Multi-line names keep their case.
        {"notes", ""},
        // The single-line value is found before the older multi-line one.
        {"Switch", "single"},
        {"kind", "new"},
        {"Missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s.ReadString(c.name), c.value);
    }
    // One section of Notes; the written name moved to the end of the name=value lines.
    EXPECT_EQ(s.FileText(),
              "Equation=a=b=c\r\nSwitch=single\r\nKIND=new\t#_ZQDivKeyValues_#\t"
              "<!--Notes\t_ZQTags_\t-->one\r\ntwo<!--/Notes\t_ZQTags_\t-->"
              "<!--Switch\t_ZQTags_\t-->multi\r\nline<!--/Switch\t_ZQTags_\t-->"
              "\t#_ZQDivMultiLine_#\t\t#_ZQDivComponent_#\t");

    // Through the file and back, every value reads the same.
    ASSERT_TRUE(s.Save());
    SettingsFile loaded(dir.File(kSettingsFileName));
    ASSERT_TRUE(loaded.Load());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("loaded ") + c.name);
        EXPECT_EQ(loaded.ReadString(c.name), c.value);
    }
}

TEST(SettingsFile, RestoreFormPositionTakesMalformedFieldsFromTheWindow) {
    TempDir dir;
    SettingsFile s(dir.File(kSettingsFileName));
    const WindowBounds current{1, 2, 3, 4};
    struct Case {
        const char* stored;
        bool keep_size;
        WindowBounds expected;
    };
    const Case cases[] = {
        {"10\t20\tabc\t300", false, {10, 20, 3, 300}},
        {"10\t20\tabc\t300", true, {10, 20, 3, 4}},
        {"10\t20", false, {10, 20, 3, 4}},
        {"-5\t+7\t 8\t9x", false, {-5, 7, 3, 4}},
        {"99999999999\t20\t30\t40", false, {1, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        s.WriteString("Form1.Pos", c.stored);
        EXPECT_EQ(s.RestoreFormPosition(kMainWindowName, current, c.keep_size), c.expected);
    }
}

TEST(SettingsFile, ControlValuesFromTheFile) {
    TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    struct Case {
        const char* label;
        std::string file;
        int width;   // ftBlogCategories.width, designed 141
        int height;  // clbPingList.height, designed 172
    };
    // A value that is not a number, or a key written as key=value outside a tag pair, leaves the
    // property at 0. A property not named in the file keeps its designed value.
    const Case cases[] = {
        {"not a number",
         "\t#_ZQDivKeyValues_#\t\t#_ZQDivMultiLine_#\t"
         "<!--ftBlogCategories.width\t_Props_\t-->wide<!--/ftBlogCategories.width\t_Props_\t-->"
         "\t#_ZQDivComponent_#\t\r\n",
         0, 172},
        {"key without a whole section",
         "\t#_ZQDivKeyValues_#\t\t#_ZQDivMultiLine_#\tftBlogCategories.width=50\t#_ZQDivComponent_#\t\r\n", 0,
         172},
        {"value with line breaks around it",
         "\t#_ZQDivKeyValues_#\t\t#_ZQDivMultiLine_#\t"
         "<!--clbPingList.height\t_Props_\t-->\r\n200\r\n<!--/clbPingList.height\t_Props_\t-->"
         "\t#_ZQDivComponent_#\t\r\n",
         141, 200},
        {"no component marker",
         "<!--clbPingList.height\t_Props_\t-->200<!--/clbPingList.height\t_Props_\t-->\r\n", 141, 172},
        {"no markers at all: every part empty", "Form1.Pos=1\t2\t3\t4\r\n", 141, 172},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(path, c.file);
        SettingsFile s(path);
        RegisterWindowProperties(s);
        EXPECT_TRUE(s.Load());
        EXPECT_EQ(s.Properties().Value(kCategoryTreeWidthKey), c.width);
        EXPECT_EQ(s.Properties().Value(kServerListHeightKey), c.height);
    }
    // A file without markers loads no names either.
    SettingsFile s(path);
    ASSERT_TRUE(s.Load());
    // A name=value line outside the markers is not read as a name.
    EXPECT_EQ(s.ReadString("Form1.Pos"), "");
}

TEST(SettingsFile, CatalogueFileNameStaysInTheDataFolder) {
    TempDir dir;
    // The stored name is taken only when, once trimmed of ideographic and ASCII spaces, it names
    // an existing file directly in the data folder. Paths into a subfolder with / or \, parent
    // paths, absolute paths and the program's own files, matched without regard to case, fall back
    // to Blogs.dat.
    const std::string folder = dir.path() + "/data/";
    std::filesystem::create_directories(folder + "sub");
    // A folder named like a catalogue file, so that an existing entry that is not a file is
    // refused.
    std::filesystem::create_directories(folder + "folder.dat");
    // Accepted below, so a backslash byte inside a double-byte character is not read as a path
    // separator.
    const std::string katakana = Sjis("ソフト.dat");  // its second byte of "ソ" is a backslash
    for (const std::string& name : {std::string("Other.dat"), std::string("sub/Inner.dat"), katakana})
        WriteBytes(folder + name, "x");
    // The program's own files exist in every folder in use (one in another case too).
    for (const char* own :
         {"tavimora.ini", "Tavimora.INI", "tavimora.lock", "PingsFaultList.dat", "tavimora.db"})
        WriteBytes(folder + own, "x");
    WriteBytes(dir.File("Outside.dat"), "x");
    struct Case {
        std::string stored;
        std::string chosen;
    };
    const Case cases[] = {
        {"", "Blogs.dat"},
        {"Other.dat", "Other.dat"},
        {Sjis("\u3000 Other.dat "), "Other.dat"},
        {"Missing.dat", "Blogs.dat"},
        {"folder.dat", "Blogs.dat"},
        {"sub/Inner.dat", "Blogs.dat"},
        {"../Outside.dat", "Blogs.dat"},
        {dir.File("Outside.dat"), "Blogs.dat"},
        {"sub\\Inner.dat", "Blogs.dat"},
        {katakana, katakana},
        {"tavimora.ini", "Blogs.dat"},
        {" tavimora.ini", "Blogs.dat"},
        {"Tavimora.INI", "Blogs.dat"},
        {"tavimora.lock", "Blogs.dat"},
        {"PingsFaultList.dat", "Blogs.dat"},
        {"tavimora.db", "Blogs.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        SettingsFile s(folder + kSettingsFileName);
        // The name is only set in memory; CatalogueFileNameFor reads it from the object, without a
        // Save.
        s.WriteString(kCatalogueFileNameSetting, c.stored);
        EXPECT_EQ(CatalogueFileNameFor(s, folder), c.chosen);
    }
}

}  // namespace
}  // namespace zq
