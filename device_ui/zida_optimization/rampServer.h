// The parameter ramp server: the class IRamper ("Ombrevil.IRamper", a local
// server) and the server object that runs it. The server has a thread of
// its own with its event loop in the host process; it starts with the first
// IRamper and ends when the last one is released and no ramp is left to run.
// Every call of a client (from any thread) runs on the server's thread; the
// one ramp module of the server (its ramp state, one ramp at a time) and its
// chart model live there too.
//
// RampParameter stores a deep copy of the request, arms a 5 ms one-shot
// timer on the server's thread and answers 0 at once; the ramp runs when the
// timer fires and ends with exactly one RampDone, posted to the thread that
// advised the sink (its executor), never waited for. CloseOptimize returns
// at once and ends the server 50 ms later, mid-ramp too, without a further
// RampDone: each object that is left tells its holder ServerEnded, its
// RampDone sinks are disconnected, and later calls on it answer
// RPC_E_DISCONNECTED. The host process stays. The client's declarations are
// in Ombrevil.h.
//
// A chart view is optional: a host with a user interface installs a
// presenter factory (RampServer::setChartPresenterFactory); without one only
// the chart model runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ombrevil.h"
#include "classRegistry.h"
#include "comPtr.h"
#include "comVariant.h"
#include "rampChartModel.h"
#include "rampState.h"
#include "tof_optimize.h"
#include "unknown.h"

// What a chart view is given: the user's actions, each posted to the
// server's thread (callable from any thread).
struct RampChartInput {
    std::function<void(double p, double q)> hotSpot;
    std::function<void()> accept;
    std::function<void()> abort;
    std::function<void()> close;
};

// A chart view: present() is called on the server's thread with the
// model's state after each change and must hand it to its own thread.
class RampChartPresenter {
  public:
    virtual ~RampChartPresenter() = default;
    virtual void present(const ChartSnapshot& snapshot) = 0;
};
using RampChartPresenterFactory =
    std::function<std::shared_ptr<RampChartPresenter>(RampChartInput input)>;

class RampServer {
  public:
    // Set before the first IRamper: the ramp module's instrument (default:
    // the globals object's driver) and the chart view (default: none).
    static void setGlobalsFactory(tof_optimize::GlobalsFactory factory);
    static void setChartPresenterFactory(RampChartPresenterFactory factory);
    // Whether a server thread runs; waits up to timeoutMs for it to end.
    static bool running();
    static bool waitUntilEnded(unsigned timeoutMs);

    // The running server with one more object, started when none runs.
    static std::shared_ptr<RampServer> acquire();
    void release();
    ~RampServer();

    // Runs work on the server's thread and answers its result (directly on
    // that thread); RPC_E_DISCONNECTED once the server has been cut off.
    HRESULT call(const std::function<HRESULT()>& work);
    // Queues a task on the server's thread; false once it takes none.
    bool post(std::function<void()> task);
    // Runs the task on the server's thread after the delay.
    void after(uint32_t milliseconds, std::function<void()> task);
    // Ends the server after the delay (CloseOptimize).
    void endAfter(uint32_t milliseconds);
    bool cutOff() const;

    // On the server's thread: the ramp module (null while it could not be
    // made, with the failure), and the ramps run one at a time.
    tof_optimize* engine();
    const VbError& engineFailure() const;
    // Runs start now, or once the ramp in progress has ended.
    void startRamp(std::function<void()> start);

    // The objects whose sinks go at a cut-off.
    void enrol(class CIRamper* object);
    void leave(class CIRamper* object);

    struct State;

  private:
    RampServer();
    std::shared_ptr<State> state_;
};

// The class factory's class (registered when the library loads).
const ClassInfo& ramperClassInfo();
