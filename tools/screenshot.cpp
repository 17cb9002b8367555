// Makes the pictures of the README: the window after a run of pings, single-send page
// and send-log page. Usage:
//   tavimora_screenshot OUT_DIR SITE_URL SITE_TITLE SERVER_URL...
// The first two servers go into the common list, the others into the selected list, of
// which two are drawn; the confirmation is answered Yes. The data
// folder is TAVIMORA_HOME (the script points it at a fresh folder).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>

#include "app/app_setup.h"
#include "app/editor_widget.h"
#include "app/main_window.h"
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
    window.resize(760, 520);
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
    zq::SetDialogHost(nullptr);
    return ok ? 0 : 1;
}
