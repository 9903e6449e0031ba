// Bus-word conversions of the instrument-bus rows: the standard linear ones,
// the high-voltage controller's static and fast forms, and those that switch
// bits of the control-register shadows. All arithmetic is single precision
// unless a double constant says otherwise; callers hold the parameter lock.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "conversions.h"
#include "mainboards.h"
#include "sideFiles.h"
#include "trace.h"
#include "zanbor.h"

uint32_t g_inletControlRegister_1 = 0;
uint32_t g_analyzerControlRegister_1 = 0;
uint32_t g_inletControlRegister_2 = 0;
uint32_t g_analyzerControlRegister_2 = 0;

namespace {

void setBits(uint32_t& shadow, uint32_t bits, bool set) {
    shadow = set ? (shadow | bits) : (shadow & ~bits);
}

// s x v + c: the row's linear correction, and its inverse.
float corrected(const parmType* r, float v) {
    return r->slopeValue * v + r->offsetValue;
}
double uncorrected(const parmType* r, double x) {
    return (x - r->offsetValue) / r->slopeValue;
}

// The value held to the row's limits, then corrected: what most forms scale.
float checkedCorrected(parmType* r, float value) {
    return corrected(r, checkedParmValue(r, value));
}

// The bus level g x x + o, the word it is truncated to, and the x a word stands for.
float busLevel(const parmType* r, float x) {
    return r->gain * x + r->offset;
}
int busWord(const parmType* r, float x) {
    return truncToInt(busLevel(r, x));
}
double busWordValue(const parmType* r, double word) {
    return (word - r->offset) / r->gain;
}

// A word as the signed integer the conversion returned.
double signedWord(uint32_t word) {
    return static_cast<int32_t>(word);
}

// The value behind a signed word of a corrected form: the inverse of busWord(r, corrected(r, v)).
double uncorrectedWordValue(const parmType* r, uint32_t word) {
    return uncorrected(r, busWordValue(r, signedWord(word)));
}

// The fast high-voltage form outside fast mode: 8192 +- (g |v| + o) / 2 in
// the low 14 bits, the channel's selection above them.
constexpr uint32_t kFastLevelBits = 0x3FFF;
constexpr double kFastZeroLevel = 8192.0;

// The corona current's word: 14 bits of magnitude.
constexpr int kCoronaBits = 0x3FFF;

// The seven per-experiment high-voltage rows by their first block word, with
// the channel-selection bits of each. A row counts only when the lookup names
// it and it owns that word, so an unbound entry (0) never makes row 0 one.
struct FastChannel {
    int word;
    uint32_t select;
};
constexpr FastChannel kFastChannels[] = {
    {e_esChamber, 0x0000},    // "Vliner-FAST"
    {e_esExtra1, 0x4000},     // "VMirrorback-FAST"
    {e_esExtra2, 0xC000},     // "VMirrormiddle-FAST"
    {e_apciChamber, 0x8000},  // "Accfocus/VP1-FAST"
    {e_coronaCurNeg, 0x8000}, // "Pusher-FAST"
    {e_apciExtra1, 0x4000},   // "Puller-FAST"
    {e_apciExtra3, 0xC000},   // "MCPBack-FAST"
};

const FastChannel* fastChannelOf(const parmType* r) {
    const int row = parmRowIndex(r);
    if (row < 0)
        return nullptr;
    for (const FastChannel& c : kFastChannels)
        if (parmOffsetLookupTable[c.word] == row && r->parmAtomOffset == c.word)
            return &c;
    return nullptr;
}

} // namespace

int truncToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

void AnalyzerControlRegister1(uint32_t value, int set) {
    setBits(g_analyzerControlRegister_1, value, set != 0);
    debugTrace(2, "AnalyzerControlRegister1() 0x%x\r\n", g_analyzerControlRegister_1);
}

void AnalyzerControlRegister2(uint32_t value, int set) {
    setBits(g_analyzerControlRegister_2, value, set != 0);
    debugTrace(2, "AnalyzerControlRegister2() 0x%x\r\n", g_analyzerControlRegister_2);
}

uint32_t getAnalyzerControlRegister1() {
    return g_analyzerControlRegister_1;
}

int lens2RFEnableStatus() {
    return (g_analyzerControlRegister_1 & kAnalyzerLens2RF) ? 1 : 0;
}

int stdFloatToMse(parmType* r, float* value) {
    float v = checkedParmValue(r, *value);
    double corrOffset = 0.0;
    double corrGain = 1.0;
    const MSEType* mse = mseBinding(r);
    if (mse && mse->nOps > 0 && findLensCorrectionData(mse->ops[0].address, &corrOffset, &corrGain))
        v = static_cast<float>(static_cast<double>(v) / corrGain - corrOffset);
    return busWord(r, v);
}

float stdMseToFloat(parmType* r, uint32_t* raw) {
    const float d = static_cast<float>(*raw) - r->offset;
    const float correction = r->offsetValue / r->slopeValue;
    if (r->gain == 0.0f) {
        const float v = d - correction;
        debugTrace(2, "stdMseToFloat1():msevalue:%.2f %d\r\n", static_cast<double>(v),
                   static_cast<int>(*raw));
        return v;
    }
    const float v = d / r->gain - correction;
    debugTrace(2, "stdMseToFloat2():msevalue:%.2f %d\r\n", static_cast<double>(v),
               static_cast<int>(*raw));
    return v;
}

float turboPowerToFloat(parmType* r, uint32_t* raw) {
    const float v = stdMseToFloat(r, raw);
    return g_modelTurboManufacture == 1 ? v * 0.64f : v;
}

int stdFloatToZanbor(parmType* r, float* value) {
    const float x = corrected(r, *value);
    const bool positive = x > 0.0f;
    float m = std::fabs(x);
    checkParmRange(r, &m);
    const int w = busWord(r, m);
    if (std::strcmp(r->name, "MCPBack") == 0) {
        debugTrace(1, "stdFloatToZanbor(): %s[%0d], value[%0.2f] mask[0x%x]\r\n", r->name,
                   parmRowIndex(r), static_cast<double>(*value), static_cast<unsigned>(w));
        return w;
    }
    // A negative value is the complement in the low 16 bits (of a 32-bit word).
    return positive ? w : static_cast<int>(0xFFFFu - static_cast<uint32_t>(w));
}

int fastHighVoltage(parmType* r, float* value) {
    debugTrace(2, "fastHighVoltage(): %s[%0d] \r\n", r->name, parmRowIndex(r));
    float v = checkedParmValue(r, *value);
    const FastChannel* channel = fastChannelOf(r);
    const int word = channel ? channel->word : -1;
    float x;
    if (g_zanborMode == 1 && word != e_apciExtra3) {
        if (word == e_coronaCurNeg || word == e_apciExtra1)
            v = static_cast<float>(v * 1.37);
        x = busLevel(r, std::fabs(v));
    } else {
        const float m = busLevel(r, std::fabs(v)) / 2.0f;
        const float zero = static_cast<float>(kFastZeroLevel);
        x = v >= 0.0f ? zero + m : zero - m;
    }
    int w = truncToInt(x);
    if (channel)
        w |= static_cast<int>(channel->select);
    debugTrace(2, "fastHighVoltage(): %s[%0d] value[%0.2f] mask[0x%x]\r\n", r->name,
               parmRowIndex(r), static_cast<double>(v), static_cast<unsigned>(w));
    return w;
}

int busWordToValue(const parmType* r, ValueToBusFn toBus, uint32_t word, double* value) {
    if (!r || !toBus || r->gain == 0.0f || r->slopeValue == 0.0f)
        return 0;
    double v;
    if (toBus == stdFloatToMse) {
        v = busWordValue(r, signedWord(word));
    } else if (toBus == fastHighVoltage) {
        const double m = static_cast<double>(word & kFastLevelBits) - kFastZeroLevel;
        const double magnitude = std::max(busWordValue(r, 2.0 * std::fabs(m)), 0.0);
        v = m < 0.0 ? -magnitude : magnitude;
    } else if (toBus == collisionCellRF || toBus == octopole2RF || toBus == hex2DeltaVToMse) {
        v = uncorrectedWordValue(r, word);
    } else if (toBus == octopoleRF1 || toBus == pmt) {
        v = word == 0 ? 0.0 : uncorrectedWordValue(r, word);
    } else if (toBus == esHighVoltage) {
        // The word is |g (s v + c) + o|: 0 while the supply is off.
        v = word == 0 ? 0.0 : std::fabs(uncorrectedWordValue(r, word));
    } else if (toBus == apciCoronaCurrent) {
        v = std::fabs(uncorrected(r, busWordValue(r, word & kCoronaBits)));
    } else if (toBus == setKelpoElectrode) {
        v = std::fabs(busWordValue(r, signedWord(word)));
    } else if (toBus == dgasToMse) {
        v = dgasDACToLPM(signedWord(word));
    } else {
        return 0;
    }
    *value = v;
    return 1;
}

int parmIsFastZanbor(parmType* r) {
    return fastChannelOf(r) ? 1 : 0;
}

int collisionCellRF(parmType* r, float* value) {
    const float v = checkedParmValue(r, *value);
    const float x = corrected(r, v);
    AnalyzerControlRegister2(kAnalyzer2CellRF, 1);
    AnalyzerControlRegister2(kAnalyzer2CellRFOn, x != 0.0f);
    AnalyzerControlRegister2(kAnalyzer2CellRFLevel, v > 1.0f);
    return busWord(r, x);
}

int octopole2RF(parmType* r, float* value) {
    const float x = checkedCorrected(r, *value);
    AnalyzerControlRegister2(kAnalyzer2Octopole2RF, x != 0.0f);
    return busWord(r, x);
}

int hex2DeltaVToMse(parmType* r, float* value) {
    const float x = checkedCorrected(r, *value);
    AnalyzerControlRegister2(kAnalyzer2QuadDC, x != 0.0f);
    return busWord(r, x);
}

int octopoleRF1(parmType* r, float* value) {
    const float x = checkedCorrected(r, *value);
    AnalyzerControlRegister1(kAnalyzerOctopolePeak, x != 0.0f);
    return x == 0.0f ? 0 : busWord(r, x);
}

int pmt(parmType* r, float* value) {
    const float x = checkedCorrected(r, *value);
    AnalyzerControlRegister1(kAnalyzerPmt, x != 0.0f);
    return x == 0.0f ? 0 : busWord(r, x);
}

int lens2RFEnable(parmType* r, float* value) {
    const float y = busLevel(r, checkedCorrected(r, *value));
    AnalyzerControlRegister1(kAnalyzerLens2RF, y >= 1.0f);
    return truncToInt(y);
}

int CCGasSelect(parmType* r, float* value) {
    const float y = busLevel(r, checkedCorrected(r, *value));
    if (y < 1.0f) {
        g_inletControlRegister_2 &= ~kInlet2GasBits;
    } else if (y < 2.0f) {
        g_inletControlRegister_2 = (g_inletControlRegister_2 & ~kInlet2GasSelect) | kInlet2GasA;
    } else if (y < 3.0f) {
        g_inletControlRegister_2 = (g_inletControlRegister_2 & ~kInlet2GasSelect) | kInlet2GasB;
    } else {
        return -1;
    }
    return truncToInt(y);
}

int esHighVoltage(parmType* r, float* value) {
    float v = checkedParmValue(r, *value);
    if (std::fabs(v) < 1000.0f)
        v = 0.0f; // the capillary supply does not run below 1 kV
    const float y = busLevel(r, corrected(r, v));
    setBits(g_inletControlRegister_1, kInletSprayOn, y != 0.0f);
    setBits(g_inletControlRegister_1, kInletSprayPositive, y >= 0.0f);
    return y >= 0.0f ? truncToInt(y) : truncToInt(-y);
}

int apciCoronaCurrent(parmType* r, float* value) {
    const float x = checkedCorrected(r, *value);
    setBits(g_inletControlRegister_1, kInletCoronaOn, std::fabs(x) != 0.0f);
    setBits(g_inletControlRegister_1, kInletCoronaPositive, x >= 0.0f);
    const int w = busWord(r, std::fabs(x)) & kCoronaBits;
    debugTrace(2, "apciCoronaCurrent():  %.2f -> 0x%x\r\n", static_cast<double>(x),
               static_cast<unsigned>(w));
    return w;
}

int setKelpoElectrode(parmType* r, float* value) {
    float v = *value;
    if (v < 0.0f) {
        g_inletControlRegister_1 |= kInletKelpoNegative;
        v = std::fabs(v);
    } else if (v > 0.0f) {
        g_inletControlRegister_1 &= ~kInletKelpoNegative;
    }
    setBits(g_inletControlRegister_1, kInletKelpoOn, std::fabs(v) != 0.0f);
    return busWord(r, std::fabs(v));
}

int lens2RFPhase(parmType* r, float* value) {
    const float x = corrected(r, *value);
    // 0 to 180 degrees map to steps 0-11, -180 to 0 to steps 12-22; halves
    // round to the even step (the default rounding mode).
    if (x >= 0.0f && x <= 180.0f) {
        const float steps = static_cast<float>(x * 0.06111111111111111);
        return static_cast<int>(std::nearbyint(steps));
    }
    if (x >= -180.0f && x < 0.0f) {
        const float steps = static_cast<float>((x + 180.0f) * 0.05555555555555555);
        return static_cast<int>(std::nearbyint(steps + 12.0f));
    }
    return 0;
}

float mseToVCap(parmType* r, uint32_t* raw) {
    const float v =
        (r->slopeValue * static_cast<float>(static_cast<int32_t>(*raw)) + r->offsetValue) * 1.523f;
    debugTrace(2, "mseToVCap():  returning %.2f.\r\n", static_cast<double>(v));
    return v;
}
