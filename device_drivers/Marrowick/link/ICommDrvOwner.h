// What the firmware communication driver and its atom decoders need of the
// driver's data instance: the outcome of each connection attempt, the
// incoming list, the spectrum pool, the run state, the command request, the
// slicer run times and reports by message id. The data instance answers
// through CDataInstance::CommDrvOwner(); tests and the fuzz target record.
// Called from the receive thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "hresult.h"

class CArrayOfSpectralAtom;
class CWrapperAtom;

// Twenty slicer values in hours: element 2k run time k, 2k + 1 instrument-on time k.
using SlicerHours = std::array<double, 20>;

// The calibration of one polarity as the data-dependent setup carries it:
// the eight coefficients ("CoefA" to "CoefH"; the first two A and T0) and
// the term flags that say which of coefficients 2 to 7 are in use.
struct DDECalibration {
    double coefficients[8] = {};
    int32_t termFlags = 0;
};

inline constexpr int32_t kLens2RFTable = 0;
inline constexpr int32_t kLens2DCTable = 1;

class ICommDrvOwner {
  public:
    virtual ~ICommDrvOwner() = default;
    // 0: the receive thread's open succeeded, 1: it failed.
    virtual void ReconnectKeelboardReturn(int32_t result) = 0;
    // The receive thread's link ended without a disconnection asking for it
    // (the firmware closed or reset the connection, the link closed itself):
    // the thread has closed the link and ends.
    virtual void LinkLost() {}
    // Appends to the incoming list and wakes the worker; may throw
    // std::bad_alloc, and then the wrapper is still the caller's.
    virtual void AppendIncoming(std::unique_ptr<CWrapperAtom> wrapper) = 0;
    // A spectrum wrapper of the pool (it stays the pool's).
    virtual void AppendPooled(CWrapperAtom* wrapper) = 0;
    // Null once the data instance has been torn down.
    virtual CArrayOfSpectralAtom* SpectrumPool() = 0;
    virtual int32_t GetInstrumentRunState() = 0;
    virtual void QueueCommand(int32_t command) = 0;
    virtual void ReplaceSlicerRunTimes(const SlicerHours& hours) = 0;
    virtual void ReportErrorById(int32_t id) = 0;
    virtual void ReportInfoById(int32_t id) = 0;
    // The view context the table atoms read their setpoints in (0
    // acquisition, 1 tune). Worker thread.
    virtual int32_t ViewContext() { return 0; }
    // The lens-2 ramp's sent mark of the polarity (table kLens2RFTable or
    // kLens2DCTable): its previous state; the mark is set. An owner that
    // keeps no marks lets every ramp go out. Worker thread.
    virtual bool TestAndSetLens2TableSent(int32_t table, int32_t polarity) {
        (void)table;
        (void)polarity;
        return false;
    }
    // Gives the mark back when the ramp did not go out (no tables in the
    // method yet, a failed read or send), so that the next request sends it.
    virtual void ClearLens2TableSent(int32_t table, int32_t polarity) {
        (void)table;
        (void)polarity;
    }
    // The reference-mass correction's current calibration of the polarity
    // (0 positive, 1 negative). Worker and correction threads.
    virtual HRESULT CurrentCalibration(int32_t polarity, DDECalibration* calibration);
    // Whether the worker resumes the engine after the next connection.
    virtual void SetResumeAfterConnect(bool resume) { (void)resume; }
};
