#include "app/desktop_integration.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "app/app_setup.h"

namespace zq {
namespace {

// How often the tray is looked for. Asking costs next to nothing (the desktop's answer is
// kept by the platform), and a tray that appears or goes shows within this time.
constexpr int kTrayWatchMs = 2000;

}  // namespace

DesktopIntegration::DesktopIntegration(QWidget* main_window, TrayProbe probe)
    : QObject(main_window), main_window_(main_window), probe_(std::move(probe)) {
    setObjectName(QStringLiteral("desktopIntegration"));

    trayMenu = new QMenu(main_window_);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    showWindowAction =
        trayMenu->addAction(QStringLiteral("表示"), this, &DesktopIntegration::RestoreFromTray);
    showWindowAction->setObjectName(QStringLiteral("trayShowWindowAction"));
    trayMenu->addSeparator();
    commandsEnd = trayMenu->addSeparator();
    quitAction = trayMenu->addAction(QStringLiteral("終了"), this, &DesktopIntegration::quitRequested);
    quitAction->setObjectName(QStringLiteral("trayQuitAction"));

    connect(main_window_, &QWidget::windowTitleChanged, this, &DesktopIntegration::ShowToolTip);
    main_window_->installEventFilter(this);

    trayWatchTimer = new QTimer(this);
    trayWatchTimer->setObjectName(QStringLiteral("trayWatchTimer"));
    connect(trayWatchTimer, &QTimer::timeout, this, &DesktopIntegration::FollowTray);
    trayWatchTimer->start(kTrayWatchMs);
    FollowTray();
}

void DesktopIntegration::AddMenuCommand(QAction* command, const QString& caption) {
    auto* item = new QAction(caption, trayMenu);
    item->setEnabled(command->isEnabled());
    connect(item, &QAction::triggered, command, &QAction::trigger);
    connect(command, &QAction::changed, item, [item, command] { item->setEnabled(command->isEnabled()); });
    trayMenu->insertAction(commandsEnd, item);
}

void DesktopIntegration::SetStatusLines(const QString& lines) {
    status_lines_ = lines;
    ShowToolTip();
}

void DesktopIntegration::SetTrayProbe(TrayProbe probe) {
    probe_ = std::move(probe);
    FollowTray();
}

void DesktopIntegration::ShowToolTip() {
    if (!tray_icon_) return;
    const QString title = main_window_->windowTitle();
    tray_icon_->setToolTip(status_lines_.isEmpty() ? title : title + QLatin1Char('\n') + status_lines_);
}

void DesktopIntegration::FollowTray() {
    const bool available = probe_ ? probe_() : QSystemTrayIcon::isSystemTrayAvailable();
    if (available && !tray_icon_)
        MakeTrayIcon();
    else if (!available && tray_icon_)
        DropTrayIcon();
}

void DesktopIntegration::MakeTrayIcon() {
    tray_icon_ = new QSystemTrayIcon(ProgramIcon(), this);
    tray_icon_->setObjectName(QStringLiteral("trayIcon"));
    tray_icon_->setContextMenu(trayMenu);
    ShowToolTip();
    connect(tray_icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click or a double-click; the context menu's click is not a request.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
    });
    // Minimised before the tray came: it goes behind the icon now.
    if (main_window_->isMinimized() && main_window_->isVisible()) HideToTray();
}

void DesktopIntegration::DropTrayIcon() {
    // Hidden behind an icon that is gone, the window could never come back.
    if (in_tray_) RestoreFromTray();
    delete tray_icon_;
    tray_icon_ = nullptr;
}

bool DesktopIntegration::eventFilter(QObject* watched, QEvent* event) {
    if (watched == main_window_ && event->type() == QEvent::WindowStateChange &&
        main_window_->isMinimized() && !in_tray_) {
        // Hiding a window inside its own state change confuses some window managers:
        // hide once the change is through.
        QMetaObject::invokeMethod(this, &DesktopIntegration::HideToTray, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void DesktopIntegration::HideToTray() {
    // The tray may have gone in the meantime: the window then stays as it is.
    if (!tray_icon_ || in_tray_) return;
    in_tray_ = true;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->isVisible()) window->hide();
    tray_icon_->show();
}

void DesktopIntegration::RestoreFromTray() {
    in_tray_ = false;
    if (tray_icon_) tray_icon_->hide();
    main_window_->showNormal();
    main_window_->raise();
    main_window_->activateWindow();
}

}  // namespace zq
