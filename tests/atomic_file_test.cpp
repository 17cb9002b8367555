#include "platform/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

using namespace std::string_literals;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using testing::HasSubstr;
using Names = std::vector<std::string>;

TEST(AtomicFile, WritesANewFileAndReplacesAnOldOne) {
    TempDir dir;
    const std::string path = dir.File("data.dat");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, "first\r\n\0\xff"s, &error)) << error;
    EXPECT_EQ(ReadBytes(path), "first\r\n\0\xff"s);
    ASSERT_TRUE(WriteFileAtomically(path, "x", &error)) << error;
    EXPECT_EQ(ReadBytes(path), "x");
    ASSERT_TRUE(WriteFileAtomically(path, "", &error)) << error;
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(dir.Entries(), Names{"data.dat"});
}

TEST(AtomicFile, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const std::string path = dir.File("data.dat");
    WriteBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Tests run as root, whom a read-only folder does not stop; these paths fail for anyone.
TEST(AtomicFile, FailsWithTheReasonWhenTheFileCannotBeCreated) {
    struct Case {
        const char* name;
        const char* target;
        const char* reason;
    } const cases[] = {
        {"parent is a file", "plain/data.dat", "Not a directory"},
        {"parent is missing", "missing/data.dat", "No such file or directory"},
        {"target is a folder", "folder", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir.File("plain"), "old bytes");
        std::filesystem::create_directory(dir.File("folder"));
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(dir.File(c.target), "new", &error));
        EXPECT_THAT(error, HasSubstr(c.target));
        EXPECT_THAT(error, HasSubstr(c.reason));
        EXPECT_EQ(ReadBytes(dir.File("plain")), "old bytes");
        EXPECT_TRUE(std::filesystem::is_empty(dir.File("folder")));
        EXPECT_EQ(dir.Entries(), (Names{"folder", "plain"}));
    }
}

TEST(AtomicFile, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    const std::string old_bytes = "old catalogue\r\n" + Sjis("ソ") + "\r\n";
    WriteBytes(path, old_bytes);
    std::string error;
    bool written;
    {
        test::FileSizeLimit limit(4096);
        written = WriteFileAtomically(path, std::string(1 << 20, 'n'), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_THAT(error, HasSubstr("Blogs.dat"));
    EXPECT_THAT(error, HasSubstr("File too large"));
    EXPECT_EQ(ReadBytes(path), old_bytes);
    EXPECT_EQ(dir.Entries(), Names{"Blogs.dat"});
}

TEST(AtomicFile, ReadWholeFileGivesEveryByte) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 200'000; ++i) bytes += static_cast<char>(i % 251);
    WriteBytes(dir.File("big.bin"), bytes);
    std::string out = "stale";
    std::string error;
    ASSERT_TRUE(ReadWholeFile(dir.File("big.bin"), out, &error)) << error;
    EXPECT_EQ(out, bytes);

    WriteBytes(dir.File("empty"), "");
    ASSERT_TRUE(ReadWholeFile(dir.File("empty"), out));
    EXPECT_EQ(out, "");

    // A file that tells no size up front is read to its end all the same.
    ASSERT_TRUE(ReadWholeFile("/proc/self/status", out, &error)) << error;
    EXPECT_THAT(out, HasSubstr("Name:"));
}

TEST(AtomicFile, ReadWholeFileFailsWithTheReason) {
    TempDir dir;
    std::string out = "stale";
    std::string error;
    EXPECT_FALSE(ReadWholeFile(dir.File("missing"), out, &error));
    EXPECT_EQ(out, "");
    EXPECT_THAT(error, HasSubstr("missing: No such file or directory"));
    EXPECT_FALSE(ReadWholeFile(dir.path(), out, &error));
    EXPECT_THAT(error, HasSubstr("Is a directory"));
}

}  // namespace
}  // namespace zq
