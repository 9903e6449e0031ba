// The calibration logs: the coefficient dump of modTraceUtils against a
// golden text and its one-file-per-second rule, the calibration data log
// with its fixed header columns, empty deviations for few spectra, means
// without the peakless measurements and the two lines it adds to the tune
// report's figures, and the abundance-immune CSV data set.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "calibratorTestSupport.h"
#include "commaLocale.h"
#include "modTraceUtils.h"

namespace {

class CalibrationLogsTest : public CalibratorTest {
  protected:
    CalibrationLogsTest() { standUpDriver(); }

    static ComPtr<IQvlTskMTCalc> calculator(const MassTimeCoefficients& c, int32_t flags,
                                            int32_t trad, int32_t poly) {
        ComPtr<IQvlTskMTCalc> calc = makeComObject<CQvlTskMTCalc>();
        EXPECT_EQ(calc->PutCoefficients(c), S_OK);
        MassTimeParameters p{};
        EXPECT_EQ(calc->GetCalibrationParameters(&p), S_OK);
        p.PolyTermPowerUseFlag = flags;
        p.TraditionalWeighting = trad;
        p.PolynomialWeighting = poly;
        EXPECT_EQ(calc->PutCalibrationParameters(p), S_OK);
        return calc;
    }
    static MassTimeCoefficients knownCoefficients() {
        return {{7.142857142857143e-4, 200.5, -1.25e-7, 0.0, 3.5e100, -12345.678, 2.5e-123, 1.0}};
    }
    std::string only(const std::string& prefix) {
        const std::vector<std::filesystem::path> found = logs(prefix);
        EXPECT_EQ(found.size(), 1u) << prefix;
        return found.empty() ? std::string() : readWholeFile(found.front().string());
    }
};

const char* const kGoldenDump = "Time: 20120305 14:07:09\r\n"
                                "Mass coefficients are in nsecs\r\n"
                                "coefficient, coefficient value\r\n"
                                "A, 7.1428571429E-04\r\n"
                                "B, 2.0050000000E+02\r\n"
                                "C, -1.2500000000E-07\r\n"
                                "D, 0.0000000000E+00\r\n"
                                "E, 3.5000000000E+100\r\n"
                                "F, -1.2345678000E+04\r\n"
                                "G, 2.5000000000E-123\r\n"
                                "H, 1.0000000000E+00\r\n"
                                "PolyTermsFlags = 0x00005\r\n"
                                "TradWeighting = 0x000001\r\n"
                                "PolyWeighting = 0x00001F\r\n";

TEST_F(CalibrationLogsTest, ADumpOfAKnownCalculatorMatchesTheGoldenText) {
    TraceDumpCoefficients(*calculator(knownCoefficients(), 5, 1, 0x1F));
    EXPECT_FALSE(calibrationLogIsOpen());
    const std::vector<std::filesystem::path> found = logs("CalibrationLog_");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().filename(), "CalibrationLog_20120305_140709.txt");
    EXPECT_EQ(readWholeFile(found.front().string()),
              std::string("===CALIBRATION 3/5/2012 2:07:09 PM===\r\nGainChannel[0]\r\n") +
                  kGoldenDump);
}

TEST_F(CalibrationLogsTest, ADecimalCommaLocaleChangesNoByteOfTheDump) {
    const CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale can be built here";
    TraceDumpCoefficients(*calculator(knownCoefficients(), 5, 1, 0x1F));
    EXPECT_NE(only("CalibrationLog_").find(kGoldenDump), std::string::npos);
}

TEST_F(CalibrationLogsTest, FlagsKeepTheirLastSixCharactersAfterTheirPadding) {
    struct Case {
        int32_t flags, trad;
        const char* flagsText;
        const char* tradText;
    };
    // The calculator takes at most six term flags; the weightings are free.
    const Case cases[] = {
        {0x1F, 0, "PolyTermsFlags = 0x00001F", "TradWeighting = 0x000000"},
        {0x10000001, 0x1234567, "PolyTermsFlags = 0x000001", "TradWeighting = 0x234567"},
        {static_cast<int32_t>(0x80000002u), -1, "PolyTermsFlags = 0x000002",
         "TradWeighting = 0xFFFFFF"}};
    for (const Case& c : cases) {
        TraceDumpCoefficients(*calculator(knownCoefficients(), c.flags, c.trad, 0));
        time_.clock().advance(1000);
    }
    const std::vector<std::filesystem::path> found = logs("CalibrationLog_");
    ASSERT_EQ(found.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<std::string> lines = linesOf(readWholeFile(found[i].string()));
        EXPECT_EQ(lines.at(13), cases[i].flagsText);
        EXPECT_EQ(lines.at(14), cases[i].tradText);
    }
}

TEST_F(CalibrationLogsTest, DumpsInOneSecondShareAFileAndDumpsInTwoSecondsMakeTwo) {
    TraceDumpCoefficients(*calculator(knownCoefficients(), 5, 1, 0x1F));
    time_.clock().advance(400);
    TraceDumpCoefficients(*calculator(knownCoefficients(), 5, 1, 0x1F));
    std::string text = only("CalibrationLog_");
    EXPECT_EQ(text, std::string("===CALIBRATION 3/5/2012 2:07:09 PM===\r\nGainChannel[0]\r\n") +
                        kGoldenDump +
                        "===CALIBRATION 3/5/2012 2:07:09 PM===\r\nGainChannel[0]\r\n" +
                        kGoldenDump);
    time_.clock().advance(1000);
    TraceDumpCoefficients(*calculator(knownCoefficients(), 5, 1, 0x1F));
    const std::vector<std::filesystem::path> found = logs("CalibrationLog_");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].filename(), "CalibrationLog_20120305_140710.txt");
    EXPECT_EQ(linesOf(readWholeFile(found[1].string())).at(0),
              "===CALIBRATION 3/5/2012 2:07:10 PM===");
}

TEST_F(CalibrationLogsTest, TheDumpNeitherCreatesLogfilesNorHidesItsAbsence) {
    std::filesystem::remove_all(file("Logfiles"));
    EXPECT_THROW(TraceDumpCoefficients(*calculator(knownCoefficients(), 0, 0, 0)), VbError);
    EXPECT_FALSE(std::filesystem::exists(file("Logfiles")));
}

// The data log's sections: each line after the section title up to the
// first empty line.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& title) {
    std::vector<std::string> out;
    auto at = std::find(lines.begin(), lines.end(), title);
    EXPECT_NE(at, lines.end()) << title;
    for (++at; at != lines.end() && !at->empty(); ++at)
        out.push_back(*at);
    return out;
}

std::vector<double> numbers(const std::string& line) {
    std::vector<double> out;
    std::stringstream in(line.substr(line.find(',') + 1));
    for (std::string piece; std::getline(in, piece, ',');)
        out.push_back(std::stod(piece));
    return out;
}

TEST_F(CalibrationLogsTest, TheDataLogNamesTenColumnsAndLeavesDeviationsEmptyForThreeSpectra) {
    // The default calculator: t = 120 + 1450 sqrt(m/z).
    access().setMeasurements({100.0, 400.0, 900.0}, {{}, {}, {}});
    access().setRawTimes({{14620.0, 29120.0, 43620.0},
                          {14620.0 + 1.45, 29120.0, 43620.0},
                          {14620.0 - 1.45, 29120.0, 43620.0}});
    access().writeCalibrationLoggingInfo(*makeComObject<CQvlTskMTCalc>());
    const std::vector<std::string> lines = linesOf(only("CalibrationDataLog_"));
    EXPECT_EQ(lines.at(0), "===CALIBRATION DATA 3/5/2012 2:07:09 PM===");
    EXPECT_EQ(lines.at(1), "GainChannel[0]");
    EXPECT_EQ(lines.at(2), "GainChannelSelect = 0");
    const std::vector<std::string> times = section(lines, "Measured Flight Times:");
    ASSERT_EQ(times.size(), 6u);
    EXPECT_EQ(times[0],
              "SpectrumIdx, Measured Flight Times for MassIdx 0, 1, 2, 3, 4, 5, 6, 7, 8, 9");
    EXPECT_EQ(times[1], "0, 14620, 29120, 43620");
    EXPECT_EQ(times[4], "Averages, 14620, 29120, 43620");
    EXPECT_EQ(times[5], "StdDevs, , , ");
    const std::vector<std::string> masses = section(lines, "Calculated Masses:");
    EXPECT_EQ(masses.at(0),
              "SpectrumIdx, Calculated Mass for MassIdx 0, 1, 2, 3, 4, 5, 6, 7, 8, 9");
    const std::vector<double> meanMasses = numbers(masses.at(4));
    ASSERT_EQ(meanMasses.size(), 3u);
    EXPECT_NEAR(meanMasses[0], 100.0, 1e-6);
    EXPECT_NEAR(meanMasses[2], 900.0, 1e-6);
    const std::vector<std::string> errors = section(lines, "Mass Errors:");
    EXPECT_EQ(errors.at(0), "SpectrumIdx, Mass Errors for MassIdx 0, 1, 2, 3, 4, 5, 6, 7, 8, 9");
    EXPECT_NEAR(numbers(errors.at(2))[0], 1e6 * (std::pow(10.001, 2) - 100) / 100, 1e-3);
    // Every section ends in two empty lines.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), ""), 6);
    // The tune report's figures get no lines when their file is missing.
    EXPECT_FALSE(std::filesystem::exists(file("Logfiles/TuneReportCalibData.txt")));
}

TEST_F(CalibrationLogsTest, MeansLeaveOutPeaklessMeasurementsAndCompleteTheTuneReport) {
    write("Logfiles/TuneReportCalibData.txt", "1\r\n2\r\n3\r\n");
    // Four spectra; calibrant 1 has no peak in spectrum 2 (time 0, empty records).
    std::vector<PeakAttribsPair> found(4);
    for (PeakAttribsPair& pair : found) {
        pair[enumPeakInfoUnits::ns].pkCenter = 1;
        pair[enumPeakInfoUnits::amu].pkHeight = 1;
    }
    std::vector<PeakAttribsPair> oneMissing = found;
    oneMissing[2] = PeakAttribsPair{};
    access().setMeasurements({100.0, 400.0}, {found, oneMissing});
    access().setRawTimes(
        {{14620.0, 29117.0}, {14620.0, 29123.0}, {14620.0, 0.0}, {14620.0, 29120.0}});
    access().writeCalibrationLoggingInfo(*makeComObject<CQvlTskMTCalc>());
    const std::vector<std::string> times =
        section(linesOf(only("CalibrationDataLog_")), "Measured Flight Times:");
    EXPECT_EQ(times.at(5), "Averages, 14620, 29120");
    EXPECT_EQ(times.at(6), "StdDevs, 0, "); // three kept values give no deviation
    const std::vector<std::string> report = linesOf(read("Logfiles/TuneReportCalibData.txt"));
    ASSERT_EQ(report.size(), 5u);
    const std::vector<double> meanMasses = numbers("x," + report[3]);
    ASSERT_EQ(meanMasses.size(), 2u);
    EXPECT_NEAR(meanMasses[0], 100.0, 1e-6);
    EXPECT_NEAR(meanMasses[1], 400.0, 1e-3);
    const std::vector<double> meanErrors = numbers("x," + report[4]);
    EXPECT_NEAR(meanErrors[1], 0.0, 1.0);
}

TEST_F(CalibrationLogsTest, TheDataSetHeaderComesOnlyWithANewFile) {
    PeakAttribsPair pair{};
    pair[enumPeakInfoUnits::ns].pkCenter = 20000.5;
    pair[enumPeakInfoUnits::amu].pkHeight = 1234;
    access().setMeasurements({100.0, 400.0}, {{pair, pair}, {pair, pair}});
    ASSERT_EQ(calibrator().WriteDataToSpotFireLog(), S_OK);
    time_.clock().advance(2000);
    ASSERT_EQ(calibrator().WriteDataToSpotFireLog(), S_OK);
    const std::vector<std::string> lines =
        linesOf(read("Logfiles/AbImmunecalib_SpotFireDataSetLog.csv"));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Acq Date, Acq Time, MassIdx, MeasurementIdx, TOF, Abundance");
    EXPECT_EQ(lines[1], "20120305, 140709, 0, 0, 20000.5, 1234");
    EXPECT_EQ(lines[4], "20120305, 140709, 1, 1, 20000.5, 1234");
    EXPECT_EQ(lines[5], "20120305, 140711, 0, 0, 20000.5, 1234");
}

} // namespace
