// The main of the Qt view tests: one QApplication on the off-screen platform
// for the whole program, then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "screenshot.h"

int main(int argc, char** argv) {
    useOffscreenPlatform();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
