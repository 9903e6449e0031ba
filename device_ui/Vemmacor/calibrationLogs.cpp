// TofCalibrator: the calibration data log ("CalibrationDataLog_" files: every
// measured flight time, the mass the new calibration gives it and its error
// in ppm, with means and deviations), lines 4 and 5 of the tune report's
// calibration figures, and the abundance-immune data set
// (AbImmunecalib_SpotFireDataSetLog.csv). Means leave out the measurements
// in which no peak was found, as the averaging does.
#include <array>
#include <filesystem>
#include <system_error>

#include "TofCalibrator.h"
#include "aicSupport.h"
#include "calibrantMeasurements.h"
#include "calibration/massStatistics.h"
#include "shell/variantArrays.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneTime.h"

namespace {

constexpr double kPpm = 1'000'000.0;
constexpr const char* kDataSetFile = "AbImmunecalib_SpotFireDataSetLog.csv";

void writeLine(ITextStream& stream, const std::string& line) {
    vbCheck(stream.WriteLine(Bstr(line)));
}

// The mean of the kept values and, from four of them on, their sample
// deviation, as the log writes them (empty texts where there is none).
struct ColumnFigures {
    std::string mean;
    std::string deviation;
};
ColumnFigures columnFigures(const std::vector<double>& kept) {
    if (kept.empty())
        return {};
    SafeArray table(VT_R8, {{static_cast<uint32_t>(kept.size()), 0}, {1, 0}});
    for (size_t r = 0; r < kept.size(); ++r)
        putDouble(table, {static_cast<int32_t>(r), 0}, kept[r]);
    Variant means;
    Variant deviations;
    calculateMeanAndStdevForThisData(Variant(std::move(table)), means, deviations);
    ColumnFigures figures{CStr(elementAsDouble(arrayIn(means), {0})), {}};
    if (kept.size() > 3)
        figures.deviation = CStr(elementAsDouble(arrayIn(deviations), {0}));
    return figures;
}

} // namespace

void TofCalibrator::WriteCalibrationLoggingInfo(IQvlTskMTCalc& calculator) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteCalibrationLoggingInfo");
    const std::string gainChannel =
        checked(CStr(setpointValue(SetpointIndexes::eGainChannelSelect)));
    ComPtr<ITextStream> log;
    vbCheck(logFileFunctions_->CreateNewLogFile(
        Bstr("CalibrationData"),
        Bstr("===CALIBRATION DATA " + tuneGeneralDateTime(tuneLocalTime()) + "===\r\nGainChannel[" +
             gainChannel + "]"),
        ForAppending, Bstr("TXT"), &log));
    if (!log)
        throw objectNotSet();
    writeLine(*log, "GainChannelSelect = " + gainChannel);

    // The three tables by spectrum and calibrant, and the kept values per calibrant.
    const auto& raw = m_varRawMeasuredTimesForCalibration;
    const size_t calibrants = raw.empty() ? 0 : raw.front().size();
    std::vector<std::vector<double>> masses(raw.size(), std::vector<double>(calibrants));
    std::vector<std::vector<double>> errors(raw.size(), std::vector<double>(calibrants));
    std::vector<std::vector<double>> keptTimes(calibrants), keptMasses(calibrants),
        keptErrors(calibrants);
    for (size_t i = 0; i < raw.size(); ++i) {
        trace.TR_PRINT("LBound(m_varRawMeasuredTimesForCalibration, 2)=0 To "
                       "UBound(m_varRawMeasuredTimesForCalibration, 2) = " +
                       std::to_string(static_cast<int64_t>(calibrants) - 1));
        for (size_t c = 0; c < calibrants; ++c) {
            if (c >= raw[i].size() || c >= m_varCalibrantMasses.size())
                throw VbError::fromNumber(9);
            const double t = raw[i][c];
            const double M = m_varCalibrantMasses[c];
            vbCheck(calculator.ConvertTimeToMass(t, &masses[i][c]));
            errors[i][c] = kPpm * (masses[i][c] - M) / M;
            // A raw time of 0 or a peakless record of the same measurement: no peak.
            const std::vector<PeakAttribsPair>* measured =
                c < m_PeakAttribsOfCalibMassesAtTargetVoltages.size()
                    ? &m_PeakAttribsOfCalibMassesAtTargetVoltages[c].MeasuredPeaks
                    : nullptr;
            const bool found = t != 0.0 && (!measured || i >= measured->size() ||
                                            measurementFoundAPeak((*measured)[i]));
            if (found) {
                keptTimes[c].push_back(t);
                keptMasses[c].push_back(masses[i][c]);
                keptErrors[c].push_back(errors[i][c]);
            }
        }
    }

    struct Section {
        const char* title;
        const char* header;
        const std::vector<std::vector<double>>& values;
        const std::vector<std::vector<double>>& kept;
    };
    const Section sections[] = {
        {"Measured Flight Times:", "SpectrumIdx, Measured Flight Times for MassIdx", raw,
         keptTimes},
        {"Calculated Masses:", "SpectrumIdx, Calculated Mass for MassIdx", masses, keptMasses},
        {"Mass Errors:", "SpectrumIdx, Mass Errors for MassIdx", errors, keptErrors},
    };
    std::string meanMasses;
    std::string meanErrors;
    for (const Section& section : sections) {
        writeLine(*log, section.title);
        writeLine(*log, std::string(section.header) + " 0, 1, 2, 3, 4, 5, 6, 7, 8, 9");
        for (size_t i = 0; i < section.values.size(); ++i) {
            std::string line = std::to_string(i);
            for (size_t c = 0; c < calibrants; ++c)
                line += ", " + CStr(section.values[i][c]);
            writeLine(*log, line);
        }
        std::string averages = "Averages";
        std::string deviations = "StdDevs";
        std::string means;
        for (size_t c = 0; c < calibrants; ++c) {
            const ColumnFigures figures = columnFigures(section.kept[c]);
            averages += ", " + figures.mean;
            deviations += ", " + figures.deviation;
            means += (c ? ", " : "") + figures.mean;
        }
        writeLine(*log, averages);
        writeLine(*log, deviations);
        writeLine(*log, "");
        writeLine(*log, "");
        if (&section.kept == &keptMasses)
            meanMasses = means;
        if (&section.kept == &keptErrors)
            meanErrors = means;
    }
    vbCheck(log->Close());

    const std::string reportPath = logfilesPath(kTuneReportCalibDataFile);
    std::error_code ec;
    if (std::filesystem::exists(reportPath, ec)) {
        ComPtr<ITextStream> report;
        vbCheck(openTextFile(reportPath, ForAppending, false, report));
        writeLine(*report, meanMasses);
        writeLine(*report, meanErrors);
        vbCheck(report->Close());
    }
}

void TofCalibrator::writeDataToSpotFireLog() {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteDataToSpotFireLog");
    try {
        const TuneLocalTime now = tuneLocalTime();
        const std::string date = tuneDateText(now);
        const std::string time = tuneTimeText(now);
        const std::string path = logfilesPath(kDataSetFile);
        std::error_code ec;
        const bool existed = std::filesystem::exists(path, ec);
        ComPtr<ITextStream> dataSet;
        vbCheck(openTextFile(path, ForAppending, true, dataSet));
        if (!existed)
            writeLine(*dataSet, "Acq Date, Acq Time, MassIdx, MeasurementIdx, TOF, Abundance");
        const size_t measurements =
            m_PeakAttribsOfCalibMassesAtTargetVoltages.empty()
                ? 0
                : m_PeakAttribsOfCalibMassesAtTargetVoltages.front().MeasuredPeaks.size();
        for (size_t j = 0; j < m_PeakAttribsOfCalibMassesAtTargetVoltages.size(); ++j) {
            const auto& measured = m_PeakAttribsOfCalibMassesAtTargetVoltages[j].MeasuredPeaks;
            if (measured.size() < measurements)
                throw VbError::fromNumber(9);
            for (size_t i = 0; i < measurements; ++i) {
                SafeArray fields = SafeArray::vector(VT_VARIANT, 6);
                const Variant values[] = {Variant(Bstr(date)),
                                          Variant(Bstr(time)),
                                          Variant(static_cast<int32_t>(j)),
                                          Variant(static_cast<int32_t>(i)),
                                          Variant(measured[i][enumPeakInfoUnits::ns].pkCenter),
                                          Variant(measured[i][enumPeakInfoUnits::amu].pkHeight)};
                for (int32_t f = 0; f < 6; ++f)
                    vbCheck(fields.putElement(std::array<int32_t, 1>{f}, values[f]));
                Bstr line;
                vbCheck(logFileFunctions_->GetTextLineFromCSVLine(fields, &line));
                writeLine(*dataSet, line.str());
            }
        }
        vbCheck(dataSet->Close());
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "WriteDataToSpotFireLog"));
        throw;
    }
}
