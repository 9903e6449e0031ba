// The slot tables: bound to the real driver (no instrument link) with the
// real method object and the shipped configuration, every named slot holds
// the index the driver answers for its name; with a configuration that lacks
// names, each gives one warning whose answer decides whether the build goes
// on; against the driver double, whose names change between bindings, a
// second binding builds both tables anew.
#include <filesystem>

#include "editorTestSupport.h"
#include "methodAccess/slotTable.h"
#include "tempFolder.h"

namespace {

constexpr const char* kWarningText = "WARNING! qvlmsconfiguration.xml is out of sync!\r\n\r\n"
                                     "Click OK to Ignore, Cancel to Continue with error.";

class RealDriverSlotTest : public RealDriverTest {};

TEST_F(RealDriverSlotTest, EveryNamedSlotHoldsTheIndexTheDriverAnswersForItsName) {
    // The host makes its driver known before it creates the editor.
    startDriver();
    ComPtr<IQvlMSDataDependentExperiments> dde;
    driver.queryInterface(dde);
    ComPtr<IQvlMSActuals> actuals;
    driver.queryInterface(actuals);
    editor = makeEditor();
    bind(*editor);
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

// The real driver over a copy of the shipped configuration in which some
// setpoint names were withdrawn (renamed), as an out-of-date configuration
// file leaves them.
class OutOfDateConfigurationTest : public RealDriverTest {
  protected:
    // Each entry: the element ("Setpoint" or "Actual") and the name withdrawn.
    void startWithout(std::initializer_list<std::pair<const char*, const char*>> entries) {
        std::filesystem::copy(QTOF_CONFIG_DIR, install.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        const std::string file = install.file("qvlmsconfiguration.xml");
        std::string xml = readWholeFile(file);
        for (const auto& [element, name] : entries) {
            const std::string attribute = std::string("name=\"") + name + "\"";
            size_t at = xml.find(std::string("<") + element + " ");
            while (at != std::string::npos && xml.find(attribute, at) > xml.find('\n', at))
                at = xml.find(std::string("<") + element + " ", at + 1);
            ASSERT_NE(at, std::string::npos) << element << " " << name;
            at = xml.find(attribute, at);
            xml.replace(at, attribute.size(), std::string("name=\"") + name + "Withdrawn\"");
        }
        writeWholeFile(file, xml);
        startDriver();
        editor = makeEditor();
    }
    int32_t actualIndex(const char* name) {
        ComPtr<IQvlMSActuals> actuals;
        driver.queryInterface(actuals);
        int32_t index = -1;
        EXPECT_EQ(actuals->ActualIndex(Bstr(name), &index), S_OK) << name;
        return index;
    }

    TempFolder install;
    ScopedSetting installSetting{"QTOF_INSTALL_FOLDER", install.path().c_str()};
};

TEST_F(OutOfDateConfigurationTest, AMissingNameWarnsOnceAndOkGoesOnWithMinusOne) {
    startWithout({{"Setpoint", "Skim2"}});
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
    EXPECT_EQ(s.ActualIntNameArray[1], actualIndex(actualSlotName(1)));
    EXPECT_TRUE(traced("Q-TOF UI Error - "));
    EXPECT_TRUE(traced("Beep"));
}

TEST_F(OutOfDateConfigurationTest, CancelAtAMissingActualLeavesEveryActualSlotUnassigned) {
    // The actual "GasTemp" is the first the build looks up (the setpoint of that name stays).
    startWithout({{"Actual", "GasTemp"}});
    bind(*editor);
    EXPECT_EQ(prompts.count(), 1u);
    const EditorThreadState& s = editor->shared();
    EXPECT_EQ(s.ActualIntNameArray[0], -1);
    EXPECT_EQ(s.ActualIntNameArray[2], actualIndex(actualSlotName(2)));
    EXPECT_EQ(s.ParmIntNameArray[115], indexOf(setpointSlotName(115).name));
    prompts.clear();
    prompts.answer(PromptAnswer::Cancel);
    EXPECT_TRUE(FAILED(editor->SetDeviceDriver(component.get())));
    EXPECT_EQ(prompts.count(), 1u);
    // The setpoints before the actuals are found again; the actual table and
    // the setpoints after it start anew and stay unassigned.
    EXPECT_EQ(s.ParmIntNameArray[0], indexOf("VCapES"));
    for (int32_t slot = 0; slot < kActualSlotCount; ++slot)
        EXPECT_EQ(s.ActualIntNameArray[slot], -1) << slot;
    EXPECT_EQ(s.ParmIntNameArray[115], -1);
}

TEST_F(OutOfDateConfigurationTest, CancelAtTheFirstMissingSetpointStopsTheBuildAndFailsTheBinding) {
    startWithout({{"Setpoint", "VCapChip"}, {"Setpoint", "Skim2"}});
    // A first binding goes on past both names (one warning each)...
    bind(*editor);
    EXPECT_EQ(prompts.count(), 2u);
    const EditorThreadState& s = editor->shared();
    EXPECT_EQ(s.ParmIntNameArray[36], indexOf("OctDC1"));
    const auto actualsBefore = s.ActualIntNameArray;
    // ...a second one, cancelled at the first, leaves every later slot unassigned.
    prompts.clear();
    prompts.answer(PromptAnswer::Cancel);
    EXPECT_TRUE(FAILED(editor->SetDeviceDriver(component.get())));
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_EQ(s.ParmIntNameArray[0], indexOf("VCapES"));
    for (int32_t slot = 1; slot < kSetpointSlotCount; ++slot)
        EXPECT_EQ(s.ParmIntNameArray[slot], -1) << slot;
    EXPECT_EQ(s.ActualIntNameArray, actualsBefore);
}

class SlotTableTest : public EditorTest {
  protected:
    void SetUp() override {
        editor = makeEditor();
        prompts.clear();
    }
    ComPtr<UserControl1> editor;
};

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
