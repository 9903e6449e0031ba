// The tune panel Brannock: the control class zida_tunecntrl of the type
// library zida_tunemaincntrl, its default interface _zida_tunecntrl (21
// members in slot order) and the library's enumerations, as a host creates
// and calls it. Arguments are passed by reference (pointers) unless a member
// takes them by value; a failed call answers the raised error's HRESULT and
// leaves the error as the thread's error info (tuneErrors.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BrolNotify.h"
#include "TOFGlobals.h"
#include "bstr.h"
#include "guid.h"
#include "textStream.h"
#include "unknown.h"

struct OPTIMIZE_PARAMETERS; // the ramp server's request (Ombrevil.h)
template <class T>
class RampArray2D; // the ramp server's raw data by series and point (Ombrevil.h)

namespace zida_tunemaincntrl {
inline constexpr GUID libraryId = makeGuid("{965ed5d9-7734-401f-b41f-0182cbd33b1b}");
} // namespace zida_tunemaincntrl

inline constexpr CLSID CLSID_zida_tunecntrl = makeGuid("{58eecb2e-55dd-4990-ac05-f03d3d60af36}");
inline constexpr IID IID__zida_tunecntrl = makeGuid("{b56d3a5d-f568-499c-8b1d-3c1fcb12df4a}");
// The event interface: it has no events.
inline constexpr IID DIID___zida_tunecntrl = makeGuid("{95f9a01f-f979-4514-9a9c-e0fc8a9963d0}");
inline constexpr const char* kProgId_zida_tunecntrl = "zida_tunemaincntrl.zida_tunecntrl";

// Keys of the main tab strip SSActiveTabs1.
enum TuneUITabs : int32_t {
    ManualCalibration = 1,
    Autotune = 2,
    manualTune = 3,
    Diagnostics = 4,
    InstrumentState = 5,
    Preferences = 6,
    Rnd = 7,
};

// Indexes of the TOF tune option buttons optTOFTuneType.
enum ConfigurableTOFTuneRadioButtonIndexes : int32_t {
    checkTune = 0,
    QuickTune = 1,
    StandardAutotune = 2,
    SetDetectorGain = 3,
    InitialAutotune = 4,
};

// Indexes of the polarity check boxes chkTOFTunePolarity.
enum ConfigurableTOFTunePolarityCheckboxIndexes : int32_t {
    Positive = 0,
    Negative = 1,
    FastPolaritySwitching = 2,
};

struct _zida_tunecntrl : IDispatch {
    static constexpr IID iid = IID__zida_tunecntrl;
    virtual HRESULT InstrumentIsReadyToRunAutotune(bool* ready) = 0;
    virtual HRESULT InputSPArrayIsValid(int32_t* SetpointIndex, Bstr* newValue, int16_t* ArrayIndex,
                                        bool* valid) = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_Activate(bool bActivate) = 0;
    virtual HRESULT put_IQvlTskDeviceSetpointUI_ApplyDirty(bool* dirty) = 0;
    virtual HRESULT get_IQvlTskDeviceSetpointUI_ApplyDirty(bool* dirty) = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId(int32_t* topic) = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_Init() = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_IsConsistent(bool* consistent) = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_NotifyLockedRunState(bool bLockedRunState) = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_NotifyRunState(bool bRunState) = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI(IBrolDataAccess** pICDA) = 0;
    virtual HRESULT put_IQvlTskDeviceSetpointUI_SaveDirty(bool* dirty) = 0;
    virtual HRESULT get_IQvlTskDeviceSetpointUI_SaveDirty(bool* dirty) = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_SetDeviceDriver(
        IBrolInstrumentComponent** pIBrolInstrumentComponent) = 0;
    virtual HRESULT UserWantsToIgnoreError(bool* ignore) = 0;
    virtual HRESULT IQvlTskDeviceSetpointUI_WriteUISPToSPIMO(IBrolDataAccess** pICDA) = 0;
    virtual HRESULT ValueEnteredInGUIIsValid(int32_t* SetpointIndex, Bstr* newValue,
                                             bool* valid) = 0;
    virtual HRESULT DisplaySetpointLimitError(int32_t* SetpointIndex) = 0;
    virtual HRESULT SendNewSetpointValueIfValueIsValid(int32_t* SetpointIndex, Bstr* newValue) = 0;
    virtual HRESULT InitializeSourceParameterAndCellGasSetpointValues() = 0;
    virtual HRESULT
    DumpRawRampDataToFile(OPTIMIZE_PARAMETERS* RampParams,
                          std::vector<std::string>* InternalNamesOfParametersUserHasRequestedToRamp,
                          std::vector<OPTIMUM_POINT_LIST>* OptimumPointList,
                          RampArray2D<OPTIMUM_POINT_LIST>* arrOptimumPointList_RawData,
                          ComPtr<ITextStream>* LogFile) = 0;
};

// The control's window, for a host that places it: the QWidget of the
// control's view, or null when the control has no view.
struct Izida_tunecntrlWindow : IUnknown {
    static constexpr IID iid = makeGuid("{3b8f6d2e-91c4-4a57-b0e3-5d7a26c4f918}");
    virtual HRESULT GetWindow(void** widget) = 0;
};
