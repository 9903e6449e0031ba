// The isotope grouper's pattern checks: whether a candidate peak may join a
// growing cluster (its spacing, the average spacing, and the heights the
// carbon and bromine isotope distributions predict), the carbon and bromine
// counts a cluster start of a given mass can have, how many leading isotope
// peaks a large molecule may lack, where a common-compound cluster splits
// and the mass-defect window of the composition models. Heights enter in
// single precision.
#include <algorithm>
#include <cmath>

#include "isotopes/isotopeGrouper.h"
#include "runtime/numericCuts.h"

using IG = IsotopeGrouper;
using Peak = IG::Peak;
using IsotopeCluster = IG::IsotopeCluster;

namespace {

constexpr float pOver1MinusPCarbon = 0.0108f;  // odds of carbon-13
constexpr float pOver1MinusPBromine = 0.9728f; // odds of bromine-81 against bromine-79
constexpr float MaxHeightError = 0.15f;        // share of the sum of the two heights compared
constexpr float MaxError = 1.0f;               // share of the candidate's height
constexpr double kCarbonMass = 12.0;
constexpr double MaxCarbonPercent = 0.9;
// Largest carbon count for a mass span of 0 to 10 isotope steps.
constexpr int maxCarbonCountForGivenPeakCount[] = {0,   91,  131, 169, 206, 242,
                                                   279, 315, 351, 387, 423};
constexpr double kSpanStep = 1.0033;
constexpr double LargeMass = 800.0;
constexpr double kMediumMass = 300.0;
constexpr double kMinCarbonPercentLarge = 0.1;
constexpr double kMinCarbonPercentMedium = 0.05;
constexpr int kMinCarbonCountMedium = 2;
constexpr double kAveragineCarbonLow = 0.49;
constexpr double kAveragineCarbonHigh = 0.9;
constexpr double kGlycanCarbonLow = 0.4;
constexpr double kGlycanCarbonHigh = 0.52;
constexpr double MaxBrominePercent = 0.9;
constexpr double kBromine79Mass = 78.9183379;
constexpr double kBromineStep = 1.9979;
constexpr float kAveragineA2DominatingMass = 2000.0f;
constexpr float kGlycanA2DominatingMass = 2250.0f;
constexpr double maxMissingPeakAllowancesMassCutoffs_Averagine[] = {3000, 10000, 16000, 18000};
constexpr double maxMissingPeakAllowancesMassCutoffs_Glycan[] = {3500, 11500, 18500, 21000};
// Masses far beyond any molecule would otherwise make the allowance loops endless.
constexpr int kMostMissingLeadingPeaks = 1000;

struct MassDefectWindow {
    double MassSlope, Window0, Window1;
};
constexpr MassDefectWindow kAveragineWindow = {0.00048, 0.2, 0.00013};
constexpr MassDefectWindow kGlycanWindow = {0.000369, 0.1, 0.0001};

constexpr float MinRatio0 = 0.2f; // halogen A+2 test
constexpr float MinRatio1 = 1.0f;
constexpr float MinRatio = 0.5f; // strong A+2 before the candidate
constexpr float MinA2 = 1.5f;    // strong A+2 pattern in the carbon ceiling
constexpr float MaxA1 = 1.0f;
constexpr float MaxRatio = 50.0f; // ceiling ratio of AllElements
constexpr float R10_R21 = 1.6f;   // largest (h1/h0)/(h2/h1) of a bromine split
constexpr float kBromineSplitMargin = 1.15f;

float height(const IsotopeCluster& c, int i) {
    return static_cast<float>(c.GetPeak(i)->Height);
}

// The most carbon atoms a molecule of `mass` can hold.
int mostCarbons(float mass) {
    return cutToInt(MaxCarbonPercent * mass / kCarbonMass);
}

bool compositionModel(IG::IsotopeCharacteristics c) {
    return c == IG::Averagine || c == IG::Glycan;
}

IG::PeakInClusterStatus byError(double error, float locationError) {
    if (error > locationError)
        return IG::TooFar;
    if (error < -locationError)
        return IG::TooClose;
    return IG::Yes;
}

} // namespace

float IG::PeakRatio(int n, int m, float pOver1_p) {
    return static_cast<float>((static_cast<double>(n) - m) * pOver1_p / (m + 1.0));
}

bool IG::PeakNotTooHigh(float prevHeight, float thisPeakHeight, float maxPredictedRatio) {
    const float e = MaxHeightError * (prevHeight + thisPeakHeight);
    const float observed = thisPeakHeight > prevHeight ? thisPeakHeight / (prevHeight + e)
                                                       : (thisPeakHeight - e) / prevHeight;
    return maxPredictedRatio >= observed;
}

bool IG::PeakNotTooLow(float prevHeight, float thisPeakHeight, float minPredictedRatio,
                       float maxTruncationError) {
    const float e = std::min({MaxHeightError * (prevHeight + thisPeakHeight), maxTruncationError,
                              MaxError * thisPeakHeight});
    return minPredictedRatio <= (thisPeakHeight + e) / prevHeight;
}

bool IG::A1WithinCarbonCeiling(float mass, float lead, float next) {
    return PeakNotTooHigh(lead, next, PeakRatio(mostCarbons(mass), 0, pOver1MinusPCarbon));
}

int IG::EstimateMaxCarbonCount(float mass, float maxMassSpan) {
    int count = mostCarbons(mass);
    const int index = cutToInt(maxMassSpan / kSpanStep);
    if (index >= 0 && index <= 10)
        count = std::min(count, maxCarbonCountForGivenPeakCount[index]);
    return count;
}

void IG::GetCarbonRange(IsotopeCharacteristics characteristics, float mass, int& minCarbonCount,
                        int& maxCarbonCount) {
    const bool glycan = characteristics == Glycan;
    const double low = glycan ? kGlycanCarbonLow : kAveragineCarbonLow;
    const double high = glycan ? kGlycanCarbonHigh : kAveragineCarbonHigh;
    minCarbonCount = cutToInt(mass * low / kCarbonMass);
    maxCarbonCount = std::min(cutToInt(mass * high / kCarbonMass), maxCarbonCount);
}

void IG::EstimateCarbonContent(float mass, float maxMassSpan,
                               IsotopeCharacteristics characteristics, int& minCarbonCount,
                               int& maxCarbonCount) {
    maxCarbonCount = EstimateMaxCarbonCount(mass, maxMassSpan);
    minCarbonCount = 1;
    if (compositionModel(characteristics)) {
        GetCarbonRange(characteristics, mass, minCarbonCount, maxCarbonCount);
    } else if (mass >= LargeMass) {
        minCarbonCount = cutToInt(kMinCarbonPercentLarge * mass / kCarbonMass);
    } else if (mass >= kMediumMass) {
        minCarbonCount =
            std::max(cutToInt(kMinCarbonPercentMedium * mass / kCarbonMass), kMinCarbonCountMedium);
    }
}

int IG::EstimateMaxBromineCount(float mass, float maxMassSpan) {
    return std::min(cutToInt(MaxBrominePercent * mass / kBromine79Mass),
                    cutToInt(maxMassSpan / kBromineStep));
}

float IG::A2DominatingMass(IsotopeCharacteristics characteristics) {
    switch (characteristics) {
    case Averagine:
        return kAveragineA2DominatingMass;
    case Glycan:
        return kGlycanA2DominatingMass;
    default:
        return 0.0f;
    }
}

int IG::GetMaxMissingLeadingPeakAllowrance(IsotopeCharacteristics characteristics, double mass) {
    if (!compositionModel(characteristics))
        return 0;
    const double* cutoffs = characteristics == Glycan
                                ? maxMissingPeakAllowancesMassCutoffs_Glycan
                                : maxMissingPeakAllowancesMassCutoffs_Averagine;
    for (int i = 0; i < 4; ++i)
        if (cutoffs[i] > mass)
            return i;
    const int beyond = cutToInt((mass - cutoffs[3]) / A2DominatingMass(characteristics));
    return std::min(4 + std::max(beyond, 0), kMostMissingLeadingPeaks);
}

bool IG::ModelAllowsMass(double massSlope, double window0, double window1, double mass) {
    const double wrapOverMass = (0.5 - window0) / window1;
    if (mass >= wrapOverMass)
        return true;
    const double centre = massSlope * mass;
    const double width = window0 + window1 * mass;
    const double lower = centre - width;
    const double upper = centre + width;
    const double defect = mass - std::trunc(mass);
    if (lower <= 0.0)
        return defect <= upper || defect - 1.0 >= lower;
    if (upper <= 1.0)
        return lower <= defect && defect <= upper;
    return defect <= upper - 1.0 || defect >= lower;
}

bool IG::ModelAllowsMass(IsotopeCharacteristics characteristics, double mass) {
    if (!compositionModel(characteristics))
        return true;
    const MassDefectWindow& w = characteristics == Glycan ? kGlycanWindow : kAveragineWindow;
    return ModelAllowsMass(w.MassSlope, w.Window0, w.Window1, mass);
}

bool IG::A2PeakHasHalogen(const Peak& peak, const IsotopeCluster& cluster,
                          IsotopeCharacteristics characteristics) {
    if (cluster.PeakCount() != 2 || compositionModel(characteristics))
        return false;
    const float h = static_cast<float>(peak.Height);
    return h / height(cluster, 0) >= MinRatio0 && h / height(cluster, 1) >= MinRatio1;
}

IG::PeakInClusterStatus IG::SpacingCheck(const IsotopeCluster& cluster, const Peak& peak,
                                         bool strongA2, float locationError) {
    const float at = static_cast<float>(peak.MZ);
    float distance = at - static_cast<float>(cluster.LastPeak()->MZ);
    if (distance == 0.0f)
        return TooClose;
    float step = Delta;
    if (strongA2) {
        distance = at - static_cast<float>(cluster.FirstPeak()->MZ);
        step = ClDelta;
    }
    if (cluster.Z <= 0)
        return TooFar;
    return byError(distance - step / static_cast<float>(cluster.Z), locationError);
}

IG::PeakInClusterStatus IG::AccumulativeSpacingCheck(const IsotopeCluster& cluster,
                                                     const Peak& peak, float locationError) {
    if (cluster.PeakCount() == 1)
        return Yes;
    if (cluster.Z <= 0)
        return TooFar;
    const double distance = (peak.MZ - cluster.FirstPeak()->MZ) / cluster.PeakCount();
    return byError(distance - Delta / cluster.Z, locationError);
}

bool IG::CheckA1BasedRatio(const IsotopeCluster& cluster, float h,
                           IsotopeCharacteristics characteristics, int maxCarbonCount,
                           int missingLeadingPeakCount) {
    const int count = cluster.PeakCount();
    int m = count - 1;
    if (characteristics == CommonCompound && count > 2 && count % 2 == 1 &&
        height(cluster, 2) / height(cluster, 0) >= MinA2 &&
        height(cluster, 1) / height(cluster, 2) <= MaxA1)
        m = count - 3; // the pattern restarts at the strong A+2 peak
    const float maxRatio =
        characteristics == AllElements
            ? MaxRatio
            : PeakRatio(maxCarbonCount, missingLeadingPeakCount + m, pOver1MinusPCarbon);
    return PeakNotTooHigh(height(cluster, count - 1), h, maxRatio);
}

bool IG::CheckA2BasedRatio(const IsotopeCluster& cluster, float h, int maxBromineCount) {
    const int count = cluster.PeakCount();
    return PeakNotTooHigh(height(cluster, count - 2), h,
                          PeakRatio(maxBromineCount, (count - 1) / 2, pOver1MinusPBromine));
}

bool IG::MaxHeightCheckTheoretic(const IsotopeCluster& cluster,
                                 IsotopeCharacteristics characteristics, float h,
                                 int maxCarbonCount, int maxBromineCount,
                                 int missingLeadingPeakCount) {
    if (CheckA1BasedRatio(cluster, h, characteristics, maxCarbonCount, missingLeadingPeakCount))
        return true;
    const int count = cluster.PeakCount();
    if (count % 2 == 1 || compositionModel(characteristics))
        return false;
    if (count > 2 && height(cluster, 1) > height(cluster, 2))
        return false;
    return CheckA2BasedRatio(cluster, h, maxBromineCount);
}

bool IG::MinHeightCheckTheoretic(const IsotopeCluster& cluster, float h, int minCarbonCount,
                                 int missingLeadingPeakCount, float maxTruncationError) {
    if (minCarbonCount <= 0)
        return true;
    const int m = cluster.PeakCount() + missingLeadingPeakCount - 1;
    return PeakNotTooLow(height(cluster, cluster.PeakCount() - 1), h,
                         PeakRatio(minCarbonCount, m, pOver1MinusPCarbon), maxTruncationError);
}

IG::HeightCheckResult IG::PatternCheck(const IsotopeCluster& cluster, int,
                                       IsotopeCharacteristics characteristics, float h,
                                       int maxCarbonCount, int minCarbonCount, int maxBromineCount,
                                       int missingLeadingPeakCount, float maxTruncationError) {
    if (!MaxHeightCheckTheoretic(cluster, characteristics, h, maxCarbonCount, maxBromineCount,
                                 missingLeadingPeakCount))
        return TooHight;
    if (characteristics == AllElements ||
        MinHeightCheckTheoretic(cluster, h, minCarbonCount, missingLeadingPeakCount,
                                maxTruncationError))
        return OK;
    return TooLow;
}

bool IG::PeakIsAfterStrongA2Peak(const IsotopeCluster& cluster, const Peak& peak,
                                 int maxCarbonCount, HeightCheckResult heightCheck) {
    if (heightCheck != TooHight || cluster.PeakCount() != 3)
        return false;
    const float h0 = height(cluster, 0);
    const float h1 = height(cluster, 1);
    const float h2 = height(cluster, 2);
    return h1 < h2 && h2 / h0 >= MinRatio &&
           PeakNotTooHigh(h2, static_cast<float>(peak.Height),
                          PeakRatio(maxCarbonCount, 1, pOver1MinusPCarbon));
}

int IG::EstimateMissLeadingPeakCount(const IsotopeCluster& cluster, const Peak& peak,
                                     int minCarbonCount, int maxCarbonCount,
                                     HeightCheckResult heightCheck, float maxTruncationError,
                                     IsotopeCharacteristics characteristics) {
    if (heightCheck != TooLow)
        return 0;
    const int count = cluster.PeakCount();
    const int allowance =
        GetMaxMissingLeadingPeakAllowrance(characteristics, cluster.FirstPeak()->MZ * cluster.Z);
    const float h = static_cast<float>(peak.Height);
    const float last = height(cluster, count - 1);
    int missing = allowance;
    for (int k = 0; k < allowance; ++k) {
        if (PeakNotTooLow(last, h, PeakRatio(minCarbonCount, count + k, pOver1MinusPCarbon),
                          maxTruncationError)) {
            missing = k;
            break;
        }
    }
    for (int i = 1; i < count; ++i)
        if (!PeakNotTooHigh(height(cluster, i - 1), height(cluster, i),
                            PeakRatio(maxCarbonCount, missing + i - 1, pOver1MinusPCarbon)))
            return 0;
    return missing; // 0: no acceptable count, also when none missing already fits
}

IG::PeakInClusterStatus IG::PeakBelongsToCluster(const IsotopeCluster& cluster, const Peak& peak,
                                                 IsotopeCharacteristics characteristics,
                                                 float locationError, int maxCarbonCount,
                                                 int minCarbonCount, int maxBromineCount,
                                                 float maxTruncationError,
                                                 int& missingLeadingPeakCount) {
    const bool strongA2 = A2PeakHasHalogen(peak, cluster, characteristics);
    PeakInClusterStatus status = SpacingCheck(cluster, peak, strongA2, locationError);
    if (status != Yes)
        return status;
    status = AccumulativeSpacingCheck(cluster, peak, 2.0f * locationError);
    if (status != Yes)
        return status;
    const HeightCheckResult check = PatternCheck(
        cluster, cluster.Z, characteristics, static_cast<float>(peak.Height), maxCarbonCount,
        minCarbonCount, maxBromineCount, missingLeadingPeakCount, maxTruncationError);
    if (check == OK)
        return Yes;
    switch (characteristics) {
    case Averagine:
    case Glycan: {
        const int n = EstimateMissLeadingPeakCount(cluster, peak, minCarbonCount, maxCarbonCount,
                                                   check, maxTruncationError, characteristics);
        if (n == 0)
            return TooFar;
        missingLeadingPeakCount = n;
        return Yes;
    }
    case CommonCompound:
        if (!PeakIsAfterStrongA2Peak(cluster, peak, maxCarbonCount, check))
            return TooFar;
        missingLeadingPeakCount = -2; // the carbon ratios restart at the strong A+2 peak
        return Yes;
    default:
        return TooFar;
    }
}

int IG::FindSecondCluster(const IsotopeCluster& cluster) const {
    if (m_isotopeCharacteristics != CommonCompound || cluster.PeakCount() <= 4)
        return -1;
    const float h0 = height(cluster, 0);
    const float h1 = height(cluster, 1);
    const float h2 = height(cluster, 2);
    if (!(h1 * h1 / (h0 * h2) < R10_R21))
        return -1;
    const float e = MaxHeightError * std::max(h0, h1);
    const float n = (h1 + e) / h0 / pOver1MinusPCarbon; // carbons that explain h1
    const float carbonA2 =
        std::max(0.0f, 0.5f * h0 * n * (n - 1.0f) * pOver1MinusPCarbon * pOver1MinusPCarbon);
    const float h2DueToBr = h2 - carbonA2;
    const float minBrEquivalent = h2DueToBr / (kBromineSplitMargin * h0) / pOver1MinusPBromine;
    const float predictedA4 = 0.5f * pOver1MinusPBromine * h2DueToBr * (minBrEquivalent - 1.0f);
    return minBrEquivalent > 1.0f && predictedA4 > kBromineSplitMargin * height(cluster, 4) ? 2
                                                                                            : -1;
}
