// The averaged flight time of every calibrant of the running calibration:
// through the abundance-immune collection, or from a number of spectra taken
// at the current setpoints (the first one discarded). Needs the run's masses
// and the raw-time table that calibrateTOFMassAxis sets up. Caller's thread.
#include "TofCalibrator.h"
#include "aicSupport.h"
#include "calibrantMeasurements.h"
#include "trace.h"
#include "tuneErrors.h"

HRESULT TofCalibrator::GetAveragedTimesForCalibration(const Variant& varExpectedMasses,
                                                      int16_t* nAvgSpectra,
                                                      bool* bEnableAbImmuneCalib,
                                                      double* dPeakFindWindow, Variant* result) {
    if (!nAvgSpectra || !bEnableAbImmuneCalib || !result)
        return E_POINTER;
    double window = dPeakFindWindow ? *dPeakFindWindow : -1.0;
    const HRESULT hr = vbCall([&] {
        *result = Variant(doubleVector(getAveragedTimesForCalibration(
            varExpectedMasses, *nAvgSpectra, *bEnableAbImmuneCalib, window)));
    });
    if (dPeakFindWindow)
        *dPeakFindWindow = window;
    return hr;
}

std::vector<double> TofCalibrator::getAveragedTimesForCalibration(const Variant& varExpectedMasses,
                                                                  int16_t& nAvgSpectra,
                                                                  bool& bEnableAbImmuneCalib,
                                                                  double& dPeakFindWindow) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetAveragedTimesForCalibration");
    try {
        InitializeTimesArray(nAvgSpectra);
        resolvePeakFindWindow(dPeakFindWindow, trace);
        if (bEnableAbImmuneCalib) {
            trace.TR_PRINT("Going to be saving to varAveragedMeasuredTimes");
            return GetTimeSpannedCalibrantPeakTimes(nAvgSpectra, dPeakFindWindow);
        }
        spectrumParser_->getPeakInfoForCalibrantMasses(varExpectedMasses, dPeakFindWindow);
        int32_t last = -1;
        for (int32_t i = 0; i < nAvgSpectra; ++i) {
            if (tuneGlobals_->userHasClickedAbort())
                throw aic::userAborted();
            const Variant info =
                spectrumParser_->getPeakInfoForCalibrantMasses(varExpectedMasses, dPeakFindWindow);
            last = aic::lastMassOf(info);
            for (int32_t j = 0; j <= last; ++j) {
                const size_t row = static_cast<size_t>(i);
                const size_t mass = static_cast<size_t>(j);
                if (row >= m_varRawMeasuredTimesForCalibration.size() ||
                    mass >= m_varRawMeasuredTimesForCalibration[row].size() ||
                    mass >= m_PeakAttribsOfCalibMassesAtTargetVoltages.size())
                    throw VbError::fromNumber(9);
                const PeakAttribs ns = aic::nsRecord(info, j);
                m_varRawMeasuredTimesForCalibration[row][mass] = ns.pkCenter;
                keepMeasurement(
                    m_PeakAttribsOfCalibMassesAtTargetVoltages[mass].MeasuredPeaks[row], ns,
                    aic::amuRecord(info, j));
            }
            if (tuneGlobals_->userHasClickedAbort())
                throw VbError(AUTOTUNE_STATUS::AUTOTUNE_ABORTED, "User Aborted.",
                              "calibrateTOFMassAxis()");
        }
        AverageThePeakAttributes();
        std::vector<double> averaged(static_cast<size_t>(last + 1));
        for (size_t j = 0; j < averaged.size(); ++j)
            averaged[j] =
                m_PeakAttribsOfCalibMassesAtTargetVoltages[j].AveragedPeaks[enumPeakInfoUnits::ns]
                    .pkCenter;
        return averaged;
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "GetAveragedTimesForCalibration"));
        throw;
    }
}
