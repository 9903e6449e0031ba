// What the collision-energy tests share: a grid's rows set from values and
// read as shown texts or as colours, real arrays made and read, and the
// method's data-dependent values of the current time segment read and put
// through the editor's driver interface.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collisionEnergy/ceTransfer.h"
#include "colours.h"
#include "gridModel.h"
#include "safeArray.h"
#include "shell/UserControl1.h"

using Rows = std::vector<std::vector<std::string>>;
using Table = std::vector<std::vector<Variant>>;

// The two MS/MS pages whose collision-energy tables a case runs on.
struct PageCase {
    bool autoPage;
    const char* name;
};
inline constexpr PageCase kPages[] = {{true, "auto"}, {false, "targeted"}};

// Replaces the rows of the grid's table (the columns in field order).
inline void setRows(GridModel& grid, const Table& rows) {
    Recordset& table = *grid.dataSource();
    table.deleteAll();
    for (const auto& row : rows) {
        ASSERT_EQ(table.addNew(), S_OK);
        for (size_t field = 0; field < row.size(); ++field)
            ASSERT_EQ(table.setValue(static_cast<int>(field), row[field]), S_OK);
        ASSERT_EQ(table.update(), S_OK);
    }
}

// What every cell shows.
inline Rows texts(const GridModel& grid) {
    Rows rows;
    for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row)) {
        rows.emplace_back();
        for (int column = 0; column < grid.columnCount(); ++column)
            rows.back().push_back(grid.cellText(row, column));
    }
    return rows;
}

// Every cell's colour: "red" invalid, "" the window background, else its value.
inline Rows paints(const GridModel& grid) {
    Rows rows;
    for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row)) {
        rows.emplace_back();
        for (int column = 0; column < grid.columnCount(); ++column) {
            const OleColor colour = grid.cellBackColor(row, column);
            rows.back().push_back(colour == kColorInvalid  ? "red"
                                  : colour == kColorWindow ? ""
                                                           : std::to_string(colour));
        }
    }
    return rows;
}

inline Variant realsFrom(int32_t lower, const std::vector<double>& values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()), lower);
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

inline int32_t lowerBound(const Variant& value) {
    int32_t bound = -99;
    if (const SafeArray* array = value.parray())
        array->lowerBound(1, &bound);
    return bound;
}

// The elements of a real array in order (empty for a value that is none).
inline std::vector<double> reals(const Variant& value) {
    std::vector<double> values;
    if (const SafeArray* array = value.parray(); array && array->elementType() == VT_R8)
        for (double v : array->data<double>())
            values.push_back(v);
    return values;
}

// The method keeps reals on its parameters' resolution grid.
inline constexpr double kStoreResolution = 1e-9;
inline void expectReals(const Variant& stored, const std::vector<double>& expected) {
    const std::vector<double> values = reals(stored);
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(values[i], expected[i], kStoreResolution) << i;
}

inline Variant ddeValue(UserControl1& editor, const char* name) {
    EditorThreadState& s = editor.shared();
    Variant value;
    EXPECT_EQ(s.g_QvlMSDDESetpoint->get_DDEValues(s.g_CurrentTimeSegment,
                                                  pages::setpointIndex(s, name), &value),
              S_OK)
        << name;
    return value;
}

inline void putDdeValue(UserControl1& editor, const char* name, const Variant& value) {
    EditorThreadState& s = editor.shared();
    EXPECT_EQ(s.g_QvlMSDDESetpoint->put_DDEValues(s.g_CurrentTimeSegment,
                                                  pages::setpointIndex(s, name), value),
              S_OK)
        << name;
}
