// The driver facade of the tuning object (see clsDEZIDEFacade.h).
#include "tuning/clsDEZIDEFacade.h"

#include "classRegistry.h"
#include "trace.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;

namespace {

constexpr const char* kNotReadyLocation = "ACTUAL.NDR[NRDYSTATE]";

} // namespace

clsDEZIDEFacade::clsDEZIDEFacade() {
    TraceObj trace;
    trace.TR_ENTRY(9, "clsDEZIDEFacade.Class_Initialize");
    try {
        vbCheck(createInstance(CLSID_clsTOFGlobals, globals_));
        vbCheck(globals_->Init());
        vbCheck(createInstance(CLSID_TuneGlobals, tune_));
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
    }
}

Variant clsDEZIDEFacade::GetActual(const std::string& ActualAsString) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetActual");
    try {
        if (ActualAsString == "NRDYSTATE" || ActualAsString == "RUNSTATE") {
            ComPtr<IBrolDataAccess> cda;
            vbCheck(required(globals_).get_ICDA(cda.put()));
            Variant value;
            vbCheck(required(cda).Get(
                Bstr(ActualAsString == "NRDYSTATE" ? kNotReadyLocation : kRunStateLocation), 0,
                &value));
            return value;
        }
        ComPtr<IQvlMSActuals> actuals;
        vbCheck(required(globals_).get_IActuals(actuals.put()));
        int32_t index = 0;
        vbCheck(required(actuals).ActualIndex(Bstr(ActualAsString), &index));
        Variant value;
        vbCheck(actuals->ActualValue(index, &value));
        return value;
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        return Variant();
    }
}

Variant clsDEZIDEFacade::GetSetpoint(const std::string& SetpointInternalName) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSetpoint");
    try {
        ComPtr<IQvlMSSetpoints> setpoints;
        vbCheck(required(globals_).get_ISetpoints(setpoints.put()));
        int32_t index = 0;
        vbCheck(required(setpoints).SetpointIndex(Bstr(SetpointInternalName), &index));
        return setpointValue(setpoints, tune_, index);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        return Variant();
    }
}
