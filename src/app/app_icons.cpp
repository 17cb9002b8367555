/*
 * Maps each AppIcon to a freedesktop theme name and a built-in style picture, and picks one source
 * for the whole set. The first call of LoadAppIcon probes the theme for every name in the table
 * and caches the answer. From then on each icon comes from the theme if every name was found,
 * otherwise from the style. ServerHealthIcon turns a server's health into one of three AppIcons
 * and goes through the same lookup.
 */
#include "app/app_icons.h"

#include <array>

#include "ping/server_health.h"

namespace zq {
namespace {

// One row of the table: the icon asked for, its theme name, and the style picture used when the
// theme lacks any name of the table.
struct IconSource {
    AppIcon icon;
    const char* theme_name;  // a name from the freedesktop icon naming scheme
    QStyle::StandardPixmap fallback;
};

// LoadAppIcon searches these rows in order by the icon field. Rows may therefore share a theme
// name or a fallback, as UntickAll and ClearLog share "edit-clear". An AppIcon with no row gets
// the menu-button picture.
constexpr std::array kSources{
    IconSource{AppIcon::FindTitle, "edit-find", QStyle::SP_FileDialogContentsView},
    IconSource{AppIcon::Shuffle, "media-playlist-shuffle", QStyle::SP_BrowserReload},
    IconSource{AppIcon::Send, "mail-send", QStyle::SP_MediaPlay},
    IconSource{AppIcon::StopCurrent, "media-skip-forward", QStyle::SP_MediaSkipForward},
    IconSource{AppIcon::Abort, "process-stop", QStyle::SP_BrowserStop},
    IconSource{AppIcon::TickAll, "edit-select-all", QStyle::SP_DialogApplyButton},
    IconSource{AppIcon::UntickAll, "edit-clear", QStyle::SP_DialogCancelButton},
    IconSource{AppIcon::About, "help-about", QStyle::SP_MessageBoxInformation},
    IconSource{AppIcon::AddCategory, "folder-new", QStyle::SP_FileDialogNewFolder},
    IconSource{AppIcon::DeleteCategory, "edit-delete", QStyle::SP_DialogDiscardButton},
    IconSource{AppIcon::AddSite, "list-add", QStyle::SP_DriveNetIcon},
    IconSource{AppIcon::DeleteSite, "list-remove", QStyle::SP_TrashIcon},
    IconSource{AppIcon::CheckSelected, "view-refresh", QStyle::SP_BrowserReload},
    IconSource{AppIcon::CheckAll, "system-search", QStyle::SP_FileDialogDetailedView},
    IconSource{AppIcon::Import, "document-open", QStyle::SP_DialogOpenButton},
    IconSource{AppIcon::Export, "document-save", QStyle::SP_DialogSaveButton},
    IconSource{AppIcon::ClearLog, "edit-clear", QStyle::SP_DialogResetButton},
    IconSource{AppIcon::SendChanged, "mail-send-receive", QStyle::SP_MediaSeekForward},
    IconSource{AppIcon::ChangedSite, "emblem-important", QStyle::SP_ArrowUp},
    IconSource{AppIcon::ServerAnswering, "emblem-default", QStyle::SP_DialogYesButton},
    IconSource{AppIcon::ServerFailing, "dialog-warning", QStyle::SP_MessageBoxWarning},
    IconSource{AppIcon::ServerDead, "dialog-error", QStyle::SP_MessageBoxCritical},
    IconSource{AppIcon::CleanUpServers, "edit-clear-all", QStyle::SP_DialogResetButton},
    IconSource{AppIcon::UnreadSite, "dialog-warning", QStyle::SP_MessageBoxWarning},
    IconSource{AppIcon::FailingSite, "dialog-error", QStyle::SP_MessageBoxCritical},
};

// Stops at the first missing name: one absent theme icon turns every icon over to the style
// pictures.
bool ThemeHasEveryIcon() {
    for (const IconSource& s : kSources)
        if (!QIcon::hasThemeIcon(QString::fromLatin1(s.theme_name))) return false;
    return true;
}

}  // namespace

QIcon LoadAppIcon(AppIcon icon, const QStyle* style) {
    // A static local: the theme is probed once, on the first call, and the answer holds for the
    // rest of the run, so a theme installed later is not picked up.
    static const bool use_theme = ThemeHasEveryIcon();
    for (const IconSource& s : kSources) {
        if (s.icon != icon) continue;
        if (use_theme) return QIcon::fromTheme(QString::fromLatin1(s.theme_name));
        return style->standardIcon(s.fallback);
    }
    // Reached only for an AppIcon without a row in kSources.
    return style->standardIcon(QStyle::SP_TitleBarMenuButton);
}

QIcon ServerHealthIcon(ServerHealth health, const QStyle* style) {
    switch (health) {
        case ServerHealth::Answering:
            return LoadAppIcon(AppIcon::ServerAnswering, style);
        case ServerHealth::Failing:
            return LoadAppIcon(AppIcon::ServerFailing, style);
        case ServerHealth::Dead:
            return LoadAppIcon(AppIcon::ServerDead, style);
        case ServerHealth::Unknown:
            break;
    }
    // An empty QIcon, which Unknown reaches through the break above.
    return {};
}

}  // namespace zq
