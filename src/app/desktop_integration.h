#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace zq {

// The program's place on the desktop: its tray icon. Where the desktop has a tray,
// minimising the main window hides every window of the program behind the icon, and a
// click on the icon brings the main window back in front; the other windows stay hidden
// until their own commands show them again. A right click opens the icon's menu, and its
// tooltip says what the main window tells it (the last check, the next one). Where there
// is no tray (many desktops, every headless run) nothing is hidden: the window minimises
// as usual, so it can always come back.
//
// The tray is followed while the program runs: one that appears later is used from then
// on, and when it goes away the main window comes back and minimises as usual again.
class DesktopIntegration final : public QObject {
    Q_OBJECT
public:
    // Whether the desktop has a tray now.
    using TrayProbe = std::function<bool()>;

    // Attached to main_window, which owns it. An empty probe asks the desktop.
    explicit DesktopIntegration(QWidget* main_window, TrayProbe probe = {});

    // Null without a tray.
    QSystemTrayIcon* TrayIcon() const { return tray_icon_; }
    bool InTray() const { return in_tray_; }

    // Puts a menu item before "終了" that runs command and is enabled with it.
    void AddMenuCommand(QAction* command, const QString& caption);
    // The lines the icon's tooltip shows under the window's title.
    void SetStatusLines(const QString& lines);
    // Asks probe from now on, at once.
    void SetTrayProbe(TrayProbe probe);

public slots:
    // Hides every window of the program and shows the tray icon; nothing without a tray.
    void HideToTray();
    // Hides the tray icon and shows the main window in its normal state in front.
    void RestoreFromTray();
    // Makes the icon when a tray has appeared, drops it when the tray has gone (bringing
    // the main window back when it was hidden behind it). A timer calls it now and then.
    void FollowTray();

signals:
    // "終了" was chosen: the program closes its window as the close button does, and ends.
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeTrayIcon();
    void DropTrayIcon();
    void ShowToolTip();

    QWidget* main_window_;
    TrayProbe probe_;
    QString status_lines_;
    QSystemTrayIcon* tray_icon_ = nullptr;
    bool in_tray_ = false;
    QMenu* trayMenu;
    QAction* showWindowAction;
    // The separator after the window's commands.
    QAction* commandsEnd;
    QAction* quitAction;
    QTimer* trayWatchTimer;
};

}  // namespace zq
