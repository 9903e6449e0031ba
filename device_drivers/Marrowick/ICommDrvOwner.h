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

class CArrayOfSpectralAtom;
class CWrapperAtom;

// Twenty slicer values in hours: element 2k run time k, 2k + 1 instrument-on time k.
using SlicerHours = std::array<double, 20>;

class ICommDrvOwner {
  public:
    virtual ~ICommDrvOwner() = default;
    // 0: the receive thread's open succeeded, 1: it failed.
    virtual void ReconnectKeelboardReturn(int32_t result) = 0;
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
};
