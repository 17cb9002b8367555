#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace zq {

// Where a window whose stored normal geometry is `stored` goes, given the available
// geometries of the screens there are now. A window with enough of itself on some screen
// to be seen and grabbed stays where it was stored; one that lies off every screen (its
// monitor was unplugged, the resolution shrank) is centred on the primary screen. A window
// larger than the screen it ends up on (a larger scale factor, a smaller monitor) shrinks
// to that screen's available area and moves onto it, so its title bar and its edges stay
// within reach; frame is the room its title bar and borders take around it. Without
// screens nothing moves.
QRect PlaceOnScreens(const QRect& stored, const std::vector<QRect>& screens, const QRect& primary,
                     const QMargins& frame = QMargins());

// A window's size on the first start, on a screen whose available area is available: two
// thirds of that area, at least 900 × 600 and at least wanted (what its content asks
// for), but never more than the area holds with the frame around it.
QSize FirstWindowSize(const QRect& available, const QSize& wanted, const QMargins& frame = QMargins());

// The room a window's frame takes around it: the real one once the window is on the
// screen, before that a generous guess at a title bar and borders.
QMargins FrameAllowance(const QWidget* window);

// The window's bounds when it is neither minimised nor maximised: what is stored, so a
// maximised window keeps its normal size for the next start.
QRect NormalGeometry(const QWidget* window);

// Gives window the stored normal geometry, corrected by PlaceOnScreens for the screens of
// this session. keep_size keeps the window's current width and height (a dialog that
// sizes itself); a width or height that is not positive is taken from the window too.
void RestoreNormalGeometry(QWidget* window, const QRect& stored, bool keep_size = false);

// Gives window its first-start geometry: FirstWindowSize on the primary screen, centred
// there. wanted is the size its content asks for.
void PlaceForFirstStart(QWidget* window, const QSize& wanted);

}  // namespace zq
