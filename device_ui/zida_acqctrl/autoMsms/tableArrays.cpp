// The auto MS/MS page's table arrays (tableArrays.h).
#include "autoMsms/tableArrays.h"

#include <array>
#include <functional>
#include <optional>

#include "methodAccess/inputValidation.h"
#include "safeArray.h"

namespace {

using Outcome = TableArrays::Outcome;

std::string textOrEmpty(const Variant& cell) {
    const VbResult<std::string> text = CStr(cell);
    return text ? text.value() : std::string();
}

// The list arrays' lower bound: that of the array the method holds, else 1.
// A stored value that is no array has no lower bound: the step fails.
std::optional<int32_t> lowerBoundOf(const Variant& stored, TableArrays& result) {
    if (stored.isEmpty())
        return kNewListLowerBound;
    const SafeArray* array = stored.parray();
    int32_t bound = 0;
    if (!array || FAILED(array->lowerBound(1, &bound))) {
        result.outcome = Outcome::Failed;
        result.cellErrors.push_back(VbError::fromNumber(kVbErrorTypeMismatch));
        return std::nullopt;
    }
    return bound;
}

void putReal(SafeArray& array, std::initializer_list<int32_t> at, double value) {
    const std::vector<int32_t> indexes(at);
    array.putElement(indexes, Variant(value));
}

SafeArray listArray(VARTYPE type, int32_t count, int32_t lowerBound) {
    return SafeArray::vector(type, static_cast<uint32_t>(count), lowerBound);
}

// The code of the text in the cell, given as the text or as its list value.
template <size_t N>
int16_t listCode(const Variant& cell, const char* const (&texts)[N]) {
    const std::string text = textOrEmpty(cell);
    const VbResult<double> number = CDbl(cell);
    for (size_t code = 0; code < N; ++code)
        if (text == texts[code] || (IsNumeric(cell) && number && number.value() == code + 1.0))
            return static_cast<int16_t>(code);
    return -1;
}

} // namespace

int16_t precursorTypeCode(const Variant& cell) {
    return listCode(cell, kPrecursorTypeTexts);
}

int16_t isolationWidthCode(const Variant& cell) {
    return listCode(cell, kIsolationWidthTexts);
}

TableArrays ceTableArrays(const Recordset& rows) {
    TableArrays result;
    result.traces.push_back("Start updating CE table");
    const int32_t n = rows.recordCount();
    result.rowCount = n;
    result.traces.push_back("iNumMasses = " + std::to_string(n));
    if (n == 0) {
        result.writes.push_back({"DDECIDTable", Variant()});
        return result;
    }
    result.traces.push_back("table is not empty");
    SafeArray table(VT_R8, {{static_cast<uint32_t>(n), 0},
                            {static_cast<uint32_t>(std::size(kCETableColumns)), 0}});
    std::array<int, std::size(kCETableColumns)> fields{};
    for (size_t c = 0; c < fields.size(); ++c)
        fields[c] = rows.fieldIndex(kCETableColumns[c]);
    for (int32_t r = 0; r < n; ++r) {
        for (size_t c = 0; c < fields.size(); ++c) {
            const Variant cell = fields[c] < 0 ? Variant::null() : rows.valueAt(r, fields[c]);
            const VbResult<double> number = CDbl(cell);
            if (!number) {
                result.cellErrors.push_back(number.error());
                continue;
            }
            putReal(table, {r, static_cast<int32_t>(c)}, number.value());
        }
        const auto text = [&](int c) {
            return fields[c] < 0 ? std::string() : textOrEmpty(rows.valueAt(r, fields[c]));
        };
        result.traces.push_back("oRow.Cells(M/Z).Value = " + text(0));
        result.traces.push_back("oRow.Cells(charge1).Value = " + text(1));
    }
    // A cell that cannot be converted fails the table as a whole: a table
    // with holes would reach the method as energies of 0.
    if (!result.cellErrors.empty()) {
        result.outcome = Outcome::Failed;
        return result;
    }
    result.traces.push_back("Before send CE table down to DD");
    result.writes.push_back({"DDECIDTable", Variant(std::move(table))});
    return result;
}

TableArrays staticExclusionArrays(const Recordset& rows, const Variant& storedMinimum) {
    TableArrays result;
    result.traces.push_back("Write static exclusion mass list");
    const int32_t n = rows.recordCount();
    result.rowCount = n;
    if (n == 0) {
        result.traces.push_back(
            "No rows in the static exclusion mass list table.  Set DD to empty.");
        result.writes.push_back({"ExclusionMinMass", Variant()});
        result.writes.push_back({"ExclusionMaxMass", Variant()});
        result.traces.push_back("Finish setting static exclusion mass in DD to 0.");
        return result;
    }
    result.traces.push_back("NumberOfItems1 = " + std::to_string(n));
    result.traces.push_back("Pass vArr");
    const std::optional<int32_t> lb = lowerBoundOf(storedMinimum, result);
    if (!lb)
        return result;
    result.traces.push_back(storedMinimum.isEmpty()
                                ? std::string("empty, lower1 = 1")
                                : "not empty, LBound(lower1) = " + std::to_string(*lb));
    result.traces.push_back("lower1:  " + std::to_string(*lb));
    SafeArray starts = listArray(VT_R8, n, *lb);
    SafeArray ends = listArray(VT_R8, n, *lb);
    const int startField = rows.fieldIndex("Start m/z");
    const int endField = rows.fieldIndex("End m/z");
    for (int32_t r = 0; r < n; ++r) {
        const int32_t m = *lb + r;
        putReal(starts, {m}, 1.0);
        const auto convert = [&](int field, SafeArray& into) {
            const VbResult<double> number =
                CDbl(field < 0 ? Variant::null() : rows.valueAt(r, field));
            if (!number) {
                result.cellErrors.push_back(number.error());
                return std::string();
            }
            putReal(into, {m}, number.value());
            return CStr(number.value());
        };
        const std::string start = convert(startField, starts);
        const std::string end = convert(endField, ends);
        result.traces.push_back("ExclusionMassMax:  " + start);
        result.traces.push_back("ExclusionMassMax:  " + end);
    }
    // As with the CE table: a range with a missing limit would reach the
    // method as 1 or 0, so the list is not written at all.
    if (!result.cellErrors.empty()) {
        result.outcome = Outcome::Failed;
        return result;
    }
    result.writes.push_back({"ExclusionMinMass", Variant(std::move(starts))});
    result.writes.push_back({"ExclusionMaxMass", Variant(std::move(ends))});
    return result;
}

namespace {

// One pass of the preferred list: a column, its parameter, its element type
// and how a cell becomes an element (false: stop with the column's message).
struct PreferredColumn {
    const char* column;
    const char* parameter;
    VARTYPE type;
    const char* message; // null: the column never stops the writer
};

constexpr PreferredColumn kPreferredColumns[] = {
    {"On", "AutoOn", VT_I2, nullptr},
    {"Prec. m/z", "PrecMass", VT_R8,
     "Invalid input for Preferred/Exclude List tab Prec. m/z column: "},
    {"Delta m/z (ppm)", "PrecDeltaMass", VT_R8,
     "Invalid input for Preferred/Exclude List tab Delta. m/z column: "},
    {"Z", "AutoMS2Charge", VT_I4, "Invalid input for Preferred/Exclude List tab Z column: "},
    {"Prec. Type", "AutoMS2PrecType", VT_I2, nullptr},
    {"Ret. Time (min)", "AutoMS2RetTime", VT_R8,
     "Invalid input for Preferred/Exclude List tab Ret. time column: "},
    {"Delta Ret. Time (min)", "AutoMS2DeltaRetTime", VT_R8,
     "Invalid input for Preferred/Exclude List tab Delta ret. time column: "},
    {"Iso. Width", "IAutoMS2IosWidth", VT_I2, nullptr},
    {"Collision Energy", "AutoCollEng", VT_R8,
     "Invalid input for Preferred/Exclude List tab Collision Energy column: "},
};

constexpr const char* kInvalidPrecursorType =
    "Invalid input in Preferred/Exclude List tab prec. type column";
constexpr const char* kInvalidIsolationWidth =
    "Invalid input in Preferred/Exclude List tab Iso.width column";
// The fallback code of an invalid precursor-type cell: Preferred.
constexpr int16_t kFallbackPrecursorType = 0;

bool optionalReal(const PreferredColumn& c) {
    return std::string_view(c.column) == "Delta Ret. Time (min)" ||
           std::string_view(c.column) == "Collision Energy";
}

} // namespace

TableArrays preferredListArrays(const Recordset& rows, const Variant& storedOn) {
    TableArrays result;
    result.traces.push_back("Write preferred/exclude mass list");
    const int32_t n = rows.recordCount();
    result.rowCount = n;
    if (n == 0) {
        result.traces.push_back(
            "No rows in the preferred/exclude masslist table.  Set DDEvalues to empty.");
        for (const PreferredColumn& c : kPreferredColumns)
            result.writes.push_back({c.parameter, Variant()});
        result.traces.push_back("Finish setting dynamic preferred/exclude array values to empty.");
        return result;
    }
    result.traces.push_back("NumberOfItems = " + std::to_string(n));
    const std::optional<int32_t> lb = lowerBoundOf(storedOn, result);
    if (!lb)
        return result;
    result.traces.push_back("lower1:  " + std::to_string(*lb));

    std::vector<DdeValueWrite> writes;
    for (const PreferredColumn& c : kPreferredColumns) {
        SafeArray array = listArray(c.type, n, *lb);
        const int field = rows.fieldIndex(c.column);
        for (int32_t r = 0; r < n; ++r) {
            const Variant cell = field < 0 ? Variant::null() : rows.valueAt(r, field);
            const std::vector<int32_t> at{*lb + r};
            const std::string_view column = c.column;
            if (column == "On") {
                const VbResult<bool> on = CBool(cell);
                if (!on) {
                    result.cellErrors.push_back(on.error());
                    continue;
                }
                array.putElement(at, Variant(static_cast<int16_t>(on.value() ? -1 : 0)));
            } else if (column == "Prec. Type" || column == "Iso. Width") {
                const bool type = column == "Prec. Type";
                int16_t code = type ? precursorTypeCode(cell) : isolationWidthCode(cell);
                if (code < 0) {
                    result.messages.push_back(type ? kInvalidPrecursorType
                                                   : kInvalidIsolationWidth);
                    code = type ? kFallbackPrecursorType : kFallbackIsolationWidth;
                }
                array.putElement(at, Variant(code));
            } else if (optionalReal(c) && textOrEmpty(cell).empty()) {
                array.putElement(at, Variant(kNotSetValue));
            } else if (!IsNumeric(cell)) {
                result.outcome = Outcome::Stopped;
                result.stopMessage = std::string(c.message) + textOrEmpty(cell);
                return result;
            } else if (c.type == VT_I4) {
                array.putElement(at, Variant(TextToLong(textOrEmpty(cell))));
            } else {
                array.putElement(at, Variant(CDbl(cell).value()));
            }
        }
        writes.push_back({c.parameter, Variant(std::move(array))});
    }
    result.writes = std::move(writes);
    return result;
}

TableArrays developerParameterArray(const Recordset& rows) {
    TableArrays result;
    result.rowCount = rows.recordCount();
    SafeArray pairs = SafeArray::vector(VT_R8, kDeveloperParameterCount, 0);
    std::string text;
    int32_t k = 0;
    for (int32_t r = 0; r < rows.recordCount() && k < kDeveloperParameterCount; ++r, k += 2) {
        for (int32_t cell = 0; cell < 2; ++cell) {
            const Variant value =
                cell < rows.fieldCount() ? rows.valueAt(r, cell) : Variant::null();
            const VbResult<double> number = CDbl(value);
            if (number)
                putReal(pairs, {k + cell}, number.value());
            else
                result.cellErrors.push_back(number.error());
            text += textOrEmpty(value) + ",";
        }
    }
    result.traces.push_back("DEDeveloperParameters: " + text);
    result.writes.push_back({"DEDeveloperParameters", Variant(std::move(pairs))});
    return result;
}
