// The real program from its start to its first shown window, and its close, with an
// empty data folder and with a large one: a catalogue of 100,000 sites (about 20 MB) and
// a 10 MB failure log. The plain read of those files and their plain writes with sync
// are the measures the start and the close are held against:
// - large start <= 2 x empty start + plain read;
// - large close <= 2 x plain writes with sync.
// The program runs on the platform the benchmark has (offscreen unless QT_QPA_PLATFORM
// says otherwise; run it under xvfb-run with QT_QPA_PLATFORM=xcb to time an X server).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue_file.h"
#include "platform/code_page.h"
#include "support/catalogue_fixture.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kFailureLogBytes = 10u << 20;

const fs::path& BenchRoot() {
    static const fs::path root = [] {
        const fs::path dir = fs::temp_directory_path() / ("zq_start_bench_" + std::to_string(::getpid()));
        // About 60 MB of fixtures: gone when the benchmark ends.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(BenchRoot(), ec);
        });
        return dir;
    }();
    return root;
}

fs::path BenchFolder(const std::string& name) {
    const fs::path dir = BenchRoot() / name;
    fs::create_directories(dir);
    return dir;
}

std::string FailureLogText() {
    // Lines as the failure log writes them: stamp, site, server, the server's message.
    std::string text;
    const std::string line_tail = zq::Sjis(" : (ブログの名前 ⇒ http://ping.example.jp/rpc)<") +
                                  zq::Sjis("サーバーが応答しませんでした") + ">\r\n";
    for (int i = 0; text.size() < kFailureLogBytes; ++i)
        text += "[2024/01/02 03:04:" + std::to_string(10 + i % 50) + "] http://blog" + std::to_string(i) +
                ".example.jp/" + line_tail;
    return text;
}

// The large data folder, made once.
const fs::path& LargeFolder() {
    static const fs::path folder = [] {
        const fs::path dir = BenchFolder("large");
        zq::Catalogue catalogue;
        zq::bench::FillCatalogue(catalogue);
        zq::SaveCatalogue((dir / zq::kDefaultCatalogueFileName).string(), catalogue);
        std::ofstream(dir / "PingsFaultList.dat", std::ios::binary) << FailureLogText();
        return dir;
    }();
    return folder;
}

fs::path EmptyFolder() {
    const fs::path dir = BenchFolder("empty");
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The program, started on a data folder with its "shown" line on a pipe.
class Program {
public:
    explicit Program(const fs::path& home) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("TAVIMORA_", 0) != 0) env.push_back(entry);
        }
        env.push_back("TAVIMORA_HOME=" + home.string());
        env.push_back("TAVIMORA_ANNOUNCE_SHOWN=1");
        std::vector<char*> envp;
        for (std::string& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = ZQ_PROGRAM_PATH;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // True once the program said its window is shown; false when it ended first.
    bool WaitUntilShown() {
        std::string seen;
        char buffer[64];
        while (seen.find("shown\n") == std::string::npos) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // Closes the program as a desktop session does and waits for it; its exit status.
    int CloseAndWait() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void StartToFirstWindow(benchmark::State& state, bool large) {
    for (auto _ : state) {
        const fs::path home = large ? LargeFolder() : EmptyFolder();
        const auto start = Clock::now();
        Program program(home);
        if (!program.WaitUntilShown()) {
            state.SkipWithError("the program ended before it showed its window");
            break;
        }
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (program.CloseAndWait() != 0) state.SkipWithError("the program failed at close");
    }
}

void CloseAfterStart(benchmark::State& state, bool large) {
    for (auto _ : state) {
        const fs::path home = large ? LargeFolder() : EmptyFolder();
        Program program(home);
        if (!program.WaitUntilShown()) {
            state.SkipWithError("the program ended before it showed its window");
            break;
        }
        const auto start = Clock::now();
        const int status = program.CloseAndWait();
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (status != 0) state.SkipWithError("the program failed at close");
    }
}

void BM_StartToFirstWindow_EmptyFolder(benchmark::State& state) {
    StartToFirstWindow(state, false);
}
void BM_StartToFirstWindow_LargeCatalogueAndFailureLog(benchmark::State& state) {
    StartToFirstWindow(state, true);
}
void BM_Close_EmptyFolder(benchmark::State& state) {
    CloseAfterStart(state, false);
}
void BM_Close_LargeCatalogueAndFailureLog(benchmark::State& state) {
    CloseAfterStart(state, true);
}

std::vector<fs::path> LargeFiles() {
    return {LargeFolder() / zq::kDefaultCatalogueFileName, LargeFolder() / "PingsFaultList.dat"};
}

// The files of the large folder read whole, as any program must read them.
void BM_PlainReadOfTheLargeFiles(benchmark::State& state) {
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (const fs::path& file : LargeFiles()) {
            std::ifstream in(file, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            bytes += static_cast<std::int64_t>(text.size());
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetBytesProcessed(bytes);
}

// The same bytes written plainly to new files beside them, each synced to the disk.
void BM_PlainWritesWithSyncOfTheLargeFiles(benchmark::State& state) {
    std::vector<std::string> contents;
    for (const fs::path& file : LargeFiles()) {
        std::ifstream in(file, std::ios::binary);
        contents.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    const fs::path dir = BenchFolder("plain");
    std::int64_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            const std::string path = (dir / ("copy" + std::to_string(i))).string();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const char* data = contents[i].data();
            std::size_t left = contents[i].size();
            while (left > 0) {
                const ssize_t n = ::write(fd, data, left);
                if (n <= 0) break;
                data += n;
                left -= static_cast<std::size_t>(n);
            }
            ::fsync(fd);
            ::close(fd);
            bytes += static_cast<std::int64_t>(contents[i].size());
        }
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_StartToFirstWindow_EmptyFolder)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_StartToFirstWindow_LargeCatalogueAndFailureLog)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(BM_PlainReadOfTheLargeFiles)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Close_EmptyFolder)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_Close_LargeCatalogueAndFailureLog)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();
BENCHMARK(BM_PlainWritesWithSyncOfTheLargeFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
