// The fixed rules of the instrument globals object (see tofGlobalsRules.h).
#include "tofGlobalsRules.h"

#include <cmath>
#include <utility>

#include "TOFGlobals.h"

namespace tofGlobalsRules {

namespace {

std::string_view prefix(const std::string& model) {
    return std::string_view(model).substr(0, 5);
}

template <size_t N>
bool oneOf(std::string_view text, const std::array<std::string_view, N>& candidates) {
    for (const std::string_view candidate : candidates)
        if (text == candidate)
            return true;
    return false;
}

// Tarnix1: data transfer per point.
constexpr double kTarnix1TransferPerPoint = 1.3e-7;
constexpr double kNanoseconds = 1e-9;
constexpr double kTransientsPerTransferBlock = 4095.0;

double divide(double numerator, double denominator) {
    if (denominator == 0.0)
        throw VbError::fromNumber(kVbErrorDivisionByZero);
    const double quotient = numerator / denominator;
    if (!std::isfinite(quotient))
        throw VbError::fromNumber(kVbErrorOverflow);
    return quotient;
}

} // namespace

std::string stringConstant(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kConstants[] = {
        {"QTOFDRV_EVENT_ACTUALS", "NonscanActualsValueFromIndex"},
        {"QTOFDRV_EVENT_COEFFICIENTS", "Coefficients"},
        {"QTOFDRV_EVENT_LOADTUNEPARAMETERS", "LoadTuneParameters"},
        {"QTOFDRV_EVENT_SAVETUNEPARAMETERS", "SaveTuneParameters"},
        {"QTOFDRV_EVENT_PARAMETERVALUEFROMINDEX", "ParameterValueFromIndex"},
        {"QTOFDRV_EVENT_CURRENTTIMESEGMENT", "CurrentTimeSegment"},
        {"DEFAULT_CAL_MASS_LIST_FILE", "default_calibration_mass_list"},
        {"OBJECT_TYPE", "ObjType"},
    };
    for (const auto& [constant, text] : kConstants)
        if (constant == name)
            return std::string(text);
    return {};
}

std::string fullSourceTypeString(int32_t sourceType) {
    static constexpr std::string_view kNames[] = {
        "ESI",          "Dravelle", "nanoESI", "MALDI",   "Multimode", "Dual ESI",
        "Dual nanoESI", "APCI",     "APPI",    "VRQ ESI", "GC-APCI",   "Dual VRQ ESI"};
    if (sourceType < 0 || sourceType >= static_cast<int32_t>(std::size(kNames)))
        return "Unknown";
    return std::string(kNames[sourceType]);
}

int32_t actualIndexForNDRName(std::string_view name) {
    static constexpr std::pair<std::string_view, int32_t> kActuals[] = {
        {"ROUGHVAC", ActualIndexes::eRoughVac},      {"HIGHVAC", ActualIndexes::eQuadVacGauge},
        {"GASTEMP", ActualIndexes::eGasTemp},        {"VAPOR", ActualIndexes::eVapor},
        {"DRYINGGAS", ActualIndexes::eDryingGas},    {"NEBULIZER", ActualIndexes::eNebPres},
        {"TOFVACUUM", ActualIndexes::eTOFVacGauge},  {"CAPCUR", ActualIndexes::eCapCur},
        {"CHAMBERCURRENT", ActualIndexes::eChamCur}, {"CORONAVOL", ActualIndexes::eCoronaVol},
    };
    for (const auto& [word, index] : kActuals)
        if (word == name)
            return index;
    return -1;
}

std::array<std::string, 16> msOptionDecoderTable() {
    std::array<std::string, 16> table{};
    table[MSOptionsEnum::MSOption_1GHz] = "1Ghz";
    table[MSOptionsEnum::MSOption_2GHz] = "2Ghz";
    table[MSOptionsEnum::MSOption_2_4GHz] = "2,4Ghz";
    table[MSOptionsEnum::MSOption_4GHz] = "4Ghz";
    table[MSOptionsEnum::MSOption_1_2_4GHz] = "4Ghz";
    table[MSOptionsEnum::MSOption_Keelboard4] = "Keelboard4";
    table[MSOptionsEnum::MSOption_Keelboard3] = "Keelboard3";
    table[MSOptionsEnum::MSOption_PolaritySwitchingWithTimeSegments] = "Polarity (seg)";
    table[MSOptionsEnum::MSOption_PolaritySwitchingWithScanSegments] = "Polarity (scan)";
    table[MSOptionsEnum::MSOption_QuorvelVortaline] = "VortalineTechnology";
    table[MSOptionsEnum::MSOption_HalvikTOF] = "HalvikTOF";
    table[MSOptionsEnum::MSOption_Corvane] = "Corvane";
    table[MSOptionsEnum::MSOption_IonFunnel] = "IonFunnel";
    table[MSOptionsEnum::MSOption_HighEnergySlicer] = "HighEnergySlicer";
    table[MSOptionsEnum::MSOption_IonBeamCompressor] = "IonBeamCompressor";
    return table;
}

bool modelIsTinyTOF(const std::string& model) {
    return model == "R4703A" || model == "R4704A";
}

bool modelHasOct2DC(const std::string& model) {
    return oneOf(prefix(model),
                 std::array<std::string_view, 5>{"R4701", "R4702", "R4801", "R4802", "R4803"});
}

bool modelHas160cmFlightTube(const std::string& model) {
    return oneOf(prefix(model),
                 std::array<std::string_view, 5>{"R4805", "R4804", "R4706", "R4705", "R4807"});
}

bool modelHasHVSlitsAndMidSlit(const std::string& model) {
    return oneOf(prefix(model), std::array<std::string_view, 2>{"R4806", "R4807"});
}

bool modelIsKVRPlatform(const std::string& model) {
    return !oneOf(std::string_view(model),
                  std::array<std::string_view, 3>{"R4701A", "R4702A", "R4901A"});
}

bool modelIsCorvane(const std::string& model) {
    return oneOf(prefix(model),
                 std::array<std::string_view, 4>{"R4805", "R4804", "R4706", "R4705"});
}

double sheathGasFlowAdjustment(double sheathGasTemperature, double sheathGasFlow) {
    static constexpr std::pair<double, double> kMinimumFlowAbove[] = {
        {350.0, 7.5}, {300.0, 6.5}, {250.0, 5.5}, {200.0, 4.5}, {160.0, 3.5}};
    for (const auto& [temperature, minimum] : kMinimumFlowAbove)
        if (sheathGasTemperature > temperature)
            return sheathGasFlow < minimum ? minimum : 0.0;
    return 0.0;
}

double sheathGasTemperatureAdjustment(double sheathGasFlow, double sheathGasTemperature) {
    static constexpr std::pair<double, double> kMaximumTemperatureFrom[] = {
        {7.5, 400.0}, {6.5, 350.0}, {5.5, 300.0}, {4.5, 250.0}, {3.5, 200.0}, {1.5, 160.0}};
    for (const auto& [flow, maximum] : kMaximumTemperatureFrom)
        if (sheathGasFlow >= flow)
            return sheathGasTemperature > maximum ? maximum : 0.0;
    return 0.0;
}

double roundToValue(double nValue, double nCeiling, bool roundUp) {
    if (nCeiling == 0.0)
        throw VbError::fromNumber(kVbErrorDivisionByZero);
    const double quotient = nValue / nCeiling;
    const double y = quotient + (roundUp ? 0.5 : -0.5);
    const double whole = std::trunc(y);
    if (!(whole >= -32768.0 && whole <= 32767.0))
        throw VbError::fromNumber(kVbErrorOverflow);
    // An exact multiple is its own multiple in either direction (the half
    // step would otherwise move it one multiple on).
    if (quotient == std::trunc(quotient))
        return quotient * nCeiling;
    return (whole + roundHalfEven(y - whole)) * nCeiling;
}

double psigToKPa(double psig) {
    return (psig + kAtmospherePsi) * kKPaPerPsi;
}

double torrToMbar(double torr) {
    return torr * kMbarPerTorr;
}

std::string timeWithMillisecond(int hour, int minute, int second, int millisecond) {
    return std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) +
           ":" + std::to_string(millisecond);
}

double binWidthSeconds(int16_t code) {
    switch (code) {
    case SamplingRateSetpoint::SamplingRateSetpoint_1GHz:
        return kNanoseconds;
    case SamplingRateSetpoint::SamplingRateSetpoint_2GHz:
        return kNanoseconds / 2.0;
    case SamplingRateSetpoint::SamplingRateSetpoint_4GHz:
        return kNanoseconds / 4.0;
    default:
        return 1.0;
    }
}

double effectiveNumPoints(double points, double maxPoints, bool tarnix4, double binWidthCode,
                          bool model160, int16_t gainChannel) {
    if (!tarnix4 || binWidthCode != double{SamplingRateSetpoint::SamplingRateSetpoint_2GHz})
        return points;
    if (!(model160 && gainChannel == GainChannelSelectSetpointIndexes::DualGainDisabled))
        points *= 2.0;
    return points > maxPoints ? maxPoints : points;
}

double tarnix4BinWidth(const ScanRateModel& model) {
    if (model.binWidthCode != SamplingRateSetpoint::SamplingRateSetpoint_2GHz &&
        model.binWidthCode != SamplingRateSetpoint::SamplingRateSetpoint_4GHz)
        return kNanoseconds;
    if (model.model160 && model.gainChannel == GainChannelSelectSetpointIndexes::DualGainDisabled &&
        model.binWidthCode == SamplingRateSetpoint::SamplingRateSetpoint_2GHz)
        return 5e-10;
    return 2.5e-10;
}

double tarnix4DataTransferTime(const ScanRateModel& model) {
    const double t20 = model.points * 2e-8;
    const double t10 = model.points * 1e-8;
    const double t1 = model.points * 0.5 * 2e-9;
    return model.fullDataTransfer ? t10 + t20 + t1 : t1 + t20;
}

double forwardTransferMultiplier(const ScanRateModel& model, double scanRate) {
    return model.flightTube160 && scanRate <= 1.0 ? 2.0 : 1.0;
}

double inverseTransferMultiplier(const ScanRateModel& model, double transients) {
    return model.flightTube160 ? roundHalfEven(transients / kTransientsPerTransferBlock + 0.5)
                               : 1.0;
}

double transientsForScanRate(const ScanRateModel& model, double scanRate) {
    const double period = divide(1.0, scanRate);
    double transients = 0.0;
    if (!model.tarnix4) {
        transients =
            divide(period - model.settlingSeconds - model.points * kTarnix1TransferPerPoint,
                   model.points * model.binWidthSeconds);
    } else {
        const double binWidth = tarnix4BinWidth(model);
        const double transfer = tarnix4DataTransferTime(model);
        if (model.model160) {
            const double holdOff = model.flightTube160 ? model.holdOffDelayNs * kNanoseconds : 0.0;
            transients = divide(period - transfer * forwardTransferMultiplier(model, scanRate) -
                                    model.settlingSeconds,
                                model.points * binWidth + holdOff);
        } else {
            transients = divide(period - transfer - model.settlingSeconds, model.points * binWidth);
        }
    }
    return roundHalfEven(transients);
}

double scanRateForTransients(const ScanRateModel& model, double transients) {
    double rate = 0.0;
    if (!model.tarnix4) {
        rate = divide(1.0, model.points * model.binWidthSeconds * transients +
                               model.points * kTarnix1TransferPerPoint + model.settlingSeconds);
    } else {
        const double holdOff =
            model.flightTube160 ? model.holdOffDelayNs * kNanoseconds * transients : 0.0;
        rate = divide(1.0, model.points * tarnix4BinWidth(model) * transients +
                               tarnix4DataTransferTime(model) *
                                   inverseTransferMultiplier(model, transients) +
                               model.settlingSeconds + holdOff);
    }
    const VbResult<double> rounded = Round(rate, 2);
    if (!rounded)
        throw rounded.error();
    return rounded.value();
}

} // namespace tofGlobalsRules
