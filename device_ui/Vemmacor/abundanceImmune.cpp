// The abundance-immune collection: one AIC setpoint value chosen per
// calibrant (aicSetpointSearch.cpp), N measurements of each calibrant at its
// own value in one of two orders, the raw flight times into the calibrator's
// table and their averages back to the averaged flight times. The AIC
// setpoint ends at its starting value, after an error too. Caller's thread.
#include "TofCalibrator.h"
#include "aicSupport.h"
#include "calibrantMeasurements.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

constexpr int kSettlingWaitsPerMass = 4;

} // namespace

std::vector<double> TofCalibrator::GetTimeSpannedCalibrantPeakTimes(int16_t nAvgSpectra,
                                                                    double& dPeakFindTimeWindow) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetTimeSpannedCalibrantPeakTimes");
    Variant starting;
    bool haveStart = false;
    std::string obfuscate;
    try {
        starting = setpointValue(m_lAICSetpointToUse);
        haveStart = true;
        double high = tuneParameter("Calibration", "AIC_RF_HighValue", false);
        double low = tuneParameter("Calibration", "AIC_RF_LowValue", false);
        double step = tuneParameter("Calibration", "AIC_RF_Step", false);
        resolvePeakFindWindow(dPeakFindTimeWindow, trace);
        const std::string numSteps = CStr((high - low) / step);
        WriteLineToAICLogFile("NumSteps calculated to be " + numSteps + "; ReDim(" + numSteps + ")");
        obfuscate = tunePreference("ObfuscateCalibAlg", true);
        if (obfuscate == "1") {
            setLiveDisplay(false);
            WriteLineToAICLogFile("Freeze");
        }
        InitializeTimesArray(nAvgSpectra);
        WriteLineToAICLogFile("Abundance Threshold = " + CStr(GetAICTargetMaxAb()));
        ReadAbundanceScalarsFromXML();
        int32_t MaxAllowableAbundance = aic::wholeNumber(GetAICTargetMaxAb());
        UseFirstSpectrumToFindTimesAndVoltages(low, high, step, MaxAllowableAbundance,
                                               dPeakFindTimeWindow);
        if (tunePreference("AIC_MinimizeImpactOfDriftOnCalibPointCollection", true) == "Yes")
            CollectAdditionalPointsForPurposesOfAveraging_byMeasurement(dPeakFindTimeWindow);
        else
            CollectAdditionalPointsForPurposesOfAveraging_byMass(dPeakFindTimeWindow);
        WriteLineToAICLogFile("Stored raw measured times");
        const size_t calibrants = m_PeakAttribsOfCalibMassesAtTargetVoltages.size();
        const size_t rows = calibrants ? m_PeakAttribsOfCalibMassesAtTargetVoltages[0].MeasuredPeaks.size() : 0;
        for (size_t j = 0; j < rows; ++j)
            for (size_t i = 0; i < calibrants; ++i) {
                if (j >= m_varRawMeasuredTimesForCalibration.size() ||
                    i >= m_varRawMeasuredTimesForCalibration[j].size())
                    throw VbError::fromNumber(9);
                m_varRawMeasuredTimesForCalibration[j][i] =
                    m_PeakAttribsOfCalibMassesAtTargetVoltages[i]
                        .MeasuredPeaks[j][enumPeakInfoUnits::ns]
                        .pkCenter;
            }
        putSetpointValue(m_lAICSetpointToUse, starting);
        AverageThePeakAttributes();
        writeDataToSpotFireLog();
        trace.TR_PRINT("1.2.3");
        std::vector<double> varAveragedTimes(calibrants);
        for (size_t i = 0; i < calibrants; ++i)
            varAveragedTimes[i] =
                m_PeakAttribsOfCalibMassesAtTargetVoltages[i].AveragedPeaks[enumPeakInfoUnits::ns]
                    .pkCenter;
        const std::string bounds = "0, " + std::to_string(static_cast<int64_t>(calibrants) - 1);
        trace.TR_PRINT("Saving varAveragedTimes[" + bounds + "] to GetTimeSpannedCalibrantPeakTimes[" +
                       bounds + "]");
        trace.TR_PRINT("Successfully saved varAveragedTimes");
        if (obfuscate == "1" || obfuscate == "2") {
            // "2" leaves the display off after its last periodic display: on again here.
            setLiveDisplay(true);
            WriteLineToAICLogFile("Unfreeze");
        }
        return varAveragedTimes;
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "GetTimeSpannedCalibrantPeakTimes"));
        // Restoring is best effort: the first error is the one raised.
        try {
            if (haveStart)
                putSetpointValue(m_lAICSetpointToUse, starting);
        } catch (const VbError&) {
        }
        try {
            if (obfuscate == "1" || obfuscate == "2") {
                setLiveDisplay(true);
                WriteLineToAICLogFile("Unfreeze");
            }
        } catch (const VbError&) {
        }
        throw;
    }
}

void TofCalibrator::CollectAdditionalPointsForPurposesOfAveraging_byMass(
    double& dPeakFindTimeWindow) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CollectAdditionalPointsForPurposesOfAveraging_byMass");
    try {
        resolvePeakFindWindow(dPeakFindTimeWindow, trace);
        const Variant masses = aic::massesVariant(m_varCalibrantMasses);
        std::string times;
        std::string abundances;
        for (size_t i = 0; i < m_PeakAttribsOfCalibMassesAtTargetVoltages.size(); ++i) {
            CalibrantPeakAttribs& c = m_PeakAttribsOfCalibMassesAtTargetVoltages[i];
            std::string timeLine = std::to_string(i) + ", " + CStr(c.Voltage);
            std::string abundanceLine = timeLine;
            // The display hook counts from 0 for every mass, so it never reaches its fifth step.
            int32_t counter = 0;
            ShowSpectrumEveryFifthStep(counter);
            putSetpointValue(m_lAICSetpointToUse, Variant(c.Voltage));
            for (int w = 0; w < kSettlingWaitsPerMass; ++w)
                WaitForAICSettling();
            for (PeakAttribsPair& row : c.MeasuredPeaks) {
                const Variant info =
                    spectrumParser_->getPeakInfoForCalibrantMasses(masses, dPeakFindTimeWindow);
                const PeakAttribs ns = aic::nsRecord(info, static_cast<int32_t>(i));
                keepMeasurement(row, ns, aic::amuRecord(info, static_cast<int32_t>(i)));
                timeLine += ", " + CStr(ns.pkCenter);
                abundanceLine += ", " + CStr(ns.pkHeight);
            }
            times += timeLine + "\r\n";
            abundances += abundanceLine + "\r\n";
        }
        WriteLineToAICLogFile("");
        WriteLineToAICLogFile("Collecting tofs for Averaging...");
        WriteLineToAICLogFile("TOFs [MassIdx, OctRF voltage, tofs]");
        WriteLineToAICLogFile(times);
        WriteLineToAICLogFile("Abundances [MassIdx, OctRF voltage, Abundances]");
        WriteLineToAICLogFile(abundances);
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "CollectAdditionalPointsForPurposesOfAveraging_byMass"));
        throw;
    }
}

void TofCalibrator::CollectAdditionalPointsForPurposesOfAveraging_byMeasurement(
    double& dPeakFindTimeWindow) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CollectAdditionalPointsForPurposesOfAveraging_byMeasurement");
    try {
        resolvePeakFindWindow(dPeakFindTimeWindow, trace);
        const Variant masses = aic::massesVariant(m_varCalibrantMasses);
        auto& calibrants = m_PeakAttribsOfCalibMassesAtTargetVoltages;
        const size_t rows = calibrants.empty() ? 0 : calibrants[0].MeasuredPeaks.size();
        int32_t counter = 0;
        std::string abundances;
        for (size_t k = 0; k < rows; ++k) {
            std::string line = std::to_string(k);
            for (size_t i = 0; i < calibrants.size(); ++i) {
                ShowSpectrumEveryFifthStep(counter);
                putSetpointValue(m_lAICSetpointToUse, Variant(calibrants[i].Voltage));
                WaitForAICSettling();
                const Variant info =
                    spectrumParser_->getPeakInfoForCalibrantMasses(masses, dPeakFindTimeWindow);
                const PeakAttribs ns = aic::nsRecord(info, static_cast<int32_t>(i));
                keepMeasurement(calibrants[i].MeasuredPeaks.at(k), ns,
                                aic::amuRecord(info, static_cast<int32_t>(i)));
                line += ", " + CStr(ns.pkHeight);
            }
            abundances += line + "\r\n";
        }
        std::string times;
        for (size_t i = 0; i < calibrants.size(); ++i) {
            times += std::to_string(i) + ", " + CStr(calibrants[i].Voltage);
            for (const PeakAttribsPair& row : calibrants[i].MeasuredPeaks)
                times += ", " + CStr(row[enumPeakInfoUnits::ns].pkCenter);
            times += "\r\n";
        }
        WriteLineToAICLogFile("Collecting additional tofs for Averaging...");
        WriteLineToAICLogFile("TOFs [MassIdx, OctRF voltage, TOFs]");
        WriteLineToAICLogFile(times);
        WriteLineToAICLogFile("Abundances [MeasurementIdx, Abundances (in massIdx order)]");
        WriteLineToAICLogFile(abundances);
    } catch (const VbError& e) {
        trace.TR_PRINT(
            aic::errorLine(e, "CollectAdditionalPointsForPurposesOfAveraging_byMeasurement"));
        throw;
    } catch (const std::out_of_range&) {
        throw VbError::fromNumber(9);
    }
}
