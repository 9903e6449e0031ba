// The auto MS/MS page's writer: its write plan (names, variant types and
// order) over a recording double, online and offline; only the auto mode
// writes; the MS/MS transients and rate together or not at all; and, over
// the real driver and method object, the codes, marks and messages of its
// steps, the steps that go on after a failure, and the stops, which end the
// host's save with its failure message.
#include "autoMsmsPlan.h"
#include "safeArray.h"

namespace autoMsmsWriterTest {

namespace {

using Put = PlanRecordingDriver::Put;
constexpr VARTYPE kRealArray = VT_ARRAY | VT_R8;
constexpr VARTYPE kShortArray = VT_ARRAY | VT_I2;
constexpr VARTYPE kLongArray = VT_ARRAY | VT_I4;

Put sp(const char* name, VARTYPE vt) {
    return {name, vt, false};
}
Put dd(const char* name, VARTYPE vt) {
    return {name, vt, true};
}

std::string describe(const std::vector<Put>& plan) {
    std::string out;
    for (const Put& p : plan)
        out += (p.dataDependent ? "dde " : "sp ") + p.name + ":" + std::to_string(p.vt) + "\n";
    return out;
}

// The stored real array's elements from its lower bound, and that bound.
std::pair<int32_t, std::vector<double>> elements(const Variant& value) {
    std::pair<int32_t, std::vector<double>> out{-99, {}};
    const SafeArray* array = value.parray();
    if (!array)
        return out;
    int32_t low = 0, high = -1;
    array->lowerBound(1, &low);
    array->upperBound(1, &high);
    out.first = low;
    for (int32_t i = low; i <= high; ++i) {
        Variant element;
        const int32_t at[] = {i};
        array->getElement(at, element);
        out.second.push_back(CDbl(element).valueOr(-999));
    }
    return out;
}

} // namespace

TEST_F(AutoMsmsPlanTest, AFilledPageWritesTheGoldenPlanInOrder) {
    start();
    driver->set("MSMSMode", Variant(int16_t{2}));
    fillVariedPage(*editor);
    putMSMSRanges();
    prompts.clear();
    recorder().recording = true;
    editor->pages().WriteAutoMSMSmode();
    recorder().recording = false;
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    const std::vector<Put> golden = {
        sp("MinRangeAutoMS1", kRealArray),
        sp("MaxRangeAutoMS1", kRealArray),
        sp("numTransSurvey", VT_R8),
        sp("AcquisitionRateMS", VT_R8),
        dd("DDECIDTable", kRealArray),
        dd("DDECollEngEnable", VT_I2),
        // The collision-energy transfer's arrays (fixed energies, then the formula).
        dd("AutoMultipleCE", kRealArray),
        dd("CERampChargeAuto", kRealArray),
        dd("CESlopesAuto", kRealArray),
        dd("CEOffsetsAuto", kRealArray),
        dd("ExclusionMinMass", kRealArray),
        dd("ExclusionMaxMass", kRealArray),
        dd("MinRangeAutoMS2", kRealArray),
        dd("MaxRangeAutoMS2", kRealArray),
        dd("numTransIon", VT_R8),
        sp("AcquisitionRateMSMS", VT_R8),
        dd("Isolation Width", VT_I2),
        dd("ActiveExclusionEnabled", VT_BOOL),
        dd("ExcludedAfter", VT_I4),
        dd("ReleaseAfter", VT_R8),
        dd("AutoActiveDelay", VT_I4),
        dd("numAbuns", VT_I4),
        dd("CenThrshldAbsIon", VT_R8),
        dd("CenThrshldRelIon", VT_R8),
        dd("AutoPrefState", kShortArray),
        dd("AutoSortCharge", VT_BOOL),
        dd("PrecursorAbundBasedScanSpeed", VT_BOOL),
        dd("ExclMediumAndWideIsolationRange", VT_BOOL),
        dd("AutoDefDeltaRT", VT_R8),
        dd("AutoDefDeltaMass", VT_R8),
        dd("AutoOn", kShortArray),
        dd("PrecMass", kRealArray),
        dd("PrecDeltaMass", kRealArray),
        dd("AutoMS2Charge", kLongArray),
        dd("AutoMS2PrecType", kShortArray),
        dd("AutoMS2RetTime", kRealArray),
        dd("AutoMS2DeltaRetTime", kRealArray),
        dd("IAutoMS2IosWidth", kShortArray),
        dd("AutoCollEng", kRealArray),
        dd("AutoMSMSPreferredOnly", VT_BOOL),
        dd("IsotopeModel", VT_I2),
        dd("PurityStringency", VT_R8),
        dd("PurityCutoff", VT_R8),
        dd("TargetMS2TIC", VT_R8),
        dd("UseMS2AccLimit", VT_BOOL),
        dd("UseDynPrecursorRejection", VT_BOOL),
        dd("DEDeveloperParameters", kRealArray),
    };
    EXPECT_EQ(recorder().plan, golden) << describe(recorder().plan);
    // The codes and marks in what was written.
    EXPECT_TRUE(storedDDE("DDECollEngEnable") == Variant(int16_t{1}));
    EXPECT_TRUE(storedDDE("Isolation Width") == Variant(int16_t{2}));
    EXPECT_TRUE(storedDDE("AutoDefDeltaRT") == Variant(-1.0));
    EXPECT_EQ(elements(storedDDE("AutoPrefState")), (std::pair<int32_t, std::vector<double>>{
                                                        0, {3, 0}}));
    EXPECT_EQ(elements(storedDDE("AutoMS2DeltaRetTime")).second, (std::vector<double>{-1, 0.4}));
    EXPECT_EQ(elements(storedDDE("AutoCollEng")).second, (std::vector<double>{25, -1}));
    EXPECT_EQ(elements(storedDDE("AutoMS2PrecType")).second, (std::vector<double>{0, 1}));
    EXPECT_EQ(elements(storedDDE("IAutoMS2IosWidth")).second, (std::vector<double>{0, 1}));
    EXPECT_EQ(elements(storedDDE("AutoOn")).second, (std::vector<double>{-1, 0}));
    EXPECT_EQ(elements(storedDDE("DEDeveloperParameters")).second.size(), 20u);
    EXPECT_EQ(editor->m_dAutoDefDeltaMass, 12.0);
    EXPECT_TRUE(traced("survey ms2 time index= 0, Rate = 3"));
    // A count of 2147483647 or more goes as TextToLong's -2147483648.
    box(autoCtl::txtExcludedAfter).setText("2147483647");
    editor->pages().WriteAutoMSMSmode();
    EXPECT_TRUE(storedDDE("ExcludedAfter") == Variant(int32_t{INT32_MIN}));
}

TEST_F(AutoMsmsPlanTest, OnlyTheAutoModeWritesAndOfflineTheScanBlocksStayOut) {
    for (int16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        start();
        driver->set("MSMSMode", Variant(mode));
        fillVariedPage(*editor);
        recorder().plan.clear();
        recorder().recording = true;
        editor->pages().WriteAutoMSMSmode();
        recorder().recording = false;
        EXPECT_TRUE(recorder().plan.empty()) << describe(recorder().plan);
        EXPECT_TRUE(traced("Current mode is not AutoMSMS"));
        editor.reset();
    }
    start(true);
    ASSERT_TRUE(editor->m_bOfflineMethodEditor);
    driver->set("MSMSMode", Variant(int16_t{2}));
    fillVariedPage(*editor);
    recorder().plan.clear();
    acq->cycleTimes = 0;
    recorder().recording = true;
    editor->pages().WriteAutoMSMSmode();
    recorder().recording = false;
    const std::vector<std::string> names = recorder().names();
    for (const char* left : {"MinRangeAutoMS1", "MaxRangeAutoMS1", "numTransSurvey",
                             "AcquisitionRateMS", "MinRangeAutoMS2", "MaxRangeAutoMS2",
                             "numTransIon", "AcquisitionRateMSMS"})
        EXPECT_EQ(std::count(names.begin(), names.end(), left), 0) << left;
    EXPECT_EQ(names.front(), "DDECIDTable");
    EXPECT_EQ(names.back(), "DEDeveloperParameters");
    EXPECT_EQ(acq->cycleTimes, 1); // only for the precursors per cycle
}

TEST_F(AutoMsmsPlanTest, TheMSMSTransientsAndRateArePutTogetherOrNotAtAll) {
    start();
    driver->set("MSMSMode", Variant(int16_t{2}));
    fillVariedPage(*editor);
    putMSMSRanges();
    putDDE("numTransIon", Variant(7000.0));
    driver->set("AcquisitionRateMSMS", Variant(1.0));
    const struct {
        const char* transients;
        const char* rate;
        bool written;
    } cases[] = {{"3000", "", false}, {"", "3", false}, {"abc", "3", false}, {"3000", "x", false},
                 {"3000", "4", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transients) + "/" + c.rate);
        box(msmsAcquireBox(kScanBoxTransients)).setText(c.transients);
        box(msmsAcquireBox(kScanBoxRate)).setText(c.rate);
        prompts.clear();
        recorder().plan.clear();
        recorder().recording = true;
        editor->pages().WriteAutoMSMSmode();
        recorder().recording = false;
        const std::vector<std::string> names = recorder().names();
        const auto count = [&](const char* name) {
            return std::count(names.begin(), names.end(), name);
        };
        EXPECT_EQ(count("numTransIon"), c.written ? 1 : 0);
        EXPECT_EQ(count("AcquisitionRateMSMS"), c.written ? 1 : 0);
        // The refused pair is reported once and the later steps still run.
        EXPECT_EQ(prompts.texts() == std::vector<std::string>{"Type mismatch"}, !c.written)
            << (prompts.count() ? prompts.texts()[0] : "");
        EXPECT_EQ(names.back(), "DEDeveloperParameters");
    }
    EXPECT_TRUE(storedDDE("numTransIon") == Variant(3000.0));
    // A rate the driver refuses puts the stored transients back.
    driver->failSetpoint(46, "AcquisitionRateMSMS", E_INVALIDARG);
    box(msmsAcquireBox(kScanBoxTransients)).setText("2500");
    box(msmsAcquireBox(kScanBoxRate)).setText("5");
    prompts.clear();
    editor->pages().WriteAutoMSMSmode();
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_TRUE(storedDDE("numTransIon") == Variant(3000.0));
}

// ---- the steps' values over the real driver and method object

class AutoMsmsWriterTest : public AutoMsmsTest {
  protected:
    AutoMsmsWriterTest() {
        setSetpoint("MSMSMode", Variant(int16_t{2}));
        fillVariedPage(*editor);
        prompts.clear();
    }
    Variant stored(const char* name) {
        Variant value;
        EXPECT_EQ(editor->shared().g_QvlMSDDESetpoint->get_DDEValues(
                      0, pages::setpointIndex(editor->shared(), name), &value),
                  S_OK)
            << name;
        return value;
    }
    // Runs the writer as the shell does; the raised error, if any.
    std::optional<VbError> write() {
        prompts.clear();
        return raisedBy([&] { editor->pages().WriteAutoMSMSmode(); });
    }
};

TEST_F(AutoMsmsWriterTest, IsolationWidthChargeListsAndCountsAreWrittenAsCodes) {
    // No isolation width: one message, then Medium.
    get<ComboBox>(autoCtl::Combo2).setListIndex(-1);
    ASSERT_FALSE(write());
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Invalid input in for MS/MS Scan tab Isolation width:0"});
    EXPECT_TRUE(stored("Isolation Width") == Variant(int16_t{1}));

    setActiveCharges(*editor, {">3", "1", "Unk"});
    box(autoCtl::txtExcludedAfter).setText("abc");
    ASSERT_FALSE(write());
    EXPECT_EQ(elements(stored("AutoPrefState")),
              (std::pair<int32_t, std::vector<double>>{0, {3, 0, 4}}));
    EXPECT_EQ(stored("AutoPrefState").vt(), VT_ARRAY | VT_I2);
    EXPECT_TRUE(stored("ExcludedAfter") == Variant(int32_t{2})); // abc: skipped silently
    EXPECT_EQ(prompts.count(), 1u); // the isolation width's only

    get<ComboBox>(autoCtl::Combo2).setText("Wide (~9 m/z)");
    setActiveCharges(*editor, {});
    // TextToLong's -2147483648 is written, and the method refuses it (below its limit).
    box(autoCtl::txtExcludedAfter).setText("2147483647");
    ASSERT_FALSE(write());
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"The parameter is incorrect."});
    EXPECT_TRUE(stored("AutoPrefState").isEmpty());
    EXPECT_TRUE(stored("ExcludedAfter") == Variant(int32_t{2}));
    EXPECT_TRUE(stored("Isolation Width") == Variant(int16_t{0}));
}

TEST_F(AutoMsmsWriterTest, AFailingStepIsReportedAndTheLaterOnesAreStillWritten) {
    // An empty "Purity Cutoff:": one message with the conversion's failure.
    const Variant cutoff = stored("PurityCutoff");
    box(autoCtl::txtPurityCutoff).setText("");
    box(autoCtl::txtTargetMS2TIC).setText("45000");
    ASSERT_FALSE(write());
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Type mismatch"});
    EXPECT_TRUE(stored("PurityCutoff") == cutoff);
    EXPECT_TRUE(stored("TargetMS2TIC") == Variant(45000.0));
    EXPECT_TRUE(stored("UseMS2AccLimit") == Variant::fromBool(true));

    // "Use Table" with an empty table: its message, the mode stays, the rest goes on.
    box(autoCtl::txtPurityCutoff).setText("10");
    editor->form.getOptionGroup(autoCtl::grpOptCE2).option(CEMode_Formula).setValue(true);
    ASSERT_FALSE(write());
    EXPECT_TRUE(stored("DDECollEngEnable") == Variant(int16_t{2}));
    setRows(*editor, grid::CE2, TableKind_AutoCE, {});
    editor->form.getOptionGroup(autoCtl::grpOptCE2).option(CEMode_Table).setValue(true);
    box(autoCtl::txtPurityStringency).setText("80");
    ASSERT_FALSE(write());
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Q-TOFUI Error - The collision energy table in Acquisition "
                                       "tab Auto MS/MS Parameters sub tab can't be empty."});
    EXPECT_TRUE(stored("DDECollEngEnable") == Variant(int16_t{2}));
    EXPECT_TRUE(stored("DDECIDTable").isEmpty());
    EXPECT_TRUE(stored("PurityStringency") == Variant(80.0));

    // Empty "Delta Ret. Time:" writes -1; a number itself.
    box(autoCtl::txtAutoDefDeltaRT).setText("2");
    ASSERT_FALSE(write());
    EXPECT_TRUE(stored("AutoDefDeltaRT") == Variant(2.0));
    // "Delta m/z:" without a number leaves both the value and the member.
    editor->m_dAutoDefDeltaMass = 7;
    box(autoCtl::txtAutoDefDeltaMass).setText("x");
    ASSERT_FALSE(write());
    EXPECT_TRUE(stored("AutoDefDeltaMass") == Variant(12.0));
    EXPECT_EQ(editor->m_dAutoDefDeltaMass, 7.0);
}

TEST_F(AutoMsmsWriterTest, AStopShowsItsMessageRaisesAndEndsTheSaveAsFailed) {
    const struct {
        const char* what;
        std::function<void()> make;
        std::string message;
        const char* firstUnwritten; // a later value that keeps its old value
    } cases[] = {
        {"charge item", [&] { setActiveCharges(*editor, {"1", "7"}); },
         "Invalid input for Auto MS/MS More tab Preferred Charge List: 7", "AutoSortCharge"},
        {"delta RT", [&] { box(autoCtl::txtAutoDefDeltaRT).setText("x"); },
         "Invalid input for Auto MS/MS Preferred/Exclude tab default Delta Ret. Time: x",
         "AutoDefDeltaMass"},
        {"list cell",
         [&] {
             GridModel& list = table(grid::AutoMSMS);
             list.dataSource()->setValueAt(1, list.columnIndex("Collision Energy"),
                                           Variant("high"));
         },
         "Invalid input for Preferred/Exclude List tab Collision Energy column: high",
         "AutoMSMSPreferredOnly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fillVariedPage(*editor);
        ASSERT_FALSE(write());
        // A value the stop leaves as it was.
        const Variant before = stored(c.firstUnwritten);
        editor->form.getOptionGroup(autoCtl::grpSortChargeOrAbund).option(0).setValue(true);
        get<CheckBox>(autoCtl::chkPreferredOnly).setChecked(false);
        box(autoCtl::txtAutoDefDeltaMass).setText("33");
        c.make();
        const std::optional<VbError> raised = write();
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->description(), c.message);
        EXPECT_EQ(prompts.texts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(stored(c.firstUnwritten) == before) << c.firstUnwritten;

        // The host's save ends in its failure message and keeps the apply flag.
        prompts.clear();
        editor->shared().g_bApplyDirty = true;
        ComPtr<IBrolDataAccess> method = newMethod();
        ASSERT_EQ(editor->WriteUISPToSPIMO(method.get()), S_OK);
        ASSERT_EQ(prompts.count(), 2u);
        EXPECT_EQ(prompts.texts()[0], c.message);
        EXPECT_EQ(prompts.texts()[1], "Saving the values failed " + c.message);
        EXPECT_TRUE(editor->shared().g_bApplyDirty);
    }
}

TEST_F(AutoMsmsPlanTest, ASurveyRateThatIsNoNumberEndsTheWriterBeforeAnyDataDependentValue) {
    start();
    driver->set("MSMSMode", Variant(int16_t{2}));
    fillVariedPage(*editor);
    putMSMSRanges();
    box("txtAutoSurveyRate").setText("");
    prompts.clear();
    recorder().recording = true;
    const std::optional<VbError> raised = raisedBy([&] { editor->pages().WriteAutoMSMSmode(); });
    recorder().recording = false;
    ASSERT_TRUE(raised);
    EXPECT_EQ(raised->number(), kVbErrorTypeMismatch);
    for (const Put& p : recorder().plan)
        EXPECT_FALSE(p.dataDependent) << p.name;
    EXPECT_TRUE(traced("Q-TOFUI Error - Type mismatch"));
}

} // namespace autoMsmsWriterTest
