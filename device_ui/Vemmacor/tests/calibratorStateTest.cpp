// The acquisition setpoints a calibration saves and restores, and the switch
// to the high-gain channel, against a recording method object in place of
// the driver's setpoint interface: the order and values of every read and
// write, and the cases in which nothing is written.
#include <gtest/gtest.h>

#include "FakeMethodObject.h"
#include "calibratorTestSupport.h"

namespace {

class CalibratorStateTest : public CalibratorTest {
  protected:
    CalibratorStateTest() { access().useSetpoints(setpoints()); }

    IQvlMSSetpoints* setpoints() { return static_cast<IQvlMSSetpoints*>(method_.get()); }
    void put(int32_t index, const Variant& value) {
        ASSERT_EQ(setpoints()->put_SetpointValue(index, 0, 0, value), S_OK);
    }
    double value(int32_t index) {
        Variant v;
        EXPECT_EQ(setpoints()->get_SetpointValue(index, 0, 0, &v), S_OK);
        return CDbl(v).value();
    }
    void mark() { from_ = method_->calls().size(); }
    // Setpoint reads ("get 128") and writes ("put 18") since the mark.
    std::vector<std::string> traffic() const {
        std::vector<std::string> out;
        const std::vector<std::string> calls = method_->calls();
        for (size_t i = from_; i < calls.size(); ++i) {
            const std::string& c = calls[i];
            for (const auto& [slot, word] : {std::pair{"IQvlMSSetpoints.45(", "get "},
                                             std::pair{"IQvlMSSetpoints.46(", "put "}})
                if (c.rfind(slot, 0) == 0)
                    out.push_back(word + c.substr(std::string(slot).size(),
                                                  c.find(',') - std::string(slot).size()));
        }
        return out;
    }
    void setState(int16_t lenOfTrans, int16_t rate, bool highRes, int16_t gain) {
        put(SetpointIndexes::eenumLenOfTrans, Variant(lenOfTrans));
        put(SetpointIndexes::eBinWidth, Variant(rate));
        put(SetpointIndexes::ePeakPicking, Variant::fromBool(highRes));
        put(SetpointIndexes::eGainChannelSelect, Variant(gain));
    }

    ComPtr<CFakeMethodObject> method_ = makeComObject<CFakeMethodObject>();
    size_t from_ = 0;
};

TEST_F(CalibratorStateTest, SaveReadsFourSetpointsAndRestoreWritesThemBackInItsOwnOrder) {
    setState(2, 3, true, 2);
    mark();
    access().storeState();
    EXPECT_EQ(traffic(), (std::vector<std::string>{"get 128", "get 18", "get 150", "get 149"}));

    // Changed meanwhile; the restore writes all four, each with the saved value.
    setState(0, 1, false, 0);
    mark();
    TraceMark trace;
    access().restoreState();
    EXPECT_EQ(traffic(), (std::vector<std::string>{"put 18", "put 150", "put 149", "put 128"}));
    EXPECT_EQ(value(SetpointIndexes::eenumLenOfTrans), 2);
    EXPECT_EQ(value(SetpointIndexes::eBinWidth), 3);
    EXPECT_EQ(value(SetpointIndexes::ePeakPicking), -1); // True
    EXPECT_EQ(value(SetpointIndexes::eGainChannelSelect), 2);
    EXPECT_EQ(trace.count("Restoring Instrument state [SampleRate, HighResEnabled, "
                          "GainChannelSelect] = [3, True, 2]"),
              1u);
}

TEST_F(CalibratorStateTest, HighGainReplacesDualGainOnlyAt2GHzWithTheCollection) {
    struct Case {
        int16_t rate;
        bool collectionUsed;
        int16_t gainDuring;
    };
    // 2 GHz is sampling-rate setpoint 2; 3 is dual gain, 1 high gain.
    const Case cases[] = {{2, true, 1}, {1, true, 3}, {3, true, 3}, {2, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.collectionUsed ? " with" : " without"));
        setState(1, c.rate, false, 3);
        access().storeState();
        mark();
        access().ensureState(!c.collectionUsed);
        EXPECT_EQ(value(SetpointIndexes::eGainChannelSelect), c.gainDuring);
        const std::vector<std::string> written = traffic();
        EXPECT_EQ(std::count(written.begin(), written.end(), "put 149"), c.gainDuring == 1 ? 1 : 0);
        access().restoreState();
        EXPECT_EQ(value(SetpointIndexes::eGainChannelSelect), 3);
        EXPECT_EQ(value(SetpointIndexes::eBinWidth), c.rate);
    }
}

TEST_F(CalibratorStateTest, AFailedWriteIsTracedAndPassedOnWithItsNumber) {
    setState(1, 2, false, 3);
    access().storeState();
    method_->failSetpoint(46, "HighResolutionEnabled", E_ACCESSDENIED);
    TraceMark trace;
    try {
        access().restoreState();
        FAIL() << "the restore succeeded";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), vbErrorNumber(E_ACCESSDENIED));
        EXPECT_EQ(trace.count("error[" + std::to_string(e.number()) +
                              "] in RestorePreAutotuneInstrumentState(): "),
                  1u);
    }
}

} // namespace
