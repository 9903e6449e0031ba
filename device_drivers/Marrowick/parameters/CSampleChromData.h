// CSampleChromData: the optimisation-parameter table, the first member of
// the data instance. Each row names a parameter (method index, time and scan
// segment, negative = any) and a value that overrides the method's (kind 0)
// or a data-dependent value (kind 1). The type code decides how the value is
// read: a 16-bit integer for codes 1, 2 and 6, a double for code 4. Written
// by the COM side and read by run control and the atom builders under the
// process-wide lock.
//
// CreateSampleChromDataTable builds the table from the framework's table of
// a sample's overrides (cells ParmNameID and ParmValue of MSOptimParm). A
// value cell is a list of items separated by ";", each "value" or
// "time segment:scan segment:value" with "*" for all segments and segment
// numbers counting from 1; items of 30 characters or more are passed over.
// Each item names a setpoint by its label (the first one valid for the
// method's source and polarity whose range holds the value), else every
// data-dependent setpoint of that label whose range holds it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comVariant.h"
#include "safeArray.h"

struct IBrolDataAccess;
struct IQvlMSSetpoints;
struct IQvlMSDataDependentExperiments;
class CriticalSection;
class MessageCatalogue;

// One item of a sample value cell: segments -1 for all, else 0-based.
struct SampleValueItem {
    int32_t timeSegment = -1;
    int32_t scanSegment = -1;
    double value = 0.0;
    std::string timeSegmentText; // the item's own texts ("*" for all)
    std::string scanSegmentText;
};
// Reads one item of a value cell; false when the item is to be passed over
// (30 characters or more, not of the item grammar, a segment outside the
// method's time segments or the scan segments 1 to 4, a value that is no number).
bool ParseSampleValueItem(std::string_view item, int32_t timeSegments, SampleValueItem* parsed);

// The text of one override report, for information (source 56601).
using SampleOverrideReport = std::function<void(const std::string& text)>;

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

    // Rebuilds the table from the sample's cells (IO item 601); the method's
    // data-dependent interface may be null. The table is emptied and filled
    // under `processLock`, which is held while the sample's cells and the
    // method are read; the override reports are made after it is released.
    // A failing read ends the build with its HRESULT and an empty table.
    HRESULT CreateSampleChromDataTable(IBrolDataAccess* sample, IQvlMSSetpoints* setpoints,
                                       IQvlMSDataDependentExperiments* dde,
                                       const MessageCatalogue* messages,
                                       CriticalSection& processLock,
                                       const SampleOverrideReport& report);
};
