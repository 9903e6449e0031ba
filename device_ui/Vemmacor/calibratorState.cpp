// TofCalibrator: the acquisition setpoints a calibration leaves as it found
// them (transient length, sampling rate, peak picking, gain channel), and the
// switch from 2 GHz dual gain to the high-gain channel while the
// abundance-immune collection runs.
#include "TofCalibrator.h"
#include "aicSupport.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

std::string stateText(int16_t sampleRate, bool highRes, int16_t gainChannel) {
    return "[" + std::to_string(sampleRate) + ", " + (highRes ? "True" : "False") + ", " +
           std::to_string(gainChannel) + "]";
}

} // namespace

void TofCalibrator::StorePreAutotuneInstrumentState() {
    TraceObj trace;
    trace.TR_ENTRY(9, "StorePreAutotuneInstrumentState");
    try {
        m_iStoredLenOfTrans = checked(CInt(setpointValue(SetpointIndexes::eenumLenOfTrans)));
        m_iStoredSampleRate = checked(CInt(setpointValue(SetpointIndexes::eBinWidth)));
        m_bStoredHighResEnabled = checked(CBool(setpointValue(SetpointIndexes::ePeakPicking)));
        m_iStoredGainChannelSelect =
            checked(CInt(setpointValue(SetpointIndexes::eGainChannelSelect)));
        trace.TR_PRINT(
            "Storing Instrument state [SampleRate, HighResEnabled, GainChannelSelect] = " +
            stateText(m_iStoredSampleRate, m_bStoredHighResEnabled, m_iStoredGainChannelSelect));
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "StorePreAutotuneInstrumentState"));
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
        trace.TR_PRINT(aic::errorLine(e, "RestorePreAutotuneInstrumentState"));
        throw;
    }
}

void TofCalibrator::EnsureProperInstrumentStateForCalibration(bool bDoNothing) {
    TraceObj trace;
    trace.TR_ENTRY(9, "EnsureProperInstrumentStateForCalibration");
    if (bDoNothing)
        return;
    const int16_t sampleRate = checked(CInt(setpointValue(SetpointIndexes::eBinWidth)));
    const int16_t gainChannel = checked(CInt(setpointValue(SetpointIndexes::eGainChannelSelect)));
    if (sampleRate == SamplingRateSetpoint::SamplingRateSetpoint_2GHz &&
        gainChannel == GainChannelSelectSetpointIndexes::DualGainEnabled)
        putSetpointValue(SetpointIndexes::eGainChannelSelect,
                         Variant(static_cast<int16_t>(GainChannelSelectSetpointIndexes::HighGain)));
}
