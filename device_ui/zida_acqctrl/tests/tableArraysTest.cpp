// The table arrays on small row tables: the CE table's layout, the list
// arrays' lower bound, the preferred list's codes, stops and messages, the
// developer pairs, and that a cell that cannot be converted keeps a CE table
// or an exclusion list out of the method as a whole.
#include <gtest/gtest.h>

#include "autoMsms/tableArrays.h"
#include "safeArray.h"

namespace tableArraysTest {

namespace {

using Outcome = TableArrays::Outcome;

// A table with the fields and the rows given (Empty cells stay Null).
std::shared_ptr<Recordset> table(const std::vector<FieldInfo>& fields,
                                 const std::vector<std::vector<Variant>>& rows) {
    auto recordset = std::make_shared<Recordset>();
    for (const FieldInfo& field : fields)
        EXPECT_EQ(recordset->appendField(field.name, field.type), S_OK);
    EXPECT_EQ(recordset->open(), S_OK);
    for (const auto& row : rows) {
        EXPECT_EQ(recordset->addNew(), S_OK);
        for (size_t i = 0; i < row.size(); ++i)
            if (!row[i].isEmpty()) {
                EXPECT_EQ(recordset->setValue(static_cast<int>(i), row[i]), S_OK);
            }
        EXPECT_EQ(recordset->update(), S_OK);
    }
    return recordset;
}

Variant r(double v) {
    return Variant(v);
}
Variant t(const char* v) {
    return Variant(v);
}

const std::vector<FieldInfo> kCEFields = {
    {"M/Z", adDouble}, {"Z=1", adDouble}, {"Z=2", adDouble}, {"Z=3", adDouble}, {"Z>3", adDouble}};
const std::vector<FieldInfo> kStaticFields = {{"Start m/z", adDouble}, {"End m/z", adDouble}};
const std::vector<FieldInfo> kPreferredFields = {{"On", adBoolean},
                                                 {"Prec. m/z", adDouble},
                                                 {"Delta m/z (ppm)", adDouble},
                                                 {"Z", adInteger},
                                                 {"Prec. Type", adBSTR},
                                                 {"Ret. Time (min)", adDouble},
                                                 {"Delta Ret. Time (min)", adBSTR},
                                                 {"Iso. Width", adBSTR},
                                                 {"Collision Energy", adBSTR}};
const std::vector<FieldInfo> kDeveloperFields = {{"Index", adInteger}, {"Value", adDouble}};

std::vector<Variant> preferredRow(Variant precMass = r(500), Variant deltaRT = t("0.5"),
                                  Variant type = t("Preferred"),
                                  Variant width = t("Medium (~4 m/z)"), Variant energy = t("25")) {
    return {Variant::fromBool(true),
            precMass,
            r(5),
            Variant(int32_t{2}),
            type,
            r(1.5),
            deltaRT,
            width,
            energy};
}

const Variant* written(const TableArrays& arrays, const std::string& parameter) {
    for (const DdeValueWrite& write : arrays.writes)
        if (write.parameter == parameter)
            return &write.value;
    return nullptr;
}

Variant element(const Variant& array, std::vector<int32_t> at) {
    Variant value;
    EXPECT_NE(array.parray(), nullptr);
    if (array.parray()) {
        EXPECT_EQ(array.parray()->getElement(at, value), S_OK);
    }
    return value;
}

int32_t arrayLowerBound(const Variant& array) {
    int32_t bound = -99;
    if (array.parray())
        array.parray()->lowerBound(1, &bound);
    return bound;
}

Variant storedArray(int32_t lowerBound) {
    return Variant(SafeArray::vector(VT_I2, 3, lowerBound));
}

} // namespace

TEST(TableArrays, TheCETableIsRowsByColumnsAndEmptyWithoutRows) {
    const auto rows = table(
        kCEFields, {{r(100), r(10), r(20), r(30), r(40)}, {r(200), r(15), r(25), r(35), r(45)}});
    const TableArrays arrays = ceTableArrays(*rows);
    ASSERT_EQ(arrays.outcome, Outcome::Written);
    EXPECT_EQ(arrays.rowCount, 2);
    const Variant* value = written(arrays, "DDECIDTable");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->vt(), VT_ARRAY | VT_R8);
    ASSERT_EQ(value->parray()->dims(), 2u);
    EXPECT_EQ(element(*value, {0, 0}).dblVal(), 100);
    EXPECT_EQ(element(*value, {1, 0}).dblVal(), 200);
    EXPECT_EQ(element(*value, {0, 4}).dblVal(), 40);
    EXPECT_EQ(element(*value, {1, 4}).dblVal(), 45);
    // The row index varies fastest: every M/Z first.
    const auto data = value->parray()->data<double>();
    EXPECT_EQ(std::vector<double>(data.begin(), data.begin() + 4),
              (std::vector<double>{100, 200, 10, 15}));

    const TableArrays none = ceTableArrays(*table(kCEFields, {}));
    ASSERT_EQ(none.outcome, Outcome::Written);
    EXPECT_EQ(none.rowCount, 0);
    ASSERT_NE(written(none, "DDECIDTable"), nullptr);
    EXPECT_TRUE(written(none, "DDECIDTable")->isEmpty());
}

TEST(TableArrays, ACellThatCannotBeConvertedKeepsTheWholeTableOutOfTheMethod) {
    // An empty energy would have reached the method as 0, an empty start as 1.
    const TableArrays ce = ceTableArrays(*table(
        kCEFields, {{r(100), r(10), r(20), r(30), r(40)}, {r(200), r(15), {}, r(35), r(45)}}));
    EXPECT_EQ(ce.outcome, Outcome::Failed);
    EXPECT_TRUE(ce.writes.empty());
    ASSERT_EQ(ce.cellErrors.size(), 1u);
    EXPECT_EQ(ce.cellErrors[0].number(), kVbErrorInvalidUseOfNull);
    EXPECT_EQ(ce.rowCount, 2); // the writer still learns the row count

    for (const auto& row : std::vector<std::vector<Variant>>{{{}, r(600)}, {r(500), {}}}) {
        const TableArrays ranges =
            staticExclusionArrays(*table(kStaticFields, {{r(100), r(200)}, row}), Variant());
        EXPECT_EQ(ranges.outcome, Outcome::Failed);
        EXPECT_TRUE(ranges.writes.empty());
        EXPECT_EQ(ranges.cellErrors.size(), 1u);
    }
}

TEST(TableArrays, ExclusionRangesKeepTheLowerBoundTheMethodHolds) {
    const auto rows = table(kStaticFields, {{r(100), r(200)}, {r(500), r(500.5)}});
    const struct {
        Variant stored;
        int32_t lowerBound;
    } cases[] = {{Variant(), 1}, {storedArray(0), 0}, {storedArray(1), 1}};
    for (const auto& c : cases) {
        const TableArrays arrays = staticExclusionArrays(*rows, c.stored);
        ASSERT_EQ(arrays.outcome, Outcome::Written);
        ASSERT_EQ(arrays.writes.size(), 2u);
        EXPECT_EQ(arrays.writes[0].parameter, "ExclusionMinMass");
        EXPECT_EQ(arrays.writes[1].parameter, "ExclusionMaxMass");
        for (const DdeValueWrite& write : arrays.writes) {
            EXPECT_EQ(write.value.vt(), VT_ARRAY | VT_R8);
            EXPECT_EQ(arrayLowerBound(write.value), c.lowerBound);
        }
        EXPECT_EQ(element(arrays.writes[0].value, {c.lowerBound + 1}).dblVal(), 500);
        EXPECT_EQ(element(arrays.writes[1].value, {c.lowerBound + 1}).dblVal(), 500.5);
    }
    const TableArrays none = staticExclusionArrays(*table(kStaticFields, {}), storedArray(0));
    ASSERT_EQ(none.writes.size(), 2u);
    EXPECT_TRUE(none.writes[0].value.isEmpty());
    EXPECT_TRUE(none.writes[1].value.isEmpty());
    // A stored value that is no array has no lower bound to keep.
    EXPECT_EQ(staticExclusionArrays(*rows, Variant(2.0)).outcome, Outcome::Failed);
}

TEST(TableArrays, PreferredListWritesNineTypedArraysInColumnOrder) {
    const TableArrays none = preferredListArrays(*table(kPreferredFields, {}), Variant());
    ASSERT_EQ(none.writes.size(), 9u);
    for (const DdeValueWrite& write : none.writes)
        EXPECT_TRUE(write.value.isEmpty()) << write.parameter;

    const auto rows = table(
        kPreferredFields, {preferredRow(r(500), t(""), t("Exclude"), t("Narrow (~1.3 m/z)"), t("")),
                           preferredRow(r(600), t("0.5"), t("1"), r(2), t("30"))});
    const TableArrays arrays = preferredListArrays(*rows, storedArray(0));
    ASSERT_EQ(arrays.outcome, Outcome::Written);
    EXPECT_TRUE(arrays.messages.empty());
    std::vector<std::string> order;
    for (const DdeValueWrite& write : arrays.writes)
        order.push_back(write.parameter);
    EXPECT_EQ(order,
              (std::vector<std::string>{"AutoOn", "PrecMass", "PrecDeltaMass", "AutoMS2Charge",
                                        "AutoMS2PrecType", "AutoMS2RetTime", "AutoMS2DeltaRetTime",
                                        "IAutoMS2IosWidth", "AutoCollEng"}));
    const struct {
        const char* parameter;
        VARTYPE type;
        double first, second;
    } expected[] = {
        {"AutoOn", VT_I2, -1, -1},
        {"PrecMass", VT_R8, 500, 600},
        {"PrecDeltaMass", VT_R8, 5, 5},
        {"AutoMS2Charge", VT_I4, 2, 2},
        {"AutoMS2PrecType", VT_I2, 1, 0},
        {"AutoMS2RetTime", VT_R8, 1.5, 1.5},
        {"AutoMS2DeltaRetTime", VT_R8, -1, 0.5},
        {"IAutoMS2IosWidth", VT_I2, 2, 1},
        {"AutoCollEng", VT_R8, -1, 30},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.parameter);
        const Variant* value = written(arrays, e.parameter);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->vt(), VT_ARRAY | e.type);
        EXPECT_EQ(arrayLowerBound(*value), 0);
        Variant first = element(*value, {0}), second = element(*value, {1});
        ASSERT_EQ(first.changeType(VT_R8), S_OK);
        ASSERT_EQ(second.changeType(VT_R8), S_OK);
        EXPECT_EQ(first.dblVal(), e.first);
        EXPECT_EQ(second.dblVal(), e.second);
    }
    // Without a stored AutoOn the arrays start at 1.
    EXPECT_EQ(arrayLowerBound(preferredListArrays(*rows, Variant()).writes[0].value), 1);
}

TEST(TableArrays, PreferredListStopsAtTheFirstBadCellInColumnOrder) {
    // Row 3 lacks its Prec. m/z; row 1 holds "x" as its delta retention time.
    auto rows = table(kPreferredFields,
                      {preferredRow(r(500), t("x")), preferredRow(), preferredRow(Variant())});
    TableArrays arrays = preferredListArrays(*rows, Variant());
    EXPECT_EQ(arrays.outcome, Outcome::Stopped);
    EXPECT_EQ(arrays.stopMessage,
              "Invalid input for Preferred/Exclude List tab Prec. m/z column: ");
    EXPECT_TRUE(arrays.writes.empty());

    rows = table(kPreferredFields, {preferredRow(r(500), t("x")), preferredRow(), preferredRow()});
    arrays = preferredListArrays(*rows, Variant());
    EXPECT_EQ(arrays.outcome, Outcome::Stopped);
    EXPECT_EQ(arrays.stopMessage,
              "Invalid input for Preferred/Exclude List tab Delta ret. time column: x");
    EXPECT_TRUE(arrays.writes.empty());

    arrays = preferredListArrays(
        *table(kPreferredFields, {preferredRow(r(500), t("1"), t("3"), t("Huge"), t("x1"))}),
        Variant());
    EXPECT_EQ(arrays.stopMessage,
              "Invalid input for Preferred/Exclude List tab Collision Energy column: x1");
}

TEST(TableArrays, AnInvalidTypeOrWidthFallsBackWithAMessageAndGoesOn) {
    const auto rows =
        table(kPreferredFields, {preferredRow(r(500), t("1"), t("Maybe"), t("Huge"))});
    const TableArrays arrays = preferredListArrays(*rows, Variant());
    ASSERT_EQ(arrays.outcome, Outcome::Written);
    EXPECT_EQ(
        arrays.messages,
        (std::vector<std::string>{"Invalid input in Preferred/Exclude List tab prec. type column",
                                  "Invalid input in Preferred/Exclude List tab Iso.width column"}));
    EXPECT_EQ(element(*written(arrays, "AutoMS2PrecType"), {1}).iVal(), 0);
    EXPECT_EQ(element(*written(arrays, "IAutoMS2IosWidth"), {1}).iVal(), 1);
}

TEST(TableArrays, DeveloperPairsAreTwentyRealsFromTheFirstTenRows) {
    std::vector<std::vector<Variant>> zeros(10, {Variant(int32_t{0}), r(0)});
    TableArrays arrays = developerParameterArray(*table(kDeveloperFields, zeros));
    ASSERT_EQ(arrays.writes.size(), 1u);
    const Variant& value = arrays.writes[0].value;
    EXPECT_EQ(value.vt(), VT_ARRAY | VT_R8);
    EXPECT_EQ(value.parray()->elementCount(), 20u);
    EXPECT_EQ(arrayLowerBound(value), 0);
    for (double v : value.parray()->data<double>())
        EXPECT_EQ(v, 0);
    EXPECT_EQ(arrays.traces.back(),
              "DEDeveloperParameters: 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");

    std::vector<std::vector<Variant>> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back({Variant(int32_t{i}), r(i * 0.5)});
    arrays = developerParameterArray(*table(kDeveloperFields, twelve));
    const auto data = arrays.writes[0].value.parray()->data<double>();
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[1], 0.5);
    EXPECT_EQ(data[18], 10);
    EXPECT_EQ(data[19], 5);

    // Two rows: the other eight pairs stay 0.
    arrays = developerParameterArray(
        *table(kDeveloperFields, {{Variant(int32_t{7}), r(3)}, {Variant(int32_t{8}), r(4)}}));
    const auto two = arrays.writes[0].value.parray()->data<double>();
    EXPECT_EQ(std::vector<double>(two.begin(), two.begin() + 6),
              (std::vector<double>{7, 3, 8, 4, 0, 0}));
}

} // namespace tableArraysTest
