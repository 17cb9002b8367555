#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QObject>
#include <QString>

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

}  // namespace zq::test
