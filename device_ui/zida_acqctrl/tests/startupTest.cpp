// Start-up of the editor for each instrument type and polarity option set,
// the hidden developer tab and its chord, failing start-up steps, teardown
// and the key relay.
#include "editorTestSupport.h"

namespace {

using Options = std::vector<std::string>;

struct StartupCase {
    const char* type;
    Options options;
    const char* polarityCaption;
    bool fastPolarityShown;
    bool modeSelectorShown; // "Mode:", the three options, the MS/MS storage half
    bool collisionEnergyRowShown;
    const char* refNebulizerCall; // null: not called
};

class StartupTest : public EditorTest {};

TEST_F(StartupTest, InstrumentTypeAndPolarityOptionsShapeTheForm) {
    const Options scanAndSeg{"4Ghz", "Polarity (seg)", "Polarity (scan)"};
    const Options segOnly{"4Ghz", "Polarity (seg)"};
    const Options none{"4Ghz"};
    const StartupCase cases[] = {
        {"ZIRI", scanAndSeg, "Ion Polarity (Seg)", true, true, true,
         "ShowRefNebulizerFields(True)"},
        {"ZIRI", segOnly, "Ion Polarity (Scan)", false, true, true, "ShowRefNebulizerFields(True)"},
        {"ZIRI", none, "Ion Polarity", false, true, true, "ShowRefNebulizerFields(True)"},
        {"TOF", scanAndSeg, "Ion Polarity (Seg)", true, false, false,
         "ShowRefNebulizerFields(False)"},
        {"TOF", segOnly, "Ion Polarity (Scan)", false, false, false,
         "ShowRefNebulizerFields(False)"},
        {"TOF", {"HalvikTOF"}, "Ion Polarity", false, false, false, "ShowRefNebulizerFields(True)"},
        {"QQQ", scanAndSeg, "Ion Polarity (Seg)", true, true, true, nullptr},
        {"QQQ", none, "Ion Polarity", false, true, true, nullptr},
    };
    for (const StartupCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.polarityCaption);
        ScopedSetting type("QTOF_INSTRUMENT_TYPE", c.type);
        driver->msOptions = c.options;
        pages->clearCalls();
        ComPtr<UserControl1> editor = makeEditor();
        EditorForm& form = editor->form;
        EXPECT_EQ(form.control(ctl::fraIonPolarity).caption, c.polarityCaption);
        EXPECT_EQ(form.control(ctl::chkFastPolarity).visible, c.fastPolarityShown);
        for (const char* name : {ctl::lblMode, ctl::lineMode, ctl::optMS, ctl::optTargeted,
                                 ctl::optAuto, ctl::lblStorageMSMS, ctl::lblAbsThreshold,
                                 ctl::lblRelThreshold, ctl::txtAbsThresholdMSMS,
                                 ctl::txtRelThresholdMSMS, ctl::lineStorage1, ctl::lineStorage2})
            EXPECT_EQ(form.control(name).visible, c.modeSelectorShown) << name;
        EXPECT_EQ(form.control(ctl::optAuto).enabled, c.modeSelectorShown);
        for (const char* name :
             {ctl::lblCollisionEnergy, ctl::txtCollisionEnergy, ctl::lblCollisionEnergyUnit})
            EXPECT_EQ(form.control(name).visible, c.collisionEnergyRowShown) << name;
        if (c.refNebulizerCall)
            EXPECT_TRUE(pages->called(c.refNebulizerCall));
        else
            EXPECT_FALSE(pages->called("ShowRefNebulizerFields(True)") ||
                         pages->called("ShowRefNebulizerFields(False)"));
        EXPECT_EQ(form.tabs(ctl::tabMode).selected, 1);
        EXPECT_FALSE(form.tabs(ctl::tabMain).visible[kDeveloperTab - 1]);
        EXPECT_EQ(editor->m_bPolarityScanOption, c.fastPolarityShown);
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    }
}

TEST_F(StartupTest, StartUpBuildsTheGridsBindsTheTablesAndLeavesTheMethodClean) {
    ComPtr<UserControl1> editor = makeEditor();
    const std::vector<std::string> expected = {
        "ResetChargeStateLists",
        "InitializeSSUltraGrid1_AutoMSMS",
        "InitializeSSUltraGrid1_TargetMSMS",
        "InitializeSSUltraGrid1_CE2",
        "InitializeSSUltraGrid1_TargetCE2",
        "InitializeSSUltraGrid_InExMassList",
        "InitializeSSUltraGrid_ReferenceMass",
        "InitializeSSUltraGrid_DEParams",
        "InitializeSSUltraGrid1_AutoFixedCEs",
        "InitializeSSUltraGrid1_TargetFixedCEs",
        "InitializeSSUltraGrid1_SlopeOffsets(SSUltraGrid1_AutoSlopeOffsets)",
        "InitializeSSUltraGrid1_SlopeOffsets(SSUltraGrid1_TargetSlopeOffsets)",
        "InitializeSSUltraGrid_TimeSegments",
        "ShowRefNebulizerFields(True)",
        "init_CE2Plot",
        "OptCE2_Click(0)",
        "TargetOptCE2_Click(0)"};
    EXPECT_EQ(pages->calls, expected);
    EditorForm& form = editor->form;
    EXPECT_FALSE(form.grid(grid::CE2).enabled);
    EXPECT_FALSE(form.grid(grid::TargetCE2).enabled);
    ASSERT_TRUE(form.grid(grid::InExMassList).data);
    EXPECT_EQ(form.grid(grid::InExMassList).data->field(1).name, "End m/z");
    EXPECT_TRUE(form.grid(grid::InExMassList).data->isOpen());
    EXPECT_EQ(form.grid(grid::InExMassList).data->lockType(), adLockOptimistic);
    ASSERT_TRUE(form.grid(grid::CE2).data && form.grid(grid::TargetCE2).data);
    EXPECT_NE(form.grid(grid::CE2).data, form.grid(grid::TargetCE2).data);
    EXPECT_EQ(form.grid(grid::ReferenceMass).data->field(0).type, adBoolean);
    EXPECT_EQ(form.control(ctl::comboAutoDefIsoWidth).items,
              (std::vector<std::string>{"Wide (~9 m/z)", "Medium (~4 m/z)", "Narrow (~1.3 m/z)"}));
    EXPECT_EQ(form.control(ctl::comboTargetDefIsoWidth).text, "Medium (~4 m/z)");
    EXPECT_EQ(form.control(ctl::comboMultimodeSource).text, "ESI");
    EXPECT_EQ(editor->m_dAutoDefDeltaMass, 5.0);
    EXPECT_EQ(editor->m_lTargetDefCharge, 1);
    EXPECT_FALSE(editor->m_LastTextFileFolder.empty());
    // GetRecordSet marked the method changed; the last step clears it again.
    EXPECT_FALSE(editor->shared().g_bApplyDirty);
    EXPECT_FALSE(editor->shared().g_bSaveDirty);
    EXPECT_TRUE(traced("vavode_Acq"));
    EXPECT_TRUE(traced("UserControl_Initialize"));
}

TEST_F(StartupTest, AFailingStepIsTracedShownAndSkipped) {
    pages->failWith("InitializeSSUltraGrid1_CE2", VbError(1004, "grid layout failed"));
    ComPtr<UserControl1> editor = makeEditor();
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{"grid layout failed"}));
    EXPECT_TRUE(traced("Q-TOFUI Error - grid layout failed\t1004"));
    // The rest of that step is skipped, the later steps run.
    EXPECT_FALSE(pages->called("InitializeSSUltraGrid1_TargetCE2"));
    EXPECT_TRUE(pages->called("init_CE2Plot"));
    EXPECT_FALSE(editor->form.tabs(ctl::tabMain).visible[kDeveloperTab - 1]);
}

TEST_F(StartupTest, WithoutADriverTheOptionStepsFailAndStartUpGoesOn) {
    registration.reset();
    ComPtr<UserControl1> editor = makeEditor();
    // Steps 6 and 7 each ask for the options and fail.
    EXPECT_EQ(prompts.count(), 2u);
    EXPECT_TRUE(traced("p_objIM Is Nothing") || traced("Q-TOFUI Error - Object variable"));
    EXPECT_FALSE(editor->m_bPolarityScanOption);
    EXPECT_TRUE(pages->called("TargetOptCE2_Click(0)"));
}

TEST_F(StartupTest, TheDeveloperChordShowsAndHidesTheDeveloperTab) {
    ComPtr<UserControl1> editor = makeEditor();
    TabStripModel& main = editor->form.tabs(ctl::tabMain);
    main.selected = 3;
    for (int16_t shift : std::initializer_list<int16_t>{
             0, kShiftMask, kCtrlMask, kAltMask, int16_t(kShiftMask | kCtrlMask),
             int16_t(kCtrlMask | kAltMask), int16_t(kShiftMask | kAltMask)}) {
        editor->StatusLabel_MouseUp(ctl::lblLCStream, shift);
        EXPECT_FALSE(main.visible[kDeveloperTab - 1]) << shift;
        EXPECT_EQ(main.selected, 3) << shift;
    }
    editor->StatusLabel_MouseUp(ctl::lblLCStream, kDeveloperChord);
    EXPECT_TRUE(main.visible[kDeveloperTab - 1]);
    EXPECT_EQ(main.selected, kDeveloperTab);
    editor->StatusFrame_MouseUp(ctl::fraLCStream, kShiftMask);
    EXPECT_TRUE(main.visible[kDeveloperTab - 1]);
    editor->StatusFrame_MouseUp(ctl::fraLCStream, kDeveloperChord);
    EXPECT_FALSE(main.visible[kDeveloperTab - 1]);
    EXPECT_EQ(main.selected, kGeneralTab);
}

TEST_F(StartupTest, KeyPressesReachTheHostWhichMayChangeTheKey) {
    ComPtr<UserControl1> editor = makeEditor();
    std::vector<int16_t> seen;
    editor->OnKeyPress.push_back([&](int16_t& key) {
        seen.push_back(key);
        key = 0;
    });
    int16_t key = 'a';
    editor->UserControl_KeyPress(key);
    EXPECT_EQ(seen, std::vector<int16_t>{'a'});
    EXPECT_EQ(key, 0);
    editor->OnKeyPress.push_back([](int16_t&) { throw VbError(5, "bad key"); });
    editor->UserControl_KeyPress(key);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Error in UserControl_KeyPress - bad key"});
    EXPECT_TRUE(traced("Error in UserControl_KeyPress - 5 - bad key"));
}

TEST_F(StartupTest, AfterTeardownWriteAllUItoDDWritesNothingAndReportsNothing) {
    ComPtr<UserControl1> editor = makeEditor();
    bind(*editor);
    editor->UserControl_Terminate();
    pages->clearCalls();
    EXPECT_NO_THROW(editor->WriteAllUItoDD());
    EXPECT_TRUE(pages->calls.empty());
    EXPECT_FALSE(editor->shared().g_QvlMSSetpoints);
    EXPECT_FALSE(editor->m_DDNotifier);
    EXPECT_FALSE(editor->form.grid(grid::ReferenceMass).data);
}

} // namespace
