// tavimora-cli as a publish hook starts it: the time from starting "ping URL" on a data
// folder with a 100,000-site catalogue (about 20 MB) to its first request reaching the
// ping server, against one plain read of the catalogue file plus a whole run of the
// program that does nothing ("--version"). Goal: within 2 times the baseline.
// The program runs as a real process on a temporary data folder; the ping server is a
// local one that notes when the first request arrives. The site is catalogued, so each
// run also stamps and saves the catalogue after its ping (not timed).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "support/catalogue_fixture.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct FirstRequest {
    std::mutex mutex;
    std::condition_variable cv;
    bool arrived = false;
    Clock::time_point at;
};

struct DataFolder {
    DataFolder()
        : server([this](httplib::Server& s) {
              s.Post("/rpc", [this](const httplib::Request&, httplib::Response& r) {
                  {
                      std::lock_guard lock(first.mutex);
                      if (!first.arrived) {
                          first.arrived = true;
                          first.at = Clock::now();
                      }
                  }
                  first.cv.notify_all();
                  r.set_content(zq::test::kPingAccepted, "text/xml");
              });
          }) {
        folder = (std::filesystem::temp_directory_path() / ("zq_cli_bench_" + std::to_string(::getpid())))
                     .string();
        std::filesystem::create_directories(folder);
        zq::Catalogue c;
        zq::bench::FillCatalogue(c);
        // One server, the local one; no draw, as the window's count starts at 0.
        c.common_pings = server.Url("/rpc");
        if (!zq::SaveCatalogue(folder + "/Blogs.dat", c)) std::abort();
        setenv("TAVIMORA_HOME", folder.c_str(), 1);
    }
    ~DataFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    FirstRequest first;
    zq::test::LocalHttpServer server;
    std::string folder;
};

DataFolder& Fixture() {
    static DataFolder folder;
    return folder;
}

pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), ZQ_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_CliPingToFirstRequest(benchmark::State& state) {
    DataFolder& f = Fixture();
    for (auto _ : state) {
        {
            std::lock_guard lock(f.first.mutex);
            f.first.arrived = false;
        }
        const auto start = Clock::now();
        const pid_t pid = Start({"ping", "http://blog99999.example.jp/diary/"});
        Clock::time_point arrived;
        {
            std::unique_lock lock(f.first.mutex);
            if (!f.first.cv.wait_for(lock, std::chrono::seconds(30), [&] { return f.first.arrived; })) {
                state.SkipWithError("no request arrived");
                break;
            }
            arrived = f.first.at;
        }
        state.SetIterationTime(std::chrono::duration<double>(arrived - start).count());
        if (Reap(pid) != 0) state.SkipWithError("the ping did not succeed");
    }
}

// One read() of the whole file into fresh memory, as a new process reading it has: the
// pages are mapped anew each time, so the baseline pays the page faults a starting
// program pays, not the warm reuse of a buffer.
void ReadIntoFreshPages(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
    const size_t size = static_cast<size_t>(st.st_size);
    void* buffer = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) std::abort();
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buffer);
    ::munmap(buffer, size);
    ::close(fd);
}

void BM_CliPingToFirstRequest_Baseline(benchmark::State& state) {
    DataFolder& f = Fixture();
    for (auto _ : state) {
        const auto start = Clock::now();
        ReadIntoFreshPages(f.folder + "/Blogs.dat");
        Reap(Start({"--version"}));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

}  // namespace

BENCHMARK(BM_CliPingToFirstRequest)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliPingToFirstRequest_Baseline)->UseManualTime()->Unit(benchmark::kMillisecond);
