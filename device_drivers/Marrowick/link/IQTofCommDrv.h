// The operations of the firmware communication driver (CQTofCommDrv) that
// the data instance calls: building buffers, sending atoms, commands,
// slicer requests, data-dependent atoms and tables, and making and dropping
// the link. The real driver sends through the link library; tests put a
// recording one in its place (CDataInstance::SetCommDrv). Called from the
// worker thread, and for the connection and slicer requests from the
// framework's threads too.
#pragma once

#include <cstdint>
#include <vector>

#include "comVariant.h"
#include "hresult.h"
#include "link/ICommDrvOwner.h"
#include "parameterBlock.h"

class CDataInstance;

// Every atom the driver builds, except the data-dependent setup, lives in a
// zero-filled buffer of this many words; the length word decides what is sent.
inline constexpr uint32_t kDriverAtomWords = kParmAtomWords;

// The last float word of the block, the highest control element of a
// linked-elements table.
inline constexpr int32_t kLastControlElement = 344;

// The values of a tune-profile request (atom 111): masses in m/z, flight
// times in bins of the sampling interval.
struct TuneProfileRequest {
    // As queued: start mass, number of steps, step size, data start mass,
    // data end mass.
    double values[5] = {};
    int32_t scanIndex = 0;
    int32_t count = 0; // averages per step
    double startMass = 0.0;
    double stopMass = 0.0;
    double startBins = 0.0;
    double stopBins = 0.0;
};

class IQTofCommDrv {
  public:
    virtual ~IQTofCommDrv() = default;
    // A zero-filled buffer of kDriverAtomWords words; false when it cannot be had.
    virtual bool AllocateAtom(std::vector<uint32_t>& atom) = 0;
    // Sends the atom's first word-0 words.
    virtual HRESULT SendAtom(const std::vector<uint32_t>& atom) = 0;
    virtual HRESULT SendCommand(int32_t command) = 0;
    virtual HRESULT SendSlicerRunTimes(int32_t reset) = 0;
    // Atom 109 with the engine command (0 pause, 1 continue).
    virtual HRESULT SendDDECmd(int32_t command) = 0;
    // Atom 108 for the time segment; `writer` is the data instance while data files are open.
    virtual HRESULT DoDDEAtom(int32_t timeSegment, CDataInstance* writer) = 0;
    // The reference-mass correction's calibration to the engine: while it
    // runs, with forwarding on and a changed pair (`flag` set); and the
    // engine paused, updated and continued.
    virtual HRESULT PutNewCoefficientsToDDE(const DDECalibration& calibration, int32_t flag) = 0;
    virtual HRESULT SendCalibrationToDDE(const DDECalibration& calibration) = 0;
    virtual HRESULT SendTuneProfile(const TuneProfileRequest& request) = 0;
    // The control element is a float word of the block, 0 to kLastControlElement.
    virtual HRESULT SendLinkedElements(const Variant& elements, const Variant& controlValues,
                                       const Variant& linkedValues, int32_t controlElement,
                                       int32_t isolationWidth) = 0;
    virtual HRESULT SendIsolationWidthTable(int32_t polarity) = 0;
    virtual HRESULT SetLens2RFTable(int32_t argument) = 0;
    virtual HRESULT SetLens2DCTable(int32_t argument) = 0;
    virtual HRESULT DoDisconnect() = 0;
    // Starts the link to the controller at `host` (the port is the link
    // library's); the outcome comes back through the data instance.
    virtual HRESULT DoConnect(const char* host, int32_t port) = 0;
    virtual int32_t IsConnected() const = 0;
    // Whether corrected calibrations may be forwarded to the decision engine
    // (1) or not (0); set when a run's data files are opened.
    virtual void SetDDECalibrationEnabled(int32_t enabled) = 0;
};
