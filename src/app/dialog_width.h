#pragma once

class QDialog;
class QMessageBox;
class QString;

namespace zq {

// The width a window needs for title to show uncut in the desktop's title bar: the title
// in the title-bar font (which is larger than the window font on most desktops) and the
// room the frame takes for the icon and the buttons.
int TitleBarWidth(const QString& title);

// Makes a message box at least as wide as its title needs. A message box sizes itself by
// its text, so a short Japanese message would otherwise cut the program's name in its
// title.
void WidenForTitle(QMessageBox& box);
// The same for any other dialog.
void WidenForTitle(QDialog& dialog);

}  // namespace zq
