// The ramp state: every value that the procedures of tof_optimize and the
// chart window share, under the names they use. One object per server (one
// ramp at a time); a run overwrites it and only Initialize resets the values
// it names. Arrays keep the language's rules: an index outside the bounds is
// error 9, a redimension creates the array afresh. Used on the server's one
// thread; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Ombrevil.h"
#include "TOFGlobals.h"
#include "comPtr.h"
#include "comVariant.h"
#include "textStream.h"
#include "vbcompat.h"

// The element of a zero-based array, or error 9.
template <class Vector>
auto& element(Vector& values, int64_t index) {
    if (index < 0 || static_cast<size_t>(index) >= values.size())
        throwSubscriptOutOfRange();
    return values[static_cast<size_t>(index)];
}

// The upper bound of a zero-based array: -1 when it has no elements.
template <class Vector>
int32_t upperBound(const Vector& values) {
    return static_cast<int32_t>(values.size()) - 1;
}

// The x values of an optimum point list (32-bit floats).
std::vector<float> xValues(const OPTIMUM_POINT_LIST& point);
void setXValues(OPTIMUM_POINT_LIST& point, const std::vector<float>& values);
// An independent copy (the x array copied element by element).
OPTIMUM_POINT_LIST copyPoint(const OPTIMUM_POINT_LIST& point);

// The search window of one mass as two Y-data indexes.
struct TimeIndexRecord {
    double dStartIndex = 0.0;
    double dEndIndex = 0.0;
};

struct RampState {
    // The request as the run took it apart.
    int32_t g_lSteps = 0;
    double g_dStepStart = 0.0;
    double g_dStepEnd = 0.0;
    double g_dStepSize = 0.0;
    std::vector<float> g_sngXValues; // x of each step (value, or offset of a group ramp)
    int32_t g_lClientType = 0;       // UIType
    int32_t g_lPeakType = 0;         // PeakFeatureToOptimizeEnum
    std::string paramExternalName;
    int32_t g_lNumParams = 0;
    bool g_bIsGroupRamp = false;

    // The ramped setpoints.
    std::vector<int32_t> g_lSetpointIdx;
    std::vector<std::string> g_sSetpointLabels;
    std::vector<std::string> g_sSetpointUnits;
    RampArray2D<double> g_dSetpointLimits; // (i, 0) minimum, (i, 1) maximum
    std::vector<double> g_dStartValues;    // group members' starting values
    std::vector<double> g_dStepValues;     // sent at the current step, after clipping
    bool g_bValueClipped = false;

    // Masses and measured data.
    std::vector<double> g_dMassList;
    int32_t g_lNumMasses = 0;
    RampArray2D<OPTIMUM_POINT_LIST> lYArrayForGraph; // (series, step)
    std::vector<int32_t> GeoMeanDataArray;
    bool GeoMeanActive = false;
    std::vector<OPTIMUM_POINT> XYMaxArray;
    RampArray2D<double> g_dOutlierPoints; // (point, kind): kind 0 abundance, 2 resolution

    // Flags the chart window and the run exchange.
    bool g_bRampInProgress = false;
    bool g_bUserCancelled = false;
    bool g_bUserAccepted = false;

    // The spectrum feed.
    int32_t g_lSpectrumWaitSec = 0;
    int32_t g_lSoughtPolarity = 0; // 0 positive, 1 negative
    int32_t g_lExpMetaIdx = 0;
    int32_t g_lPolarityMetaIdx = 0;
    std::vector<TimeIndexRecord> g_dTimeIndex;

    // The series under outlier test.
    std::vector<double> g_dOutlierX;
    std::vector<double> g_dOutlierY;
    double g_dOutlierMaxY = 0.0;

    // The last spectrum: m/z and abundance per sample, the metadata values
    // and names (an empty vector is an empty value), times in ns, minutes.
    std::vector<double> vMassData;
    std::vector<int32_t> vYData;
    std::vector<Variant> vMetaData;
    std::vector<std::string> vMetaDesc;
    double m_dSpectrumStartTimeinNS = 0.0;
    double m_dSpectrumStopTimeinNS = 0.0;
    double dRetentionTime = 0.0;

    // The two logs: the ramp log open during a run, the outlier log until
    // the next run replaces it.
    ComPtr<ITextStream> rampLog;
    ComPtr<ITextStream> outlierLog;
};
