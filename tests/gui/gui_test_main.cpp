#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "app/app_setup.h"

int main(int argc, char** argv) {
    // Offscreen unless the caller asked for a platform: the tests need no display, and
    // test discovery at build time runs this program too.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    zq::SetupApplication(app);
    return RUN_ALL_TESTS();
}
