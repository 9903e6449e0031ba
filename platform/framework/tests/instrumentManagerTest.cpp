#include "InstrumentManager.h"

#include <gtest/gtest.h>

#include "classRegistry.h"

namespace {

struct IProbe : IUnknown {
    static constexpr IID iid = makeGuid("{6E0C2D11-53A4-4D1B-9E61-0F3B1C2A7D01}");
};

class CProbe : public ComObjectRoot, public IProbe {
  public:
    using Interfaces = ComInterfaces<ComInterface<IProbe>>;
};

ComPtr<IQvlDaskAcqEngine> engineThroughTheManager() {
    ComPtr<IQvlInstrumentManager> manager;
    EXPECT_EQ(createInstance(CLSID_InstrumentManager, manager), S_OK);
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(manager->GetEngine(Bstr(kAcquisitionEngineName), unknown.put()), S_OK);
    ComPtr<IQvlDaskAcqEngine> engine;
    EXPECT_EQ(unknown.queryInterface(engine), S_OK);
    return engine;
}

} // namespace

TEST(InstrumentManagerTest, AHostsDeviceIsFoundByItsIdUntilRevoked) {
    ComPtr<IProbe> driver = makeComObject<CProbe>();
    ComPtr<IQvlDaskAcqEngine> engine = engineThroughTheManager();
    Variant found;
    {
        DeviceRegistration registration(kQTofDeviceId, driver.get());
        ASSERT_EQ(engineThroughTheManager()->GetDevice(Bstr(kQTofDeviceId), &found), S_OK);
        ASSERT_EQ(found.vt(), VT_UNKNOWN);
        EXPECT_EQ(found.punkVal(), static_cast<IUnknown*>(driver.get()));
        ASSERT_EQ(engine->GetDevice(Bstr(kTofDeviceId), &found), S_OK);
        EXPECT_EQ(found.vt(), VT_EMPTY);
    }
    ASSERT_EQ(engine->GetDevice(Bstr(kQTofDeviceId), &found), S_OK);
    EXPECT_EQ(found.vt(), VT_EMPTY);
    EXPECT_EQ(engine->RevokeDevice(Bstr(kQTofDeviceId)), S_FALSE);
    EXPECT_EQ(engine->RegisterDevice(Bstr(""), driver.get()), E_INVALIDARG);
}

TEST(InstrumentManagerTest, OnlyTheAcquisitionEngineIsKnown) {
    ComPtr<IQvlInstrumentManager> manager;
    ASSERT_EQ(createInstance(CLSID_InstrumentManager, manager), S_OK);
    ComPtr<IUnknown> engine;
    EXPECT_EQ(manager->GetEngine(Bstr("OtherEng"), engine.put()), E_INVALIDARG);
    EXPECT_FALSE(engine);
}
