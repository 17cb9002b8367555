#include <xcb/xcb.h>
#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "app/app_setup.h"
#include "app/desktop_integration.h"
#include "app/main_window.h"
#include "app/qt_dialog_host.h"
#include "app/quit_signals.h"
#include "platform/code_page.h"

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// An X display that cannot be reached would make Qt abort; ask the server first.
bool XDisplayAnswers() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return ok;
}

bool HasDisplay() {
    if (IsSet("QT_QPA_PLATFORM") || IsSet("WAYLAND_DISPLAY")) return true;
    return IsSet("DISPLAY") && XDisplayAnswers();
}

// Writes "shown" to standard output when the window is first on the screen, for the
// start-up benchmark, which times the program from its start to that line.
class ShownAnnouncer final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

constexpr const char* kHelp =
    "Usage: tavimora [--help | --version]\n"
    "Opens the ping tool's window on the data folder: $TAVIMORA_HOME, a portable folder\n"
    "beside the program, or ~/.local/share/tavimora. Qt's own options, such as\n"
    "-platform NAME, are passed on to Qt. The command line without a window is\n"
    "tavimora-cli.\n";

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before anything else, so they work without a display.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (word == "--version") {
            std::printf("tavimora %s\n", ZQ_VERSION);
            return 0;
        }
    }
    // Without a display Qt would abort with a core dump; say what to do instead.
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "tavimora: no display (DISPLAY and WAYLAND_DISPLAY are unset, or the X display "
                     "does not answer); "
                     "start it under a virtual X server: xvfb-run -a ./run\n");
        return 2;
    }

    QApplication app(argc, argv);
    zq::SetupApplication(app);
    zq::QtDialogHost dialog_host;
    zq::SetDialogHost(&dialog_host);

    zq::MainWindow window;
    try {
        // Another copy on the same data folder: it said so, and this one ends untouched.
        if (!window.StartUp()) {
            zq::SetDialogHost(nullptr);
            return 1;
        }
    } catch (const std::exception& e) {
        // A catalogue that exists but cannot be read: starting empty would overwrite it
        // at close, so the program stops here and says why.
        zq::CurrentDialogHost().ShowError(zq::Sjis("サイトデータのファイルを読み込めませんでした") + "\r\n" +
                                          zq::Utf8ToCp932(e.what()));
        zq::SetDialogHost(nullptr);
        return 1;
    }
    // TAVIMORA_ANNOUNCE_SHOWN=1: say on standard output when the window is first shown.
    ShownAnnouncer shown_announcer;
    if (IsSet("TAVIMORA_ANNOUNCE_SHOWN")) {
        window.winId();  // makes the native window, which receives the expose event
        window.windowHandle()->installEventFilter(&shown_announcer);
    }
    window.show();

    // A signal or the end of the desktop session closes the program as its close button
    // does: everything is saved and the workers are awaited.
    const auto close_program = [&window] {
        if (window.close()) QApplication::quit();
    };
    zq::QuitSignals quit_signals(close_program);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window, close_program);
    QObject::connect(&window.Desktop(), &zq::DesktopIntegration::quitRequested, &window, close_program);

    // TAVIMORA_SCREENSHOT=file.png: picture of the window as first shown, then quit.
    // Used by scripts/screenshot for the documentation.
    const QString screenshot = qEnvironmentVariable("TAVIMORA_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(500, &window, [&window, screenshot] {
            const bool saved = window.grab().save(screenshot);
            if (!saved) std::fprintf(stderr, "tavimora: cannot write %s\n", qPrintable(screenshot));
            QApplication::exit(saved ? 0 : 1);
        });
    } else {
        // Once the window is up, so the question has the window behind it.
        QTimer::singleShot(0, &window, [&window] { window.OfferStarterServer(); });
    }

    const int code = app.exec();
    zq::SetDialogHost(nullptr);
    return code;
}
