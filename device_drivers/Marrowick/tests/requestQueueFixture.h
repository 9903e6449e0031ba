// The fixture of the request, time-segment and run-control tests: one
// registered driver object on the fake method object and a Q-TOF model
// class. A test that reads the outgoing queue holds g_csGlobal meanwhile
// (recursive: the operations take it again on the same thread), so that
// the worker cannot take what the operations appended; one that calls the
// worker's run-ending operations plays the worker instead (playTheWorker).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/dataInstanceFixture.h"

using QueuedRequest = std::array<int32_t, 3>; // type, value, argument

inline constexpr QueuedRequest kPause{kParameterOutDDECommand, 0, 0};
inline constexpr QueuedRequest kContinue{kParameterOutDDECommand, 1, 0};
inline QueuedRequest segmentRequest(int32_t ts) {
    return {kParameterOutMethodChange, ts, 0};
}
inline QueuedRequest tableRequest(int32_t type, int32_t ts) {
    return {type, ts, ts};
}
inline QueuedRequest commandRequest(int32_t command, int32_t ts = 0) {
    return {kParameterOutCommand, ts, command};
}

class RequestQueueTest : public DataInstanceTest {
  protected:
    void SetUp() override {
        driver = &addDriver();
        ASSERT_EQ(driver->addResult(), S_OK);
        method = methodObjects.last();
        globalEnumMSInstumentType = 1;
        int32_t dde = 0; // the data-dependent settings mirror the method's one segment
        ASSERT_EQ(method->InsertDDESegment(0.0, &dde), S_OK);
    }
    // The method's value of the setpoint for the time segment (scan segment 0).
    void put(const char* name, int32_t ts, const Variant& value) {
        ASSERT_EQ(method->put_SetpointValue(method->indexOf(name), ts, 0, value), S_OK) << name;
    }
    void addSegments(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t ts = 0;
            int32_t dde = 0;
            ASSERT_EQ(method->InsertTimeSegment(1.0 + i, &ts), S_OK);
            ASSERT_EQ(method->InsertDDESegment(1.0 + i, &dde), S_OK);
        }
    }
    void walkTo(std::initializer_list<int32_t> states) {
        for (const int32_t state : states)
            ASSERT_TRUE(instance().UpdateRunStates(state)) << state;
    }
    std::vector<QueuedRequest> queue() { return instance().OutgoingRequests(); }
    // For the worker's own operations that end or move a run on (the run-time
    // check, the abort): they take the data files' lock before g_csGlobal, so
    // the test does not hold g_csGlobal across them; it stops the worker and
    // plays it, and the queue then keeps what they append.
    void playTheWorker() { instance().StopWorkerForTests(); }
    bool notReady(int32_t bit) {
        CriticalSectionLock lock(g_csGlobal);
        return instance().States().IsNotReady(bit);
    }
    // The messages of the first driver object's reports.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const RecordedReport& r : driver->reports())
            out.push_back(r.fields.message.str());
        return out;
    }

    FakeDriverObject* driver = nullptr;
    ComPtr<CFakeMethodObject> method;
};
