// The mass-axis calibration as an operator meets it: a calibrator of the
// calibration library in this process against the real driver on the READY
// emulated board (the tuning instrument), the driver's calibration set off
// from the board's law by +0.5 % in A and +10 ns in t0. One calibration over
// 5 spectra with the default list must recover the board's law, leave it in
// the driver (the next spectra show every calibrant at its mass) and write
// the tune report's five lines; also on a board of another law and
// resolution, and with the abundance-immune collection on over an RF
// setpoint whose band lies above the emulated heights.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vemmacor.h"
#include "classRegistry.h"
#include "shell/TuneGlobals.h"
#include "shell/variantArrays.h"
#include "spectra/SpectrumParser.h"
#include "support/tuningInstrument.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"

namespace {

class StatusSink : public ComObjectRoot, public __TofCalibrator {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__TofCalibrator>, ComInterface<IDispatch, __TofCalibrator>>;
    HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) override {
        text += std::to_string(*lStatus) + ": " + strMessage->str() + "\n";
        return S_OK;
    }
    std::string text;
};

struct Board {
    double t0Ns;
    double nsPerSqrtMz;
    std::vector<std::string> extraArgs;
    bool collection = false;
};

size_t lineCount(const std::string& path) {
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += !line.empty();
    return n;
}

void calibrateAndCheck(const Board& board) {
    TuningInstrumentOptions options;
    options.serverArgs = {"--mass-calibration",
                          std::to_string(board.t0Ns) + "," + std::to_string(board.nsPerSqrtMz)};
    options.serverArgs.insert(options.serverArgs.end(), board.extraArgs.begin(),
                              board.extraArgs.end());
    // The driver's calibration: A 0.5 % high, t0 10 ns late.
    options.storedCalibration =
        TuningInstrumentOptions::Law{board.t0Ns + 10.0, board.nsPerSqrtMz / 1.005};
    options.driverSettings.push_back("TuneNoTempCheck=1");
    TuningInstrument instrument(options);
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;

    // No temperature check outside the tune view either (the method's NoTemp).
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
    int32_t noTemp = -1;
    ASSERT_EQ(setpoints->SetpointIndex(Bstr("NoTemp"), &noTemp), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(noTemp, 0, 0, Variant(int16_t{1})), S_OK);

    const ComPtr<clsTunePrefsXML> prefs = makeComObject<clsTunePrefsXML>();
    const ComPtr<clsTuneParamsXML> params = makeComObject<clsTuneParamsXML>();
    // The plausibility window and the likely-A search start at the board's t0.
    prefs->writeTunePreference("Calibration_t0ToUseToStartLookingforA_usec",
                               CStr(board.t0Ns / 1000.0));
    params->writeTuneParamValue("Calibration", "DefaultCalibACoef_4807",
                                CStr(1.0 / board.nsPerSqrtMz));
    prefs->writeTunePreference("UseCalibrationAlgInMTObj", "Yes");
    constexpr int32_t kOctopoleRf = SetpointIndexes::eTuneOct1RF;
    if (board.collection) {
        prefs->writeTunePreference("AIC_AlwaysRunOnly", "Yes");
        prefs->writeTunePreference("ObfuscateCalibAlg", "0");
        params->writeTuneParamValue("Calibration", "AIC_SetpointToUse",
                                    std::to_string(kOctopoleRf));
        params->writeTuneParamValue("Calibration", "AIC_RF_LowValue", "700");
        params->writeTuneParamValue("Calibration", "AIC_RF_HighValue", "800");
        params->writeTuneParamValue("Calibration", "AIC_RF_Step", "50");
        params->writeTuneParamValue("Calibration", "AICSettlingTime_sec", "0");
        // A maximum far above every emulated height, a minimum below them:
        // the top step is under the maximum and at once enough.
        params->writeTuneParamValue("Calibration", "AIC_TargetMinAb", "1");
        // Above any summed height (255 per transient), inside a 32-bit count.
        params->writeTuneParamValue("Calibration", "AIC_TargetMaxAb", "1e8");
        prefs->writeTunePreference("AICLoggingEnabled", "7613");
    }

    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    // The default list within the method's mass range (100 m/z up: the
    // list is cut at the range's top only).
    std::vector<double> masses;
    for (const double m : tune->getDefaultMassList(
             tune->getMassListTypeFromSourceTypeString(tune->getSourceTypeStr()),
             tune->getPolarityStr()))
        if (m >= 100.0)
            masses.push_back(m);
    ASSERT_GE(masses.size(), 6u);

    ComPtr<_TofCalibrator> calibrator;
    ASSERT_EQ(createInstance(CLSID_TofCalibrator, calibrator), S_OK);
    const ComPtr<StatusSink> sink = makeComObject<StatusSink>();
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(calibrator.queryInterface(container), S_OK);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(__TofCalibrator::iid, point.put()), S_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<__TofCalibrator*>(sink.get()), &cookie), S_OK);

    int16_t spectra = 5;
    Variant averaged;
    bool suppress = !board.collection;
    bool okToFail = false;
    bool manual = false;
    double weighting = kCalibratorValueNotGiven;
    double window = kCalibratorValueNotGiven;
    ComPtr<IQvlTskMTCalc> fit;
    ASSERT_EQ(calibrator->calibrateTOFMassAxis(&spectra, Variant(doubleVector(masses)), &averaged,
                                               &suppress, &okToFail, &manual, &weighting, &window,
                                               fit.put()),
              S_OK);
    point->Unadvise(cookie);
    ASSERT_TRUE(fit) << sink->text << instrument.driverLog();
    EXPECT_TRUE(sink->text.empty()) << sink->text;

    MassTimeCoefficients c{};
    ASSERT_EQ(fit->GetCoefficients(&c), S_OK);
    EXPECT_NEAR(c.values[0] * board.nsPerSqrtMz, 1.0, 5e-6);
    EXPECT_NEAR(c.values[1], board.t0Ns, 0.1);
    const std::vector<double> times = doublesOf(arrayIn(averaged));
    ASSERT_EQ(times.size(), masses.size());
    double squares = 0.0;
    for (size_t i = 0; i < masses.size(); ++i) {
        double mz = 0.0;
        ASSERT_EQ(fit->ConvertTimeToMass(times[i], &mz), S_OK);
        const double ppm = (mz - masses[i]) / masses[i] * 1e6;
        EXPECT_LE(std::fabs(ppm), 3.0) << masses[i];
        squares += ppm * ppm;
    }
    EXPECT_LE(std::sqrt(squares / static_cast<double>(masses.size())), 1.0);

    // The driver keeps it: over the next five spectra every calibrant sits at its mass.
    const ComPtr<IQvlTskMTCalc> kept = tune->getCurrentCalibrationObjFromDD();
    ASSERT_TRUE(kept);
    MassTimeCoefficients inDriver{};
    ASSERT_EQ(kept->GetCoefficients(&inDriver), S_OK);
    EXPECT_EQ(inDriver.values, c.values);
    const ComPtr<SpectrumParser> parser = makeComObject<SpectrumParser>();
    std::vector<double> sum(masses.size(), 0.0);
    for (int k = 0; k < 5; ++k) {
        double peakWindow = -1.0;
        const Variant info =
            parser->getPeakInfoForCalibrantMasses(Variant(doubleVector(masses)), peakWindow);
        for (size_t i = 0; i < masses.size(); ++i)
            sum[i] += SpectrumParser::peakInfoRecord(info, enumPeakInfoUnits::amu,
                                                     static_cast<int32_t>(i))
                          .pkCenter;
    }
    for (size_t i = 0; i < masses.size(); ++i)
        EXPECT_NEAR((sum[i] / 5.0 - masses[i]) / masses[i] * 1e6, 0.0, 3.0) << masses[i];

    EXPECT_EQ(lineCount(instrument.tuneFolder() + "Logfiles/TuneReportCalibData.txt"), 5u);
    if (board.collection) {
        // The AIC log's final choices: every calibrant at the top step, 750.
        std::string log;
        for (const auto& entry :
             std::filesystem::directory_iterator(instrument.tuneFolder() + "Logfiles"))
            if (entry.path().filename().string().rfind("AICLog_", 0) == 0)
                log = readWholeFile(entry.path().string());
        const size_t final =
            log.find("Final chosen voltages and abundances: [MassIdx, Voltage, Ab]");
        ASSERT_NE(final, std::string::npos) << log;
        for (size_t i = 0; i < masses.size(); ++i)
            EXPECT_NE(log.find("[" + std::to_string(i) + ", 750, ", final), std::string::npos) << i;
    }
}

TEST(MassCalibrationFirmwareTest, RecoversTheBoardsAxisFromAnOffCalibration) {
    calibrateAndCheck({120.0, 1450.0, {}});
}

TEST(MassCalibrationFirmwareTest, RecoversAnotherAxisAtLowerResolution) {
    calibrateAndCheck({80.0, 1500.0, {"--resolving-power", "10000"}});
}

TEST(MassCalibrationFirmwareTest, TheCollectionTakesTheTopRampStepAndRecoversTheAxis) {
    calibrateAndCheck({120.0, 1450.0, {}, true});
}

} // namespace
