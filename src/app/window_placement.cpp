#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace zq {
namespace {

// How much of a window must show on one screen for the user to find it and drag it back:
// a piece of its title bar's width and height, or the whole window when it is smaller.
constexpr int kVisibleWidth = 64;
constexpr int kVisibleHeight = 32;

bool ShowsOn(const QRect& window, const QRect& screen) {
    const QRect seen = window.intersected(screen);
    return seen.width() >= std::min(window.width(), kVisibleWidth) &&
           seen.height() >= std::min(window.height(), kVisibleHeight);
}

}  // namespace

QRect PlaceOnScreens(const QRect& stored, const std::vector<QRect>& screens, const QRect& primary) {
    if (screens.empty() || primary.isEmpty()) return stored;
    for (const QRect& screen : screens)
        if (ShowsOn(stored, screen)) return stored;
    QRect placed(QPoint(0, 0), QSize(std::min(stored.width(), primary.width()),
                                     std::min(stored.height(), primary.height())));
    placed.moveCenter(primary.center());
    return placed;
}

QRect NormalGeometry(const QWidget* window) {
    const QRect normal = window->normalGeometry();
    // A window never shown has no normal geometry yet: its geometry is the one it would get.
    return normal.isValid() ? normal : window->geometry();
}

void RestoreNormalGeometry(QWidget* window, const QRect& stored, bool keep_size) {
    QRect wanted = stored;
    if (keep_size || wanted.width() <= 0) wanted.setWidth(window->width());
    if (keep_size || wanted.height() <= 0) wanted.setHeight(window->height());
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    window->setGeometry(PlaceOnScreens(wanted, screens, primary ? primary->availableGeometry() : QRect()));
}

}  // namespace zq
