// CSampleChromData: the optimisation-parameter table, the first member of
// the data instance. Each row names a parameter (method index, time and scan
// segment, negative = any) and a value that overrides the method's (kind 0)
// or a data-dependent value (kind 1). The type code decides how the value is
// read: a 16-bit integer for codes 1, 2 and 6, a double for code 4. Written
// by the COM side and read by run control and the atom builders under the
// process-wide lock.
#pragma once

#include <cstdint>
#include <vector>

#include "comVariant.h"
#include "safeArray.h"

struct IQvlMSSetpoints;

struct SampleChromRow {
    int32_t parameterIndex = 0;
    int32_t timeSegment = -1;
    int32_t scanSegment = -1;
    int32_t kind = 0; // 0 method-value override, 1 data-dependent value
    int32_t typeCode = 0;
    Variant value;

    bool readsAsShort() const { return typeCode == 1 || typeCode == 2 || typeCode == 6; }
    bool readsAsDouble() const { return typeCode == 4; }
    // The row applies to the segment pair (negative = any).
    bool matches(int32_t ts, int32_t ss) const {
        return (timeSegment < 0 || timeSegment == ts) && (scanSegment < 0 || scanSegment == ss);
    }
};

class CSampleChromData {
  public:
    int32_t m_nRows = 0; // read by run control before the rows
    std::vector<SampleChromRow> m_rows;

    void AddRow(SampleChromRow row) {
        m_rows.push_back(std::move(row));
        m_nRows = static_cast<int32_t>(m_rows.size());
    }
    // Discards every row (the setpoint interface is the caller's, for its trace).
    void DestroySampleChromDataTable(IQvlMSSetpoints* setpoints) {
        (void)setpoints;
        m_rows.clear();
        m_nRows = 0;
    }
};
