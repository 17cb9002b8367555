// The window under load, offscreen:
// - a queue of 100,000 lines: enqueue and the first repaint of the queue view (the view
//   is virtual, so only the visible rows are read);
// - the longest delay of a 10 ms timer on the main thread while a sender works through
//   1,000 queued pings to a local server: one at a time with no pause between them, and
//   8 at a time to 100 server URLs with the real pause between two pings to one URL,
//   the densest streams of main-thread steps a sender can make;
// - the longest delay of the same timer while the window's sender makes 1,000
//   announcements (hub publishes) to local hubs that accept, each verdict synced to a
//   real tavimora.db in the data folder;
// - the longest delay of the same timer while the update check runs over a catalogue of
//   100,000 sites with 8 workers against local feed servers, the site list on screen.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <QScrollBar>
#include <atomic>

#include "announce/announce_task.h"
#include "app/app_setup.h"
#include "app/category_tree_view.h"
#include "app/editor_widget.h"
#include "app/list_send_page.h"
#include "app/list_view.h"
#include "app/main_window.h"
#include "app/update_check_controller.h"
#include "catalogue/catalogue_file.h"
#include "catalogue/site_record.h"
#include "ping/ping_sender.h"
#include "state/announce_store.h"
#include "state/state_store.h"
#include "support/catalogue_fixture.h"
#include "support/local_http_server.h"

namespace {

// A timer due every 10 ms on the main thread, and how late it came at worst: how long the
// window could not answer the user. Starts at construction.
class TimerLateness final {
public:
    TimerLateness() {
        tick_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const double late = since_last_.nsecsElapsed() / 1e6 - 10;
            if (late > worst_ms_) {
                worst_ms_ = late;
                worst_at_ms_ = run_.elapsed();
            }
            since_last_.restart();
        });
        run_.start();
        since_last_.start();
        tick_.start(10);
    }
    void Stop() { tick_.stop(); }
    double WorstMs() const { return worst_ms_; }
    // When the worst delay came, from the start.
    double WorstAtMs() const { return static_cast<double>(worst_at_ms_); }

private:
    double worst_ms_ = 0;
    qint64 worst_at_ms_ = 0;
    QElapsedTimer run_;
    QElapsedTimer since_last_;
    QTimer tick_;
};

// A part of the window by its object name.
template <typename T>
T* Part(const zq::MainWindow& form, const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
}

std::string TempHome() {
    const auto dir = std::filesystem::temp_directory_path() / ("zq_gui_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

void BM_QueueOf100000LinesEnqueueAndFirstPaint(benchmark::State& state) {
    std::string servers;
    for (int i = 0; i < 100000; ++i) servers += "http://ping" + std::to_string(i) + ".example.jp/rpc\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<zq::MainWindow>();
        form->StartUp(TempHome());
        form->show();
        Part<QTabWidget>(*form, "pageTabs")->setCurrentWidget(Part<QWidget>(*form, "sendLogPage"));
        Part<QTabWidget>(*form, "logTabs")->setCurrentWidget(Part<QWidget>(*form, "pingQueueTab"));
        QTableView* queue = Part<QTableView>(*form, "pingQueueList");
        QApplication::processEvents();
        state.ResumeTiming();

        form->EnqueuePings("http://site.example.jp", "Site", servers);
        zq::SyncListViewCount(queue, form->State().pingQueue);
        queue->viewport()->repaint();

        state.PauseTiming();
        if (queue->model()->rowCount() != 100000) state.SkipWithError("rows missing");
        form.reset();
        state.ResumeTiming();
    }
}

void BM_TimerDelayWhileSending1000Pings(benchmark::State& state) {
    const char* reply =
        "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member><name>flerror</name>"
        "<value><boolean>0</boolean></value></member></struct></value></param></params></methodResponse>";
    // The sender sends one request at a time to each server: 20 of them (ports).
    std::vector<std::unique_ptr<zq::test::LocalHttpServer>> receivers;
    for (int i = 0; i < 20; ++i)
        receivers.push_back(std::make_unique<zq::test::LocalHttpServer>([&](httplib::Server& s) {
            s.Post("/rpc",
                   [&](const httplib::Request&, httplib::Response& r) { r.set_content(reply, "text/xml"); });
        }));
    const int at_once = static_cast<int>(state.range(0));
    const int interval_ms = static_cast<int>(state.range(1));
    // One at a time, one URL; several at a time, 100 URLs on 20 servers (the path tells
    // them apart).
    std::string servers;
    for (int i = 0; i < 1000; ++i)
        servers +=
            (at_once == 1 ? receivers[0]->Url("/rpc")
                          : receivers[static_cast<size_t>(i % 20)]->Url("/rpc?" + std::to_string(i % 100))) +
            "\r\n";

    for (auto _ : state) {
        auto form = std::make_unique<zq::MainWindow>();
        form->StartUp(TempHome());
        form->show();
        form->EnqueuePings("http://site.example.jp", "Site", servers);

        form->State().sending = true;
        zq::PingSender sender(*form, zq::PingSenderOptions{interval_ms, at_once});
        TimerLateness lateness;
        while (form->State().sending) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        lateness.Stop();
        sender.Join();
        state.counters["worst_timer_delay_ms"] = lateness.WorstMs();
        state.counters["log_lines"] = Part<zq::EditorWidget>(*form, "sendLogEditor")->LineCount();
    }
}

// 1,000 announcements through the window's own sender (8 at once, the real pause), each a
// hub publish of its own post to one of 20 local hubs that accept at once; every verdict
// is written durably to the window's tavimora.db. The worst delay of a 10 ms timer over
// the whole send: the goal is under 50 ms.
void BM_TimerDelayWhileAnnouncing1000Posts(benchmark::State& state) {
    std::vector<std::unique_ptr<zq::test::LocalHttpServer>> hubs;
    for (int i = 0; i < 20; ++i)
        hubs.push_back(std::make_unique<zq::test::LocalHttpServer>([](httplib::Server& s) {
            s.Post("/hub", [](const httplib::Request&, httplib::Response& r) { r.status = 204; });
        }));
    const std::string site = "http://site.example.jp/";
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        zq::AnnounceTask task;
        task.channel = zq::AnnounceChannel::WebSub;
        task.destination = hubs[static_cast<size_t>(i % 20)]->Url("/hub");
        task.site_name = "Site";
        task.site_url = site;
        task.topics = {site + "feed"};
        task.entries = {{site, "id-" + std::to_string(i), site + "p/" + std::to_string(i)}};
        lines.push_back(zq::EncodeTaskLine(task));
    }
    for (auto _ : state) {
        const std::string home = TempHome() + "announce/";
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        auto form = std::make_unique<zq::MainWindow>();
        form->StartUp(home);
        form->show();
        if (!form->State().stateStore || form->State().stateStore->path() == ":memory:")
            state.SkipWithError("no state database on disk");

        QElapsedTimer run;
        run.start();
        TimerLateness lateness;
        emit form->State().announceRequested(lines, {});
        while (form->State().sending) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        lateness.Stop();
        state.counters["worst_timer_delay_ms"] = lateness.WorstMs();
        state.counters["worst_at_ms"] = lateness.WorstAtMs();
        state.counters["send_s"] = run.nsecsElapsed() / 1e9;
        state.counters["ledger_rows"] =
            static_cast<double>(zq::state::SiteLedger(*form->State().stateStore, site, 5000).size());
        form.reset();
        std::filesystem::remove_all(home);
    }
}

// A catalogue of 100,000 sites: showing "すべてのサイト" and one category in the site
// list, and scrolling the list to its end with the repaint that follows.
void BM_SiteListOf100000Sites(benchmark::State& state) {
    const std::string home = TempHome();
    {
        zq::Catalogue catalogue;
        zq::bench::FillCatalogue(catalogue);
        if (!zq::SaveCatalogue(home + "Blogs.dat", catalogue)) state.SkipWithError("cannot save");
    }
    auto form = std::make_unique<zq::MainWindow>();
    form->StartUp(home);
    form->show();
    Part<QTabWidget>(*form, "pageTabs")->setCurrentWidget(Part<QWidget>(*form, "listSendPage"));
    QApplication::processEvents();
    zq::ListSendPage* page = Part<zq::ListSendPage>(*form, "listSendPage");
    QTableView* sites = Part<QTableView>(*form, "siteList");
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        page->ShowCategorySites(zq::AllSitesCategory());
        state.counters["show_all_ms"] = timer.nsecsElapsed() / 1e6;
        timer.start();
        page->ShowCategorySites(zq::bench::CategoryName(7));
        state.counters["show_one_category_ms"] = timer.nsecsElapsed() / 1e6;
        page->ShowCategorySites(zq::AllSitesCategory());
        sites->viewport()->repaint();
        timer.start();
        sites->verticalScrollBar()->setValue(sites->verticalScrollBar()->maximum());
        sites->viewport()->repaint();
        state.counters["scroll_to_end_and_repaint_ms"] = timer.nsecsElapsed() / 1e6;
        sites->verticalScrollBar()->setValue(0);
    }
    form.reset();
    std::filesystem::remove_all(home);
}

// The check of every site on the window's side: the copy of the catalogue at the start,
// a main-thread step per site read and written, the site list of all 100,000 sites shown
// again every 250 ms. Runs five seconds, then aborts; the worst delay of a 10 ms timer
// over the whole of it, abort included.
void BM_TimerDelayWhileChecking100000Sites(benchmark::State& state) {
    static const char kFeed[] =
        "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>"
        "<item><title>a</title><pubDate>Sat, 31 May 2008 23:00:00 +0900</pubDate></item></channel></rss>";
    std::atomic<int> requests{0};
    // Twenty servers (ports), so the eight workers have work side by side.
    std::vector<std::unique_ptr<zq::test::LocalHttpServer>> servers;
    for (int i = 0; i < 20; ++i) {
        servers.push_back(std::make_unique<zq::test::LocalHttpServer>([&](httplib::Server& s) {
            s.Get("/feed", [&](const httplib::Request&, httplib::Response& r) {
                ++requests;
                r.set_header("Last-Modified", "Sat, 31 May 2008 14:00:00 GMT");
                r.set_content(kFeed, "application/rss+xml");
            });
        }));
    }
    const std::string home = TempHome();
    {
        zq::Catalogue catalogue;
        zq::bench::FillCatalogue(catalogue);
        for (int i = 0; i < catalogue.all_sites.Count(); ++i) {
            zq::SiteRecord site = zq::ParseSiteLine(catalogue.all_sites.Get(i));
            site.RssUrl = servers[static_cast<size_t>(i) % servers.size()]->Url("/feed?") + std::to_string(i);
            catalogue.all_sites.Put(i, zq::FormatSiteLine(site));
        }
        if (!zq::SaveCatalogue(home + "Blogs.dat", catalogue)) state.SkipWithError("cannot save");
    }

    for (auto _ : state) {
        auto form = std::make_unique<zq::MainWindow>();
        form->StartUp(home);
        form->show();
        Part<QTabWidget>(*form, "pageTabs")->setCurrentWidget(Part<QWidget>(*form, "listSendPage"));
        QApplication::processEvents();
        requests = 0;

        QElapsedTimer run;
        int refreshes = 0;
        QObject::connect(&form->State(), &zq::AppState::sitesChanged, [&] { ++refreshes; });
        TimerLateness lateness;
        form->State().checkWorkers = 8;
        form->UpdateChecks().StartUpdateCheck();
        run.start();
        while (run.elapsed() < 5000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QElapsedTimer abort;
        abort.start();
        form->UpdateChecks().AbortCheck();
        while (form->State().checking) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double abort_ms = abort.nsecsElapsed() / 1e6;
        lateness.Stop();
        // One refresh of the site list alone, a site selected: what each refresh costs.
        Part<QTableView>(*form, "siteList")->selectRow(50000);
        QElapsedTimer refresh;
        refresh.start();
        Part<zq::ListSendPage>(*form, "listSendPage")->RefreshSites();
        state.counters["one_refresh_ms"] = refresh.nsecsElapsed() / 1e6;
        state.counters["worst_timer_delay_ms"] = lateness.WorstMs();
        state.counters["worst_at_ms"] = lateness.WorstAtMs();
        state.counters["abort_to_end_ms"] = abort_ms;
        state.counters["requests"] = requests.load();
        state.counters["site_list_refreshes"] = refreshes;
        form.reset();
    }
    std::filesystem::remove_all(home);
}

BENCHMARK(BM_SiteListOf100000Sites)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QueueOf100000LinesEnqueueAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TimerDelayWhileSending1000Pings)
    ->ArgNames({"at_once", "interval_ms"})
    ->Args({1, 0})
    ->Args({8, 100})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_TimerDelayWhileAnnouncing1000Posts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TimerDelayWhileChecking100000Sites)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    zq::SetupApplication(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
