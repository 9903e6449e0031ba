// Binding, loading and saving against the recording page set and the
// recording driver double, for what the real driver cannot show: the host's
// binding without a driver, the exact arguments of the driver's save
// operation, a save whose result the driver reports as failed, saves that
// cannot start, and the binding without a host (realDriverTest.cpp binds,
// loads and saves through the real driver).
#include "classRegistry.h"
#include "editorTestSupport.h"
#include "tuneErrors.h"

namespace {

class BindingTest : public EditorTest {
  protected:
    void SetUp() override {
        editor = makeEditor();
        prompts.clear();
        pages->clearCalls();
    }
    ComPtr<UserControl1> editor;
    ComPtr<MethodAccessDouble> method = makeComObject<MethodAccessDouble>();
};

TEST_F(BindingTest, NoDriverOnAFreshControlShowsTheMessageAndFails) {
    EXPECT_TRUE(FAILED(editor->SetDeviceDriver(nullptr)));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"SetDeviceDriver:  pICIC is nothing"});
    EXPECT_TRUE(traced("pICIC is Nothing"));
    EXPECT_TRUE(traced("Q-TOFUI Error - Object variable or With block variable not set\t91"));
}

TEST_F(BindingTest, LoadingWithoutAMethodFailsWithMinusOneAndChangesNothing) {
    bind(*editor);
    pages->clearCalls();
    editor->shared().g_bApplyDirty = true;
    const HRESULT hr = editor->ReadFromSPIMOToUI(nullptr);
    EXPECT_EQ(vbErrorNumber(hr), -1);
    EXPECT_EQ(vbErrorFromCall(hr).description(), "ReadFromSPIMOToUI:  pICDA is nothing");
    EXPECT_TRUE(pages->calls.empty());
    EXPECT_TRUE(editor->shared().g_bApplyDirty);
    EXPECT_FALSE(editor->m_bReadingMethod);
}

TEST_F(BindingTest, SavingWritesEveryPageAndAsksTheDriverToSave) {
    bind(*editor);
    pages->clearCalls();
    RedrawCounter redraws(editor->form.get<GridModel>(grid::TimeSegments));
    ASSERT_EQ(editor->WriteUISPToSPIMO(method.get()), S_OK);
    EXPECT_EQ(pages->calls,
              (std::vector<std::string>{"WriteGeneralSetPoints", "WriteSourceSetPoints",
                                        "WriteTOFmode", "WriteAutoMSMSmode", "WriteTargetMSMS",
                                        "WriteCommonArea", "WriteRefMass", "WriteChromSetpoints"}));
    ASSERT_EQ(driver->operations.size(), 1u);
    const EditorDriverDouble::Operation& save = driver->operations[0];
    EXPECT_EQ(save.component, "R4801A");
    EXPECT_EQ(save.code, ACQO_SaveSetpoints);
    ASSERT_EQ(save.first.vt(), VT_UNKNOWN);
    EXPECT_EQ(save.first.punkVal(),
              static_cast<IUnknown*>(static_cast<IBrolDataAccess*>(method.get())));
    EXPECT_EQ(save.second, Variant(int32_t{442}));
    EXPECT_EQ(save.third, Variant(int16_t{0}));
    EXPECT_EQ(save.fourth, Variant(int16_t{0}));
    EXPECT_TRUE(traced(" objType should be 442 = 442"));
    EXPECT_EQ(redraws.count, 1);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(BindingTest, ASaveTheDriverRefusesIsShownAndLeavesTheApplyFlag) {
    bind(*editor);
    driver->saveResult = static_cast<int32_t>(E_FAIL);
    ASSERT_EQ(editor->WriteUISPToSPIMO(method.get()), S_OK);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Saving the values failed ACQO_SaveSetpoints HRESULT = " +
                                       std::to_string(static_cast<int32_t>(E_FAIL))});
    EXPECT_TRUE(editor->shared().g_bApplyDirty);
    EXPECT_TRUE(traced("Q-TOFUI Error - ACQO_SaveSetpoints HRESULT = -2147467259"));
}

TEST_F(BindingTest, SavesThatCannotStart) {
    bind(*editor);
    bindTimeSegments(*editor, 3);
    GridModel& segments = editor->form.get<GridModel>(grid::TimeSegments);
    const int timeColumn = segments.columnIndex(grid::kTimeColumn);
    struct Case {
        const char* what;
        bool invalidStartTime;
        Variant objType;
        size_t prompts;
    };
    const Case cases[] = {
        {"invalid start time", true, Variant("442"), 0},
        {"empty object type", false, Variant(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts.clear();
        pages->clearCalls();
        driver->operations.clear();
        editor->shared().g_bApplyDirty = true;
        segments.setCellBackColor(1, timeColumn, c.invalidStartTime ? kColorInvalid : kColorWindow);
        method->objType = c.objType;
        ASSERT_EQ(editor->WriteUISPToSPIMO(method.get()), S_OK);
        EXPECT_TRUE(pages->calls.empty());
        EXPECT_TRUE(driver->operations.empty());
        EXPECT_EQ(prompts.count(), c.prompts);
        if (c.prompts) {
            EXPECT_EQ(prompts.texts()[0], "Saving the values failed ");
        }
        EXPECT_TRUE(editor->shared().g_bApplyDirty);
    }
    prompts.clear();
    ASSERT_EQ(editor->WriteUISPToSPIMO(nullptr), S_OK);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Saving the values failed "});
    EXPECT_TRUE(traced("Q-TOFUI Error - pICDA is nothing"));
}

TEST_F(BindingTest, APageErrorDuringTheSaveIsShownNotRaised) {
    bind(*editor);
    pages->failWith("WriteTOFmode", VbError(13, "Type mismatch"));
    ASSERT_EQ(editor->WriteUISPToSPIMO(method.get()), S_OK);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Saving the values failed Type mismatch"});
    EXPECT_TRUE(traced("Error in WriteAllUItoDD - Error = 13 Desc = Type mismatch"));
    EXPECT_TRUE(driver->operations.empty());
}

TEST_F(BindingTest, UpdateAllUIBeforeABindingFails) {
    EXPECT_THROW(editor->UpdateAllUI(), VbError);
    EXPECT_TRUE(pages->calls.empty());
}

TEST_F(BindingTest, EnablingFollowsRunStateAndFastPolarityButNotWithoutTheRight) {
    bind(*editor);
    Form& form = editor->form;
    driver->set("FastPolarityEnabled", Variant::fromBool(true));
    editor->DisableEnableControls(false);
    EXPECT_FALSE(form.get<OptionButton>(ctl::optPositive).enabled());
    EXPECT_TRUE(form.get<OptionButton>(ctl::optCentroid).enabled());
    editor->DisableEnableControls(true);
    EXPECT_FALSE(form.get<OptionButton>(ctl::optCentroid).enabled());
    EXPECT_FALSE(form.get<CommandButton>(ctl::cmdDivertApplyNow).enabled());
    editor->bCanEditMethod = false;
    editor->DisableEnableControls(false);
    EXPECT_FALSE(form.get<OptionButton>(ctl::optCentroid).enabled());
    EXPECT_TRUE(traced("bCanEditMethod = False"));
}

// Counts the driver objects it makes (the double, under the driver's class id).
class CountingFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    explicit CountingFactory(ComPtr<EditorDriverDouble> made) : made_(std::move(made)) {}
    int created = 0;
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
        ++created;
        return static_cast<IBrolDataAccess*>(made_.get())->QueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

  private:
    ComPtr<EditorDriverDouble> made_;
};

TEST_F(BindingTest, WithoutAHostTheEditorCreatesTheDriverOnce) {
    auto factory = makeComObject<CountingFactory>(driver);
    ClassInfo info;
    info.clsid = CLSID_Marrowick;
    const ClassRegistry::Cookie cookie = ClassRegistry::instance().registerClass(info, factory);
    editor->SetZIDADeviceDriver();
    editor->SetZIDADeviceDriver();
    ClassRegistry::instance().revoke(cookie);
    EXPECT_EQ(factory->created, 1);
    EXPECT_TRUE(editor->shared().g_QvlMSSetpoints);
    EXPECT_FALSE(editor->m_DDNotifier);
    EXPECT_FALSE(editor->m_pInstrumentComponent);
    EXPECT_TRUE(pages->called("UpdateTimeUIFromDD"));
    EXPECT_TRUE(pages->called("UpdateChromSetpoints"));
    EXPECT_TRUE(traced("> SetDeviceDriver"));
    // The dirty flags are left as they were.
    EXPECT_FALSE(editor->shared().g_bApplyDirty);
}

} // namespace
