#pragma once

#include <QRect>
#include <vector>

class QWidget;

namespace zq {

// Where a window whose stored normal geometry is `stored` goes, given the available
// geometries of the screens there are now. A window with enough of itself on some screen
// to be seen and grabbed stays where it was stored; one that lies off every screen (its
// monitor was unplugged, the resolution shrank) is centred on the primary screen, made
// smaller where it would not fit. Without screens nothing moves.
QRect PlaceOnScreens(const QRect& stored, const std::vector<QRect>& screens, const QRect& primary);

// The window's bounds when it is neither minimised nor maximised: what is stored, so a
// maximised window keeps its normal size for the next start.
QRect NormalGeometry(const QWidget* window);

// Gives window the stored normal geometry, corrected by PlaceOnScreens for the screens of
// this session. keep_size keeps the window's current width and height (a dialog that
// sizes itself); a width or height that is not positive is taken from the window too.
void RestoreNormalGeometry(QWidget* window, const QRect& stored, bool keep_size = false);

}  // namespace zq
