// The help service: a window hands it the help file and a help context
// (topic number) when the operator asks for help (F1), and the service shows
// that page. The Qt view installs the desktop's (qtServices.h: the file in the
// desktop's viewer, the context as the address's fragment, "help.html#56847");
// with nothing installed nobody is there to show a page and the request is
// dropped. The recording service keeps each request for tests. Installed and
// found as the other user-interface services are (uiServices.h); the requests
// come on the user-interface thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "uiServices.h"

class IHelpService {
  public:
    virtual ~IHelpService() = default;
    // false when no page could be shown (no viewer, no such file).
    virtual bool showHelp(const std::string& helpFile, int32_t helpContext) = 0;
};

IHelpService& helpService();
using HelpServiceOverride = ServiceOverride<IHelpService>;

// The address a viewer is given: the file's URL with the context as its
// fragment ("file:///opt/qtof/help/help.html#56847"); "\" separators count
// as "/".
std::string helpAddress(const std::string& helpFile, int32_t helpContext);

class RecordingHelpService : public IHelpService {
  public:
    struct Request {
        std::string helpFile;
        int32_t helpContext = 0;
    };
    bool showHelp(const std::string& helpFile, int32_t helpContext) override;
    std::vector<Request> requests() const;

  private:
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};
