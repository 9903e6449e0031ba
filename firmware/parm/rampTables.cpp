// Piecewise-linear tables: the rough-vacuum gauge table, the lens-2 element
// ramps and the tune ramps that clients send as element-ramp atoms, and the
// isolation table check. Every count and position read from a client's atom is
// checked against the atom's length before a pair is read.
#include <cmath>
#include <cstdint>

#include "conversions.h"
#include "trace.h"

uint32_t* g_rampAtom_lens2DC = nullptr;
uint32_t* g_rampAtom_lens2RF = nullptr;
uint32_t* g_quadDacSet = nullptr;

namespace {

// The (controlValue, linkedValue) pairs of one linked element of an element-ramp atom.
struct RampPairs {
    const uint32_t* words = nullptr;
    int n = 0;
    float x(int i) const { return wordToFloat(words[2 * i]); }
    float y(int i) const { return wordToFloat(words[2 * i + 1]); }
};

int payloadWords(const uint32_t* atom) {
    const uint32_t len = atom[CAtom::ulLen];
    return len > static_cast<uint32_t>(kAtomHeaderWords) && len <= kMaxClientAtomWords
               ? static_cast<int>(len) - kAtomHeaderWords
               : 0;
}

// The pairs of linked element k; false when the atom does not hold them.
bool rampPairs(const char* caller, const uint32_t* atom, int k, RampPairs* pairs) {
    if (!atom)
        return false;
    const uint32_t* payload = atomPayload(atom);
    const long long words = payloadWords(atom);
    if (words < kRampHeaderWords) {
        debugTrace(1, "%s():  ERROR: ramp atom of %lld payload words.\r\n", caller, words);
        return false;
    }
    const long long nElements = wordToInt(payload[kRampLinkedElementsWord]);
    const long long nValues = wordToInt(payload[kRampLinkedValuesWord]);
    const bool countsFit = nElements >= 1 && nElements <= words && nValues >= 1 &&
                           nValues <= words && k >= 0 && k < nElements;
    const long long first = countsFit ? kRampHeaderWords + nElements + 2 * k * nValues : 0;
    if (!countsFit || first + 2 * nValues > words) {
        debugTrace(1,
                   "%s():  ERROR: ramp atom with %lld elements of %lld values does not hold "
                   "element %d in %lld words.\r\n",
                   caller, nElements, nValues, k, words);
        return false;
    }
    pairs->words = payload + first;
    pairs->n = static_cast<int>(nValues);
    return true;
}

// The first pair whose control value exceeds x (the one after x); 1..n-1 when
// x lies inside the run.
int pairAfter(const RampPairs& p, float x) {
    int i = 1;
    while (i < p.n - 1 && p.x(i) <= x)
        ++i;
    return i;
}

// The straight line between the two pairs around x, inside the run.
float lineInside(const char* caller, const RampPairs& p, float x) {
    const int i = pairAfter(p, x);
    const float y = p.y(i - 1) + (x - p.x(i - 1)) * (p.y(i) - p.y(i - 1)) / (p.x(i) - p.x(i - 1));
    debugTrace(2, "%s(): Control(x)[%.2f] Ramp(y)[%.2f]\r\n", caller, static_cast<double>(x),
               static_cast<double>(y));
    return y;
}

} // namespace

const char* elementRampFault(const uint32_t* atom) {
    const long long words = payloadWords(atom);
    if (words < kRampHeaderWords + 1)
        return "too short for its head";
    const uint32_t* payload = atomPayload(atom);
    const long long nElements = wordToInt(payload[kRampLinkedElementsWord]);
    const long long nValues = wordToInt(payload[kRampLinkedValuesWord]);
    if (nElements < 1 || nValues < 1)
        return "no linked element or no value";
    if (nElements > words || nValues > words ||
        kRampHeaderWords + nElements + 2 * nElements * nValues > words)
        return "counts beyond its length";
    for (int k = 0; k < nElements; ++k) {
        RampPairs p;
        if (!rampPairs("elementRampFault", atom, k, &p))
            return "counts beyond its length";
        for (int i = 0; i < p.n; ++i) {
            if (!std::isfinite(p.x(i)) || p.x(i) == 0.0f)
                return "a control value of 0 or not a number";
            if (i > 0 && p.x(i) == p.x(i - 1))
                return "two equal control values";
        }
    }
    return nullptr;
}

float gplinearInterpolation(float x, const rampType_t* table) {
    const int n = table ? table->numTableSteps : 0;
    float y = 0.0f;
    if (n > 0 && n <= kMaxRampSteps && x >= table->steps[0].controlValue) {
        const rampElement_t* s = table->steps;
        if (x >= s[n - 1].controlValue) {
            y = s[n - 1].rampedValue;
        } else {
            int i = 1;
            while (s[i].controlValue <= x)
                ++i;
            y = s[i - 1].rampedValue + (x - s[i - 1].controlValue) *
                                           (s[i].rampedValue - s[i - 1].rampedValue) /
                                           (s[i].controlValue - s[i - 1].controlValue);
        }
    }
    debugTrace(2, "gplinearInterpolation(): xVal[%.2f] yVal[%.2f]\r\n", static_cast<double>(x),
               static_cast<double>(y));
    return y;
}

float lens2LinearInterpolation(float controlValue, const uint32_t* atom) {
    RampPairs p;
    if (!rampPairs("lens2LinearInterpolation", atom, 0, &p))
        return 0.0f;
    if (controlValue <= p.x(0) || controlValue >= p.x(p.n - 1)) {
        const float y = controlValue <= p.x(0) ? p.y(0) : p.y(p.n - 1);
        debugTrace(2, "lens2LinearInterpolation(): Ctrl(x)[%.2f] (y)[%.2f]\r\n",
                   static_cast<double>(controlValue), static_cast<double>(y));
        return y;
    }
    return lineInside("lens2LinearInterpolation", p, controlValue);
}

float getLens2DCRampAtomValue(float amu) {
    return lens2LinearInterpolation(amu, g_rampAtom_lens2DC);
}

float getLens2RFRampAtomValue(float amu) {
    return lens2LinearInterpolation(amu, g_rampAtom_lens2RF);
}

float linearInterpolation(int linkedElementIndex, float controlValue, const uint32_t* atom) {
    RampPairs p;
    if (!rampPairs("linearInterpolation", atom, linkedElementIndex, &p))
        return 0.0f;
    // The limits of the row of the first linked element.
    const int row = parmOffsetToIndex(wordToInt(atomPayload(atom)[kRampHeaderWords]));
    const parmType* limits = row >= 0 && row < nParms ? &parms[row] : nullptr;
    const int last = p.n - 1;
    float y;
    if (controlValue <= p.x(0)) {
        // Below the run: the line through the origin and the first pair.
        const float m = p.x(0) != 0.0f ? p.y(0) / p.x(0) : 0.0f;
        y = p.x(0) != 0.0f ? m * controlValue : p.y(0);
        if (limits && y < limits->minValue)
            y = limits->minValue;
        debugTrace(2, "linearInterpolation(): Ctrl(x)[%.2f] S(m)[%.4f] yX[%.2f] (y)[%.2f]\r\n",
                   static_cast<double>(controlValue), static_cast<double>(m), 0.0,
                   static_cast<double>(y));
        return y;
    }
    if (controlValue >= p.x(last)) {
        // Above the run: the line through the last two pairs, continued.
        const float dx = last > 0 ? p.x(last) - p.x(last - 1) : 0.0f;
        const float m = dx != 0.0f ? (p.y(last) - p.y(last - 1)) / dx : 0.0f;
        const float b = p.y(last) - p.x(last) * m;
        y = m * controlValue + b;
        if (limits && y > limits->maxValue)
            y = limits->maxValue;
        debugTrace(2, "linearInterpolation(): Ctrl(x)[%.2f] S(m)[%.4f] yX[%.2f] (y)[%.2f]\r\n",
                   static_cast<double>(controlValue), static_cast<double>(m),
                   static_cast<double>(b), static_cast<double>(y));
        return y;
    }
    return lineInside("linearInterpolation", p, controlValue);
}

int checkIsolationTableValues(int isolationWidth) {
    if (!g_quadDacSet ||
        payloadWords(g_quadDacSet) < static_cast<int>(sizeof(gpIsolationWidth_t) / 4) ||
        isolationWidth == 0)
        return 0;
    debugTrace(2, "checkIsolationTableValues():  Current Width[%d].\r\n", isolationWidth);
    const auto table = readRecord<gpIsolationWidth_t>(atomPayload(g_quadDacSet));
    const gpQuadTuneDacSet_t* set;
    const char* label;
    switch (isolationWidth) {
    case 1:
        set = &table.narrowTable;
        label = "N";
        break;
    case 2:
        set = &table.mediumTable;
        label = "M";
        break;
    case 3:
        set = &table.wideTable;
        label = "W";
        break;
    default:
        return 0;
    }
    if (set->axisOffsetDac == 2048 && set->axisGainDac == 2048 && set->widthOffsetDac == 0 &&
        set->widthGainDac == 0) {
        debugTrace(2,
                   "checkIsolationTableValues():  %s-Isolation Table Defaults. Table not used!\r\n",
                   label);
        return 0;
    }
    return isolationWidth;
}
