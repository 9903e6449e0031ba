// A C locale whose decimal point is a comma, for the calling process while
// the object lives: built with localedef into a temporary folder (LOCPATH),
// so that no locale needs to be installed. active() is false when the
// machine cannot build it; tests then skip.
#pragma once

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tempFolder.h"

class CommaDecimalLocale {
  public:
    CommaDecimalLocale() {
        const std::string source = folder_.file("comma.def");
        std::ofstream(source) << "LC_NUMERIC\n"
                                 "decimal_point \"<U002C>\"\n"
                                 "thousands_sep \"<U002E>\"\n"
                                 "grouping 3;3\n"
                                 "END LC_NUMERIC\n";
        const std::string command = "localedef -c -i '" + source + "' -f ANSI_X3.4-1968 '" +
                                    folder_.file("xx_COMMA") + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1)
            return;
        setenv("LOCPATH", folder_.path().c_str(), 1);
        active_ = std::setlocale(LC_NUMERIC, "xx_COMMA") != nullptr &&
                  *std::localeconv()->decimal_point == ',';
        if (!active_)
            restore();
    }
    ~CommaDecimalLocale() {
        if (active_)
            restore();
    }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active() const { return active_; }

  private:
    void restore() {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }
    TempFolder folder_;
    bool active_ = false;
};
