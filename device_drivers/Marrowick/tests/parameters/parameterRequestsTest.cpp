// The change requests: what each operation queues, in which order, with
// which not-ready bit, and what bad input leaves untouched.
#include "RecordingSignalBuffer.h"
#include "tests/requestQueueFixture.h"
#include "traceLibrary.h"

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

Variant intArray(std::initializer_list<int32_t> values) {
    SafeArray a = SafeArray::vector(VT_I4, static_cast<uint32_t>(values.size()));
    int32_t i = 0;
    for (const int32_t v : values)
        a.data<int32_t>()[i++] = v;
    return Variant(std::move(a));
}

Variant doubles(uint32_t count) {
    SafeArray a = SafeArray::vector(VT_R8, count);
    for (uint32_t i = 0; i < count; ++i)
        a.data<double>()[i] = 100.0 * (i + 1);
    return Variant(std::move(a));
}

Variant table(uint32_t rows, uint32_t columns) {
    return Variant(SafeArray(VT_R8, {{rows, 0}, {columns, 0}}));
}

} // namespace

using ParameterRequestsTest = RequestQueueTest;

TEST_F(ParameterRequestsTest, AQTofSegmentInAutoMSMSIsWrappedInPausesAndEndsWithAContinue) {
    put("MSMSMode", 0, Variant(int16_t{2}));
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().NewTimeSegment(0), S_OK);
    const std::vector<QueuedRequest> expected{
        kPause,   tableRequest(kParameterOutLens2RF, 0),
        kPause,   tableRequest(kParameterOutLens2DC, 0),
        kPause,   tableRequest(kParameterOutIsolationWidths, 0),
        kPause,   segmentRequest(0),
        kContinue};
    EXPECT_EQ(queue(), expected);
    EXPECT_TRUE(notReady(kNotReadyParameters));
}

TEST_F(ParameterRequestsTest, ATofSegmentIsQueuedAlone) {
    globalEnumMSInstumentType = 0;
    put("MSMSMode", 0, Variant(int16_t{2}));
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().NewTimeSegment(0), S_OK);
    EXPECT_EQ(queue(), std::vector<QueuedRequest>{segmentRequest(0)});
    EXPECT_EQ(instance().UpdateAtomDDECmd(0), S_OK);
    EXPECT_EQ(instance().UpdateAtomDDESegmentToKeelboard(0), S_OK);
    EXPECT_EQ(queue().size(), 1u);
}

TEST_F(ParameterRequestsTest, NoPauseIsQueuedWhileTheLastOneSentWasAPause) {
    TraceCapture trace("all");
    CriticalSectionLock workerHeld(g_csGlobal);
    instance().SetDDEPaused(true);
    EXPECT_EQ(instance().UpdateAtomDDECmd(0), S_OK);
    EXPECT_EQ(instance().UpdateAtomDDECmd(0), S_OK);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(occurrences(trace.text(), "DDE Engine is paused!"), 2u);
    // A change then queues only its table and segment; MS mode 0 adds no continue.
    ASSERT_EQ(instance().UpdateAtomIsolationWidthToKeelboard(0), S_OK);
    ASSERT_EQ(instance().UpdateAtomTimeSegmentToKeelboard(0), S_OK);
    EXPECT_EQ(queue(), (std::vector<QueuedRequest>{tableRequest(kParameterOutIsolationWidths, 0),
                                                   segmentRequest(0)}));
}

TEST_F(ParameterRequestsTest, AnIndexValueChangeCarriesItsValueAndSetsTheParametersBit) {
    put("MSMSMode", 1, Variant(int16_t{1}));
    addSegments(1);
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().UpdateAtomIndexValueToKeelboard(-1, 1, -1, 0.0), S_OK);
    EXPECT_EQ(queue(),
              (std::vector<QueuedRequest>{kPause, {kParameterOutSegment0, 1, -1}, kContinue}));
    EXPECT_TRUE(notReady(kNotReadyParameters));
}

TEST_F(ParameterRequestsTest, ASecondTuneProfileBeforeTheReplyIsDenied) {
    CriticalSectionLock workerHeld(g_csGlobal);
    EXPECT_EQ(instance().SendTuneProfile(100.0, 20, 0.1, 4, 0, 90.0, 130.0), S_OK);
    EXPECT_EQ(instance().SendTuneProfile(100.0, 20, 0.1, 4, 0, 90.0, 130.0), E_ACCESSDENIED);
    EXPECT_EQ(queue(), (std::vector<QueuedRequest>{{kParameterOutTuneProfile, 0, 0}}));
    EXPECT_TRUE(notReady(kNotReadyTuneProfile));
    EXPECT_TRUE(instance().TuneProfilePending());
}

TEST_F(ParameterRequestsTest, LinkedElementsAreCheckedBeforeAnythingIsQueued) {
    walkTo({kTofConnecting, kTofReady});
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(
        instance().SendLinkedElements(22, 1, intArray({225, 321, 22}), doubles(4), table(3, 4)),
        S_OK);
    const std::vector<QueuedRequest> before = queue();
    ASSERT_EQ(before, (std::vector<QueuedRequest>{{kParameterOutLinkedElements, 22, 0}}));
    struct Case {
        const char* what;
        int32_t element;
        int32_t width;
        Variant ids;
        Variant controls;
        Variant linked;
    };
    const Case cases[] = {
        {"four ids for three rows", 22, 1, intArray({1, 2, 3, 4}), doubles(4), table(3, 4)},
        {"three columns for four values", 22, 1, intArray({1, 2, 3}), doubles(4), table(3, 3)},
        {"element above 344", 345, 1, intArray({1, 2, 3}), doubles(4), table(3, 4)},
        {"negative element", -1, 1, intArray({1, 2, 3}), doubles(4), table(3, 4)},
        {"width 4", 22, 4, intArray({1, 2, 3}), doubles(4), table(3, 4)},
        {"negative width", 22, -1, intArray({1, 2, 3}), doubles(4), table(3, 4)},
        {"ids as doubles", 22, 1, doubles(3), doubles(4), table(3, 4)},
        {"controls as ints", 22, 1, intArray({1, 2, 3}), intArray({1, 2, 3, 4}), table(3, 4)},
        {"one-dimensional values", 22, 1, intArray({1, 2, 3}), doubles(4), doubles(12)},
        {"scalar values", 22, 1, intArray({1, 2, 3}), doubles(4), Variant(1.0)},
        {"two-dimensional ids", 22, 1, table(3, 1), doubles(4), table(3, 4)},
        {"empty ids", 22, 1, Variant(), doubles(4), table(3, 4)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(instance().SendLinkedElements(c.element, c.width, c.ids, c.controls, c.linked),
                  E_INVALIDARG)
            << c.what;
        EXPECT_EQ(queue(), before) << c.what;
    }
}

TEST_F(ParameterRequestsTest, LinkedElementsOutsideTheReadyStateAreDenied) {
    walkTo({kTofConnecting, kTofStandby});
    EXPECT_EQ(instance().SendLinkedElements(22, 1, intArray({1}), doubles(1), table(1, 1)),
              E_ACCESSDENIED);
    EXPECT_EQ(instance().OutgoingCount(), 0u);
}

TEST_F(ParameterRequestsTest, CommandsTakeTheCurrentSegmentAndNoNotReadyBit) {
    instance().SetCurrentTimeSegment(2);
    CriticalSectionLock workerHeld(g_csGlobal);
    ASSERT_EQ(instance().UpdateControlAtomToKeelboard(3), S_OK);
    ASSERT_EQ(instance().MaskPullerOffset(VARIANT_TRUE), S_OK);
    ASSERT_EQ(instance().MaskPullerOffset(VARIANT_FALSE), S_OK);
    EXPECT_EQ(queue(), (std::vector<QueuedRequest>{commandRequest(3, 2), commandRequest(12, 2),
                                                   commandRequest(13, 2)}));
    EXPECT_FALSE(notReady(kNotReadyParameters));
}

TEST_F(ParameterRequestsTest, ANewMethodReadsTheStopTimeAndRefreshesEveryChromatogram) {
    put("StopMode", 0, Variant(int16_t{0}));
    put("StopTime", 0, Variant(2.5));
    ASSERT_EQ(instance().UpdateNewMethod(), S_OK); // no signal buffer: the stop time only
    EXPECT_DOUBLE_EQ(instance().StopTimeMs(), 150000.0);
    auto record = std::make_shared<CallRecord>();
    instance().SetSignalBuffer(std::make_unique<RecordingSignalBuffer>(record));
    ASSERT_EQ(instance().UpdateNewMethod(), S_OK);
    instance().WakeWorker(); // the new method does not wake it; its next pass takes the entry
    EXPECT_TRUE(eventually([&] { return record->count("UpdateAllChromatograms") == 1; }));
}

TEST_F(ParameterRequestsTest, AnUnreadableMSMSModeIsReturnedWithTheSegmentStillQueued) {
    method->failSetpoint(45, "MSMSMode", E_FAIL);
    CriticalSectionLock workerHeld(g_csGlobal);
    EXPECT_EQ(instance().UpdateAtomTimeSegmentToKeelboard(0), E_FAIL);
    EXPECT_EQ(queue(), (std::vector<QueuedRequest>{kPause, segmentRequest(0)}));
    EXPECT_TRUE(notReady(kNotReadyParameters));
}
