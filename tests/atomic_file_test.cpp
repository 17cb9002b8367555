/*
 * Checks WriteFileAtomically, ReadWholeFile, FileBytes and RemoveLeftoverTemporaries against a
 * real file system in a fresh TempDir. The writer is expected to put new bytes in a temporary
 * beside the target and rename it over, so the tests check the target's bytes, inode and mode and
 * the folder's exact entries for leftover temporaries. A failure must return false with the path
 * and the system's error text in error and leave the old file untouched. Tests that need a fatal
 * signal or a kill run the writer in a ChildProcess and read its stdout line by line.
 */
#include "platform/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "support/child_process.h"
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
    // The bytes include CR, LF, a NUL and 0xff; the s literal keeps the NUL inside the string.
    ASSERT_TRUE(WriteFileAtomically(path, "first\r\n\0\xff"s, &error)) << error;
    EXPECT_EQ(ReadBytes(path), "first\r\n\0\xff"s);
    ASSERT_TRUE(WriteFileAtomically(path, "x", &error)) << error;
    EXPECT_EQ(ReadBytes(path), "x");
    // An empty file is a valid result, not a failure.
    ASSERT_TRUE(WriteFileAtomically(path, "", &error)) << error;
    EXPECT_EQ(ReadBytes(path), "");
    // Three replaces leave only the target, with no temporary behind.
    EXPECT_EQ(dir.Entries(), Names{"data.dat"});
}

TEST(AtomicFile, ReplacedFileKeepsItsPermissions) {
    TempDir dir;
    const std::string path = dir.File("data.dat");
    WriteBytes(path, "old");
    // A mode other than the default checks that the replacement takes the old file's mode rather
    // than a fresh one.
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
    // Each case gets a fresh folder holding a file plain and an empty folder folder, so the checks
    // after the write see exactly what it touched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir.File("plain"), "old bytes");
        std::filesystem::create_directory(dir.File("folder"));
        std::string error;
        EXPECT_FALSE(WriteFileAtomically(dir.File(c.target), "new", &error));
        // The error names the target path as well as the system's reason.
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
        // While limit lives, no file may grow past 4096 bytes, so the 1 MiB temporary fails
        // mid-write.
        test::FileSizeLimit limit(4096);
        written = WriteFileAtomically(path, std::string(1 << 20, 'n'), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_THAT(error, HasSubstr("Blogs.dat"));
    // The error text shows the write hit the size limit rather than some other error, and the
    // process lived through it.
    EXPECT_THAT(error, HasSubstr("File too large"));
    EXPECT_EQ(ReadBytes(path), old_bytes);
    // The partly written temporary was removed.
    EXPECT_EQ(dir.Entries(), Names{"Blogs.dat"});
}

TEST(AtomicFile, ReadWholeFileGivesEveryByte) {
    TempDir dir;
    std::string bytes;
    // Bytes run 0 to 250 and repeat; 251 divides no power-of-two block size, so a block read twice
    // or skipped breaks the match.
    for (int i = 0; i < 200'000; ++i) bytes += static_cast<char>(i % 251);
    WriteBytes(dir.File("big.bin"), bytes);
    // out starts non-empty to check that a read replaces it rather than appending.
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
    // A failed read still clears out, so no stale bytes survive.
    EXPECT_EQ(out, "");
    EXPECT_THAT(error, HasSubstr("missing: No such file or directory"));
    // Opening a folder succeeds on Linux; the failure comes from reading it.
    EXPECT_FALSE(ReadWholeFile(dir.path(), out, &error));
    EXPECT_THAT(error, HasSubstr("Is a directory"));
}

// The block reader fills a block sized by the file, and grows it for a file that tells no
// size or grew since.
TEST(AtomicFile, FileBytesGivesEveryByteAndTheReasonOfAFailure) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 200'000; ++i) bytes += static_cast<char>(i % 251);
    WriteBytes(dir.File("big.bin"), bytes);
    FileBytes file;
    std::string error;
    ASSERT_TRUE(file.Read(dir.File("big.bin"), &error)) << error;
    EXPECT_EQ(file.View(), bytes);
    // TakeBlock hands over the buffer and leaves the reader empty.
    const std::unique_ptr<char[]> block = file.TakeBlock();
    EXPECT_EQ(std::string_view(block.get(), bytes.size()), bytes);
    EXPECT_EQ(file.View(), "");

    WriteBytes(dir.File("empty"), "");
    ASSERT_TRUE(file.Read(dir.File("empty")));
    EXPECT_EQ(file.View(), "");

    // A pipe tells no size and holds more than the first block.
    ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0600), 0);
    // Opening the fifo for writing blocks until Read opens it for reading, so the writer needs its
    // own thread, joined once Read has reached end of file.
    std::thread writer([&] { WriteBytes(dir.File("pipe"), bytes); });
    ASSERT_TRUE(file.Read(dir.File("pipe"), &error)) << error;
    writer.join();
    EXPECT_EQ(file.View(), bytes);

    EXPECT_FALSE(file.Read(dir.File("missing"), &error));
    // A failed read empties the view even after a successful one.
    EXPECT_EQ(file.View(), "");
    EXPECT_THAT(error, HasSubstr("missing: No such file or directory"));
    EXPECT_FALSE(file.Read(dir.path(), &error));
    EXPECT_THAT(error, HasSubstr("Is a directory"));
}

TEST(AtomicFile, WritesThroughASymbolicLinkToItsTarget) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    WriteBytes(dir.File("real/Blogs.dat"), "old");
    // A relative link to a relative link, as a user who moved the data away makes them.
    std::filesystem::create_symlink("real/Blogs.dat", dir.File("middle"));
    // Blogs.dat leads to middle, which leads to real/Blogs.dat; each link resolves relative to its
    // own folder.
    std::filesystem::create_symlink("middle", dir.File("Blogs.dat"));
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.File("Blogs.dat"), "new", &error)) << error;
    // The links themselves survive; only the final target is replaced.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("Blogs.dat")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("middle")));
    EXPECT_EQ(ReadBytes(dir.File("real/Blogs.dat")), "new");
    // No temporary is left either beside the link or in real.
    EXPECT_EQ(dir.Entries(), (Names{"Blogs.dat", "middle", "real"}));

    // A link whose target does not exist yet creates the target.
    std::filesystem::create_symlink("real/later.dat", dir.File("later.dat"));
    // A dangling link is followed too, creating real/later.dat instead of replacing the link with
    // a plain file.
    ASSERT_TRUE(WriteFileAtomically(dir.File("later.dat"), "made", &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("later.dat")));
    EXPECT_EQ(ReadBytes(dir.File("real/later.dat")), "made");
}

TEST(AtomicFile, LongestNameThatFitsCanBeWritten) {
    TempDir dir;
    // 255 bytes is the usual longest name on Linux file systems, so a temporary named from the
    // target plus extra characters would not fit; these lengths check the writer still finds a
    // name that does.
    for (size_t length : {200u, 245u, 255u}) {
        SCOPED_TRACE(length);
        const std::string path = dir.File(std::string(length, 'n'));
        std::string error;
        ASSERT_TRUE(WriteFileAtomically(path, "first", &error)) << error;
        ASSERT_TRUE(WriteFileAtomically(path, "second", &error)) << error;
        EXPECT_EQ(ReadBytes(path), "second");
    }
    // Three targets and no leftover temporaries.
    EXPECT_EQ(dir.Entries().size(), 3u);
}

TEST(AtomicFile, ReadOnlyFileIsRefusedWithItsReason) {
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    WriteBytes(path, "old");
    // Root passes permission checks and a rename needs only a writable folder, so refusing this
    // file depends on the writer reading the file's own mode.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, "new", &error));
    EXPECT_THAT(error, HasSubstr("Blogs.dat: Permission denied"));
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(dir.Entries(), Names{"Blogs.dat"});
    // Nothing to write is no failure, so a read-only file that did not change is fine.
    EXPECT_TRUE(WriteFileAtomically(path, "old", &error));
}

TEST(AtomicFile, UnchangedFileIsNotRewritten) {
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    ASSERT_TRUE(WriteFileAtomically(path, "same bytes"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(WriteFileAtomically(path, "same bytes"));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // A rewrite would have renamed a new file, with a new inode, over the old one.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // One byte differs, so the file is rewritten and gets a new inode.
    ASSERT_TRUE(WriteFileAtomically(path, "same byteS"));
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadBytes(path), "same byteS");
}

TEST(AtomicFile, TemporariesOfKilledWritersAreRemoved) {
    TempDir dir;
    WriteBytes(dir.File("Blogs.dat"), "old");
    // Left by earlier runs: this writer's names and the names of the writer before it.
    WriteBytes(dir.File(".Blogs.dat.zqtmp4242-0"), "cut");
    WriteBytes(dir.File("Blogs.dat.tmp4243-7"), "cut");
    WriteBytes(dir.File(".tavimora.ini.zqtmp4244-1"), "cut");
    // Not temporaries, or one a live writer holds.
    WriteBytes(dir.File("Blogs.dat.tmp"), "user's");
    WriteBytes(dir.File("notes.zqtmp-x"), "user's");
    WriteBytes(dir.File(".Blogs.dat.zqtmp99-1"), "being written");
    // An exclusive flock on this temporary marks it as a live writer's, which cleanup must skip.
    const int held = ::open(dir.File(".Blogs.dat.zqtmp99-1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // Writing Blogs.dat clears only that target's unheld temporaries; the other target's stays.
    ASSERT_TRUE(WriteFileAtomically(dir.File("Blogs.dat"), "new"));
    EXPECT_EQ(dir.Entries(), (Names{".Blogs.dat.zqtmp99-1", ".tavimora.ini.zqtmp4244-1", "Blogs.dat",
                                    "Blogs.dat.tmp", "notes.zqtmp-x"}));
    // Clearing the folder takes the other target's temporary, one file, while the held one is
    // still locked.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir.path()), 1);
    EXPECT_EQ(dir.Entries(), (Names{".Blogs.dat.zqtmp99-1", "Blogs.dat", "Blogs.dat.tmp", "notes.zqtmp-x"}));
    ::close(held);
    // Once the lock is gone, the last temporary goes too.
    EXPECT_EQ(RemoveLeftoverTemporaries(dir.path()), 1);
    EXPECT_EQ(dir.Entries(), (Names{"Blogs.dat", "Blogs.dat.tmp", "notes.zqtmp-x"}));
}

TEST(AtomicFile, FileSizeLimitFailsTheWriteInsteadOfKillingTheProcess) {
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    WriteBytes(path, "old");
    // In a child, with the signal's default action, which would end it.
    test::ChildProcess child([&] {
        // With SIGXFSZ at its default, going past the limit would end the child, so printing
        // failed shows the writer kept the signal from killing it.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        const bool written = WriteFileAtomically(path, std::string(1 << 20, 'n'), &error);
        // One line holding the outcome, a bar, then the error, for the parent to match.
        std::printf("%s|%s\n", written ? "written" : "failed", error.c_str());
        return 0;
    });
    // Waits at most 20 seconds for the child's line, so a missing line fails the test rather than
    // hanging it.
    const auto line = child.ReadLine(std::chrono::seconds(20));
    ASSERT_TRUE(line.has_value());
    EXPECT_THAT(*line, testing::StartsWith("failed|"));
    EXPECT_THAT(*line, HasSubstr("File too large"));
    // The parent then sees the old bytes and no temporary, because the child's failed write
    // cleaned up after itself.
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(dir.Entries(), Names{"Blogs.dat"});
}

// A process that saves a 20 MB file over and over is killed at random moments: the file
// is always the old or the new one, whole, and the next save leaves no temporary behind.
TEST(AtomicFile, KillDuringSaveLeavesAWholeFile) {
    TempDir dir;
    const std::string path = dir.File("Blogs.dat");
    const size_t size = 20u << 20;
    const std::string first(size, 'a');
    const std::string second(size, 'b');
    WriteBytes(path, first);
    // A fixed seed makes the kill delays the same on each run.
    std::mt19937 random(20261216);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        {
            test::ChildProcess child([&] {
                for (int i = 0;; ++i) {
                    // Alternating second and first means every save changes the bytes, so none is
                    // skipped as unchanged.
                    if (!WriteFileAtomically(path, i % 2 == 0 ? second : first)) return 1;
                    // Prints once the first save has finished, so the parent kills only after at
                    // least one full replace.
                    if (i == 0) std::printf("saving\n");
                    std::fflush(stdout);
                }
            });
            // The child is killed 0 to 149 ms after its first save, somewhere inside a later one.
            ASSERT_TRUE(child.ReadLine(std::chrono::seconds(60)).has_value());
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
            child.Kill();
        }
        const std::string bytes = ReadBytes(path);
        // Never a mix or a cut-off file: either the whole old file or the whole new one.
        ASSERT_TRUE(bytes == first || bytes == second) << "size " << bytes.size();
    }
    // This save removes the temporaries left by the twelve killed children, so only the target
    // remains.
    ASSERT_TRUE(WriteFileAtomically(path, "after"));
    EXPECT_EQ(dir.Entries(), Names{"Blogs.dat"});
}

}  // namespace
}  // namespace zq
