// Support for the tests of the mass-axis calibration and its collection:
// the calibrator's private procedures and state through MassAxisTestAccess,
// and a fixture over the simulated driver with a wide flight-time window
// (every calibrant below m/z 2700 in each spectrum), noise-free spectra on
// request, an AIC log in the tune folder and helpers for the band.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "aicResponses.h"
#include "calibratorTestSupport.h"
#include "shell/variantArrays.h"
#include "textStream.h"

class MassAxisTestAccess {
  public:
    using Step = TofCalibrator::AICRampStep;
    explicit MassAxisTestAccess(TofCalibrator& c) : c_(c) {}

    clsTOFGlobals& globals() { return *c_.globals_; }
    void setMasses(std::vector<double> masses) { c_.m_varCalibrantMasses = std::move(masses); }
    void setAICSetpoint(int32_t index) { c_.m_lAICSetpointToUse = index; }
    void setSettlingTime(double seconds) { c_.m_dAICSettlingTime_sec = seconds; }
    void setSeed(uint32_t seed) { c_.m_aicShuffleSeed = seed; }
    void setAICLogFile(ComPtr<ITextStream> stream) { c_.m_AICLogFile = std::move(stream); }
    void sizeRawTimes(size_t rows) {
        c_.m_varRawMeasuredTimesForCalibration.assign(
            rows, std::vector<double>(c_.m_varCalibrantMasses.size(), 0.0));
    }
    std::vector<CalibrantPeakAttribs>& calibrants() {
        return c_.m_PeakAttribsOfCalibMassesAtTargetVoltages;
    }
    std::vector<std::vector<double>>& rawTimes() { return c_.m_varRawMeasuredTimesForCalibration; }

    void initializeTimesArray(int16_t n) { c_.InitializeTimesArray(n); }
    void waitForAICSettling() { c_.WaitForAICSettling(); }
    void randomize(std::vector<int32_t>& order) { c_.RandomizeThisArray(order); }
    void showSpectrumEveryFifthStep(int32_t& counter) { c_.ShowSpectrumEveryFifthStep(counter); }
    void measureSteps(std::vector<Step>& steps) { c_.SetTheseVoltagesAndGetTimesAndAbundances(steps); }
    void useFirstSpectrum(double low, double high, double step, int32_t max, double window) {
        c_.UseFirstSpectrumToFindTimesAndVoltages(low, high, step, max, window);
    }
    void findCloser(int32_t mass, double step) { c_.FindRFVoltageCloserToTargetAbundance(mass, step); }
    void readScalars() { c_.ReadAbundanceScalarsFromXML(); }
    std::vector<double> timeSpanned(int16_t n, double& window) {
        return c_.GetTimeSpannedCalibrantPeakTimes(n, window);
    }
    void byMass(double& window) { c_.CollectAdditionalPointsForPurposesOfAveraging_byMass(window); }
    void byMeasurement(double& window) {
        c_.CollectAdditionalPointsForPurposesOfAveraging_byMeasurement(window);
    }
    std::vector<double> averagedTimes(const std::vector<double>& masses, int16_t n, bool aic,
                                      double& window) {
        return c_.getAveragedTimesForCalibration(Variant(doubleVector(masses)), n, aic, window);
    }
    bool verify(IQvlTskMTCalc& calculator) { return c_.VerifyCalibCoefficients(calculator); }
    double targetMaxAb() { return c_.GetAICTargetMaxAb(); }
    double targetMinAb() { return c_.GetAICTargetMinAb(); }

  private:
    TofCalibrator& c_;
};

// The positive default list's first masses (sodium formate clusters).
inline const std::vector<double> kFormateMasses = {
    90.976644,   226.951491,  362.926338,  498.901186,  634.876033,  770.850880,
    906.825727,  1042.800574, 1178.775421, 1314.750268, 1450.725115, 1586.699962};

inline std::vector<double> firstMasses(size_t n) {
    return {kFormateMasses.begin(), kFormateMasses.begin() + static_cast<std::ptrdiff_t>(n)};
}

class MassAxisTest : public CalibratorTest {
  protected:
    // Every calibrant up to m/z 2700 lies in the spectra: 5 to 76 us.
    static SimulatedInstrumentOptions wideOptions(bool noiseFree = false) {
        SimulatedInstrumentOptions options;
        options.startNs = 5000.0;
        options.endNs = 76000.0;
        options.metadataLag = 0;
        options.spectrumMs = 10;
        if (noiseFree) {
            options.spectrum.noise = 0.0;
            options.spectrum.countsPerIon = 1e-6;
        }
        return options;
    }
    SimulatedInstrument& standUp(bool noiseFree = false) {
        return standUpDriver(wideOptions(noiseFree)).instrument();
    }
    MassAxisTestAccess massAccess() { return MassAxisTestAccess(calibrator()); }

    // An AIC log in Logfiles that the calibrator writes while logging is on.
    void openAICLog() {
        setPreference("AICLoggingEnabled", kAICLoggingCode);
        ComPtr<ITextStream> stream;
        ASSERT_EQ(openTextFile(file("Logfiles/AICLog_test.txt"), ForWriting, true, stream), S_OK);
        massAccess().setAICLogFile(stream);
    }
    std::vector<std::string> aicLog() {
        return linesOf(read("Logfiles/AICLog_test.txt"));
    }
    static size_t indexOf(const std::vector<std::string>& lines, const std::string& line,
                          size_t from = 0) {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(line, 0) == 0)
                return i;
        return std::string::npos;
    }
    // The band of the collection: the tune parameters for [min, max] in counts.
    void setBand(double minCounts, double maxCounts) {
        const double factor = calibratorFactor();
        setParameter("Calibration", "AIC_TargetMinAb", CStr(minCounts / factor));
        setParameter("Calibration", "AIC_TargetMaxAb", CStr(maxCounts / factor));
    }
    double calibratorFactor() {
        const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
        return tune->getNumTransScalingFactor();
    }
    void putSetpoint(int32_t index, double value) {
        ASSERT_EQ(driver_->putSetpoint(index, Variant(value)), S_OK);
    }
    double readSetpoint(int32_t index) { return driver_->setpointValue(index); }
    // The calibrant's abundance in a new spectrum, as the collection measures it.
    double peakHeightNow(double mz) {
        const ComPtr<SpectrumParser> parser = makeComObject<SpectrumParser>();
        return parser->getPeakAttribute(PeakCalculationtype::abund, mz, 0.2, false, false);
    }
    std::vector<SimulatedInstrument::SetpointWrite> writesOf(int32_t index) {
        std::vector<SimulatedInstrument::SetpointWrite> out;
        for (const auto& w : driver_->instrument().setpointWrites())
            if (w.index == index)
                out.push_back(w);
        return out;
    }
    size_t settlingWaits() const {
        const std::vector<uint32_t> pauses = time_.pauses();
        return static_cast<size_t>(std::count(pauses.begin(), pauses.end(), 400u));
    }
};
