// What the targets of the report program's readers share: the off-screen
// platform's application that the program runs (its fonts and Qt Charts),
// made once and kept to the process's end.
//
// fontconfig, which Qt's font database asks for each font a picture or a
// page names, keeps what it finds in caches of its own that it never frees
// while the process runs; the library has no frame pointers, so such an
// allocation's stack ends in fontconfig and cannot name its caller. Leaks
// of memory that fontconfig allocated are suppressed here (include this
// header in one source of a target); every other leak is still a finding.
#pragma once

#include <QApplication>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace offscreenApplication {

inline void start(const char* name) {
    static QApplication* app = [name] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(name), nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

} // namespace offscreenApplication
