// An instrument for the system engine under test, on the test's own thread:
// the engine's start sequence and atoms are run directly, and every bus atom
// it puts on the SYSTEM queue's pop side is carried out on the emulated
// instrument's register memory and answered as the acquisition board does.
// Time-dependent steps are reached by moving the record's times back: the
// server's clock is held, so that no step is reached by the machine's own
// pauses; the engine's own waits (the identity memory's byte pauses) run at
// the fast scale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "busRegisters.h"
#include "instrumentPresets.h"
#include "instrumentState.h"
#include "traceMark.h"
#include "waitScale.h"

struct atomQStruct;
using Words = std::vector<uint32_t>;

class EngineHarness {
  public:
    explicit EngineHarness(BusPreset preset = BusPreset::healthy,
                           const InstrumentModelConfig& instrument = {});
    ~EngineHarness();
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    instrumentStateType& state() { return g_InstrumentState; }
    atomQStruct* queue() { return systemQ_; }
    BusRegisterMemory& bus() { return bus_; }
    const std::string& base() const { return base_; }

    // The engine's start sequence, then what it sent is answered.
    void start();
    // One atom to the engine (which takes it), then the answers.
    void serve(uint32_t* atom);
    void tick();                    // the ticker's atom (ulSrc 9, command 5)
    void command(uint32_t command); // a client's command atom (801)
    void apgStatus(uint32_t code);  // the board's APG status (931)
    void ticks(int n);
    // Ticks until the published run state is `runState`, at most `limit` ticks.
    bool tickUntilRunState(int runState, int limit = 40);
    // Carries out and answers what the engine has sent until it sends nothing.
    void settle();
    // Stops answering bus atoms (they are kept, unanswered) or starts again.
    void setAnswering(bool on) { answering_ = on; }
    // Answers the atoms held while answering was off, except those to the
    // identity memory (lost on the bus), and answering goes on.
    void answerHeldButIdentityMemory();

    // Every atom the engine put on the pop side since the last clear, as sent.
    const std::vector<Words>& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }
    // Values written to a bus address by the sent atoms, in order.
    std::vector<uint32_t> writesTo(uint32_t address) const;
    // Sent bus atoms whose first operation carries `tag`.
    int sentWithTag(uint32_t tag) const;

  private:
    uint32_t* answer(uint32_t* atom); // the board's reply, or none
    ScopedWaitScale waits_{kFastWaits};
    ScopedHeldClock clock_;
    std::string base_;
    atomQStruct* systemQ_ = nullptr;
    BusRegisterMemory bus_;
    std::vector<Words> sent_;
    std::vector<uint32_t*> unanswered_;
    bool answering_ = true;
};

// A bus-write reply of the given operations (the board's answer), ulSrc 9.
uint32_t* makeBusReply(const std::vector<xActionType>& ops);
// The next atom on a queue's push side, or none (never waits).
uint32_t* takePushed(atomQStruct* queue);
// Published fault bit `n`.
bool publishedFault(int n);
