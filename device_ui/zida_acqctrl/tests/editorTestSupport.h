// What the editor's tests share: a recording driver double (the fake method
// object's parameter interfaces over the shipped configuration, plus
// IMSControl, the instrument operations and the driver's data access), a
// method data access double, a context-information double, and a fixture
// that gives the test thread an executor, a scripted message box, captured
// traces, the instrument type setting and the double registered with the
// instrument manager as the Q-TOF driver; a second fixture does the same
// with the real driver over the real method object; and the time-segment
// table and grid repaint counter the shell's grid cases use.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeMethodObject.h"
#include "InstrumentManager.h"
#include "Marrowick.h"
#include "editorHost.h"
#include "executor.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "scopedSetting.h"
#include "shell/EditorPages.h"
#include "shell/UserControl1.h"
#include "traceLibrary.h"

class EditorDriverDouble : public CFakeMethodObject,
                           public IMSControl,
                           public IBrolInstrumentComponent {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlMSSp>, ComInterface<IDispatch, IQvlMSSp>,
                      ComInterface<IQvlMSSetpoints>, ComInterface<IQvlMSGeneral>,
                      ComInterface<IQvlMSActuals>, ComInterface<IQvlMSCalibrations>,
                      ComInterface<IQvlMSDataDependentExperiments>, ComInterface<IQvlMSSignals>,
                      ComInterface<IQvlMSSTune>, ComInterface<IBrolDataAccess>,
                      ComInterface<IConnectionPointContainer>, ComInterface<IMSControl>,
                      ComInterface<IBrolInstrumentComponent>>;

    struct Operation {
        std::string component;
        int32_t code = 0;
        Variant first, second, third, fourth;
    };

    // Scripting.
    std::vector<std::string> msOptions{"1Ghz", "2Ghz", "4Ghz", "Polarity (seg)", "Polarity (scan)"};
    int32_t offline = 0;
    int32_t objType = 442;
    int32_t saveResult = 0;
    ViewContext view = ViewContext_Acquisition;
    std::vector<Operation> operations;
    std::vector<int32_t> currentSegmentsPut;
    int32_t currentSegment = 0;      // the driver's current time segment
    std::optional<double> numPtsMax; // SetpointMax of "numPts" when set
    std::map<std::string, std::string> unitTexts; // SetpointUnits by setpoint name when set
    // The calibrant bottle, and the instrument-state puts in order
    // ("CalibrateSolution=<n>", "LCStreamToMS=<n>").
    MSCalibrateSolution calibrant = Calibrate_None;
    std::vector<std::string> controlPuts;

    // A setpoint value of the current view by name (time segment 0, scan segment 0 unless given).
    void set(const std::string& name, const Variant& value, int32_t ts = 0, int32_t ss = 0);

    // IQvlMSGeneral, IQvlMSCalibrations, IQvlMSSetpoints, IBrolDataAccess
    HRESULT MSOptionList(Variant* options) override;
    HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) override;
    HRESULT PutCurrentTimeSegment(int32_t ts) override;
    HRESULT GetCurrentTimeSegment(int32_t* ts) override;
    HRESULT Get(const Bstr& location, int32_t element, Variant* value) override;
    HRESULT SetpointMax(int32_t index, double* max) override;
    HRESULT SetpointUnits(int32_t index, Bstr* units) override;

    // IMSControl
    HRESULT get_ViewContext(ViewContext* v) override;
    HRESULT put_ViewContext(ViewContext v) override;
    HRESULT IsDDInOfflineMethodEditorMode(int32_t* value) override;
    HRESULT LoadMethod(const Bstr&) override { return E_NOTIMPL; }
    HRESULT SaveMethod(const Bstr&) override { return E_NOTIMPL; }
    HRESULT PrepareToRun(const Bstr&) override { return E_NOTIMPL; }
    HRESULT MethodStart() override { return E_NOTIMPL; }
    HRESULT MethodStop() override { return E_NOTIMPL; }
    HRESULT PrintMethod(const Bstr&) override { return E_NOTIMPL; }
    HRESULT get_MethodChanged(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_MethodChanged(int32_t) override { return E_NOTIMPL; }
    HRESULT get_ControlState(MSControlStates*) override { return E_NOTIMPL; }
    HRESULT put_ControlState(MSControlStates) override { return E_NOTIMPL; }
    HRESULT get_RunState(Bstr*) override { return E_NOTIMPL; }
    HRESULT get_NotReady(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_NotReady(int32_t) override { return E_NOTIMPL; }
    HRESULT get_CalibrateSolution(MSCalibrateSolution* solution) override;
    HRESULT put_CalibrateSolution(MSCalibrateSolution solution) override;
    HRESULT get_LCStreamToMS(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_LCStreamToMS(int32_t toMS) override;
    HRESULT get_FakeFaults(Variant*) override { return E_NOTIMPL; }
    HRESULT put_FakeFaults(const Variant&) override { return E_NOTIMPL; }
    HRESULT get_MaskFaults(Variant*) override { return E_NOTIMPL; }
    HRESULT put_MaskFaults(const Variant&) override { return E_NOTIMPL; }
    HRESULT get_APPIUVOn(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_APPIUVOn(int32_t) override { return E_NOTIMPL; }
    HRESULT get_NumberOfFindPeaks(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_NumberOfFindPeaks(int32_t) override { return E_NOTIMPL; }
    HRESULT SendDDECmd(int32_t) override { return E_NOTIMPL; }
    HRESULT SendDDESegment(int32_t) override { return E_NOTIMPL; }
    HRESULT get_MetadataDescription(Variant*) override { return E_NOTIMPL; }
    HRESULT GetNextSpectrum(double*, double*, int32_t*, Variant*, Variant*, Variant*, double*,
                            double*) override {
        return E_NOTIMPL;
    }
    HRESULT SendTuneProfile(double, int32_t, double, int32_t, int32_t, double, double) override {
        return E_NOTIMPL;
    }
    HRESULT GetNextTuneProfile(Variant*, Variant*) override { return E_NOTIMPL; }
    HRESULT get_Accumulate(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Accumulate(int32_t) override { return E_NOTIMPL; }
    HRESULT SendLinkedElements(int32_t, int32_t, const Variant&, const Variant&,
                               const Variant&) override {
        return E_NOTIMPL;
    }
    HRESULT get_InstrumentIonSource(InstrumentIonSources*) override { return E_NOTIMPL; }
    HRESULT put_InstrumentIonSource(InstrumentIonSources) override { return E_NOTIMPL; }
    HRESULT MaskPullerOffset(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT get_EnableRTP(int32_t*) override { return E_NOTIMPL; }
    HRESULT put_EnableRTP(int32_t) override { return E_NOTIMPL; }
    HRESULT get_SlicerRuntime(Variant*) override { return E_NOTIMPL; }
    HRESULT ResetAutoSlicer() override { return E_NOTIMPL; }
    // IBrolInstrumentComponent
    HRESULT DoOperation(const Bstr& component, int32_t operation, Variant* first, Variant* second,
                        Variant* third, Variant* fourth, int32_t* returnCode) override;
    HRESULT Abort() override { return S_OK; }
    HRESULT Reserved9() override { return S_OK; }
    HRESULT Reserved10(int32_t, int32_t, int32_t, int32_t, int32_t) override { return S_OK; }
};

// The method's data access as the host passes it: "ObjType" only.
class MethodAccessDouble : public ComObjectRoot, public BrolDataAccessGetSet {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolDataAccess>, ComInterface<IDispatch, IBrolDataAccess>>;
    Variant objType = Variant("442");
    HRESULT Get(const Bstr& location, int32_t, Variant* value) override;
    HRESULT Set(const Bstr&, int32_t, const Variant&) override { return E_NOTIMPL; }
};

class ContextInfoDouble : public ComObjectRoot, public IQvlTskContextInfo {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlTskContextInfo>,
                                     ComInterface<IDispatch, IQvlTskContextInfo>>;
    ContextInfoDouble(std::string contextName, std::vector<std::string> actionList)
        : name(std::move(contextName)), actions(std::move(actionList)) {}
    std::string name;
    std::vector<std::string> actions;
    HRESULT get_Name(Bstr* out) override;
    HRESULT get_DisplayName(Bstr* out) override;
    HRESULT get_Reserved9(Variant*) override { return E_NOTIMPL; }
    HRESULT get_Reserved10(Variant*) override { return E_NOTIMPL; }
    HRESULT GetActionsAndPrivileges(Variant* actionsOut, Variant* privileges) override;
};

// The time-segment table as its page lays it out: a "Time (min)" column with
// one row per segment (start times 0, 1, ...), bound to the editor's grid.
std::shared_ptr<Recordset> bindTimeSegments(UserControl1& editor, int segments);

// The captured trace records that hold text.
size_t countTraced(const TraceCapture& traces, const std::string& text);

// Counts the repaint requests a grid sends its view.
class RedrawCounter {
  public:
    explicit RedrawCounter(GridModel& grid);
    int count = 0;

  private:
    ScopedConnection connection_;
};

// The context a host switches to, with the actions the user may take there.
inline ComPtr<IQvlTskContextInfo> context(const std::string& name,
                                          std::vector<std::string> actions = {}) {
    return makeComObject<ContextInfoDouble>(name, std::move(actions));
}

class EditorTest : public ::testing::Test {
  protected:
    explicit EditorTest(const char* instrumentType = "ZIRI");
    // The same over a driver double of the test's own.
    EditorTest(ComPtr<EditorDriverDouble> driverDouble, const char* instrumentType = "ZIRI");
    ~EditorTest() override;

    // A new editor with the recording pages (shared by every editor of the test).
    ComPtr<UserControl1> makeEditor();
    // The editor bound to the double through the host's call.
    void bind(UserControl1& editor);
    bool traced(const std::string& text) const;
    size_t tracedCount(const std::string& text) const;
    int32_t indexOf(const std::string& setpoint) { return driver->indexOf(setpoint); }

    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    ScopedSetting typeSetting;
    ScopedScriptedPrompt prompts;
    TraceCapture traces{"all"};
    ComPtr<EditorDriverDouble> driver = makeComObject<EditorDriverDouble>();
    std::optional<DeviceRegistration> registration;
    std::shared_ptr<RecordingEditorPages> pages = std::make_shared<RecordingEditorPages>();
};

// The real driver without an instrument link, over the real method object
// and the shipped configuration (or the configuration folder a test gives),
// known to the instrument manager as the Q-TOF driver; the editor with the
// recording pages is bound to it through the host's call. A driver made
// offline was initialised as the framework initialises a method editor
// without an instrument: no signal buffer service.
class RealDriverTest : public ::testing::Test {
  protected:
    RealDriverTest();
    ~RealDriverTest() override;

    // Makes the driver (once) and registers it; the install folder setting
    // in force at that moment chooses the configuration.
    void startDriver(bool offline = true);
    // Releases the editor and the driver.
    void stopDriver();
    ComPtr<UserControl1> makeEditor() { return makeComObject<UserControl1>(pages); }
    void bind(UserControl1& editor);
    // A method object of its own, as the host passes one to load or save.
    ComPtr<IBrolDataAccess> newMethod();
    int32_t indexOf(const std::string& setpoint);
    void setSetpoint(const std::string& name, const Variant& value, int32_t ts = 0);
    Variant setpoint(IUnknown* method, const std::string& name, int32_t ts = 0);
    bool traced(const std::string& text) const;

    std::shared_ptr<QueueExecutor> executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    ScopedScriptedPrompt prompts;
    TraceCapture traces{"all"};
    std::shared_ptr<RecordingEditorPages> pages = std::make_shared<RecordingEditorPages>();
    ComPtr<IUnknown> driver;
    ComPtr<IBrolInstrumentComponent> component;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IMSControl> control;
    std::optional<DeviceRegistration> registration;
    ComPtr<UserControl1> editor;
};
