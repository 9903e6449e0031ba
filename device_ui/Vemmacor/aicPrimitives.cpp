// The abundance-immune collection's small steps, shared by the collection
// frame, the setpoint search, the additional measurements and the averaged
// flight times: sizing the per-calibrant tables, the settling wait, one
// measurement of each ramp step in ascending or shuffled order, the shuffle,
// and the periodic display of a spectrum at the setpoint's default value.
// Caller's thread; the waits pump its message queue.
#include <chrono>
#include <random>

#include "TofCalibrator.h"
#include "aicSupport.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"

namespace {

constexpr uint32_t kSettlingSliceMs = 400;
constexpr uint32_t kDisplaySliceMs = 500;
constexpr int kDisplaySlices = 6;
constexpr int32_t kDisplayEveryNthStep = 5;

} // namespace

void TofCalibrator::InitializeTimesArray(int16_t nAvgSpectra) {
    if (nAvgSpectra < 1)
        throw VbError::fromNumber(9);
    m_PeakAttribsOfCalibMassesAtTargetVoltages.assign(m_varCalibrantMasses.size(), {});
    for (CalibrantPeakAttribs& calibrant : m_PeakAttribsOfCalibMassesAtTargetVoltages)
        calibrant.MeasuredPeaks.assign(static_cast<size_t>(nAvgSpectra), PeakAttribsPair{});
}

void TofCalibrator::WaitForAICSettling() {
    const int32_t slices = aic::wholeNumber(m_dAICSettlingTime_sec);
    for (int32_t i = 0; i < slices; ++i) {
        tunePumpingPause(kSettlingSliceMs);
        if (tuneGlobals_->userHasClickedAbort())
            throw aic::userAborted();
    }
}

void TofCalibrator::RandomizeThisArray(std::vector<int32_t>& order) {
    const uint32_t seed =
        m_aicShuffleSeed ? *m_aicShuffleSeed
                         : static_cast<uint32_t>(
                               std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> draw(0.0f, 1.0f);
    const size_t count = order.size();
    for (size_t i = 0; i < count; ++i) {
        const float r = draw(generator);
        size_t j = static_cast<size_t>(r * static_cast<float>(count));
        if (j >= count) // a draw just below 1 may round up to the count
            j = count - 1;
        std::swap(order[i], order[j]);
    }
}

void TofCalibrator::ShowSpectrumEveryFifthStep(int32_t& counter) {
    if (tunePreference("ObfuscateCalibAlg", true) != "2")
        return;
    ++counter;
    if (counter % kDisplayEveryNthStep == 0)
        ShowSpectrum();
}

void TofCalibrator::setLiveDisplay(bool on) {
    if (!globals_->control())
        throw objectNotSet();
    vbCheck(globals_->control()->put_EnableRTP(on ? 1 : 0));
}

void TofCalibrator::ShowSpectrum() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ShowSpectrum");
    Variant defaultValue;
    vbCheck(setpoints().SetpointDefaultValue(m_lAICSetpointToUse, &defaultValue));
    putSetpointValue(m_lAICSetpointToUse, defaultValue);
    for (int i = 0; i < kDisplaySlices; ++i)
        tunePumpingPause(kDisplaySliceMs);
    setLiveDisplay(true);
    WriteLineToAICLogFile("Unfreeze");
    for (int i = 0; i < kDisplaySlices; ++i)
        tunePumpingPause(kDisplaySliceMs);
    setLiveDisplay(false);
    WriteLineToAICLogFile("Freeze");
}

void TofCalibrator::SetTheseVoltagesAndGetTimesAndAbundances(std::vector<AICRampStep>& steps) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetTheseVoltagesAndGetTimesAndAbundances");
    try {
        std::vector<int32_t> order(steps.size());
        std::string original = "Original Idx Array: ";
        for (size_t k = 0; k < order.size(); ++k) {
            order[k] = static_cast<int32_t>(k);
            original += ", " + std::to_string(k);
        }
        WriteLineToAICLogFile("");
        if (tunePreference("ObfuscateCalibAlg", true) == "2") {
            WriteLineToAICLogFile(original);
            RandomizeThisArray(order);
            std::string shuffled = "Randomized Array: ";
            for (const int32_t k : order)
                shuffled += ", " + std::to_string(k);
            WriteLineToAICLogFile(shuffled);
        }
        WriteLineToAICLogFile("");
        WriteLineToAICLogFile("Survey: Voltage, [Time, Abundance]s ");
        int32_t counter = 0;
        const Variant masses = aic::massesVariant(m_varCalibrantMasses);
        for (const int32_t k : order) {
            AICRampStep& step = steps[static_cast<size_t>(k)];
            ShowSpectrumEveryFifthStep(counter);
            putSetpointValue(m_lAICSetpointToUse, Variant(step.Voltage));
            WaitForAICSettling();
            double window = -1.0;
            const Variant info = spectrumParser_->getPeakInfoForCalibrantMasses(masses, window);
            std::string line = CStr(step.Voltage);
            const int32_t last = aic::lastMassOf(info);
            for (int32_t i = 0; i <= last; ++i) {
                trace.TR_PRINT("massIdx = " + std::to_string(i));
                const PeakAttribs ns = aic::nsRecord(info, i);
                if (static_cast<size_t>(i) >= step.Times.size())
                    throw VbError::fromNumber(9);
                step.Times[static_cast<size_t>(i)] = ns.pkCenter;
                step.Abundances[static_cast<size_t>(i)] = aic::wholeNumber(ns.pkHeight);
                line += ", [" + CStr(ns.pkCenter) + ", " + std::to_string(aic::wholeNumber(ns.pkHeight)) + "]";
            }
            WriteLineToAICLogFile(line);
        }
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "SetTheseVoltagesAndGetTimesAndAbundances"));
        throw;
    }
}
