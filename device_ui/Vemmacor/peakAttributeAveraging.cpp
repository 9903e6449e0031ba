// TofCalibrator: the averaging of every calibrant's measurements into its
// averaged pair of peak records (the fit's flight times), the AIC log lines
// behind every average, and lines 1 to 3 of the tune report's calibration
// figures (TuneReportCalibData.txt). A measurement in which no peak was found
// is left out of the means; a calibrant without any peak fails the
// calibration instead of handing the fit a shrunken flight time.
#include "TOFTuneLib.h"
#include "TofCalibrator.h"
#include "aicSupport.h"
#include "calibrantMeasurements.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

std::string massAssignmentLine(const std::string& head, double m, double M) {
    return head + CStr(m) + "]" + "MassDelta[" + CStr(m - M) + "]" + "PPM[" +
           CStr(1000000.0 * (m - M) / M) + "]";
}

// The expected m/z of a calibrant index (error 9 outside the masses).
double expectedMass(const std::vector<double>& masses, size_t i) {
    if (i >= masses.size())
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    return masses[i];
}

} // namespace

void TofCalibrator::AverageThePeakAttributes() {
    TraceObj trace;
    trace.TR_ENTRY(9, "AverageThePeakAttributes");
    try {
        const std::vector<double> masses = m_varCalibrantMasses;
        if (m_PeakAttribsOfCalibMassesAtTargetVoltages.empty())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        const size_t N = m_PeakAttribsOfCalibMassesAtTargetVoltages.front().MeasuredPeaks.size();
        WriteLineToAICLogFile("Averages (and times used for averaging) [MassIdx, Average, TOFs]");
        std::string flightTimes;
        std::string resolutions;
        std::string fwhms;
        const size_t last = m_PeakAttribsOfCalibMassesAtTargetVoltages.size() - 1;
        for (size_t i = 0; i <= last; ++i) {
            CalibrantPeakAttribs& calibrant = m_PeakAttribsOfCalibMassesAtTargetVoltages[i];
            if (calibrant.MeasuredPeaks.size() < N)
                throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
            PeakAttribs& ns = calibrant.AveragedPeaks[enumPeakInfoUnits::ns];
            PeakAttribs& amu = calibrant.AveragedPeaks[enumPeakInfoUnits::amu];
            std::string times;
            size_t kept = 0;
            for (size_t k = 0; k < N; ++k) {
                const PeakAttribsPair& measured = calibrant.MeasuredPeaks[k];
                times += ", " + CStr(measured[enumPeakInfoUnits::ns].pkCenter);
                if (!measurementFoundAPeak(measured))
                    continue;
                ++kept;
                ns.pkCenter += measured[enumPeakInfoUnits::ns].pkCenter;
                ns.pkResolution += measured[enumPeakInfoUnits::ns].pkResolution;
                amu.pkFWHM += measured[enumPeakInfoUnits::amu].pkFWHM;
                amu.pkCenter += measured[enumPeakInfoUnits::amu].pkCenter;
                amu.pkHeight += measured[enumPeakInfoUnits::amu].pkHeight;
            }
            if (tunePreference("TraceAICPeakAttributes", true) == "Yes" && i == last)
                for (size_t k = 0; k < N; ++k)
                    trace.TR_PRINT(massAssignmentLine(
                        "ReportDebug::Averaging values to be written to ReportCalibData File.  "
                        "MassAssignment[",
                        calibrant.MeasuredPeaks[k][enumPeakInfoUnits::amu].pkCenter,
                        expectedMass(masses, i)));
            if (kept == 0)
                throw VbError(AUTOTUNE_STATUS::ERROR_MassAxisCalibrationFailed,
                              "No peak found for the calibrant mass " +
                                  CStr(expectedMass(masses, i)) + " in any of its " +
                                  std::to_string(N) + " measurements");
            const double n = static_cast<double>(kept);
            ns.pkCenter /= n;
            ns.pkResolution /= n;
            amu.pkFWHM /= n;
            amu.pkCenter /= n;
            amu.pkHeight /= n;
            WriteLineToAICLogFile(std::to_string(i) + ", " + CStr(ns.pkCenter) + times);
            flightTimes += ", " + CStr(ns.pkCenter);
            resolutions += ", " + CStr(ns.pkResolution);
            fwhms += ", " + CStr(amu.pkFWHM);
        }
        if (tunePreference("TraceAICPeakAttributes", true) == "Yes")
            trace.TR_PRINT(massAssignmentLine(
                "ReportDebug::Averaged value being written to ReportCalibData File.  "
                "MassAssignment[",
                m_PeakAttribsOfCalibMassesAtTargetVoltages[last]
                    .AveragedPeaks[enumPeakInfoUnits::amu]
                    .pkCenter,
                expectedMass(masses, last)));
        WriteLineToAICLogFile("AIC; writing file with Calibration data for Tune Report");
        ComPtr<ITextStream> report;
        vbCheck(openTextFile(logfilesPath(kTuneReportCalibDataFile), ForWriting, true, report));
        for (const std::string* list : {&flightTimes, &resolutions, &fwhms})
            vbCheck(report->WriteLine(Bstr(list->substr(2))));
        vbCheck(report->Close());
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "AverageThePeakAttributes"));
        throw;
    }
}
