// The rules behind the tune values: the source tables over every
// spray-chamber code, the transients setpoint per sampling rate, the
// detector keys, the state summary, the mass-range
// units text and the slicer search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TOFGlobals.h"
#include "setpoints/tuneValueRules.h"
#include "vbcompat.h"

namespace {

using namespace tunevalues;
using namespace SetpointIndexes;

struct SourceCase {
    int32_t code;
    const char* sourceText;
    int32_t vCap;
    const char* vCapTrace;
};

TEST(TuneValueRules, SourceTextAndCapillarySetpointOfEverySprayChamberCode) {
    const std::string unrecognized = "]; defaulting VCap actual to ESI VCap";
    const SourceCase cases[] = {
        {0, "ESI", eTuneVCapESI, "Selecting ESI"},
        {1, "Dravelle", eTuneVCapDravelle, "Selecting Dravelle"},
        {2, "nanoESI", eTuneVCapNanoESI, "Selecting nanoESI"},
        {3, "MALDI", eTuneVCapESI,
         "Unrecognized Source Type selected [3]; defaulting VCap actual to ESI VCap"},
        {4, "Multimode", eTuneVCapMultiMode, "Selecting MultiMode"},
        {5, "ESI", eTuneVCapESI, "Selecting ESI"},
        {6, "nanoESI", eTuneVCapNanoESI, "Selecting nanoESI"},
        {7, "APCI", eTuneVCapAPCI, "Selecting APCI"},
        {8, "APPI", eTuneVCapAPPI, "Selecting APPI"},
        {9, "ESI", eTuneVCapXES, "Selecting VRQ"},
        {10, "GC-APCI", eTuneVCapAPCI, "Selecting APCI"},
        {11, "ESI", eTuneVCapXES, "Selecting VRQ"},
        {12, "", eTuneVCapESI,
         "Unrecognized Source Type selected [12]; defaulting VCap actual to ESI VCap"},
        {-1, "", eTuneVCapESI,
         "Unrecognized Source Type selected [-1]; defaulting VCap actual to ESI VCap"},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(sourceTypeText(c.code), c.sourceText);
        const SetpointChoice vCap = vCapSetpointFor(c.code);
        EXPECT_EQ(vCap.index, c.vCap);
        EXPECT_EQ(vCap.trace, c.vCapTrace);
    }
    EXPECT_EQ(sourceTypeText(0.5), ""); // the setpoint's own value, not rounded
}

TEST(TuneValueRules, MassListTypeAndVaporizerOfSourceTexts) {
    const std::pair<const char*, const char*> types[] = {
        {"Unknown", "ESI"},       {"VRQ ESI", "ESI"},          {"Dual VRQ ESI", "ESI"},
        {"Dual ESI", "ESI"},      {"Dual nanoESI", "nanoESI"}, {"GC-APCI", "GC-APCI"},
        {"dual esi", "dual esi"}, {"UNKNOWN", "UNKNOWN"},      {"APPI", "APPI"},
    };
    for (const auto& [text, type] : types)
        EXPECT_EQ(massListTypeFromSourceTypeString(text), type) << text;

    struct VaporizerCase {
        const char* type;
        int32_t index;
        const char* trace;
    };
    const VaporizerCase vaporizers[] = {
        {"APPI", eTuneVaporizerAPCI, "Selecting APPI"},
        {"APCI", eTuneVaporizerAPCI, "Selecting APCI"},
        {"Multimode", eTuneVaporizerMultiMode, "Selecting Multimode"},
        {"GC-APCI", eTuneVaporizerMultiMode,
         "Vaporizer-less Source Type selected [GC-APCI]; defaulting to MultiMode Vaporizer"},
        {"MALDI", eTuneVaporizerMultiMode,
         "Vaporizer-less Source Type selected [MALDI]; defaulting to MultiMode Vaporizer"},
    };
    for (const VaporizerCase& c : vaporizers) {
        const SetpointChoice choice = vaporizerSetpointFor(c.type);
        EXPECT_EQ(choice.index, c.index) << c.type;
        EXPECT_EQ(choice.trace, c.trace);
    }
}

TEST(TuneValueRules, TransientsSetpointPerSamplingRate) {
    EXPECT_EQ(numTransTuneSetpointFor(1).index, eNumTransTune);
    EXPECT_EQ(numTransTuneSetpointFor(2).index, eNumTrans2GHzTune);
    EXPECT_EQ(numTransTuneSetpointFor(3).index, eNumTrans4GHzTune);
    EXPECT_EQ(numTransTuneSetpointFor(1).trace, "");
    for (const int16_t invalid : {0, 4, -1}) {
        EXPECT_EQ(numTransTuneSetpointFor(invalid).index, eNumTransTune);
        EXPECT_EQ(numTransTuneSetpointFor(invalid).trace,
                  "Error: invalid Sample Rate; defaulting to 1GHz");
    }
}

TEST(TuneValueRules, DetectorKeysByTubeOptionTypeAndPolarity) {
    struct Case {
        bool tube160, option4GHz, qtof, positive;
        const char* pulseHeight;
        const char* baseline;
    };
    const Case cases[] = {
        {true, false, true, false, "CntPerIon_160cm", "PHDTransmission_Tarnix4"},
        {true, true, false, true, "CntPerIon_160cm", "PHDTransmission_Tarnix4"},
        {false, true, true, true, "CntPerIon_Tarnix4", "PHDTransmission_Tarnix4"},
        {false, false, true, true, "CntPerIon_Tarnix1ZIDAPos", "PHDTransmission_Tarnix1"},
        {false, false, true, false, "CntPerIon_Tarnix1", "PHDTransmission_Tarnix1"},
        {false, false, false, true, "CntPerIon_Tarnix1", "PHDTransmission_Tarnix1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pulseHeightTargetKey(c.tube160, c.option4GHz, c.qtof, c.positive), c.pulseHeight);
        EXPECT_EQ(baselineCutoffKey(c.tube160, c.option4GHz), c.baseline);
    }
    EXPECT_EQ(preAmpOffsetRampKey("PreAmpOffsetRampStart", true, true, true),
              "PreAmpOffsetRampStart_160cm_LowGain");
    EXPECT_EQ(preAmpOffsetRampKey("PreAmpOffsetRampStop", true, false, false),
              "PreAmpOffsetRampStop_4GHz_HighGain");
    EXPECT_EQ(preAmpOffsetRampKey("PreAmpOffsetRampStop", false, true, true),
              "PreAmpOffsetRampStop");
    EXPECT_EQ(preAmpOffsetStepKey(true, true, true), "PreAmpOffset_step_LowGain_160cm");
    EXPECT_EQ(preAmpOffsetStepKey(true, false, true), "PreAmpOffset_step_LowGain");
    EXPECT_EQ(preAmpOffsetStepKey(true, true, false), "amp_step_160cm");
    EXPECT_EQ(preAmpOffsetStepKey(true, false, false), "amp_step_4GHz");
    EXPECT_EQ(preAmpOffsetStepKey(false, true, true), "amp_step");
}

TEST(TuneValueRules, StateSummaryOfRateGainAndMassRange) {
    struct Case {
        double binWidth;
        bool peakPicking;
        int16_t gain;
        double range;
        bool tube160;
        const char* text;
    };
    const Case cases[] = {
        {2, false, 3, 0, false, "Extended Dynamic Range (2 GHz) in 1700 m/z Mass Range"},
        {1, true, 3, 1, false, "Minimum Storage Size (1 GHz) in 3200 m/z Mass Range"},
        {3, true, 0, 2, false, "4 GHz, High Resolution in 20,000 m/z Mass Range"},
        {3, false, 0, 2, true, "4 GHz in 20,000 m/z Mass Range"},
        {2, false, 0, 2, true, "2 GHz, Extended Mass Range in 10,000 m/z Mass Range"},
        {2, false, 0, 1, false, "2 GHz, Extended Dynamic Range Disabled in 3200 m/z Mass Range"},
        {2, false, 1, 0, false, "2 GHz, High Gain in 1700 m/z Mass Range"},
        {2, true, 2, 0, false, "2 GHz, Low Gain in 1700 m/z Mass Range"},
        {2, false, 7, 0, false, "2 GHz in 1700 m/z Mass Range"},
        {4, false, 0, 1, false, " in 3200 m/z Mass Range"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(instrumentStateText(c.binWidth, c.peakPicking, c.gain, c.range, c.tube160),
                  c.text);
}

TEST(TuneValueRules, RangeMaximumFromTheUnitsTextAndItsMalformedForms) {
    const std::string units = "Low (1700 m/z),Standard (3200 m/z),Extended (20000 m/z)";
    EXPECT_EQ(maxMassFromUnitsText(units, 0), 1700);
    EXPECT_EQ(maxMassFromUnitsText(units, 1), 3200);
    EXPECT_EQ(maxMassFromUnitsText(units, 2), 20000);
    const std::pair<std::string, int32_t> malformed[] = {
        {units, 3}, {units, -1}, {"Low 1700 m/z", 0}, {"", 0}};
    for (const auto& [text, range] : malformed) {
        try {
            maxMassFromUnitsText(text, range);
            ADD_FAILURE() << text << " " << range;
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), 9) << text << " " << range;
        }
    }
    try {
        maxMassFromUnitsText("Low (about 1700)", 0);
        ADD_FAILURE();
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 13);
    }
}

TEST(TuneValueRules, SlicerSearchTakesTheFirstNarrowPositionWithinItsLimit) {
    struct Case {
        std::vector<int32_t> worn;
        std::optional<int32_t> position;
        std::vector<int32_t> asked;
    };
    const Case cases[] = {
        {{}, 4, {4}},
        {{4, 5}, 6, {4, 5, 6}},
        {{4, 5, 6, 7, 8}, 9, {4, 5, 6, 7, 8, 9}},
        {{4, 5, 6, 7, 8, 9}, std::nullopt, {4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> asked;
        const auto position = firstCleanNarrowSlicerPosition([&](int32_t p) {
            asked.push_back(p);
            return std::find(c.worn.begin(), c.worn.end(), p) != c.worn.end();
        });
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(asked, c.asked);
    }
}

} // namespace
