#include "app/app_setup.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace zq {

QString ApplicationTitle() {
    return QStringLiteral("Ping送信ツール Tavimora １号");
}

void SetupApplication(QApplication& app) {
    // Only the name, not the display name: Qt appends a display name to every window
    // caption, which would double the title in the main window's caption.
    QApplication::setApplicationName(ApplicationTitle());
    // Tahoma 11 px of the original design; the CJK face keeps Japanese captions in one font.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    app.setFont(font);
    // The program speaks Japanese whatever the locale, so Qt's own buttons and dialogs
    // (Yes/No, the file dialogs, the editors' menus) do too.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    // The desktop entry finds its window by this class, and every window shows the icon.
    QApplication::setDesktopFileName(QStringLiteral("tavimora"));
    QApplication::setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon() {
    return QIcon(QStringLiteral(":/icons/tavimora.svg"));
}

}  // namespace zq
