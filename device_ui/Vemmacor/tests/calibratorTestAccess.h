// The calibrator's private members and state as its tests reach them, for
// the unit tests and the end-to-end tests alike.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "TofCalibrator.h"
#include "tuneErrors.h"

// The private members and state a test reaches.
class TofCalibratorTestAccess {
  public:
    explicit TofCalibratorTestAccess(TofCalibrator& c) : c_(c) {}

    clsTOFGlobals& globals() { return *c_.globals_; }
    double settlingTime() const { return c_.m_dAICSettlingTime_sec; }
    void writeLineToAICLogFile(const std::string& line) { c_.WriteLineToAICLogFile(line); }
    double targetMaxAb() { return c_.GetAICTargetMaxAb(); }
    double targetMinAb() { return c_.GetAICTargetMinAb(); }
    void setAICLogFile(ComPtr<ITextStream> stream) { c_.m_AICLogFile = std::move(stream); }
    void raiseEvtNewStatus(int32_t status, const std::string& text) {
        c_.raiseEvtNewStatus(status, text);
    }
    // The driver's setpoint interface the calibrator uses, replaced.
    void useSetpoints(IQvlMSSetpoints* setpoints) {
        vbCheck(c_.globals_->put_ISetpoints(setpoints));
    }

    void storeState() { c_.StorePreAutotuneInstrumentState(); }
    void restoreState() { c_.RestorePreAutotuneInstrumentState(); }
    void ensureState(bool bDoNothing) { c_.EnsureProperInstrumentStateForCalibration(bDoNothing); }

    void procedureA(CandidateTable& data, IQvlTskPeakList& peaks, const std::vector<double>& masses,
                    double t0, bool manual = false) {
        c_.CalibrateProcedureA(data, peaks, masses, t0, manual);
    }
    void procedureB(CandidateTable& data) { c_.CalibrateProcedureB(data); }
    void procedureC(CandidateTable& data) { c_.CalibrateProcedureC(data); }

    bool likelyA(double& LikelyA, double& t0, std::vector<double>& masses, bool manual = false) {
        return c_.CalculateLikelyAAndt0Values(LikelyA, t0, masses, manual);
    }
    // The search's two peak lists given, as the lists the test hands in
    // (the ready wait and the window's spectra still run).
    void usePeakLists(ComPtr<IQvlTskPeakList> first, ComPtr<IQvlTskPeakList> repeat) {
        c_.peakListSource_ = [first, repeat](ComPtr<IQvlTskPeakList>& a, ComPtr<IQvlTskPeakList>& b,
                                             int32_t, const std::vector<double>&) {
            a = first;
            b = repeat;
        };
    }
    void peakLists(ComPtr<IQvlTskPeakList>& first, ComPtr<IQvlTskPeakList>& repeat, int32_t n,
                   const std::vector<double>& masses) {
        c_.GetPeakListsForLikelyACalculation(first, repeat, n, masses);
    }

    // The averaging's input: the masses and N measurements per mass.
    void setMeasurements(const std::vector<double>& masses,
                         const std::vector<std::vector<PeakAttribsPair>>& measured) {
        c_.m_varCalibrantMasses = masses;
        c_.m_PeakAttribsOfCalibMassesAtTargetVoltages.assign(masses.size(), {});
        for (size_t i = 0; i < masses.size(); ++i)
            c_.m_PeakAttribsOfCalibMassesAtTargetVoltages[i].MeasuredPeaks = measured[i];
    }
    void setRawTimes(std::vector<std::vector<double>> times) {
        c_.m_varRawMeasuredTimesForCalibration = std::move(times);
    }
    void average() { c_.AverageThePeakAttributes(); }
    const PeakAttribsPair& averaged(size_t i) const {
        return c_.m_PeakAttribsOfCalibMassesAtTargetVoltages.at(i).AveragedPeaks;
    }
    void writeCalibrationLoggingInfo(IQvlTskMTCalc& calculator) {
        c_.WriteCalibrationLoggingInfo(calculator);
    }

  private:
    TofCalibrator& c_;
};
