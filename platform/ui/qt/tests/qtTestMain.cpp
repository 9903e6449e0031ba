// The main of the Qt view tests: one QApplication on the off-screen platform
// for the whole program, then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "screenshot.h"

#if defined(__SANITIZE_ADDRESS__)
#define QTOF_EXPLICIT_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QTOF_EXPLICIT_LEAK_CHECK 1
#endif
#endif
#ifdef QTOF_EXPLICIT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    useOffscreenPlatform();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    const int status = RUN_ALL_TESTS();
#ifdef QTOF_EXPLICIT_LEAK_CHECK
    // The leak check runs here, while the program's threads (Qt's, the
    // servers' executors) are idle, rather than at exit while they end: the
    // leak checker's own thread has been seen to crash on a thread ending
    // under it. A leak still fails the program.
    __lsan_do_leak_check();
#endif
    return status;
}
