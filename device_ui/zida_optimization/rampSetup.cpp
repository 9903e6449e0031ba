// The set-up of a ramp before its first step: the request's validation codes
// in their order, the copy of the masses, the details of the ramped
// setpoints, the steps and their limits, the shapes of the data and optimum
// arrays, the starting values and the empty chart.
#include <algorithm>
#include <cmath>
#include <limits>

#include "rampErrors.h"
#include "rampTypes.h"
#include "tof_optimize.h"
#include "trace.h"

using namespace PeakFeatureToOptimizeEnum;

namespace {

bool hasNoValue(const Variant& massList) {
    return massList.isEmpty();
}

// The most steps one ramp may have: each step waits for its own spectra, so
// a client's step far below its range (a mistyped size) is refused before
// arrays of that many points are made.
constexpr int32_t kMaxRampSteps = 100000;

void refuseTooManySteps(const TraceObj& trace, int32_t steps) {
    if (steps <= kMaxRampSteps)
        return;
    trace.TR_PRINT("Too many steps: " + std::to_string(steps));
    throw VbError(RampStatusEnum::InvalidArgument,
                  "The ramp would have " + std::to_string(steps) + " steps, more than " +
                      std::to_string(kMaxRampSteps) + ". Use a larger step size.",
                  "VerifyRampParametersAndSaveToModuleScope");
}

// The number of whole steps from lo to hi, truncated. The operator's values
// are decimals that a double holds only nearly: 1.2 / 0.1 gives
// 11.999999999999998, and a range of exactly n steps can divide to just under
// n, so a plain truncation loses a whole step (a step of 1.2 on a resolution
// of 0.1 would ramp by 1.1, a range of whole steps would lose its last point
// or be refused as shorter than one step). A quotient short of a whole number
// by no more than the rounding of its operands counts as that number; any
// real shortfall still truncates.
// A refused request: its reason goes to the trace and, when the caller asks,
// back to it, so that the error it raises names what was wrong.
int32_t refusal(const TraceObj& trace, int32_t code, const std::string& text, std::string* reason) {
    trace.TR_PRINT(text);
    if (reason)
        *reason = text;
    return code;
}

double wholeStepsBetween(double lo, double hi, double step) {
    const double q = (hi - lo) / step;
    const double whole = std::round(q);
    const double rounding = 1e-9 * std::max(1.0, std::fabs(q)) +
                            64 * std::numeric_limits<double>::epsilon() *
                                std::max(std::fabs(lo), std::fabs(hi)) / std::fabs(step);
    if (whole > q && whole - q <= rounding)
        return whole;
    return std::trunc(q);
}
} // namespace

int32_t tof_optimize::ValidateRampArguments(int32_t settlingTime, const Variant& massList,
                                            const std::vector<std::string>& parameterNames,
                                            double stepStart, double stepEnd, double stepSize,
                                            int32_t clientType, int32_t peakType,
                                            std::string* reason) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ValidateRampArguments");
    try {
        if (clientType != UIType::NO_UI && clientType != UIType::PARTIAL_UI &&
            clientType != UIType::FULL_UI)
            return refusal(trace, RampStatusEnum::InvalidArgument, "Invalid ClientType", reason);
        const int32_t massResult = ValidateMassList(massList, peakType, reason);
        if (massResult < 0)
            return massResult;
        for (const std::string& name : parameterNames) {
            if (name.empty())
                return refusal(trace, RampStatusEnum::InvalidParameterInfo, "Invalid ParamName",
                               reason);
        }
        if (stepSize == 0.0)
            return refusal(trace, RampStatusEnum::InvalidArgument,
                           "Invalid stepSize - should be nonzero", reason);
        if (stepStart == stepEnd)
            return refusal(trace, RampStatusEnum::InvalidArgument,
                           "stepStart and StepEnd can't be same. Atleast two steps are required.",
                           reason);
        if (settlingTime < 0)
            return refusal(trace, RampStatusEnum::InvalidArgument,
                           "Invalid settlingTime - should be zero or positive", reason);
        if (peakType < Height || peakType > baseLine)
            return refusal(trace, RampStatusEnum::InvalidArgument,
                           "Invalid peakType - should be 0-4", reason);
        return RampStatusEnum::Success;
    } catch (const VbError& e) {
        raiseInModule(trace, "ValidateRampArguments", e);
    }
}

int32_t tof_optimize::ValidateMassList(const Variant& massList, int32_t peakType,
                                       std::string* reason) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ValidateMassList");
    try {
        if (hasNoValue(massList) && peakType != baseLine)
            return refusal(trace, RampStatusEnum::InvalidMasslist,
                           "MassList is Empty - Invalid masslist", reason);
        const std::vector<double> masses = massListValues(massList);
        for (const double mass : masses) {
            if (mass < 0.0)
                return refusal(trace, RampStatusEnum::InvalidMassValue,
                               "Invalid massvalue - should be zero or positive", reason);
        }
        if (peakType == ResxHeight && masses.size() > 1)
            return refusal(trace, RampStatusEnum::TooManyMasses,
                           "Too many masses for ht*resolution ramp", reason);
        return RampStatusEnum::Success;
    } catch (const VbError& e) {
        raiseInModule(trace, "ValidateMassList", e);
    }
}

void tof_optimize::CopyMassListArgumentIntoModuleScope(const Variant& massList) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CopyMassListArgumentIntoModuleScope");
    try {
        if (state.g_lPeakType == baseLine) {
            state.g_lNumMasses = 0;
            return;
        }
        const std::vector<double> masses = massListValues(massList);
        int32_t lower = 0;
        vbCheck(massList.parray()->lowerBound(1, &lower));
        trace.TR_PRINT("UBound(massList) = " + num(lower + upperBound(masses)));
        trace.TR_PRINT("LBound(massList) = " + num(lower));
        state.g_dMassList = masses;
        for (size_t i = 0; i < masses.size(); ++i)
            trace.TR_PRINT("index = " + num(static_cast<int32_t>(i)));
        state.g_lNumMasses = static_cast<int32_t>(masses.size());
        trace.TR_PRINT("resetting g_lNumMasses = " + num(state.g_lNumMasses));
    } catch (const VbError& e) {
        raiseInModule(trace, "CopyMassListArgumentIntoModuleScope", e);
    }
}

void tof_optimize::InitLocalCopyOfSetpointDetails(const std::vector<std::string>& parameterNames) {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitLocalCopyOfSetpointDetails");
    try {
        const int32_t n = state.g_lNumParams;
        if (n < 1)
            throwSubscriptOutOfRange();
        state.g_lSetpointIdx.assign(n, 0);
        state.g_sSetpointLabels.assign(n, "");
        state.g_sSetpointUnits.assign(n, "");
        state.g_dSetpointLimits.redim(n - 1, 1);
        state.g_dStartValues.assign(n, 0.0);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t index = m_Globals().SetpointIndex(element(parameterNames, i));
            state.g_lSetpointIdx[i] = index;
            state.g_sSetpointLabels[i] = m_Globals().SetpointLabel(index);
            state.g_sSetpointUnits[i] = m_Globals().SetpointUnits(index);
            state.g_dSetpointLimits(i, 0) = m_Globals().SetpointMin(index);
            state.g_dSetpointLimits(i, 1) = m_Globals().SetpointMax(index);
        }
    } catch (const VbError& e) {
        raiseInModule(trace, "InitLocalCopyOfSetpointDetails", e);
    }
}

void tof_optimize::VerifyRampParametersAndSaveToModuleScope(double stepStart, double stepEnd,
                                                            double stepSize) {
    TraceObj trace;
    trace.TR_ENTRY(4, "VerifyRampParametersAndSaveToModuleScope");
    try {
        RampState& s = state;
        s.g_dStepStart = stepStart;
        s.g_dStepSize = stepSize;
        s.g_dStepEnd = stepEnd;
        s.g_dStepValues.assign(std::max(s.g_lNumParams, 0), 0.0);
        const bool negativeAllowed = TunePreference("Ramper_AllowNegativeStepSize") == "Yes";
        if (stepSize < 0.0 && negativeAllowed) {
            s.g_lSteps = toLong(std::fabs(stepEnd - stepStart) / std::fabs(stepSize)) + 1;
            refuseTooManySteps(trace, s.g_lSteps);
            s.g_sngXValues.assign(s.g_lSteps, 0.0f);
            for (int32_t i = 0; i < s.g_lSteps; ++i)
                s.g_sngXValues[i] = static_cast<float>(stepStart + i * stepSize);
            s.g_dStepSize = std::fabs(stepSize);
            return;
        }
        if (s.g_dStepStart > s.g_dStepEnd)
            std::swap(s.g_dStepStart, s.g_dStepEnd);
        s.g_dStepSize = std::fabs(s.g_dStepSize);
        if (s.g_dStepEnd - s.g_dStepStart < s.g_dStepSize)
            s.g_dStepSize = s.g_dStepEnd - s.g_dStepStart;
        if (!s.g_bIsGroupRamp) {
            const int32_t index = m_Globals().SetpointIndex(s.paramExternalName);
            const double resolution = m_Globals().SetpointResolution(index);
            s.g_dStepSize = resolution * wholeStepsBetween(0.0, s.g_dStepSize, resolution);
        }
        // A step below the setpoint's resolution rounds down to nothing.
        if (!(s.g_dStepSize != 0.0) || !std::isfinite(s.g_dStepSize)) {
            trace.TR_PRINT("Step size below the setpoint's resolution");
            throw VbError(RampStatusEnum::InvalidArgument,
                          "The step size is below the resolution of the setpoint. "
                          "Optimization cannot proceed.",
                          "VerifyRampParametersAndSaveToModuleScope");
        }
        s.g_lSteps = toLong((s.g_dStepEnd - s.g_dStepStart) / s.g_dStepSize) + 1;
        refuseTooManySteps(trace, s.g_lSteps);
        s.g_dStepEnd = s.g_dStepStart + (s.g_lSteps - 1) * s.g_dStepSize;
        if (!s.g_bIsGroupRamp)
            AdjustParamLimits();
        s.g_sngXValues.assign(s.g_lSteps, 0.0f);
        for (int32_t i = 0; i < s.g_lSteps; ++i)
            s.g_sngXValues[i] = static_cast<float>(s.g_dStepStart + i * s.g_dStepSize);
    } catch (const VbError& e) {
        raiseInModule(trace, "VerifyRampParametersAndSaveToModuleScope", e);
    }
}

void tof_optimize::AdjustParamLimits() {
    TraceObj trace;
    trace.TR_ENTRY(4, "AdjustParamLimits");
    try {
        RampState& s = state;
        double lo = s.g_dStepStart;
        double hi = s.g_dStepEnd;
        if (lo < s.g_dSetpointLimits(0, 0))
            lo = s.g_dSetpointLimits(0, 0);
        if (hi > s.g_dSetpointLimits(0, 1))
            hi = s.g_dSetpointLimits(0, 1);
        const double wholeSteps = wholeStepsBetween(lo, hi, s.g_dStepSize);
        if (wholeSteps < 1.0) {
            trace.TR_PRINT("Limits Forced. New values are less than one stepsize. Oprimization "
                           "cannot proceed.");
            throw VbError(RampStatusEnum::InvalidArgument,
                          "Ramp limits forced. New values are less than one stepsize. "
                          "Optimization cannot proceed.",
                          "AdjustParamLimits");
        }
        s.g_lSteps = static_cast<int32_t>(wholeSteps) + 1;
        s.g_dStepStart = lo;
        s.g_dStepEnd = hi;
    } catch (const VbError& e) {
        raiseTraced(trace, e);
    }
}

void tof_optimize::InitStructuresToHoldRampData() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitStructuresToHoldRampData");
    try {
        RampState& s = state;
        const int32_t k = s.g_lSteps;
        const int32_t m = s.g_lNumMasses;
        if (s.g_lPeakType == ResxHeight) {
            trace.TR_PRINT("Initializing Heigh-Resolution array: [2, " + num(k - 1) + "]");
            s.lYArrayForGraph.redim(2, k - 1);
        } else if (s.g_lPeakType == baseLine) {
            trace.TR_PRINT(" Baseline Param !");
            s.lYArrayForGraph.redim(0, k - 1);
        } else if (m > 1) {
            s.lYArrayForGraph.redim(m, k - 1);
            s.GeoMeanDataArray.assign(m, 0);
            s.GeoMeanActive = true;
        } else if (m == 1) {
            s.lYArrayForGraph.redim(0, k - 1);
        }
    } catch (const VbError& e) {
        raiseInModule(trace, "InitStructuresToHoldRampData", e);
    }
}

void tof_optimize::SaveInitSetpointValues(std::vector<double>& savedValues,
                                          double& savedSingleValue) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SaveInitSetpointValues");
    try {
        RampState& s = state;
        if (s.g_bIsGroupRamp) {
            savedValues.assign(s.g_lNumParams, 0.0);
            for (int32_t i = 0; i < s.g_lNumParams; ++i) {
                const int32_t index = element(s.g_lSetpointIdx, i);
                savedValues[i] = m_Globals().GetSetpointValue(index);
                element(s.g_dStartValues, i) = m_Globals().GetSetpointValue(index);
                trace.TR_PRINT("Parmeter Initial Values:== " + num(savedValues[i]));
            }
        } else {
            const int32_t index = element(s.g_lSetpointIdx, 0);
            savedSingleValue = m_Globals().GetSetpointValue(index);
            trace.TR_PRINT("OLD VALUE := " + num(savedSingleValue));
            s.paramExternalName = m_Globals().SetpointLabel(index);
        }
    } catch (const VbError& e) {
        raiseInModule(trace, "SaveInitSetpointValues", e);
    }
}

void tof_optimize::InitializeRampGraph() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitializeRampGraph");
    try {
        if (state.g_lClientType == UIType::FULL_UI) {
            trace.TR_PRINT("Using Full UI");
            chart_.Show();
            chart_.ShowEmptyGraph(state.g_lNumParams, state.g_lPeakType);
        } else if (state.g_lClientType == UIType::PARTIAL_UI) {
            trace.TR_PRINT("Using PartialUI");
            chart_.Show();
            chart_.ShowEmptyGraph(state.g_lNumParams, state.g_lPeakType);
            chart_.SetAcceptEnabled(false);
        }
    } catch (const VbError& e) {
        raiseInModule(trace, "InitializeRampGraph", e);
    }
}

void tof_optimize::InitOptimumArray(const Variant& massList) {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitOptimumArray");
    try {
        RampState& s = state;
        if (s.g_lPeakType == ResxHeight) {
            s.XYMaxArray.assign(3, OPTIMUM_POINT{});
        } else if (s.g_lPeakType == baseLine) {
            s.XYMaxArray.assign(1, OPTIMUM_POINT{});
        } else if (s.g_lNumMasses >= 2) {
            s.XYMaxArray.assign(massListValues(massList).size() + 1, OPTIMUM_POINT{});
        } else if (s.g_lNumMasses == 1) {
            s.XYMaxArray.assign(massListValues(massList).size(), OPTIMUM_POINT{});
        }
    } catch (const VbError& e) {
        raiseInModule(trace, "InitOptimumArray", e);
    }
}
