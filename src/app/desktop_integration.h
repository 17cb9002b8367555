#pragma once

#include <QObject>

class QSystemTrayIcon;
class QWidget;

namespace zq {

// The program's place on the desktop: its tray icon. Where the desktop has a tray,
// minimising the main window hides every window of the program behind the icon, and a
// click on the icon brings the main window back in front; the other windows stay hidden
// until their own commands show them again. Where there is no tray (many desktops, every
// headless run) nothing is hidden: the window minimises as usual, so it can always come
// back.
class DesktopIntegration final : public QObject {
    Q_OBJECT
public:
    enum class Tray {
        IfAvailable,  // the desktop decides (the program)
        Always,       // as if the desktop had a tray (tests)
        Never,
    };

    // Attached to main_window, which owns it.
    explicit DesktopIntegration(QWidget* main_window, Tray tray = Tray::IfAvailable);

    // Null without a tray.
    QSystemTrayIcon* TrayIcon() const { return tray_icon_; }
    bool InTray() const { return in_tray_; }

public slots:
    // Hides every window of the program and shows the tray icon; nothing without a tray.
    void HideToTray();
    // Hides the tray icon and shows the main window in its normal state in front.
    void RestoreFromTray();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* main_window_;
    QSystemTrayIcon* tray_icon_ = nullptr;
    bool in_tray_ = false;
};

}  // namespace zq
