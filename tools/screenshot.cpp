// Makes the pictures of the README, the window at its first size: after a run of pings,
// the single-send page and the send-log page; after a check of three catalogued sites
// whose feeds the ping server serves, the list-send page. Usage:
//   tavimora_screenshot OUT_DIR SITE_URL SITE_TITLE SERVER_URL...
// The first two servers go into the common list, the others into the selected list, of
// which two are drawn; the confirmation is answered Yes. The data folder is TAVIMORA_HOME
// (the script points it at a fresh folder), and the feeds are read from the first
// server's host (tools/ping_server.py answers "/feed/..." with a feed).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

#include "app/app_setup.h"
#include "app/editor_widget.h"
#include "app/list_send_page.h"
#include "app/main_window.h"
#include "app/update_check_controller.h"
#include "catalogue/site_record.h"
#include "platform/code_page.h"
#include "platform/dialog_host.h"

namespace {

class YesHost final : public zq::DialogHost {
public:
    void ShowError(const std::string&) override {}
    zq::DialogResult AskYesNo(const std::string&, bool) override { return zq::DialogResult::Yes; }
    std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> AskOpenFileName() override { return std::nullopt; }
    std::optional<std::string> AskSaveFileName() override { return std::nullopt; }
};

// A part of the window by its object name; the program stops when the window lacks it.
template <typename T>
T* Part(const zq::MainWindow& window, const char* name) {
    T* part = window.findChild<T*>(QString::fromLatin1(name));
    if (!part) {
        std::fprintf(stderr, "the window has no %s\n", name);
        std::exit(1);
    }
    return part;
}

bool Save(QWidget* window, const QString& path) {
    QApplication::processEvents();
    const bool saved = window->grab().save(path);
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "cannot write", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    zq::SetupApplication(app);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: tavimora_screenshot OUT_DIR SITE_URL SITE_TITLE SERVER_URL...\n");
        return 2;
    }
    YesHost host;
    zq::SetDialogHost(&host);

    zq::MainWindow window;
    window.StartUp();
    window.show();
    Part<zq::EditorWidget>(window, "commonServersEditor")
        ->SetAllText(args.mid(4, 2).join(QStringLiteral("\r\n")));
    Part<zq::EditorWidget>(window, "selectedServersEditor")
        ->SetAllText(args.mid(6).join(QStringLiteral("\r\n")));
    Part<QSpinBox>(window, "singleDrawCountSpin")->setValue(2);
    Part<QLineEdit>(window, "siteUrlEdit")->setText(args[2]);
    Part<QLineEdit>(window, "siteTitleEdit")->setText(args[3]);
    Part<QAbstractButton>(window, "drawServersButton")->click();
    Part<QAction>(window, "sendSingleAction")->trigger();

    QElapsedTimer waited;
    waited.start();
    while (window.State().sending && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    window.UpdateActions();

    bool ok = Save(&window, args[1] + QStringLiteral("/screenshot-send-log.png"));
    Part<QTabWidget>(window, "pageTabs")->setCurrentWidget(Part<QWidget>(window, "singleSendPage"));
    ok = Save(&window, args[1] + QStringLiteral("/screenshot-single-send.png")) && ok;

    const QUrl server(args[4]);
    const struct {
        const char* title;
        const char* url;
        const char* feed;
    } sites[] = {
        {"週末の料理日記", "https://nikki.example.jp/", "/feed/nikki"},
        {"旅と写真", "https://tabi.example.jp/", "/feed/tabi"},
        {"猫と暮らす", "https://neko.example.jp/", "/feed/neko"},
    };
    for (const auto& s : sites) {
        zq::SiteRecord site;
        site.Title = zq::Sjis(s.title);
        site.Url = s.url;
        site.RssUrl = server.resolved(QUrl(QString::fromLatin1(s.feed))).toString().toStdString();
        site.Registered = "2026/01/01 09:00:00";
        window.State().allSites.Add(zq::FormatSiteLine(site));
    }
    Part<QTabWidget>(window, "pageTabs")->setCurrentWidget(Part<QWidget>(window, "listSendPage"));
    Part<zq::ListSendPage>(window, "listSendPage")->ShowFirstCategory();
    window.UpdateChecks().StartUpdateCheck();
    waited.restart();
    while (window.State().checking && waited.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    waited.restart();
    while (waited.elapsed() < 400)
        QApplication::processEvents(QEventLoop::AllEvents, 20);  // the list's refresh
    ok = Save(&window, args[1] + QStringLiteral("/screenshot-list-send.png")) && ok;
    zq::SetDialogHost(nullptr);
    return ok ? 0 : 1;
}
