#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace zq {
namespace {

// How much of a window must show on one screen for the user to find it and drag it back:
// a piece of its title bar's width and height, or the whole window when it is smaller.
constexpr int kVisibleWidth = 64;
constexpr int kVisibleHeight = 32;

// The first start's smallest size, where the screen has room for it.
constexpr QSize kFirstMinimum(900, 600);

// Before a window is on the screen its frame is unknown: a title bar of this height and
// thin borders, enough for the usual desktops at their usual scale.
constexpr QMargins kGuessedFrame(4, 32, 4, 4);

bool ShowsOn(const QRect& window, const QRect& screen) {
    const QRect seen = window.intersected(screen);
    return seen.width() >= std::min(window.width(), kVisibleWidth) &&
           seen.height() >= std::min(window.height(), kVisibleHeight);
}

long long Area(const QRect& rect) {
    return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height();
}

// Shrinks window to the room the screen has for it, frame included, moving a shrunk
// side to the screen's edge; a window that fits is left alone.
QRect FitOn(QRect window, const QRect& screen, const QMargins& frame) {
    const QRect room = screen.marginsRemoved(frame);
    if (window.width() > room.width()) {
        window.setWidth(std::max(room.width(), 1));
        window.moveLeft(room.left());
    }
    if (window.height() > room.height()) {
        window.setHeight(std::max(room.height(), 1));
        window.moveTop(room.top());
    }
    return window;
}

QRect PrimaryAvailable() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : QRect();
}

}  // namespace

QRect PlaceOnScreens(const QRect& stored, const std::vector<QRect>& screens, const QRect& primary,
                     const QMargins& frame) {
    if (screens.empty() || primary.isEmpty()) return stored;
    // The screen that shows most of the window is the one it is on.
    const QRect* home = nullptr;
    for (const QRect& screen : screens)
        if (ShowsOn(stored, screen) && (!home || Area(stored & screen) > Area(stored & *home)))
            home = &screen;
    if (home) return FitOn(stored, *home, frame);

    QRect placed = FitOn(QRect(QPoint(0, 0), stored.size()), primary, frame);
    placed.moveCenter(primary.center());
    // The frame's title bar is taller than its lower border: centring alone could put it
    // above the screen.
    if (placed.top() - frame.top() < primary.top()) placed.moveTop(primary.top() + frame.top());
    return placed;
}

QSize FirstWindowSize(const QRect& available, const QSize& wanted, const QMargins& frame) {
    const QRect room = available.marginsRemoved(frame);
    const int width = std::max({kFirstMinimum.width(), available.width() * 2 / 3, wanted.width()});
    const int height = std::max({kFirstMinimum.height(), available.height() * 2 / 3, wanted.height()});
    return QSize(std::max(std::min(width, room.width()), 1), std::max(std::min(height, room.height()), 1));
}

QMargins FrameAllowance(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    if (handle && window->isVisible()) {
        const QMargins real = handle->frameMargins();
        if (!real.isNull()) return real;
    }
    return kGuessedFrame;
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
    window->setGeometry(PlaceOnScreens(wanted, screens, PrimaryAvailable(), FrameAllowance(window)));
}

void PlaceForFirstStart(QWidget* window, const QSize& wanted) {
    const QRect available = PrimaryAvailable();
    if (available.isEmpty()) {
        window->resize(wanted.expandedTo(kFirstMinimum));
        return;
    }
    const QMargins frame = FrameAllowance(window);
    QRect placed(QPoint(0, 0), FirstWindowSize(available, wanted, frame));
    placed.moveCenter(available.center());
    if (placed.top() - frame.top() < available.top()) placed.moveTop(available.top() + frame.top());
    window->setGeometry(placed);
}

}  // namespace zq
