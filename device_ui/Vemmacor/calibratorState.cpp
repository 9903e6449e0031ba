// TofCalibrator: the acquisition setpoints a calibration leaves as it found
// them (transient length, sampling rate, peak picking, gain channel), and the
// switch from 2 GHz dual gain to the high-gain channel while the
// abundance-immune collection runs.
#include "TofCalibrator.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

int16_t asInteger(const Variant& value) {
    const VbResult<int16_t> converted = CInt(value);
    if (!converted)
        throw converted.error();
    return converted.value();
}

bool asBoolean(const Variant& value) {
    const VbResult<bool> converted = CBool(value);
    if (!converted)
        throw converted.error();
    return converted.value();
}

std::string stateText(int16_t sampleRate, bool highRes, int16_t gainChannel) {
    return "[" + std::to_string(sampleRate) + ", " + (highRes ? "True" : "False") + ", " +
           std::to_string(gainChannel) + "]";
}

std::string errorLine(const VbError& e, const char* procedure) {
    return "error[" + std::to_string(e.number()) + "] in " + procedure + "(): " + e.description();
}

} // namespace

void TofCalibrator::StorePreAutotuneInstrumentState() {
    TraceObj trace;
    trace.TR_ENTRY(9, "StorePreAutotuneInstrumentState");
    try {
        m_iStoredLenOfTrans = asInteger(setpointValue(SetpointIndexes::eenumLenOfTrans));
        m_iStoredSampleRate = asInteger(setpointValue(SetpointIndexes::eBinWidth));
        m_bStoredHighResEnabled = asBoolean(setpointValue(SetpointIndexes::ePeakPicking));
        m_iStoredGainChannelSelect = asInteger(setpointValue(SetpointIndexes::eGainChannelSelect));
        trace.TR_PRINT(
            "Storing Instrument state [SampleRate, HighResEnabled, GainChannelSelect] = " +
            stateText(m_iStoredSampleRate, m_bStoredHighResEnabled, m_iStoredGainChannelSelect));
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e, "StorePreAutotuneInstrumentState"));
        throw;
    }
}

void TofCalibrator::RestorePreAutotuneInstrumentState() {
    TraceObj trace;
    trace.TR_ENTRY(9, "RestorePreAutotuneInstrumentState");
    try {
        trace.TR_PRINT(
            "Restoring Instrument state [SampleRate, HighResEnabled, GainChannelSelect] = " +
            stateText(m_iStoredSampleRate, m_bStoredHighResEnabled, m_iStoredGainChannelSelect));
        putSetpointValue(SetpointIndexes::eBinWidth, Variant(m_iStoredSampleRate));
        putSetpointValue(SetpointIndexes::ePeakPicking, Variant::fromBool(m_bStoredHighResEnabled));
        putSetpointValue(SetpointIndexes::eGainChannelSelect, Variant(m_iStoredGainChannelSelect));
        putSetpointValue(SetpointIndexes::eenumLenOfTrans, Variant(m_iStoredLenOfTrans));
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e, "RestorePreAutotuneInstrumentState"));
        throw;
    }
}

void TofCalibrator::EnsureProperInstrumentStateForCalibration(bool bDoNothing) {
    TraceObj trace;
    trace.TR_ENTRY(9, "EnsureProperInstrumentStateForCalibration");
    if (bDoNothing)
        return;
    const int16_t sampleRate = asInteger(setpointValue(SetpointIndexes::eBinWidth));
    const int16_t gainChannel = asInteger(setpointValue(SetpointIndexes::eGainChannelSelect));
    if (sampleRate == SamplingRateSetpoint::SamplingRateSetpoint_2GHz &&
        gainChannel == GainChannelSelectSetpointIndexes::DualGainEnabled)
        putSetpointValue(SetpointIndexes::eGainChannelSelect,
                         Variant(static_cast<int16_t>(GainChannelSelectSetpointIndexes::HighGain)));
}
