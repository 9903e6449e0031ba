// Spectrum retrieval on the simulated driver and clock: the fetch's driver
// calls, retry, 15 s limit, abort and fault checks and their trace and tune
// log lines; the wait for a spectrum of the tune polarity with its 45 s
// limit; the metadata positions; sample index to flight time.
#include <memory>

#include "executor.h"
#include "spectrumParserTestSupport.h"

namespace spectrumRetrievalTest {

namespace {

constexpr const char* kStatusLine = "AUTOTUNE LOG: STATUS: spectrum (with Experiment[";
constexpr const char* kRetryLine = "first spectrum invalid; getting second spectrum";
constexpr const char* kTimedOut = "AUTOTUNE LOG: WARNING: Timed out. No valid spectrum received";

struct Fetched {
    HRESULT hr = E_FAIL;
    Variant masses, abundances, metadata;
    double startNs = -1.0;
    bool cancelled = true;
};

class SpectrumRetrievalTest : public SimulatedInstrumentTest {
  protected:
    explicit SpectrumRetrievalTest(SimulatedInstrumentOptions options = {})
        : SimulatedInstrumentTest(options) {
        SpectrumParserTestAccess::bindControl(*parser_);
    }

    Fetched fetch() {
        Fetched f;
        f.hr = parser_->GetNewSpectrumAndVerifyDataIsPopulated(
            &f.masses, &f.abundances, &f.metadata, &f.startNs, &f.cancelled);
        return f;
    }
    void expectHandlerLines(const TraceMark& mark, const std::string& error) {
        EXPECT_TRUE(mark.has("Ostrabel 8 - GetNewSpectrumAndVerifyDataIsPopulated: " + error));
        EXPECT_TRUE(mark.has(
            "Ostrabel 8 - GetNewSpectrumAndVerifyDataIsPopulated: Spectrum routine Failed"));
        EXPECT_TRUE(mark.has(
            "Ostrabel 8 - GetNewSpectrumAndVerifyDataIsPopulated: No New Spectrum received"));
    }
};

TEST_F(SpectrumRetrievalTest, PopulatedFirstSpectrumCostsOneDriverCall) {
    const TraceMark mark;
    const int32_t before = instrument().fetches();
    const Fetched f = fetch();
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(instrument().fetches() - before, 1);
    EXPECT_FALSE(f.cancelled);
    EXPECT_GT(f.abundances.parray()->elementCount(), 0u);
    EXPECT_EQ(f.masses.parray()->elementCount(), f.abundances.parray()->elementCount());
    EXPECT_DOUBLE_EQ(f.startNs, instrument().options().startNs);
    EXPECT_EQ(occurrences(tuneLog(), kStatusLine), 1u);
    EXPECT_TRUE(
        mark.has("Ostrabel 8 - GetNewSpectrumAndVerifyDataIsPopulated: recieved a spectrum"));
}

TEST_F(SpectrumRetrievalTest, EmptyThenPopulatedRetriesOnceAndTracesTheRetryOnly) {
    instrument().queueOutcomes({SpectrumOutcome::NoSpectrum, SpectrumOutcome::Spectrum});
    const TraceMark mark;
    const int32_t before = instrument().fetches();
    const Fetched f = fetch();
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(instrument().fetches() - before, 2);
    EXPECT_EQ(mark.count(kRetryLine), 1u);
    EXPECT_EQ(mark.count("IsDataReturnedFromGetNextSpectrumPopulated: LOG: WARNING: returned "
                         "vMassData is empty"),
              1u);
    const std::string log = tuneLog();
    EXPECT_EQ(occurrences(log, kStatusLine), 1u);
    EXPECT_EQ(occurrences(log, kRetryLine), 0u);
    EXPECT_FALSE(f.abundances.isEmpty());
}

// A zero-point spectrum holds arrays: it counts as populated.
TEST_F(SpectrumRetrievalTest, SpectrumOfNoPointsCountsAsPopulated) {
    instrument().queueOutcomes({SpectrumOutcome::EmptySpectrum});
    const Fetched f = fetch();
    ASSERT_EQ(f.hr, S_OK);
    EXPECT_EQ(f.abundances.parray()->elementCount(), 0u);
}

class SpectrumRetrievalTimeoutTest : public SpectrumRetrievalTest {
  protected:
    static SimulatedInstrumentOptions shortWaits() {
        SimulatedInstrumentOptions options;
        options.noSpectrumWaitMs = 1'000;
        return options;
    }
    SpectrumRetrievalTimeoutTest() : SpectrumRetrievalTest(shortWaits()) {}
};

TEST_F(SpectrumRetrievalTest, NoSpectrumForOver15sFailsWithError5AfterOneFullPass) {
    // Each of the driver's waits here outlasts the limit: one pass, two calls.
    instrument().setOutcome(SpectrumOutcome::NoSpectrum);
    const TraceMark mark;
    const int32_t before = instrument().fetches();
    const Fetched f = fetch();
    EXPECT_EQ(errorOf(f.hr).number(), 5);
    EXPECT_EQ(instrument().fetches() - before, 2);
    EXPECT_EQ(occurrences(tuneLog(), kTimedOut), 1u);
    expectHandlerLines(mark, "Error[0]:");
}

TEST_F(SpectrumRetrievalTimeoutTest, LimitIsTestedAtTheEndOfEachPass) {
    instrument().setOutcome(SpectrumOutcome::NoSpectrum);
    const uint64_t started = now();
    const int32_t before = instrument().fetches();
    const Fetched f = fetch();
    EXPECT_EQ(errorOf(f.hr).number(), 5);
    const int32_t calls = instrument().fetches() - before;
    EXPECT_EQ(calls % 2, 0); // whole passes only
    EXPECT_GT(now() - started, 15'000u);
    EXPECT_LE(now() - started, 15'000u + 2 * shortWaits().noSpectrumWaitMs);
    EXPECT_EQ(occurrences(tuneLog(), kStatusLine), static_cast<size_t>(calls / 2));
}

TEST_F(SpectrumRetrievalTest, SetAbortFlagFailsWithError1BeforeAnyDriverCall) {
    ComPtr<_AbortHelper> abort;
    ASSERT_EQ(createInstance(CLSID_AbortHelper, abort), S_OK);
    Variant ignored;
    ASSERT_EQ(abort->TriggerAbort(&ignored), S_OK);
    const TraceMark mark;
    const int32_t before = instrument().fetches();
    const Fetched f = fetch();
    const VbError e = errorOf(f.hr);
    EXPECT_EQ(e.number(), 1);
    EXPECT_EQ(e.description(), "User aborted");
    EXPECT_EQ(instrument().fetches(), before);
    EXPECT_FALSE(f.cancelled);
    expectHandlerLines(mark, "Error[1]: User aborted");
}

// The caller's abort button runs from its queue while the fetch waits.
TEST_F(SpectrumRetrievalTest, PumpsTheCallersQueueBeforeTheAbortTest) {
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    queue->post([] {
        ComPtr<_AbortHelper> abort;
        ASSERT_EQ(createInstance(CLSID_AbortHelper, abort), S_OK);
        Variant ignored;
        abort->TriggerAbort(&ignored);
    });
    const int32_t before = instrument().fetches();
    EXPECT_EQ(errorOf(fetch().hr).number(), 1);
    EXPECT_EQ(queue->pending(), 0u);
    EXPECT_EQ(instrument().fetches(), before);
}

TEST_F(SpectrumRetrievalTest, ActiveFaultFailsBeforeAnyDriverCall) {
    instrument().setControlState(ControlStates_Faulting);
    const int32_t before = instrument().fetches();
    const VbError e = errorOf(fetch().hr);
    EXPECT_EQ(e.number(), RampStatusEnum::InstrumentFaultDetected);
    EXPECT_EQ(instrument().fetches(), before);
}

TEST_F(SpectrumRetrievalTest, DriverRefusalReachesTheCallerThroughTheHandler) {
    instrument().setOutcome(SpectrumOutcome::AccessDenied);
    const TraceMark mark;
    const VbError e = errorOf(fetch().hr);
    EXPECT_EQ(e.number(), vbErrorNumber(E_ACCESSDENIED));
    EXPECT_EQ(mark.count("GetNewSpectrumAndVerifyDataIsPopulated: Spectrum routine Failed"), 1u);
}

TEST_F(SimulatedInstrumentTest, FetchWithoutTheDriverBindingFailsWithItsObjectError) {
    // The calibrant members bind the driver's control interface; before them
    // the fetch has none.
    const TraceMark mark;
    Variant masses, abundances, metadata;
    double start = 0.0;
    bool cancelled = true;
    const VbError e = errorOf(parser_->GetNewSpectrumAndVerifyDataIsPopulated(
        &masses, &abundances, &metadata, &start, &cancelled));
    EXPECT_EQ(e.number(), 91);
    EXPECT_EQ(mark.count("GetNewSpectrumAndVerifyDataIsPopulated: Error: pMSControl is Nothing"),
              1u);
}

// ---- the wait for the tune polarity

class PolarityWaitTest : public SpectrumRetrievalTest {
  protected:
    static SimulatedInstrumentOptions slowSpectra() {
        SimulatedInstrumentOptions options;
        options.spectrumMs = 5'000; // ten spectra reach the 45 s limit
        return options;
    }
    PolarityWaitTest() : SpectrumRetrievalTest(slowSpectra()) {}
};

TEST_F(PolarityWaitTest, SpectrumOfTheTunePolarityEndsTheWait) {
    const int32_t before = instrument().fetches();
    EXPECT_EQ(SpectrumParserTestAccess::waitForTunePolarity(*parser_), 0);
    EXPECT_EQ(instrument().fetches() - before, 1);
    const std::string log = tuneLog();
    EXPECT_EQ(occurrences(log, "Waiting for spectrum with proper polarity and Experiment Index"),
              1u);
    EXPECT_EQ(occurrences(log, "Spectrum of proper polarity and experiment index was returned"),
              1u);
}

TEST_F(PolarityWaitTest, WrongPolarityFor45sGivesMinus8AndLogsBothEntries) {
    instrument().overridePolarityMetadata(1.0); // the tune polarity stays 0
    const uint64_t started = now();
    const int32_t before = instrument().fetches();
    EXPECT_EQ(SpectrumParserTestAccess::waitForTunePolarity(*parser_), -8);
    const int32_t spectra = instrument().fetches() - before;
    EXPECT_GT(now() - started, 45'000u);
    const std::string log = tuneLog();
    EXPECT_EQ(occurrences(log, "Received spectrum with Different polarity = 1 For Experiment = 0"),
              static_cast<size_t>(spectra));
    // The entries at the two positions themselves: polarity 1, experiment 0.
    EXPECT_EQ(occurrences(log, "AUTOTUNE LOG: WARNING: Timed out waiting for spectrum with "
                               "polarity[1] and experimentIndex[0]"),
              1u);
}

TEST_F(PolarityWaitTest, InvalidPolarityEntryFailsWithMinus1) {
    instrument().overridePolarityMetadata(2.0);
    const std::string text = "Polarity MetaData Entry is NOT valid (1 or 0); it was returned as 2";
    try {
        SpectrumParserTestAccess::waitForTunePolarity(*parser_);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(-1, text, "ReturnedSpectrumIsOfSoughtPolarity"));
    }
    const std::string log = tuneLog();
    EXPECT_EQ(occurrences(log, "AUTOTUNE LOG: WARNING: " + text), 1u);
    EXPECT_EQ(occurrences(log, "AUTOTUNE LOG: ERROR in ReturnedSpectrumIsOfSoughtPolarity(): "
                               "Error getting Polarity and ExperimentIndex out of the MetaData "
                               "Array"),
              1u);
}

// The driver describes one polarity word per scan segment under the method
// polarity's label: the tune scan's is the first.
TEST_F(PolarityWaitTest, PositionsAreThoseOfTheDriversDescription) {
    EXPECT_EQ(SpectrumParserTestAccess::waitForTunePolarity(*parser_), 0);
    Bstr polarity;
    ASSERT_EQ(driver().as<IQvlMSSetpoints>()->SetpointLabel(SetpointIndexes::ePolarity, &polarity),
              S_OK);
    Bstr experiment;
    ASSERT_EQ(driver().as<IQvlMSActuals>()->ActualLabel(ActualIndexes::eExperIndex, &experiment),
              S_OK);
    const int32_t polarityWord = driver().metadataElement("(S) " + polarity.str());
    ASSERT_GE(polarityWord, 0);
    EXPECT_EQ(SpectrumParserTestAccess::polarityPosition(*parser_), polarityWord);
    EXPECT_EQ(SpectrumParserTestAccess::experimentIndexPosition(*parser_),
              driver().metadataElement(experiment.str()));
}

// Descriptions made up around the driver's two labels, as arrays of strings
// (the driver's) and of variants, from element 0 and from element 1.
TEST_F(SimulatedInstrumentTest, MetadataPositionsFollowTheMatchingRules) {
    Bstr polarityLabel;
    driver().as<IQvlMSSetpoints>()->SetpointLabel(SetpointIndexes::eTunePolarity, &polarityLabel);
    Bstr experimentLabel;
    driver().as<IQvlMSActuals>()->ActualLabel(ActualIndexes::eExperIndex, &experimentLabel);
    Bstr methodPolarityLabel;
    driver().as<IQvlMSSetpoints>()->SetpointLabel(SetpointIndexes::ePolarity, &methodPolarityLabel);
    const std::string p = polarityLabel.str();
    const std::string m = "(S) " + methodPolarityLabel.str();
    const std::string x = "(A) " + experimentLabel.str();
    struct Case {
        std::vector<std::string> entries;
        int32_t experiment; // the entry found, from the first; -1: none, the position stays
        int32_t polarity;
    };
    const Case cases[] = {
        {{"a", p, "(S) " + p, x}, 3, 2},     // the label without "(S)" does not count
        {{"(S) " + p, x, "(S) " + p}, 1, 0}, // the search stops at two matches
        {{"nothing", "here"}, -1, -1},       // no match: positions as they were
        {{x, "(S) " + p + " extra"}, 0, 1},  // containing the label is enough
    };
    for (const VARTYPE type : {VT_VARIANT, VT_BSTR})
        for (const int32_t lower : {0, 1})
            for (const Case& c : cases) {
                SafeArray entries =
                    SafeArray::vector(type, static_cast<uint32_t>(c.entries.size()), lower);
                for (size_t i = 0; i < c.entries.size(); ++i)
                    if (type == VT_BSTR)
                        entries.data<Bstr>()[i] = Bstr(c.entries[i]);
                    else
                        entries.data<Variant>()[i] = Variant(c.entries[i].c_str());
                const auto expected = [&](int32_t entry, int32_t before) {
                    return entry < 0 ? before : lower + entry;
                };
                const int32_t experiment = expected(
                    c.experiment, SpectrumParserTestAccess::experimentIndexPosition(*parser_));
                const int32_t polarity =
                    expected(c.polarity, SpectrumParserTestAccess::polarityPosition(*parser_));
                SpectrumParserTestAccess::findMetadataPositions(*parser_,
                                                                Variant(std::move(entries)));
                EXPECT_EQ(SpectrumParserTestAccess::experimentIndexPosition(*parser_), experiment)
                    << type << " from " << lower << ", " << c.entries.size() << " entries";
                EXPECT_EQ(SpectrumParserTestAccess::polarityPosition(*parser_), polarity)
                    << type << " from " << lower << ", " << c.entries.size() << " entries";
            }
}

TEST_F(SimulatedInstrumentTest, FractionalIndexAtHalfNanosecondBins) {
    ASSERT_EQ(
        driver().putSetpoint(SetpointIndexes::eBinWidth,
                             Variant(int16_t{SamplingRateSetpoint::SamplingRateSetpoint_2GHz})),
        S_OK);
    EXPECT_DOUBLE_EQ(SpectrumParserTestAccess::indexToTime(*parser_, 100.5, 5000.0), 5050.25);
}

} // namespace

} // namespace spectrumRetrievalTest
