// The parameter atom trace: which block word each column shows and in which
// form, the scan-segment lines by experiment count, header-only responses,
// the cycle records, DSP sets with experiment records, and atoms shorter than
// their counts claim. Every atom is a heap block of exactly its length, so an
// over-read fails under the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "atom.h"
#include "conversions.h"
#include "dataContainer.h"
#include "ddeCycle.h"
#include "dspParmSet.h"
#include "dspParmSets.h"
#include "parameterBlock.h"
#include "parmAtomTrace.h"
#include "parmTable.h"
#include "sideFiles.h"
#include "trace.h"
#include "traceMark.h"
#include "tuneRecords.h"

namespace parmAtomTraceTest {

using Atom = std::vector<uint32_t>;

Atom atomOf(uint32_t type, size_t words) {
    Atom a(words, 0);
    a[CAtom::ulLen] = static_cast<uint32_t>(words);
    a[CAtom::ulType] = type;
    return a;
}

void setSetpoint(Atom& a, int w, float v) {
    a[static_cast<size_t>(kParmSetpointWord + w)] = floatToWord(v);
}
void setReadback(Atom& a, int w, float v) {
    a[static_cast<size_t>(kParmReadbackWord + w)] = floatToWord(v);
}
void setSetpointInt(Atom& a, int w, int32_t v) {
    a[static_cast<size_t>(kParmSetpointWord + w)] = intToWord(v);
}

// The lines a body traced, without their time prefix and level tabs.
template <class Body>
std::vector<std::string> traced(Body body) {
    const TraceMark mark;
    body();
    std::vector<std::string> out;
    for (std::string line : mark.lines()) {
        const size_t text = line.find("]: ");
        if (text != std::string::npos)
            line.erase(0, text + 3);
        line.erase(0, line.find_first_not_of('\t'));
        out.push_back(line);
    }
    return out;
}

int countStarting(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& start) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(start, 0) == 0)
            out.push_back(l);
    return out;
}

class ParmAtomTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        savedLevel_ = getTraceLevel();
        setTraceLevel(3);
        savedRF_ = g_rampAtom_lens2RF;
        savedDC_ = g_rampAtom_lens2DC;
        savedIsolation_ = g_quadDacSet;
        savedExperiments_ = g_experimentDSPAtomType;
        g_rampAtom_lens2RF = nullptr;
        g_rampAtom_lens2DC = nullptr;
        g_quadDacSet = nullptr;
    }
    void TearDown() override {
        g_rampAtom_lens2RF = savedRF_;
        g_rampAtom_lens2DC = savedDC_;
        g_quadDacSet = savedIsolation_;
        g_experimentDSPAtomType = savedExperiments_;
        setTraceLevel(savedLevel_);
    }

  private:
    int savedLevel_ = 0;
    uint32_t* savedRF_ = nullptr;
    uint32_t* savedDC_ = nullptr;
    uint32_t* savedIsolation_ = nullptr;
    int savedExperiments_ = 0;
};

// ---------------------------------------------------------------- parameter atoms

TEST_F(ParmAtomTraceTest, EachColumnShowsItsOwnAtomsWordInTheRowsForm) {
    Atom atom = atomOf(eTypeParameter, kParmAtomWords);
    Atom second = atomOf(eTypeParameter, kParmAtomWords);
    Atom third = atomOf(eTypeParameter, kParmAtomWords);
    struct Case {
        int word;
        float sP, aL, oP, rB;
        const char* line;
    };
    const Case cases[] = {
        {e_vLiner, 1.0f, 2.0f, 3.0f, 4.0f, "V Liner         : sP:1.00,aL:2.00,oP:3.00,rB:4.00"},
        {e_parm_version, 14.57f, 14.5f, 1.0f, 2.0f,
         "FW Version      : sP:14.570,aL:14.500,oP:1.000,rB:2.000"},
        {e_roughVac, 0.00125f, 2.5e-6f, 760.0f, 0.0f,
         "Rough Vac       : sP:1.25e-03,aL:2.50e-06,oP:7.60e+02,rB:0.00e+00"},
        {e_octknee, 1e-7f, 2e-7f, 3e-7f, 4e-7f,
         "High2Vac-TOF V. : sP:1.00e-07,aL:2.00e-07,oP:3.00e-07,rB:4.00e-07"},
        {e_slicerIndex, 6.0f, 5.0f, 4.0f, 3.0f,
         "Slicer Index    : sP:6.00,aL:5.00,oP:4.00,rB:3.00"},
        {e_zone15, -1.5f, 0.0f, 0.25f, 9.0f, "Axis Offset z15 : sP:-1.50,aL:0.00,oP:0.25,rB:9.00"},
    };
    for (const Case& c : cases) {
        setSetpoint(atom, c.word, c.sP);
        setReadback(atom, c.word, c.aL);
        setSetpoint(second, c.word, c.oP);
        setSetpoint(third, c.word, c.rB);
    }
    // Integer words print as integers; the readback of the second atom is not read.
    setSetpointInt(atom, e_numberOfDataRanges, 3);
    atom[static_cast<size_t>(kParmReadbackWord + e_numberOfDataRanges)] = intToWord(-2);
    setSetpointInt(second, e_numberOfDataRanges, 7);
    second[static_cast<size_t>(kParmReadbackWord + e_numberOfDataRanges)] = intToWord(99);
    setSetpointInt(third, e_numberOfDataRanges, 8);

    const auto lines =
        traced([&] { traceParameterAtom(1, atom.data(), second.data(), third.data()); });
    for (const Case& c : cases)
        EXPECT_EQ(countStarting(lines, std::string(c.line) + "\r\n"), 1) << c.line;
    EXPECT_EQ(countStarting(lines, "Num Data Ranges : sP:3,aL:-2,oP:7,rB:8\r\n"), 1);
}

TEST_F(ParmAtomTraceTest, ScanSegmentLinesFollowTheExperimentCount) {
    struct Case {
        int32_t experiments;
        int segments;
    };
    for (const Case c : {Case{0, 1}, Case{-3, 1}, Case{1, 4}, Case{2, 4}, Case{8, 4}}) {
        Atom atom = atomOf(eTypeParameter, kParmAtomWords);
        setSetpointInt(atom, e_experiment_tag, c.experiments);
        for (int s = 0; s < kBlockArrayEntries; ++s)
            setSetpoint(atom, e_lens1 + s, static_cast<float>(s + 1));
        const auto lines = traced([&] { traceParameterAtom(1, atom.data(), nullptr, nullptr); });
        SCOPED_TRACE(c.experiments);
        for (const char* label : {"Ion Polarity    : ", "EsCap Vcap/Vcham: ", "Ion Funnel: ",
                                  "Mid slit    : ", "Lens 1          : ", "Lens2 RF PHASE   : "})
            EXPECT_EQ(countStarting(lines, label), c.segments) << label;
        EXPECT_EQ(countStarting(lines, "Ion Funnel DC: "), 1);
        const auto lens1 = starting(lines, "Lens 1          : ");
        for (int s = 0; s < static_cast<int>(lens1.size()); ++s)
            EXPECT_EQ(lens1[static_cast<size_t>(s)].rfind(
                          "Lens 1          : sP:" + std::to_string(s + 1) + ".00,", 0),
                      0u);
    }
}

TEST_F(ParmAtomTraceTest, IonFunnelShowsTheUpperCapillaryEntries) {
    Atom atom = atomOf(eTypeParameter, kParmAtomWords);
    setSetpointInt(atom, e_experiment_tag, 2);
    for (int s = 0; s < kBlockArrayEntries; ++s) {
        setSetpoint(atom, e_esCap + s, 10.0f + static_cast<float>(s));
        setSetpoint(atom, e_esChamber + s, 20.0f + static_cast<float>(s));
    }
    const auto lines = traced([&] { traceParameterAtom(1, atom.data(), nullptr, nullptr); });
    const auto funnel = starting(lines, "Ion Funnel: ");
    ASSERT_EQ(funnel.size(), 4u);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(funnel[static_cast<size_t>(s)],
                  "Ion Funnel: sP:" + std::to_string(14 + s) + ".00,aL:0.00,oP:0.00,rB:0.00\r\n");
    EXPECT_EQ(starting(lines, "EsCap Vcap/Vcham: ").front().rfind("EsCap Vcap/Vcham: sP:10.00", 0),
              0u);
    EXPECT_EQ(starting(lines, "Ion Funnel DC: "),
              std::vector<std::string>{"Ion Funnel DC: sP:24.00,aL:0.00,oP:0.00,rB:0.00\r\n"});
}

TEST_F(ParmAtomTraceTest, ParameterResponsePrintsItsHeaderOnly) {
    Atom response = atomOf(eTypeParameterResponse, kParmAtomWords);
    response[CAtom::ulSrc] = kSrcServer;
    response[CAtom::m_ulSignalTag] = 17;
    response[CAtom::m_ulReserved10] = 5;
    setSetpoint(response, e_vLiner, 1.0f);
    const auto lines =
        traced([&] { traceParameterAtom(1, response.data(), response.data(), response.data()); });
    const std::vector<std::string> expected = {
        "atom->ulType         : 0x40000320/1073742624\r\n",
        "atom->m_ulDataFormat : 0\r\n",
        "atom->atom->ulSrc    : 3\r\n",
        "atom->m_ulSignalTag  : 17\r\n",
        "atom->m_ulSequence   : 0\r\n",
        "atom->m_ulReserved6  : 0\r\n",
        "atom->m_ulReserved7  : 0\r\n",
        "atom->m_ulReserved8  : 0\r\n",
        "atom->m_ulReserved9  : 0\r\n",
        "atom->m_ulReserved10 : 5\r\n",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ParmAtomTraceTest, DataContainerPrintsItsBlocksAndTheKeptTables) {
    Atom container = atomOf(eDataContainer, kContainerHeadWords + 64);
    setSetpoint(container, e_numberOfPoints, 64.0f);
    setReadback(container, e_numberOfPoints, 32.0f);
    setSetpointInt(container, e_pulse_width_segments + 2, 40);
    setSetpointInt(container, e_pulse_delay_segments + 2, 7);
    setSetpointInt(container, e_range_start_segments + 1, 100);
    setSetpointInt(container, e_range_length_segments + 1, 250);
    g_dynamicParms[0] = 1.23456f;
    g_dynamicParms[1] = 2.0f;
    Atom isolation = atomOf(eIsolationTableType, kAtomHeaderWords + 12);
    for (int k = 0; k < 12; ++k)
        isolation[static_cast<size_t>(kAtomHeaderWords + k)] = intToWord(100 + k);
    g_quadDacSet = isolation.data();
    const auto lines = traced([&] { traceParameterAtom(1, container.data(), nullptr, nullptr); });
    EXPECT_EQ(countStarting(lines, "atom->ulType         : 0x65/101\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Number Points   : sP:64.00,aL:32.00,oP:0.00,rB:0.00\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Pulser[2].width: 40 Pulser[2].delay: 7\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Range[1].Start : 100 Range[1].Length: 250\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Pulser["), 8);
    EXPECT_EQ(countStarting(lines, "Range["), 8);
    EXPECT_EQ(countStarting(lines, "DDSFreq         : sP:1.23456\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "UA/UB           : sP:2.00\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Isolation: eIsolationTableType Atom Loaded.\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Narrow Isolation->axisOffsetDac[100].\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Medium Isolation->axisGainDac[105].\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Wide Isolation->widthGainDac[111].\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Lens2 RF: No eTypeElementRamp Atom.\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Lens2 DC: No eTypeElementRamp Atom.\r\n"), 1);
    for (const char* reg : {"g_inletControlRegister_1[0x", "g_analyzerControlRegister_1[0x",
                            "g_inletControlRegister_2[0x", "g_analyzerControlRegister_2[0x"})
        EXPECT_EQ(countStarting(lines, reg), 1) << reg;
    EXPECT_EQ(lines.back().rfind("g_analyzerControlRegister_2[0x", 0), 0u);
}

TEST_F(ParmAtomTraceTest, WithoutTheIsolationTableItSaysSo) {
    Atom atom = atomOf(eTypeParameter, kParmAtomWords);
    const auto lines = traced([&] { traceParameterAtom(1, atom.data(), nullptr, nullptr); });
    EXPECT_EQ(countStarting(lines, "Isolation: No eIsolationTableType Atom.\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Narrow Isolation"), 0);
}

// The server's own setpoint and readback atoms stop after the setpoint block.
TEST_F(ParmAtomTraceTest, ShortAtomsShowZeroForWordsTheyDoNotHold) {
    Atom state = atomOf(eTypeParameter, kParmStateAtomWords);
    Atom readbacks = atomOf(eTypeParameter, kParmStateAtomWords);
    Atom headerOnly = atomOf(eTypeParameter, kAtomHeaderWords);
    setSetpoint(state, e_vLiner, 5.0f);
    setSetpoint(readbacks, e_vLiner, 6.0f);
    setSetpointInt(state, e_range_length_segments + 7, 11);
    struct Case {
        const uint32_t* atom;
        const uint32_t* second;
        const uint32_t* third;
        const char* line;
    };
    const Case cases[] = {
        {state.data(), state.data(), readbacks.data(),
         "V Liner         : sP:5.00,aL:0.00,oP:5.00,rB:6.00\r\n"},
        {readbacks.data(), state.data(), readbacks.data(),
         "V Liner         : sP:6.00,aL:0.00,oP:5.00,rB:6.00\r\n"},
        {state.data(), nullptr, headerOnly.data(),
         "V Liner         : sP:5.00,aL:0.00,oP:0.00,rB:0.00\r\n"},
        {headerOnly.data(), state.data(), nullptr,
         "V Liner         : sP:0.00,aL:0.00,oP:5.00,rB:0.00\r\n"},
    };
    for (const Case& c : cases) {
        const auto lines = traced([&] { traceParameterAtom(1, c.atom, c.second, c.third); });
        EXPECT_EQ(countStarting(lines, c.line), 1) << c.line;
        EXPECT_EQ(countStarting(lines, "g_analyzerControlRegister_2[0x"), 1);
    }
    const auto lines = traced([&] { traceParameterAtom(1, state.data(), nullptr, nullptr); });
    EXPECT_EQ(countStarting(lines, "Range[7].Start : 0 Range[7].Length: 11\r\n"), 1);
}

TEST_F(ParmAtomTraceTest, AtomsWithoutAWholeHeaderOrOfOtherTypesPrintNothing) {
    Atom tiny = atomOf(eTypeParameter, kAtomHeaderWords);
    tiny[CAtom::ulLen] = 3; // claims less than a header
    Atom other = atomOf(eMSEWrite, kParmAtomWords);
    for (const uint32_t* a : {tiny.data(), other.data(), static_cast<uint32_t*>(nullptr)})
        EXPECT_TRUE(traced([&] { traceParameterAtom(1, a, nullptr, nullptr); }).empty());
    for (const uint32_t* a : {tiny.data(), static_cast<uint32_t*>(nullptr)})
        EXPECT_TRUE(traced([&] { traceDSPAtom(1, a); }).empty());
}

TEST_F(ParmAtomTraceTest, TracesAppearOnlyAboveTheirLevel) {
    Atom response = atomOf(eTypeParameterResponse, kParmAtomWords);
    setTraceLevel(1);
    EXPECT_TRUE(traced([&] { traceParameterAtom(1, response.data(), nullptr, nullptr); }).empty());
    EXPECT_EQ(traced([&] { traceParameterAtom(0, response.data(), nullptr, nullptr); }).size(),
              10u);
}

// ---------------------------------------------------------------- element ramps

// An element-ramp atom; with `words`, cut to that length (its counts unchanged).
Atom elementRamp(int control, const std::vector<int>& linked, int values,
                 const std::vector<float>& pairs, size_t words = 0) {
    Atom a = atomOf(eTypeElementRamp,
                    kAtomHeaderWords + kRampHeaderWords + linked.size() + pairs.size());
    uint32_t* p = a.data() + kAtomHeaderWords;
    p[kRampControlElementWord] = intToWord(control);
    p[kRampLinkedElementsWord] = intToWord(static_cast<int32_t>(linked.size()));
    p[kRampLinkedValuesWord] = intToWord(values);
    p[kRampActiveWithIsolationWord] = 1;
    for (size_t k = 0; k < linked.size(); ++k)
        p[kRampHeaderWords + k] = intToWord(linked[k]);
    for (size_t k = 0; k < pairs.size(); ++k)
        p[kRampHeaderWords + linked.size() + k] = floatToWord(pairs[k]);
    if (!words || words >= a.size())
        return a;
    Atom cut(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(words));
    cut[CAtom::ulLen] = static_cast<uint32_t>(words);
    return cut;
}

TEST_F(ParmAtomTraceTest, ElementRampAtomsPrintTheirElementsAndValuePairs) {
    Atom rf = elementRamp(e_esl2dc, {e_lens2, e_octDC1}, 2,
                          {100.f, 1.f, 200.f, 2.f, 100.f, 3.f, 200.f, 4.f});
    g_rampAtom_lens2RF = rf.data();
    Atom atom = atomOf(eTypeParameter, kParmAtomWords);
    const auto lines = traced([&] { traceParameterAtom(1, atom.data(), nullptr, nullptr); });
    const std::string n = parmName(parmOffsetToIndex(e_esl2dc));
    EXPECT_EQ(countStarting(lines, n + ": eTypeElementRamp Atom Loaded.\r\n"), 1);
    EXPECT_EQ(countStarting(lines, n + ": CElmt[321]/PI[" +
                                       std::to_string(parmOffsetToIndex(e_esl2dc)) +
                                       "] nLnkdElmt[2]nLnkdV[2]aWIW[1]\r\n"),
              1);
    EXPECT_EQ(countStarting(lines, n + ": LinkedE[225]/PI[" +
                                       std::to_string(parmOffsetToIndex(e_lens2)) + "]\r\n"),
              1);
    EXPECT_EQ(countStarting(lines, n + ": LinkedE["), 2);
    EXPECT_EQ(countStarting(lines, n + ": CValue["), 4);
    EXPECT_EQ(countStarting(lines, n + ": CValue[200.0]LValue[4.00]\r\n"), 1);
    EXPECT_EQ(countStarting(lines, "Lens2 DC: No eTypeElementRamp Atom.\r\n"), 1);
}

TEST_F(ParmAtomTraceTest, ElementRampAtomsThatClaimMoreThanTheyHoldPrintWhatTheyHold) {
    struct Case {
        const char* name;
        Atom atom;
        int linkedLines;
        int pairLines;
    };
    const Case cases[] = {
        // Two values per element claimed, one pair held.
        {"pairs cut", elementRamp(e_lens2, {e_lens1}, 2, {1.f, 2.f}), 1, 1},
        // A thousand elements claimed in a 35-word atom.
        {"elements cut",
         [] {
             Atom a = elementRamp(e_lens2, {e_lens1, e_octDC1}, 1, {});
             a[kAtomHeaderWords + kRampLinkedElementsWord] = 1000;
             return a;
         }(),
         2, 0},
        {"head cut", elementRamp(e_lens2, {}, 1, {}, kAtomHeaderWords + 2), 0, 0},
        {"negative counts",
         [] {
             Atom a = elementRamp(e_lens2, {e_lens1}, 1, {5.f, 6.f});
             a[kAtomHeaderWords + kRampLinkedElementsWord] = intToWord(-4);
             a[kAtomHeaderWords + kRampLinkedValuesWord] = intToWord(-4);
             return a;
         }(),
         0, 0},
    };
    Atom atom = atomOf(eTypeParameter, kParmAtomWords);
    for (const Case& c : cases) {
        g_rampAtom_lens2DC = const_cast<uint32_t*>(c.atom.data());
        const auto lines = traced([&] { traceParameterAtom(1, atom.data(), nullptr, nullptr); });
        const std::string n = parmName(parmOffsetToIndex(e_lens2));
        EXPECT_EQ(countStarting(lines, n + ": LinkedE["), c.linkedLines) << c.name;
        EXPECT_EQ(countStarting(lines, n + ": CValue["), c.pairLines) << c.name;
        EXPECT_EQ(countStarting(lines, "g_analyzerControlRegister_2[0x"), 1) << c.name;
    }
}

// ---------------------------------------------------------------- cycle atoms

Atom decisionCycle(int32_t claimedPoints, int heldPoints) {
    Atom a = atomOf(eDDECycle, ddeCycleAtomWords(static_cast<uint64_t>(heldPoints)));
    s_DDECycle head{};
    head.m_lCommID = 42;
    head.m_lCycle_status = 1;
    head.m_lNum_of_points = claimedPoints;
    head.m_precision_start_time = 2.5f;
    writeRecord(a.data() + kAtomHeaderWords, head);
    for (int p = 0; p < heldPoints; ++p) {
        s_DDECyclePoint point{};
        point.m_lStep_status = 10 + p;
        point.m_lIsolationMode = 1 + p;
        point.m_lNumberTransients = 100 * (p + 1);
        point.m_precursor_mass = 500.0f + static_cast<float>(p);
        point.m_collisionEnergy = 20.0f + static_cast<float>(p);
        point.m_reserved_04 = -1.0f;
        writeRecord(a.data() + kAtomHeaderWords + kDDECycleHeadWords + kDDECyclePointWords * p,
                    point);
    }
    return a;
}

constexpr const char* kPointFieldNames[] = {
    "m_lStep_status [", "m_lIsolationMode [", "m_lNumberTransients [", "m_lIonizationMode [",
    "m_lReserved_01 [", "m_lReserved_02 [",   "m_precursor_mass [",    "m_collisionEnergy [",
    "m_reserved_01 [",  "m_reserved_02 [",    "m_reserved_03 [",       "m_reserved_04 [",
};

TEST_F(ParmAtomTraceTest, DecisionCycleWithThreePointsPrintsThreeGroupsOfTwelve) {
    Atom cycle = decisionCycle(3, 3);
    const auto lines = traced([&] { traceParameterAtom(1, cycle.data(), nullptr, nullptr); });
    ASSERT_EQ(lines.size(), 8u + 10u + 3u * 12u);
    EXPECT_EQ(lines[7], "atom->m_ulReserved8  : 0\r\n");
    const std::vector<std::string> head(lines.begin() + 8, lines.begin() + 18);
    EXPECT_EQ(head[0], "m_lCommID [42]\r\n");
    EXPECT_EQ(head[2], "m_lNum_of_points [3]\r\n");
    EXPECT_EQ(head[5], "m_precision_start_time [2.5]\r\n");
    EXPECT_EQ(head[9], "m_reserved_04 [0.0]\r\n");
    for (int p = 0; p < 3; ++p) {
        const auto at = [&](int f) { return lines[static_cast<size_t>(18 + 12 * p + f)]; };
        for (int f = 0; f < 12; ++f)
            EXPECT_EQ(at(f).rfind(kPointFieldNames[f], 0), 0u) << p << " " << f;
        EXPECT_EQ(at(0), "m_lStep_status [" + std::to_string(10 + p) + "]\r\n");
        EXPECT_EQ(at(2), "m_lNumberTransients [" + std::to_string(100 * (p + 1)) + "]\r\n");
        EXPECT_EQ(at(6), "m_precursor_mass [" + std::to_string(500 + p) + ".0]\r\n");
        EXPECT_EQ(at(7), "m_collisionEnergy [" + std::to_string(20 + p) + ".0]\r\n");
        EXPECT_EQ(at(11), "m_reserved_04 [-1.0]\r\n");
    }
}

TEST_F(ParmAtomTraceTest, DecisionCycleClaimingMorePointsThanItHoldsPrintsThoseItHolds) {
    struct Case {
        int32_t claimed;
        int held;
        int printed;
        bool noted;
    };
    for (const Case c : {Case{5, 2, 2, true}, Case{1'000'000, 0, 0, true}, Case{-7, 1, 0, false},
                         Case{1, 3, 1, false}}) {
        Atom cycle = decisionCycle(c.claimed, c.held);
        const auto lines = traced([&] { traceParameterAtom(1, cycle.data(), nullptr, nullptr); });
        SCOPED_TRACE(c.claimed);
        EXPECT_EQ(countStarting(lines, "m_lStep_status ["), c.printed);
        EXPECT_EQ(countStarting(lines, "m_precursor_mass ["), c.printed);
        EXPECT_EQ(countStarting(lines, "traceParameterAtom():  cycle atom of"), c.noted ? 1 : 0);
    }
    // A cycle atom that ends inside its own head.
    const Atom whole = decisionCycle(3, 0);
    Atom cut(whole.begin(), whole.begin() + kAtomHeaderWords + 5);
    cut[CAtom::ulLen] = static_cast<uint32_t>(cut.size());
    const auto lines = traced([&] { traceParameterAtom(1, cut.data(), nullptr, nullptr); });
    EXPECT_EQ(countStarting(lines, "m_lReserved_02 ["), 1);
    EXPECT_EQ(countStarting(lines, "m_precision_start_time ["), 0);
    EXPECT_EQ(countStarting(lines, "traceParameterAtom():  atom of 30 words ends before "
                                   "m_precision_start_time."),
              1);
}

TEST_F(ParmAtomTraceTest, TuneProfileAtomPrintsItsRecordFields) {
    Atom profile = atomOf(eTUNEProfile, kTuneProfilePointsWord);
    TuneProfile_t record{};
    record.m_start = 100.25f;
    record.m_end = 200.5f;
    record.m_step_size = 0.5f;
    record.m_average = 3.0f;
    record.m_center = 999.0f;
    record.m_reserved_04 = 201.0f;
    record.m_num_of_points = 7.0f;
    writeRecord(profile.data() + kTuneProfileRecordWord, record);
    const auto lines = traced([&] { traceParameterAtom(1, profile.data(), nullptr, nullptr); });
    const std::vector<std::string> fields(lines.begin() + 8, lines.end());
    const std::vector<std::string> expected = {
        "m_start [100.25]\r\n",      "m_end [200.50]\r\n",        "m_step_size [0.50]\r\n",
        "m_average [3.0]\r\n",       "m_data_start [0.0]\r\n",    "m_data_stop [0.0]\r\n",
        "m_reserved_01 [0.0]\r\n",   "m_reserved_02 [0.0]\r\n",   "m_reserved_03 [0.0]\r\n",
        "m_reserved_04 [201.0]\r\n", "m_num_of_points [7.0]\r\n",
    };
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(lines[0], "atom->ulType         : 0x6f/111\r\n");
}

TEST_F(ParmAtomTraceTest, TuneRampingAtomPrintsItsFieldsAtLevelTwo) {
    Atom ramp = atomOf(eTUNERamping, kTuneRampingValuesWord);
    TuneRamping_t record{};
    record.m_setpoint_id = 22;
    record.m_num_of_points = 11;
    record.m_reserved_03 = -1;
    record.m_start = 10.0f;
    record.m_step_size = 0.25f;
    record.m_average = 2.0f;
    record.m_reserved_05 = 4.0f;
    writeRecord(ramp.data() + kTuneRampingRecordWord, record);
    const auto lines = traced([&] { traceParameterAtom(0, ramp.data(), nullptr, nullptr); });
    ASSERT_EQ(lines.size(), 8u + 14u);
    EXPECT_EQ(lines[8], "m_setpoint_id [22]\r\n");
    EXPECT_EQ(lines[9], "m_num_of_points [11]\r\n");
    EXPECT_EQ(lines[15], "m_reserved_03 [-1]\r\n");
    EXPECT_EQ(lines[16], "m_start [10.00]\r\n");
    EXPECT_EQ(lines[18], "m_step_size [0.25]\r\n");
    EXPECT_EQ(lines[19], "m_average [2.00]\r\n");
    EXPECT_EQ(lines[21], "m_reserved_05 [4.0]\r\n");
    // The header follows the caller's level, the fields stay at level 2.
    setTraceLevel(1);
    EXPECT_EQ(traced([&] { traceParameterAtom(0, ramp.data(), nullptr, nullptr); }).size(), 8u);
}

TEST_F(ParmAtomTraceTest, CycleAtomsShorterThanTheirRecordPrintTheFieldsTheyHold) {
    Atom profile = atomOf(eTUNEProfile, kAtomHeaderWords + 3);
    Atom ramp = atomOf(eTUNERamping, kAtomHeaderWords + 9);
    const auto p = traced([&] { traceParameterAtom(1, profile.data(), nullptr, nullptr); });
    EXPECT_EQ(p.size(), 8u + 3u + 1u);
    EXPECT_EQ(p.back(), "traceParameterAtom():  atom of 28 words ends before m_average.\r\n");
    const auto r = traced([&] { traceParameterAtom(1, ramp.data(), nullptr, nullptr); });
    EXPECT_EQ(r.size(), 8u + 9u + 1u);
    EXPECT_EQ(r.back(), "traceParameterAtom():  atom of 34 words ends before m_end.\r\n");
}

// ---------------------------------------------------------------- DSP sets

Atom dspSet(int experiments, int pairsEach, size_t words = 0) {
    const size_t whole = kDspParmSetAtomWords + static_cast<size_t>(experiments) *
                                                    (8 + 2 * static_cast<size_t>(pairsEach));
    Atom a = atomOf(eSetDSPParms, words ? words : whole);
    a[CAtom::ulSrc] = kSrcServer;
    a[kCycleTypeWord] = 112;
    SdspparmSet s{};
    s.m_ulSignalTag = static_cast<uint32_t>(experiments);
    s.nPoints = 4096;
    s.nTransients = 50;
    s.parmTag = 9;
    s.pulserControl = kPulserPositive;
    for (int k = 0; k < kDspPulsers; ++k) {
        s.pulserParms[k].ulWidth = static_cast<uint32_t>(10 + k);
        s.pulserParms[k].ulDelay = static_cast<uint32_t>(20 + k);
    }
    s.nParms = 2;
    s.address[0] = 0x480;
    s.data[0] = 0x1234;
    s.address[1] = 0x481;
    s.data[1] = 0x5;
    s.nExperimentParms = pairsEach;
    s.nExperiments = experiments;
    s.nRepeat_experiments = 1;
    s.nRanges = 1;
    s.rangeStart[0] = 64;
    s.rangeLength[0] = 128;
    s.reserved_01 = experiments > 0 ? 1 : 0;
    writeRecord(a.data() + kAtomHeaderWords, s);
    size_t w = kDspParmSetAtomWords;
    for (int e = 0; e < experiments && w + 8 <= a.size(); ++e, w += 8) {
        DSPExperimentSets es{};
        es.nPoints = 4096;
        es.nTransients = static_cast<uint32_t>(50 + e);
        es.nParms = pairsEach;
        es.parmSettlingtime = 400;
        writeRecord(a.data() + w, es);
    }
    for (int e = 0; e < experiments; ++e)
        for (int k = 0; k < pairsEach && w + 2 <= a.size(); ++k, w += 2) {
            a[w] = static_cast<uint32_t>(0x600 + e);
            a[w + 1] = static_cast<uint32_t>(k);
        }
    return a;
}

TEST_F(ParmAtomTraceTest, DspSetPrintsItsHeaderFieldsPulsersRangesAndPairs) {
    g_experimentDSPAtomType = 0;
    Atom set = dspSet(0, 0);
    const auto lines = traced([&] { traceDSPAtom(1, set.data()); });
    ASSERT_EQ(lines.size(), 7u + 10u + 8u + 9u + 8u + 2u);
    EXPECT_EQ(lines[0], "dspAtom.ulType               : 26\r\n");
    EXPECT_EQ(lines[1], "dspAtom.ulLen                : 445\r\n");
    EXPECT_EQ(lines[2], "dspAtom.ulSrc                : 3\r\n");
    EXPECT_EQ(lines[5], "dspAtom.m_ulReserved7        : 112\r\n");
    EXPECT_EQ(lines[10], "dspParms->nPoints            : 4096\r\n");
    EXPECT_EQ(lines[12], "dspParms->parmTag            : 9\r\n");
    EXPECT_EQ(lines[14], "dspParms->pulserControl      : 320\r\n");
    EXPECT_EQ(lines[17], "pulserParms[0].ulWidth:10 ulDelay:20\r\n");
    EXPECT_EQ(lines[24], "pulserParms[7].ulWidth:17 ulDelay:27\r\n");
    EXPECT_EQ(lines[25], "nParms                       : 2\r\n");
    EXPECT_EQ(lines[29], "nRanges                      : 1\r\n");
    EXPECT_EQ(lines[30], "reserved1 (End=0/Repeat=1)   : 0\r\n");
    EXPECT_EQ(lines[34], "dspParms->rangeStart[0]: 64 ->rangeLength[0]: 128\r\n");
    EXPECT_EQ(lines[42], "dspParms:Address[0x480] Data[0x1234]\r\n");
    EXPECT_EQ(lines[43], "dspParms:Address[0x481] Data[0x5]\r\n");
}

TEST_F(ParmAtomTraceTest, DspSetWithExperimentsPrintsEachRecordAndItsPairs) {
    g_experimentDSPAtomType = 1;
    Atom set = dspSet(3, 2);
    const auto lines = traced([&] { traceDSPAtom(1, set.data()); });
    const auto transients = starting(lines, "nTransients                 : ");
    EXPECT_EQ(transients, (std::vector<std::string>{"nTransients                 : 50\r\n",
                                                    "nTransients                 : 51\r\n",
                                                    "nTransients                 : 52\r\n"}));
    EXPECT_EQ(countStarting(lines, "nPoints                     : 4096\r\n"), 3);
    EXPECT_EQ(countStarting(lines, "nParms                      : 2\r\n"), 3);
    EXPECT_EQ(countStarting(lines, "parmSettlingTime            : 400\r\n"), 3);
    EXPECT_EQ(countStarting(lines, "reserved_01 (MS/MS2 mode)   : 0\r\n"), 3);
    const auto pairs = starting(lines, "Exp:Address[");
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0], "Exp:Address[0x600] Data[0x0]\r\n");
    EXPECT_EQ(pairs[5], "Exp:Address[0x602] Data[0x1]\r\n");
    EXPECT_EQ(countStarting(lines, "traceDSPAtom():"), 0);

    // The same atom after a set without experiments: no records are read.
    g_experimentDSPAtomType = 0;
    const auto plain = traced([&] { traceDSPAtom(1, set.data()); });
    EXPECT_EQ(countStarting(plain, "Exp:Address["), 0);
    EXPECT_EQ(countStarting(plain, "parmSettlingTime"), 0);
}

TEST_F(ParmAtomTraceTest, DspSetsThatClaimMoreThanTheyHoldPrintWhatTheyHold) {
    g_experimentDSPAtomType = 1;
    struct Case {
        const char* name;
        Atom atom;
        int records;
        int expPairs;
        int setPairs;
    };
    const Case cases[] = {
        {"records cut", dspSet(4, 1, kDspParmSetAtomWords + 8 * 2 + 1), 2, 0, 2},
        {"pairs cut", dspSet(2, 3, kDspParmSetAtomWords + 8 * 2 + 2 * 4 + 1), 2, 4, 2},
        {"pair count beyond the set's room",
         [] {
             Atom a = dspSet(0, 0);
             a[kAtomHeaderWords + 35] = 5000; // nParms
             return a;
         }(),
         0, 0, kDspMaxPairs},
        {"negative counts",
         [] {
             Atom a = dspSet(1, 1);
             a[kAtomHeaderWords + 35] = intToWord(-1);
             a[kAtomHeaderWords + 36] = intToWord(-1);
             a[kAtomHeaderWords + 37] = intToWord(-9);
             return a;
         }(),
         0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto lines = traced([&] { traceDSPAtom(1, c.atom.data()); });
        EXPECT_EQ(countStarting(lines, "parmSettlingTime"), c.records) << c.name;
        EXPECT_EQ(countStarting(lines, "Exp:Address["), c.expPairs) << c.name;
        EXPECT_EQ(countStarting(lines, "dspParms:Address["), c.setPairs) << c.name;
    }
    // Shorter than the set itself: the header lines and a note.
    Atom header = atomOf(eSetDSPParms, kAtomHeaderWords + 10);
    const auto lines = traced([&] { traceDSPAtom(1, header.data()); });
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.back(), "traceDSPAtom():  atom of 35 words holds no whole parameter set.\r\n");
}

} // namespace parmAtomTraceTest
