#include "ping/ping_sender.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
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
    bool TakeQueueLine(const std::function<bool(std::string_view)>& may_start, std::string& line) override {
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (!may_start(*it)) continue;
            line = *it;
            queue.erase(it);
            under_way.push_back(line);
            most_under_way = std::max(most_under_way, under_way.size());
            return true;
        }
        return false;
    }
    int QueueCount() override { return static_cast<int>(queue.size()); }
    void QueueChanged() override { ++queue_changes; }
    void QueueLineDone(const std::string& line) override {
        const auto it = std::find(under_way.begin(), under_way.end(), line);
        ASSERT_NE(it, under_way.end()) << line;
        under_way.erase(it);
    }
    int ShowStatus(const std::string& text) override {
        status = text;
        statuses.push_back(text);
        send_log.push_back(text);
        return static_cast<int>(send_log.size()) - 1;
    }
    void ReplaceSendLogLine(int line_number, const std::string& line) override {
        ASSERT_LT(static_cast<size_t>(line_number), send_log.size());
        send_log[static_cast<size_t>(line_number)] = line;
    }
    void AppendToFailureLog(const std::string& line) override { failure_log.push_back(line); }
    void RequestJudged(const std::string& destination, const RequestVerdict& verdict) override {
        judged.emplace_back(destination, verdict);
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
    void Queue(const std::vector<std::string>& lines) {
        With([&] {
            queue.insert(queue.end(), lines.begin(), lines.end());
            return 0;
        });
    }

    std::mutex mutex;
    std::deque<std::string> queue;
    std::vector<std::string> under_way;
    size_t most_under_way = 0;
    std::vector<std::string> send_log, failure_log;
    std::vector<std::pair<std::string, RequestVerdict>> judged;
    std::string status;
    std::vector<std::string> statuses;
    int queue_changes = 0;
    int ended = 0;
};

// One after another, as the sender always sent.
PingSenderOptions InOrder(int interval_ms) {
    return {interval_ms, 1};
}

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
    PingSender sender(w, InOrder(10));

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
    PingSender sender(w, InOrder(10));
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
    PingSender sender(w, InOrder(50));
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
    PingSender sender(w, InOrder(10));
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
    PingSender sender(w, InOrder(60'000));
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
    PingSender sender(w, InOrder(60'000));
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

// ---- Several requests at once ----

// Ping servers told apart by their paths: each path is a server URL of its own. Every
// request is counted per path, with how many of that path ran at once, and "gate" paths
// hold their answer until the gate opens.
class PeerFarm {
public:
    // Each of the servers (ports) answers every path below. The sender sends one request
    // at a time per server, so tests of requests side by side give each its own.
    explicit PeerFarm(int servers = 1) {
        for (int i = 0; i < servers; ++i)
            servers_.push_back(
                std::make_unique<test::LocalHttpServer>([this](httplib::Server& s) { Routes(s); }));
    }

    std::string Url(std::string_view path, int server = 0) const {
        return servers_[static_cast<size_t>(server)]->Url(path);
    }

    void OpenGate() {
        {
            std::lock_guard lock(mutex_);
            gate_open_ = true;
        }
        gate_cv_.notify_all();
    }
    int WaitingAtGate() {
        std::lock_guard lock(mutex_);
        return waiting_at_gate_;
    }
    int Requests() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [path, record] : paths_) n += record.requests;
        return n + waiting_at_gate_;
    }
    struct PathRecord {
        int requests = 0;
        int running = 0;
        int most_running = 0;
        std::vector<std::chrono::steady_clock::time_point> arrivals, answers;
    };
    std::map<std::string, PathRecord> Paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    int MostRunningOverall() {
        std::lock_guard lock(mutex_);
        return most_running_overall_;
    }

    // The most requests one server (port) had under way at once.
    int MostRunningOnOneServer() {
        std::lock_guard lock(mutex_);
        int most = 0;
        for (const auto& [port, n] : most_running_on_) most = std::max(most, n);
        return most;
    }

private:
    void Routes(httplib::Server& s) {
        s.Post(R"(/ok/(\d+))", [this](const httplib::Request& q, httplib::Response& r) {
            Serve(q, r, test::kPingAccepted, 0ms);
        });
        s.Post("/no", [this](const httplib::Request& q, httplib::Response& r) {
            Serve(q, r, test::kPingRefused, 0ms);
        });
        s.Post("/slow", [this](const httplib::Request& q, httplib::Response& r) {
            Serve(q, r, test::kPingAccepted, 300ms);
        });
        s.Post(R"(/busy/(\d+))", [this](const httplib::Request& q, httplib::Response& r) {
            Serve(q, r, test::kPingAccepted, 40ms);
        });
        s.Post("/html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><body>Blog</body></html>", "text/html");
        });
        s.Post(R"(/gate/(\d+))", [this](const httplib::Request& q, httplib::Response& r) {
            {
                std::unique_lock lock(mutex_);
                ++waiting_at_gate_;
                gate_cv_.wait(lock, [this] { return gate_open_; });
                --waiting_at_gate_;
            }
            Serve(q, r, test::kPingAccepted, 0ms);
        });
    }

    void Serve(const httplib::Request& q, httplib::Response& r, const char* reply,
               std::chrono::milliseconds delay) {
        const std::string& path = q.path;
        {
            std::lock_guard lock(mutex_);
            PathRecord& record = paths_[path];
            ++record.requests;
            record.most_running = std::max(record.most_running, ++record.running);
            record.arrivals.push_back(std::chrono::steady_clock::now());
            most_running_overall_ = std::max(most_running_overall_, ++running_overall_);
            most_running_on_[q.local_port] =
                std::max(most_running_on_[q.local_port], ++running_on_[q.local_port]);
        }
        std::this_thread::sleep_for(delay);
        {
            std::lock_guard lock(mutex_);
            PathRecord& record = paths_[path];
            --record.running;
            --running_overall_;
            --running_on_[q.local_port];
            record.answers.push_back(std::chrono::steady_clock::now());
        }
        r.set_content(reply, "text/xml");
    }

    std::mutex mutex_;
    std::condition_variable gate_cv_;
    bool gate_open_ = false;
    int waiting_at_gate_ = 0;
    int running_overall_ = 0;
    int most_running_overall_ = 0;
    std::map<std::string, PathRecord> paths_;
    std::map<int, int> running_on_, most_running_on_;  // by server port
    std::vector<std::unique_ptr<test::LocalHttpServer>>
        servers_;  // last: their handlers use the members above
};

std::string Line(const std::string& server, const std::string& site = "B") {
    return server + "\t" + site + "\thttp://" + site;
}

// Peers that accept, refuse, hang, answer slowly, answer a page and take no connection,
// in one list: everything but the hanging one is judged while it hangs, each verdict in
// the place of its own start line, and Stop cuts the hanging one there.
TEST(PingSenderThreads, SeveralAtOnceEachVerdictReplacesItsOwnStartLine) {
    PeerFarm farm(5);
    test::SilentServer silent;
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/rpc";
    const std::vector<std::string> servers = {farm.Url("/ok/1", 0), silent.Url("/rpc"),   farm.Url("/no", 1),
                                              farm.Url("/slow", 2), farm.Url("/html", 3), closed,
                                              farm.Url("/ok/2", 4)};
    FakeWindow w;
    for (const auto& server : servers) w.queue.push_back(Line(server));
    PingSender sender(w, {10, 8});

    ASSERT_TRUE(w.WaitFor([&] { return w.judged.size() == servers.size() - 1; }));
    // The hanging server's start line is still where it was written.
    EXPECT_EQ(w.With([&] { return w.send_log[1]; }), PingStartLine("T", silent.Url("/rpc"), 6));
    EXPECT_EQ(w.With([&] { return w.ended; }), 0);
    EXPECT_TRUE(sender.Stop());
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();

    std::vector<std::string> expected_statuses;
    for (size_t i = 0; i < servers.size(); ++i)
        expected_statuses.push_back(PingStartLine("T", servers[i], static_cast<int>(servers.size() - i)));
    expected_statuses.push_back("");
    expected_statuses.push_back(PingCompletionLine("T"));
    EXPECT_EQ(w.statuses, expected_statuses);

    const std::string page = "<html><body>Blog</body></html>";
    const std::vector<std::string> expected_log = {
        PingSuccessLine("T", "B", servers[0], "Thanks"),
        PingFailureLine("T", "B", servers[1], Sjis("中止しました"), ""),
        PingFailureLine("T", "B", servers[2], "Go away", test::kPingRefusedCleaned),
        PingSuccessLine("T", "B", servers[3], "Thanks"),
        PingFailureLine("T", "B", servers[4], Sjis("XML-RPCの応答ではありません"), page),
        PingFailureLine("T", "B", servers[5], Sjis("接続できませんでした"), ""),
        PingSuccessLine("T", "B", servers[6], "Thanks"),
        "",
        PingCompletionLine("T"),
    };
    EXPECT_EQ(w.send_log, expected_log);
    EXPECT_EQ(w.failure_log.size(), 4u);
    EXPECT_TRUE(w.under_way.empty());

    std::map<std::string, RequestOutcome> outcomes;
    for (const auto& [destination, verdict] : w.judged) outcomes[destination] = verdict.outcome;
    EXPECT_EQ(outcomes, (std::map<std::string, RequestOutcome>{
                            {servers[0], RequestOutcome::Accepted},
                            {servers[1], RequestOutcome::Cut},
                            {servers[2], RequestOutcome::Refused},
                            {servers[3], RequestOutcome::Accepted},
                            {servers[4], RequestOutcome::NotXmlRpc},
                            {servers[5], RequestOutcome::NoConnection},
                            {servers[6], RequestOutcome::Accepted},
                        }));
}

// One server never has two requests at once, also when it is named by two ping URLs (the
// personal URLs of a ranking site's members, in two case forms), and between two of them
// lies the pause; another server is pinged meanwhile.
TEST(PingSenderThreads, NeverTwoAtOnceToOneServerAndThePauseBetween) {
    PeerFarm farm(2);
    // "HTTP://127.0.0.1:port/busy/2" is the server of "http://127.0.0.1:port/busy/1".
    const std::string shouted = "HTTP" + farm.Url("/busy/2", 0).substr(4);
    const std::vector<std::string> urls = {farm.Url("/busy/1", 0), shouted, farm.Url("/busy/3", 1),
                                           farm.Url("/busy/4", 1)};
    FakeWindow w;
    for (int i = 0; i < 2; ++i)
        for (const std::string& url : urls) w.queue.push_back(Line(url));
    const int interval_ms = 100;
    PingSender sender(w, {interval_ms, 8});
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();

    const auto paths = farm.Paths();
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(farm.MostRunningOnOneServer(), 1);
    EXPECT_EQ(farm.MostRunningOverall(), 2);
    for (const auto& pair : {std::pair{"/busy/1", "/busy/2"}, std::pair{"/busy/3", "/busy/4"}}) {
        // The requests of one server, one after another: each starts a pause after the
        // answer before it.
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
            spans;
        for (const char* path : {pair.first, pair.second}) {
            const auto& record = paths.at(path);
            EXPECT_EQ(record.requests, 2) << path;
            for (size_t i = 0; i < record.arrivals.size(); ++i)
                spans.emplace_back(record.arrivals[i], record.answers[i]);
        }
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i)
            EXPECT_GE(spans[i].first - spans[i - 1].second, std::chrono::milliseconds(interval_ms))
                << pair.first;
    }
    EXPECT_EQ(w.failure_log.size(), 0u);
    EXPECT_EQ(w.send_log.size(), 8u + 2u);
}

// Abort empties the queue; the requests under way all end and are reported, then the run
// ends with its empty take and completion line.
TEST(PingSenderThreads, AbortWaitsForEveryRequestUnderWay) {
    PeerFarm farm(6);
    FakeWindow w;
    for (int i = 1; i <= 6; ++i) w.queue.push_back(Line(farm.Url("/gate/" + std::to_string(i), i - 1)));
    PingSender sender(w, {10, 3});
    ASSERT_TRUE(w.WaitFor([&] { return farm.WaitingAtGate() == 3; }));
    w.With([&] {
        w.queue.clear();  // what Abort does on the main thread
        return 0;
    });
    sender.Abort();
    farm.OpenGate();
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();
    EXPECT_EQ(farm.Requests(), 3);
    EXPECT_EQ(w.send_log,
              (std::vector<std::string>{PingSuccessLine("T", "B", farm.Url("/gate/1", 0), "Thanks"),
                                        PingSuccessLine("T", "B", farm.Url("/gate/2", 1), "Thanks"),
                                        PingSuccessLine("T", "B", farm.Url("/gate/3", 2), "Thanks"), "",
                                        PingCompletionLine("T")}));
}

// While paused, the requests under way end and nothing new starts; unpaused, the rest go.
TEST(PingSenderThreads, PauseHoldsNewRequests) {
    PeerFarm farm(4);
    FakeWindow w;
    for (int i = 1; i <= 4; ++i) w.queue.push_back(Line(farm.Url("/gate/" + std::to_string(i), i - 1)));
    PingSender sender(w, {10, 2});
    ASSERT_TRUE(w.WaitFor([&] { return farm.WaitingAtGate() == 2; }));
    sender.SetPaused(true);
    farm.OpenGate();
    ASSERT_TRUE(w.WaitFor([&] { return w.judged.size() == 2; }));
    EXPECT_FALSE(w.WaitFor([&] { return farm.Requests() > 2; }, 300ms));
    EXPECT_EQ(w.With([&] { return w.queue.size(); }), 2u);
    sender.SetPaused(false);
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();
    EXPECT_EQ(farm.Requests(), 4);
    EXPECT_EQ(w.judged.size(), 4u);
}

// Closing: Stop cuts every hanging request and Terminate ends the run once they are
// reported, each in its own line.
TEST(PingSenderThreads, StopAndTerminateEndEveryHangingRequest) {
    // Five servers: the sender sends one request at a time to each.
    std::vector<std::unique_ptr<test::SilentServer>> silent;
    for (int i = 0; i < 5; ++i) silent.push_back(std::make_unique<test::SilentServer>());
    const std::vector<std::string> urls = {silent[0]->Url("/a"), silent[1]->Url("/b"), silent[2]->Url("/c"),
                                           silent[3]->Url("/d")};
    FakeWindow w;
    for (const std::string& url : urls) w.queue.push_back(Line(url));
    w.queue.push_back(Line(silent[4]->Url("/e")));  // never taken: four at once
    PingSender sender(w, {10, 4});
    const auto accepted = [&] {
        int n = 0;
        for (const auto& server : silent) n += server->accepted();
        return n;
    };
    ASSERT_TRUE(w.WaitFor([&] { return accepted() == 4 && w.under_way.size() == 4; }));
    // As the window closes: nothing new starts, then the requests are cut. A request is
    // published a moment after its connection is accepted: cut until all are.
    sender.Terminate();
    ASSERT_TRUE(w.WaitFor([&] {
        sender.Stop();
        return w.judged.size() == 4;
    }));
    ASSERT_TRUE(w.WaitFor([&] { return w.ended == 1; }));
    sender.Join();
    std::vector<std::string> expected;
    for (const std::string& url : urls)
        expected.push_back(PingFailureLine("T", "B", url, Sjis("中止しました"), ""));
    expected.push_back(PingCompletionLine("T"));
    EXPECT_EQ(w.send_log, expected);
    EXPECT_EQ(w.queue.size(), 1u);
}

}  // namespace
}  // namespace zq
