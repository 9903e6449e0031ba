// Gas and vacuum conversions: the drying-gas flow table and its inverse, the
// drying-gas pressure polynomials, the nebulizer pressure drive, and the
// rough- and high-vacuum gauges. Doubles where the formulas name them.
#include <cmath>

#include "conversions.h"
#include "ionSource.h"
#include "mainboards.h"
#include "trace.h"

rampType_t g_roughVac{};

namespace {

struct DryingGasPoint {
    double flow; // litres per minute
    double dac;
};

// Drying-gas flow against its DAC word, ascending in both.
constexpr DryingGasPoint dgTable[] = {
    {0.0, 429},   {1.0, 465},   {1.9, 500},   {2.8, 538},   {3.9, 581},
    {5.1, 630},   {6.4, 684},   {8.0, 746},   {9.9, 823},   {11.9, 893},
    {13.7, 980},  {15.2, 1066}, {16.9, 1153}, {18.6, 1240}, {20.5, 1327},
    {22.4, 1414}, {24.4, 1501}, {26.2, 1588}, {27.9, 1675},
};
constexpr int kDgPoints = sizeof dgTable / sizeof dgTable[0];

// One column of the table against the other: the first point not below x,
// held at both ends, straight lines between the points.
double dryingGasLookup(double x, double DryingGasPoint::*from, double DryingGasPoint::*to) {
    int i = 0;
    while (i < kDgPoints && dgTable[i].*from < x)
        ++i;
    if (i == kDgPoints)
        return dgTable[kDgPoints - 1].*to;
    if (i == 0 || dgTable[i].*from == x)
        return dgTable[i].*to;
    const DryingGasPoint& a = dgTable[i - 1];
    const DryingGasPoint& b = dgTable[i];
    return a.*to + (x - a.*from) * (b.*to - a.*to) / (b.*from - a.*from);
}

// Ion sources whose nebulizer drive is given as a flow.
bool flowDrivenSource() {
    const int type = sourceType();
    return type == 10 || type == 14;
}

constexpr double kPsigQuadratic = -0.0218583358280659;
constexpr double kPsigLinear = 0.6516182177507226;
constexpr double kPsigConstant = 0.1216780926894403;
constexpr double kPsigKnee = 10.0;   // psig: the quadratic meets the line
constexpr double kPsigLimit = 50.05; // psig: the flow stops rising
constexpr double kLpmKnee = 4.5600000000000005;
constexpr double kLpmLimit = 13.49115;

constexpr float kRoughGaugeLowVolts = 0.375f;
constexpr float kRoughGaugeHighVolts = 5.659f;
constexpr float kRoughGaugeTopTorr = 1000.0f;

} // namespace

double dgasLPMToDAC(double flow) {
    const double dac = dryingGasLookup(flow, &DryingGasPoint::flow, &DryingGasPoint::dac);
    debugTrace(3, "newDGToDac():  flowIn=%.2lf  dacOut=%.2lf\r\n", flow, dac);
    return dac;
}

double dgasDACToLPM(double dac) {
    const double flow = dryingGasLookup(dac, &DryingGasPoint::dac, &DryingGasPoint::flow);
    debugTrace(3, "newDACToLPM():  dacIn=%lf  flowOut=%.2lf\r\n", dac, flow);
    return flow;
}

int dgasToMse(parmType* r, float* value) {
    const int dac = truncToInt(dgasLPMToDAC(checkedParmValue(r, *value)));
    debugTrace(2, "dgasToMse(), using dgTable:  Setting dgas to %.2f PSIG\r\n",
               static_cast<double>(dac));
    debugTrace(2, "dgasToMse():  Setting dgas to %.2f PSIG\r\n", static_cast<double>(dac));
    return dac;
}

float mseToDgas(parmType*, uint32_t* raw) {
    const float lpm = static_cast<float>(dgasDACToLPM(static_cast<int32_t>(*raw)));
    debugTrace(2, "mseToDgas():  0x%x ->  %.2f lpm \r\n", *raw, static_cast<double>(lpm));
    return lpm;
}

double dgasPSIGToLPM(double p) {
    if (p <= 0.0)
        return 0.0;
    if (p < kPsigKnee)
        return kPsigQuadratic * p * p + kPsigLinear * p + kPsigConstant;
    if (p < kPsigLimit)
        return 0.223 * p + 2.33;
    return 13.5;
}

double dgasLPMToPSIG(double f) {
    if (f <= 0.0)
        return 0.0;
    if (f < kLpmKnee) {
        // The quadratic branch solved for p: a p^2 + b p + (c - f) = 0.
        const double d = (kPsigConstant - f) * 0.0874333433122636 + 0.42460630170462815;
        if (d < 0.0) {
            debugTrace(1, "dgasLPMToPSIG():  dp=0\r\n");
            return 0.0;
        }
        const double r1 = (std::sqrt(d) - kPsigLinear) / -0.0437166716561318;
        const double r2 = (-kPsigLinear - std::sqrt(d)) / -0.0437166716561318;
        const double root = std::fabs(r1 - f) < std::fabs(r2 - f) ? r1 : r2;
        return root > 0.0 ? root : 0.0;
    }
    if (f < kLpmLimit)
        return (f - 2.33) / 0.223;
    return 50.0;
}

int nebPresDrvToMse(float v) {
    if (flowDrivenSource())
        v = static_cast<float>(dgasLPMToPSIG(0.01369 * v * v + 0.6379 * v + 2.293));
    return truncToInt(v * 32.76f + 409.6f);
}

float mseToNebPresDrv(uint32_t raw) {
    float v = static_cast<float>((static_cast<double>(raw) - 406.9) / 32.76);
    if (flowDrivenSource()) {
        const float p = static_cast<float>(dgasPSIGToLPM(v));
        v = 1.574f * p - 0.02393f * p * p - 3.378f;
    }
    return v < 0.0f ? 0.0f : v;
}

float roughVacToFloat(parmType*, uint32_t* raw) {
    if (g_LPorPP == 0) {
        const double volts = static_cast<double>(*raw) * 5.0 / 4095.0;
        const float torr = static_cast<float>(0.0423 * std::pow(10.0, 0.5787 * volts));
        debugTrace(2, "roughVacToFloatLP(): InputV: %.4f Torr: %.2f\r\n", volts,
                   static_cast<double>(torr));
        return torr;
    }
    const float volts = static_cast<float>(*raw) * 5.0f / 4095.0f;
    float torr;
    if (volts < kRoughGaugeLowVolts) {
        torr = 0.0f;
        debugTrace(1, "roughVacToFloatPP(): ERROR: Foreline gauge < %.3f VoltsDC.\r\n",
                   static_cast<double>(kRoughGaugeLowVolts));
    } else if (volts > kRoughGaugeHighVolts) {
        torr = kRoughGaugeTopTorr;
        debugTrace(1, "roughVacToFloatPP(): ERROR: Foreline gauge > %.3f VoltsDC.\r\n",
                   static_cast<double>(kRoughGaugeHighVolts));
    } else {
        torr = gplinearInterpolation(volts, &g_roughVac);
    }
    debugTrace(2, "roughVacToFloatPP(): InputV: %.4f Torr: %.2f\r\n", static_cast<double>(volts),
               static_cast<double>(torr));
    return torr;
}

float highVacToFloat(parmType* r, uint32_t* raw) {
    if (g_mainACBoardRev == 0)
        return std::pow(10.0f, static_cast<float>(*raw) * 10.0f / 4096.0f - 10.0f) -
               r->offsetValue / r->slopeValue;
    const float volts = static_cast<float>(*raw) * 0.001220703125f;
    const float torr = 2.272f * std::pow(10.0f, -(volts + 3.0f));
    if (torr >= 3e-6f && parmRowIndex(r) != kHighVacuum2Row)
        debugTrace(1,
                   "highVacToFloat: ERROR: HighVac Pressure > 3.0e-6. HighVac Pressure: "
                   "%.2g[0x%x]\r\n",
                   static_cast<double>(torr), *raw);
    return torr;
}
