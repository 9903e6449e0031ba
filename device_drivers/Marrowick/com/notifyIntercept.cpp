// The method object's change notifications in the first driver object of
// the process: each handler lets the data instance act on the location
// (MyNotifyIntercept), then raises the notification again on the driver's
// own sinks. The handlers run synchronously on the thread that changed the
// method; writes they make into the method object (fast polarity switching,
// the sheath-gas interlock, the tune transients) notify again, nested,
// before the first call returns. No lock is held across a handler.
#include <array>
#include <string>

#include "CTraceScope.h"
#include "com/CMarrowick.h"
#include "com/locationParsing.h"
#include "com/variantValues.h"
#include "instance/CMSStates.h"

namespace {

inline constexpr double kFastPolarityTransients = 5000.0;

// Sheath gas: the highest temperature a flow allows, the lowest flow a temperature needs.
struct GasStep {
    double bound;
    double limit;
};
constexpr std::array<GasStep, 6> kTemperatureCapByFlow = {
    {{7.5, 400}, {6.5, 350}, {5.5, 300}, {4.5, 250}, {3.5, 200}, {2.0, 150}}};
constexpr std::array<GasStep, 5> kFlowMinimumByTemperature = {
    {{350, 7.5}, {300, 6.5}, {250, 5.5}, {200, 4.5}, {160, 3.5}}};

bool isAnyOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names)
        if (name == candidate)
            return true;
    return false;
}

int16_t low16(const Variant& value) {
    int16_t number = 0;
    if (value.vt() == VT_BOOL)
        return value.boolVal();
    asInt16(value, &number);
    return number;
}

// The value `number` in the type of `like` (VT_I2 when that does not convert).
Variant sameType(const Variant& like, double number) {
    Variant value(number);
    if (like.vt() != VT_EMPTY && SUCCEEDED(value.changeType(like.vt())))
        return value;
    return Variant(static_cast<int16_t>(number));
}

} // namespace

// ---- the handlers CNotifySetpointSink calls

HRESULT CMarrowick::MyInitConnection(int32_t a, int32_t b, int32_t c) {
    CTraceScope scope(3, "CMarrowick::MyInitConnection");
    return Fire_InitConnection(a, b, c);
}

HRESULT CMarrowick::MyNotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format,
                                    const Variant& value) {
    CTraceScope scope(3, "CMarrowick::MyNotifyCreated");
    MyNotifyIntercept(cookie, location, format, value);
    return Fire_NotifyCreated(cookie, location, format, value);
}

HRESULT CMarrowick::MyNotifyDeleted(int32_t cookie, const Bstr& location) {
    CTraceScope scope(3, "CMarrowick::MyNotifyDeleted");
    MyNotifyIntercept(cookie, location, Bstr(""), Variant());
    return Fire_NotifyDeleted(cookie, location);
}

HRESULT CMarrowick::MyNotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                                    const Variant& value) {
    CTraceScope scope(3, "CMarrowick::MyNotifyChanged");
    MyNotifyIntercept(cookie, location, format, value);
    return Fire_NotifyChanged(cookie, location, format, value);
}

HRESULT CMarrowick::MyNotifyMoved(int32_t cookie, const Bstr& oldLocation,
                                  const Bstr& newLocation) {
    CTraceScope scope(3, "CMarrowick::MyNotifyMoved");
    return Fire_NotifyMoved(cookie, oldLocation, newLocation);
}

// A new method: the data instance takes it over; the host hears of the
// exchange from the driver's own method load, not from here.
HRESULT CMarrowick::MyNotifyExchanged(int32_t, const Bstr&, const Bstr&) {
    CTraceScope scope(3, "CMarrowick::MyNotifyExchanged");
    if (m_pDataInstance)
        m_pDataInstance->UpdateNewMethod();
    return S_OK;
}

// ---- the data instance's actions by location word

HRESULT CMarrowick::MyNotifyIntercept(int32_t, const Bstr& location, const Bstr&,
                                      const Variant& value) {
    CTraceScope scope(3, "CMarrowick::MyNotifyIntercept");
    IDriverDataInstance* instance = m_pDataInstance;
    const std::optional<SplitLocation> split = splitLocation(location.str());
    if (!instance || !split)
        return S_OK;
    const std::string word(split->word);
    const std::string arguments(split->arguments);
    scope.TracePrint("Location=<%s>, bstrLocation=<%s>", location.c_str(), word.c_str());
    const std::optional<LocationWord> matched = matchLocationWord(split->word);
    if (!matched)
        return S_OK;
    std::array<int32_t, 3> numbers{};
    switch (*matched) {
    case LocationWord::ModifiedSignal:
        if (value.vt() == VT_R8) {
            const auto slot = static_cast<int32_t>(value.dblVal());
            scope.TracePrint("IDS_TOFPARAMSSINK_CHROMATOGRAM: slotIndex=%d", slot);
            instance->UpdateChromatogramIndex(slot);
        }
        break;
    case LocationWord::AddSignal:
        if (value.vt() == VT_R8) {
            const auto slot = static_cast<int32_t>(value.dblVal());
            scope.TracePrint("IDS_TOFPARAMSSINK_ADDCHROMATOGRAM: slotIndex=%d", slot);
            instance->UpdateNewChromatogramIndex(slot);
        }
        break;
    case LocationWord::DeleteSignal:
        if (scanLocationNumbers(split->arguments, std::span(numbers).first(1)) == 1) {
            scope.TracePrint("IDS_TOFPARAMSSINK_CHROMATOGRAM: slotIndex=%d", numbers[0]);
            instance->DeleteChromatogramIndex(numbers[0]);
        }
        break;
    case LocationWord::ParameterValueFromIndex:
        if (scanLocationNumbers(split->arguments, numbers) == 3) {
            scope.TracePrint("IDS_TOFPARAMSSINK_PARAMETER: %s", arguments.c_str());
            const int32_t index = numbers[0];
            const int32_t ts = numbers[1];
            VARIANT_BOOL tuneDependent = VARIANT_FALSE;
            if (m_pSetpoints &&
                SUCCEEDED(m_pSetpoints->SetpointIsTuneDependent(index, &tuneDependent)) &&
                tuneDependent == VARIANT_TRUE) {
                newTimeSegments(ts, true);
                instance->SetParametersChanged();
            } else {
                instance->NewTimeSegment(ts);
            }
            if (instance->CurrentTimeSegment() != 0 || instance->RunPreparedOrRunning())
                instance->SetParametersChanged();
            followUp(index, ts, value);
        }
        break;
    case LocationWord::ParameterAllValues:
        if (scanLocationNumbers(split->arguments, std::span(numbers).first(1)) == 1) {
            scope.TracePrint("IDS_TOFPARAMSSINK_PARAMETERALL: %s", arguments.c_str());
            newTimeSegments(numbers[0], true);
            instance->SetParametersChanged();
            instance->UpdateCentroidThresholds(numbers[0]);
            instance->UpdateIonSource();
            instance->UpdateStorageMode();
        }
        break;
    case LocationWord::Coefficients:
        scope.TracePrint("IDS_BROLDATAACCESS_COEFFICIENTS");
        if (SUCCEEDED(instance->UpdateCalibrationCoefficients(0)))
            instance->UpdateCalibrationCoefficients(1);
        break;
    case LocationWord::DDEValues:
        if (scanLocationNumbers(split->arguments, std::span(numbers).first(2)) == 2) {
            scope.TracePrint("IDS_TOFPARAMSSINK_DDEVALUES: %s", arguments.c_str());
            const int32_t segment = numbers[0];
            const bool current = segment == instance->CurrentTimeSegment();
            if (current)
                instance->UpdateDDEForTimeSegment(segment);
            Bstr name;
            if (current && m_pDDE && SUCCEEDED(m_pDDE->DDESetpointName(numbers[1], &name)) &&
                isAnyOf(name.str(), {"MinRangeTargetMS2", "MinRangeAutoMS2", "MaxRangeTargetMS2",
                                     "MaxRangeAutoMS2"})) {
                instance->NewTimeSegment(segment);
                instance->DisplayRangePutTimeSegment(segment);
            }
            instance->SetParametersChanged();
        }
        break;
    case LocationWord::LoadTuneParameters:
        instance->ResetIsolationWidthTableSent();
        instance->ResetLens2RFTableSent();
        instance->ResetLens2DCTableSent();
        instance->NewTimeSegment();
        break;
    case LocationWord::ChromatogramExperiment:
    case LocationWord::AddTimeSegment:
    case LocationWord::DeleteTimeSegment:
    case LocationWord::StartTimeSegment:
    case LocationWord::AddScanSegment:
    case LocationWord::DeleteScanSegment:
        break;
    }
    return S_OK;
}

void CMarrowick::newTimeSegments(int32_t ts, bool everyOneInRun) {
    IDriverDataInstance* instance = m_pDataInstance;
    if (!everyOneInRun || !instance->RunPreparedOrRunning()) {
        instance->NewTimeSegment(ts);
        return;
    }
    int32_t count = 1;
    if (!m_pSetpoints || FAILED(m_pSetpoints->NumberOfTimeSegments(&count)))
        count = 1;
    for (int32_t j = 0; j < count; ++j)
        instance->NewTimeSegment(j);
}

// What follows a changed setpoint, by its name.
void CMarrowick::followUp(int32_t index, int32_t ts, const Variant& value) {
    IDriverDataInstance* instance = m_pDataInstance;
    Bstr bstrName;
    if (!m_pSetpoints || FAILED(m_pSetpoints->SetpointName(index, &bstrName)))
        return;
    const std::string& name = bstrName.str();
    const bool current = ts == instance->CurrentTimeSegment();
    if (isAnyOf(name,
                {"CenThrshldAbs", "CenThrshldRel", "CenThrshldAbsSurvey", "CenThrshldRelSurvey"})) {
        instance->UpdateCentroidThresholds(ts);
        if (current)
            instance->UpdateDDEForTimeSegment(ts);
    } else if (name == "enumLenOfTrans") {
        const int16_t setting = low16(value);
        instance->SetTransientLength(setting);
        instance->ReadParmsArray(setting);
        instance->UpdateNumberOfDataPoints(-1);
        instance->NotifyMassRangeChanged();
    } else if (name == "Polarity" || name == "PolarityTune") {
        instance->ResetIsolationWidthTableSent();
        instance->ResetLens2RFTableSent();
        instance->ResetLens2DCTableSent();
        instance->SetParametersChanged();
        if (current && instance->HasCommDrv())
            instance->DisplayRangePutTimeSegment(ts);
        if (name == "PolarityTune")
            instance->SetTunePolarity(low16(value));
        const bool tuneView = instance->ViewContext() != 0;
        if ((tuneView && !instance->TuneFastPolarity()) ||
            (!tuneView && !instance->AcquisitionFastPolarity()))
            instance->UpdateTimeEvents(kEventPolarityChange);
    } else if (isAnyOf(name, {"AMUGain", "AMUOffset", "MassGain", "MassOffset"})) {
        instance->ResetIsolationWidthTableSent();
    } else if (isAnyOf(name, {"MinRangeNotUsed", "MaxRangeNotUsed", "MaxRangeTOF",
                              "MaxRangeTargetMS1", "MaxRangeAutoMS1"})) {
        instance->UpdateCentroidThresholds(ts);
    } else if (name == "MSMSMode") {
        if (current) {
            instance->UpdateMSMSMode();
            instance->UpdateDDEForTimeSegment(ts);
            instance->DisplayRangePutTimeSegment(ts);
        }
    } else if (name == "StopMode" || name == "StopTime") {
        instance->UpdateStopTime();
    } else if (name == "SaveDelta") {
        instance->UpdateBinWidth();
        instance->SetParametersChanged();
        instance->UpdateNumberOfDataPoints(low16(value));
    } else if (name == "GainChannel") {
        instance->UpdateNumberOfDataPoints(-1);
    } else if (name == "AcqHoldOffDelayTime" || name == "MassDAC") {
        instance->WriteParmsArray(index);
    } else if (name == "MinRangeTargetMS1" || name == "MinRangeAutoMS1") {
        if (current && instance->HasCommDrv())
            instance->DisplayRangePutTimeSegment(ts);
    } else if (isAnyOf(name, {"numTrans", "numTransSurvey", "numTransTarget"})) {
        if (current)
            instance->UpdateDDEForTimeSegment(ts);
    } else if (name == "SprayChamType" || name == "SprayChamTypeTune") {
        instance->UpdateIonSource();
    } else if (name == "StorageMode") {
        instance->UpdateStorageMode();
    } else if (name == "TuneFileName") {
        instance->UpdateNotReadyStates(kNotReadyTuneFile, 0);
    } else if (name == "Lens2RFMassTable") {
        instance->ResetLens2DCTableSent();
        instance->ResetLens2RFTableSent();
    } else if (name == "Lens2RFVoltTable") {
        instance->ResetLens2RFTableSent();
    } else if (name == "Lens2DCVoltTable") {
        instance->ResetLens2DCTableSent();
    } else if (name == "SlicerPositionTune") {
        instance->SendSlicerRunTimes(0);
    } else if (name == "FastPolarityEnabled") {
        fastPolarityForAcquisition(value);
    } else if (name == "CalMode") {
        instance->SwitchAllCalibrationCoefficients(1);
    } else if (name == "FastPolarityTuneEnabled") {
        instance->SwitchAllCalibrationCoefficients(0);
        if (low16(value) != 0) {
            instance->SetTuneFastPolarity(1);
            writeSetpoint("numTransTune", 0, 0, Variant(kFastPolarityTransients));
        } else {
            instance->SetTuneFastPolarity(0);
        }
        instance->UpdateFastPolarityState();
    } else if (isAnyOf(name, {"SheathGasFlow", "SheathGasFlowTune", "SheathGasTemp",
                              "SheathGasTempTune"})) {
        sheathGasInterlock(name, ts, value);
    }
}

// Fast polarity switching for acquisition: every time segment gets two scan
// segments of opposite polarity (MS only, 5000 transients); switched off,
// the second scan segment takes the first one's polarity. Stops at the first
// failed call.
void CMarrowick::fastPolarityForAcquisition(const Variant& value) {
    IDriverDataInstance* instance = m_pDataInstance;
    const bool on = low16(value) != 0;
    instance->SetAcquisitionFastPolarity(on ? 1 : 0);
    int32_t count = 0;
    const int32_t polarity = setpointIndex("Polarity");
    if (SUCCEEDED(m_pSetpoints->NumberOfTimeSegments(&count)) && polarity >= 0) {
        for (int32_t j = 0; j < count; ++j) {
            Variant first;
            if (on) {
                if (instance->IsQTof()) {
                    Variant mode;
                    if (FAILED(readSetpoint("MSMSMode", j, 0, &mode)))
                        break;
                    if (low16(mode) != 0 &&
                        FAILED(writeSetpoint("MSMSMode", j, 0, sameType(mode, 0))))
                        break;
                }
                int32_t scans = 0;
                if (FAILED(m_pSetpoints->NumberOfScanSegments(j, &scans)))
                    break;
                HRESULT hr = S_OK;
                if (scans == 1)
                    hr = m_pSetpoints->AppendScanSegment(j);
                for (; SUCCEEDED(hr) && scans > 2; --scans)
                    hr = m_pSetpoints->RemoveScanSegment(j);
                if (FAILED(hr) ||
                    FAILED(writeSetpoint("numTrans", j, 0, Variant(kFastPolarityTransients))) ||
                    FAILED(m_pSetpoints->get_SetpointValue(polarity, j, 0, &first)) ||
                    FAILED(m_pSetpoints->put_SetpointValue(polarity, j, 1,
                                                           sameType(first, low16(first) == 0))))
                    break;
            } else if (FAILED(m_pSetpoints->get_SetpointValue(polarity, j, 0, &first)) ||
                       FAILED(m_pSetpoints->put_SetpointValue(polarity, j, 1, first))) {
                break;
            }
        }
    }
    instance->UpdateFastPolarityState();
}

// The sheath-gas interlock: a flow caps the temperature, a temperature sets
// a minimum flow. The companion and the time segment follow the view
// context (tune: the tune variant in time segment 0), not the name changed;
// the companion is written only when the rule changes it, so the write's
// own notification changes nothing further.
void CMarrowick::sheathGasInterlock(const std::string& name, int32_t ts, const Variant& value) {
    const bool tuneView = m_pDataInstance->ViewContext() != 0;
    const bool flowChanged = name == "SheathGasFlow" || name == "SheathGasFlowTune";
    const char* companion = flowChanged ? (tuneView ? "SheathGasTempTune" : "SheathGasTemp")
                                        : (tuneView ? "SheathGasFlowTune" : "SheathGasFlow");
    const int32_t segment = tuneView ? 0 : ts;
    double f = 0.0;
    double c = 0.0;
    Variant held;
    if (!asDouble(value, &f) || FAILED(readSetpoint(companion, segment, 0, &held)) ||
        !asDouble(held, &c))
        return;
    double r = c;
    if (flowChanged) {
        for (const GasStep& step : kTemperatureCapByFlow)
            if (f >= step.bound) {
                r = std::min(c, step.limit);
                break;
            }
    } else {
        for (const GasStep& step : kFlowMinimumByTemperature)
            if (f > step.bound) {
                r = std::max(c, step.limit);
                break;
            }
    }
    if (r != c)
        writeSetpoint(companion, segment, 0, Variant(r));
}
