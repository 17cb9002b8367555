// The real program, started offscreen on a fresh data folder, ended by a signal as a
// desktop session or a terminal ends it: its files must be saved as at a normal close.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace zq {
namespace {

using namespace std::chrono_literals;

// True once the process has its own handler for the signal: from then on the signal no
// longer kills it, and a test may send it without a race against the start-up.
bool CatchesSignal(pid_t pid, int signal_number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (signal_number - 1)) & 1u;
    }
    return false;
}

// Waits for the process to end; its exit status, or -1 after the timeout (it is killed).
int WaitForExit(pid_t pid, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

TEST(ProgramSignals, TermIntAndHupCloseAndSaveLikeTheCloseButton) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        test::TempDir home;
        std::vector<std::string> env_strings;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("TAVIMORA_HOME=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
            env_strings.push_back(entry);
        }
        env_strings.push_back("TAVIMORA_HOME=" + home.path());
        env_strings.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> envp;
        for (std::string& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = ZQ_PROGRAM_PATH;
        char* argv[] = {program.data(), nullptr};

        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!CatchesSignal(pid, signal_number) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(CatchesSignal(pid, signal_number));

        ASSERT_EQ(::kill(pid, signal_number), 0);
        EXPECT_EQ(WaitForExit(pid, 20s), 0);
        EXPECT_TRUE(std::filesystem::is_regular_file(home.File("Blogs.dat")));
        EXPECT_TRUE(std::filesystem::is_regular_file(home.File("PingsFaultList.dat")));
    }
}

}  // namespace
}  // namespace zq
