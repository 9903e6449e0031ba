// libcom_test_server: serves "ComTest.LoadedGreeter" and
// "ComTest.ShadowedGreeter"; it links the base library.
#include "comObject.h"
#include "testServers.h"

namespace {

class CLoadedGreeter : public ComObjectRoot, public ITestGreeter {
  public:
    using Interfaces = ComInterfaces<ComInterface<ITestGreeter>>;
    std::string greet() override { return "loaded beside " + baseGreeting(); }
};

class CShadowedGreeter : public ComObjectRoot, public ITestGreeter {
  public:
    using Interfaces = ComInterfaces<ComInterface<ITestGreeter>>;
    std::string greet() override { return "real"; }
};

const ScopedClassRegistration g_loaded = scopedRegistration<CLoadedGreeter>(
    {kLoadedGreeterClsid, "ComTest.LoadedGreeter.1", "ComTest.LoadedGreeter", "", "Free"});
const ScopedClassRegistration g_shadowed = scopedRegistration<CShadowedGreeter>(
    {kShadowedGreeterClsid, "ComTest.ShadowedGreeter.1", "", "", "Both"});

} // namespace
