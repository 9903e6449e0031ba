// The driver's public interface, as its clients (the framework's host, the
// method editor, the tune panel and the tuning programs) see it: the class
// and its prog ids, its own interface IMSControl with the dispatch ids of
// its members, the outgoing interface of spectra IMSSpectraEvents, and the
// enumerations of its type library. The framework's interfaces that the
// driver answers as well (IBrolDataAccess, IBrolInstrumentComponent,
// IBrolNotifySink, the parameter interfaces) are declared with the framework.
#pragma once

#include <cstdint>

#include "bstr.h"
#include "comVariant.h"
#include "safeArray.h"
#include "unknown.h"

// The driver's one creatable class.
inline constexpr CLSID CLSID_Marrowick = makeGuid("{DECCA895-0688-4948-AC7F-AC54DFBD4A71}");
inline constexpr const char* kMarrowickProgId = "Marrowick.Marrowick.1";
inline constexpr const char* kMarrowickVersionIndependentProgId = "Marrowick.Marrowick";
// The driver's type library MarrowickLib, version 1.0.
inline constexpr GUID LIBID_MarrowickLib = makeGuid("{276DC84E-970F-41E4-BF3E-6AC18EFBEDCE}");

// ACQ_ControlStates (MSControlStates): 0 to 7 are reported states, 8 to 12 requests.
enum ACQ_ControlStates : int32_t {
    ControlStates_Undetermined = 0,
    ControlStates_Standby = 1,
    ControlStates_Operating = 2,
    ControlStates_Venting = 3,
    ControlStates_Vented = 4,
    ControlStates_PumpingDown = 5,
    ControlStates_Faulting = 6,
    ControlStates_Off = 7,
    ControlStates_Vent = 8,
    ControlStates_PumpDown = 9,
    ControlStates_Operate = 10,
    ControlStates_StandingBy = 11,
    ControlStates_PoweredOff = 12,
    // The same values by the data instance's shorter names.
    ACQ_Undetermined = 0,
    ACQ_Standby = 1,
    ACQ_Operating = 2,
    ACQ_Venting = 3,
    ACQ_Vented = 4,
    ACQ_PumpingDown = 5,
    ACQ_Faulting = 6,
    ACQ_Off = 7,
    ACQ_Vent = 8,
    ACQ_PumpDown = 9,
    ACQ_Operate = 10,
    ACQ_StandingBy = 11,
    ACQ_PoweredOff = 12,
};
using MSControlStates = ACQ_ControlStates;

// ACQ_CalibrateSolution (MSCalibrateSolution).
enum ACQ_CalibrateSolution : int32_t {
    Calibrate_None = 0,
    Calibrate_A = 1,
    Calibrate_B = 2,
};
using MSCalibrateSolution = ACQ_CalibrateSolution;

enum ViewContext : int32_t {
    ViewContext_Acquisition = 0,
    ViewContext_Tune = 1,
};

enum InstrumentIonSources : int32_t {
    InstrumentIonSource_Unknown = -1,
    InstrumentIonSource_ESI = 0,
    InstrumentIonSource_Dravelle = 1,
    InstrumentIonSource_nanoESI = 2,
    InstrumentIonSource_MALDI = 3,
    InstrumentIonSource_Multimode = 4,
    InstrumentIonSource_DualESI = 5,
    InstrumentIonSource_DualnanoESI = 6,
    InstrumentIonSource_APCI = 7,
    InstrumentIonSource_APPI = 8,
    InstrumentIonSource_XESI = 9,
    InstrumentIonSource_GCAPCI = 10,
};

// The dispatch ids of IMSControl's members (a property's get and put share one).
enum MSControlDispId : int32_t {
    DISPID_MSControl_LoadMethod = 1,
    DISPID_MSControl_SaveMethod = 2,
    DISPID_MSControl_PrepareToRun = 3,
    DISPID_MSControl_MethodStart = 4,
    DISPID_MSControl_MethodStop = 5,
    DISPID_MSControl_PrintMethod = 6,
    DISPID_MSControl_MethodChanged = 7,
    DISPID_MSControl_ControlState = 8,
    DISPID_MSControl_RunState = 9,
    DISPID_MSControl_NotReady = 10,
    DISPID_MSControl_CalibrateSolution = 11,
    DISPID_MSControl_LCStreamToMS = 12,
    DISPID_MSControl_FakeFaults = 13,
    DISPID_MSControl_MaskFaults = 14,
    DISPID_MSControl_APPIUVOn = 15,
    DISPID_MSControl_NumberOfFindPeaks = 16,
    DISPID_MSControl_SendDDECmd = 17,
    DISPID_MSControl_SendDDESegment = 18,
    DISPID_MSControl_ViewContext = 19,
    DISPID_MSControl_MetadataDescription = 20,
    DISPID_MSControl_GetNextSpectrum = 21,
    DISPID_MSControl_SendTuneProfile = 22,
    DISPID_MSControl_GetNextTuneProfile = 23,
    DISPID_MSControl_Accumulate = 24,
    DISPID_MSControl_SendLinkedElements = 25,
    DISPID_MSControl_InstrumentIonSource = 26,
    DISPID_MSControl_MaskPullerOffset = 27,
    DISPID_MSControl_IsDDInOfflineMethodEditorMode = 28,
    DISPID_MSControl_EnableRTP = 29,
    DISPID_MSControl_SlicerRuntime = 30,
    DISPID_MSControl_ResetAutoSlicer = 31,
};

// The driver's own interface; members in slot order from slot 7.
struct IMSControl : IDispatch {
    static constexpr IID iid = makeGuid("{E05C9519-D85D-480A-92C7-6F77585A22D3}");
    virtual HRESULT LoadMethod(const Bstr& methodPath) = 0;
    virtual HRESULT SaveMethod(const Bstr& methodPath) = 0;
    virtual HRESULT PrepareToRun(const Bstr& dataPath) = 0;
    virtual HRESULT MethodStart() = 0;
    virtual HRESULT MethodStop() = 0;
    virtual HRESULT PrintMethod(const Bstr& printPath) = 0;
    virtual HRESULT get_MethodChanged(int32_t* changed) = 0;
    virtual HRESULT put_MethodChanged(int32_t changed) = 0;
    virtual HRESULT get_ControlState(MSControlStates* state) = 0;
    virtual HRESULT put_ControlState(MSControlStates state) = 0;
    virtual HRESULT get_RunState(Bstr* state) = 0;
    virtual HRESULT get_NotReady(int32_t* notReady) = 0;
    virtual HRESULT put_NotReady(int32_t notReady) = 0;
    virtual HRESULT get_CalibrateSolution(MSCalibrateSolution* solution) = 0;
    virtual HRESULT put_CalibrateSolution(MSCalibrateSolution solution) = 0;
    virtual HRESULT get_LCStreamToMS(int32_t* toMS) = 0;
    virtual HRESULT put_LCStreamToMS(int32_t toMS) = 0;
    virtual HRESULT get_FakeFaults(Variant* faults) = 0;
    virtual HRESULT put_FakeFaults(const Variant& faults) = 0;
    virtual HRESULT get_MaskFaults(Variant* faults) = 0;
    virtual HRESULT put_MaskFaults(const Variant& faults) = 0;
    virtual HRESULT get_APPIUVOn(int32_t* on) = 0;
    virtual HRESULT put_APPIUVOn(int32_t on) = 0;
    virtual HRESULT get_NumberOfFindPeaks(int32_t* count) = 0;
    virtual HRESULT put_NumberOfFindPeaks(int32_t count) = 0;
    virtual HRESULT SendDDECmd(int32_t command) = 0;
    virtual HRESULT SendDDESegment(int32_t segment) = 0;
    virtual HRESULT get_ViewContext(ViewContext* view) = 0;
    virtual HRESULT put_ViewContext(ViewContext view) = 0;
    virtual HRESULT get_MetadataDescription(Variant* labels) = 0;
    virtual HRESULT GetNextSpectrum(double* tic, double* currentTimeAsMinutes,
                                    int32_t* experimentIndex, Variant* xData, Variant* yData,
                                    Variant* metadata, double* startTimeNs, double* endTimeNs) = 0;
    virtual HRESULT SendTuneProfile(double startMass, int32_t steps, double stepSize,
                                    int32_t averages, int32_t scanIndex, double dataStart,
                                    double dataEnd) = 0;
    virtual HRESULT GetNextTuneProfile(Variant* masses, Variant* intensities) = 0;
    virtual HRESULT get_Accumulate(int32_t* accumulate) = 0;
    virtual HRESULT put_Accumulate(int32_t accumulate) = 0;
    virtual HRESULT SendLinkedElements(int32_t controlElement, int32_t isolationWidth,
                                       const Variant& linkedElements, const Variant& controlValues,
                                       const Variant& linkedValues) = 0;
    virtual HRESULT get_InstrumentIonSource(InstrumentIonSources* source) = 0;
    virtual HRESULT put_InstrumentIonSource(InstrumentIonSources source) = 0;
    virtual HRESULT MaskPullerOffset(VARIANT_BOOL mask) = 0;
    virtual HRESULT IsDDInOfflineMethodEditorMode(int32_t* offline) = 0;
    virtual HRESULT get_EnableRTP(int32_t* enable) = 0;
    virtual HRESULT put_EnableRTP(int32_t enable) = 0;
    virtual HRESULT get_SlicerRuntime(Variant* runtimes) = 0;
    virtual HRESULT ResetAutoSlicer() = 0;
};

// The driver's outgoing interface of spectra (slot 7 SpectrumAsPairs): the
// TIC, the retention time in minutes, the experiment index, the masses
// (VT_ARRAY | VT_R8), the abundances (VT_ARRAY | VT_I4) and the metadata.
struct IMSSpectraEvents : IDispatch {
    static constexpr IID iid = makeGuid("{4F8034BF-4A26-11D5-B7FA-00108334D9B0}");
    virtual HRESULT SpectrumAsPairs(double tic, double minutes, int32_t experiment,
                                    const Variant& masses, const Variant& abundances,
                                    const Variant& metadata) = 0;
};

// The module's exports (the host finds the class through them).
extern "C" {
// S_OK when no driver object lives and no server lock is held, else S_FALSE.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow();
// The class factory of CLSID_Marrowick; CLASS_E_CLASSNOTAVAILABLE for another class.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                 void** object);
// Enter and remove the class with both prog ids in the process's class registry.
__attribute__((visibility("default"))) HRESULT DllRegisterServer();
__attribute__((visibility("default"))) HRESULT DllUnregisterServer();
}
