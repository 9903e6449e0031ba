// The calibration log module (see modTraceUtils.h).
#include "modTraceUtils.h"

#include <cstdio>
#include <string>

#include "TOFGlobals.h"
#include "shell/TuneGlobals.h"
#include "textStream.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneFiles.h"
#include "tuneTime.h"
#include "vbcompat.h"

namespace {

ComPtr<ITextStream> m_CalibLogStream; // open from the first line of a dump to its end

constexpr const char* kCoefficientFormat = "0.0000000000E+00";

void writeLine(const std::string& line) {
    vbCheck(m_CalibLogStream->WriteLine(Bstr(line)));
}

// The last `width` characters of `padding` followed by the value's
// upper-case hexadecimal digits (a negative value in its 32-bit form).
std::string paddedHex(int32_t value, const std::string& padding, size_t width) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X", static_cast<uint32_t>(value));
    const std::string text = padding + digits;
    return text.size() > width ? text.substr(text.size() - width) : text;
}

std::string twoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

void OpenCalibrationLogFile() {
    const TuneLocalTime now = tuneLocalTime();
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        throw folder.error();
    const std::string path = tunePath(folder.value() + "\\Logfiles\\CalibrationLog_" +
                                      tuneDateText(now) + "_" + tuneTimeText(now) + ".txt");
    ComPtr<ITextStream> stream;
    vbCheck(openTextFile(path, ForAppending, true, stream));
    m_CalibLogStream = stream;
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    const double gainChannel = tune->getMSSetpointValueByIdx(SetpointIndexes::eGainChannelSelect);
    writeLine("===CALIBRATION " + tuneGeneralDateTime(now) + "===\r\nGainChannel[" +
              CStr(gainChannel) + "]");
}

void TraceDumpCoefficients(IQvlTskMTCalc& calculator, bool bUsecs, bool, bool) {
    TraceObj trace;
    trace.TR_ENTRY(9, "TraceDumpCoefficients");
    if (!m_CalibLogStream)
        OpenCalibrationLogFile();
    MassTimeCoefficients coefficients;
    vbCheck(calculator.GetCoefficients(&coefficients));
    std::string unit = "nsecs";
    if (bUsecs) {
        coefficients = makeComObject<TuneGlobals>()->convertCoefficientsNsecToUsec(coefficients);
        unit = "usecs";
    }
    MassTimeParameters parameters{};
    vbCheck(calculator.GetCalibrationParameters(&parameters));

    std::vector<std::string> lines = {"Mass coefficients are in " + unit,
                                      "coefficient, coefficient value"};
    for (size_t i = 0; i < coefficients.values.size(); ++i)
        lines.push_back(std::string(1, static_cast<char>('A' + i)) + ", " +
                        Format(coefficients.values[i], kCoefficientFormat));
    lines.push_back("PolyTermsFlags = 0x" + paddedHex(parameters.PolyTermPowerUseFlag, "0000", 6));
    lines.push_back("TradWeighting = 0x" + paddedHex(parameters.TraditionalWeighting, "000000", 6));
    lines.push_back("PolyWeighting = 0x" + paddedHex(parameters.PolynomialWeighting, "000000", 6));
    for (const std::string& line : lines)
        trace.TR_PRINT(line);

    const TuneLocalTime now = tuneLocalTime();
    writeLine("Time: " + tuneDateText(now) + " " + twoDigits(now.hour) + ":" +
              twoDigits(now.minute) + ":" + twoDigits(now.second));
    for (const std::string& line : lines)
        writeLine(line);
    m_CalibLogStream.reset(); // closes the file
}

bool calibrationLogIsOpen() {
    return static_cast<bool>(m_CalibLogStream);
}
