// The auto MS/MS page's tables as the data-dependent arrays the method
// stores for a time segment: the collision-energy table, the static
// exclusion ranges, the preferred/exclude list and the developer pairs.
// Pure functions over a table's rows (the recordset behind the grid, in
// display order; the caller commits the grid's pending edit first) and, for
// the list arrays, the array the method holds now, whose lower bound the new
// arrays keep. They check no ranges; the page checks do that. The settings
// writer puts the values in the order given and reports the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comVariant.h"
#include "recordset.h"
#include "vbcompat.h"

// One data-dependent value to put, by its parameter's name.
struct DdeValueWrite {
    std::string parameter;
    Variant value;
};

struct TableArrays {
    enum class Outcome {
        Written, // put `writes` in order
        Stopped, // `stopMessage` shown; the writer ends here, nothing of this table is put
        Failed,  // a cell could not be converted: `cellErrors` reported, nothing put, the writer
                 // goes on
    };
    Outcome outcome = Outcome::Written;
    std::vector<DdeValueWrite> writes;
    std::string stopMessage;
    // Cells that could not be read, in walk order; each is reported (traced,
    // its description shown) and the writer goes on. With Written the
    // element kept its start value.
    std::vector<VbError> cellErrors;
    // Messages shown while the walk went on (a fallback code was used).
    std::vector<std::string> messages;
    std::vector<std::string> traces;
    int32_t rowCount = 0;
};

// The columns of the CE table, in array column order.
inline constexpr const char* kCETableColumns[] = {"M/Z", "Z=1", "Z=2", "Z=3", "Z>3"};
// The developer array: ten (index, value) pairs.
inline constexpr int kDeveloperParameterCount = 20;
// A list array's lower bound while the method holds none.
inline constexpr int32_t kNewListLowerBound = 1;
// What an empty optional real cell is written as.
inline constexpr double kNotSetValue = -1.0;

// DDECIDTable: a real array [row 0..n-1, column 0..4]; empty without rows.
TableArrays ceTableArrays(const Recordset& rows);
// ExclusionMinMass and ExclusionMaxMass, from the lower bound of the stored
// ExclusionMinMass (1 when it holds none); both empty without rows.
TableArrays staticExclusionArrays(const Recordset& rows, const Variant& storedMinimum);
// The nine preferred/exclude arrays, from the lower bound of the stored
// AutoOn (1 when it holds none); all empty without rows. A number column
// with a cell that is no number stops the writer with the column's message.
TableArrays preferredListArrays(const Recordset& rows, const Variant& storedOn);
// DEDeveloperParameters: the first ten rows' (index, value), the rest 0.
TableArrays developerParameterArray(const Recordset& rows);

// The list grids' drop-down texts by code (their list values are code + 1).
inline constexpr const char* kPrecursorTypeTexts[] = {"Preferred", "Exclude"};
inline constexpr const char* kIsolationWidthTexts[] = {"Wide (~9 m/z)", "Medium (~4 m/z)",
                                                       "Narrow (~1.3 m/z)"};
// The isolation width code of an unknown or invalid cell: Medium.
inline constexpr int16_t kFallbackIsolationWidth = 1;

// The codes of the list grids' drop-down texts (or their list values 1..n),
// or -1 for a cell that is none of them.
int16_t precursorTypeCode(const Variant& cell);
int16_t isolationWidthCode(const Variant& cell);
