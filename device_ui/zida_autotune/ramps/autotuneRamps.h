// What the ramp procedures share: the ramp server's class and request
// (rampServer.h), the sink through which its RampDone reaches the tuning
// object, the connection of one ramp, and small helpers (single-precision
// texts, rounding to 2 decimals, the elements of arrays with error 9,
// setpoints by name and by index through the tune library, autotune limit
// values); the x values of a point are the ramp server's xValues
// (rampState.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comObject.h"
#include "connectionPoint.h"
#include "rampServer.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

namespace kestrune {

// The setpoints the ramp procedures name (SetpointIndexes).
inline constexpr int32_t kHexDC = 50;
inline constexpr int32_t kIonFocus = 54;
inline constexpr int32_t kSlitLeft = 58;
inline constexpr int32_t kSlitRight = 59;
inline constexpr int32_t kAccFocus = 62;
inline constexpr int32_t kMidMirror = 66;
inline constexpr int32_t kLens2 = 70;
inline constexpr int32_t kPreAmpOffset = 74;
inline constexpr int32_t kLens1 = 77;
inline constexpr int32_t kQuadAMU = 83;
inline constexpr int32_t kLens2RFV = 90;
inline constexpr int32_t kLens2RFPhase = 91;
inline constexpr int32_t kHexRF = 92;
inline constexpr int32_t kPullerOffset = 65;
inline constexpr int32_t kQDC2 = 57;

// The value that reads a setpoint through the tune library's writer
// without writing it, and the floor below which a trade-off's choice fails.
inline constexpr double kReadOnlySetpointValue = -999999.0;
inline constexpr double kTradeoffFloor = -10000.0;

// How often a ramp's wait looks at the abort flag and the ramp server (ms, scaled).
inline constexpr uint32_t kRampPollMs = 100;
inline constexpr const char* kInsufficientAbundanceText =
    "No valid optimum found in ramp (abundances were all too low).";

// A Single as the language writes it (up to 7 significant digits).
std::string single(float value);
// A double rounded to 2 decimals, halves to the even neighbour.
double round2(double value);

// An element of a zero-based array, or error 9.
template <class V>
decltype(auto) element9(V&& values, size_t index) {
    if (index >= values.size())
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    return values[index];
}

double limitValue(const ComPtr<_clsTuneParamsXML>& params, const std::string& group,
                  const std::string& name, bool reopen = false);
double setpointByName(const ComPtr<_TuneGlobals>& tune, const std::string& name);
void setSetpointByName(const ComPtr<_TuneGlobals>& tune, const std::string& name, double value);
double setpointByIdx(const ComPtr<_TuneGlobals>& tune, int32_t index);
void setSetpointByIdx(const ComPtr<_TuneGlobals>& tune, int32_t index, double value);
ComPtr<IQvlMSSetpoints> setpointsOf(const ComPtr<_clsTOFGlobals>& globals);
// +1 in positive polarity (eTunePolarity 0), else -1.
double polaritySign(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune);
// The driver's current mass-time object of the tune polarity.
ComPtr<IQvlTskMTCalc> currentMassTimeObject(const ComPtr<_clsTOFGlobals>& globals,
                                            const ComPtr<IQvlMSSetpoints>& setpoints,
                                            const ComPtr<_TuneGlobals>& tune);

// The resolution procedures' setpoint write (delta 0, no wait time; the
// read-back), wait and error trace ("<procedure>.Error[n]: text").
double writeSetpoint(const ComPtr<_TuneGlobals>& tune, int32_t index, double value, bool wait);
void waitTuneSeconds(const ComPtr<_TuneGlobals>& tune, double seconds);
std::string procedureErrorLine(const std::string& procedure, const VbError& e);

} // namespace kestrune

// The tuning object's sink on a ramp server object; cut loose (owner null)
// when the pass ends, so that a late event finds nobody.
class RampDoneSink : public ComObjectRoot, public __IRamper {
  public:
    using Interfaces = ComInterfaces<ComInterface<__IRamper>, ComInterface<IDispatch, __IRamper>>;
    explicit RampDoneSink(CTuningAlgorithms* owner) : owner_(owner) {}
    HRESULT TestEvent() override { return S_OK; }
    HRESULT RampDone(int32_t* result, Bstr* sErrorMessage) override;
    void cutLoose() { owner_ = nullptr; }

  private:
    CTuningAlgorithms* owner_;
};

struct RampConnection {
    ComPtr<_IRamper> ramper;
    ComPtr<RampDoneSink> sink;
    ComPtr<IConnectionPoint> point;
    uint32_t cookie = 0;
};
