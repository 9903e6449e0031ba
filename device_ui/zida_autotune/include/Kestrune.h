// The type library Kestrune of the autotune server: the class IAutotune
// ("Kestrune.IAutotune", a local server), its interface _IAutotune and its
// event interface __IAutotune, the enumeration of the tunes it runs and the
// three records of the Lens 2 tune that the tune panel passes and receives.
// Arguments are passed by reference (pointers) unless the member says "by
// value"; a failed call leaves its error in the calling thread's error info
// (tuneErrors.h: vbErrorFromCall).
#pragma once

#include <cstdint>
#include <vector>

#include "bstr.h"
#include "comVariant.h"
#include "guid.h"
#include "typeLibMembers.h"
#include "unknown.h"

namespace Kestrune {
inline constexpr GUID libraryId = makeGuid("{a32fe3f4-df9e-4081-bb3e-659da2651fb1}");
inline constexpr uint16_t majorVersion = 1;
inline constexpr uint16_t minorVersion = 0;
} // namespace Kestrune

inline constexpr CLSID CLSID_IAutotune = makeGuid("{0a2309a0-c3eb-43fa-a7ec-538f213a7771}");
inline constexpr const char* kProgId_IAutotune = "Kestrune.IAutotune";

#define TYPELIB_AUTOTUNE_TYPES(X)                                                                  \
    X(AUTO_FULL, 0)                                                                                \
    X(AUTO_STANDARD, 1)                                                                            \
    X(AUTO_QUICK, 2)                                                                               \
    X(AUTO_MASSCALIBRATE, 3)                                                                       \
    X(AUTO_OPTIMIZE_OPTICS, 4)                                                                     \
    X(AUTO_OPTIMIZE_RESOLUTION, 5)                                                                 \
    X(AUTO_TUNEREPORT, 6)                                                                          \
    X(AUTO_CHECKTUNEREPORT, 7)                                                                     \
    X(AUTO_SET_DETECTOR_GAIN, 8)                                                                   \
    X(AUTO_TEST, 9)                                                                                \
    X(AUTO_OPTIMIZE_LENS2RF, 10)                                                                   \
    X(AUTO_OPTIMIZE_QUADAMU, 11)                                                                   \
    X(AUTO_FASTPOLARITYSWITCHING, 12)                                                              \
    X(AUTO_ADJUSTABUNDANCESFORQUORVELVORTALINE, 13)                                                \
    X(AUTO_MAX_RESOLUTION, 14)                                                                     \
    X(AUTO_SMALLMOLECULETUNE, 15)

namespace AUTOTUNE_TYPES {
inline constexpr GUID identity = makeGuid("{64b5d388-7d29-4884-8cde-f23450d310a3}");
enum Value : int32_t { TYPELIB_AUTOTUNE_TYPES(TYPELIB_ENUM_VALUE) };
inline constexpr TypeLibMember members[] = {TYPELIB_AUTOTUNE_TYPES(TYPELIB_MEMBER)};
} // namespace AUTOTUNE_TYPES

// The status beside the tune library's AUTOTUNE_STATUS: a ramp begins
// (message "Ramping " and the ramped setpoint's label or group's name).
inline constexpr int32_t kRampInProgressStatus = 200;

struct typeLens2TuneResult {
    static constexpr GUID identity = makeGuid("{87393d1d-dcc1-404c-a2c9-958a1179c019}");
    double lens2RFPhase = 0.0;
    std::vector<double> masses;
    std::vector<double> lens2RFValues;
    std::vector<double> lens2DCValues;
    bool completed = false;
    friend bool operator==(const typeLens2TuneResult&, const typeLens2TuneResult&) = default;
};

// One Lens 2 ramp for one mass.
struct Lens2RFMassRampParams {
    static constexpr GUID identity = makeGuid("{779b73fc-809e-4dca-87fd-3f0fb3369395}");
    double mass = 0.0;
    double start = 0.0;
    double stop = 0.0;
    double step = 0.0;
    friend bool operator==(const Lens2RFMassRampParams&, const Lens2RFMassRampParams&) = default;
};

struct QuadLens2RFParams {
    static constexpr GUID identity = makeGuid("{d8e18797-eff2-4ed8-9bdb-43c4775c65d7}");
    double Lens2RFDefault = 0.0;
    double Lens2RFPhaseMass = 0.0;
    int32_t rampSettling = 0; // ms
    float Lens2RFVoltageRampStartValue = 0.0f;
    float Lens2RFVoltageRampStopValue = 0.0f;
    float Lens2RFVoltageRampStepValue = 0.0f;
    std::vector<Lens2RFMassRampParams> rampMasses; // indexed from 0
    friend bool operator==(const QuadLens2RFParams&, const QuadLens2RFParams&) = default;
};

// Members in slot order after those of IDispatch.
struct _IAutotune : IDispatch {
    static constexpr IID iid = makeGuid("{c9ba0530-3b2b-4bb6-b566-754625842287}");
    virtual HRESULT get_m_EnableAAAMode(bool* value) = 0;
    virtual HRESULT put_m_EnableAAAMode(bool* value) = 0;
    virtual HRESULT get_m_UserHasAborted(bool* value) = 0;
    virtual HRESULT put_m_UserHasAborted(bool* value) = 0;
    // Prepares the tune and arms the dispatcher; returns before any status.
    // vCalibrantMasses (by value) is not read.
    virtual HRESULT StartAutotune(int32_t* RequestedAutotune, bool* bShowUI,
                                  Variant vCalibrantMasses) = 0;
    // Traces its entry; changes nothing.
    virtual HRESULT ToggleAbundanceReductionTechnologyIfNecessary(bool* bEnable,
                                                                  Variant* varCalibrantMasses) = 0;
    virtual HRESULT CalibrateTOFMassAxisInBothPolarities(bool* result) = 0;
    // Both by value: traces, updates the status window, raises newAutotuneStatus.
    virtual HRESULT ReportNewAutotuneStatus(int32_t newStatus, Bstr sErrorMessage) = 0;
    // *result False (and the error cleared) when a copy failed.
    virtual HRESULT SetLens2Info(QuadLens2RFParams* lens2RFParams,
                                 typeLens2TuneResult* lens2RFResult, bool* bLens2RF,
                                 bool* result) = 0;
    virtual HRESULT GetLens2Results(typeLens2TuneResult* lens2RFResult, bool* result) = 0;
    virtual HRESULT GetMaxResolutionSetpointValues(double* SlicerValueAtResolutionOptimum,
                                                   double* AccFocusValueAtResolutionOptimum,
                                                   bool* result) = 0;
    // Members for a test client.
    virtual HRESULT AutotuneTestInterface_Initialize(int32_t* RequestedAutotune, bool* bShowUI) = 0;
    virtual HRESULT AutotuneTestInterface_ShowUI() = 0;
    virtual HRESULT AutotuneTestInterface_GetInstrumentState(Bstr* result) = 0;
    virtual HRESULT AutotuneTestInterface_WaitForInstrumentReadyState(Bstr* result) = 0;
    virtual HRESULT AutotuneTestInterface_CheckAbundance() = 0;
    virtual HRESULT AutotuneTestInterface_CloseAutotune() = 0;
};

// The event interface: newAutotuneStatus (dispatch id 1), both arguments by
// reference; the server never reads them back.
inline constexpr int32_t kDispId_newAutotuneStatus = 1;
struct __IAutotune : IDispatch {
    static constexpr IID iid = makeGuid("{4d465f0e-723a-4b31-826e-57dbd6fd3217}");
    virtual HRESULT newAutotuneStatus(int32_t* newAutotuneStatus, Bstr* sMessage) = 0;
};

// The server's notice to the object's holders: the object's server context
// has ended (ServerEnded, dispatch id 1), so no further status will come.
// Posted to each sink's thread like newAutotuneStatus; never raised once
// the object's last reference has gone.
struct __IAutotuneServer : IDispatch {
    static constexpr IID iid = makeGuid("{3f7c1e52-9a64-4d0b-b8e3-51c2a7d94e16}");
    virtual HRESULT ServerEnded() = 0;
};
