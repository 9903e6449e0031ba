// CMinMaxRangeDisplay: the method's display mass range of a time segment
// as sample indexes of the spectrum, which the spectrum path cuts each
// spectrum to. The survey (MS1) and MS/MS (MS2) ranges come from the mass
// range arrays of the acquisition mode (or the tune view's), element
// "enumLenOfTrans", through the time-to-mass table's calculator of the
// segment's polarity, less the hold-off delay on the models that have one.
// The result is cached until the time segment, the view or the method
// changes. Computation and the view context under g_csGlobal; the segment
// and the cache flag are written by callers that hold it or run on the worker.
//
// Beside it, the number of transients that fit into one spectrum at a scan
// rate (CQTofCommDrv::CalcNumTransientsForScanRate) and the number of
// points that calculation uses.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "QvlMSParameterInterfaces.h"
#include "comPtr.h"
#include "hresult.h"

class CTimeToMassTable;

class CMinMaxRangeDisplay {
  public:
    CMinMaxRangeDisplay(IQvlMSSetpoints* setpoints, IQvlMSDataDependentExperiments* dde,
                        CTimeToMassTable* table);

    // Invalidates the cache.
    void PutTimeSegment(int32_t ts);
    // 0 acquisition, 1 tune; invalidates the cache.
    void PutViewContext(int32_t viewContext);
    // Selector 1: the survey range, any other: the MS/MS range. On success
    // the first and last sample index and the segment's MS/MS mode; on a
    // failure INT_MIN, INT_MAX and 0.
    HRESULT GetMinMaxRangeMS1(int32_t selector, int32_t ts, int32_t* first, int32_t* last,
                              int32_t* msmsMode);
    bool CacheValid() const { return m_bValid; }

  private:
    HRESULT Compute(int32_t ts);

    std::atomic<int32_t> m_bValid{0};
    int32_t m_nViewContext = 0;
    int32_t m_nMSMSMode = 0;
    std::atomic<int32_t> m_nTimeSegment{0};
    int32_t m_lMS1First = INT_MIN;
    int32_t m_lMS1Last = INT_MAX;
    int32_t m_lMS2First = INT_MIN;
    int32_t m_lMS2Last = INT_MAX;
    ComPtr<IQvlMSSetpoints> m_pSetpoints;
    ComPtr<IQvlMSDataDependentExperiments> m_pDDE;
    CTimeToMassTable* m_pTable;
};

// A setpoint of the time segment (scan segment 0) as a double; in the view
// context when one is given (0 or more).
HRESULT ReadSetpointDouble(IQvlMSSetpoints* setpoints, const char* name, int32_t ts, double* value,
                           int32_t viewContext = -1);

// The number of data points the transient calculation works with: "numPts"
// (doubled at the 0.5 ns bin without the extended-model flag, or with it
// and a "GainChannel" other than 0; at most the maximum of "numPts").
HRESULT GetNumberOfPointsForTransients(int32_t extendedModel, IQvlMSSetpoints* setpoints,
                                       double inverseBinWidth, double* points);
