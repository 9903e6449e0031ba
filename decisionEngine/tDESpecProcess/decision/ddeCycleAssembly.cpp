// createDDECycleAtom and its steps: isolation windows, transients per
// precursor, collision-energy ramps and interleaved survey scans.
#include "decision/ddeCycleAssembly.h"

#include <algorithm>
#include <cmath>

#include "decision/ddeLists.h"
#include "decision/ddeState.h"
#include "runtime/deTrace.h"
#include "runtime/numericCuts.h"

namespace {

constexpr int kNarrow = 1;
constexpr int kWide = 3;
constexpr int kMostTransientsOfTheRamp = 16383;
constexpr double kRampTopAbundance = 50000.0; // the linear ramp's minimum from here up
constexpr double kSkippedRamp = -9998.0;      // slope and offset both below: no point
constexpr double kFixedEnergyAbove = -1.0;
constexpr double kShortestTransient = 0.0001; // s, when none was measured

int g_rampLimitSetup = -1; // the setup whose inverted transient limits were traced

bool transientRampOn() {
    const int mode = pg_ExpSpecifier->lReserved03;
    return mode == 1 || mode == 3;
}

int mostTransients() {
    return transientRampOn() && g_powerRampUseMS2AccLimit == 0 ? kMostTransientsOfTheRamp
                                                               : pg_ExpSpecifier->numTransientsMSMS;
}

// Transients of an automatic precursor of abundance A.
int automaticTransients(double abundance, int least, int most) {
    if (!transientRampOn() || !(abundance > 0.0))
        return most;
    if (least > most) {
        if (g_rampLimitSetup != g_setupCount) {
            deTrace("WARNING: MS/MS transients: minimum %d above maximum %d; every automatic "
                    "precursor gets %d\n",
                    least, most, most);
            g_rampLimitSetup = g_setupCount;
        }
        return most;
    }
    if (g_targetTIC > 0.0) {
        const double perTransient =
            std::pow(10.0, g_powerRampIntercept) *
            std::pow(abundance / pg_ExpSpecifier->numTransientsMS, g_powerRampSlope);
        return std::clamp(cutToInt(g_targetTIC / perTransient), least, most);
    }
    const double a0 = pg_PeakFinderSetup->thresholdMSMSAbs;
    if (abundance >= kRampTopAbundance)
        return least;
    if (abundance <= a0)
        return most;
    const double slope = a0 >= kRampTopAbundance ? 0.0 : (least - most) / (kRampTopAbundance - a0);
    return cutToInt(most + (abundance - a0) * slope);
}

double energyOf(double slope, double offset, double mz) {
    const double energy = offset + slope * mz / 100.0;
    return std::isfinite(energy) ? std::clamp(energy, 0.0, kMaxCollisionEnergy) : 0.0;
}

struct Ramp {
    double slope, offset;
};

// The ramp of a point's charge; traced.
Ramp rampFor(const s_CIDTable& t, int index, int charge) {
    const int entries = pg_DDESetup->CIDTableEntries;
    if (t.iJustOneSlope == 1) {
        deTrace("User CE Ramp (%d of %ld):  All(%2.1f, %2.1f)\n", index + 1,
                static_cast<long>(entries), t.slope_Z1, t.offset_Z1);
        return {t.slope_Z1, t.offset_Z1};
    }
    deTrace("User CE Ramp (%d of %ld):  Z0(%2.1f, %2.1f), Z1(%2.1f, %2.1f), Z2(%2.1f, %2.1f), "
            "Z3(%2.1f, %2.1f), Z>3(%2.1f, %2.1f)\n",
            index + 1, static_cast<long>(entries), t.dReserved01, t.dReserved02, t.slope_Z1,
            t.offset_Z1, t.slope_Z2, t.offset_Z2, t.slope_Z3, t.offset_Z3, t.slope_Z4, t.offset_Z4);
    if (charge < 0)
        return {0.0, 0.0};
    switch (charge) {
    case 0:
        return {t.dReserved01, t.dReserved02};
    case 1:
        return {t.slope_Z1, t.offset_Z1};
    case 2:
        return {t.slope_Z2, t.offset_Z2};
    case 3:
        return {t.slope_Z3, t.offset_Z3};
    default:
        return {t.slope_Z4, t.offset_Z4};
    }
}

void traceCycle(int points) {
    deTrace("DDE Cycle: List of items in new DDE Cycle....\n");
    for (int k = 0; k < points; ++k) {
        const s_DDECyclePoint& p = pg_DDECycle->points[k];
        if (p.m_precursor_mass == 0.0f)
            deTrace("  >>> Interleaved TTI scan <<<\n");
        else
            deTrace("Mass = %.2f CE = %.2f NumTrans = %ld IsoMode = %ld Z = %ld\n",
                    static_cast<double>(p.m_precursor_mass),
                    static_cast<double>(p.m_collisionEnergy),
                    static_cast<long>(p.m_lNumberTransients), static_cast<long>(p.m_lIsolationMode),
                    static_cast<long>(p.m_lReserved_01));
    }
}

// Mode 1: an entry outside its retention-time window gives no point (traced).
bool insideTargetWindow(float retentionTime, float start, float end, double mz) {
    if (retentionTime > end) {
        deTrace("Warning: retentionTime %f > endTime %f\n", static_cast<double>(retentionTime),
                static_cast<double>(end));
        return false;
    }
    if (retentionTime < start) {
        deTrace("Warning: retentionTime %f < startTime %f\n", static_cast<double>(retentionTime),
                static_cast<double>(start));
        return false;
    }
    if (!IsInsideTimeWindow(start, end, retentionTime)) {
        deTrace(">>>>>> precursor_mass = %f is dynamically excluded\n>>>>>> or not inside time "
                "window [%f,%f]\n",
                mz, static_cast<double>(start), static_cast<double>(end));
        return false;
    }
    return true;
}

} // namespace

int createDDECycleAtom(int precursors, double ppmWindow, int, float retentionTime, int cycleMode,
                       double transientDuration, const uint32_t*) {
    s_DDECycle& head = pg_DDECycle->head;
    const bool knownMode = cycleMode == DDE_AUTOMSMSCYCLE || cycleMode == DDE_TARGETEDMSMSCYCLE ||
                           cycleMode == DDE_HIGHLOWCOLLISIONCYCLE;
    if (!knownMode || precursors < 1 || precursors > kMaxCyclePrecursors ||
        !(retentionTime >= 0.0f) || !(ppmWindow > 0.0)) {
        deTrace("ERROR: DDE Cycle not planned (mode %d, %d precursors, retention time %f, window "
                "%f ppm)\n",
                cycleMode, precursors, static_cast<double>(retentionTime), ppmWindow);
        head.m_lNum_of_points = 0;
        return 0;
    }
    head = s_DDECycle{};
    head.m_lCommID = 1;
    head.m_lCycle_status = 1;
    head.m_lNum_of_points = precursors;
    head.m_lReserved_01 = cycleMode;

    const s_ExpSpecifier spec = *pg_ExpSpecifier;
    const int least = g_minMS2Transients;
    const int most = mostTransients();
    int k = 0;
    for (int i = 0; i < precursors && k < kMaxPrecursorPoints; ++i) {
        s_PeakInclusion& e = pg_PeakInclusion[i];
        const double mz = e.peakCenter;
        const float start = static_cast<float>(e.starttime) / kTenthsPerSecond;
        const float end = static_cast<float>(e.endtime) / kTenthsPerSecond;
        if (cycleMode == DDE_TARGETEDMSMSCYCLE &&
            !insideTargetWindow(retentionTime, start, end, mz))
            continue;
        if (start >= end)
            deTrace("Warning: endTime %f <= startTime %f\n", static_cast<double>(end),
                    static_cast<double>(start));
        int transients = e.lReserved02;
        if (transients < 1)
            transients = cycleMode == DDE_AUTOMSMSCYCLE
                             ? automaticTransients(e.dReserved01, least, most)
                             : spec.numTransientsMSMS;
        e.centerMass = e.startPeak = e.endPeak = mz;

        s_DDECyclePoint& p = pg_DDECycle->points[k];
        p = s_DDECyclePoint{};
        if (cycleMode == DDE_HIGHLOWCOLLISIONCYCLE) {
            p.m_lIsolationMode = 0;
            p.m_precursor_mass = static_cast<float>(mz);
            deTrace("DDE Cycle: we are in DDE_HIGHLOWCOLLISIONCYCLE\n");
        } else {
            const int code = e.lReserved01 < 0 ? spec.isolationWidth : e.lReserved01;
            p.m_lIsolationMode = code;
            setIsolationWindowPosition(code, mz, e.iCharge, k, i);
        }
        p.m_reserved_01 = cycleMode == DDE_AUTOMSMSCYCLE
                              ? static_cast<float>(e.dReserved02 + kFlightTimeOffsetNs)
                              : static_cast<float>(mz);
        p.m_lStep_status = 0;
        p.m_lNumberTransients = transients;
        p.m_lIonizationMode = spec.ionizationMode_MSMS;
        p.m_lReserved_01 = e.iCharge;
        p.m_lReserved_02 = 0;
        p.m_reserved_02 = static_cast<float>(e.fragmenter);
        p.m_collisionEnergy = static_cast<float>(e.collisionEnergy);
        const int first = k;
        k = createMultipleCEAtoms(k, mz);
        deTrace("DDE Cycle: wpos=%f mass=%f t=%f A=%f Z=%ld nTrans=%ld CE=%.2f WS=%ld\n",
                static_cast<double>(p.m_precursor_mass), mz, e.dReserved02, e.dReserved01,
                static_cast<long>(e.iCharge), static_cast<long>(transients),
                static_cast<double>(pg_DDECycle->points[first].m_collisionEnergy),
                static_cast<long>(p.m_lIsolationMode));
    }
    if (cycleMode != DDE_HIGHLOWCOLLISIONCYCLE && k >= 1) {
        const double frequency = spec.dReserved01;
        deTrace("DDE Cycle: Interleaved TTI scan frequency = %f Hz\n", frequency);
        if (frequency > 0.0)
            k = InterleaveTTIScans(k, transientDuration > 0.0 ? transientDuration
                                                              : kShortestTransient);
        traceCycle(k);
    }
    head.m_lNum_of_points = k;
    return k;
}

void setIsolationWindowPosition(int code, double mz, int charge, int point, int) {
    const s_ExpSpecifier spec = *pg_ExpSpecifier;
    deTrace("size_narrow = %f\n", spec.narrowIsoWindowWidth);
    deTrace("size_medium = %f\n", spec.mediumIsoWindowWidth);
    deTrace("size_wide = %f\n", spec.wideIsoWindowWidth);
    double position;
    if (code == kNarrow) {
        position = mz + spec.narrowIsoWindowShift;
        deTrace("ISO-Parameters: m=%f Z=%d window=NARROW shift=%f\n", mz, charge,
                spec.narrowIsoWindowShift);
    } else {
        const bool wide = code == kWide;
        const double width = wide ? spec.wideIsoWindowWidth : spec.mediumIsoWindowWidth;
        const double factor = wide ? spec.wideIsoWindowFactor : spec.mediumIsoWindowFactor;
        const int z = charge < 0 ? -charge : charge;
        const int steps = z == 1 ? 1 : z == 0 || z == 2 ? 2 : 3;
        // The window starts `steps` x factor above the monoisotopic m/z and
        // spans its width upward over the isotopes.
        position = mz + steps * factor + width / 2.0;
        deTrace("ISO-Parameters: m=%f Z=%d window=%d factor=%f\n", mz, charge, code, factor);
    }
    pg_DDECycle->points[point].m_precursor_mass = static_cast<float>(position);
}

int createMultipleCEAtoms(int point, double selectedMz) {
    s_DDECyclePoint* points = pg_DDECycle->points;
    const s_DDECyclePoint base = points[point];
    if (base.m_collisionEnergy > kFixedEnergyAbove) {
        points[point].m_collisionEnergy =
            std::min(base.m_collisionEnergy, static_cast<float>(kMaxCollisionEnergy));
        return point + 1;
    }
    const double mz = selectedMz;
    const int charge = base.m_lReserved_01;
    int created = 0;
    for (int r = 0; r < pg_DDESetup->CIDTableEntries; ++r) {
        const Ramp ramp = rampFor(pg_CIDTable[r], r, charge);
        if (ramp.slope < kSkippedRamp && ramp.offset < kSkippedRamp)
            continue;
        if (point + created >= kMaxPrecursorPoints) {
            deTrace("CE Calc: the cycle holds %d precursor points; the further ramps of m/z %f "
                    "are left out\n",
                    kMaxPrecursorPoints, mz);
            break;
        }
        const double energy = energyOf(ramp.slope, ramp.offset, mz);
        deTrace("CE Calc: m/z = %f, Z = %ld, slope = %f, offset = %f, collision energy = %f "
                "Volts\n",
                mz, static_cast<long>(charge), ramp.slope, ramp.offset, energy);
        s_DDECyclePoint& p = points[point + created];
        p = base;
        p.m_collisionEnergy = static_cast<float>(energy);
        ++created;
    }
    deTrace("CE Calc:  %d atoms created\n", created);
    return point + created;
}

int InterleaveTTIScans(int points, double transientDuration) {
    const double asked = pg_ExpSpecifier->dReserved01; // a packed field: by value
    const double frequency = std::min(asked, kMaxInterleaveFrequency);
    const s_DDECyclePoint* in = pg_DDECycle->points;
    double total = 0.0;
    for (int k = 0; k < points; ++k)
        total += transientDuration * in[k].m_lNumberTransients;
    const int surveys = cutToInt(frequency * total);
    if (surveys <= 1) {
        deTrace("DDE Cycle: No TTI scans interleaved (total_cycle_time=%f TTI_frequency=%f)\n",
                total, frequency);
        return points;
    }
    const double step = total / surveys;
    static s_DDECyclePoint out[kMaxCyclePoints];
    int n = 0;
    double elapsed = 0.0;
    for (int k = 0; k < points && n < kMaxCyclePoints; ++k) {
        out[n++] = in[k];
        elapsed += transientDuration * in[k].m_lNumberTransients;
        if (elapsed > step && n < kMaxCyclePoints) {
            out[n] = in[k];
            out[n].m_precursor_mass = 0.0f;
            out[n].m_lNumberTransients = pg_ExpSpecifier->numTransientsMS;
            ++n;
            elapsed = 0.0;
        }
    }
    std::copy(out, out + n, pg_DDECycle->points);
    deTrace("DDE Cycle: total_cycle_time=%f TTI_frequency=%f TTI_time_step=%f "
            "nTTI_interleaves=%d\n",
            total, frequency, step, surveys);
    return n;
}
