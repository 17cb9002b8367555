#pragma once

class QApplication;
class QIcon;
class QString;

namespace zq {

// The application's title, shown by the task bar and the message boxes.
QString ApplicationTitle();

// Title and window font for the whole application; the program and the GUI tests both
// call it right after creating the application object.
void SetupApplication(QApplication& app);

// The program's own icon (windows, tray, desktop entry).
QIcon ProgramIcon();

}  // namespace zq
