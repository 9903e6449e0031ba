// The targeted MS/MS page's tests: the editor with the editor's own page
// set (the cycle time counted, the CE chart and the collision-energy
// transfer counted and run only when asked), bound to the real driver over the real method object
// and started clean, with a recording layer between the pages and the
// driver's setpoint and data-dependent interfaces that notes every put
// (the write plan) and passes every call on; a test may make it answer
// a stored value of its own.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "editorTestSupport.h"
#include "methodAccess/slotTable.h"
#include "safeArray.h"
#include "shell/AcqPages.h"

// Passes every call on to the driver; a put is noted with its parameter's
// name and variant type before it goes on.
class RecordingParameterWrites : public ComObjectRoot,
                                 public IQvlMSSetpoints,
                                 public IQvlMSDataDependentExperiments {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlMSSetpoints>, ComInterface<IDispatch, IQvlMSSetpoints>,
                      ComInterface<IQvlMSDataDependentExperiments>>;
    struct Write {
        std::string parameter;
        VARTYPE type;
        friend bool operator==(const Write&, const Write&) = default;
    };
    RecordingParameterWrites(ComPtr<IQvlMSSetpoints> driverSetpoints,
                             ComPtr<IQvlMSDataDependentExperiments> driverDDE)
        : setpoints(std::move(driverSetpoints)), dde(std::move(driverDDE)) {
        // The driver does not name its data-dependent parameters: the slot
        // table's names are looked up instead.
        for (int32_t slot = 0; slot < kSetpointSlotCount; ++slot) {
            int32_t index = -1;
            if (const char* name = setpointSlotName(slot).name;
                name && SUCCEEDED(dde->DDESetpointIndex(Bstr(name), &index)))
                ddeNames.emplace(index, name);
        }
    }

    std::vector<Write> writes;
    std::map<std::string, Variant> stored;

    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss,
                              const Variant& value) override {
        Bstr name;
        setpoints->SetpointName(index, &name);
        writes.push_back({name.str(), value.vt()});
        return setpoints->put_SetpointValue(index, ts, ss, value);
    }
    // A value the method could not hold (or no value at all) stands in for
    // the stored one when the test gives it.
    HRESULT get_DDEValues(int32_t segment, int32_t index, Variant* value) override {
        const auto name = ddeNames.find(index);
        if (name != ddeNames.end() && value) {
            if (const auto given = stored.find(name->second); given != stored.end()) {
                *value = given->second;
                return S_OK;
            }
        }
        return dde->get_DDEValues(segment, index, value);
    }
    HRESULT put_DDEValues(int32_t segment, int32_t index, const Variant& value) override {
        const auto name = ddeNames.find(index);
        writes.push_back({name == ddeNames.end() ? "?" : name->second, value.vt()});
        return dde->put_DDEValues(segment, index, value);
    }
    // clang-format off
    HRESULT NumberOfSetpoints(int32_t* count) override { return setpoints->NumberOfSetpoints(count); }
    HRESULT NumberOfTimeSegments(int32_t* count) override { return setpoints->NumberOfTimeSegments(count); }
    HRESULT NumberOfScanSegments(int32_t ts, int32_t* count) override { return setpoints->NumberOfScanSegments(ts, count); }
    HRESULT NumberOfMaxExperiments(int32_t* count) override { return setpoints->NumberOfMaxExperiments(count); }
    HRESULT InsertTimeSegment(double start, int32_t* ts) override { return setpoints->InsertTimeSegment(start, ts); }
    HRESULT AppendScanSegment(int32_t ts) override { return setpoints->AppendScanSegment(ts); }
    HRESULT DeleteTimeSegment(int32_t ts) override { return setpoints->DeleteTimeSegment(ts); }
    HRESULT RemoveScanSegment(int32_t ts) override { return setpoints->RemoveScanSegment(ts); }
    HRESULT GetStartTimeSegment(int32_t ts, double* start) override { return setpoints->GetStartTimeSegment(ts, start); }
    HRESULT PutStartTimeSegment(int32_t ts, double start) override { return setpoints->PutStartTimeSegment(ts, start); }
    HRESULT StartTimeSegmentIndex(double start, int32_t* ts) override { return setpoints->StartTimeSegmentIndex(start, ts); }
    HRESULT GetCurrentTimeSegment(int32_t* ts) override { return setpoints->GetCurrentTimeSegment(ts); }
    HRESULT PutCurrentTimeSegment(int32_t ts) override { return setpoints->PutCurrentTimeSegment(ts); }
    HRESULT SpecialSetpointIndex(int32_t role, int32_t* index) override { return setpoints->SpecialSetpointIndex(role, index); }
    HRESULT SetpointDescription(int32_t index, Bstr* text) override { return setpoints->SetpointDescription(index, text); }
    HRESULT SetpointDefaultValue(int32_t index, Variant* value) override { return setpoints->SetpointDefaultValue(index, value); }
    HRESULT SetpointReserved23(int32_t index, Variant* value) override { return setpoints->SetpointReserved23(index, value); }
    HRESULT SetpointIndex(const Bstr& name, int32_t* index) override { return setpoints->SetpointIndex(name, index); }
    HRESULT SetpointName(int32_t index, Bstr* name) override { return setpoints->SetpointName(index, name); }
    HRESULT SetpointIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) override { return setpoints->SetpointIsInstrumentCurve(index, is); }
    HRESULT SetpointIsValidForSource(int32_t index, const Bstr& source, VARIANT_BOOL* is) override { return setpoints->SetpointIsValidForSource(index, source, is); }
    HRESULT SetpointIsValidForSourceType(int32_t index, int32_t sourceType, VARIANT_BOOL* is) override { return setpoints->SetpointIsValidForSourceType(index, sourceType, is); }
    HRESULT SetpointValidSources(int32_t index, Variant* names) override { return setpoints->SetpointValidSources(index, names); }
    HRESULT SetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) override { return setpoints->SetpointIsOptimizable(index, is); }
    HRESULT SetpointIsValidForPolarity(int32_t index, int32_t polarity, VARIANT_BOOL* is) override { return setpoints->SetpointIsValidForPolarity(index, polarity, is); }
    HRESULT SetpointIsPolarityDependent(int32_t index, VARIANT_BOOL* is) override { return setpoints->SetpointIsPolarityDependent(index, is); }
    HRESULT SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) override { return setpoints->SetpointIsScanSegmentDependent(index, is); }
    HRESULT SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) override { return setpoints->SetpointIsTimeSegmentDependent(index, is); }
    HRESULT SetpointIsExcluded(int32_t index, VARIANT_BOOL* is) override { return setpoints->SetpointIsExcluded(index, is); }
    HRESULT SetpointPolarityToggle(int32_t index, VARIANT_BOOL* is) override { return setpoints->SetpointPolarityToggle(index, is); }
    HRESULT SetpointConstraints(int32_t index, Variant* constraints) override { return setpoints->SetpointConstraints(index, constraints); }
    HRESULT SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) override { return setpoints->SetpointIsTuneDependent(index, is); }
    HRESULT SetpointMax(int32_t index, double* max) override { return setpoints->SetpointMax(index, max); }
    HRESULT SetpointMin(int32_t index, double* min) override { return setpoints->SetpointMin(index, min); }
    HRESULT SetpointLabel(int32_t index, Bstr* label) override { return setpoints->SetpointLabel(index, label); }
    HRESULT SetpointResolution(int32_t index, double* resolution) override { return setpoints->SetpointResolution(index, resolution); }
    HRESULT SetpointReserved43(int32_t index, Variant* value) override { return setpoints->SetpointReserved43(index, value); }
    HRESULT SetpointUnits(int32_t index, Bstr* units) override { return setpoints->SetpointUnits(index, units); }
    HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) override { return setpoints->get_SetpointValue(index, ts, ss, value); }
    HRESULT SetpointType(int32_t index, int32_t* type) override { return setpoints->SetpointType(index, type); }
    HRESULT SetpointFormat(int32_t index, Bstr* format) override { return setpoints->SetpointFormat(index, format); }
    HRESULT SetpointPrintFormat(int32_t index, Bstr* format) override { return setpoints->SetpointPrintFormat(index, format); }
    HRESULT SetpointHasFPSValues(int32_t index, VARIANT_BOOL* has) override { return setpoints->SetpointHasFPSValues(index, has); }
    HRESULT get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss, int16_t viewContext, Variant* value) override { return setpoints->get_SetpointValueForViewContext(index, ts, ss, viewContext, value); }
    HRESULT put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss, int16_t viewContext, const Variant& value) override { return setpoints->put_SetpointValueForViewContext(index, ts, ss, viewContext, value); }
    HRESULT NumberOfDDESegments(int32_t* count) override { return dde->NumberOfDDESegments(count); }
    HRESULT NumberOfDDESetpoints(int32_t* count) override { return dde->NumberOfDDESetpoints(count); }
    HRESULT InsertDDESegment(double start, int32_t* segment) override { return dde->InsertDDESegment(start, segment); }
    HRESULT RemoveDDESegment(int32_t segment) override { return dde->RemoveDDESegment(segment); }
    HRESULT GetStartDDESegment(int32_t segment, double* start) override { return dde->GetStartDDESegment(segment, start); }
    HRESULT PutStartDDESegment(int32_t segment, double start) override { return dde->PutStartDDESegment(segment, start); }
    HRESULT DDEReserved13(int32_t segment, int32_t index, Variant* value) override { return dde->DDEReserved13(segment, index, value); }
    HRESULT DDEReserved14(int32_t argument) override { return dde->DDEReserved14(argument); }
    HRESULT DDEReserved15(int32_t argument) override { return dde->DDEReserved15(argument); }
    HRESULT DDESetpointDefaultValue(int32_t index, Variant* value) override { return dde->DDESetpointDefaultValue(index, value); }
    HRESULT DDESetpointIndex(const Bstr& name, int32_t* index) override { return dde->DDESetpointIndex(name, index); }
    HRESULT DDESetpointName(int32_t index, Bstr* name) override { return dde->DDESetpointName(index, name); }
    HRESULT DDEReserved19(int32_t segment, int32_t index, Variant* value) override { return dde->DDEReserved19(segment, index, value); }
    HRESULT DDESetpointResolution(int32_t index, double* resolution) override { return dde->DDESetpointResolution(index, resolution); }
    HRESULT DDESetpointConstraints(int32_t index, Variant* constraints) override { return dde->DDESetpointConstraints(index, constraints); }
    HRESULT DDESetpointLabel(int32_t index, Bstr* label) override { return dde->DDESetpointLabel(index, label); }
    HRESULT DDESetpointMin(int32_t index, double* min) override { return dde->DDESetpointMin(index, min); }
    HRESULT DDESetpointMax(int32_t index, double* max) override { return dde->DDESetpointMax(index, max); }
    HRESULT DDESetpointUnits(int32_t index, Bstr* units) override { return dde->DDESetpointUnits(index, units); }
    HRESULT DDESetpointType(int32_t index, int32_t* type) override { return dde->DDESetpointType(index, type); }
    HRESULT DDEFormat(int32_t index, Bstr* format) override { return dde->DDEFormat(index, format); }
    HRESULT DDESetpointPrintFormat(int32_t index, Bstr* format) override { return dde->DDESetpointPrintFormat(index, format); }
    HRESULT DDESetpointDescription(int32_t index, Bstr* text) override { return dde->DDESetpointDescription(index, text); }
    HRESULT DDESetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) override { return dde->DDESetpointIsOptimizable(index, is); }
    // clang-format on

    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IQvlMSDataDependentExperiments> dde;
    std::map<int32_t, std::string> ddeNames;
};

inline void PrintTo(const RecordingParameterWrites::Write& write, std::ostream* out) {
    *out << write.parameter << ":" << write.type;
}

class TargetedCountingPages : public AcqPages {
  public:
    using AcqPages::AcqPages;
    // The collision-energy transfer and the chart, by name and page.
    std::vector<std::string> ceCalls;
    int cycleTimes = 0;
    // When set, the scan blocks' checks answer this instead of running.
    std::optional<bool> scanBlocksValid;

    void CalculateCycleTime() override { ++cycleTimes; }
    // When set, the noted transfer and chart run as well.
    bool runCE = false;

    void UpdateTargetCEPlot() override {
        ceCalls.push_back("UpdateTargetCEPlot");
        if (runCE)
            AcqPages::UpdateTargetCEPlot();
    }
    void UpdateFixedCEs(bool autoPage) override {
        note("UpdateFixedCEs", autoPage);
        if (runCE)
            AcqPages::UpdateFixedCEs(autoPage);
    }
    void WriteFixedCEs(bool autoPage) override {
        note("WriteFixedCEs", autoPage);
        if (runCE)
            AcqPages::WriteFixedCEs(autoPage);
    }
    void UpdateSlopeOffsets(bool autoPage) override {
        note("UpdateSlopeOffsets", autoPage);
        if (runCE)
            AcqPages::UpdateSlopeOffsets(autoPage);
    }
    void WriteSlopeOffsets(bool autoPage) override {
        note("WriteSlopeOffsets", autoPage);
        if (runCE)
            AcqPages::WriteSlopeOffsets(autoPage);
    }
    bool CalcForScanRateScanRangeAndNumTransients(int32_t kind, int16_t changedIndex) override {
        if (scanBlocksValid)
            return *scanBlocksValid;
        return AcqPages::CalcForScanRateScanRangeAndNumTransients(kind, changedIndex);
    }

  private:
    void note(const char* name, bool autoPage) {
        ceCalls.push_back(std::string(name) + (autoPage ? "(True)" : "(False)"));
    }
};

class TargetedTest : public RealDriverTest {
  public:
    using RealDriverTest::editor;
    TargetedTest() {
        startDriver();
        editor = makeEditor();
        bind(*editor);
        EditorThreadState& s = editor->shared();
        recorder = makeComObject<RecordingParameterWrites>(s.g_QvlMSSetpoints, s.g_QvlMSDDESetpoint);
        s.g_QvlMSSetpoints = ComPtr<IQvlMSSetpoints>(recorder);
        s.g_QvlMSDDESetpoint = ComPtr<IQvlMSDataDependentExperiments>(recorder);
        clean();
    }
    ~TargetedTest() override {
        EditorThreadState& s = editor->shared();
        s.g_QvlMSSetpoints = recorder->setpoints;
        s.g_QvlMSDDESetpoint = recorder->dde;
    }

    ComPtr<UserControl1> makeEditor() {
        return makeComObject<UserControl1>(UserControl1::PagesFactory([this](UserControl1& c) {
            auto made = std::make_shared<TargetedCountingPages>(c);
            acq = made.get();
            return made;
        }));
    }
    template <class T>
    T& get(const std::string& name) {
        return editor->form.get<T>(name);
    }
    TextBox& box(const std::string& name) { return get<TextBox>(name); }
    GridModel& table(const char* name) { return get<GridModel>(name); }
    TargetedPage& page() { return acq->targeted(); }
    void clean() {
        editor->shared().g_bApplyDirty = false;
        editor->shared().g_bSaveDirty = false;
        prompts.clear();
        recorder->writes.clear();
    }
    bool dirty() const { return editor->shared().g_bApplyDirty && editor->shared().g_bSaveDirty; }
    OleColor colour(GridModel& grid, int row, const char* column) {
        return grid.cellBackColor(row, grid.columnIndex(column));
    }
    // The user's edit of a cell: activate, type, leave (the grid stores it).
    bool edit(GridModel& grid, int row, const char* column, const std::string& text) {
        if (!grid.activateCell(row, grid.columnIndex(column)) || !grid.beginEdit())
            return false;
        grid.setEditText(text);
        return grid.performAction(kGridActionExitEditMode);
    }

    // The method's data-dependent values of the shown time segment.
    int32_t ddeIndex(const char* name) { return pages::setpointIndex(editor->shared(), name); }
    Variant dde(const char* name) {
        Variant value;
        EXPECT_EQ(recorder->dde->get_DDEValues(editor->shared().g_CurrentTimeSegment,
                                               ddeIndex(name), &value),
                  S_OK)
            << name;
        return value;
    }
    void putDDE(const char* name, const Variant& value) {
        ASSERT_EQ(recorder->dde->put_DDEValues(editor->shared().g_CurrentTimeSegment,
                                               ddeIndex(name), value),
                  S_OK)
            << name;
    }

    TargetedCountingPages* acq = nullptr;
    ComPtr<RecordingParameterWrites> recorder;
};
