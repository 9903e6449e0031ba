// CChromatogramSignal: the driver's record of one chromatogram signal of the
// method (one slot of IQvlMSSignals): its type, the spectra it takes points
// from, its EIC windows as sample indexes, and up to 100 points waiting to
// go to the signal buffer service as one batch. Records live in the
// signal-buffer bridge's list and are changed only on the worker thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "bstr.h"
#include "comPtr.h"
#include "hresult.h"
#include "win32Types.h"

// Positions in the method's list of chromatogram type names.
enum ChromatogramType : int32_t {
    kChromatogramUnknown = -1,
    kChromatogramTIC = 0,
    kChromatogramEIC = 1,
    kChromatogramSetpoint = 2,
    kChromatogramActual = 3,
    kChromatogramBPC = 4,
};
inline constexpr int32_t kChromatogramTypes = 5;

// The service knows a signal by its slot plus this.
inline constexpr int32_t kSignalIdOffset = 30;
inline constexpr int32_t kBatchPoints = 100;
inline constexpr DWORD kBatchIntervalMs = 2000;
inline constexpr int32_t kScanSegmentFlags = 4;

// One mass range; the sample indexes per polarity (0 positive, 1 negative).
struct EICWindow {
    std::array<int32_t, 2> first{0, 0};
    std::array<int32_t, 2> last{-1, -1};
    double lowMass = 0.0;
    double highMass = 0.0;
};

class CChromatogramSignal {
  public:
    // Reads SpectrumType and Name; names: the method's type names, lower-cased.
    CChromatogramSignal(int32_t slot, ComPtr<IQvlMSSignalObject> object,
                        const std::vector<std::string>& typeNames);
    virtual ~CChromatogramSignal() = default;
    CChromatogramSignal(const CChromatogramSignal&) = delete;
    CChromatogramSignal& operator=(const CChromatogramSignal&) = delete;

    // The scan segments: VT_ARRAY | VT_BOOL flags (one per scan segment) or
    // VT_ARRAY | VT_I4 of 0-based scan-segment numbers; empty keeps the flags.
    HRESULT FillExperimentEnabled();
    HRESULT FillPeriodEnabled();
    HRESULT FillEICSegments();
    // The three fills, together; the first failure is answered.
    HRESULT Fill();

    // Whether a spectrum of these keys adds a point (scanSegment 0 to 3).
    bool TakesPoint(int32_t timeSegment, int32_t scanSegment, int32_t experimentKind) const;
    int32_t ServiceId() const { return m_nSlot + kSignalIdOffset; }

    const int32_t m_nSlot;
    IQvlMSSignalObject* const m_pSignal; // held by m_Signal
    int32_t m_nType = kChromatogramUnknown;
    int32_t m_bEICIndexesValid = 0;
    int32_t m_bPresent = 0;
    int32_t m_bCounted = 0; // in the bridge's count of its type
    Bstr m_Label;           // as the service was told it
    VARIANT_BOOL m_bAllTimeSegments = VARIANT_TRUE;
    int32_t m_nParameterIndex = -1;
    int32_t m_nValueType = 0;
    int32_t m_nSpectrumType = 0;
    std::array<VARIANT_BOOL, kScanSegmentFlags> m_bScanSegments{VARIANT_TRUE, VARIANT_TRUE,
                                                                VARIANT_TRUE, VARIANT_TRUE};
    std::vector<int32_t> m_TimeSegments;
    std::vector<EICWindow> m_EICWindows;
    int32_t m_nEICFrequency = 0; // GHz
    int32_t m_nEICHoldOff = 0;   // ns
    int32_t m_nPoints = 0;
    DWORD m_nNextSendTime = 0; // process clock, ms
    std::array<double, kBatchPoints> m_X{};
    std::array<double, kBatchPoints> m_Y{};
    int32_t m_bErrorReported = 0;

  private:
    ComPtr<IQvlMSSignalObject> m_Signal;
};
