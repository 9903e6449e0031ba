// The diagnostics library's environment for a test's firmware, set for the
// test's scope: the server's atom and console ports, both channels from
// 127.0.0.2, and the console's bounds ten times over, since the board's
// trace lines after a prompt come late on a loaded machine (a bound on a
// wait that ends when the lines come, not a pause), and a stale link opened
// again every half second.
#pragma once

#include <string>

#include "sarnwickSettings.h"
#include "scopedSetting.h"
#include "support/velmondServer.h"

class SarnwickEnvironment {
  public:
    explicit SarnwickEnvironment(const VelmondServer& server)
        : atomPort_(kSarnwickAtomPortVariable, std::to_string(server.atomPort()).c_str()),
          consolePort_(kSarnwickConsolePortVariable, std::to_string(server.consolePort()).c_str()),
          source_(kSarnwickSourceAddressVariable, "127.0.0.2"),
          waitScale_(kSarnwickWaitScaleVariable, "10"), retry_(kSarnwickRetryVariable, "0.5") {}

  private:
    ScopedSetting atomPort_, consolePort_, source_, waitScale_, retry_;
};
