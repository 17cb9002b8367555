/*
 * Tests the data-folder lock across processes. A helper child process tries the lock on a
 * temporary folder and prints "locked" or "refused", which is read back here, so each test checks
 * both who holds the lock and who is turned away. The failure struct filled by TryLockDataFolder
 * reports whether the folder is in use, the holder's pid and a reason, and DataFolderLockMessage
 * turns it into the user's message. The lock ends with its process or its object, whether or not
 * its lock file remains.
 */
#include "platform/data_folder_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/code_page.h"
#include "support/child_process.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace zq {
namespace {

using testing::HasSubstr;

// Waiting for the child's "locked" line first ensures this process's attempt comes second, so the
// refusal checked below cannot race with the child's own attempt.
TEST(DataFolderLock, SecondProcessIsRefusedUntilTheFirstEnds) {
    test::TempDir dir;
    test::ChildProcess child(test::HoldDataFolderLock(dir.path()));
    ASSERT_EQ(child.ReadLine(std::chrono::seconds(20)), "locked");

    DataFolderLockFailure failure;
    EXPECT_FALSE(TryLockDataFolder(dir.path(), &failure).has_value());
    EXPECT_TRUE(failure.in_use);
    EXPECT_EQ(failure.holder_pid, child.pid());
    const std::string message = DataFolderLockMessage("/data/folder", failure);
    EXPECT_THAT(message, HasSubstr("/data/folder"));
    EXPECT_THAT(message, HasSubstr(Sjis("使用中")));
    EXPECT_THAT(message, HasSubstr(std::to_string(child.pid())));

    // Killed, as a crash would end it: its lock file stays, and blocks nothing.
    child.Kill();
    EXPECT_TRUE(std::filesystem::exists(dir.File(kDataFolderLockFileName)));
    auto lock = TryLockDataFolder(dir.path(), &failure);
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(lock->folder(), dir.path());
}

TEST(DataFolderLock, HeldLockRefusesOtherProcessesAndEndsWithItsObject) {
    test::TempDir dir;
    {
        // The trailing slash makes this a different spelling of the folder the child names; the
        // child's refusal shows that both spellings reach one lock, and that a move keeps the lock
        // held.
        auto lock = TryLockDataFolder(dir.path() + "/");
        ASSERT_TRUE(lock.has_value());
        DataFolderLock moved = std::move(*lock);
        test::ChildProcess child(test::HoldDataFolderLock(dir.path()));
        EXPECT_EQ(child.ReadLine(std::chrono::seconds(20)), "refused");
    }
    // Both lock objects have been destroyed at the closing brace, so a fresh child must now get
    // the lock.
    test::ChildProcess child(test::HoldDataFolderLock(dir.path()));
    EXPECT_EQ(child.ReadLine(std::chrono::seconds(20)), "locked");
}

// A regular file given as the folder makes creating the lock file inside it fail with the system's
// "Not a directory" error. The failure is marked as not in use and carries that error text in both
// the reason and the message.
TEST(DataFolderLock, FolderThatCannotHoldTheLockFileSaysWhy) {
    test::TempDir dir;
    test::WriteBytes(dir.File("plain"), "x");
    DataFolderLockFailure failure;
    EXPECT_FALSE(TryLockDataFolder(dir.File("plain"), &failure).has_value());
    EXPECT_FALSE(failure.in_use);
    EXPECT_THAT(failure.reason, HasSubstr("plain/tavimora.lock: Not a directory"));
    EXPECT_THAT(DataFolderLockMessage("plain", failure), HasSubstr("Not a directory"));
}

}  // namespace
}  // namespace zq
