#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <functional>
#include <ostream>
#include <string>

#include "app/qt_text.h"

// Readable failure messages for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zq::test {

// A part of a window (widget, action, menu) found by its object name, as the tests reach
// the window: through the names its parts carry, not through its members. A missing part
// fails the test that asked for it.
template <typename T>
T* FindPart(const QObject* window, const char* name) {
    T* part = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(part, nullptr) << "no part named " << name;
    return part;
}

// Runs a button's command as a click on it does; hidden buttons run too.
inline void ClickPart(const QObject* window, const char* button) {
    if (auto* found = FindPart<QAbstractButton>(window, button)) found->click();
}

// Runs an action as its button or menu item does; a disabled action does nothing.
inline void TriggerPart(const QObject* window, const char* action) {
    if (auto* found = FindPart<QAction>(window, action)) found->trigger();
}

// Shows a part as the user comes to see it: in every page control above it the page that
// holds it, and its window on the screen. False when the window never came up.
inline bool ShowPart(QWidget* part) {
    for (QWidget* w = part; w && w->parentWidget(); w = w->parentWidget()) {
        // A page of a page control sits in the control's page stack.
        auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget());
        if (tabs && tabs->indexOf(w) >= 0) tabs->setCurrentWidget(w);
    }
    part->window()->show();
    return QTest::qWaitForWindowExposed(part->window());
}

// Lets the window's event loop run until condition holds; false when it still does not after
// limit_ms.
inline bool WaitUntil(const std::function<bool()>& condition, int limit_ms = 15000) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > limit_ms) return false;
        QTest::qWait(5);
    }
    return true;
}

// Every stamp of a log line becomes "T", so lines compare with the line forms made for "T".
inline QStringList WithoutStamps(QStringList lines) {
    static const QRegularExpression stamp(QStringLiteral(R"(^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\])"));
    for (QString& line : lines) line.replace(stamp, QStringLiteral("[T]"));
    return lines;
}

// A CP932 text of the core (a log line form, a message) as the window shows it.
inline QString Q(const std::string& cp932) {
    return FromCp932(cp932);
}

}  // namespace zq::test
