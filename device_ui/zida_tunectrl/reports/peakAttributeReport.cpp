// The report's calibrant peak attributes: S fresh spectra, the peak of each
// calibrant mass in each, their averages and ppm errors with the mean and
// sample standard deviation per mass, all of it in the tune report log, and
// one "MassList" per mass under "TTISpectrum". When the report's calibration
// left its data file, that file's averages replace the spectra's own for
// flight time, resolution, width, mass and mean error.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "QvlMSParameterInterfaces.h"
#include "QvlTskMTCalc.h"
#include "prompt.h"
#include "reports/ZIDATuneReports.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "tuneFiles.h"
#include "tuneTime.h"
#include "usedCalibrants.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr const char* kReportCalibDataFile = "TuneReportCalibData.txt";
constexpr const char* kErrorHeading =
    "Spectrum #, Error (PPM) for 118, 322, 622, 922, 1222, 1522, 1822, 2122, 2422, 2722";
constexpr const char* kLineBreak = "\r\n";
constexpr size_t kQuickCalibrationLines = 3;

std::string general(double value) {
    return CStr(value);
}

double ppmOf(double measured, double expected) {
    return (measured - expected) / expected * 1000000.0;
}

void writeLog(ITextStream& log, const std::string& line) {
    vbCheck(log.WriteLine(Bstr(line)));
}

std::vector<std::string> splitAtComma(const std::string& line) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        const size_t comma = line.find(',', from);
        pieces.push_back(line.substr(from, comma - from));
        if (comma == std::string::npos)
            return pieces;
        from = comma + 1;
    }
}

} // namespace

void ZIDATuneReports::CreateAndAppendChildPeakAttributeNodeToMassList(
    pugi::xml_node newMassListNode, const std::string& strNodeName, double dMass) {
    pugi::xml_node element = newMassListNode.append_child(strNodeName.c_str());
    xmlSetNodeText(element, CStr(dMass));
}

bool ZIDATuneReports::ReadCalibDataFromFile(std::vector<PeakRow>& table,
                                            std::vector<std::string>& values) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReadCalibDataFromFile");
    try {
        ComPtr<ITextStream> file;
        vbCheck(openTextFile(tuneFolderPath() + "Logfiles/" + kReportCalibDataFile, ForReading,
                             false, file));
        trace.TR_PRINT("1");
        std::vector<std::vector<std::string>> lines;
        for (int i = 0; i < 5; ++i) {
            VARIANT_BOOL atEnd = VARIANT_FALSE;
            vbCheck(file->get_AtEndOfStream(&atEnd));
            if (atEnd)
                break;
            Bstr line;
            vbCheck(file->ReadLine(&line));
            lines.push_back(splitAtComma(line.str()));
        }
        // The quick calibration leaves only its first three lines (flight
        // times, resolutions, widths): the spectra's masses and errors stand.
        const bool quickFigures = lines.size() == kQuickCalibrationLines;
        if (lines.size() < 5 && !quickFigures)
            throw VbError(62, "Input past end of file");
        trace.TR_PRINT("2");
        if (!quickFigures)
            values = lines[4];
        auto column = [&](const std::vector<std::string>& pieces, auto&& field) {
            if (pieces.size() > table.size())
                throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
            for (size_t k = 0; k < pieces.size(); ++k)
                field(table[k]) = must(CDbl(pieces[k]));
        };
        column(lines[0], [](PeakRow& r) -> double& { return r.ns.pkCenter; });
        trace.TR_PRINT("3");
        column(lines[1], [](PeakRow& r) -> double& { return r.amu.pkResolution; });
        trace.TR_PRINT("4");
        column(lines[2], [](PeakRow& r) -> double& { return r.amu.pkFWHM; });
        trace.TR_PRINT("5");
        if (!quickFigures)
            column(lines[3], [](PeakRow& r) -> double& { return r.amu.pkCenter; });
        file->Close();
        return !quickFigures;
    } catch (const VbError&) {
        showPrompt("Error reading Tune Report calib data file", "", PromptButtons::Ok);
        return true;
    }
}

bool ZIDATuneReports::ReportPeakAttributes(const std::string&,
                                           ComPtr<ITextStream>& TuneReportLogFile) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ReportPeakAttributes");
    try {
        if (!TuneReportLogFile) {
            const TuneLocalTime now = tuneLocalTime();
            const std::string logs = tuneFolderPath() + "Logfiles/";
            std::filesystem::create_directories(logs);
            vbCheck(openTextFile(logs + "TuneReportLog_" + tuneDateText(now) + "_" +
                                     tuneTimeText(now) + ".txt",
                                 ForAppending, true, TuneReportLogFile));
            writeLog(*TuneReportLogFile, "===TUNE " + tuneGeneralDateTime(now) + "===");
        }
        ITextStream& log = *TuneReportLogFile;

        // The expected masses of the tune's source and polarity: the default
        // list without the masses it marks unused, the calibrants the
        // report's calibration measured and wrote its data file for.
        Bstr sourceName, listType, polarity;
        vbCheck(required(m_globals).GetFullSourceTypeStringFromEnum(
            must(CLng(setpointValue(sp::eTuneSprayChamType))), &sourceName));
        vbCheck(required(m_tuneGlobals).GetMassListTypeFromSourceTypeString(sourceName, &listType));
        vbCheck(m_tuneGlobals->GetPolarityStr(&polarity));
        SafeArray massArray(VT_R8, {{0, 0}});
        vbCheck(m_tuneGlobals->GetDefaultMassList(listType, polarity, &massArray));
        std::vector<double> expected;
        {
            int32_t low = 0, high = -1;
            massArray.lowerBound(1, &low);
            massArray.upperBound(1, &high);
            for (int32_t i = low; i <= high; ++i) {
                Variant m;
                vbCheck(massArray.getElement(std::span<const int32_t>(&i, 1), m));
                expected.push_back(must(CDbl(m)));
            }
        }
        expected = usedDefaultCalibrants(expected, listType.str(), polarity.str());
        SafeArray expectedArray = SafeArray::vector(VT_R8, static_cast<uint32_t>(expected.size()));
        std::copy(expected.begin(), expected.end(), expectedArray.data<double>().begin());
        const Variant expectedMasses(std::move(expectedArray));
        const size_t n = expected.size();

        auto peakTable = [&] {
            double window = kPeakFindWindowFromPreferences;
            Variant info;
            vbCheck(required(m_spectrumParser)
                        .GetPeakInfoForCalibrantMasses(expectedMasses, &window, &info));
            const SafeArray* array = info.parray();
            if (!array || array->dims() != 2 || array->recordSize() != sizeof(PeakAttribs))
                throw VbError(kVbErrorTypeMismatch, "Type mismatch");
            const size_t masses = array->bounds()[1].elements;
            std::vector<PeakRow> table(masses);
            const auto records = array->data<RecordElement>();
            for (size_t k = 0; k < masses; ++k)
                for (int32_t row = 0; row < 2; ++row) {
                    const int32_t at[] = {row, static_cast<int32_t>(k)};
                    size_t position = 0;
                    vbCheck(array->linearIndex(at, &position));
                    std::memcpy(row == 0 ? &table[k].ns : &table[k].amu,
                                records[position].bytes.data(), sizeof(PeakAttribs));
                }
            return table;
        };
        auto logLine = [&](size_t k, const PeakRow& r, double ppm) {
            writeLog(log, "Mass" + std::to_string(k + 1) +
                              " [TOF, Ab, Resolution, MassAssignment, FWHM, Error (PPM)] = [" +
                              general(r.ns.pkCenter) + ", " + general(r.ns.pkHeight) + ", " +
                              general(r.amu.pkResolution) + ", " + general(r.amu.pkCenter) + ", " +
                              general(r.amu.pkFWHM) + ", " + Format(ppm, "####0.000"));
        };
        auto at = [](const std::vector<PeakRow>& table, size_t k) -> const PeakRow& {
            if (k >= table.size())
                throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
            return table[k];
        };
        const bool traceAttributes = tunePreference("TraceAICPeakAttributes") == "Yes";
        auto debugLine = [&](const std::string& head, double measured, double expectedMass,
                             double ppm) {
            trace.TR_PRINT(head + general(measured) + "]" + "MassDelta[" +
                           general(measured - expectedMass) + "]" + "PPM[" +
                           Format(ppm, "####0.000") + "]");
        };

        std::vector<PeakRow> table = peakTable();
        double spectraCount = 0.0;
        vbCheck(required(m_tuneParams)
                    .GetTuneParamByXMLPath(Bstr("/ZIDATuneParams/Misc"),
                                           Bstr("NumberSpectraToAverageInReports"), false,
                                           &spectraCount));
        const int32_t s = must(CLng(spectraCount));
        if (s < 1)
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        std::vector<std::vector<double>> errors(static_cast<size_t>(s) + 1,
                                                std::vector<double>(n, 0.0));
        std::vector<double> mean(n, 0.0), squares(n, 0.0), deviation(n, 0.0);
        std::string errorText = std::string(kErrorHeading) + kLineBreak + "1";

        writeLog(log, "Spectrum #1");
        for (size_t k = 0; k < n; ++k) {
            const PeakRow& r = at(table, k);
            const double ppm = ppmOf(r.amu.pkCenter, expected[k]);
            logLine(k, r, ppm);
            errorText += ", " + Format(ppm, "####0.000");
            errors[1][k] = ppm;
        }
        if (traceAttributes && n > 0)
            debugLine("ReportDebug::Writing points to TuneReportLogFile.  First Point.  "
                      "MassAssignment[",
                      table[n - 1].amu.pkCenter, expected[n - 1], errors[1][n - 1]);
        errorText += kLineBreak;
        for (int32_t spectrum = 2; spectrum <= s; ++spectrum) {
            writeLog(log, "Spectrum #" + std::to_string(spectrum));
            const std::vector<PeakRow> next = peakTable();
            errorText += std::to_string(spectrum);
            for (size_t k = 0; k < n; ++k) {
                const PeakRow& r = at(next, k);
                const double ppm = ppmOf(r.amu.pkCenter, expected[k]);
                logLine(k, r, ppm);
                errorText += ", " + Format(ppm, "####0.000");
                table[k].ns.pkCenter += r.ns.pkCenter;
                table[k].ns.pkHeight += r.ns.pkHeight;
                table[k].amu.pkResolution += r.amu.pkResolution;
                table[k].amu.pkCenter += r.amu.pkCenter;
                table[k].amu.pkFWHM += r.amu.pkFWHM;
                errors[static_cast<size_t>(spectrum)][k] = ppm;
            }
            if (traceAttributes && n > 0)
                debugLine("ReportDebug::Writing points to TuneReportLogFile.  Rest of Points.  "
                          "MassAssignment[",
                          next[n - 1].amu.pkCenter, expected[n - 1],
                          errors[static_cast<size_t>(spectrum)][n - 1]);
            errorText += kLineBreak;
        }

        writeLog(log, "Averaging Peak Attributes... NumSpectraToAverage: " + std::to_string(s));
        errorText += "Averages";
        for (size_t k = 0; k < n; ++k) {
            table[k].ns.pkCenter /= s;
            table[k].ns.pkHeight /= s;
            table[k].amu.pkResolution /= s;
            table[k].amu.pkCenter /= s;
            table[k].amu.pkFWHM /= s;
            double sum = 0.0;
            for (int32_t spectrum = 1; spectrum <= s; ++spectrum)
                sum += errors[static_cast<size_t>(spectrum)][k];
            mean[k] = sum / s;
            errorText += ", " + general(mean[k]);
        }
        if (traceAttributes && n > 0)
            debugLine("ReportDebug::Averaged Point.  MassAssignment[", table[n - 1].amu.pkCenter,
                      expected[n - 1], mean[n - 1]);

        if (std::filesystem::exists(tuneFolderPath() + "Logfiles/" + kReportCalibDataFile)) {
            std::vector<std::string> values;
            if (ReadCalibDataFromFile(table, values))
                for (size_t k = 0; k < n; ++k) {
                    if (k >= values.size())
                        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
                    mean[k] = must(CDbl(values[k]));
                }
            if (traceAttributes && n > 0) {
                const PeakRow& r = table[n - 1];
                trace.TR_PRINT("ReportDebug::Values from ReportCalibData File.  MassAssignment[" +
                               general(r.amu.pkCenter) + "]" + "Resolution[" +
                               general(r.amu.pkResolution) + "]" + "FWHM[" + general(r.amu.pkFWHM) +
                               "]" + "MassDelta[" + general(r.amu.pkCenter - expected[n - 1]) +
                               "]" + "PPM[" + Format(mean[n - 1], "####0.000") + "]");
            }
        }

        errorText += std::string(kLineBreak) + "StdDevs";
        if (s > 1) {
            for (size_t k = 0; k < n; ++k) {
                for (int32_t spectrum = 1; spectrum <= s; ++spectrum) {
                    const double d = errors[static_cast<size_t>(spectrum)][k] - mean[k];
                    squares[k] += d * d;
                }
                deviation[k] = std::sqrt(squares[k] / (s - 1));
                errorText += ", " + general(deviation[k]);
            }
            writeLog(log, std::string("Calibration Accuracy Analysis") + kLineBreak + errorText);
        }

        writeLog(log, "Averages and Stdevs... NumSpectraToAverage: " + std::to_string(s));
        for (size_t k = 0; k < n; ++k) {
            const PeakRow& r = table[k];
            writeLog(log, "Mass" + std::to_string(k + 1) +
                              " [TOF, Ab, Resolution, MassAssignment, FWHM, Error (PPM), Stddev "
                              "of Error] = [" +
                              general(r.ns.pkCenter) + ", " + general(r.ns.pkHeight) + ", " +
                              general(r.amu.pkResolution) + ", " + general(r.amu.pkCenter) + ", " +
                              general(r.amu.pkFWHM) + ", " + Format(mean[k], "####0.000") + ", " +
                              Format(deviation[k], "####0.000"));
        }

        if (!documentOpen_ || !m_resultsElement)
            throw VbError(-1, "could not find root node", "ReportPeakAttributes");
        pugi::xml_node spectrumElement = m_resultsElement.child("TTISpectrum");
        {
            const int32_t tunePolarity = must(CLng(setpointValue(sp::eTunePolarity)));
            ComPtr<IQvlMSCalibrations> calibrations;
            vbCheck(required(m_globals).get_ICalibration(calibrations.put()));
            ComPtr<IUnknown> object;
            vbCheck(required(calibrations).GetCalibrationCoefficients(tunePolarity, object.put()));
            ComPtr<IQvlTskMTCalc> calculator;
            if (object && SUCCEEDED(object.queryInterface(calculator)) && calculator) {
                MassTimeCoefficients c;
                vbCheck(calculator->GetCoefficients(&c));
                std::string dump = "Coefficients (ns):";
                for (double v : c.values)
                    dump += " " + general(v);
                trace.TR_PRINT(dump);
            }
        }
        for (size_t k = 0; k < n; ++k) {
            const PeakRow& r = table[k];
            // The element text is the value rounded by its picture, read back as a number.
            auto rounded = [](double value, const char* picture) {
                return must(CDbl(Format(value, picture)));
            };
            pugi::xml_node list = m_xmlResultsDoc.document().append_child("MassList");
            CreateAndAppendChildPeakAttributeNodeToMassList(list, "ExpectedMass",
                                                            rounded(expected[k], "####0.000000"));
            trace.TR_PRINT("pkApexX = " + general(r.ns.pkApexX) + "\n" + "Mass(pkApexX) = " +
                           general(r.amu.pkApexX) + "\n" + "pkApexY = " + general(r.ns.pkApexY) +
                           "\n" + "pkHeight = " + general(r.ns.pkHeight) + "\n" +
                           "pkCenter = " + general(r.ns.pkCenter) + "\n" +
                           "Mass(pkCenter) = " + general(r.amu.pkCenter) + "\n");
            CreateAndAppendChildPeakAttributeNodeToMassList(
                list, "ActualMass", rounded(r.amu.pkCenter, "####0.000000"));
            CreateAndAppendChildPeakAttributeNodeToMassList(
                list, "FlightTime", rounded(r.ns.pkCenter / 1000.0, "####0.000000"));
            CreateAndAppendChildPeakAttributeNodeToMassList(list, "Height",
                                                            rounded(r.ns.pkHeight, "#######0."));
            CreateAndAppendChildPeakAttributeNodeToMassList(
                list, "Resolution", rounded(r.amu.pkResolution, "#######0."));
            CreateAndAppendChildPeakAttributeNodeToMassList(list, "FWHM",
                                                            rounded(r.amu.pkFWHM, "####0.0000"));
            CreateAndAppendChildPeakAttributeNodeToMassList(
                list, "MassErrorInMz", rounded(r.amu.pkCenter - expected[k], "####0.000000"));
            CreateAndAppendChildPeakAttributeNodeToMassList(list, "MassErrorInPPM",
                                                            rounded(mean[k], "####0.00"));
            CreateAndAppendChildPeakAttributeNodeToMassList(list, "CalibrationStdDev",
                                                            rounded(deviation[k], "0"));
            if (!spectrumElement) {
                m_xmlResultsDoc.document().remove_child(list);
                throw VbError(-1, "could not find PolarityResults node", "ReportPeakAttributes");
            }
            spectrumElement.append_move(list);
        }
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) +
                       "] in ReportPeakAttributes(): " + error.description());
        throw;
    }
}
