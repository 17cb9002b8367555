#include "app/desktop_integration.h"

#include <QApplication>
#include <QEvent>
#include <QSystemTrayIcon>
#include <QWidget>

#include "app/app_setup.h"

namespace zq {

DesktopIntegration::DesktopIntegration(QWidget* main_window, Tray tray)
    : QObject(main_window), main_window_(main_window) {
    setObjectName(QStringLiteral("desktopIntegration"));
    const bool has_tray =
        tray == Tray::Always || (tray == Tray::IfAvailable && QSystemTrayIcon::isSystemTrayAvailable());
    if (!has_tray) return;

    tray_icon_ = new QSystemTrayIcon(ProgramIcon(), this);
    tray_icon_->setObjectName(QStringLiteral("trayIcon"));
    tray_icon_->setToolTip(main_window_->windowTitle());
    connect(main_window_, &QWidget::windowTitleChanged, tray_icon_, &QSystemTrayIcon::setToolTip);
    connect(tray_icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click or a double-click; the context menu's click is not a request.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) RestoreFromTray();
    });
    main_window_->installEventFilter(this);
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
    if (!tray_icon_ || in_tray_) return;
    in_tray_ = true;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->isVisible()) window->hide();
    tray_icon_->show();
}

void DesktopIntegration::RestoreFromTray() {
    if (!tray_icon_) return;
    in_tray_ = false;
    tray_icon_->hide();
    main_window_->showNormal();
    main_window_->raise();
    main_window_->activateWindow();
}

}  // namespace zq
