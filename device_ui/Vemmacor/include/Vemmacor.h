// The type library Vemmacor of the calibration library: the identities of
// the library, of its one class TofCalibrator, of its default interface and
// of its event interface. The autotune server and the tune panel create the
// class in their own process and call calibrateTOFMassAxis on their thread;
// a failed calibration reaches them only as evtNewStatus.
#pragma once

#include <cstdint>

#include "QvlTskMTCalc.h"
#include "bstr.h"
#include "comVariant.h"
#include "guid.h"
#include "unknown.h"

namespace Vemmacor {
inline constexpr GUID libraryId = makeGuid("{E5EB41F1-0A8B-43E6-90E8-A6EE68A1B2BA}");
inline constexpr uint16_t majorVersion = 4;
inline constexpr uint16_t minorVersion = 0;
} // namespace Vemmacor

inline constexpr CLSID CLSID_TofCalibrator = makeGuid("{C150C786-F7A6-4721-839C-5806CE259D15}");
inline constexpr IID IID__TofCalibrator = makeGuid("{1D3BA9BA-7E3C-492A-8450-DF3D2437BF96}");
inline constexpr IID IID___TofCalibrator = makeGuid("{27989B67-456E-4F88-9930-638AB6468310}");
inline constexpr const char* kProgId_TofCalibrator = "Vemmacor.TofCalibrator";

// What an automation client passes for an optional Double it leaves out.
inline constexpr double kCalibratorValueNotGiven = -1.0;

// The members in slot order. A by-reference argument is a pointer the member
// may change; a null pointer for an optional one takes its default (False,
// or kCalibratorValueNotGiven for the Doubles).
struct _TofCalibrator : IDispatch {
    static constexpr IID iid = IID__TofCalibrator;
    // Appends the collected abundance-immune measurements to the CSV data set.
    virtual HRESULT WriteDataToSpotFireLog() = 0;
    virtual HRESULT TestNewStuff() = 0;
    // The averaged flight time (ns) of every calibrant mass, as a variant
    // array indexed like the masses.
    virtual HRESULT GetAveragedTimesForCalibration(const Variant& varExpectedMasses,
                                                   int16_t* nAvgSpectra, bool* bEnableAbImmuneCalib,
                                                   double* dPeakFindWindow, Variant* result) = 0;
    // One calibration of the tune polarity's mass axis: *result receives the
    // new calibration, or null when the calibration was skipped or failed.
    virtual HRESULT calibrateTOFMassAxis(int16_t* nAvgSpectra, const Variant& varExpectedMasses,
                                         Variant* varAveragedMeasuredTimes,
                                         bool* bSuppressAbImmuneCalib, bool* bOKtoFail,
                                         bool* bThisIsAManualCalibration, double* dTradWeighting,
                                         double* dPeakFindTimeWindow, IQvlTskMTCalc** result) = 0;
};

// The event interface: one event, raised once per failed calibration with the
// error's number and description.
struct __TofCalibrator : IDispatch {
    static constexpr IID iid = IID___TofCalibrator;
    static constexpr int32_t kDispidEvtNewStatus = 1;
    virtual HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) = 0;
};
