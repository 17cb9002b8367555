#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/app_setup.h"
#include "app/main_window.h"
#include "app/qt_dialog_host.h"
#include "platform/code_page.h"

namespace {

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Without a display Qt would abort with a core dump; say what to do instead.
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "tavimora: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                     "start it under a virtual X server: xvfb-run -a ./run\n");
        return 2;
    }

    QApplication app(argc, argv);
    zq::SetupApplication(app);
    zq::QtDialogHost dialog_host;
    zq::SetDialogHost(&dialog_host);

    zq::TForm1 form;
    try {
        form.StartUp();
    } catch (const std::exception& e) {
        // A catalogue that exists but cannot be read: starting empty would overwrite it
        // at close, so the program stops here and says why.
        zq::CurrentDialogHost().ShowError(zq::Utf8ToCp932(e.what()));
        zq::SetDialogHost(nullptr);
        return 1;
    }
    form.show();

    // TAVIMORA_SCREENSHOT=file.png: picture of the window as first shown, then quit.
    // Used by scripts/screenshot for the documentation.
    const QString screenshot = qEnvironmentVariable("TAVIMORA_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(500, &form, [&form, screenshot] {
            const bool saved = form.grab().save(screenshot);
            if (!saved) std::fprintf(stderr, "tavimora: cannot write %s\n", qPrintable(screenshot));
            QApplication::exit(saved ? 0 : 1);
        });
    }

    const int code = app.exec();
    zq::SetDialogHost(nullptr);
    return code;
}
