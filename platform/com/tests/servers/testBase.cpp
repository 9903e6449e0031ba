// libcom_test_base: serves "ComTest.BaseGreeter".
#include "comObject.h"
#include "testServers.h"

std::string baseGreeting() {
    return "base";
}

namespace {

class CBaseGreeter : public ComObjectRoot, public ITestGreeter {
  public:
    using Interfaces = ComInterfaces<ComInterface<ITestGreeter>>;
    std::string greet() override { return baseGreeting(); }
};

const ScopedClassRegistration g_base = scopedRegistration<CBaseGreeter>(
    {kBaseGreeterClsid, "ComTest.BaseGreeter.1", "ComTest.BaseGreeter", "", "Free"});

} // namespace
