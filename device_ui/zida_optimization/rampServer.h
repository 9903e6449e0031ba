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
// event: the sinks are disconnected, and later calls on the objects that are
// left answer RPC_E_DISCONNECTED. The host process stays.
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

#include "QvlTskMTCalc.h"
#include "TOFGlobals.h"
#include "classRegistry.h"
#include "comPtr.h"
#include "comVariant.h"
#include "rampChartModel.h"
#include "rampState.h"
#include "tof_optimize.h"
#include "unknown.h"

inline constexpr CLSID CLSID_IRamper = makeGuid("{F4C71376-71BE-459B-B803-756EBDF38C75}");
inline constexpr const char* kProgId_IRamper = "Ombrevil.IRamper";

// The ramp request.
struct OPTIMIZE_PARAMETERS {
    static constexpr GUID identity = makeGuid("{E215B8DC-76DE-446E-A3C3-940E4811F50E}");
    ComPtr<IQvlTskMTCalc> massTimeDLL;
    std::vector<std::string> parameterNames;
    std::string groupParamTitle;
    double stepStart = 0.0;
    double stepEnd = 0.0;
    double stepSize = 0.0;
    double deltaMass = 0.0;
    double percentT = 0.0;
    int32_t settlingTime = 0;
    Variant massList;
    int32_t peakType = 0;
    int32_t ptsTosmooth = 0;
};

// Every argument is passed by reference.
struct _IRamper : IDispatch {
    static constexpr IID iid = makeGuid("{C9A37084-E891-4239-A222-FC8DFBD6FDCE}");
    virtual HRESULT CloseOptimize(Variant* result) = 0;
    virtual HRESULT CreateSetpointInternalNameArrayFromGroupParamName(
        Bstr* GroupParamName, std::vector<std::string>* paramNames) = 0;
    // *result: 0 when the ramp has been started, -1 when storing or starting failed.
    virtual HRESULT RampParameter(int32_t* clientType, OPTIMIZE_PARAMETERS* params,
                                  int32_t* result) = 0;
    virtual HRESULT IsSupportedGroupParam(Bstr* GroupParamName, bool* supported) = 0;
    // *result: 0 when both arrays were filled, -1 otherwise (arrays untouched).
    virtual HRESULT GetResultData(std::vector<OPTIMUM_POINT_LIST>* outOptimumData,
                                  RampArray2D<OPTIMUM_POINT_LIST>* raw, int32_t* result) = 0;
};

// The events; TestEvent is never raised.
struct __IRamper : IDispatch {
    static constexpr IID iid = makeGuid("{437E2311-EECE-491E-B96F-863D8B88675C}");
    virtual HRESULT TestEvent() = 0;
    virtual HRESULT RampDone(int32_t* result, Bstr* sErrorMessage) = 0;
};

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
