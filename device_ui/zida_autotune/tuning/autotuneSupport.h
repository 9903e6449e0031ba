// Small helpers of the autotune server: the library objects' calls with
// their errors raised as VbError, the preference tests ("Yes" exactly,
// the file reloaded first only when asked), setpoint access at the tune globals' current
// time and scan segment, arrays of doubles, and the error texts of traces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrolNotify.h"
#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "comVariant.h"
#include "safeArray.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace kestrune {

// The setpoints the server itself reads and writes (SetpointIndexes).
inline constexpr int32_t kOctDC1 = 51;
inline constexpr int32_t kScint = 69;
inline constexpr int32_t kSprayChamberType = 117;
inline constexpr int32_t kTunePolarity = 119;
inline constexpr int32_t kCollisionEnergy = 148;
inline constexpr const char* kRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";

// An interface the caller needs: error 91 (object variable not set) when it is empty.
template <class I>
I& required(const ComPtr<I>& p) {
    if (!p)
        throw VbError(91, "Object variable or With block variable not set");
    return *p;
}

std::string preference(const ComPtr<_clsTunePrefsXML>& prefs, const std::string& name,
                       bool reopen = false);
bool preferenceIsYes(const ComPtr<_clsTunePrefsXML>& prefs, const std::string& name,
                     bool reopen = false);

int32_t currentTimeSegment(const ComPtr<_TuneGlobals>& tune);
int32_t currentScanSegment(const ComPtr<_TuneGlobals>& tune);
Variant setpointValue(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                      int32_t index);
double setpointDouble(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                      int32_t index);
void putSetpoint(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                 int32_t index, const Variant& value);

Variant doubleArray(const std::vector<double>& values);
// Entry `at` of a table setpoint's value (an array by the transient length)
// as a double (error 13 for anything but a one-dimensional array).
double tableEntry(const Variant& table, int32_t at);
// Every element of a one-dimensional array variant as a double, from its
// lower bound (error 13 for anything else).
std::vector<double> doublesOf(const Variant& array);

// The bound of the server's waits for a ready instrument:
// KESTRUNE_READY_WAIT_SECONDS (default 300; read at each call), a limit of
// the tune clock, not scaled.
inline constexpr const char* kReadyWaitSetting = "KESTRUNE_READY_WAIT_SECONDS";
uint64_t readyWaitLimitMs();

// "Error[" number "]: " description.
std::string errorLine(const VbError& e);
std::string num(double value); // the language's CStr
std::string num(int32_t value);

// The tune status that reports a failed ramp's result or a tune's error
// number: the ramp server's refusal of a request (its InvalidArgument, -2)
// has the number of the tune's instrument-fault status, and a client would
// take it for a fault and put its own text in place of the server's reason;
// it is reported as an unexpected error (-1), which keeps the reason, as is
// a run-time error's number (above 1, which would read as a progress
// status); an instrument fault (-9, a lost link included) is the tune's -2.
int32_t tuneStatusOfRampFailure(int32_t number);
// The text of a failed ramp's report: the ramp server's reason, or what is
// known when it gave none.
std::string rampFailureText(int32_t result, const std::string& reason);
// The instrument's fault (a lost link included) active behind an abort: the
// ramp server raises the tune's abort flag itself when it meets one, so a
// tune or a ramp that ends aborted then ends with that fault (its -9 and
// text). Empty when no fault is active or the globals cannot tell.
std::optional<VbError> faultBehindAbort(const ComPtr<_clsTOFGlobals>& globals);

} // namespace kestrune
