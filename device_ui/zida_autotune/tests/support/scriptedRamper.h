// A scripted ramp server for the autotune server's tests: the class
// registered under CLSID_IRamper while a ScriptedRampServer lives (the
// registry's newest registration wins), each object answering in the thread
// that calls it. RampParameter records the request and answers at once; the
// ramp's RampDone is posted to the calling thread's executor, so the
// caller's wait delivers it. By default a ramp answers from the scripted
// instrument's response at the requested points (every setpoint at its
// driver value, the ramped ones at the point's value; a group's members at
// their value at the start plus the offset): one series per mass, a
// geometric-mean series for two or more masses, product, height and
// resolution for a ResxHeight ramp (the product over 1000, as the ramp server
// has it); the optimum is the first point of the
// highest response of the deciding series (the geometric mean when there is
// one), as the ramp server chooses it, and the ramped setpoints are left at
// the last point. A queued pass replaces the default: a chosen optimum, a
// status, a start that fails (-1, no event), a ramp that never ends, or a
// server that dies (its sinks go, every later call answers
// RPC_E_DISCONNECTED).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autotuneTestSupport.h"
#include "rampServer.h"

struct ScriptedPass {
    enum class Kind { Answer, StartFails, Hang, Die };
    Kind kind = Kind::Answer;
    int32_t status = 0; // the RampDone result of an Answer
    std::string message = "Ramp Completed Successfully";
    std::optional<float> optimum; // the chosen value (a group's offset) in place of the best
    std::optional<int32_t> optimumY;
    bool resultDataFails = false; // GetResultData answers -1
    std::function<void()> during; // runs as the request is taken
};

struct ScriptedRampRequest {
    int32_t clientType = 0;
    std::vector<std::string> parameterNames;
    std::string groupParamTitle;
    double stepStart = 0.0;
    double stepEnd = 0.0;
    double stepSize = 0.0;
    double deltaMass = 0.0;
    double percentT = 0.0;
    int32_t settlingTime = 0;
    std::vector<double> masses;
    int32_t peakType = 0;
    int32_t ptsTosmooth = 0;
    bool massTimeObject = false;
    std::vector<double> startValues; // the ramped setpoints' values as the request came
};

class ScriptedRampServer {
  public:
    // `response`: the instrument's per-peak response (as given to
    // setPeakAbundance), scaled by `height` counts.
    ScriptedRampServer(SimulatedDriver& driver, PeakResponse response, double height = 100000.0);
    ~ScriptedRampServer();
    ScriptedRampServer(const ScriptedRampServer&) = delete;
    ScriptedRampServer& operator=(const ScriptedRampServer&) = delete;

    struct State;
    void queue(ScriptedPass pass);
    void setGroup(const std::string& group, std::vector<std::string> members);
    // The resolution of a point (ResxHeight, Resolution ramps): default 10,000.
    // A Resolution ramp's series are it times each mass's response, unless
    // `alone`: then the resolution itself.
    void setResolution(std::function<double(const AcquisitionSettings&)> resolution,
                       bool alone = false);
    // The baseline of a point (baseLine ramps), summed counts: default the
    // response at the ramp's mass, as for a height.
    void setBaseline(std::function<double(const AcquisitionSettings&)> baseline);
    // Each series smoothed before the optimum is chosen, as the ramp server
    // smooths three points a ramp of four or more (the inner points the mean
    // of themselves and their neighbours): off by default.
    void setSmoothing(bool on);
    void setAllowNegativeSteps(bool allow);
    std::vector<ScriptedRampRequest> requests() const;
    // The setpoints of the newest request (the ramp being answered while a
    // response is asked for); empty before the first.
    std::vector<std::string> rampedNow() const;
    int objectsMade() const;
    int objectsAlive() const;

  private:
    std::shared_ptr<State> state_;
    std::optional<ScopedClassRegistration> registration_;
};
