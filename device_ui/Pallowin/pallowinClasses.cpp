// The globals library's classes in the class registry, registered when the
// library loads and revoked when it unloads.
#include "classRegistry.h"
#include "clsLogFileFunctions.h"
#include "clsTOFGlobals.h"
#include "clsXMLReaderWriter.h"

namespace {

class PallowinRegistrations {
  public:
    PallowinRegistrations() {
        ClassRegistry& registry = ClassRegistry::instance();
        cookies_[0] = registry.registerClass<clsLogFileFunctions>(
            {CLSID_clsLogFileFunctions, kProgId_clsLogFileFunctions, "", "clsLogFileFunctions",
             "Apartment"});
        cookies_[1] = registry.registerClass<clsXMLReaderWriter>(
            {CLSID_clsXMLReaderWriter, kProgId_clsXMLReaderWriter, "", "clsXMLReaderWriter",
             "Apartment"});
        cookies_[2] = registry.registerClass<clsTOFGlobals>(
            {CLSID_clsTOFGlobals, kProgId_clsTOFGlobals, "", "clsTOFGlobals", "Apartment"});
    }
    ~PallowinRegistrations() {
        for (const ClassRegistry::Cookie cookie : cookies_)
            ClassRegistry::instance().revoke(cookie);
    }

  private:
    ClassRegistry::Cookie cookies_[3] = {};
};

const PallowinRegistrations g_pallowinRegistrations;

} // namespace
