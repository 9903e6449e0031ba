// The table atoms of the communication driver (tune profile 111, linked
// elements 114 with the lens-2 ramps, isolation widths 115) built from the
// fake method object's values and sent through a recording link.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "FakeMethodObject.h"
#include "link/CQTofCommDrv.h"
#include "safeArray.h"
#include "tests/commDrvRecorders.h"
#include "tuneRecords.h"

namespace tableAtomsTest {

namespace {

// An owner that keeps the lens-2 marks as the data instance does.
class MarkingOwner : public RecordingOwner {
  public:
    int32_t ViewContext() override { return view; }
    bool TestAndSetLens2TableSent(int32_t table, int32_t polarity) override {
        const bool was = marks[table][polarity];
        marks[table][polarity] = true;
        return was;
    }
    void ClearLens2TableSent(int32_t table, int32_t polarity) override {
        marks[table][polarity] = false;
    }
    int32_t view = 0;
    bool marks[2][2] = {};
};

Variant doubles(std::initializer_list<double> values, int32_t lowerBound = 0) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()), lowerBound);
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

Variant ints(std::initializer_list<int32_t> values) {
    SafeArray array = SafeArray::vector(VT_I4, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<int32_t>().begin());
    return Variant(std::move(array));
}

float floatWord(const Words& atom, size_t word) {
    return std::bit_cast<float>(atom.at(word));
}

class TableAtomsTest : public ::testing::Test {
  protected:
    TableAtomsTest() {
        method = makeComObject<CFakeMethodObject>();
        drv = std::make_unique<CQTofCommDrv>(
            static_cast<IQvlMSDataDependentExperiments*>(method.get()), nullptr, owner, link);
    }
    void put(const char* name, const Variant& value, int16_t view = 0) {
        ASSERT_EQ(method->put_SetpointValueForViewContext(method->indexOf(name), 0, 0, view, value),
                  S_OK)
            << name;
    }
    void putIsolation(const Variant& massOffset) {
        put("MassOffset", massOffset);
        put("MassGain", doubles({11.9, 12.0, 13.0}));
        put("AMUOffset", doubles({-1.0, -2.5, 3.5}));
        put("AMUGain", doubles({100.0, 200.0, 300.0}));
    }
    // The sent atoms of a type.
    std::vector<Words> sentOfType(uint32_t type) const {
        std::vector<Words> out;
        for (const Words& atom : link->sent())
            if (atom[CAtom::ulType] == type)
                out.push_back(atom);
        return out;
    }

    ComPtr<CFakeMethodObject> method;
    std::shared_ptr<MarkingOwner> owner = std::make_shared<MarkingOwner>();
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::unique_ptr<CQTofCommDrv> drv;
};

TEST_F(TableAtomsTest, ATuneProfileRequestCarriesTheHeadInTheFirmwareOrder) {
    TuneProfileRequest request;
    request.values[0] = 100.0; // start mass
    request.values[1] = 21.0;  // steps
    request.values[2] = 0.5;   // step size
    request.values[3] = 90.0;  // data start and end masses, converted by the worker
    request.values[4] = 120.0;
    request.count = 4; // averages
    request.startBins = 8000.0;
    request.stopBins = 9000.0;
    ASSERT_EQ(drv->SendTuneProfile(request), S_OK);
    const std::vector<Words> sent = sentOfType(eTUNEProfile);
    ASSERT_EQ(sent.size(), 1u);
    const Words& atom = sent[0];
    ASSERT_EQ(atom.size(), 59u);
    EXPECT_EQ(atom[2], 0u);
    const float expected[] = {100, 110, 0.5f, 4, 8000, 9000, 0, 0, 0, 0, 0, 21, 21};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(floatWord(atom, 25 + i), expected[i]) << "word " << 25 + i;
    for (size_t w = 38; w < 59; ++w)
        EXPECT_EQ(atom[w], 0u);
}

TEST_F(TableAtomsTest, ARampOfOneElementAndTenMassesIs54WordsOfMassVoltagePairs) {
    std::initializer_list<double> masses = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
    std::initializer_list<double> volts = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(drv->SetRampTable(321, doubles(masses, 1), doubles(volts, 3)), S_OK);
    const std::vector<Words> sent = sentOfType(eTypeElementRamp);
    ASSERT_EQ(sent.size(), 1u);
    const Words& atom = sent[0];
    ASSERT_EQ(atom[0], 54u);
    EXPECT_EQ(atom[25], 22u);
    EXPECT_EQ(atom[26], 1u);
    EXPECT_EQ(atom[27], 10u);
    EXPECT_EQ(atom[28], 4u);
    EXPECT_EQ(floatWord(atom, 29), 8.0f);
    EXPECT_EQ(floatWord(atom, 32), 11.0f);
    EXPECT_EQ(atom[33], 321u);
    for (size_t j = 0; j < 10; ++j) {
        EXPECT_EQ(floatWord(atom, 34 + 2 * j), 100.0f * (j + 1));
        EXPECT_EQ(floatWord(atom, 35 + 2 * j), 1.0f * (j + 1));
    }
}

TEST_F(TableAtomsTest, LinkedElementsOfWrongTypesRankOrSizeAreRefusedAndNothingIsSent) {
    SafeArray table(VT_R8, {SafeArrayBound{1, 0}, SafeArrayBound{2, 0}});
    const Variant linked(table);
    SafeArray shorts = SafeArray::vector(VT_I2, 1);
    SafeArray big(VT_R8, {SafeArrayBound{1, 0}, SafeArrayBound{400, 0}});
    SafeArray bigMasses = SafeArray::vector(VT_R8, 400);
    struct Case {
        const char* what;
        Variant ids;
        Variant controls;
        Variant values;
        int32_t control;
    } cases[] = {
        {"16-bit ids", Variant(shorts), doubles({1, 2}), linked, 22},
        {"scalar controls", ints({321}), Variant(1.0), linked, 22},
        {"one-dimensional values", ints({321}), doubles({1, 2}), doubles({1, 2}), 22},
        {"negative control element", ints({321}), doubles({1, 2}), linked, -1},
        {"control element past 344", ints({321}), doubles({1, 2}), linked, 345},
        {"beyond the buffer", ints({321}), Variant(bigMasses), Variant(big), 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drv->SendLinkedElements(c.ids, c.controls, c.values, c.control, 0), E_INVALIDARG);
    }
    EXPECT_TRUE(link->sent().empty());
    // A linked-value table smaller than the control values: the failing
    // element read is the result, nothing is sent.
    EXPECT_TRUE(FAILED(drv->SendLinkedElements(ints({321}), doubles({1, 2, 3}), linked, 22, 0)));
    EXPECT_TRUE(link->sent().empty());
}

TEST_F(TableAtomsTest, TheLens2RFRampGoesOncePerPolarityAfterCommand10) {
    put("Lens2RFMassTable", doubles({100, 1000}), 0);
    put("Lens2RFVoltTable", doubles({50, 60}), 0);
    ASSERT_EQ(drv->SetLens2RFTable(0), S_OK);
    ASSERT_EQ(drv->SetLens2RFTable(0), S_OK);
    const std::vector<Words> all = link->sent();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0][CAtom::ulType], static_cast<uint32_t>(eTypeCommand));
    EXPECT_EQ(all[0][25], 10u);
    EXPECT_EQ(all[1][CAtom::ulType], static_cast<uint32_t>(eTypeElementRamp));
    EXPECT_EQ(all[1][33], 321u);
    // A reconnect clears the marks: the table goes again.
    owner->marks[kLens2RFTable][0] = false;
    ASSERT_EQ(drv->SetLens2RFTable(0), S_OK);
    EXPECT_EQ(sentOfType(eTypeElementRamp).size(), 2u);
}

TEST_F(TableAtomsTest, ALens2RFRequestBeforeTheMethodHasItsTablesLeavesTheRampForTheNext) {
    ASSERT_EQ(drv->SetLens2RFTable(0), S_OK); // no tables yet: nothing goes
    EXPECT_TRUE(link->sent().empty());
    EXPECT_FALSE(owner->marks[kLens2RFTable][0]);
    put("Lens2RFMassTable", doubles({100, 1000}), 0);
    put("Lens2RFVoltTable", doubles({50, 60}), 0);
    ASSERT_EQ(drv->SetLens2RFTable(0), S_OK);
    EXPECT_EQ(sentOfType(eTypeElementRamp).size(), 1u);
    EXPECT_TRUE(owner->marks[kLens2RFTable][0]);
}

TEST_F(TableAtomsTest, ALens2DCTableOfOneVoltageSendsCommand14ButNoRamp) {
    put("Lens2RFMassTable", doubles({100}), 0);
    put("Lens2DCVoltTable", doubles({5}), 0);
    ASSERT_EQ(drv->SetLens2DCTable(0), S_OK);
    const std::vector<Words> all = link->sent();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][25], 14u);
    put("Lens2RFMassTable", doubles({100, 1000}), 0);
    put("Lens2DCVoltTable", doubles({5, 6}), 0);
    owner->marks[kLens2DCTable][0] = false;
    ASSERT_EQ(drv->SetLens2DCTable(0), S_OK);
    const std::vector<Words> ramps = sentOfType(eTypeElementRamp);
    ASSERT_EQ(ramps.size(), 1u);
    EXPECT_EQ(ramps[0][33], 225u);
}

TEST_F(TableAtomsTest, TheIsolationTableTruncatesEachValueTowardZero) {
    putIsolation(doubles({-12.7, 0.9, 2147483648.0e3}));
    ASSERT_EQ(drv->SendIsolationWidthTable(0), S_OK);
    const std::vector<Words> sent = sentOfType(eIsolationTableType);
    ASSERT_EQ(sent.size(), 1u);
    const Words& atom = sent[0];
    ASSERT_EQ(atom.size(), 37u);
    const int32_t expected[] = {-12, 11, -1, 100, 0, 12, -2, 200, 2147483647, 13, 3, 300};
    for (size_t w = 0; w < 12; ++w)
        EXPECT_EQ(static_cast<int32_t>(atom[25 + w]), expected[w]) << "word " << 25 + w;
}

TEST_F(TableAtomsTest, AnIsolationArrayOfFourElementsIsRefusedAndNothingIsSent) {
    putIsolation(doubles({1, 2, 3, 4}));
    EXPECT_EQ(drv->SendIsolationWidthTable(0), E_INVALIDARG);
    EXPECT_TRUE(link->sent().empty());
}

} // namespace

} // namespace tableAtomsTest
