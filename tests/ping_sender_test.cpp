#include "ping/ping_sender.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "ping/send_log.h"
#include "platform/code_page.h"
#include "support/local_http_server.h"
#include "support/ping_replies.h"
#include "support/silent_server.h"

namespace zq {
namespace {

using namespace std::chrono_literals;

// The main window as the sender sees it: "main-thread" steps run under one lock, the
// queue and logs are plain containers, and the clock always says T.
class FakeWindow final : public SendPingsHost {
public:
    void RunOnMainThread(const std::function<void()>& step) override {
        std::lock_guard lock(mutex);
        step();
    }
    bool ApplicationTerminating() override { return false; }
    bool TakeFirstQueueLine(std::string& line) override {
        if (queue.empty()) return false;
        line = queue.front();
        queue.pop_front();
        return true;
    }
    int QueueCount() override { return static_cast<int>(queue.size()); }
    void QueueChanged() override { ++queue_changes; }
    void ShowStatus(const std::string& text) override {
        status = text;
        statuses.push_back(text);
        send_log.push_back(text);
    }
    void WriteLogLine(const std::string& line, int back, bool to_failure_log) override {
        auto& log = to_failure_log ? failure_log : send_log;
        const int n = static_cast<int>(log.size());
        if (n - back >= 0 && n - back < n)
            log[static_cast<size_t>(n - back)] = line;
        else
            log.push_back(line);
    }
    std::string NowStamp() override { return "T"; }
    void SendingEnded() override { ++ended; }

    // Read by the test thread under the lock.
    template <typename F>
    auto With(F f) {
        std::lock_guard lock(mutex);
        return f();
    }
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (With(condition)) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    std::mutex mutex;
    std::deque<std::string> queue;
    std::vector<std::string> send_log, failure_log;
    std::string status;
    std::vector<std::string> statuses;
    int queue_changes = 0;
    int ended = 0;
};

std::unique_ptr<test::LocalHttpServer> PingServer() {
    return std::make_unique<test::LocalHttpServer>([](httplib::Server& s) {
        s.Post("/ok", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(test::kPingAccepted, "text/xml");
        });
        s.Post("/no", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(test::kPingRefused, "text/xml");
        });
    });
}

TEST(PingSenderThreads, LogsEveryVerdictAndStopCutsTheStuckServer) {
    auto server = PingServer();
    test::SilentServer silent;
    FakeWindow w;
    w.queue = {server->Url("/ok") + "\tBlog\thttp://blog", silent.Url("/rpc") + "\tBlog\thttp://blog",
               server->Url("/no") + "\tBlog\thttp://blog"};
    PingSender sender(w, 10);

    ASSERT_TRUE(w.WaitFor(
        [&] { return silent.accepted() > 0 && w.status.find(silent.Url("/rpc")) != std::string::npos; }));
    EXPECT_EQ(w.With([&] { return w.status; }), PingStartLine("T", silent.Url("/rpc"), 2));
    const auto cut_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(sender.Stop());
    // The cut ping is judged at once: its verdict replaces the start line.
    ASSERT_TRUE(w.WaitFor([&] { return w.failure_log.size() >= 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - cut_at, 1s);
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();

    const std::vector<std::string> expected_log = {
        PingSuccessLine("T", "Blog", server->Url("/ok"), "Thanks"),
        PingFailureLine("T", "Blog", silent.Url("/rpc"), Sjis("中止しました"), ""),
        PingFailureLine("T", "Blog", server->Url("/no"), "Go away", test::kPingRefusedCleaned),
        "",
        PingCompletionLine("T"),
    };
    EXPECT_EQ(w.send_log, expected_log);
    ASSERT_EQ(w.failure_log.size(), 2u);
    EXPECT_EQ(w.failure_log[0],
              PingFailureLogLine("T", "Blog", silent.Url("/rpc"), Sjis("中止しました"), ""));
    EXPECT_EQ(w.failure_log[1].rfind("[T] : (Blog " + Sjis("⇒") + " " + server->Url("/no") + ")<Go away>", 0),
              0u);
    EXPECT_EQ(w.status, PingCompletionLine("T"));
    EXPECT_TRUE(w.queue.empty());
}

TEST(PingSenderThreads, AnEmptyQueueEndsTheRunAtOnce) {
    FakeWindow w;
    PingSender sender(w, 10);
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();
    EXPECT_EQ(w.send_log, (std::vector<std::string>{"", PingCompletionLine("T")}));
    EXPECT_EQ(w.status, PingCompletionLine("T"));
}

TEST(PingSenderThreads, LinesAddedDuringARunCountInTheNextStartLines) {
    auto server = PingServer();
    FakeWindow w;
    const std::string line = server->Url("/ok") + "\tB\thttp://b";
    w.queue = {line, line};
    PingSender sender(w, 50);
    // Wait for the first verdict, then add two lines behind the waiting one.
    ASSERT_TRUE(w.WaitFor(
        [&] { return w.send_log.size() == 1 && w.send_log[0].find("Thanks") != std::string::npos; }));
    w.With([&] {
        w.queue.push_back(line);
        w.queue.push_back(line);
        return 0;
    });
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();
    ASSERT_EQ(w.send_log.size(), 6u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(w.send_log[static_cast<size_t>(i)],
                  PingSuccessLine("T", "B", server->Url("/ok"), "Thanks"));
    const std::string url = server->Url("/ok");
    EXPECT_EQ(w.statuses, (std::vector<std::string>{PingStartLine("T", url, 2), PingStartLine("T", url, 3),
                                                    PingStartLine("T", url, 2), PingStartLine("T", url, 1),
                                                    "", PingCompletionLine("T")}));
    EXPECT_EQ(w.queue_changes, 5);
}

TEST(PingSenderThreads, TerminateLetsTheRequestInProgressFinish) {
    // A server that answers after a short wait, so Terminate lands during the request.
    std::atomic<bool> release{false};
    test::LocalHttpServer slow([&](httplib::Server& s) {
        s.Post("/slow", [&](const httplib::Request&, httplib::Response& r) {
            while (!release) std::this_thread::sleep_for(2ms);
            r.set_content(test::kPingAccepted, "text/xml");
        });
    });
    FakeWindow w;
    const std::string line = slow.Url("/slow") + "\tB\thttp://b";
    w.queue = {line, line, line};
    PingSender sender(w, 10);
    ASSERT_TRUE(w.WaitFor([&] { return !w.status.empty(); }));
    w.With([&] {
        w.queue.clear();  // what Abort does on the main thread
        return 0;
    });
    sender.Terminate();
    release = true;
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();
    EXPECT_EQ(w.send_log, (std::vector<std::string>{PingSuccessLine("T", "B", slow.Url("/slow"), "Thanks"),
                                                    PingCompletionLine("T")}));
}

// A send made after Abort, while the aborted request still runs, is taken by that run:
// the window starts no second sender while one is running.
TEST(PingSenderThreads, LinesQueuedAfterAbortAreSentWhenTheAbortedRequestEnds) {
    std::atomic<bool> release{false};
    test::LocalHttpServer slow([&](httplib::Server& s) {
        s.Post("/slow", [&](const httplib::Request&, httplib::Response& r) {
            while (!release) std::this_thread::sleep_for(2ms);
            r.set_content(test::kPingAccepted, "text/xml");
        });
        s.Post("/ok", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(test::kPingAccepted, "text/xml");
        });
    });
    FakeWindow w;
    const std::string aborted = slow.Url("/slow") + "\tA\thttp://a";
    const std::string later = slow.Url("/ok") + "\tC\thttp://c";
    w.queue = {aborted, aborted, aborted};
    // A long interval: the run must not wait it out after the aborted request.
    PingSender sender(w, 60'000);
    ASSERT_TRUE(w.WaitFor([&] { return !w.status.empty(); }));
    w.With([&] {
        w.queue.clear();
        return 0;
    });
    sender.Abort();
    w.With([&] {
        w.queue.push_back(later);
        return 0;
    });
    release = true;
    ASSERT_TRUE(w.WaitFor([&] { return w.send_log.size() >= 2; }));
    // The line queued after the Abort went out; then the run waits its interval before
    // the next take, and a second Abort ends that wait with the queue empty.
    sender.Abort();
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();
    EXPECT_EQ(w.send_log, (std::vector<std::string>{PingSuccessLine("T", "A", slow.Url("/slow"), "Thanks"),
                                                    PingSuccessLine("T", "C", slow.Url("/ok"), "Thanks"), "",
                                                    PingCompletionLine("T")}));
    EXPECT_TRUE(w.queue.empty());
}

// Abort with nothing queued after it ends the run as soon as the request ends.
TEST(PingSenderThreads, AbortWithAnEmptyQueueEndsAfterTheRequest) {
    auto server = PingServer();
    FakeWindow w;
    w.queue = {server->Url("/ok") + "\tB\thttp://b", server->Url("/ok") + "\tB\thttp://b"};
    PingSender sender(w, 60'000);
    ASSERT_TRUE(w.WaitFor([&] { return w.send_log.size() == 1; }));
    w.With([&] {
        w.queue.clear();
        return 0;
    });
    sender.Abort();
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();
    EXPECT_EQ(w.send_log, (std::vector<std::string>{PingSuccessLine("T", "B", server->Url("/ok"), "Thanks"),
                                                    "", PingCompletionLine("T")}));
}

}  // namespace
}  // namespace zq
