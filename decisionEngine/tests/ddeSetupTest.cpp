// The data-dependent setup and control atoms as the worker applies them, the
// firmware's answers to a cycle, and the cycle's framing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "decision/ddeState.h"
#include "engineFixture.h"
#include "setupAtom.h"
#include "worker/ddeSetup.h"
#include "worker/deParmFile.h"

namespace ddeSetupTest {

using Words = std::vector<uint32_t>;

// Every field of every record set to a value of its own.
s_PeakInclusion inclusionAt(double center, double width = 20.0) {
    s_PeakInclusion r{};
    r.peakCenter = center;
    r.centerMass = 1.5;
    r.startPeak = 2.5;
    r.endPeak = 3.5;
    r.width = width;
    r.shift = 4.5;
    r.iCharge = 2;
    r.fragmenter = 175.25;
    r.collisionEnergy = -1.0;
    r.starttime = 600;
    r.endtime = 1200;
    r.attribute = 0x80000001u;
    r.lReserved01 = 2;
    r.lReserved02 = 7;
    r.dReserved01 = 123.5;
    r.dReserved02 = 45678.25;
    return r;
}

SetupAtom smallestSetup() {
    SetupAtom s(1, 1, 1, 1, 2);
    s.inclusion(0, inclusionAt(622.029));
    s_PeakExclusion ex = inclusionAt(0.0, 0.0);
    ex.lReserved02 = 1;
    s.exclusion(0, ex);
    s_PeakFinderSetup pf{2000.0, 0.1, 500.0, 1.0, 4.0, 9, 50.0};
    s.peakFinder(pf);
    s_CIDTable cid{};
    cid.iJustOneSlope = 1;
    cid.slope_Z1 = 3.6;
    cid.offset_Z1 = -4.8;
    cid.dReserved02 = 7.75;
    s.cid(0, cid);
    s_NumTransientTable nt{100.0, 8, 9, 10, 11, 12, 13.5, 14.5};
    s.transients(0, nt);
    s_ExpSpecifier e{};
    e.isolationWidth = 2;
    e.endtime = 30000;
    e.scanRangeStartMS = 100.0;
    e.scanRangeEndMS = 1700.0;
    e.numTransientsMS = 100;
    e.numTransientsMSMS = 500;
    e.ionizationMode_MSMS = 1;
    e.mediumIsoWindowFactor = 0.5;
    e.lReserved01 = 5;
    e.dReserved01 = 2.5;
    e.dReserved03 = 9.25;
    s.expSpecifier(e);
    s.coefficient(0, 0.3512);
    s.coefficient(1, 0.0425);
    s_DE_ExtraParms x{};
    x.lPreferredOnly = 1;
    x.dPurityStringency = 70.0;
    x.dPurityCutoff = 30.0;
    x.dTargetMS2TIC = 25000.0;
    x.lIsotopModel = 2;
    x.dPrecursorThresholdAbs = 800.0;
    x.dPrecursorThresholdPct = 0.5;
    x.dReserved[0] = 1.0;
    x.dReserved[19] = -6.5;
    s.extra(x);
    return s;
}

template <class T>
bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

Words ctrlAtom(int32_t state) {
    Words a(kDDECtrlAtomWords, 0);
    a[CAtom::ulLen] = kDDECtrlAtomWords;
    a[CAtom::ulType] = eDDECtrl;
    a[kAtomHeaderWords] = static_cast<uint32_t>(state);
    return a;
}

class SetupTest : public EngineStateTest {};

TEST_F(SetupTest, SmallestSetupIsReadFieldExactWithUnalignedDoubles) {
    SetupAtom s = smallestSetup();
    ASSERT_EQ(s.words().size(), 264u);
    ASSERT_EQ(SetupDDE(s.data()), 1) << traced();

    const uint32_t* p = atomPayload(s.data());
    const DDESetupLayout& at = s.layout();
    EXPECT_TRUE(sameBytes(pg_PeakInclusion[0], readDDERecord<s_PeakInclusion>(p, at.inclusion)));
    EXPECT_TRUE(sameBytes(pg_OrgPeakInclusion[0], pg_PeakInclusion[0]));
    EXPECT_TRUE(sameBytes(pg_PeakExclusion[0], readDDERecord<s_PeakExclusion>(p, at.exclusion)));
    EXPECT_TRUE(sameBytes(*pg_PeakFinderSetup, readDDERecord<s_PeakFinderSetup>(p, at.peakFinder)));
    EXPECT_TRUE(sameBytes(pg_CIDTable[0], readDDERecord<s_CIDTable>(p, at.cidTable)));
    EXPECT_TRUE(
        sameBytes(pg_NumTransTable[0], readDDERecord<s_NumTransientTable>(p, at.numTransTable)));
    EXPECT_TRUE(sameBytes(*pg_ExpSpecifier, readDDERecord<s_ExpSpecifier>(p, at.expSpecifier)));
    // Doubles at byte 52 of an entry and byte 196 of the specifier.
    EXPECT_EQ(+pg_PeakInclusion[0].fragmenter, 175.25);
    EXPECT_EQ(+pg_ExpSpecifier->dReserved01, 2.5);
    EXPECT_EQ(+pg_CIDTable[0].dReserved02, 7.75);
    EXPECT_EQ(pg_calibrationParms[0], 0.3512);
    EXPECT_EQ(pg_calibrationParms[1], 0.0425);
    EXPECT_EQ(g_A, 0.3512);
    EXPECT_EQ(g_T0, 0.0425);
    EXPECT_EQ(g_experiment, DDE_AUTOMSMS);

    // Purity travels in percent and is used as a fraction.
    EXPECT_DOUBLE_EQ(g_purityCutoff, 0.3);
    EXPECT_DOUBLE_EQ(g_purityStringency, 0.7);
    EXPECT_DOUBLE_EQ(+pg_DE_ExtraParms->dPurityCutoff, 0.3);
    EXPECT_EQ(+pg_DE_ExtraParms->dReserved[19], -6.5);
    EXPECT_EQ(g_DirectedMSMS, 1);
    EXPECT_EQ(g_isotopeModel, 2);
    EXPECT_EQ(g_precursorThresholdAbs, 800.0);
    EXPECT_EQ(g_targetTIC, 25000.0);
    EXPECT_EQ(pg_PeakInclusionMaxWidthPPM, 50.0) << "the default window outweighs 20 ppm";

    const std::string log = traced();
    for (const char* line :
         {"Input from s_DDESetup_Header:", "   -> MaxNumPrecursors = 3\n", "   -> runstate = 0\n\n",
          "Process new DDE setup atom...", "   pg_CIDTable->slope_Z1 = 3.600000\n",
          "   pg_PeakFinderSetup->dReserved01 = 50.000000",
          "   pg_ExpSpecifier->isolationWidth = 2\n",
          "   pg_ExpSpecifier->lReserved01 = 5 (5th preferred charge)\n",
          "   pg_ExpSpecifier->lReserved02 = 0 (precursor abs. threshold)\n",
          "   pg_ExpSpecifier->dReserved01 = 2.500000 scans/sec\n",
          "   pg_DE_ExtraParms->useDynPrecursorRejection = 0\n",
          "Initial calibration parameters:", "    -> pg_calibrationParms[1] = 4.250000e-02\n",
          "Initialize A = 0.351200 and T0 = 0.042500"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SetupTest, RefusedSetupsLeaveTheSetupInForce) {
    SetupAtom good = smallestSetup();
    ASSERT_EQ(SetupDDE(good.data()), 1);
    const s_PeakInclusion entry = pg_PeakInclusion[0];
    const s_DDESetup_Header inForce = *pg_DDESetup;

    struct Case {
        const char* what;
        void (*spoil)(SetupAtom&);
        const char* traced;
    };
    const Case cases[] = {
        {"wrong guard",
         [](SetupAtom& s) {
             auto h = s.header();
             h.AccessControl = kDDESetupAccessControl + 1;
             s.setHeader(h);
         },
         "access control word"},
        {"one word short", [](SetupAtom& s) { s.words()[CAtom::ulLen] -= 1; },
         "is shorter than the 264 words"},
        {"no header", [](SetupAtom& s) { s.words()[CAtom::ulLen] = kAtomHeaderWords + 11; },
         "holds no setup header"},
        {"no inclusion entry",
         [](SetupAtom& s) {
             auto h = s.header();
             h.InclusionElements = 0;
             s.setHeader(h);
         },
         "counts below their limits"},
        {"no exclusion entry",
         [](SetupAtom& s) {
             auto h = s.header();
             h.ExclusionElements = -3;
             s.setHeader(h);
         },
         "counts below their limits"},
        {"no collision-energy entry",
         [](SetupAtom& s) {
             auto h = s.header();
             h.CIDTableEntries = 0;
             s.setHeader(h);
         },
         "counts below their limits"},
        {"no transient entry",
         [](SetupAtom& s) {
             auto h = s.header();
             h.NumberTransientEntries = 0;
             s.setHeader(h);
         },
         "counts below their limits"},
        {"one coefficient",
         [](SetupAtom& s) {
             auto h = s.header();
             h.CalibrationParms = 1;
             s.setHeader(h);
         },
         "counts below their limits"},
    };
    for (const Case& c : cases) {
        SetupAtom bad(1, 1, 1, 1, 2, DDE_HIGHLOWCOLLISION);
        bad.inclusion(0, inclusionAt(999.0));
        bad.coefficient(0, 0.9);
        c.spoil(bad);
        EXPECT_EQ(SetupDDE(bad.data()), 0) << c.what;
        EXPECT_NE(traced().find(c.traced), std::string::npos) << c.what;
        EXPECT_TRUE(sameBytes(pg_PeakInclusion[0], entry)) << c.what;
        EXPECT_TRUE(sameBytes(*pg_DDESetup, inForce)) << c.what;
        EXPECT_EQ(g_experiment, DDE_AUTOMSMS) << c.what;
        EXPECT_EQ(pg_calibrationParms[0], 0.3512) << c.what;
    }
}

TEST_F(SetupTest, CalibrationUpdateTakesOnlyCoefficientsOfTheSameCount) {
    SetupAtom setup = smallestSetup();
    ASSERT_EQ(SetupDDE(setup.data()), 1);
    g_DDE_STATUS = DDE_CONTINUE;
    g_processState = kProcessPlanned;
    const s_PeakInclusion entry = pg_PeakInclusion[0];

    SetupAtom update(1, 1, 1, 1, 2, DDE_CALIBRATIONUPDATE);
    update.inclusion(0, inclusionAt(100.0));
    update.coefficient(0, 0.4);
    update.coefficient(1, 0.05);
    ASSERT_EQ(SetupDDE(update.data()), 1);
    EXPECT_EQ(pg_calibrationParms[0], 0.4);
    EXPECT_EQ(pg_calibrationParms[1], 0.05);
    EXPECT_TRUE(sameBytes(pg_PeakInclusion[0], entry)) << "nothing but the coefficients";
    EXPECT_EQ(g_experiment, DDE_AUTOMSMS);
    EXPECT_EQ(g_A, 0.3512) << "the new A is taken into use by the survey step";
    EXPECT_EQ(g_processState, kProcessPlanned);
    EXPECT_EQ(g_DDE_STATUS, DDE_CONTINUE);
    EXPECT_NE(traced().find("Obtained new calibration coefficients..."), std::string::npos);

    SetupAtom other(1, 1, 1, 1, 3, DDE_CALIBRATIONUPDATE);
    other.coefficient(0, 0.7);
    SetupDDE(other.data());
    EXPECT_EQ(pg_calibrationParms[0], 0.4);
    EXPECT_NE(
        traced().find("Error: Number of calibration parms changed from 2 to 3. Update refused"),
        std::string::npos);
}

TEST_F(SetupTest, FullSetupResetsTheCycleStateButNotTheControlState) {
    g_DDE_STATUS = DDE_PAUSE;
    g_processState = kProcessPlanned;
    g_DDEControlFlag = kCycleAtFirmware;
    g_icyclic = 1;
    SetupAtom s = smallestSetup();
    ASSERT_EQ(SetupDDE(s.data()), 1);
    EXPECT_EQ(g_DDE_STATUS, DDE_PAUSE);
    EXPECT_EQ(g_processState, kProcessIdle);
    EXPECT_EQ(g_DDEControlFlag, kNoCycle);
    EXPECT_EQ(g_icyclic, 0);
}

TEST_F(SetupTest, TargetedRunsAsHighLowWhileTheMarkerFileExists) {
    SetupAtom s(1, 1, 1, 1, 2, DDE_TARGETEDMSMS);
    std::ofstream(engineFile(kHighLowMarkerName)) << "";
    ASSERT_EQ(SetupDDE(s.data()), 1);
    EXPECT_EQ(g_experiment, DDE_HIGHLOWCOLLISION);
    EXPECT_NE(traced().find("MESSAGE: high-low collision energy feature enabled"),
              std::string::npos);
    std::remove(engineFile(kHighLowMarkerName).c_str());
    ASSERT_EQ(SetupDDE(s.data()), 1);
    EXPECT_EQ(g_experiment, DDE_TARGETEDMSMS);
}

TEST_F(SetupTest, InclusionIndexIsSortedByMassAndKeepsEqualMasses) {
    SetupAtom s(4, 1, 1, 1, 2);
    s.inclusion(0, inclusionAt(500.0));
    s.inclusion(1, inclusionAt(300.0, 80.0));
    s.inclusion(2, inclusionAt(500.0));
    s.inclusion(3, inclusionAt(std::nan("")));
    ASSERT_EQ(SetupDDE(s.data()), 1);
    EXPECT_EQ(pg_PeakInclusionMzIndex[0], 1);
    EXPECT_TRUE((pg_PeakInclusionMzIndex[1] == 0 && pg_PeakInclusionMzIndex[2] == 2) ||
                (pg_PeakInclusionMzIndex[1] == 2 && pg_PeakInclusionMzIndex[2] == 0));
    EXPECT_EQ(pg_PeakInclusionMzIndex[3], 3) << "a mass that is no number sorts last";
    EXPECT_EQ(pg_PeakInclusionMaxWidthPPM, 80.0) << "the widest entry outweighs the default";
}

TEST_F(SetupTest, CountsAboveTheTablesKeepTheFirstEntries) {
    SetupAtom s(kMaxInclusionEntries + 2, 1, 1, 1, kMaxCalibrationParms + 3);
    s.inclusion(kMaxInclusionEntries - 1, inclusionAt(1234.5));
    s.inclusion(kMaxInclusionEntries, inclusionAt(9999.0));
    s.coefficient(0, 0.25);
    s.coefficient(kMaxCalibrationParms, 77.0);
    ASSERT_EQ(SetupDDE(s.data()), 1);
    EXPECT_EQ(pg_DDESetup->InclusionElements, kMaxInclusionEntries);
    EXPECT_EQ(pg_DDESetup->CalibrationParms, kMaxCalibrationParms);
    EXPECT_EQ(+pg_PeakInclusion[kMaxInclusionEntries - 1].peakCenter, 1234.5);
    EXPECT_EQ(g_A, 0.25);
    EXPECT_NE(
        traced().find("WARNING: 8194 inclusion entries in the setup; the first 8192 are kept."),
        std::string::npos);
    EXPECT_NE(traced().find("the first 128 are kept"), std::string::npos);
}

TEST_F(SetupTest, DynamicPrecursorRejectionSetsTheAbundanceFloor) {
    SetupAtom s = smallestSetup();
    s_DE_ExtraParms x{};
    x.useDynPrecursorRejection = 1;
    x.dTargetMS2TIC = 25000.0;
    s.extra(x);
    ASSERT_EQ(SetupDDE(s.data()), 1); // numTransientsMSMS 500, numTransientsMS 100
    EXPECT_NEAR(g_abundMin, 100.0 * std::pow(10.0, -0.7) * std::pow(50.0, 1.0 / 0.72), 1e-6);
    EXPECT_NEAR(g_abundMin, 4568.0, 1.0);

    // Transient mode 3 without the MS/MS limit divides by 16383.
    s_ExpSpecifier e =
        readDDERecord<s_ExpSpecifier>(atomPayload(s.data()), s.layout().expSpecifier);
    e.lReserved03 = 3;
    s.expSpecifier(e);
    ASSERT_EQ(SetupDDE(s.data()), 1);
    EXPECT_NEAR(g_abundMin, 100.0 * std::pow(10.0, -0.7) * std::pow(25000.0 / 16383.0, 1.0 / 0.72),
                1e-6);
}

TEST_F(SetupTest, ZeroMaximumPrecursorsIsTraced) {
    SetupAtom s = smallestSetup();
    auto h = s.header();
    h.MaxNumPrecursors = 0;
    s.setHeader(h);
    ASSERT_EQ(SetupDDE(s.data()), 1);
    EXPECT_NE(traced().find("Setup atom with zero maximum precursors per cycle -> force DDE_PAUSE"),
              std::string::npos);
}

using ControlTest = EngineStateTest;

TEST_F(ControlTest, ControlAtomSetsTheStateAndTracesIt) {
    const struct {
        int32_t state;
        const char* line;
    } cases[] = {
        {DDE_PAUSE, "From CtrlDDE(): DDE_PAUSE\n"},
        {DDE_EXIT, "From CtrlDDE(): DDE_EXIT\n"},
        {DDE_CONTINUE, "From CtrlDDE(): DDE_CONTINUE\n"},
        {DDE_STATUS, "From CtrlDDE(): DDE_STATUS\n"},
        {777, "ERROR: Unknown request\n"},
    };
    for (const auto& c : cases) {
        CtrlDDE(ctrlAtom(c.state).data());
        EXPECT_EQ(g_DDE_STATUS, c.state);
        EXPECT_NE(traced().find(c.line), std::string::npos) << c.line;
    }
    Words shortAtom = ctrlAtom(DDE_EXIT);
    shortAtom.resize(kAtomHeaderWords);
    shortAtom[CAtom::ulLen] = kAtomHeaderWords;
    CtrlDDE(shortAtom.data());
    EXPECT_EQ(g_DDE_STATUS, 777) << "a control atom without its word changes nothing";
}

TEST_F(ControlTest, PauseOrExitWithSavedSetpointsDropsThePlannedCycle) {
    const struct {
        int32_t state;
        int saved;
        bool dropped;
    } cases[] = {{DDE_PAUSE, 1, true},
                 {DDE_EXIT, 1, true},
                 {DDE_PAUSE, 0, false},
                 {DDE_CONTINUE, 1, false},
                 {DDE_STATUS, 1, false}};
    for (const auto& c : cases) {
        g_pg_params = c.saved;
        g_processState = kProcessPlanned;
        g_DDEControlFlag = kCycleAtFirmware;
        CtrlDDE(ctrlAtom(c.state).data());
        EXPECT_EQ(g_processState, c.dropped ? kProcessIdle : kProcessPlanned) << c.state;
        EXPECT_EQ(g_DDEControlFlag, c.dropped ? kNoCycle : kCycleAtFirmware) << c.state;
    }
}

TEST_F(ControlTest, CycleAnswersFollowTheStateTable) {
    DDECycleAnswer(); // no cycle out
    EXPECT_NE(traced().find("WARNING: Received unnecessary eDDECycle from CoreFW."),
              std::string::npos);

    g_DDE_STATUS = DDE_PAUSE;
    g_DDEControlFlag = kCycleAtFirmware;
    g_processState = kProcessPlanned;
    DDECycleAnswer();
    EXPECT_EQ(g_num_eDDECycle_atoms, 1);
    EXPECT_EQ(g_DDEControlFlag, kCycleAtFirmware);
    EXPECT_NE(traced().find("DDE CYCLE: CoreFW acknowledges eDDECycle atom."), std::string::npos);
    DDECycleAnswer();
    EXPECT_EQ(g_num_eDDECycle_atoms, 0);
    EXPECT_EQ(g_DDEControlFlag, kNoCycle);
    EXPECT_EQ(g_processState, kProcessIdle);
    EXPECT_EQ(g_DDE_STATUS, DDE_CONTINUE);
    EXPECT_EQ(g_icyclic, 1);
    EXPECT_NE(traced().find("DDE CYCLE: CoreFW returns after completed eDDECycle request."),
              std::string::npos);
}

TEST_F(ControlTest, PauseWhileACycleIsOutMakesBothAnswersUnnecessary) {
    g_pg_params = 1;
    g_DDEControlFlag = kCycleAtFirmware;
    CtrlDDE(ctrlAtom(DDE_PAUSE).data());
    DDECycleAnswer();
    DDECycleAnswer();
    const std::string log = traced();
    size_t count = 0;
    for (size_t at = log.find("Received unnecessary eDDECycle"); at != std::string::npos;
         at = log.find("Received unnecessary eDDECycle", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(g_DDE_STATUS, DDE_PAUSE);
}

TEST_F(ControlTest, CycleAtomCarriesTheHeadAndEveryPoint) {
    pg_DDECycle->head.m_lCommID = 1;
    pg_DDECycle->head.m_lCycle_status = 1;
    pg_DDECycle->head.m_lNum_of_points = 1;
    pg_DDECycle->head.m_lReserved_01 = DDE_TARGETEDMSMSCYCLE;
    pg_DDECycle->points[0].m_lIsolationMode = 2;
    pg_DDECycle->points[0].m_precursor_mass = 622.03f;
    AtomPtr atom = makeDDECycleAtom();
    ASSERT_TRUE(atom);
    EXPECT_EQ(atom[CAtom::ulLen], 47u);
    EXPECT_EQ(atom[CAtom::ulType], static_cast<uint32_t>(eDDECycle));
    EXPECT_EQ(atom[CAtom::ulSrc], 0u);
    for (int w = 3; w < kAtomHeaderWords; ++w)
        EXPECT_EQ(atom[w], 0u) << w;
    EXPECT_EQ(atom[kAtomHeaderWords + 2], 1u);
    EXPECT_EQ(atom[kAtomHeaderWords + 3], static_cast<uint32_t>(DDE_TARGETEDMSMSCYCLE));
    EXPECT_EQ(atom[kAtomHeaderWords + kDDECycleHeadWords + 1], 2u);
    EXPECT_EQ(wordToFloat(atom[kAtomHeaderWords + kDDECycleHeadWords + 6]), 622.03f);

    for (int points : {0, kMaxCyclePoints + 1}) {
        pg_DDECycle->head.m_lNum_of_points = points;
        EXPECT_FALSE(makeDDECycleAtom()) << points;
    }
    pg_DDECycle->head.m_lNum_of_points = kMaxCyclePoints;
    EXPECT_EQ(makeDDECycleAtom()[CAtom::ulLen], ddeCycleAtomWords(kMaxCyclePoints));
}

TEST_F(ControlTest, SubmittedCycleGoesOutAndIsAtTheFirmware) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    pg_DDECycle->head.m_lNum_of_points = 2;
    g_DDEControlFlag = kCycleWaiting;
    submitDDECycle(pair[0]);
    EXPECT_EQ(g_DDEControlFlag, kCycleAtFirmware);
    uint32_t words[2];
    ASSERT_EQ(read(pair[1], words, sizeof words), static_cast<ssize_t>(sizeof words));
    EXPECT_EQ(words[0], ddeCycleAtomWords(2));
    EXPECT_EQ(words[1], static_cast<uint32_t>(eDDECycle));
    EXPECT_NE(traced().find("DDE Cycle: new DDE cycle atom submitted with 2 elements"),
              std::string::npos);
    close(pair[0]);
    close(pair[1]);
}

} // namespace ddeSetupTest
