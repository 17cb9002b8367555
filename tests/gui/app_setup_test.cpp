#include "app/app_setup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace zq {
namespace {

// The icon is an SVG: without Qt's SVG plugin it would load as an empty icon and every
// window, the tray and the task bar would show a blank square.
TEST(ProgramIcon, DrawsAtTheSizesOfWindowsAndTray) {
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 22, 32, 48, 256}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.width(), size);
        // The blue ground of the icon, not a transparent square.
        EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200);
    }
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

// Qt's own buttons speak the program's language, not English.
TEST(QtTranslations, StandardButtonsAreJapanese) {
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("はい(&Y)"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("キャンセル"));
}

}  // namespace
}  // namespace zq
