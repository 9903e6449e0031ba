#include <gtest/gtest.h>

#include <string>

#include "classRegistry.h"
#include "comObject.h"

namespace {

struct IGreeter : IUnknown {
    static constexpr IID iid = makeGuid("{5C1A7E22-8D3B-4F0A-A2B6-7E14C9D0E201}");
    virtual std::string greet() = 0;
};

constexpr CLSID kGreeterClsid = makeGuid("{5C1A7E22-8D3B-4F0A-A2B6-7E14C9D0E2FF}");

ComModule& greeterModule() {
    static ComModule module;
    return module;
}

class CRealGreeter : public ComObjectRoot, public IGreeter {
  public:
    using Interfaces = ComInterfaces<ComInterface<IGreeter>>;
    static ComModule& comModule() { return greeterModule(); }
    std::string greet() override { return "real"; }
};

class CGreeterDouble : public ComObjectRoot, public IGreeter {
  public:
    using Interfaces = ComInterfaces<ComInterface<IGreeter>>;
    std::string greet() override { return "double"; }
};

ClassInfo greeterInfo(ClassServer server = ClassServer::InProcess) {
    return {kGreeterClsid, "Test.Greeter.1", "Test.Greeter", "Greeter Class", "Free", server};
}

std::string greetingOf(const char* progId) {
    ComPtr<IGreeter> greeter;
    const HRESULT hr = createInstance(progId, greeter);
    return SUCCEEDED(hr) ? greeter->greet() : hresultHex(hr);
}

TEST(ClassRegistry, BothProgIdsResolveToTheClassAndCurVerNamesTheVersion) {
    auto registration = scopedRegistration<CRealGreeter>(greeterInfo());
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID("Test.Greeter.1", &clsid), S_OK);
    EXPECT_EQ(clsid, kGreeterClsid);
    ASSERT_EQ(CLSIDFromProgID("test.greeter", &clsid), S_OK); // registry keys ignore case
    EXPECT_EQ(clsid, kGreeterClsid);
    EXPECT_EQ(ClassRegistry::instance().currentVersion("Test.Greeter"), "Test.Greeter.1");
    std::string progId;
    ASSERT_EQ(ProgIDFromCLSID(kGreeterClsid, &progId), S_OK);
    EXPECT_EQ(progId, "Test.Greeter.1");
    EXPECT_EQ(ClassRegistry::instance().info(kGreeterClsid)->threadingModel, "Free");
    EXPECT_EQ(greetingOf("Test.Greeter"), "real");
}

TEST(ClassRegistry, UnknownNamesAndClassesAnswerTheirCodes) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID("No.Such.1", &clsid), CO_E_CLASSSTRING);
    ComPtr<IGreeter> greeter;
    EXPECT_EQ(createInstance(kGreeterClsid, greeter), REGDB_E_CLASSNOTREG);
    void* raw = nullptr;
    EXPECT_EQ(ClassRegistry::instance().getClassObject(kGreeterClsid, IClassFactory::iid, &raw),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(raw, nullptr);
}

TEST(ClassRegistry, ADoubleUnderTheRealClassIdWinsUntilRevoked) {
    auto real = scopedRegistration<CRealGreeter>(greeterInfo());
    EXPECT_EQ(greetingOf("Test.Greeter.1"), "real");
    {
        auto fake = scopedRegistration<CGreeterDouble>(greeterInfo());
        EXPECT_EQ(greetingOf("Test.Greeter.1"), "double");
        ComPtr<IGreeter> byClsid;
        ASSERT_EQ(createInstance(kGreeterClsid, byClsid), S_OK);
        EXPECT_EQ(byClsid->greet(), "double");
    }
    EXPECT_EQ(greetingOf("Test.Greeter.1"), "real");
}

TEST(ClassRegistry, ALocalServerIsCreatedInThisProcess) {
    auto registration = scopedRegistration<CRealGreeter>(greeterInfo(ClassServer::LocalServer));
    ComPtr<IGreeter> greeter;
    EXPECT_EQ(createInstance(kGreeterClsid, greeter, CLSCTX_LOCAL_SERVER), S_OK);
    EXPECT_EQ(createInstance(kGreeterClsid, greeter, CLSCTX_ALL), S_OK);
    EXPECT_EQ(createInstance(kGreeterClsid, greeter, CLSCTX_INPROC_SERVER), REGDB_E_CLASSNOTREG);
}

TEST(ClassRegistry, FactoryRefusesAggregationAndHoldsTheServerLock) {
    auto registration = scopedRegistration<CRealGreeter>(greeterInfo());
    void* raw = nullptr;
    ASSERT_EQ(ClassRegistry::instance().getClassObject(kGreeterClsid, IClassFactory::iid, &raw),
              S_OK);
    ComPtr<IClassFactory> factory;
    factory.attach(static_cast<IClassFactory*>(raw));
    ComPtr<CRealGreeter> outer = makeComObject<CRealGreeter>();
    EXPECT_EQ(factory->CreateInstance(outer->rootIdentity(), IGreeter::iid, &raw),
              CLASS_E_NOAGGREGATION);
    outer.reset();
    EXPECT_EQ(greeterModule().canUnloadNow(), S_OK);
    factory->LockServer(true);
    EXPECT_EQ(greeterModule().canUnloadNow(), S_FALSE);
    factory->LockServer(false);
    // A failed query leaves no object behind.
    EXPECT_EQ(factory->CreateInstance(nullptr, IClassFactory::iid, &raw), E_NOINTERFACE);
    EXPECT_EQ(greeterModule().objectCount(), 0);
}

} // namespace
