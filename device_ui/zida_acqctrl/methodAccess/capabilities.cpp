// The capability routines over the driver's setpoints and the framework's
// system information and instrument manager. Caches live in the calling
// thread's EditorThreadState.
#include "methodAccess/capabilities.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "QvlTskMTCalc.h"
#include "SystemInfo.h"
#include "classRegistry.h"
#include "methodAccess/slotTable.h"
#include "shell/editorErrors.h"
#include "trace.h"
#include "vbcompat.h"

namespace {

constexpr double kPolaritySwitchSeconds = 0.005;
constexpr double kPerTransientOverheadPerPoint = 1.3e-7; // 1 GHz platforms, seconds
constexpr int32_t kCorvaneTransientsPerTx = 4095;

void check(HRESULT hr) {
    vbCheck(hr);
}

int16_t samplingCode(EditorThreadState& state, int32_t ts, int32_t ss) {
    return must(CInt(setpointBySlot(state, kSlot_SaveDelta, ts, ss)));
}

// The transients slot of the sampling rate of segment 0, experiment 0.
int32_t transientsSlot(EditorThreadState& state, const std::array<int32_t, 3>& slots) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "GetNumTransSPForCurrentSamplingRate");
    int16_t code = samplingCode(state, 0, 0);
    if (code < 1 || code > 3) {
        trace.TR_PRINT("Error: invalid Sample Rate; defaulting to 1GHz");
        code = 1;
    }
    return state.ParmIntNameArray[slots[code - 1]];
}

int32_t setpointIndexByName(EditorThreadState& state, const char* name) {
    int32_t index = -1;
    check(required(state.g_QvlMSSetpoints).SetpointIndex(Bstr(name), &index));
    return index;
}

Variant currentValueByName(EditorThreadState& state, const char* name) {
    Variant value;
    check(required(state.g_QvlMSSetpoints)
              .get_SetpointValue(setpointIndexByName(state, name), state.g_CurrentTimeSegment,
                                 state.g_CurrentScanSegment, &value));
    return value;
}

double divide(double numerator, double denominator) {
    if (denominator == 0.0)
        throw VbError(kVbErrorDivisionByZero, "Division by zero");
    return numerator / denominator;
}

// What both scan-rate routines work out first.
struct ScanQuantities {
    bool corvane = false;
    double pol = 0.0;
    double width = 0.0;
    double points = 0.0;
    double rangePoints = 0.0;
    double settle = 0.0;
    double overhead = 0.0;
};

ScanQuantities scanQuantities(EditorThreadState& state, double low, double high,
                              bool polaritySwitching, const TraceObj& trace) {
    ScanQuantities q;
    q.corvane = ThisIsAnCorvaneInstrument(state);
    q.pol = polaritySwitching ? kPolaritySwitchSeconds : 0.0;
    q.width = GetBinWidthInSecondsAsDouble(state);
    q.points = GetNumPointsForSamplingRate(state, q.corvane);
    q.rangePoints = (low > 1 && high > 2 && high > low)
                        ? GetNumPointsInMassRange(state, low, high, q.width)
                        : q.points;
    trace.TR_PRINT("dNumPoints = " + CStr(q.points) + ", realNumPoints = " + CStr(q.rangePoints));
    const double a = q.rangePoints * 2e-8;
    const double b = q.rangePoints * 1.5e-8;
    const double c = q.rangePoints * 0.5 * 2e-9;
    ViewContext view = ViewContext_Acquisition;
    check(required(state.g_QvlMSCtl).get_ViewContext(&view));
    const bool fast =
        must(CBool(setpointBySlot(state, view == ViewContext_Tune ? kSlot_FastPolarityTuneEnabled
                                                                  : kSlot_FastPolarityEnabled)));
    if (fast && CachedMSOptionSupported(state, "Polarity (scan)"))
        q.settle = must(CDbl(setpointBySlot(state, kSlot_FastPolSwDel))) / 1000.0;
    q.overhead = (ThisIsAHalvikTOF(state) || ThisIsAQTOF(state)) ? a + b + c : a + c;
    return q;
}

void traceCorvane(const TraceObj& trace, double hold, double tx) {
    trace.TR_PRINT("dAcqHoldOffDelayTimeInSeconds, dTXTimeMultiplierForCorvaneInSeconds = " +
                   CStr(hold) + "," + CStr(tx));
}

} // namespace

Variant setpointBySlot(EditorThreadState& state, int32_t slot, int32_t ts, int32_t ss) {
    Variant value;
    check(required(state.g_QvlMSSetpoints)
              .get_SetpointValue(state.ParmIntNameArray.at(slot), ts, ss, &value));
    return value;
}

Variant setpointBySlot(EditorThreadState& state, int32_t slot) {
    return setpointBySlot(state, slot, state.g_CurrentTimeSegment, state.g_CurrentScanSegment);
}

int32_t GetNumTransSPForCurrentSamplingRate(EditorThreadState& state) {
    return transientsSlot(state, {kSlot_numTrans, kSlot_numTrans2GHz, kSlot_numTrans4GHz});
}
int32_t GetNumTransTargetSPForCurrentSamplingRate(EditorThreadState& state) {
    return transientsSlot(
        state, {kSlot_numTransTarget, kSlot_numTransTarget2GHz, kSlot_numTransTarget4GHz});
}
int32_t GetNumTransTargetIonSPForCurrentSamplingRate(EditorThreadState& state) {
    return transientsSlot(
        state, {kSlot_numTransTargetIon, kSlot_numTransTargetIon2GHz, kSlot_numTransTargetIon4GHz});
}
int32_t GetNumTransSurveySPForCurrentSamplingRate(EditorThreadState& state) {
    return transientsSlot(
        state, {kSlot_numTransSurvey, kSlot_numTransSurvey2GHz, kSlot_numTransSurvey4GHz});
}
int32_t GetNumTransIonSPForCurrentSamplingRate(EditorThreadState& state) {
    return transientsSlot(state, {kSlot_numTransIon, kSlot_numTransIon2GHz, kSlot_numTransIon4GHz});
}

Variant GetInstrumentType() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "GetInstrumentType");
    try {
        ComPtr<IBrolSystemInfo> info;
        check(createInstance(CLSID_SystemInfo, info, CLSCTX_INPROC_SERVER));
        Bstr type;
        check(info->GetItem(kSystemInfoInstrumentType, &type));
        return Variant(type);
    } catch (const VbError& e) {
        trace.TR_PRINT("Err.Description = " + e.description());
        return Variant();
    }
}

namespace {
const std::string& instrumentType(EditorThreadState& state) {
    if (state.instrumentType.empty()) {
        const Variant type = GetInstrumentType();
        if (type.vt() == VT_BSTR)
            state.instrumentType = type.bstrVal().str();
    }
    return state.instrumentType;
}
} // namespace

bool ThisIsAQTOF(EditorThreadState& state) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "ThisIsAQTOF");
    return instrumentType(state) == "ZIRI";
}

bool ThisIsATOF(EditorThreadState& state) {
    return instrumentType(state) == "TOF";
}

std::string InstrumentTypeString(EditorThreadState& state) {
    return ThisIsAQTOF(state) ? "Q-TOF" : "TOF";
}

bool CurrentConfigurationSupportsThisMSOption(EditorThreadState& state, const std::string& option) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "CurrentConfigurationSupportsThisMSOption");
    if (!state.g_QvlMSDataAccess)
        state.g_QvlMSDataAccess = GetIBrolDataAccessPointer();
    ComPtr<IQvlMSGeneral> general;
    required(state.g_QvlMSDataAccess);
    state.g_QvlMSDataAccess.queryInterface(general);
    Variant options;
    check(required(general).MSOptionList(&options));
    if (options.isEmpty() || !options.parray())
        return false;
    const SafeArray& list = *options.parray();
    int32_t lower = 0;
    int32_t upper = -1;
    check(list.lowerBound(1, &lower));
    check(list.upperBound(1, &upper));
    std::string listed = "MSOptions: ";
    bool found = false;
    for (int32_t i = std::max(lower, 0); i <= upper; ++i) {
        Variant element;
        const int32_t index[] = {i};
        check(list.getElement(index, element));
        const std::string name = must(CStr(element));
        listed += ", " + name;
        found = found || name == option;
    }
    trace.TR_PRINT(listed);
    return found;
}

bool CachedMSOptionSupported(EditorThreadState& state, const std::string& option) {
    if (state.optionCacheMarker != kMSOptionCacheMarker) {
        for (size_t i = 0; i < kCachedMSOptions.size(); ++i)
            state.optionCache[i] =
                CurrentConfigurationSupportsThisMSOption(state, kCachedMSOptions[i]);
        state.optionCacheMarker = kMSOptionCacheMarker;
        return CurrentConfigurationSupportsThisMSOption(state, option);
    }
    for (size_t i = 0; i < kCachedMSOptions.size(); ++i)
        if (option == kCachedMSOptions[i])
            return state.optionCache[i];
    return CurrentConfigurationSupportsThisMSOption(state, option);
}

bool ThisIsAHalvikTOF(EditorThreadState& state) {
    return CachedMSOptionSupported(state, "HalvikTOF");
}

bool ThisIsAnCorvaneInstrument(EditorThreadState& state) {
    return CachedMSOptionSupported(state, "Corvane");
}

bool ThisInstrumentModelAllowsVortalineTechnology(EditorThreadState& state) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "ThisInstrumentModelAllowsVortalineTechnology");
    return CachedMSOptionSupported(state, "VortalineTechnology");
}

double GetBinWidthInSecondsAsDouble(EditorThreadState& state) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "GetBinWidthInSecondsAsDouble");
    const int16_t d = must(CInt(setpointBySlot(state, kSlot_SaveDelta)));
    trace.TR_PRINT("enumBinWidth = " + std::to_string(d));
    // An unknown code is the 1 GHz bin, the fallback the transients routines use.
    double w = 1e-9;
    if (d == 2)
        w = 5e-10;
    else if (d == 3)
        w = 2.5e-10;
    if (CachedMSOptionSupported(state, "4Ghz")) {
        if (d != 2 && d != 3) {
            w = 1e-9;
        } else {
            trace.TR_PRINT("Tarnix4 ZIRI 2/4 GHz mode");
            w = 2.5e-10;
            if (ThisIsAnCorvaneInstrument(state) && d == 2 &&
                must(CInt(currentValueByName(state, "GainChannel"))) == 0)
                w = 5e-10;
        }
    }
    return w;
}

double GetNumPointsForSamplingRate(EditorThreadState& state, bool corvane) {
    double p = must(CDbl(setpointBySlot(state, kSlot_numPts)));
    if (CachedMSOptionSupported(state, "4Ghz") &&
        must(CInt(setpointBySlot(state, kSlot_SaveDelta))) == 2) {
        if (!(corvane && !must(CBool(currentValueByName(state, "GainChannel")))))
            p *= 2.0;
        double max = 0.0;
        check(state.g_QvlMSSetpoints->SetpointMax(state.ParmIntNameArray[kSlot_numPts], &max));
        p = std::min(p, max);
    }
    return p;
}

double GetNumPointsInMassRange(EditorThreadState& state, double low, double high,
                               double binWidthSeconds) {
    const int32_t polarity = must(CLng(currentValueByName(state, "PolarityTune")));
    ComPtr<IUnknown> unknown;
    check(required(state.g_QvlMSCalibrations).GetCalibrationCoefficients(polarity, unknown.put()));
    ComPtr<IQvlTskMTCalc> calculator;
    unknown.queryInterface(calculator);
    double tLow = 0.0;
    double tHigh = 0.0;
    check(required(calculator).ConvertMassToTime(low, &tLow));
    check(calculator->ConvertMassToTime(high, &tHigh));
    return divide(tHigh - tLow, binWidthSeconds * 1e9);
}

double CalcNumTransientsForScanRate(EditorThreadState& state, double scanRate, double low,
                                    double high, bool polaritySwitching) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "CalcNumTransientsForScanRate");
    trace.TR_PRINT("ScanRate = " + CStr(scanRate));
    const bool corvane = ThisIsAnCorvaneInstrument(state);
    double hold = 0.0;
    double tx = 1.0;
    if (corvane) {
        hold = must(CDbl(setpointBySlot(state, kSlot_AcqHoldOffDelayTime))) * 1e-9;
        tx = scanRate <= 1 ? 2.0 : 1.0;
        traceCorvane(trace, hold, tx);
    }
    const ScanQuantities q = scanQuantities(state, low, high, polaritySwitching, trace);
    trace.TR_PRINT("FastPolaritySwitchingSettlingTimeInSeconds gotten from DD = " + CStr(q.settle));
    const double period = divide(1.0, scanRate);
    double n = 0.0;
    if (CachedMSOptionSupported(state, "4Ghz")) {
        n = corvane ? divide(period - q.pol - q.overhead * tx - q.settle, q.points * q.width + hold)
                    : divide(period - q.pol - q.overhead - q.settle, q.points * q.width);
    } else {
        trace.TR_PRINT("Tarnix1 ZIRI/TOF");
        n = divide(period - q.settle - q.points * kPerTransientOverheadPerPoint,
                   q.points * q.width);
    }
    n = roundHalfEven(n);
    trace.TR_PRINT("CalcNumTransientsForScanRate = " + CStr(n));
    return n;
}

double CalcScanRateBasedOnNumTransients(EditorThreadState& state, double transients, double low,
                                        double high, bool polaritySwitching) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "CalcScanRateBasedOnNumTransients");
    trace.TR_PRINT("dNumTransients = " + CStr(transients));
    const bool corvane = ThisIsAnCorvaneInstrument(state);
    double hold = 0.0;
    double tx = 1.0;
    if (corvane) {
        hold = must(CDbl(setpointBySlot(state, kSlot_AcqHoldOffDelayTime))) * 1e-9 * transients;
        tx = roundHalfEven(transients / kCorvaneTransientsPerTx + 0.5);
        traceCorvane(trace, hold, tx);
    }
    const ScanQuantities q = scanQuantities(state, low, high, polaritySwitching, trace);
    double rate = 0.0;
    if (CachedMSOptionSupported(state, "4Ghz")) {
        rate = divide(1.0,
                      q.points * q.width * transients + q.pol + q.overhead * tx + q.settle + hold);
    } else {
        trace.TR_PRINT("Tarnix1 ZIRI/TOF");
        rate = divide(1.0, q.points * q.width * transients +
                               q.points * kPerTransientOverheadPerPoint + q.settle);
    }
    rate = must(Round(rate, 2));
    trace.TR_PRINT("CalcScanRateBasedOnNumTransients = " + CStr(rate));
    return rate;
}

double GetCycleOverheadInSeconds() {
    return 0.1;
}

std::string GetFullSourceTypeStringFromEnum(int32_t ionSource) {
    static constexpr std::array<const char*, 12> kNames = {
        "ESI",          "Dravelle", "nanoESI", "MALDI",   "Multimode", "Dual ESI",
        "Dual nanoESI", "APCI",     "APPI",    "VRQ ESI", "GC-APCI",   "Dual VRQ ESI"};
    if (ionSource < 0 || ionSource >= static_cast<int32_t>(kNames.size()))
        return "ESI";
    return kNames[ionSource];
}

ComPtr<IQvlDaskAcqEngine> GetInstrumentManagerPointer() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "GetInstrumentManagerPointer");
    ComPtr<IQvlInstrumentManager> manager;
    check(createInstance(CLSID_InstrumentManager, manager, CLSCTX_ALL));
    ComPtr<IUnknown> unknown;
    check(manager->GetEngine(Bstr(kAcquisitionEngineName), unknown.put()));
    manager.reset();
    ComPtr<IQvlDaskAcqEngine> engine;
    unknown.queryInterface(engine);
    return engine;
}

ComPtr<IBrolDataAccess> GetIBrolDataAccessPointer() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "GetIBrolDataAccessPointer");
    try {
        const ComPtr<IQvlDaskAcqEngine> engine = GetInstrumentManagerPointer();
        if (!engine) {
            trace.TR_PRINT("p_objIM Is Nothing");
            return {};
        }
        Variant device;
        check(engine->GetDevice(Bstr(kQTofDeviceId), &device));
        if (!device.punkVal())
            check(engine->GetDevice(Bstr(kTofDeviceId), &device));
        ComPtr<IBrolDataAccess> access;
        if (IUnknown* found = device.punkVal())
            ComPtr<IUnknown>(found).queryInterface(access);
        return access;
    } catch (const VbError& e) {
        trace.TR_PRINT("Err.Description = " + e.description());
        return {};
    }
}
