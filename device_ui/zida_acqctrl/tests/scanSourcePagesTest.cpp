// The MS block, the reference-mass page, the ion source with the Source
// tab's layout and the General page of the editor's own page set, driven
// over the recording driver double (a Q-TOF with every MS option the pages
// ask for, and a TOF without them) and over the real driver and method
// object, online and offline. The routines of other pages record their calls.
#include <locale>

#include "editorTestSupport.h"
#include "methodAccess/pageAccess.h"
#include "scanPages/scanSourceControls.h"
#include "shell/AcqPages.h"

namespace {

// The editor's page set with the other blocks' routines recorded.
class RecordingAcqPages : public AcqPages {
  public:
    using AcqPages::AcqPages;
    std::vector<std::string> calls;
    std::map<std::string, bool> answers;
    size_t count(const std::string& call) const {
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
    void UpdateRefMassTable(int32_t negative) override {
        calls.push_back("UpdateRefMassTable(" + std::to_string(negative) + ")");
        AcqPages::UpdateRefMassTable(negative);
    }
    // The source page's and the segment tables' routines run and are recorded.
    void UpdateUISourceSetPoints() override {
        calls.push_back("UpdateUISourceSetPoints");
        AcqPages::UpdateUISourceSetPoints();
    }
    bool CommonArea_IsValid() override {
        calls.push_back("CommonArea_IsValid");
        return AcqPages::CommonArea_IsValid();
    }
    void UpdateTimeAndScanSegmentTables(bool selectFirstRows) override {
        calls.push_back(std::string("UpdateTimeAndScanSegmentTables(") +
                        (selectFirstRows ? "True" : "False") + ")");
        AcqPages::UpdateTimeAndScanSegmentTables(selectFirstRows);
    }

  protected:
    void routine(const std::string& call) override { calls.push_back(call); }
    // The scan-rate and mass-range block's routines, recorded only.
    bool CalcForScanRateScanRangeAndNumTransients(int32_t kind, int16_t changedIndex) override {
        return validity("CalcForScanRateScanRangeAndNumTransients(" + std::to_string(kind) + "," +
                        std::to_string(changedIndex) + ")");
    }
    void CalculateCycleTime() override { routine("CalculateCycleTime"); }
    void update_ScanRange(int32_t kind) override {
        routine("update_ScanRange(" + std::to_string(kind) + ")");
    }
    void write_ScanRange(int32_t kind) override {
        routine("write_ScanRange(" + std::to_string(kind) + ")");
    }
    bool AcqAutoTab_IsValid() override { return validity("AcqAutoTab_IsValid"); }
    bool validity(const std::string& check) override {
        calls.push_back(check);
        const auto found = answers.find(check);
        return found == answers.end() || found->second;
    }
};

UserControl1::PagesFactory recordingAcqPages(RecordingAcqPages*& made) {
    return [&made](UserControl1& control) {
        auto pages = std::make_shared<RecordingAcqPages>(control);
        made = pages.get();
        return pages;
    };
}

const std::vector<std::string> kAllOptions = {"1Ghz",           "2Ghz",
                                              "4Ghz",           "Polarity (seg)",
                                              "Polarity (scan)", "VortalineTechnology",
                                              "HalvikTOF",      "IonFunnel"};

std::string sourceName(const char* member, int row) {
    return controlArrayName(member, row);
}

class PagesTest : public EditorTest {
  protected:
    explicit PagesTest(const char* type = "ZIRI") : EditorTest(type) {}

    void start(std::vector<std::string> options = kAllOptions) {
        driver->msOptions = std::move(options);
        editor.reset(); // the instrument's answers are cached for the editors of the thread
        editor = makeComObject<UserControl1>(recordingAcqPages(acq));
        bind(*editor);
        prompts.clear();
        acq->calls.clear();
    }
    Form& form() { return editor->form; }
    TextBox& box(const std::string& name) { return form().get<TextBox>(name); }
    bool dirty() const { return editor->shared().g_bApplyDirty && editor->shared().g_bSaveDirty; }
    void clearDirty() {
        editor->shared().g_bApplyDirty = false;
        editor->shared().g_bSaveDirty = false;
    }
    size_t puts(const std::string& name) {
        return driver->callCount("IQvlMSSetpoints.46(" + std::to_string(indexOf(name)) + ",");
    }
    size_t allPuts() { return driver->callCount("IQvlMSSetpoints.46("); }
    Variant value(const std::string& name, int32_t ts = 0, int32_t ss = 0) {
        Variant out;
        EXPECT_EQ(driver->get_SetpointValue(indexOf(name), ts, ss, &out), S_OK);
        return out;
    }
    bool rowShown(int row) { return form().get<Control>(sourceName(ctl::kSourceBox, row)).visible(); }
    std::vector<int> shownRows(std::initializer_list<int> rows) {
        std::vector<int> shown;
        for (int row : rows)
            if (rowShown(row))
                shown.push_back(row);
        return shown;
    }
    int selectedTab() { return form().get<TabStrip>(ctl::tabMain).selectedTab(); }

    ComPtr<UserControl1> editor;
    RecordingAcqPages* acq = nullptr;
};

class TofPagesTest : public PagesTest {
  protected:
    TofPagesTest() : PagesTest("TOF") {}
};

// ---- MS block

TEST_F(PagesTest, MSBlockTypingRecomputesTheBlockButTheTransientsBoxChangesNothing) {
    start();
    clearDirty();
    box(ctl::txtTransients).setText("1234");
    EXPECT_EQ(acq->calls, std::vector<std::string>{});
    EXPECT_FALSE(dirty());
    box(ctl::txtRate).setText("3");
    box(ctl::txtTime).setText("250");
    EXPECT_EQ(acq->calls, (std::vector<std::string>{"CalcForScanRateScanRangeAndNumTransients(0,2)",
                                                    "CalcForScanRateScanRangeAndNumTransients(0,4)"}));
    EXPECT_TRUE(dirty());
    // While the host loads a method nothing is recomputed or marked.
    clearDirty();
    editor->m_bReadingMethod = true;
    box(ctl::txtRate).setText("4");
    EXPECT_FALSE(dirty());
}

TEST_F(PagesTest, WriteTOFmodeWritesNothingForAnotherExperimentType) {
    start();
    driver->set("MSMSMode", Variant(int16_t{2}));
    box(ctl::txtTransients).setText("500");
    box(ctl::txtRate).setText("2");
    const size_t before = allPuts();
    acq->WriteTOFmode();
    EXPECT_EQ(allPuts(), before);
    EXPECT_TRUE(traced("Current mode is not TOF"));
    EXPECT_FALSE(acq->count("write_ScanRange(0)"));
}

TEST_F(PagesTest, RateWritersWriteTransientsOnlyWithANumericRate) {
    start();
    struct Case {
        const char* transients;
        const char* rate;
        bool raises;
        bool writes;
    } cases[] = {{"", "2", false, false},
                 {"abc", "2", false, false},
                 {"800", "", true, false},
                 {"800", "fast", true, false},
                 {"800", "2.5", false, true}};
    const std::string transients = "numTrans";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transients) + "/" + c.rate);
        for (bool survey : {false, true}) {
            box(survey ? ctl::txtAutoSurveyTransients : ctl::txtTransients).setText(c.transients);
            box(survey ? ctl::txtAutoSurveyRate : ctl::txtRate).setText(c.rate);
            const size_t before = allPuts();
            bool raised = false;
            try {
                survey ? acq->SetScanRate_SurveyScan() : acq->SetScanRate_TOF();
            } catch (const VbError& error) {
                raised = true;
                EXPECT_EQ(error.number(), kVbErrorTypeMismatch);
            }
            EXPECT_EQ(raised, c.raises);
            EXPECT_EQ(allPuts() - before, c.writes ? 2u : 0u);
        }
    }
    EXPECT_EQ(value("AcquisitionRateMS").dblVal(), 2.5);
    EXPECT_EQ(value(transients).dblVal(), 800);
}

TEST_F(PagesTest, AcquisitionTabChecksOnlyTheSelectedExperimentType) {
    start();
    form().get<OptionButton>(ctl::optAuto).setValue(true);
    acq->answers["AcqAutoTab_IsValid"] = false;
    form().get<TabStrip>(ctl::tabMain).selectTab(1);
    acq->calls.clear();
    EXPECT_FALSE(acq->AcqTab_IsValid());
    EXPECT_EQ(selectedTab(), 3);
    EXPECT_EQ(acq->calls, std::vector<std::string>{"AcqAutoTab_IsValid"});
    form().get<OptionButton>(ctl::optMS).setValue(true);
    acq->calls.clear();
    EXPECT_TRUE(acq->AcqTab_IsValid());
    EXPECT_EQ(acq->calls,
              std::vector<std::string>{"CalcForScanRateScanRangeAndNumTransients(0,2)"});
}

TEST_F(PagesTest, TargetedSurveyBlockShowsAMaxTimeItDoesNotUse) {
    start();
    const auto dde = [&](const char* name) { return pages::setpointIndex(editor->shared(), name); };
    ASSERT_EQ(driver->put_DDEValues(0, dde("TargetMSFreq"), Variant(7.0)), S_OK);
    ASSERT_EQ(driver->put_DDEValues(0, dde("TargetMSFreqEnabled"), Variant::fromBool(false)),
              S_OK);
    driver->set("AcquisitionRateMS", Variant(4.0));
    acq->UpdateUIMSScan();
    EXPECT_EQ(box(ctl::txtTargetMaxTimeMS1).text(), "7");
    EXPECT_FALSE(box(ctl::txtTargetMaxTimeMS1).enabled());
    EXPECT_EQ(box(ctl::txtTargetSurveyRate).text(), "4");
    EXPECT_TRUE(acq->count("update_ScanRange(3)"));
}

// ---- ion source

TEST_F(PagesTest, IonSourceComboListsTheSourcesOfTheInstrument) {
    for (bool vortaline : {true, false}) {
        SCOPED_TRACE(vortaline);
        std::vector<std::string> options = {"Polarity (scan)"};
        if (vortaline)
            options.push_back("VortalineTechnology");
        start(options);
        editor->shared().optionCacheMarker.clear();
        acq->InitIonSourceNames();
        const ComboBox& combo = form().get<ComboBox>(ctl::comboIonSource);
        std::vector<int32_t> codes;
        for (int i = 0; i < combo.listCount(); ++i)
            codes.push_back(combo.itemData(i));
        const std::vector<int32_t> expected =
            vortaline ? std::vector<int32_t>{0, 5, 9, 11, 1, 7, 8, 4, 2, 6, 3, 10}
                      : std::vector<int32_t>{0, 5, 1, 7, 8, 4, 2, 6, 3, 10};
        EXPECT_EQ(codes, expected);
        EXPECT_EQ(combo.list(0), "ESI");
        acq->SetIonSource(7);
        const std::vector<int> apci = shownRows({1, 3, 5});
        acq->SetIonSource(9);
        EXPECT_EQ(acq->GetSelectedIonSource(), vortaline ? 9 : -1);
        if (!vortaline) {
            EXPECT_EQ(shownRows({1, 3, 5}), apci); // the layout stays
        }
    }
}

TEST_F(PagesTest, IonSourceLaysOutTheSourceTab) {
    start();
    const auto rows = [&] { return shownRows({1, 3, 5, 10, 11, 12, 13}); };
    struct Case {
        int32_t source;
        std::vector<int> rows;
        bool lamp, modes;
    } cases[] = {{0, {3}, false, false},       {1, {}, false, false},
                 {7, {1, 3, 5}, false, false}, {8, {1, 3}, true, false},
                 {9, {3, 11, 12, 13}, false, false}, {10, {5}, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        acq->SetIonSource(c.source);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(form().get<Control>(ctl::chkAPPIUVLamp).visible(), c.lamp);
        EXPECT_EQ(form().get<Control>(ctl::fraMMSource).visible(), c.modes);
    }
    acq->SetIonSource(9);
    EXPECT_EQ(form().get<Frame>(ctl::fraSource1).caption(), "VRQ ESI (Seg)");
    EXPECT_EQ(form().get<Frame>(ctl::fraSource2).caption(), "VRQ ESI (Expt)");
    EXPECT_EQ(form().get<Label>(ctl::lblIonSource).caption(), "VRQ ESI");

    // Multimode with its sub-modes: the selection reads the method's sub-mode.
    ComboBox& modes = form().get<ComboBox>(ctl::comboMultimodeSource);
    driver->set("MultimodeSource", Variant(int16_t(1)));
    acq->SetIonSource(4);
    EXPECT_EQ(modes.text(), "APCI");
    EXPECT_TRUE(form().get<Control>(ctl::fraMMSource).visible());
    EXPECT_EQ(rows(), (std::vector<int>{1, 3, 5}));
    modes.setText("ESI");
    EXPECT_EQ(rows(), (std::vector<int>{1, 3, 10}));

    // APCI in negative polarity: the Corona caption of the negative setpoint.
    form().get<OptionButton>(ctl::optNegative).setValue(true);
    acq->SetIonSource(7);
    EXPECT_EQ(form().get<Label>(sourceName(ctl::kSourceCaption, 5)).caption(), "Corona (neg)");
}

TEST_F(PagesTest, StartUpLaysOutTheESISubModeWithoutAnErrorBeforeTheBinding) {
    // The start-up's "ESI" in the sub-mode combo runs its Click before any driver is bound.
    editor = makeComObject<UserControl1>(recordingAcqPages(acq));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(form().get<ComboBox>(ctl::comboMultimodeSource).text(), "ESI");
    EXPECT_EQ(shownRows({1, 3, 5, 10}), (std::vector<int>{1, 3, 10}));
}

TEST_F(PagesTest, ReselectingASourceLaysOutAndReadsAgain) {
    start();
    acq->SetIonSource(7);
    acq->calls.clear();
    clearDirty();
    acq->SetIonSource(7);
    EXPECT_EQ(acq->count("UpdateUISourceSetPoints"), 1u);
    EXPECT_EQ(acq->count("CommonArea_IsValid"), 1u);
    EXPECT_TRUE(dirty());
    // The operator's choice runs the same handling once.
    acq->calls.clear();
    form().get<ComboBox>(ctl::comboIonSource).setListIndex(0);
    EXPECT_EQ(acq->count("UpdateUISourceSetPoints"), 1u);
}

TEST_F(PagesTest, CapillaryParameterOfEverySource) {
    start();
    const std::pair<int32_t, const char*> table[] = {
        {-1, "VCapES"},       {0, "VCapES"},      {1, "VCapChip"},      {2, "VCapMicroES"},
        {3, "VCapMALDI"},     {4, "VCapMultimode"}, {5, "VCapES"},      {6, "VCapMicroES"},
        {7, "VCapAPCI"},      {8, "VCapAPPI"},    {9, "VCapXESI"},      {10, "VCapGCAPCI"},
        {11, "VCapXESI"}};
    for (const auto& [source, name] : table)
        EXPECT_EQ(acq->GetVCapParmIndex(source), indexOf(name)) << source;
}

TEST_F(PagesTest, SourceLabelsComeFromTheDriverAndTheIonFunnelDisablesTheSkimmer) {
    start();
    Bstr corona;
    ASSERT_EQ(driver->SetpointLabel(indexOf("CoronaPositive"), &corona), S_OK);
    EXPECT_EQ(form().get<Label>(sourceName(ctl::kSourceCaption, 5)).caption(), corona.str());
    EXPECT_NE(form().get<Label>(sourceName(ctl::kSourceCaption, 13)).caption().find(" (Expt)"),
              std::string::npos);
    EXPECT_FALSE(box(sourceName(ctl::kSourceBox, 7)).enabled());
    EXPECT_TRUE(box(sourceName(ctl::kSourceBox, 6)).enabled());
}

TEST_F(PagesTest, RefNebulizerFollowsDualSourcesOnAQTOF) {
    start();
    const auto shown = [&] { return box(controlArrayName(ctl::txtRefMass, 5)).visible(); };
    acq->SetIonSource(5);
    EXPECT_TRUE(shown());
    acq->SetIonSource(0);
    EXPECT_FALSE(shown());
}

TEST_F(TofPagesTest, RefNebulizerNeedsTheHalvikOptionOnATOF) {
    for (bool halvik : {false, true}) {
        SCOPED_TRACE(halvik);
        std::vector<std::string> options = {"4Ghz"};
        if (halvik)
            options.push_back("HalvikTOF");
        start(options);
        acq->SetIonSource(5);
        EXPECT_EQ(box(controlArrayName(ctl::txtRefMass, 5)).visible(), halvik);
    }
}

// ---- General page

TEST_F(PagesTest, GeneralCaptionsComeFromTheUnitTextsAndStatusLabelsKeepTheirs) {
    driver->unitTexts["Polarity"] = "1=Neg (-),0=Pos (+)";
    driver->unitTexts["StorageMode"] = "0=Nothing,1=Prof.,2=Cent.,3=All";
    driver->unitTexts["DivertValve"] = "0=Drain,1=Spectrometer";
    start();
    OptionGroup& polarity = form().getOptionGroup(ctl::grpPolarity);
    EXPECT_EQ(polarity.option(0).caption(), "Pos (+)");
    EXPECT_EQ(polarity.option(1).caption(), "Neg (-)");
    EXPECT_EQ(form().get<OptionButton>(ctl::optCentroid).caption(), "Cent.");
    EXPECT_EQ(form().get<OptionButton>(ctl::optToMS).caption(), "Spectrometer");
    const std::vector<std::string> models = {"Peptides", "Common Organic Molecules", "Unbiased"};
    ComboBox& list = form().get<ComboBox>(ctl::lstIsotopeModel);
    ASSERT_EQ(list.listCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.list(i), models[i]);

    const std::pair<const char*, const char*> statuses[] = {
        {ctl::optNegative, "Negative"}, {ctl::optPositive, "Positive"}};
    for (const auto& [option, text] : statuses) {
        form().get<OptionButton>(option).setValue(true);
        EXPECT_EQ(form().get<Label>(ctl::lblIonPolarity).caption(), text);
    }
    const char* storage[] = {"None", "Profile", "Centroid", "Both"};
    for (int i : {3, 2, 1, 0}) {
        form().getOptionGroup(ctl::grpStorage).select(i);
        EXPECT_EQ(form().get<Label>(ctl::lblDataStorage).caption(), storage[i]);
    }
    form().get<OptionButton>(ctl::optWaste).setValue(true);
    EXPECT_EQ(form().get<Label>(ctl::lblLCStream).caption(), "Waste");
    form().get<OptionButton>(ctl::optToMS).setValue(true);
    EXPECT_EQ(form().get<Label>(ctl::lblLCStream).caption(), "MS");
}

TEST_F(PagesTest, AUnitTextThatDoesNotNameItsOptionsFailsTheBinding) {
    for (const char* units : {"0=Positive", "0=Positive,1Negative"}) {
        SCOPED_TRACE(units);
        driver->unitTexts["Polarity"] = units;
        editor.reset();
        editor = makeComObject<UserControl1>(recordingAcqPages(acq));
        EXPECT_NE(editor->SetDeviceDriver(static_cast<IBrolInstrumentComponent*>(driver.get())),
                  S_OK);
        try {
            acq->InitUIGeneralLabels();
            ADD_FAILURE() << "no error";
        } catch (const VbError& error) {
            EXPECT_EQ(error.number(), 9);
        }
    }
}

TEST_F(PagesTest, FastPolarityToggleRebuildsTheSegmentTablesOnce) {
    start();
    bindTimeSegments(*editor, 1);
    CheckBox& fast = form().get<CheckBox>(ctl::chkFastPolarity);
    fast.setChecked(true);
    acq->calls.clear();
    acq->WriteGeneralSetPoints();
    EXPECT_EQ(acq->count("UpdateTimeAndScanSegmentTables(False)"), 1u);
    EXPECT_TRUE(value("FastPolarityEnabled").boolVal());
    acq->WriteGeneralSetPoints();
    EXPECT_EQ(acq->count("UpdateTimeAndScanSegmentTables(False)"), 1u);
    fast.setChecked(false);
    acq->WriteGeneralSetPoints();
    EXPECT_EQ(acq->count("UpdateTimeAndScanSegmentTables(False)"), 2u);
}

TEST_F(PagesTest, FastPolarityWritesThePolarityOnlyWithTwoExperiments) {
    start();
    driver->set("FastPolarityEnabled", Variant::fromBool(true));
    form().get<CheckBox>(ctl::chkFastPolarity).setChecked(true);
    for (int experiments : {1, 2, 3}) {
        SCOPED_TRACE(experiments);
        auto table = std::make_shared<Recordset>();
        ASSERT_EQ(table->appendField("Expt", adInteger), S_OK);
        ASSERT_EQ(table->open(), S_OK);
        for (int i = 0; i < experiments; ++i) {
            table->addNew();
            table->setValue("Expt", Variant(int32_t(i + 1)));
            table->update();
        }
        form().get<GridModel>(grid::ScanSegments).setDataSource(table);
        const size_t before = puts("Polarity");
        acq->WriteGeneralSetPoints();
        EXPECT_EQ(puts("Polarity") - before, experiments == 2 ? 1u : 0u);
    }
}

TEST_F(PagesTest, FastPolarityAgainstTheTuneMakesThePageInvalid) {
    start();
    editor->UpdateAllUI();
    CheckBox& fast = form().get<CheckBox>(ctl::chkFastPolarity);
    for (bool visible : {true, false}) {
        SCOPED_TRACE(visible);
        fast.setVisible(visible);
        driver->set("FastPolarityTuneEnabled", Variant::fromBool(false));
        fast.setChecked(true);
        EXPECT_EQ(fast.backColor(), kColorInvalid);
        form().get<TabStrip>(ctl::tabMain).selectTab(4);
        EXPECT_FALSE(acq->GeneralTab_IsValid());
        EXPECT_EQ(selectedTab(), 1);
        EXPECT_EQ(fast.backColor(), kColorInvalid);
        driver->set("FastPolarityTuneEnabled", Variant::fromBool(true));
        EXPECT_TRUE(acq->GeneralTab_IsValid());
        EXPECT_NE(fast.backColor(), kColorInvalid);
        fast.setChecked(false);
    }
}

TEST_F(PagesTest, UncheckingFastPolarityWarnsWhileTheMethodHasItOn) {
    start();
    CheckBox& fast = form().get<CheckBox>(ctl::chkFastPolarity);
    for (bool methodOn : {true, false}) {
        SCOPED_TRACE(methodOn);
        driver->set("FastPolarityEnabled", Variant::fromBool(methodOn));
        fast.setChecked(true);
        prompts.clear();
        fast.setChecked(false);
        ASSERT_EQ(prompts.count(), methodOn ? 1u : 0u);
        if (methodOn) {
            EXPECT_EQ(prompts.requests()[0].caption, "Warning");
            EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Information);
            EXPECT_EQ(prompts.texts()[0],
                      "Fast Polarity Switching mode is OFF.\r\n\r\nPlease remember to delete "
                      "unnecessary experiments in each time segment.");
        }
    }
}

TEST_F(PagesTest, FastPolarityOnAQTOFFallsBackToMS) {
    start();
    form().get<OptionButton>(ctl::optAuto).setValue(true);
    form().get<CheckBox>(ctl::chkFastPolarity).setChecked(true);
    EXPECT_TRUE(form().get<OptionButton>(ctl::optMS).value());
    EXPECT_FALSE(form().get<OptionButton>(ctl::optAuto).enabled());
    EXPECT_FALSE(form().get<OptionButton>(ctl::optPositive).enabled());
    EXPECT_TRUE(acq->count("EnableScanSegMenuItems(False)"));
}

TEST_F(TofPagesTest, FastPolarityOnATOFLeavesTheExperimentTypes) {
    start();
    form().get<OptionButton>(ctl::optAuto).setValue(true);
    form().get<CheckBox>(ctl::chkFastPolarity).setChecked(true);
    EXPECT_TRUE(form().get<OptionButton>(ctl::optAuto).value());
}

TEST_F(PagesTest, ThresholdsAreWrittenWhenNumericAndCheckedAgainstTheLimits) {
    start();
    driver->set("CenThrshldAbs", Variant(200.0));
    for (const char* text : {"", "lots"}) {
        box(ctl::txtAbsThreshold).setText(text);
        acq->WriteGeneralSetPoints();
        EXPECT_EQ(value("CenThrshldAbs").dblVal(), 200.0) << text;
    }
    // Out of its limits: written, but the page refuses it, painting only the first failing box.
    box(ctl::txtAbsThreshold).setText("-5");
    box(ctl::txtRelThreshold).setText("-5");
    acq->WriteGeneralSetPoints();
    EXPECT_EQ(value("CenThrshldAbs").dblVal(), -5.0);
    box(ctl::txtRelThreshold).setBackColor(kColorWindow);
    EXPECT_FALSE(acq->GeneralTab_IsValid());
    EXPECT_EQ(box(ctl::txtAbsThreshold).backColor(), kColorInvalid);
    EXPECT_EQ(box(ctl::txtRelThreshold).backColor(), kColorWindow);
    EXPECT_EQ(selectedTab(), 1);
}

TEST_F(PagesTest, ApplyNowToMSLeavesBottleBFirst) {
    start();
    for (MSCalibrateSolution bottle : {Calibrate_B, Calibrate_A}) {
        driver->calibrant = bottle;
        driver->controlPuts.clear();
        form().get<OptionButton>(ctl::optToMS).setValue(true);
        clearDirty();
        form().get<CommandButton>(ctl::cmdDivertApplyNow).click();
        const std::vector<std::string> expected =
            bottle == Calibrate_B
                ? std::vector<std::string>{"CalibrateSolution=0", "LCStreamToMS=-1"}
                : std::vector<std::string>{"LCStreamToMS=-1"};
        EXPECT_EQ(driver->controlPuts, expected);
        EXPECT_FALSE(dirty());
    }
    driver->controlPuts.clear();
    form().get<OptionButton>(ctl::optWaste).setValue(true);
    form().get<CommandButton>(ctl::cmdDivertApplyNow).click();
    EXPECT_EQ(driver->controlPuts, std::vector<std::string>{"LCStreamToMS=0"});
}

TEST_F(PagesTest, PolarityShowsTheReferenceMassesOfThatPolarity) {
    start();
    SafeArray negative(VT_R8, {{1, 0}, {2, 0}});
    const int32_t flag[] = {0, 0}, mass[] = {0, 1};
    negative.putElement(flag, Variant(-1.0));
    negative.putElement(mass, Variant(922.0098));
    ASSERT_EQ(driver->PutReferenceMasses(1, Variant(negative)), S_OK);
    form().get<OptionButton>(ctl::optNegative).setValue(true);
    GridModel& grid = form().get<GridModel>(grid::ReferenceMass);
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.cellValue(0, 1).dblVal(), 922.0098);
    form().get<OptionButton>(ctl::optPositive).setValue(true);
    EXPECT_EQ(grid.rowCount(), 0);
}

TEST_F(PagesTest, LoadingEqualValuesRunsNoReactions) {
    start();
    driver->set("Polarity", Variant(int16_t{1}));
    driver->set("StorageMode", Variant(int16_t{2}));
    editor->UpdateAllUI();
    EXPECT_EQ(form().get<Label>(ctl::lblIonPolarity).caption(), "Negative");
    EXPECT_EQ(form().get<Label>(ctl::lblDataStorage).caption(), "Centroid");
    acq->calls.clear();
    form().get<Label>(ctl::lblDataStorage).setCaption("untouched");
    editor->UpdateAllUI();
    EXPECT_EQ(acq->count("UpdateRefMassTable(1)"), 0u);
    EXPECT_EQ(form().get<Label>(ctl::lblDataStorage).caption(), "untouched");
}

// ---- reference masses

class RefMassTest : public PagesTest {
  protected:
    GridModel& masses() { return form().get<GridModel>(grid::ReferenceMass); }
    void addRow(bool on, const Variant& mass) {
        Recordset& table = *masses().dataSource();
        table.addNew();
        table.setValue("On", Variant::fromBool(on));
        table.setValue("M/Z", mass);
        table.update();
    }
    Variant list(int32_t polarity) {
        Variant out;
        EXPECT_EQ(driver->GetReferenceMasses(polarity, &out), S_OK);
        return out;
    }
    TextBox& refBox(int index) { return box(controlArrayName(ctl::txtRefMass, index)); }
};

TEST_F(RefMassTest, GridRowsBecomeTheListOfThePolarity) {
    start();
    SafeArray kept(VT_R8, {{1, 0}, {2, 0}});
    acq->UpdateRefMassTable(0);
    addRow(false, Variant(150.5));
    addRow(true, Variant(900.25));
    driver->set("Polarity", Variant(int16_t{0}));
    acq->WriteRefMass();
    const Variant positive = list(0);
    ASSERT_TRUE(positive.parray());
    const SafeArray& array = *positive.parray();
    int32_t low = -1;
    array.lowerBound(1, &low);
    EXPECT_EQ(low, 1);
    const double expected[2][2] = {{0, 150.5}, {1, 900.25}};
    for (int32_t r = 1; r <= 2; ++r) {
        for (int32_t c = 0; c <= 1; ++c) {
            Variant element;
            const int32_t at[] = {r, c};
            ASSERT_EQ(array.getElement(at, element), S_OK);
            EXPECT_EQ(element.dblVal(), expected[r - 1][c]);
        }
    }
    EXPECT_EQ(value("ScansToAvg").dblVal(), 1.0);

    // An empty grid at polarity 1 empties only the negative list.
    ASSERT_EQ(driver->PutReferenceMasses(1, Variant(kept)), S_OK);
    acq->UpdateRefMassTable(1);
    ASSERT_EQ(masses().rowCount(), 1);
    masses().dataSource()->deleteAll();
    driver->set("Polarity", Variant(int16_t{1}));
    refBox(2).setText("7");
    acq->WriteRefMass();
    EXPECT_TRUE(list(1).isEmpty());
    EXPECT_FALSE(list(0).isEmpty());
    EXPECT_EQ(value("ScansToAvg").dblVal(), 1.0);
}

TEST_F(RefMassTest, ListFillsTheGridAndAListOfThreeColumnsIsRefused) {
    start();
    SafeArray three(VT_R8, {{3, 0}, {2, 0}});
    const double flags[] = {-1, 0, -1};
    for (int32_t r = 0; r < 3; ++r) {
        const int32_t flag[] = {r, 0}, mass[] = {r, 1};
        three.putElement(flag, Variant(flags[r]));
        three.putElement(mass, Variant(121.0509 + r));
    }
    ASSERT_EQ(driver->PutReferenceMasses(0, Variant(three)), S_OK);
    acq->UpdateRefMassTable(0);
    ASSERT_EQ(masses().rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(masses().cellValue(r, 0).boolVal() != 0, flags[r] != 0) << r;
    EXPECT_EQ(masses().cellValue(0, 1).dblVal(), 121.0509);

    SafeArray columns(VT_R8, {{1, 0}, {3, 0}});
    ASSERT_EQ(driver->PutReferenceMasses(0, Variant(columns)), S_OK);
    acq->UpdateRefMassTable(0);
    EXPECT_EQ(masses().rowCount(), 0);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{
                  "Invalid number of columns in Reference Mass table in Ref Mass tab."});
}

// A number format with a decimal comma.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST_F(RefMassTest, ADecimalCommaLocaleChangesNoMass) {
    start();
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    SafeArray one(VT_R8, {{1, 0}, {2, 0}});
    const int32_t flag[] = {0, 0}, mass[] = {0, 1};
    one.putElement(flag, Variant(-1.0));
    one.putElement(mass, Variant(121.0509));
    ASSERT_EQ(driver->PutReferenceMasses(0, Variant(one)), S_OK);
    acq->UpdateRefMassTable(0);
    const bool valid = acq->ValidateReferenceMassTable();
    acq->WriteRefMass();
    std::locale::global(before);
    ASSERT_EQ(masses().rowCount(), 1);
    EXPECT_EQ(masses().cellValue(0, 1).dblVal(), 121.0509);
    EXPECT_TRUE(valid);
    Variant element;
    const int32_t written[] = {1, 1};
    ASSERT_TRUE(list(0).parray());
    ASSERT_EQ(list(0).parray()->getElement(written, element), S_OK);
    EXPECT_EQ(element.dblVal(), 121.0509);
}

TEST_F(RefMassTest, MassLimitsAreInclusive) {
    start();
    double low = 0, high = 0;
    ASSERT_EQ(driver->SetpointMin(indexOf("MassDAC"), &low), S_OK);
    ASSERT_EQ(driver->SetpointMax(indexOf("MaxRangeTOF"), &high), S_OK);
    struct Case {
        double mass;
        bool valid;
    } cases[] = {{low, true}, {high, true}, {low - 0.001, false}, {high + 0.001, false}};
    acq->UpdateUIRefMass();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mass);
        acq->UpdateRefMassTable(0);
        addRow(true, Variant(c.mass));
        EXPECT_EQ(acq->ValidateReferenceMassTable(), c.valid);
        EXPECT_EQ(masses().cellBackColor(0, 1), c.valid ? kColorWindow : kColorInvalid);
        form().get<TabStrip>(ctl::tabMain).selectTab(1);
        EXPECT_EQ(acq->RefMassTab_IsValid(), c.valid);
        EXPECT_EQ(selectedTab(), c.valid ? 1 : 4);
    }
}

TEST_F(RefMassTest, EnablingFollowsRunStateRightAndTheEnableBox) {
    start();
    struct Case {
        bool running, enable;
        bool checks, refNeb, boxes;
    } cases[] = {{false, true, true, true, true},
                 {false, false, true, false, false},
                 {true, true, false, true, false},
                 {true, false, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.running) + std::to_string(c.enable));
        editor->m_bRunning = c.running;
        form().get<CheckBox>(ctl::chkRefMassEnable).setChecked(c.enable);
        acq->EnableRefMassControls();
        EXPECT_EQ(form().get<Control>(ctl::chkRefMassBottleA).enabled(), c.checks);
        EXPECT_EQ(form().get<Control>(ctl::cmdApplyBottleA).enabled(), c.checks);
        EXPECT_EQ(refBox(5).enabled(), c.refNeb);
        EXPECT_EQ(refBox(3).enabled(), c.boxes);
        EXPECT_EQ(masses().enabled(), c.boxes);
        EXPECT_FALSE(refBox(2).enabled());
    }
}

TEST_F(RefMassTest, ApplyNowSetsTheBottleWithoutMarkingTheMethod) {
    start();
    for (bool bottleA : {true, false}) {
        form().get<CheckBox>(ctl::chkRefMassBottleA).setChecked(bottleA);
        clearDirty();
        form().get<CommandButton>(ctl::cmdApplyBottleA).click();
        EXPECT_EQ(driver->calibrant, bottleA ? Calibrate_A : Calibrate_None);
        EXPECT_FALSE(dirty());
    }
}

TEST_F(RefMassTest, TextInTheMassColumnIsReportedOnceAtTheNextTick) {
    start();
    acq->UpdateRefMassTable(0);
    addRow(true, Variant(100.0));
    GridModel& grid = masses();
    ASSERT_TRUE(grid.activateCell(0, 1));
    ASSERT_TRUE(grid.beginEdit());
    grid.setEditText("abc");
    grid.performAction(44);
    EXPECT_EQ(prompts.count(), 0u);
    editor->GridRefreshTimer_Timer();
    editor->GridRefreshTimer_Timer();
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Invalid input for Reference Masses table."});
}

// ---- over the real driver and method object

class PagesOnRealDriverTest : public RealDriverTest {
  protected:
    void start(bool offline) {
        startDriver(offline);
        editor = makeComObject<UserControl1>(recordingAcqPages(acq));
        bind(*editor);
        prompts.clear();
    }
    TextBox& box(const char* name) { return editor->form.get<TextBox>(name); }
    Variant stored(const std::string& name) {
        Variant out;
        EXPECT_EQ(setpoints->get_SetpointValue(indexOf(name), 0, 0, &out), S_OK);
        return out;
    }
    RecordingAcqPages* acq = nullptr;
};

TEST_F(PagesOnRealDriverTest, OfflineTheMSBlockShowsTheStoredValuesAndWritesNothing) {
    start(true);
    setSetpoint("AcquisitionRateMS", Variant(4.0));
    setSetpoint("numTrans", Variant(2500.0));
    setSetpoint("SaveDelta", Variant(int16_t{1}));
    editor->UpdateAllUI();
    EXPECT_EQ(box(ctl::txtRate).text(), "4");
    EXPECT_EQ(box(ctl::txtTransients).text(), "2500");
    EXPECT_EQ(box(ctl::txtTime).text(), "250");
    box(ctl::txtTransients).setText("10");
    box(ctl::txtRate).setText("9");
    acq->WriteTOFmode();
    EXPECT_EQ(stored("AcquisitionRateMS").dblVal(), 4.0);
    EXPECT_EQ(stored("numTrans").dblVal(), 2500.0);
    box(ctl::txtRate).setText("");
    EXPECT_TRUE(acq->AcqTab_IsValid());
}

TEST_F(PagesOnRealDriverTest, OnlineARateThatIsNoNumberKeepsTheStoredTransients) {
    start(false);
    setSetpoint("numTrans", Variant(2500.0));
    setSetpoint("SaveDelta", Variant(int16_t{1}));
    box(ctl::txtTransients).setText("800");
    box(ctl::txtRate).setText("");
    EXPECT_THROW(acq->WriteTOFmode(), VbError);
    EXPECT_EQ(stored("numTrans").dblVal(), 2500.0);
    box(ctl::txtRate).setText("2.5");
    acq->WriteTOFmode();
    EXPECT_EQ(stored("numTrans").dblVal(), 800.0);
    EXPECT_EQ(stored("AcquisitionRateMS").dblVal(), 2.5);
}

TEST_F(PagesOnRealDriverTest, GeneralPageAndReferenceMassesRoundTripThroughTheMethod) {
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline);
        stopDriver();
        start(offline);
        editor->UpdateAllUI();
        acq->UpdateUIRefMass();
        Form& form = editor->form;
        form.get<OptionButton>(ctl::optNegative).setValue(true);
        form.get<OptionButton>(ctl::optProfile).setValue(true);
        GridModel& masses = form.get<GridModel>(grid::ReferenceMass);
        Recordset& table = *masses.dataSource();
        table.addNew();
        table.setValue("On", Variant::fromBool(true));
        table.setValue("M/Z", Variant(1221.9906));
        table.update();
        editor->WriteAllUItoDD();
        acq->WriteRefMass();
        EXPECT_EQ(stored("Polarity").iVal(), 1);
        EXPECT_EQ(stored("StorageMode").iVal(), 1);
        form.get<OptionButton>(ctl::optPositive).setValue(true);
        form.get<OptionButton>(ctl::optBoth).setValue(true);
        EXPECT_EQ(masses.rowCount(), 0);
        editor->UpdateAllUI();
        EXPECT_TRUE(form.get<OptionButton>(ctl::optNegative).value());
        EXPECT_TRUE(form.get<OptionButton>(ctl::optProfile).value());
        ASSERT_EQ(masses.rowCount(), 1);
        EXPECT_EQ(masses.cellValue(0, 1).dblVal(), 1221.9906);
        EXPECT_TRUE(acq->RefMassTab_IsValid());
    }
}

} // namespace
