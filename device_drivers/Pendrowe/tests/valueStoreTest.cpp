// The value store of a method's grid, against the configuration server with
// the small configuration and setpoints of this test: type checks, limits,
// rounding to the resolution, constraints, substitution, change detection
// and array copies, in each of the four modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CParameterBlock.h"
#include "pendroweTestSupport.h"
#include "safeArray.h"

namespace valueStoreTest {

namespace {

// Indexes 20 and up, after the small configuration's own setpoints.
const char* const kTestSetpoints = R"(
    <Setpoint index="20" name="Steps" type="2" min="0" max="100" resolution="5" default="50"/>
    <Setpoint index="21" name="Lower" type="3" min="0" max="1000" default="50"/>
    <Setpoint index="22" name="Upper" type="3" min="0" max="1000" default="60">
      <Constraint compare="lt" with="Lower" offset="0"/>
    </Setpoint>
    <Setpoint index="23" name="Plain" type="4" default="1.5"/>
    <Setpoint index="24" name="Stepped" type="4" min="0" max="10" resolution="0.5" default="1"/>
    <Setpoint index="25" name="ShortList" type="1026" min="0" max="9" resolution="2" default="0"/>
    <Setpoint index="26" name="DoubleList" type="1028" min="1" max="3" resolution="0.5" default="1"/>
    <Setpoint index="27" name="Unbounded" type="4" resolution="0.25" default="0"/>
    <Setpoint index="28" name="TrueFlag" type="1" default="true"/>
)";

enum Row : int32_t {
    kPolarityRow = 0,
    kTuneFileName = 12,
    kSpare = 19,
    kSteps = 20,
    kLower = 21,
    kUpper = 22,
    kPlain = 23,
    kStepped = 24,
    kShortList = 25,
    kDoubleList = 26,
    kUnbounded = 27,
    kTrueFlag = 28,
    kRows = 29,
};
// Small configuration rows of the other kinds.
constexpr int32_t kCoefB = 2;   // calibration value, double
constexpr int32_t kCollEng = 0; // data-dependent double, >= numAbuns - 100

Variant i2(int v) {
    return Variant(static_cast<int16_t>(v));
}
Variant i4(int32_t v) {
    return Variant(v);
}
Variant r8(double v) {
    return Variant(v);
}
template <class T>
Variant array(VARTYPE vt, std::vector<T> values) {
    SafeArray a = SafeArray::vector(vt, static_cast<uint32_t>(values.size()));
    std::span<T> out = a.data<T>();
    std::copy(values.begin(), values.end(), out.begin());
    return Variant(std::move(a));
}
Variant shorts(std::vector<int16_t> v) {
    return array<int16_t>(VT_I2, std::move(v));
}
Variant doubles(std::vector<double> v) {
    return array<double>(VT_R8, std::move(v));
}

struct StoreCase {
    const char* name;
    ValueStoreMode mode;
    int32_t row;
    std::vector<std::pair<int32_t, Variant>> before; // stored first, each must be accepted
    Variant given;
    bool substitution;
    HRESULT expected;
    Variant cell;    // the cell afterwards
    int32_t changed; // the changed flag afterwards
};

class ValueStore : public ::testing::TestWithParam<StoreCase> {
  protected:
    ValueStore() : config_(makeComObject<CQvlMSConfig>(smallConfigurationWith(kTestSetpoints))) {}

    std::unique_ptr<CParameterBlock> blockFor(ValueStoreMode mode) {
        IUnknown* unknown = static_cast<IQvlMSGeneral*>(config_.get());
        switch (mode) {
        case kStoreCalibration:
            return std::make_unique<CParameterBlock>(
                static_cast<IQvlMSCalibrations*>(config_.get()), 4);
        case kStoreDataDependent:
            return std::make_unique<CParameterBlock>(unknown, kBlockDataDependent, 4, 1);
        case kStoreTune:
            return std::make_unique<CParameterBlock>(unknown, kBlockTune, kRows, kTuneBanks);
        default:
            return std::make_unique<CParameterBlock>(unknown, kBlockAcquisition, kRows, 4);
        }
    }

    ComPtr<CQvlMSConfig> config_;
};

TEST_P(ValueStore, StoresAsTheParameterDescribes) {
    const StoreCase& c = GetParam();
    std::unique_ptr<CParameterBlock> block = blockFor(c.mode);
    for (const auto& [row, value] : c.before)
        ASSERT_EQ(block->PutValue(row, 0, value, c.mode, nullptr, false), S_OK) << row;
    int32_t changed = -1;
    EXPECT_EQ(block->PutValue(c.row, 0, c.given, c.mode, &changed, c.substitution), c.expected);
    EXPECT_EQ(changed, c.changed);
    Variant cell;
    ASSERT_EQ(block->GetValue(c.row, 0, &cell), S_OK);
    EXPECT_EQ(cell, c.cell) << "type " << cell.vt();
}

const StoreCase kStoreCases[] = {
    {"ShortRoundsToResolutionAndReportsChangeOverSameValue",
     kStoreAcquisition,
     kSteps,
     {{kSteps, i2(10)}},
     i2(12),
     false,
     S_OK,
     i2(10),
     1},
    {"ShortOnTheGridIsStoredAsGiven",
     kStoreAcquisition,
     kSteps,
     {},
     i2(15),
     false,
     S_OK,
     i2(15),
     1},
    {"ShortSameValueIsNoChange",
     kStoreAcquisition,
     kSteps,
     {{kSteps, i2(15)}},
     i2(15),
     false,
     S_OK,
     i2(15),
     0},
    {"ShortAboveMaximumRefused",
     kStoreAcquisition,
     kSteps,
     {},
     i2(101),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"ShortAboveMaximumTakesMaximum",
     kStoreAcquisition,
     kSteps,
     {},
     i2(101),
     true,
     S_OK,
     i2(100),
     1},
    {"ShortBelowMinimumTakesMinimum", kStoreTune, kSteps, {}, i2(-1), true, S_OK, i2(0), 1},
    {"ShortAsLongRefused",
     kStoreAcquisition,
     kSteps,
     {},
     i4(12),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"ZeroIntoEmptyCellIsNoChange",
     kStoreAcquisition,
     kPolarityRow,
     {},
     i2(0),
     false,
     S_OK,
     i2(0),
     0},
    {"EmptyBooleanRefused",
     kStoreAcquisition,
     kTrueFlag,
     {},
     Variant(),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"EmptyBooleanTakesDefault",
     kStoreAcquisition,
     kTrueFlag,
     {},
     Variant(),
     true,
     S_OK,
     Variant::fromBool(true),
     1},
    {"BooleanAsShortRefused",
     kStoreAcquisition,
     kTrueFlag,
     {},
     i2(1),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"ConstraintLessAccepts",
     kStoreAcquisition,
     kUpper,
     {{kLower, i4(50)}},
     i4(60),
     false,
     S_OK,
     i4(60),
     1},
    {"ConstraintLessRefuses",
     kStoreAcquisition,
     kUpper,
     {{kLower, i4(50)}},
     i4(40),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"ConstraintAgainstEmptyCellIsSkipped",
     kStoreAcquisition,
     kUpper,
     {},
     i4(40),
     false,
     S_OK,
     i4(40),
     1},
    {"DoubleWithDefaultResolutionUnrounded",
     kStoreAcquisition,
     kPlain,
     {},
     r8(1.23456789),
     false,
     S_OK,
     r8(1.23456789),
     1},
    {"DoubleRoundedToResolution",
     kStoreAcquisition,
     kStepped,
     {},
     r8(1.3),
     false,
     S_OK,
     r8(1.5),
     1},
    {"DoubleAboveMaximumTakesMaximum",
     kStoreAcquisition,
     kStepped,
     {},
     r8(10.5),
     true,
     S_OK,
     r8(10.0),
     1},
    {"DoubleWithoutMinimumRoundsFromZero",
     kStoreAcquisition,
     kUnbounded,
     {},
     r8(1.1),
     false,
     S_OK,
     r8(1.0),
     1},
    {"DoubleNextRepresentableIsNoChange",
     kStoreAcquisition,
     kPlain,
     {{kPlain, r8(1.0)}},
     r8(std::nextafter(1.0, 2.0)),
     false,
     S_OK,
     r8(1.0),
     0},
    // Neither a limit nor a default stands for a NaN or an infinity.
    {"NotANumberRefusedAlsoWhereSubstitutionIsAllowed",
     kStoreAcquisition,
     kStepped,
     {{kStepped, r8(2.0)}},
     r8(std::numeric_limits<double>::quiet_NaN()),
     true,
     E_INVALIDARG,
     r8(2.0),
     0},
    {"InfinityRefused",
     kStoreAcquisition,
     kUnbounded,
     {},
     r8(-std::numeric_limits<double>::infinity()),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"DoubleAsStringRefused",
     kStoreAcquisition,
     kPlain,
     {},
     Variant("2.0"),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"StringCopied",
     kStoreAcquisition,
     kTuneFileName,
     {},
     Variant("run.tune"),
     false,
     S_OK,
     Variant("run.tune"),
     1},
    {"SameStringIsNoChange",
     kStoreAcquisition,
     kTuneFileName,
     {{kTuneFileName, Variant("a")}},
     Variant("a"),
     false,
     S_OK,
     Variant("a"),
     0},
    {"ShortArrayClampedAndRounded",
     kStoreAcquisition,
     kShortList,
     {},
     shorts({-3, 5, 12}),
     false,
     S_OK,
     shorts({0, 6, 9}),
     1},
    {"DoubleArrayClampedAndRounded",
     kStoreTune,
     kDoubleList,
     {},
     doubles({0.2, 1.3, 7.0}),
     false,
     S_OK,
     doubles({1.0, 1.5, 3.0}),
     1},
    {"SameArrayIsNoChange",
     kStoreAcquisition,
     kDoubleList,
     {{kDoubleList, doubles({1.0, 2.0})}},
     doubles({1.0, 2.0}),
     false,
     S_OK,
     doubles({1.0, 2.0}),
     0},
    {"EmptyValueEmptiesArrayCell",
     kStoreAcquisition,
     kDoubleList,
     {{kDoubleList, doubles({1.0})}},
     Variant(),
     false,
     S_OK,
     Variant(),
     1},
    {"DoubleArrayWithANaNRefused",
     kStoreAcquisition,
     kDoubleList,
     {{kDoubleList, doubles({1.0})}},
     doubles({2.0, std::numeric_limits<double>::quiet_NaN()}),
     true,
     E_INVALIDARG,
     doubles({1.0}),
     0},
    {"ArrayOfOtherElementsRefused",
     kStoreAcquisition,
     kShortList,
     {},
     doubles({1.0}),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"ScalarForArrayRefused",
     kStoreAcquisition,
     kShortList,
     {},
     i2(1),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"NoValueTypeTakesEmpty", kStoreAcquisition, kSpare, {}, Variant(), false, S_OK, Variant(), 0},
    {"NoValueTypeRefusesValue",
     kStoreAcquisition,
     kSpare,
     {},
     i2(1),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"CalibrationChecksTypeOnly",
     kStoreCalibration,
     kCoefB,
     {},
     r8(1.0e300),
     false,
     S_OK,
     r8(1.0e300),
     1},
    {"CalibrationWrongTypeRefused",
     kStoreCalibration,
     kCoefB,
     {},
     i4(1),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"DataDependentAboveMaximumRefused",
     kStoreDataDependent,
     kNumAbuns,
     {},
     i4(25),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"DataDependentAboveMaximumTakesMaximum",
     kStoreDataDependent,
     kNumAbuns,
     {},
     i4(25),
     true,
     S_OK,
     i4(20),
     1},
    {"DataDependentConstraintRefuses",
     kStoreDataDependent,
     kCollEng,
     {{kNumAbuns, i4(20)}},
     r8(150.0),
     false,
     E_INVALIDARG,
     Variant(),
     0},
    {"DataDependentConstraintAccepts",
     kStoreDataDependent,
     kCollEng,
     {{kNumAbuns, i4(20)}},
     r8(30.0),
     false,
     S_OK,
     r8(30.0),
     1},
};

INSTANTIATE_TEST_SUITE_P(Cases, ValueStore, ::testing::ValuesIn(kStoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::optional<SafeArray> failingCopy(const SafeArray&) {
    return std::nullopt;
}

TEST_F(ValueStore, FailedArrayCopyAnswersOutOfMemoryAndKeepsTheCell) {
    std::unique_ptr<CParameterBlock> block = blockFor(kStoreAcquisition);
    ASSERT_EQ(block->PutValue(kDoubleList, 0, doubles({2.0}), kStoreAcquisition, nullptr, false),
              S_OK);
    const CParameterBlock::ArrayCopy previous = CParameterBlock::setArrayCopy(failingCopy);
    int32_t changed = -1;
    const HRESULT hr =
        block->PutValue(kDoubleList, 0, doubles({1.0, 3.0}), kStoreAcquisition, &changed, false);
    CParameterBlock::setArrayCopy(previous);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(changed, 0);
    Variant cell;
    ASSERT_EQ(block->GetValue(kDoubleList, 0, &cell), S_OK);
    EXPECT_EQ(cell, doubles({2.0}));
}

TEST_F(ValueStore, CellsOutsideTheGridAreRefused) {
    std::unique_ptr<CParameterBlock> block = blockFor(kStoreAcquisition);
    Variant cell;
    EXPECT_EQ(block->PutValue(kRows, 0, i2(1), kStoreAcquisition, nullptr, false), E_INVALIDARG);
    EXPECT_EQ(block->PutValue(kSteps, 4, i2(1), kStoreAcquisition, nullptr, false), E_INVALIDARG);
    EXPECT_EQ(block->PutValue(-1, 0, i2(1), kStoreAcquisition, nullptr, false), E_INVALIDARG);
    EXPECT_EQ(block->GetValue(kSteps, -1, &cell), E_INVALIDARG);
    EXPECT_EQ(block->GetValue(kSteps, 0, nullptr), E_POINTER);
}

TEST_F(ValueStore, BlockWithoutItsInterfaceAnswersPointerError) {
    CParameterBlock block(nullptr, kBlockAcquisition, 4, 2);
    EXPECT_EQ(block.PutValue(0, 0, i2(0), kStoreAcquisition, nullptr, false), E_POINTER);
    CParameterBlock other(static_cast<IQvlMSGeneral*>(config_.get()), kBlockAcquisition, 4, 2);
    EXPECT_EQ(other.PutValue(0, 0, r8(1.0), kStoreCalibration, nullptr, false), E_POINTER);
}

TEST_F(ValueStore, AppendedScanSegmentCopiesTheLastOneExceptTuneDependentSetpoints) {
    std::unique_ptr<CParameterBlock> block = blockFor(kStoreAcquisition);
    constexpr int32_t kVPulse = 6; // tune-dependent
    ASSERT_EQ(block->PutValue(kSteps, 0, i2(25), kStoreAcquisition, nullptr, false), S_OK);
    ASSERT_EQ(block->PutValue(kVPulse, 0, r8(100.0), kStoreAcquisition, nullptr, false), S_OK);
    ASSERT_EQ(block->AppendScanSegment(false), S_OK);
    EXPECT_EQ(block->scanSegmentsInUse(), 2);
    Variant cell;
    ASSERT_EQ(block->GetValue(kSteps, 1, &cell), S_OK);
    EXPECT_EQ(cell, i2(25));
    ASSERT_EQ(block->GetValue(kVPulse, 1, &cell), S_OK);
    EXPECT_TRUE(cell.isEmpty());

    ASSERT_EQ(block->AppendScanSegment(true), S_OK);
    ASSERT_EQ(block->GetValue(kSteps, 2, &cell), S_OK);
    EXPECT_TRUE(cell.isEmpty()) << "no copy asked for";
    ASSERT_EQ(block->AppendScanSegment(false), S_OK);
    EXPECT_EQ(block->AppendScanSegment(false), E_INVALIDARG) << "all four columns in use";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(block->RemoveLastScanSegment(), S_OK);
    EXPECT_EQ(block->RemoveLastScanSegment(), E_INVALIDARG);
}

TEST_F(ValueStore, CopiedBlockIsIndependent) {
    std::unique_ptr<CParameterBlock> block = blockFor(kStoreAcquisition);
    ASSERT_EQ(block->PutValue(kDoubleList, 0, doubles({1.0}), kStoreAcquisition, nullptr, false),
              S_OK);
    block->setStartTime(2.5);
    CParameterBlock copy(*block);
    ASSERT_EQ(block->PutValue(kDoubleList, 0, doubles({2.0}), kStoreAcquisition, nullptr, false),
              S_OK);
    Variant cell;
    ASSERT_EQ(copy.GetValue(kDoubleList, 0, &cell), S_OK);
    EXPECT_EQ(cell, doubles({1.0}));
    EXPECT_EQ(copy.startTime(), 2.5);
    EXPECT_EQ(copy.PutValue(kSteps, 0, i2(5), kStoreAcquisition, nullptr, false), S_OK)
        << "the copy shares the configuration interface";
}

} // namespace

} // namespace valueStoreTest
