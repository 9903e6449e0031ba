// The slot tables: bound to the real driver (no instrument link) with the
// real method object and the shipped configuration, every named slot holds
// the index the driver answers for its name; against the driver double, a
// name the configuration lacks gives one warning whose answer decides
// whether the build goes on.
#include <filesystem>
#include <fstream>

#include "CDataInstance.h"
#include "CMarrowick.h"
#include "Log_File.h"
#include "editorTestSupport.h"
#include "offlineDriverFolders.h"
#include "slotTable.h"

namespace {

constexpr const char* kWarningText = "WARNING! qvlmsconfiguration.xml is out of sync!\r\n\r\n"
                                     "Click OK to Ignore, Cancel to Continue with error.";

class RealDriverSlotTest : public ::testing::Test {
  protected:
    RealDriverSlotTest() {
        setDataInstanceSource({});
        EXPECT_EQ(createInstance(CLSID_Marrowick, driver, CLSCTX_INPROC_SERVER), S_OK);
    }
    ~RealDriverSlotTest() override {
        editor.reset();
        driver.reset();
        Log_File::Close();
        executor->close();
    }

    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    ScopedScriptedPrompt prompts;
    TraceCapture traces{"all"};
    ComPtr<IUnknown> driver;
    ComPtr<UserControl1> editor;
};

TEST_F(RealDriverSlotTest, EveryNamedSlotHoldsTheIndexTheDriverAnswersForItsName) {
    ASSERT_TRUE(driver);
    ComPtr<IBrolInstrumentComponent> component;
    driver.queryInterface(component);
    ComPtr<IQvlMSSetpoints> setpoints;
    driver.queryInterface(setpoints);
    ComPtr<IQvlMSDataDependentExperiments> dde;
    driver.queryInterface(dde);
    ComPtr<IQvlMSActuals> actuals;
    driver.queryInterface(actuals);
    // The host makes its driver known before it creates the editor.
    DeviceRegistration registration(kQTofDeviceId, driver.get());
    editor = makeComObject<UserControl1>();
    ASSERT_EQ(editor->SetDeviceDriver(component.get()), S_OK);
    const EditorThreadState& s = editor->shared();
    size_t missing = 0;
    for (int32_t slot = 0; slot < kSetpointSlotCount; ++slot) {
        const SetpointSlotName& name = setpointSlotName(slot);
        if (!name.name) {
            EXPECT_EQ(s.ParmIntNameArray[slot], -1) << slot;
            continue;
        }
        int32_t index = -1;
        const HRESULT hr = name.dataDependent ? dde->DDESetpointIndex(Bstr(name.name), &index)
                                              : setpoints->SetpointIndex(Bstr(name.name), &index);
        missing += FAILED(hr) ? 1 : 0;
        EXPECT_EQ(s.ParmIntNameArray[slot], SUCCEEDED(hr) ? index : -1) << slot << " " << name.name;
    }
    for (int32_t slot = 0; slot < kActualSlotCount; ++slot) {
        const char* name = actualSlotName(slot);
        if (!name) {
            EXPECT_EQ(s.ActualIntNameArray[slot], -1) << slot;
            continue;
        }
        int32_t index = -1;
        const HRESULT hr = actuals->ActualIndex(Bstr(name), &index);
        missing += FAILED(hr) ? 1 : 0;
        EXPECT_EQ(s.ActualIntNameArray[slot], SUCCEEDED(hr) ? index : -1) << slot << " " << name;
    }
    // The full configuration knows every name: no warning.
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_NE(s.ParmIntNameArray[kSlot_SaveDelta], -1);
    EXPECT_EQ(s.ParmIntNameArray[kSlot_SaveDelta], s.ParmIntNameArray[kSlot_SaveDeltaAgain]);
    EXPECT_NE(s.ActualIntNameArray[1], -1);
    EXPECT_EQ(s.ActualIntNameArray[1], s.ActualIntNameArray[39]);
}

class SlotTableTest : public EditorTest {
  protected:
    void SetUp() override {
        editor = makeEditor();
        prompts.clear();
    }
    ComPtr<UserControl1> editor;
};

TEST_F(SlotTableTest, AMissingNameWarnsOnceAndOkGoesOnWithMinusOne) {
    driver->failSetpoint(24, "Skim2", E_INVALIDARG);
    bind(*editor);
    const auto requests = prompts.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, kWarningText);
    EXPECT_EQ(requests[0].caption, "Q-TOF UI Initialization Error");
    EXPECT_EQ(requests[0].buttons, PromptButtons::OkCancel);
    const EditorThreadState& s = editor->shared();
    EXPECT_EQ(s.ParmIntNameArray[35], -1);
    EXPECT_EQ(s.ParmIntNameArray[36], indexOf("OctDC1"));
    EXPECT_EQ(s.ParmIntNameArray[285], indexOf("AcqHoldOffDelayTime"));
    EXPECT_NE(s.ActualIntNameArray[0], -1);
    EXPECT_TRUE(traced("Q-TOF UI Error - "));
    EXPECT_TRUE(traced("Beep"));
}

TEST_F(SlotTableTest, CancelAtTheFirstMissingSetpointStopsTheBuildAndFailsTheBinding) {
    bind(*editor);
    const auto actualsBefore = editor->shared().ActualIntNameArray;
    prompts.clear();
    driver->failSetpoint(24, "VCapChip", E_INVALIDARG);
    prompts.answer(PromptAnswer::Cancel);
    EXPECT_TRUE(
        FAILED(editor->SetDeviceDriver(static_cast<IBrolInstrumentComponent*>(driver.get()))));
    EXPECT_EQ(prompts.count(), 1u);
    const EditorThreadState& s = editor->shared();
    EXPECT_EQ(s.ParmIntNameArray[0], indexOf("VCapES"));
    for (int32_t slot = 1; slot < kSetpointSlotCount; ++slot)
        EXPECT_EQ(s.ParmIntNameArray[slot], -1) << slot;
    EXPECT_EQ(s.ActualIntNameArray, actualsBefore);
}

TEST_F(SlotTableTest, ASecondBindingResetsBothTables) {
    bind(*editor);
    EXPECT_EQ(editor->shared().ParmIntNameArray[266], indexOf("SheathGasTemp"));
    driver->failSetpoint(24, "SheathGasTemp", E_INVALIDARG);
    bind(*editor);
    EXPECT_EQ(editor->shared().ParmIntNameArray[266], -1);
    EXPECT_EQ(editor->shared().ParmIntNameArray[267], indexOf("SheathGasFlow"));
    EXPECT_EQ(prompts.count(), 1u);
}

TEST_F(SlotTableTest, WithoutTheThreeInterfacesTheBuildOnlyTraces) {
    EditorThreadState& s = editor->shared();
    s.ParmIntNameArray.fill(7);
    InitParmAndActualIntNameArrays(s);
    EXPECT_TRUE(traced("Error g_QvlMSSetpoints is Nothing"));
    EXPECT_EQ(s.ParmIntNameArray[0], 7);
    EXPECT_EQ(prompts.count(), 0u);
}

} // namespace
