// The chromatogram page over the real driver and method object: the table's
// new rows, type choices, greying, columns and lists; Delete removing the
// signal at once; the write plan of the signals (recorded between the page
// and the driver) and the read-back; the table's check and the page check.
#include <algorithm>
#include <filesystem>
#include <map>

#include "chromatogram/chromatogramPage.h"
#include "classRegistry.h"
#include "editorTestSupport.h"
#include "safeArray.h"
#include "shell/AcqPages.h"
#include "tempFolder.h"

namespace chromatogramPageTest {

namespace {

// A stored EIC whose mass-range array has three columns, as a damaged
// method file could hand it back.
class ThreeColumnEic : public ComObjectRoot, public IQvlMSSignalObject {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlMSSignalObject>>;
    HRESULT get_Name(Bstr* v) override { return *v = Bstr("EIC"), S_OK; }
    HRESULT put_Name(const Bstr&) override { return S_OK; }
    HRESULT get_Label(Bstr* v) override { return *v = Bstr("wide"), S_OK; }
    HRESULT put_Label(const Bstr&) override { return S_OK; }
    HRESULT get_SignalTag(int32_t* v) override { return *v = -1, S_OK; }
    HRESULT put_SignalTag(int32_t) override { return S_OK; }
    HRESULT get_ParameterIndex(int32_t* v) override { return *v = -1, S_OK; }
    HRESULT put_ParameterIndex(int32_t) override { return S_OK; }
    HRESULT get_IsParameter(VARIANT_BOOL* v) override { return *v = VARIANT_FALSE, S_OK; }
    HRESULT put_IsParameter(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_IsMassRange(VARIANT_BOOL* v) override { return *v = VARIANT_TRUE, S_OK; }
    HRESULT put_IsMassRange(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_IsAllTimeSegments(VARIANT_BOOL* v) override { return *v = VARIANT_TRUE, S_OK; }
    HRESULT put_IsAllTimeSegments(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_IsAllScanSegments(VARIANT_BOOL* v) override { return *v = VARIANT_TRUE, S_OK; }
    HRESULT put_IsAllScanSegments(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_OffsetYMinimum(double* v) override { return *v = 15.0, S_OK; }
    HRESULT put_OffsetYMinimum(double) override { return S_OK; }
    HRESULT get_PolarityType(int32_t* v) override { return *v = 2, S_OK; }
    HRESULT put_PolarityType(int32_t) override { return S_OK; }
    HRESULT get_RangeYMaximum(double* v) override { return *v = 1e7, S_OK; }
    HRESULT put_RangeYMaximum(double) override { return S_OK; }
    HRESULT get_SpectrumType(int32_t* v) override { return *v = 1, S_OK; }
    HRESULT put_SpectrumType(int32_t) override { return S_OK; }
    HRESULT get_ArrayOfMassRanges(Variant* v) override {
        *v = Variant(SafeArray(VT_R8, {{1, 1}, {3, 1}}));
        return S_OK;
    }
    HRESULT put_ArrayOfMassRanges(const Variant&) override { return S_OK; }
    HRESULT GetArrayOfTimeSegments(Variant* v) override { return v->clear(), S_OK; }
    HRESULT PutArrayOfTimeSegments(const Variant&) override { return S_OK; }
    HRESULT GetArrayOfScanSegments(Variant* v) override { return v->clear(), S_OK; }
    HRESULT put_ArrayOfScanSegments(const Variant&) override { return S_OK; }
};

// The driver's signal interface as the page calls it, recorded: each call
// by name, and each put with the object's values.
class RecordingSignals : public ComObjectRoot, public IQvlMSSignals {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlMSSignals>, ComInterface<IDispatch, IQvlMSSignals>>;
    explicit RecordingSignals(ComPtr<IQvlMSSignals> driver) : driver_(std::move(driver)) {}

    struct Put {
        int32_t index = 0;
        bool deletes = false;
        std::string name, label;
        int32_t spectra = -1, polarity = -1, parameter = -1;
        double offset = 0, range = 0;
        VARIANT_BOOL isParameter = 0, isMassRange = 0, allTime = 0, allScan = 0;
        Variant masses;
    };
    std::vector<std::string> calls;
    std::vector<Put> puts;
    HRESULT putResult = S_OK; // a failure answers every put without passing it on
    // Signals handed out in place of the method's, by index.
    std::map<int32_t, ComPtr<IQvlMSSignalObject>> served;

    std::vector<int32_t> putIndexes() const {
        std::vector<int32_t> out;
        for (const Put& p : puts)
            out.push_back(p.index);
        return out;
    }

    HRESULT MaxNumberOfSignals(int32_t* count) override {
        calls.push_back("MaxNumberOfSignals");
        return driver_->MaxNumberOfSignals(count);
    }
    HRESULT SignalNames(Variant* names) override {
        calls.push_back("SignalNames");
        return driver_->SignalNames(names);
    }
    HRESULT PutSignal(int32_t index, IQvlMSSignalObject* signal) override {
        Put p;
        p.index = index;
        p.deletes = signal == nullptr;
        if (signal) {
            Bstr name, label;
            signal->get_Name(&name);
            signal->get_Label(&label);
            p.name = name.str();
            p.label = label.str();
            signal->get_SpectrumType(&p.spectra);
            signal->get_PolarityType(&p.polarity);
            signal->get_ParameterIndex(&p.parameter);
            signal->get_OffsetYMinimum(&p.offset);
            signal->get_RangeYMaximum(&p.range);
            signal->get_IsParameter(&p.isParameter);
            signal->get_IsMassRange(&p.isMassRange);
            signal->get_IsAllTimeSegments(&p.allTime);
            signal->get_IsAllScanSegments(&p.allScan);
            signal->get_ArrayOfMassRanges(&p.masses);
        }
        calls.push_back("PutSignal(" + std::to_string(index) + (signal ? ", " + p.name : ", none") +
                        ")");
        puts.push_back(p);
        return FAILED(putResult) ? putResult : driver_->PutSignal(index, signal);
    }
    HRESULT GetSignal(int32_t index, IQvlMSSignalObject** signal) override {
        calls.push_back("GetSignal(" + std::to_string(index) + ")");
        if (auto found = served.find(index); found != served.end() && signal) {
            *signal = ComPtr<IQvlMSSignalObject>(found->second).detach();
            return S_OK;
        }
        return driver_->GetSignal(index, signal);
    }
    HRESULT GetSignalIndexes(Variant* indexes) override {
        calls.push_back("GetSignalIndexes");
        return driver_->GetSignalIndexes(indexes);
    }

  private:
    ComPtr<IQvlMSSignals> driver_;
};

class ChromatogramPageTest : public RealDriverTest {
  protected:
    void start() {
        startDriver();
        editor = makeComObject<UserControl1>(UserControl1::PagesFactory(makeAcqPages));
        bind(*editor);
        ASSERT_EQ(driver.queryInterface(signals), S_OK);
        ASSERT_EQ(driver.queryInterface(actuals), S_OK);
        recorder = makeComObject<RecordingSignals>(signals);
        editor->shared().g_QvlMSSignals = ComPtr<IQvlMSSignals>(recorder);
        // The method starts without signals (a new method holds one TIC).
        Variant stored;
        ASSERT_EQ(signals->GetSignalIndexes(&stored), S_OK);
        for (int32_t index : indexesOf(stored))
            ASSERT_EQ(signals->PutSignal(index, nullptr), S_OK);
        clean();
    }
    void clean() {
        editor->shared().g_bApplyDirty = false;
        editor->shared().g_bSaveDirty = false;
        prompts.clear();
        recorder->calls.clear();
        recorder->puts.clear();
    }
    ChromatogramPage& page() { return dynamic_cast<AcqPages&>(editor->pages()).chromatograms(); }
    GridModel& table() { return editor->form.get<GridModel>(grid::Chroms); }
    int col(const char* name) { return table().columnIndex(name); }
    std::string cell(int row, const char* name) { return table().cellText(row, col(name)); }
    OleColor colour(int row, const char* name) { return table().cellBackColor(row, col(name)); }
    bool hidden(const char* name) { return table().column(col(name)).hidden; }
    void set(int row, const char* name, const Variant& value) {
        ASSERT_EQ(table().setCellValue(row, col(name), value), S_OK) << name;
    }
    // The user's edit of a cell (a list cell takes the item's text): activate, type, leave.
    bool edit(int row, const char* name, const std::string& text) {
        GridModel& g = table();
        if (!g.activateCell(row, col(name)) || !g.beginEdit())
            return false;
        g.setEditText(text);
        return g.performAction(kGridActionExitEditMode);
    }
    int addRows(int count) {
        for (int i = 0; i < count; ++i)
            page().mnuAddChrom_Click();
        return table().rowCount();
    }
    bool dirty() const { return editor->shared().g_bApplyDirty && editor->shared().g_bSaveDirty; }
    static std::vector<int32_t> indexesOf(const Variant& stored) {
        std::vector<int32_t> out;
        if (const SafeArray* array = stored.parray())
            for (int32_t index : array->data<int32_t>())
                out.push_back(index);
        return out;
    }
    std::vector<int32_t> methodIndexes() {
        Variant stored;
        EXPECT_EQ(signals->GetSignalIndexes(&stored), S_OK);
        return indexesOf(stored);
    }
    // A signal stored in the method as another editor left it.
    void store(int32_t index, const char* type, const char* label, int32_t parameter = -1) {
        ComPtr<IQvlMSSignalObject> signal;
        ASSERT_EQ(createInstance(kSignalObjectProgId, signal, CLSCTX_INPROC_SERVER), S_OK);
        ASSERT_EQ(signal->put_Name(Bstr(type)), S_OK);
        ASSERT_EQ(signal->put_Label(Bstr(label)), S_OK);
        if (parameter >= 0) {
            signal->put_IsParameter(VARIANT_TRUE);
            signal->put_ParameterIndex(parameter);
        }
        ASSERT_EQ(signals->PutSignal(index, signal.get()), S_OK);
    }
    std::vector<std::string> listTexts(const char* name) {
        std::vector<std::string> texts;
        if (const auto& list = table().column(col(name)).valueList)
            for (const ValueListItem& item : list->items())
                texts.push_back(item.displayText);
        return texts;
    }
    std::pair<double, double> setpointLimits(int32_t index) {
        double min = 0, max = 0;
        EXPECT_EQ(setpoints->SetpointMin(index, &min), S_OK);
        EXPECT_EQ(setpoints->SetpointMax(index, &max), S_OK);
        return {min, max};
    }
    std::string label(int32_t setpoint) {
        Bstr text;
        EXPECT_EQ(setpoints->SetpointLabel(setpoint, &text), S_OK);
        return text.str();
    }

    // Traces from the mark on.
    void markTraces() { mark_ = traces.recordCount(); }
    bool tracedNew(const std::string& text) const { return traces.count(text, mark_) > 0; }

    ComPtr<IQvlMSSignals> signals;
    ComPtr<IQvlMSActuals> actuals;
    size_t mark_ = 0;
    ComPtr<RecordingSignals> recorder;
};

const std::vector<const char*> kRowColumns = {chromCol::Type,     chromCol::Label,
                                              chromCol::ExptType, chromCol::PolarityType,
                                              chromCol::Offset,   chromCol::YRange};

// ---- table

TEST_F(ChromatogramPageTest, ANewRowReadsTheDefaultsWithItsLabelActive) {
    start();
    ASSERT_EQ(table().columnCount(), 9);
    EXPECT_EQ(addRows(1), 1);
    std::vector<std::string> row;
    for (const char* name : kRowColumns)
        row.push_back(cell(0, name));
    EXPECT_EQ(row, (std::vector<std::string>{"TIC", "TIC", "MS", "Both", "15", "10000000"}));
    for (const char* name : {chromCol::Extracted, chromCol::SetpointType, chromCol::ActualType}) {
        EXPECT_TRUE(table().cellValue(0, col(name)).vt() == VT_NULL) << name;
        EXPECT_TRUE(hidden(name)) << name;
        EXPECT_EQ(colour(0, name), kColorButtonFace) << name;
    }
    EXPECT_EQ(table().activeCell(), (GridCell{0, col(chromCol::Label)}));
    EXPECT_TRUE(dirty());
    EXPECT_FALSE(hidden(chromCol::PolarityType)); // the shipped instrument switches polarity
    // A greyed cell cannot be entered.
    EXPECT_FALSE(table().activateCell(0, col(chromCol::Extracted)));
    EXPECT_EQ(listTexts(chromCol::ExptType), (std::vector<std::string>{"Both", "MS", "MS/MS"}));
    EXPECT_EQ(listTexts(chromCol::Type),
              (std::vector<std::string>{"TIC", "EIC", "BPC", "Setpoint", "Actual"}));
}

TEST_F(ChromatogramPageTest, TicToEicFillsAndShowsTheRangesAndBackToTicClearsAndHidesThem) {
    start();
    addRows(2);
    clean();
    ASSERT_TRUE(edit(1, chromCol::Type, "EIC"));
    EXPECT_EQ(cell(1, chromCol::Label), "EIC");
    EXPECT_EQ(cell(1, chromCol::Extracted), "1000-1500");
    EXPECT_FALSE(hidden(chromCol::Extracted));
    EXPECT_EQ(colour(1, chromCol::Extracted), kColorWindow);
    EXPECT_EQ(colour(0, chromCol::Extracted), kColorButtonFace);
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(traced("sChromLabel = TIC"));

    ASSERT_TRUE(edit(1, chromCol::Type, "TIC"));
    EXPECT_EQ(cell(1, chromCol::Label), "TIC");
    EXPECT_EQ(cell(1, chromCol::Extracted), "");
    EXPECT_EQ(colour(1, chromCol::Extracted), kColorButtonFace);
    EXPECT_TRUE(hidden(chromCol::Extracted));
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(ChromatogramPageTest, ALabelOfTheUsersOwnSurvivesATypeChangeAndAnEmptyLabelToo) {
    start();
    addRows(2);
    ASSERT_TRUE(edit(0, chromCol::Label, "Mine"));
    set(1, chromCol::Label, Variant()); // no value at all
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(edit(row, chromCol::Type, "Setpoint"));
        EXPECT_EQ(cell(row, chromCol::Offset), "15");
        EXPECT_EQ(cell(row, chromCol::YRange), "10000000");
        EXPECT_EQ(cell(row, chromCol::SetpointType), "");
        EXPECT_EQ(colour(row, chromCol::SetpointType), kColorWindow);
    }
    EXPECT_EQ(cell(0, chromCol::Label), "Mine");
    EXPECT_EQ(cell(1, chromCol::Label), "");
    EXPECT_FALSE(hidden(chromCol::SetpointType));
    EXPECT_EQ(prompts.count(), 0u);
    // Without a chosen setpoint the rows cannot be written; with one, the
    // label without a value is written empty.
    for (int row : {0, 1})
        ASSERT_TRUE(edit(row, chromCol::SetpointType, label(indexOf("OctPeak"))));
    page().WriteChromSetpoints();
    ASSERT_EQ(recorder->puts.size(), 2u);
    EXPECT_EQ(recorder->puts[0].label, "Mine");
    EXPECT_EQ(recorder->puts[1].label, "");
}

TEST_F(ChromatogramPageTest, ChoosingASetpointOrAnActualSetsOffsetAndYRangeToItsLimits) {
    start();
    addRows(1);
    ASSERT_TRUE(edit(0, chromCol::Type, "Setpoint"));
    // A type label takes the list's first setpoint with its limits.
    const int32_t first = indexOf("VCapES");
    EXPECT_EQ(cell(0, chromCol::Label), "Setpoint");
    EXPECT_EQ(cell(0, chromCol::SetpointType), label(first));
    EXPECT_EQ(cell(0, chromCol::Offset), CStr(setpointLimits(first).first));
    EXPECT_EQ(cell(0, chromCol::YRange), CStr(setpointLimits(first).second));

    const int32_t other = indexOf("OctPeak");
    ASSERT_TRUE(edit(0, chromCol::SetpointType, label(other)));
    EXPECT_EQ(CStr(table().cellValue(0, col(chromCol::SetpointType))).value(),
              std::to_string(other));
    EXPECT_EQ(table().cellValue(0, col(chromCol::Offset)), Variant(setpointLimits(other).first));
    EXPECT_EQ(table().cellValue(0, col(chromCol::YRange)), Variant(setpointLimits(other).second));

    ASSERT_TRUE(edit(0, chromCol::Type, "Actual"));
    double min = 0, max = 0;
    ASSERT_EQ(actuals->ActualMin(0, &min), S_OK);
    ASSERT_EQ(actuals->ActualMax(0, &max), S_OK);
    EXPECT_EQ(CStr(table().cellValue(0, col(chromCol::ActualType))).value(), "0");
    EXPECT_EQ(table().cellValue(0, col(chromCol::YRange)), Variant(max));
    EXPECT_EQ(table().cellValue(0, col(chromCol::Offset)), Variant(min));
    EXPECT_EQ(cell(0, chromCol::SetpointType), "");
    EXPECT_TRUE(hidden(chromCol::SetpointType));
    EXPECT_FALSE(hidden(chromCol::ActualType));
}

TEST_F(ChromatogramPageTest, AListCellTakesOnlyItsItemsAndARealCellOnlyANumber) {
    start();
    addRows(1);
    clean();
    EXPECT_FALSE(edit(0, chromCol::ExptType, "Sometimes"));
    EXPECT_EQ(cell(0, chromCol::ExptType), "MS");
    EXPECT_EQ(editor->m_strGridErrorMessage, kChromInvalidInput);
    editor->m_strGridErrorMessage.clear();
    EXPECT_FALSE(edit(0, chromCol::Offset, "fifteen"));
    EXPECT_EQ(cell(0, chromCol::Offset), "15");
    EXPECT_EQ(editor->m_strGridErrorMessage, kChromInvalidInput);
    EXPECT_EQ(prompts.count(), 0u); // the refresh timer shows it
    EXPECT_TRUE(traced("SSUltraGridChroms_Error"));
}

TEST_F(ChromatogramPageTest, DeletingRowOneOfSignalsFourSevenEightRemovesFourAtOnce) {
    start();
    store(4, "TIC", "TIC");
    store(7, "BPC", "BPC");
    store(8, "TIC", "other");
    page().UpdateChromSetpoints();
    ASSERT_EQ(table().rowCount(), 3);
    clean();
    table().setActiveRow(0);
    page().mnuDeleteChrom_Click();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"PutSignal(4, none)"}));
    EXPECT_EQ(methodIndexes(), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(page().chromSignalIndices, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(table().rowCount(), 2);
    EXPECT_EQ(table().activeRow(), 0);
    EXPECT_EQ(cell(0, chromCol::Type), "BPC");
    EXPECT_TRUE(dirty());
    // The next save writes the rows left under their own indices.
    clean();
    page().WriteChromSetpoints();
    EXPECT_EQ(recorder->putIndexes(), (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(recorder->puts[1].label, "other");

    // A row never written sends nothing; without an active row nothing happens.
    addRows(1);
    clean();
    table().setActiveRow(2);
    page().mnuDeleteChrom_Click();
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_EQ(table().activeRow(), 1);
    clean();
    table().setActiveRow(-1);
    page().mnuDeleteChrom_Click();
    EXPECT_EQ(table().rowCount(), 2);
    EXPECT_FALSE(dirty());
}

TEST_F(ChromatogramPageTest, ADeleteTheDriverRefusesStillLetsTheLaterRowsKeepTheirSignals) {
    start();
    store(4, "TIC", "four");
    store(7, "BPC", "seven");
    page().UpdateChromSetpoints();
    recorder->putResult = E_FAIL;
    table().setActiveRow(0);
    page().mnuDeleteChrom_Click();
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("UI Error - ", 0), 0u);
    // Row 1 ("seven") still writes signal 7, not signal 4.
    EXPECT_EQ(page().chromSignalIndices, (std::vector<int32_t>{7}));
    recorder->putResult = S_OK;
    clean();
    page().WriteChromSetpoints();
    ASSERT_EQ(recorder->puts.size(), 1u);
    EXPECT_EQ(recorder->puts[0].index, 7);
    EXPECT_EQ(recorder->puts[0].label, "seven");
}

// The real driver over a copy of the shipped configuration in which a
// setpoint that is offered as a trace is also excluded, and without the MS
// option "Polarity (scan)".
class ChromatogramListsTest : public ChromatogramPageTest {
  protected:
    ChromatogramListsTest() {
        std::filesystem::copy(QTOF_CONFIG_DIR, install.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        const std::string file = install.file("qvlmsconfiguration.xml");
        std::string xml = readWholeFile(file);
        const std::string skimmer = "name=\"Skim1\"";
        const std::string flags = "flags=\"time scan optimizable curve\"";
        const size_t at = xml.find(flags, xml.find(skimmer));
        EXPECT_NE(at, std::string::npos);
        xml.replace(at, flags.size(), "flags=\"time scan optimizable curve excluded\"");
        // An instrument without polarity switching within a segment.
        const std::string option = "<MSOption name=\"Polarity (scan)\"/>";
        const size_t optionAt = xml.find(option);
        EXPECT_NE(optionAt, std::string::npos);
        xml.erase(optionAt, option.size());
        writeWholeFile(file, xml);
    }
    TempFolder install;
    ScopedSetting installSetting{"QTOF_INSTALL_FOLDER", install.path().c_str()};
};

TEST_F(ChromatogramListsTest, TheSetpointListHoldsOnlyAvailableSetpointsThatAreNotExcluded) {
    start();
    std::vector<std::string> expected;
    int32_t count = 0;
    ASSERT_EQ(setpoints->NumberOfSetpoints(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        VARIANT_BOOL curve = VARIANT_FALSE, excluded = VARIANT_FALSE;
        setpoints->SetpointIsInstrumentCurve(i, &curve);
        setpoints->SetpointIsExcluded(i, &excluded);
        if (curve && !excluded)
            expected.push_back(label(i));
    }
    const std::vector<std::string> offered = listTexts(chromCol::SetpointType);
    EXPECT_EQ(offered, expected);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), label(indexOf("Skim1"))), 0);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), label(indexOf("OctPeak"))), 1);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), label(indexOf("VCapChip"))), 0);
    EXPECT_FALSE(listTexts(chromCol::ActualType).empty());
    // The polarity column stays hidden; a new row still takes both polarities.
    EXPECT_TRUE(hidden(chromCol::PolarityType));
    addRows(1);
    EXPECT_TRUE(hidden(chromCol::PolarityType));
    page().WriteChromSetpoints();
    ASSERT_EQ(recorder->puts.size(), 1u);
    EXPECT_EQ(recorder->puts[0].polarity, 2);
}

// ---- transfer

TEST_F(ChromatogramPageTest, AnEmptyTableAsksOnlyForTheLimit) {
    start();
    page().WriteChromSetpoints();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"MaxNumberOfSignals"}));
}

TEST_F(ChromatogramPageTest, ThreeNewRowsAreWrittenUnderOneTwoThreeWithTheirValues) {
    start();
    addRows(3);
    ASSERT_TRUE(edit(1, chromCol::Type, "BPC"));
    ASSERT_TRUE(edit(2, chromCol::Type, "Setpoint"));
    ASSERT_TRUE(edit(2, chromCol::ExptType, "MS/MS"));
    ASSERT_TRUE(edit(2, chromCol::PolarityType, "Negative"));
    clean();
    page().WriteChromSetpoints();
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"MaxNumberOfSignals", "PutSignal(1, TIC)",
                                        "PutSignal(2, BPC)", "PutSignal(3, Setpoint)"}));
    EXPECT_EQ(page().chromSignalIndices, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(page().maxChromIndices, 3);
    const RecordingSignals::Put& tic = recorder->puts[0];
    EXPECT_EQ(tic.label, "TIC");
    EXPECT_EQ(tic.spectra, 1);
    EXPECT_EQ(tic.polarity, 2);
    EXPECT_EQ(tic.offset, 15.0);
    EXPECT_EQ(tic.range, 1e7);
    EXPECT_EQ(tic.isParameter, VARIANT_FALSE);
    EXPECT_EQ(tic.allTime, VARIANT_TRUE);
    EXPECT_EQ(tic.allScan, VARIANT_TRUE);
    const RecordingSignals::Put& trace = recorder->puts[2];
    EXPECT_EQ(trace.isParameter, VARIANT_TRUE);
    EXPECT_EQ(trace.parameter, indexOf("VCapES"));
    EXPECT_EQ(trace.spectra, 2);
    EXPECT_EQ(trace.polarity, 1);
    EXPECT_EQ(methodIndexes(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(traced("WriteChromSP() - SignalObject.Name = Setpoint"));
}

TEST_F(ChromatogramPageTest, AfterReadingFourAndSevenANewRowGetsEight) {
    start();
    store(4, "TIC", "TIC");
    store(7, "Setpoint", "Skimmer", indexOf("Skim1"));
    page().UpdateChromSetpoints();
    EXPECT_EQ(page().maxChromIndices, 7);
    EXPECT_EQ(cell(1, chromCol::SetpointType), label(indexOf("Skim1")));
    EXPECT_FALSE(hidden(chromCol::SetpointType));
    EXPECT_EQ(colour(1, chromCol::SetpointType), kColorWindow);
    addRows(1);
    clean();
    page().WriteChromSetpoints();
    EXPECT_EQ(recorder->putIndexes(), (std::vector<int32_t>{4, 7, 8}));
    EXPECT_EQ(page().maxChromIndices, 8);
    EXPECT_EQ(methodIndexes(), (std::vector<int32_t>{4, 7, 8}));
    // Between two readings an index handed out is never given again.
    table().setActiveRow(2);
    page().mnuDeleteChrom_Click();
    addRows(1);
    clean();
    page().WriteChromSetpoints();
    EXPECT_EQ(recorder->putIndexes(), (std::vector<int32_t>{4, 7, 9}));
}

TEST_F(ChromatogramPageTest, TheMassRangesTextIsWrittenAsARealArrayAndReadBackWithoutBlanks) {
    start();
    addRows(3);
    ASSERT_TRUE(edit(0, chromCol::Type, "EIC"));
    ASSERT_TRUE(edit(0, chromCol::Extracted, "1000-1500, 2000.5-2100"));
    ASSERT_TRUE(edit(1, chromCol::Type, "EIC"));
    set(1, chromCol::Extracted, Variant(""));
    ASSERT_TRUE(edit(2, chromCol::Type, "EIC"));
    ASSERT_TRUE(edit(2, chromCol::Extracted, "0.00001-100"));
    page().WriteChromSetpoints();
    ASSERT_EQ(recorder->puts.size(), 3u);
    EXPECT_EQ(recorder->puts[0].isMassRange, VARIANT_TRUE);
    const Variant& masses = recorder->puts[0].masses;
    ASSERT_EQ(masses.vt(), VT_ARRAY | VT_R8);
    const SafeArray& array = *masses.parray();
    ASSERT_EQ(array.dims(), 2u);
    EXPECT_EQ(array.bounds()[0].lowerBound, 1);
    EXPECT_EQ(array.bounds()[0].elements, 2u);
    EXPECT_EQ(array.bounds()[1].lowerBound, 1);
    EXPECT_EQ(array.bounds()[1].elements, 2u);
    // Dimension 1 varies fastest: starts first, then ends.
    const auto values = array.data<double>();
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()),
              (std::vector<double>{1000, 2000.5, 1500, 2100}));
    EXPECT_EQ(recorder->puts[1].isMassRange, VARIANT_FALSE);

    page().UpdateChromSetpoints();
    ASSERT_EQ(table().rowCount(), 3);
    EXPECT_EQ(cell(0, chromCol::Extracted), "1000-1500,2000.5-2100");
    EXPECT_EQ(cell(0, chromCol::ExptType), "MS");
    EXPECT_EQ(cell(0, chromCol::PolarityType), "Both");
    EXPECT_EQ(cell(1, chromCol::Extracted), "");
    // A small mass reads back without an exponent, so the text stays valid.
    EXPECT_EQ(cell(2, chromCol::Extracted), "0.00001-100");
    EXPECT_TRUE(page().ValidateExtractedMassesValue(cell(2, chromCol::Extracted)));
    EXPECT_FALSE(hidden(chromCol::Extracted));
    EXPECT_EQ(colour(1, chromCol::Extracted), kColorWindow);
}

TEST_F(ChromatogramPageTest, ReadingAMethodWithoutSignalsLeavesAnEmptyTableWithItsColumnsHidden) {
    start();
    addRows(1);
    ASSERT_TRUE(edit(0, chromCol::Type, "EIC"));
    page().UpdateChromSetpoints();
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_TRUE(page().chromSignalIndices.empty());
    EXPECT_EQ(page().maxChromIndices, 0);
    EXPECT_TRUE(hidden(chromCol::Extracted));
    EXPECT_TRUE(traced("Chrom count = 0"));
}

TEST_F(ChromatogramPageTest, AStoredRangeArrayWithThreeColumnsEndsTheReadingWithItsMessage) {
    start();
    store(2, "TIC", "TIC");
    store(5, "EIC", "EIC");
    store(6, "BPC", "BPC");
    recorder->served[5] = makeComObject<ThreeColumnEic>();
    page().UpdateChromSetpoints();
    EXPECT_EQ(prompts.texts(), (std::vector<std::string>{
                                   "Invalid chromatogram ArrayOfMassRanges from device driver - "
                                   "ArrayOfMassRanges 2nd dimension count != 2"}));
    // The rows read so far stay, without their ranges and unpainted.
    ASSERT_EQ(table().rowCount(), 2);
    EXPECT_EQ(cell(1, chromCol::Label), "wide");
    EXPECT_EQ(cell(1, chromCol::Extracted), "");
    EXPECT_TRUE(hidden(chromCol::Extracted));
    EXPECT_EQ(page().chromSignalIndices, (std::vector<int32_t>{2, 5, 6}));
    EXPECT_EQ(recorder->calls.back(), "GetSignal(5)");
}

TEST_F(ChromatogramPageTest, OneRowOverTheLimitWritesNothing) {
    start();
    int32_t limit = 0;
    ASSERT_EQ(signals->MaxNumberOfSignals(&limit), S_OK);
    addRows(limit + 1);
    clean();
    page().WriteChromSetpoints();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"MaxNumberOfSignals"}));
    EXPECT_EQ(prompts.texts(),
              (std::vector<std::string>{"Too many chromatograms in the Chromatogram tab, maximum "
                                        "number of chromatograms is " +
                                        std::to_string(limit)}));
    EXPECT_TRUE(page().chromSignalIndices.empty());
}

TEST_F(ChromatogramPageTest, ARefusedRowShowsItsMessageWritesTheRowsBeforeAndRaises) {
    const struct {
        const char* column;
        Variant value;
        const char* message;
    } cases[] = {
        {chromCol::ExptType, Variant(), "Invalid scan type in chromatogram tab Scan Type column"},
        {chromCol::ExptType, Variant("7"),
         "Invalid scan type in chromatogram tab Scan Type column"},
        {chromCol::PolarityType, Variant(),
         "Invalid polarity type in chromatogram tab Polarity Type column"},
        {chromCol::Extracted, Variant("1000"),
         "Invalid EIC extracted mass in Chromatogram tab Extracted table column - give a mass "
         "range instead of a single mass."},
        {chromCol::Extracted, Variant("1-2-3"),
         "Invalid EIC mass extracted string in Chromatogram tab Extracted table column."},
        {chromCol::Extracted, Variant("a-b"),
         "Invalid EIC mass extracted string in Chromatogram tab Extracted table column."},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.message);
        page().UpdateChromSetpoints();
        addRows(3);
        ASSERT_TRUE(edit(1, chromCol::Type, "EIC"));
        set(1, c.column, c.value);
        clean();
        try {
            page().WriteChromSetpoints();
            ADD_FAILURE() << "no error raised";
        } catch (const VbError& error) {
            EXPECT_EQ(error.description(), c.message);
        }
        EXPECT_EQ(prompts.texts(), (std::vector<std::string>{c.message}));
        EXPECT_EQ(recorder->putIndexes(), (std::vector<int32_t>{1}));
        EXPECT_TRUE(traced(std::string("Q-TOFUI Error - ") + c.message));
        ASSERT_EQ(signals->PutSignal(1, nullptr), S_OK);
    }
}

TEST_F(ChromatogramPageTest, TheHostsSaveReportsARefusedRowAsAFailure) {
    start();
    addRows(3);
    set(1, chromCol::ExptType, Variant());
    clean();
    ComPtr<IBrolDataAccess> method = newMethod();
    editor->IQvlTskDeviceSetpointUI_WriteUISPToSPIMO(method.get());
    const std::vector<std::string> shown = prompts.texts();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2], "Invalid scan type in chromatogram tab Scan Type column");
    EXPECT_EQ(shown.back(),
              "Saving the values failed Invalid scan type in chromatogram tab Scan Type column");
    EXPECT_EQ(recorder->putIndexes(), (std::vector<int32_t>{1}));
}

TEST_F(ChromatogramPageTest, AnOtherwiseUnwritableRowEndsTheWritingWithItsError) {
    start();
    addRows(2);
    ASSERT_TRUE(edit(1, chromCol::Type, "Setpoint"));
    set(1, chromCol::SetpointType, Variant()); // no setpoint chosen
    clean();
    EXPECT_THROW(page().WriteChromSetpoints(), VbError);
    EXPECT_EQ(recorder->putIndexes(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(prompts.texts().empty());
}

TEST_F(ChromatogramPageTest, AnIndexListAheadOfItsHighestIndexIsReportedAndTheWritingGoesOn) {
    start();
    store(5, "TIC", "TIC");
    page().UpdateChromSetpoints();
    page().maxChromIndices = 2;
    addRows(1);
    clean();
    page().WriteChromSetpoints();
    EXPECT_EQ(prompts.texts(),
              (std::vector<std::string>{
                  "maxChromIndices is not correct, maxChromIndices < largestIndices"}));
    EXPECT_EQ(recorder->putIndexes(), (std::vector<int32_t>{5, 3}));
}

// ---- checks

TEST_F(ChromatogramPageTest, TheMassRangesTextsAreJudgedWithTheirTraces) {
    start();
    const struct {
        const char* text;
        bool valid;
        const char* trace;
    } cases[] = {
        {"1000-1500", true, "Valid, exit"},
        {"1000-1500, 2000.5-2100", true, "Valid start, end = 2000.5, 2100"},
        {" 100 - 200 ", true, "Valid, exit"},
        {"100-200,,", true, "Valid, exit"},
        {"100-100", false, "start>end Invalid, exit"},
        {"200-100", false, "start>end Invalid, exit"},
        {"100", false, "countStartEnds = 1 Invalid, exit"},
        {"1-2-3", false, "Error - Invalid, exit"},
        {"-5-10", false, "Error - Invalid, exit"},
        {"a-b", false, "Not a number input - Invalid, exit"},
        {"100-", false, "Empty input - Invalid, exit"},
        {"", false, "Empty input for extracted mass column - Invalid, exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        markTraces();
        EXPECT_EQ(page().ValidateExtractedMassesValue(c.text), c.valid);
        EXPECT_TRUE(tracedNew(c.trace));
    }
    markTraces();
    EXPECT_THROW(page().ValidateExtractedMassesValue(" , ,"), VbError);
    EXPECT_TRUE(tracedNew("Error in ValidateExtractedMassesValue - "));
}

TEST_F(ChromatogramPageTest, OffsetAndYRangeOfASpectrumSignalLieWithinTheirBounds) {
    start();
    const struct {
        const char* column;
        Variant value;
        bool valid;
        const char* trace;
    } cases[] = {
        {chromCol::Offset, Variant(100.0), true, "Chrom tab is valid, exit"},
        {chromCol::Offset, Variant(100.5), false, "CHROM_OFFSET Invalid, exit"},
        {chromCol::Offset, Variant(-1.0), false, "CHROM_OFFSET Invalid, exit"},
        {chromCol::Offset, Variant(), false, "offset sInput is empty"},
        {chromCol::YRange, Variant(1e12), true, "Chrom tab is valid, exit"},
        {chromCol::YRange, Variant(1.5e12), false,
         "CHROM_YRANGE is a negative value - Invalid, exit"},
        {chromCol::YRange, Variant(), false, "CHROM_YRANGEInvalid, exit"},
    };
    addRows(1);
    for (const char* type : {"TIC", "EIC", "BPC"}) {
        ASSERT_TRUE(edit(0, chromCol::Type, type));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.column + " " + c.trace);
            set(0, chromCol::Offset, Variant(15.0));
            set(0, chromCol::YRange, Variant(1e7));
            set(0, c.column, c.value);
            markTraces();
            EXPECT_EQ(page().ValidateChromTable(), c.valid);
            EXPECT_TRUE(tracedNew(c.trace));
            EXPECT_EQ(colour(0, c.column), c.valid ? kColorWindow : kColorInvalid);
        }
    }
    // A trace's offset may be negative and its range above the bound.
    ASSERT_TRUE(edit(0, chromCol::Type, "Actual"));
    set(0, chromCol::Offset, Variant(-5.0));
    set(0, chromCol::YRange, Variant(2e12));
    EXPECT_TRUE(page().ValidateChromTable());
}

TEST_F(ChromatogramPageTest, ATraceNeedsItsRangeAboveItsOffsetWhenOneIsChosen) {
    start();
    addRows(2);
    ASSERT_TRUE(edit(1, chromCol::Type, "Setpoint"));
    set(1, chromCol::Offset, Variant(10.0));
    set(1, chromCol::YRange, Variant(10.0));
    EXPECT_FALSE(page().ValidateChromTable());
    EXPECT_EQ(colour(1, chromCol::Offset), kColorInvalid);
    EXPECT_EQ(colour(1, chromCol::YRange), kColorInvalid);
    EXPECT_TRUE(traced("ValidateChromTable Setpoint Invalid - YRange <= Offset, exit"));
    set(1, chromCol::YRange, Variant(10.1));
    EXPECT_TRUE(page().ValidateChromTable());
    EXPECT_EQ(colour(1, chromCol::Offset), kColorWindow);
    EXPECT_EQ(colour(1, chromCol::YRange), kColorWindow);
    // Without a chosen setpoint there is nothing to compare.
    set(1, chromCol::SetpointType, Variant());
    set(1, chromCol::YRange, Variant(5.0));
    EXPECT_TRUE(page().ValidateChromTable());
    // The actual trace alike.
    ASSERT_TRUE(edit(1, chromCol::Type, "Actual"));
    set(1, chromCol::YRange, Variant(-1.0));
    EXPECT_FALSE(page().ValidateChromTable());
    EXPECT_TRUE(traced("ValidateChromTable Actual Invalid - YRange <= Offset, exit"));
}

TEST_F(ChromatogramPageTest, TheCheckStopsAtTheFirstBadCellAndBadRangesTextsFailIt) {
    start();
    addRows(3);
    set(0, chromCol::Offset, Variant(200.0));
    set(2, chromCol::Offset, Variant(300.0));
    EXPECT_FALSE(page().ValidateChromTable());
    EXPECT_EQ(colour(0, chromCol::Offset), kColorInvalid);
    EXPECT_EQ(colour(2, chromCol::Offset), kColorWindow); // not reached
    set(0, chromCol::Offset, Variant(15.0));
    set(2, chromCol::Offset, Variant(15.0));
    ASSERT_TRUE(edit(1, chromCol::Type, "EIC"));
    set(1, chromCol::Extracted, Variant("200-100"));
    EXPECT_FALSE(page().ValidateChromTable());
    EXPECT_EQ(colour(1, chromCol::Extracted), kColorInvalid);
    EXPECT_TRUE(traced("ValidateExtractedMassesValue Invalid, exit"));
    // A text of commas only fails through the error path and paints nothing.
    set(1, chromCol::Extracted, Variant("1-2"));
    EXPECT_TRUE(page().ValidateChromTable());
    set(1, chromCol::Extracted, Variant(", ,"));
    EXPECT_FALSE(page().ValidateChromTable());
    EXPECT_EQ(colour(1, chromCol::Extracted), kColorWindow);
    EXPECT_TRUE(traced("Invalid data in ValidateChromTable - 9 - Subscript out of range"));
}

TEST_F(ChromatogramPageTest, MoreRowsThanTheLimitFailBeforeAnyCellAndBringTheTabToTheFront) {
    start();
    int32_t limit = 0;
    ASSERT_EQ(signals->MaxNumberOfSignals(&limit), S_OK);
    addRows(limit + 1);
    set(0, chromCol::Offset, Variant(500.0));
    TabStrip& tabs = editor->form.get<TabStrip>(ctl::tabMain);
    tabs.selectTab(1);
    prompts.clear();
    EXPECT_FALSE(page().ChromTab_IsValid());
    EXPECT_EQ(tabs.selectedTab(), kChromatogramTab);
    EXPECT_EQ(colour(0, chromCol::Offset), kColorWindow);
    EXPECT_EQ(prompts.texts(),
              (std::vector<std::string>{"Too many chromatograms in the Chromatogram tab, maximum "
                                        "number of chromatograms is " +
                                        std::to_string(limit)}));
    EXPECT_TRUE(traced("chromUICount > MaxChrom Invalid, exit"));
    // The host's consistency check fails with it.
    EXPECT_FALSE(editor->IQvlTskDeviceSetpointUI_IsConsistent());
    // A valid table leaves the tab where it is.
    page().UpdateChromSetpoints();
    addRows(1);
    tabs.selectTab(1);
    EXPECT_TRUE(page().ChromTab_IsValid());
    EXPECT_EQ(tabs.selectedTab(), 1);
}

TEST_F(ChromatogramPageTest, AnEditPaintsTheTableThroughTheCheck) {
    start();
    addRows(1);
    ASSERT_TRUE(edit(0, chromCol::Offset, "150"));
    EXPECT_EQ(colour(0, chromCol::Offset), kColorInvalid);
    ASSERT_TRUE(edit(0, chromCol::Offset, "50"));
    EXPECT_EQ(colour(0, chromCol::Offset), kColorWindow);
    EXPECT_EQ(prompts.count(), 0u);
}

} // namespace

} // namespace chromatogramPageTest
