// The data-dependent setup (108) and control (109) atoms of the
// communication driver, built from the fake method object's setpoints and
// data-dependent values, sent through a recording link and read back field
// for field through the shared record layout (size, guard, counts).
#include <gtest/gtest.h>

#include <cmath>

#include "FakeMethodObject.h"
#include "dataDependentMethod.h"
#include "ddeRecords.h"
#include "link/CQTofCommDrv.h"
#include "safeArray.h"
#include "tests/commDrvRecorders.h"

namespace dataDependentAtomsTest {

// Packed record fields are compared as values (a unary plus copies them out):
// a reference to one may be misaligned.
namespace {

using dataDependentMethod::doubles;
using dataDependentMethod::longs;
using dataDependentMethod::shorts;

// An owner that answers a fixed calibration and keeps the resume flag.
class CalibrationOwner : public RecordingOwner {
  public:
    HRESULT CurrentCalibration(int32_t polarity, DDECalibration* c) override {
        asked.push_back(polarity);
        *c = calibration;
        return S_OK;
    }
    void SetResumeAfterConnect(bool resume) override { this->resume = resume; }
    DDECalibration calibration;
    std::vector<int32_t> asked;
    bool resume = false;
};

// A setup atom as the engine reads it back.
struct ReadBack {
    explicit ReadBack(const Words& atom) : words(atom) {
        payload = atomPayload(words.data());
        header = readDDERecord<s_DDESetup_Header>(payload, 0);
        at = locateDDESetup(header);
    }
    template <class T>
    T record(uint64_t offset, size_t i = 0) const {
        return readDDERecord<T>(payload, offset + i * sizeof(T));
    }
    double calibration(size_t i) const { return record<double>(at.calibration, i); }
    int32_t code() const { return record<int32_t>(at.experimentCode); }

    Words words;
    const uint32_t* payload;
    s_DDESetup_Header header;
    DDESetupLayout at;
};

class DataDependentAtomsTest : public ::testing::Test {
  protected:
    DataDependentAtomsTest() {
        method = makeComObject<CFakeMethodObject>();
        drv = std::make_unique<CQTofCommDrv>(
            static_cast<IQvlMSDataDependentExperiments*>(method.get()), nullptr, owner, link);
        owner->calibration.coefficients[0] = 0.5;    // A
        owner->calibration.coefficients[1] = 1500.0; // T0
        for (int i = 2; i < 8; ++i)
            owner->calibration.coefficients[i] = i * 1.5;
        owner->calibration.termFlags = 0b101;
        // Every data-dependent value both kinds read, as the method stores them.
        EXPECT_EQ(dataDependentMethod::putCommonValues(*method), "");
    }

    int32_t ddeIndex(const char* name) {
        int32_t index = -1;
        EXPECT_EQ(+method->DDESetpointIndex(Bstr(name), &index), S_OK) << name;
        return index;
    }
    void putD(const char* name, const Variant& value, int32_t ts = 0) {
        ASSERT_EQ(method->put_DDEValues(ts, ddeIndex(name), value), S_OK) << name;
    }
    void putS(const char* name, const Variant& value) {
        ASSERT_EQ(method->put_SetpointValue(method->indexOf(name), 0, 0, value), S_OK) << name;
    }
    // Three targets, the middle one switched on.
    void targetTable(double rt = 10.0, double width = 1.0) {
        EXPECT_EQ(dataDependentMethod::putTargetTable(*method, rt, width), "");
    }
    // Two precursors (one preferred, one excluded) and an exclusion range.
    void autoTable() {
        putS("MSMSMode", Variant(int16_t{2}));
        putD("PrecMass", doubles({400.0, 700.0, 900.0}));
        putD("AutoOn", shorts({-1, -1, 0}));
        putD("PrecDeltaMass", doubles({20.0, 30.0, 40.0}));
        putD("AutoMS2PrecType", shorts({0, 1, 0}));
        putD("AutoMS2Charge", longs({2, 1, 1}));
        putD("IAutoMS2IosWidth", shorts({-1, 0, 0}));
        putD("AutoMS2RetTime", doubles({-1.0, 5.0, 0.0}));
        putD("AutoMS2DeltaRetTime", doubles({0.0, 2.0, 0.0}));
        putD("AutoCollEng", doubles({30.0, 35.0, 40.0}));
        putD("ExclusionMinMass", doubles({500.0}));
        putD("ExclusionMaxMass", doubles({502.0}));
    }
    std::vector<Words> sentOfType(uint32_t type) const {
        std::vector<Words> out;
        for (const Words& atom : link->sent())
            if (atom[CAtom::ulType] == type)
                out.push_back(atom);
        return out;
    }
    ReadBack onlySetup() const {
        const std::vector<Words> sent = sentOfType(eDDESetup);
        EXPECT_EQ(+sent.size(), 1u);
        return ReadBack(sent.empty() ? Words(400, 0u) : sent[0]);
    }
    bool reported(int32_t id) const {
        for (const RecordedOwnerReport& r : owner->reports())
            if (r.id == id)
                return true;
        return false;
    }

    ComPtr<CFakeMethodObject> method;
    std::shared_ptr<CalibrationOwner> owner = std::make_shared<CalibrationOwner>();
    std::shared_ptr<RecordingLink> link = std::make_shared<RecordingLink>();
    std::unique_ptr<CQTofCommDrv> drv;
};

TEST_F(DataDependentAtomsTest, ASegmentWithoutDataDependentModeSendsNothingAndAnUnknownModeFails) {
    putS("MSMSMode", Variant(int16_t{0}));
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), S_OK);
    putS("MSMSMode", Variant(int16_t{5}));
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), E_UNEXPECTED);
    EXPECT_TRUE(link->sent().empty());
}

TEST_F(DataDependentAtomsTest, OneSelectedTargetGivesA296WordSetupThatReadsBackFieldForField) {
    targetTable();
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    const ReadBack r = onlySetup();
    EXPECT_EQ(+r.words[CAtom::ulLen], 296u); // 1,184 bytes
    EXPECT_EQ(+r.words[CAtom::ulSrc], 0u);
    EXPECT_EQ(+r.header.AccessControl, kDDESetupAccessControl);
    EXPECT_EQ(+r.header.MaxNumPrecursors, 1);
    EXPECT_EQ(+ddeSetupCountsValid(r.header), 1);
    EXPECT_EQ(+r.header.InclusionElements, 1);
    EXPECT_EQ(+r.header.ExclusionElements, 1);
    EXPECT_EQ(+r.header.CIDTableEntries, 1);
    EXPECT_EQ(+r.header.NumberTransientEntries, 1);
    EXPECT_EQ(+r.header.CalibrationParms, 18);
    EXPECT_EQ(+r.at.atomWords, r.words[CAtom::ulLen]);
    EXPECT_EQ(+r.code(), DDE_TARGETEDMSMS);

    const auto inc = r.record<s_PeakInclusion>(r.at.inclusion);
    EXPECT_EQ(+inc.peakCenter, 322.05);
    EXPECT_EQ(+inc.iCharge, 2);
    EXPECT_EQ(+inc.collisionEnergy, 15.0);
    EXPECT_EQ(+inc.starttime, 5700);
    EXPECT_EQ(+inc.endtime, 6300);
    EXPECT_EQ(+inc.lReserved01, 1); // narrow
    EXPECT_EQ(+inc.lReserved02, 0);
    EXPECT_EQ(+inc.width, 0.0);
    EXPECT_EQ(+r.record<s_PeakExclusion>(r.at.exclusion).peakCenter, 0.0);

    const auto pf = r.record<s_PeakFinderSetup>(r.at.peakFinder);
    EXPECT_EQ(+pf.amuWindowSize, 0.1);
    EXPECT_EQ(+pf.dReserved01, 4.0);

    const auto cid = r.record<s_CIDTable>(r.at.cidTable);
    EXPECT_EQ(+cid.iJustOneSlope, 1);
    EXPECT_EQ(+cid.collisionEnergy, 20.0);
    EXPECT_EQ(+cid.offset_Z1, 20.0);
    EXPECT_EQ(+cid.slope_Z1, 0.0);

    const auto tr = r.record<s_NumTransientTable>(r.at.numTransTable);
    EXPECT_EQ(+tr.mass, 322.05);
    EXPECT_EQ(+tr.numTransients, 2000);

    const auto e = r.record<s_ExpSpecifier>(r.at.expSpecifier);
    EXPECT_EQ(+e.isolationWidth, 1);
    EXPECT_EQ(+e.scanRangeStartMSMS, 60.0); // element 1: the standard mass range
    EXPECT_EQ(+e.scanRangeEndMSMS, 1100.0);
    EXPECT_EQ(+e.numTransientsMSMS, 2000);
    EXPECT_EQ(+e.numTransientsMS, 10000);
    EXPECT_EQ(+e.dReserved01, 0.25); // 1 / four survey spectra per second
    EXPECT_EQ(+e.iFirstPreferredCharge, 0);
    EXPECT_EQ(+e.narrowIsoWindowWidth, 1.3); // the configuration's narrow, medium, wide
    EXPECT_EQ(+e.mediumIsoWindowWidth, 4.0);
    EXPECT_EQ(+e.wideIsoWindowWidth, 9.0);
    EXPECT_EQ(+e.wideIsoWindowFactor, -0.5);

    EXPECT_EQ(+r.calibration(0), 500.0); // A x 1000
    EXPECT_EQ(+r.calibration(1), 1.5);   // T0 / 1000
    EXPECT_EQ(+r.calibration(2), 3.0);   // term flag 0: coefficient 2
    EXPECT_EQ(+r.calibration(3), 0.0);
    EXPECT_EQ(+r.calibration(4), 4.5); // term flag 2: coefficient 3
    const auto extra = r.record<s_DE_ExtraParms>(r.at.extraParms);
    EXPECT_EQ(+extra.dReserved[1], 5.0);
    EXPECT_EQ(+extra.lPreferredOnly, 0);
}

TEST_F(DataDependentAtomsTest, RetentionWindowsOfTargets) {
    const struct {
        double rt, width;
        int32_t start, end;
    } cases[] = {
        {10.0, 1.0, 5700, 6300},
        {-1.0, 1.0, 0, 6000000},
        {10.0, 0.0, 0, 5999994}, // 9999.99 min x 600, truncated
        {0.25, 1.0, 0, 450},
    };
    for (const auto& c : cases) {
        link->clearSent();
        targetTable(c.rt, c.width);
        ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
        const auto inc = onlySetup().record<s_PeakInclusion>(onlySetup().at.inclusion);
        EXPECT_EQ(+inc.starttime, c.start) << c.rt << " " << c.width;
        EXPECT_EQ(+inc.endtime, c.end) << c.rt << " " << c.width;
    }
}

TEST_F(DataDependentAtomsTest, ATargetTableWithNothingSwitchedOnSendsNothingAndReportsNothing) {
    targetTable();
    putD("TargetOn", shorts({0, 0, 0}));
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), S_FALSE);
    putD("TargetOn", shorts({0, -1})); // lengths differ
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), S_FALSE);
    EXPECT_TRUE(link->sent().empty());
    EXPECT_TRUE(owner->reports().empty());
}

TEST_F(DataDependentAtomsTest, ATargetWithItsOwnScanRateCarriesTheTransientsOfThatRate) {
    targetTable();
    putS("SaveDelta", Variant(int16_t{2})); // 0.5 ns bins
    putS("numPts", Variant(20000.0));
    putD("TargetScanRate", doubles({0.0, 1000.0, 0.0})); // one spectrum a second
    double expected = 0.0;
    ASSERT_EQ(CQTofCommDrv::CalcNumTransientsForScanRate(1.0, method.get(), 0.5, 0, &expected),
              S_OK);
    ASSERT_GT(expected, 0.0);
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    const ReadBack r = onlySetup();
    EXPECT_EQ(+r.record<s_PeakInclusion>(r.at.inclusion).lReserved02,
              static_cast<int32_t>(expected));
    // A rate the calculation cannot serve fails the setup with its result.
    putS("numPts", Variant(0.0));
    link->clearSent();
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), E_INVALIDARG);
    EXPECT_TRUE(link->sent().empty());
    EXPECT_TRUE(reported(8508));
}

TEST_F(DataDependentAtomsTest, BadMethodValuesFailTheSetupWithTheirMessage) {
    targetTable();
    putD("numTransTargetIon", Variant(int32_t{2000})); // must be a double
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), E_INVALIDARG);
    EXPECT_TRUE(reported(8508));
    autoTable();
    putD("AutoMS2PrecType", shorts({0, 4, 0}));
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), E_UNEXPECTED);
    EXPECT_TRUE(reported(8509));
    CQTofCommDrv::DDESetupRecords records;
    s_DE_ExtraParms extra{};
    EXPECT_EQ(+drv->LoadDDESetpointsAuto(nullptr, 3, records, extra),
              E_INVALIDARG); // no such segment
    EXPECT_TRUE(link->sent().empty());
}

TEST_F(DataDependentAtomsTest, AnAutomaticSetupReadsBackWithItsListsRangesAndExtraParameters) {
    autoTable();
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    const ReadBack r = onlySetup();
    EXPECT_EQ(+r.code(), DDE_AUTOMSMS);
    EXPECT_EQ(+r.header.MaxNumPrecursors, 3);
    ASSERT_EQ(+r.header.InclusionElements, 1);
    ASSERT_EQ(+r.header.ExclusionElements, 2);
    EXPECT_EQ(+r.at.atomWords, r.words[CAtom::ulLen]);
    EXPECT_EQ(+r.words[CAtom::ulLen] * 4, 640u + 120 * 3 + 116 + 44 + 8 * 18);

    const auto inc = r.record<s_PeakInclusion>(r.at.inclusion);
    EXPECT_EQ(+inc.peakCenter, 400.0);
    EXPECT_EQ(+inc.width, 20.0);
    EXPECT_EQ(+inc.iCharge, 2);
    EXPECT_EQ(+inc.collisionEnergy, 30.0);
    EXPECT_EQ(+inc.starttime, 0);
    EXPECT_EQ(+inc.endtime, 6000000);
    EXPECT_EQ(+inc.lReserved01, -1);

    const auto excluded = r.record<s_PeakExclusion>(r.at.exclusion, 0);
    EXPECT_EQ(+excluded.peakCenter, 700.0);
    EXPECT_EQ(+excluded.width, 30.0);
    EXPECT_EQ(+excluded.starttime, 2400);
    EXPECT_EQ(+excluded.endtime, 3600);
    EXPECT_EQ(+excluded.lReserved02, 0);
    const auto range = r.record<s_PeakExclusion>(r.at.exclusion, 1);
    EXPECT_EQ(+range.peakCenter, 501.0);
    EXPECT_EQ(+range.width, 2.0);
    EXPECT_EQ(+range.lReserved02, 1);
    EXPECT_EQ(+range.endtime, 6000000);

    EXPECT_EQ(+r.record<s_PeakFinderSetup>(r.at.peakFinder).dReserved01, 100.0);
    const auto cid = r.record<s_CIDTable>(r.at.cidTable);
    EXPECT_EQ(+cid.offset_Z1, 25.0);

    const auto e = r.record<s_ExpSpecifier>(r.at.expSpecifier);
    EXPECT_EQ(+e.isolationWidth, 2);
    EXPECT_EQ(+e.endtime, 30000);
    EXPECT_EQ(+e.endcounter, 2);
    EXPECT_EQ(+e.scanRangeStartMSMS, 65.0);
    EXPECT_EQ(+e.numTransientsMSMS, 1000);
    EXPECT_EQ(+e.iChargePreference, 1);
    EXPECT_EQ(+e.iFirstPreferredCharge, 2);
    EXPECT_EQ(+e.iSecondPreferredCharge, 1);
    EXPECT_EQ(+e.iThirdPreferredCharge, -1);
    EXPECT_EQ(+e.lReserved01, -1);
    EXPECT_EQ(+e.lReserved02, 7);
    EXPECT_EQ(+e.lReserved03, 1);
    EXPECT_EQ(+e.dReserved01, 0.0);

    const auto x = r.record<s_DE_ExtraParms>(r.at.extraParms);
    EXPECT_EQ(+x.lPreferredOnly, 1);
    EXPECT_EQ(+x.useMS2AccLimit, 0);
    EXPECT_EQ(+x.dPurityStringency, 70.0);
    EXPECT_EQ(+x.dPurityCutoff, 30.0);
    EXPECT_EQ(+x.dTargetMS2TIC, 25000.0);
    EXPECT_EQ(+x.lIsotopModel, 1);
    EXPECT_EQ(+x.useDynPrecursorRejection, 1);
    EXPECT_EQ(+x.dPrecursorThresholdAbs, 1000.0);
    EXPECT_EQ(+x.dPrecursorThresholdPct, 0.01);
    EXPECT_EQ(+x.dReserved[0], 1.0);
    EXPECT_EQ(+x.dReserved[3], 2.0);
}

TEST_F(DataDependentAtomsTest, SamplingCodeFourTakesTheFastTransientsOnlyForTargets) {
    putS("SaveDelta", Variant(int16_t{4}));
    putS("numTransTarget4GHz", Variant(44000.0));
    putS("numTransSurvey", Variant(11000.0));
    targetTable();
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    auto e = onlySetup().record<s_ExpSpecifier>(onlySetup().at.expSpecifier);
    EXPECT_EQ(+e.numTransientsMS, 44000);
    EXPECT_EQ(+e.numTransientsMSMS, 4000);
    link->clearSent();
    autoTable();
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    e = onlySetup().record<s_ExpSpecifier>(onlySetup().at.expSpecifier);
    EXPECT_EQ(+e.numTransientsMS, 11000);
    EXPECT_EQ(+e.numTransientsMSMS, 1000);
}

TEST_F(DataDependentAtomsTest, CollisionEnergyTablesByMode) {
    autoTable();
    // Mode 2 with a ramp table: each row's pair by its charge, 7 the unknown pair.
    putD("DDECollEngEnable", Variant(int16_t{2}));
    putD("CESlopesAuto", doubles({1.5, 2.5, 3.5}));
    putD("CEOffsetsAuto", doubles({10.0, 20.0, 30.0}));
    putD("CERampChargeAuto", doubles({7.0, 2.0, 0.0}));
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    ReadBack r = onlySetup();
    ASSERT_EQ(+r.header.CIDTableEntries, 3);
    const auto unknown = r.record<s_CIDTable>(r.at.cidTable, 0);
    EXPECT_EQ(+unknown.iJustOneSlope, 1);
    EXPECT_EQ(+unknown.dReserved01, 1.5);
    EXPECT_EQ(+unknown.dReserved02, 10.0);
    EXPECT_EQ(+unknown.slope_Z1, -9999.0);
    const auto two = r.record<s_CIDTable>(r.at.cidTable, 1);
    EXPECT_EQ(+two.iJustOneSlope, 0);
    EXPECT_EQ(+two.slope_Z2, 2.5);
    EXPECT_EQ(+two.offset_Z2, 20.0);
    EXPECT_EQ(+two.dReserved01, -9999.0);
    EXPECT_EQ(+r.record<s_CIDTable>(r.at.cidTable, 2).iJustOneSlope, 1);
    EXPECT_EQ(+r.record<s_CIDTable>(r.at.cidTable, 2).slope_Z1, 3.5);

    // Mode 0 with several fixed energies: one record per energy.
    link->clearSent();
    putD("DDECollEngEnable", Variant(int16_t{0}));
    putD("AutoMultipleCE", doubles({10.0, 40.0}));
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    r = onlySetup();
    ASSERT_EQ(+r.header.CIDTableEntries, 2);
    EXPECT_EQ(+r.record<s_CIDTable>(r.at.cidTable, 1).collisionEnergy, 40.0);
    EXPECT_EQ(+r.record<s_CIDTable>(r.at.cidTable, 1).offset_Z1, 40.0);

    // Mode 1: a ramp per charge, the slopes scaled by 100.
    link->clearSent();
    putD("DDECollEngEnable", Variant(int16_t{1}));
    for (const char* name : {"AutoSlope+1", "AutoSlope+2", "AutoSlope+3", "AutoSlope>+3"})
        putD(name, Variant(0.03));
    for (const char* name : {"AutoOffset+1", "AutoOffset+2", "AutoOffset+3", "AutoOffset>+3"})
        putD(name, Variant(5.0));
    ASSERT_EQ(drv->DoDDEAtom(0, nullptr), S_OK);
    r = onlySetup();
    ASSERT_EQ(+r.header.CIDTableEntries, 1);
    const auto perCharge = r.record<s_CIDTable>(r.at.cidTable);
    EXPECT_EQ(+perCharge.iJustOneSlope, 0);
    EXPECT_DOUBLE_EQ(+perCharge.slope_Z4, 3.0);
    EXPECT_EQ(+perCharge.offset_Z3, 5.0);
}

TEST_F(DataDependentAtomsTest, ADataDependentRowOfTheRunTableWinsOverTheMethod) {
    autoTable();
    CSampleChromData table;
    SampleChromRow row;
    row.parameterIndex = ddeIndex("PurityCutoff");
    row.timeSegment = -1;
    row.kind = 1;
    row.value = Variant(55.0);
    table.AddRow(row);
    // The data instance passes its table; the builder reads it directly here.
    CQTofCommDrv::DDESetupRecords records;
    s_DE_ExtraParms extra{};
    ASSERT_EQ(drv->LoadDDESetpointsAuto(&table, 0, records, extra), S_OK);
    EXPECT_EQ(+extra.dPurityCutoff, 55.0);
    EXPECT_EQ(+extra.dPurityStringency, 70.0);
}

TEST_F(DataDependentAtomsTest, TwoEqualControlsSendOneAndEveryStateHasItsWord) {
    ASSERT_EQ(drv->SetDDEState(0), S_OK);
    ASSERT_EQ(drv->SetDDEState(0), S_OK);
    EXPECT_TRUE(owner->resume);
    ASSERT_EQ(drv->SetDDEState(1), S_OK);
    EXPECT_FALSE(owner->resume);
    ASSERT_EQ(drv->SetDDEState(-1), S_OK);
    ASSERT_EQ(drv->SendDDEControl(7), S_OK);
    const std::vector<Words> sent = sentOfType(eDDECtrl);
    ASSERT_EQ(sent.size(), 4u);
    const uint32_t words[] = {DDE_PAUSE, DDE_CONTINUE, DDE_EXIT, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(+sent[i][CAtom::ulLen], 26u);
        EXPECT_EQ(+sent[i][CAtom::ulSrc], 0u);
        EXPECT_EQ(+sent[i][25], words[i]) << i;
    }
}

TEST_F(DataDependentAtomsTest, AControlThatDidNotGoOutIsSentAgain) {
    link->setSendResult(0);
    EXPECT_EQ(+drv->SendDDEControl(1), E_UNEXPECTED);
    link->setSendResult(1);
    EXPECT_EQ(+drv->SendDDEControl(1), S_OK);
    EXPECT_EQ(+sentOfType(eDDECtrl).size(), 2u);
    EXPECT_EQ(+drv->LastDDEControlType(), 1);
}

TEST_F(DataDependentAtomsTest, AFailedSetupSendIsReportedAndTheNextSetupGoesOut) {
    targetTable();
    link->setSendResult(0);
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), E_UNEXPECTED);
    EXPECT_TRUE(reported(8513));
    link->setSendResult(1);
    link->clearSent();
    EXPECT_EQ(+drv->DoDDEAtom(0, nullptr), S_OK);
    EXPECT_EQ(+sentOfType(eDDESetup).size(), 1u);
}

TEST_F(DataDependentAtomsTest, ACalibrationUpdatePausesSendsTheCoefficientsOnlyAndContinues) {
    DDECalibration c;
    c.coefficients[0] = 0.25;
    c.coefficients[1] = 2000.0;
    ASSERT_EQ(drv->SendCalibrationToDDE(c), S_OK);
    const std::vector<Words> sent = link->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(+sent[0][25], static_cast<uint32_t>(DDE_PAUSE));
    EXPECT_EQ(+sent[2][25], static_cast<uint32_t>(DDE_CONTINUE));
    const ReadBack r(sent[1]);
    EXPECT_EQ(+r.words[CAtom::ulLen], 264u + 32); // I = E = C = N = 1, P = 18
    EXPECT_EQ(+r.header.AccessControl, kDDESetupAccessControl);
    EXPECT_EQ(+r.header.CalibrationParms, 18);
    EXPECT_EQ(+r.code(), DDE_CALIBRATIONUPDATE);
    EXPECT_EQ(+r.calibration(0), 250.0);
    EXPECT_EQ(+r.calibration(1), 2.0);
    EXPECT_EQ(+r.record<s_DE_ExtraParms>(r.at.extraParms).dPurityCutoff, 0.0);
}

TEST_F(DataDependentAtomsTest, CorrectedCoefficientsGoToTheEngineOnlyWhenNewWhileItRuns) {
    DDECalibration c;
    c.coefficients[0] = 0.3;
    c.coefficients[1] = 1000.0;
    drv->SetDDECalibrationEnabled(1);
    EXPECT_EQ(+drv->PutNewCoefficientsToDDE(c, 1), S_OK); // the engine is not running
    ASSERT_EQ(drv->SetDDEState(1), S_OK);
    drv->SetDDECalibrationEnabled(0);
    EXPECT_EQ(+drv->PutNewCoefficientsToDDE(c, 1), S_OK); // forwarding off
    drv->SetDDECalibrationEnabled(1);
    EXPECT_EQ(+drv->PutNewCoefficientsToDDE(c, 0), S_OK); // flag clear
    EXPECT_TRUE(sentOfType(eDDESetup).empty());
    EXPECT_EQ(+drv->PutNewCoefficientsToDDE(c, 1), S_OK);
    EXPECT_EQ(+drv->PutNewCoefficientsToDDE(c, 1), S_OK); // the same pair again
    ASSERT_EQ(sentOfType(eDDESetup).size(), 1u);
    EXPECT_EQ(+ReadBack(sentOfType(eDDESetup)[0]).calibration(0), 300.0);
    link->setSendResult(0);
    c.coefficients[0] = 0.31;
    EXPECT_EQ(+drv->PutNewCoefficientsToDDE(c, 1), E_UNEXPECTED);
    EXPECT_TRUE(reported(8477));
}

} // namespace

} // namespace dataDependentAtomsTest
