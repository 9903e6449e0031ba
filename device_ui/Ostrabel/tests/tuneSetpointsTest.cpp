// The tune toolbox's setpoints over the simulated driver and clock: writes
// with the range check, the value types and Delta; the abortable pause; the
// settling wait on the metadata of new spectra with its time limit; the
// value of a setpoint in the next spectrum with its name matching, rounding
// and the wait for the ready run state.
#include <cmath>

#include "scopedSetting.h"
#include "tuneGlobalsSupport.h"

namespace {

constexpr int32_t kLens1 = SetpointIndexes::eLens1;           // double, -50 to 50, step 0.1
constexpr int32_t kPulseDelay = SetpointIndexes::ePulseDelay; // 32-bit integer
constexpr int32_t kBinWidth = SetpointIndexes::eBinWidth;     // a type the toolbox cannot write

class TuneSetpointsTest : public TuneGlobalsTest {
  protected:
    TuneSetpointsTest() { standUp(); }

    HRESULT set(int32_t index, double value, double delta = 0.0, float wait = 0.0f,
                bool settle = false, double* result = nullptr) {
        double ignored = 0.0;
        return tune().SetMSSetpointValueByIdx(index, value, delta, wait, settle,
                                              result ? result : &ignored);
    }
    double setValue(int32_t index, double value, double delta = 0.0) {
        double result = 0.0;
        EXPECT_EQ(set(index, value, delta, 0.0f, false, &result), S_OK);
        return result;
    }
    // The metadata element of a setpoint: its label, with or without "(S) ".
    int32_t elementOf(int32_t setpoint) {
        Bstr label;
        driver().as<IQvlMSSetpoints>()->SetpointLabel(setpoint, &label);
        const int32_t paired = driver().metadataElement("(S) " + label.str());
        return paired >= 0 ? paired : driver().metadataElement(label.str());
    }
    // Spectra fetched before a write, so that the lag between a write and the
    // metadata that carries it is in force.
    void fetch(int count) {
        for (int i = 0; i < count; ++i) {
            double tic = 0, minutes = 0, start = 0, end = 0;
            int32_t experiment = 0;
            Variant x, y, metadata;
            driver().as<IMSControl>()->GetNextSpectrum(&tic, &minutes, &experiment, &x, &y,
                                                       &metadata, &start, &end);
        }
    }
    // A double setpoint whose label no description contains (nor, for a tune
    // setpoint, its acquisition twin's), whose range holds 0.
    int32_t setpointWithoutMetadata() {
        const ComPtr<IQvlMSSetpoints> setpoints = driver().as<IQvlMSSetpoints>();
        Variant names;
        driver().as<IMSControl>()->get_MetadataDescription(&names);
        for (int32_t index = 0; index <= 201; ++index) {
            int32_t type = 0;
            double low = 1, high = -1, step = 0;
            Bstr label;
            if (FAILED(setpoints->SetpointType(index, &type)) || type != kMSTypeDouble ||
                FAILED(setpoints->SetpointMin(index, &low)) ||
                FAILED(setpoints->SetpointMax(index, &high)) ||
                FAILED(setpoints->SetpointResolution(index, &step)) ||
                FAILED(setpoints->SetpointLabel(index, &label)) || !(low <= 0 && 0 <= high) ||
                step <= 0 || label.empty() || label.str().ends_with(" (Tune)"))
                continue;
            std::string upper = label.str();
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            bool carried = false;
            for (const Bstr& name : std::as_const(*names.parray()).data<Bstr>()) {
                std::string text = name.str();
                for (char& c : text)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                carried = carried || text.find(upper) != std::string::npos;
            }
            if (!carried)
                return index;
        }
        return -1;
    }
};

TEST_F(TuneSetpointsTest, TheIndexAloneWritesNothingAndDeltaWinsOverANewValue) {
    ASSERT_EQ(setValue(kLens1, 10.0), 10.0);
    const size_t changes = instrument().followUps().size();
    EXPECT_EQ(setValue(kLens1, kNoNewSetpointValue), 10.0);
    EXPECT_EQ(instrument().followUps().size(), changes) << "nothing written";
    EXPECT_DOUBLE_EQ(setValue(kLens1, 100.0, 2.5), 12.5);
    EXPECT_DOUBLE_EQ(driver().setpointValue(kLens1), 12.5);
}

TEST_F(TuneSetpointsTest, BoundsAreInclusiveAndATargetBeyondThemIsNotWritten) {
    struct Case {
        double target;
        double expected;
    };
    const Case cases[] = {{-50.0, -50.0}, {50.0, 50.0}, {50.1, 50.0}, {-50.1, 50.0}, {3.0, 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(setValue(kLens1, c.target), c.expected);
        EXPECT_EQ(driver().setpointValue(kLens1), c.expected);
    }
    // Beyond the bound through Delta as well: 3 + 48 = 51.
    EXPECT_EQ(setValue(kLens1, kNoNewSetpointValue, 48.0), 3.0);
}

TEST_F(TuneSetpointsTest, IntegerSetpointsTakeTheNearestIntegerHalvesToEven) {
    const std::pair<double, double> cases[] = {{2.5, 2.0}, {3.5, 4.0}, {7.4, 7.0}, {7.6, 8.0}};
    for (const auto& [target, written] : cases) {
        SCOPED_TRACE(target);
        EXPECT_EQ(setValue(kPulseDelay, target), written);
    }
    EXPECT_EQ(errorOf(set(kBinWidth, 2.0)),
              VbError(-1, "invalid setpoint variable type", "SetMSSetpointValueByIdx()"));
}

TEST_F(TuneSetpointsTest, ThePauseWaitsElapsedSecondsAndAnAbortEndsItWithTheValueKept) {
    uint64_t start = now();
    EXPECT_EQ(setValue(kLens1, 4.0), 4.0);
    EXPECT_EQ(tune().WaitThisManySeconds(Variant(2.0)), S_OK);
    EXPECT_GT(now() - start, 2000u);
    EXPECT_LE(now() - start, 3000u);

    abortAtPump(2);
    start = now();
    EXPECT_EQ(errorOf(set(kLens1, 6.0, 0.0, 20.0f)), VbError(1, "User aborted"));
    EXPECT_LT(now() - start, 2000u) << "the abort ends the pause within a pass";
    EXPECT_EQ(driver().setpointValue(kLens1), 6.0);
    EXPECT_EQ(errorOf(tune().WaitThisManySeconds(Variant("soon"))).number(), kVbErrorTypeMismatch);
}

TEST_F(TuneSetpointsTest, ThePauseIsOnTheTuneTimeScale) {
    const ScopedSetting scale("QTOF_TUNE_TIME_SCALE", "0.01");
    const uint64_t start = now();
    EXPECT_EQ(tune().WaitThisManySeconds(Variant(30.0)), S_OK);
    EXPECT_GT(now() - start, 300u);
    EXPECT_LE(now() - start, 400u);
}

TEST_F(TuneSetpointsTest, AnAbortQueuedForTheCallerReachesAReadAtOnce) {
    queue_->post([this] { abort_->TriggerAbort(nullptr); });
    queue_->pump();
    double value = 0.0;
    EXPECT_EQ(errorOf(tune().GetMSSetpointValueByIdx(kLens1, &value)).number(), 1);
    bool aborted = false;
    EXPECT_EQ(tune().UserHasClickedAbort(&aborted), S_OK);
    EXPECT_TRUE(aborted);
}

TEST_F(TuneSetpointsTest, TheSettlingWaitEndsOnTheFirstSpectrumThatCarriesTheValue) {
    instrument().setMetadataLag(3);
    fetch(4);
    const int32_t before = instrument().fetches();
    double value = 0.0;
    EXPECT_EQ(set(kLens1, 7.5, 0.0, 0.0f, true, &value), S_OK);
    EXPECT_EQ(value, 7.5);
    EXPECT_EQ(instrument().fetches() - before, 4) << "three spectra before the one with 7.5";
}

// The Quad AMU has no resolution and the metadata shows two decimals: a
// calibrant's m/z is reached when the spectrum shows it rounded.
TEST_F(TuneSetpointsTest, ATargetFinerThanTheMetadataIsReachedWhenItShowsRounded) {
    constexpr int32_t kQuadAmu = SetpointIndexes::eQuadAMU;
    double step = 1.0;
    ASSERT_EQ(driver().as<IQvlMSSetpoints>()->SetpointResolution(kQuadAmu, &step), S_OK);
    ASSERT_LT(step, 1e-9);
    ASSERT_GE(elementOf(kQuadAmu), 0);
    instrument().setMetadataLag(1);
    fetch(2);
    const uint64_t start = now();
    double value = 0.0;
    EXPECT_EQ(set(kQuadAmu, 362.926338, 0.0, 0.0f, true, &value), S_OK);
    EXPECT_EQ(value, 362.926338);
    EXPECT_LT(now() - start, TuneGlobals::kSettlingWaitMs);
}

// A tune setpoint travels in its acquisition twin's block word, whose label
// the descriptions carry ("Fragmentor" for "Fragmentor (Tune)"): its waited
// write ends with the spectrum that shows the value there, as any other does.
TEST_F(TuneSetpointsTest, ATuneSetpointIsSeenUnderItsAcquisitionTwinsLabel) {
    constexpr int32_t kTuneFragmentor = SetpointIndexes::eTuneFragmentor;
    Bstr label;
    ASSERT_EQ(driver().as<IQvlMSSetpoints>()->SetpointLabel(kTuneFragmentor, &label), S_OK);
    ASSERT_EQ(label.str(), "Fragmentor (Tune)");
    ASSERT_LT(elementOf(kTuneFragmentor), 0) << "the tune label itself is in no description";
    const int32_t twin = elementOf(SetpointIndexes::eFragment);
    ASSERT_GE(twin, 0);
    // The word as the driver's tune view fills it: the tune value.
    instrument().overrideMetadataWord(twin, 120.0);
    double value = 0.0;
    EXPECT_EQ(set(kTuneFragmentor, 120.0, 0.0, 0.0f, true, &value), S_OK);
    EXPECT_EQ(value, 120.0);
    double read = 0.0;
    EXPECT_EQ(tune().GetMetaValue(Bstr("Fragmentor (Tune)"), &read), S_OK);
    EXPECT_EQ(read, 120.0);
    // A label without the ending finds nothing more than before.
    EXPECT_EQ(tune().GetMetaValue(Bstr("Fragmentor (Tun)"), &read), S_OK);
    EXPECT_EQ(read, 0.0);
}

TEST_F(TuneSetpointsTest, TheSettlingWaitTimesOutAfterFifteenSeconds) {
    // Long simulated spectra: the fifteen seconds pass in a few renderings.
    SimulatedInstrumentOptions longSpectra;
    longSpectra.spectrumMs = 750;
    standUp(longSpectra);
    const char* const timedOut =
        "Error[1] in WaitForSpectrumWithSetpointValue: timed out waiting for setpoint";
    struct Case {
        const char* what;
        int32_t index;
        double target;
        int32_t lag;
    };
    const int32_t unlabelled = setpointWithoutMetadata();
    ASSERT_GE(unlabelled, 0);
    const int32_t pulseDelay = elementOf(kPulseDelay);
    ASSERT_GE(pulseDelay, 0);
    const Case cases[] = {
        {"never shown", kLens1, 9.0, 100000},
        {"exactly one resolution step away", kPulseDelay, 10.0, 1},
        {"label not in the description", unlabelled, 0.0, 1},
        {"a finer target showing as another value", SetpointIndexes::eQuadAMU, 362.936338, 1},
    };
    const int32_t quadAmu = elementOf(SetpointIndexes::eQuadAMU);
    ASSERT_GE(quadAmu, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        instrument().setMetadataLag(c.lag);
        fetch(2);
        instrument().overrideMetadataWord(pulseDelay, 11.0);
        instrument().overrideMetadataWord(quadAmu, 362.926338);
        const uint64_t start = now();
        const TraceMark mark;
        EXPECT_EQ(errorOf(set(c.index, c.target, 0.0, 0.0f, true)).description(), timedOut);
        EXPECT_GE(now() - start, TuneGlobals::kSettlingWaitMs);
        EXPECT_LT(now() - start, TuneGlobals::kSettlingWaitMs + 1000);
        EXPECT_EQ(mark.count("] in SetMSSetpointValueByIdx: unable to set current value for "
                             "setpoint["),
                  1u);
    }
}

TEST_F(TuneSetpointsTest, ATuneSetpointSettlesOnTheWordOfTheSetpointItStandsInFor) {
    // The tune capillary has no description of its own: the driver describes
    // the block word it shares in the tune view by the capillary's label.
    constexpr int32_t kTuneCapillary = SetpointIndexes::eTuneVCapESI;
    constexpr int32_t kCapillary = SetpointIndexes::eVCapES;
    Bstr label;
    ASSERT_EQ(driver().as<IQvlMSSetpoints>()->SetpointLabel(kTuneCapillary, &label), S_OK);
    ASSERT_LT(driver().metadataElement("(S) " + label.str()), 0);
    ASSERT_LT(driver().metadataElement(label.str()), 0);
    const int32_t shared = elementOf(kCapillary);
    ASSERT_GE(shared, 0);
    instrument().overrideMetadataWord(shared, 3000.0);
    fetch(2);
    const uint64_t start = now();
    double value = 0.0;
    EXPECT_EQ(set(kTuneCapillary, 3000.0, 0.0, 0.0f, true, &value), S_OK);
    EXPECT_EQ(value, 3000.0);
    EXPECT_LT(now() - start, TuneGlobals::kSettlingWaitMs);
    instrument().overrideMetadataWord(shared, std::nullopt);
}

TEST_F(TuneSetpointsTest, AnAbortDuringTheSettlingWaitIsErrorOne) {
    instrument().setMetadataLag(100000);
    abortAtPump(3);
    EXPECT_EQ(errorOf(set(kLens1, 9.0, 0.0, 0.0f, true)).number(), 1);
    EXPECT_EQ(driver().setpointValue(kLens1), 9.0);
}

TEST_F(TuneSetpointsTest, MetaValuesAreRoundedToTwoDecimalsHalvesToEven) {
    const int32_t element = elementOf(kLens1);
    ASSERT_GE(element, 0);
    for (const auto& [word, value] : {std::pair{0.125, 0.12}, std::pair{0.375, 0.38}}) {
        instrument().overrideMetadataWord(element, word);
        double read = 0.0;
        EXPECT_EQ(tune().GetMetaValue(Bstr("Lens1"), &read), S_OK);
        EXPECT_EQ(read, value);
    }
    instrument().overrideMetadataWord(element, std::nullopt);
    double read = -1.0;
    EXPECT_EQ(tune().GetMetaValue(Bstr("no such label anywhere"), &read), S_OK);
    EXPECT_EQ(read, 0.0);
}

TEST(TuneMetadataNames, LensTwoMatchesAtTheStartOnlyWhereItsCaseIsFound) {
    struct Case {
        const char* name;
        const char* description;
        bool matches;
    };
    const Case cases[] = {
        {"Lens 2", "Lens 2 RF", true},
        {"Lens 2", "(S) Lens 2 RF", false}, // in its case, but after other text
        {"Lens 2", "(S) LENS 2 RF", true},  // only in another case: anywhere counts
        {"Lens 2", "Lens2", false},
        {"lens 2", "(S) Lens 2 RF", true}, // another name: anywhere, any case
        {"Lens1", "(S) lens1", true},
        {"Lens1", "Lens10", true},
        {"Lens1", "Lens 1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TuneGlobals::metadataDescriptionMatches(c.name, c.description), c.matches)
            << c.name << " / " << c.description;
}

TEST_F(TuneSetpointsTest, TheFirstMatchingDescriptionGivesTheValue) {
    // "Lens2" (the setpoint) comes before the other descriptions holding "LENS2".
    const int32_t lens2 = driver().metadataElement("Lens2");
    ASSERT_GE(lens2, 0);
    instrument().overrideMetadataWord(lens2, 4.25);
    for (const char* name : {"lens2", "LENS2", "Lens2"}) {
        double read = 0.0;
        EXPECT_EQ(tune().GetMetaValue(Bstr(name), &read), S_OK);
        EXPECT_EQ(read, 4.25) << name;
    }
}

TEST_F(TuneSetpointsTest, AReadyRunStateThatNeverComesEndsAfterFifteenSecondsOrAtAnAbort) {
    instrument().setRunState(1);
    uint64_t start = now();
    const TraceMark mark;
    double read = 0.0;
    EXPECT_EQ(tune().GetMetaValue(Bstr("Lens1"), &read), S_OK);
    EXPECT_EQ(read, TuneGlobals::kMetaValueFailed);
    EXPECT_GE(now() - start, TuneGlobals::kRunStateWaitMs);
    EXPECT_LT(now() - start, TuneGlobals::kRunStateWaitMs + 1000);
    EXPECT_EQ(mark.count("Waiting for PreRun state; current state = 1") > 10, true);
    EXPECT_EQ(mark.count("not reached in 15 s"), 1u);

    abortAtPump(5);
    start = now();
    EXPECT_EQ(errorOf(tune().GetMetaValue(Bstr("Lens1"), &read)), VbError(1, "User aborted"));
    EXPECT_LT(now() - start, 2000u);
}

TEST_F(TuneSetpointsTest, ReadsByIndexAndByNameTraceTheirErrors) {
    setValue(kLens1, 5.5);
    double value = 0.0;
    EXPECT_EQ(tune().GetMSSetpointValueByInternalName(Bstr("Lens1"), &value), S_OK);
    EXPECT_EQ(value, 5.5);
    tune().put_CurrentScanSegment(0);
    EXPECT_EQ(tune().SetMSSetpointValueByInternalName(Bstr("Lens1"), 6.5, 0.0, 0.0f, false, &value),
              S_OK);
    EXPECT_EQ(value, 6.5);
    const TraceMark mark;
    EXPECT_TRUE(FAILED(tune().GetMSSetpointValueByInternalName(Bstr("NoSuchSetpoint"), &value)));
    EXPECT_EQ(mark.count("in GetMSSetpointValueByInternalName(): "), 1u);
    EXPECT_TRUE(FAILED(tune().SetMSSetpointValueByInternalName(Bstr("NoSuchSetpoint"), 1.0, 0.0,
                                                               0.0f, false, &value)));
}

} // namespace
