// The averaging of every calibrant's measurements: the plain means of the
// five attributes, measurements without a peak left out (and a calibrant
// without any failing the calibration), the AIC log's lines, the trace of
// the last calibrant's mass assignment, and lines 1 to 3 of
// TuneReportCalibData.txt in every locale.
#include <gtest/gtest.h>

#include "calibratorTestSupport.h"
#include "commaLocale.h"
#include "textStream.h"
#include "tuneFiles.h"

namespace {

// One measurement as the collection stores it: flight time and resolution in
// ns, mass, width and height in amu.
PeakAttribsPair measurement(double tNs, double resolution, double mz, double fwhm, double height) {
    PeakAttribsPair pair{};
    pair[enumPeakInfoUnits::ns].pkCenter = tNs;
    pair[enumPeakInfoUnits::ns].pkResolution = resolution;
    pair[enumPeakInfoUnits::amu].pkCenter = mz;
    pair[enumPeakInfoUnits::amu].pkFWHM = fwhm;
    pair[enumPeakInfoUnits::amu].pkHeight = height;
    return pair;
}

class PeakAttributeAveragingTest : public CalibratorTest {
  protected:
    PeakAttributeAveragingTest() { standUpDriver(); }
    std::vector<std::string> report() const {
        return linesOf(read("Logfiles/TuneReportCalibData.txt"));
    }
    std::string openAICLog() {
        setPreference("AICLoggingEnabled", "7613");
        const std::string path = tunePath(folder() + "Logfiles/AICLog_test.txt");
        ComPtr<ITextStream> stream;
        EXPECT_EQ(openTextFile(path, ForAppending, true, stream), S_OK);
        access().setAICLogFile(stream);
        return path;
    }
};

TEST_F(PeakAttributeAveragingTest, FiveAttributesArePlainMeansAndTheReportTakesThreeLines) {
    access().setMeasurements({118.0, 922.0}, {{measurement(15000, 5000, 118.1, 0.02, 100),
                                               measurement(15002, 6000, 118.3, 0.04, 300)},
                                              {measurement(20000, 9000, 922.0, 0.1, 1000),
                                               measurement(20000, 11000, 922.2, 0.3, 3000)}});
    access().average();
    const PeakAttribsPair& first = access().averaged(0);
    EXPECT_DOUBLE_EQ(first[enumPeakInfoUnits::ns].pkCenter, 15001);
    EXPECT_DOUBLE_EQ(first[enumPeakInfoUnits::ns].pkResolution, 5500);
    EXPECT_DOUBLE_EQ(first[enumPeakInfoUnits::amu].pkCenter, 118.2);
    EXPECT_DOUBLE_EQ(first[enumPeakInfoUnits::amu].pkFWHM, 0.03);
    EXPECT_DOUBLE_EQ(first[enumPeakInfoUnits::amu].pkHeight, 200);
    EXPECT_EQ(first[enumPeakInfoUnits::ns].pkHeight, 0.0); // not averaged
    EXPECT_EQ(first[enumPeakInfoUnits::amu].pkResolution, 0.0);
    // A whole number is written without a point.
    EXPECT_EQ(report(), (std::vector<std::string>{"15001, 20000", "5500, 10000", "0.03, 0.2"}));
}

TEST_F(PeakAttributeAveragingTest, OneCalibrantGivesLinesWithoutSeparatorsAndReplacesTheFile) {
    write("Logfiles/TuneReportCalibData.txt", "old\r\nold\r\nold\r\nold\r\nold\r\n");
    access().setMeasurements({622.0}, {{measurement(20000, 8000, 622.0, 0.05, 10)}});
    access().average();
    EXPECT_EQ(report(), (std::vector<std::string>{"20000", "8000", "0.05"}));
}

TEST_F(PeakAttributeAveragingTest, MeasurementsWithoutAPeakAreLeftOutOfTheMeans) {
    // Five measurements, the third without a peak (the parser's all-zero pair).
    std::vector<PeakAttribsPair> measured = {
        measurement(20000, 8000, 622.0, 0.05, 100), measurement(20004, 8000, 622.2, 0.05, 300),
        PeakAttribsPair{}, measurement(20002, 8000, 622.1, 0.05, 200),
        measurement(20006, 8000, 622.3, 0.05, 400)};
    access().setMeasurements({622.0}, {measured});
    const std::string aic = openAICLog();
    access().average();
    EXPECT_DOUBLE_EQ(access().averaged(0)[enumPeakInfoUnits::ns].pkCenter, 20003);
    EXPECT_DOUBLE_EQ(access().averaged(0)[enumPeakInfoUnits::amu].pkHeight, 250);
    EXPECT_NEAR(access().averaged(0)[enumPeakInfoUnits::amu].pkCenter, 622.15, 1e-9);
    // The AIC log still lists every measurement.
    access().setAICLogFile(nullptr);
    const std::vector<std::string> lines = linesOf(readWholeFile(aic));
    EXPECT_EQ(lines.at(1), "0, 20003, 20000, 20004, 0, 20002, 20006");
}

TEST_F(PeakAttributeAveragingTest, ACalibrantWithoutAnyPeakFailsTheCalibrationNamingItsMass) {
    access().setMeasurements({118.0, 922.0},
                             {{measurement(15000, 5000, 118.1, 0.02, 100)}, {PeakAttribsPair{}}});
    TraceMark trace;
    try {
        access().average();
        FAIL() << "averaged a calibrant without a peak";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), -815);
        EXPECT_NE(e.description().find("922"), std::string::npos) << e.description();
        EXPECT_EQ(trace.count("error[-815] in AverageThePeakAttributes(): "), 1u);
    }
}

TEST_F(PeakAttributeAveragingTest, TheAICLogGetsOneLineOfNPlusTwoValuesPerMass) {
    access().setMeasurements({118.0, 922.0},
                             {{measurement(15000, 1, 118, 1, 1), measurement(15002, 1, 118, 1, 1),
                               measurement(15004, 1, 118, 1, 1)},
                              {measurement(20000, 1, 922, 1, 1), measurement(20001, 1, 922, 1, 1),
                               measurement(20002, 1, 922, 1, 1)}});
    const std::string aic = openAICLog();
    access().average();
    access().setAICLogFile(nullptr);
    EXPECT_EQ(linesOf(readWholeFile(aic)),
              (std::vector<std::string>{
                  "Averages (and times used for averaging) [MassIdx, Average, TOFs]",
                  "0, 15002, 15000, 15002, 15004", "1, 20001, 20000, 20001, 20002",
                  "AIC; writing file with Calibration data for Tune Report"}));
}

TEST_F(PeakAttributeAveragingTest, TheMassAssignmentTraceCoversTheLastCalibrantOnlyForYes) {
    const auto run = [&] {
        access().setMeasurements(
            {118.0, 1000.0},
            {{measurement(15000, 1, 118.5, 1, 1), measurement(15000, 1, 118.5, 1, 1)},
             {measurement(20000, 1, 1000.001, 1, 1), measurement(20000, 1, 1000.003, 1, 1)}});
        access().average();
    };
    setPreference("TraceAICPeakAttributes", "yes");
    {
        TraceMark trace;
        run();
        EXPECT_EQ(trace.count("ReportDebug::"), 0u);
    }
    setPreference("TraceAICPeakAttributes", "Yes");
    TraceMark trace;
    run();
    EXPECT_EQ(trace.count("ReportDebug::Averaging values to be written to ReportCalibData File.  "
                          "MassAssignment[1000.001]MassDelta["),
              1u);
    EXPECT_EQ(trace.count("ReportDebug::Averaging values"), 2u);
    EXPECT_EQ(trace.count("ReportDebug::Averaged value being written to ReportCalibData File.  "
                          "MassAssignment[1000.002]MassDelta["),
              1u);
    EXPECT_EQ(trace.count("MassAssignment[118.5]"), 0u);
}

TEST_F(PeakAttributeAveragingTest, ADecimalCommaLocaleChangesNoByteOfTheReport) {
    const CommaDecimalLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no decimal-comma locale can be built here";
    access().setMeasurements({622.5}, {{measurement(20000.25, 8000.5, 622.5, 0.05, 10)}});
    access().average();
    EXPECT_EQ(report(), (std::vector<std::string>{"20000.25", "8000.5", "0.05"}));
}

} // namespace
