// The isotope grouper: turns peaks in ascending m/z into isotope clusters,
// runs of peaks one isotope step over the charge apart whose heights fit the
// isotope pattern of a compound class, each with its charge and its
// monoisotopic peak first; peaks that fit no cluster come back alone. One
// grouper per survey (DoIsotopeGrouper), built on the caller's peak vector,
// asked once and dropped; it keeps nothing between spectra. The pattern
// checks are pure static functions of their arguments and the constants
// below. Worker thread only; no lock.
#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

class IsotopeGrouper {
  public:
    // One input peak, owned by the caller's vector.
    struct Peak {
        double MZ = 0.0; // <= 0 (or not a number): ignored
        double Height = 0.0;
        int ID = 0; // the caller's identifier (the engine: row in pg_PeakLoc), not negative
        int Z = 0;  // written by the search: the charge of the peak's cluster
    };

    enum IsotopeCharacteristics : uint8_t {
        Averagine = 0,      // peptides
        CommonCompound = 1, // common organic molecules; admits a strong A+2 (Cl, Br)
        AllElements = 2,    // no composition bias; admits a strong A+2
        Glycan = 3,
    };
    enum PeakInClusterStatus { Yes = 0, TooClose = 1, TooFar = 2 };
    enum HeightCheckResult { OK = 0, TooHight = 1, TooLow = 2 };

    // Peaks of one compound in one charge state, in ascending m/z; the peaks
    // stay the caller's, the cluster owns only its array of pointers.
    class IsotopeCluster {
      public:
        IsotopeCluster() = default; // no peak
        explicit IsotopeCluster(Peak* first, int z = 0);

        void Add(Peak* peak);
        int PeakCount() const { return m_count; }
        Peak* GetPeak(int index) const { return m_pPeaks[static_cast<size_t>(index)]; }
        void KeepPeaks(int count); // the first `count` peaks
        Peak* FirstPeak() const { return m_pPeaks.front(); }
        Peak* LastPeak() const { return m_pPeaks[static_cast<size_t>(m_count - 1)]; }
        Peak* Get2ndLastPeak() const { return m_pPeaks[static_cast<size_t>(m_count - 2)]; }
        float SumHeights() const;
        void FillZForAllPeaks();
        // The charge of the average spacing, for clusters of more than two peaks.
        void RecalculateChargeCount();

        int Z = 0;

      private:
        int m_count = 0;
        int m_capacity = 0;
        std::vector<Peak*> m_pPeaks; // m_capacity slots, the first m_count used
    };

    // The first peak that may follow a peak in a cluster, and for which charge.
    struct FirstFollower {
        int16_t PeakIndex = kNoFollower;
        uint8_t ChargeCount = 0;
        bool QualifiedAsStarter = true; // false: must not start a cluster of exactly this charge
    };
    static constexpr int16_t kNoFollower = 32767;

    using PeakList = std::list<Peak*>;
    using ClusterQueue = std::deque<IsotopeCluster>;

    // Search constants.
    static constexpr float Delta = 1.0029f;  // isotope step, mass units
    static constexpr float ClDelta = 1.997f; // A to A+2 step of chlorine and bromine
    static constexpr double ProtonMass = 1.0072764;
    static constexpr double MaxMass = 20000.0; // largest mass considered for the charge limit
    static constexpr double EnoughMZToCarryHighCharge = 250.0; // below: at most charge 4
    static constexpr double HighMass = 3000.0; // two-peak clusters above it are rejected
    static constexpr double HighCharge = 5.0;  // two-peak clusters of this charge or more too
    static constexpr int VeryHighCharge = 9;   // three-peak clusters of this charge or more too
    static constexpr int MinZForRegulation = 15;
    static constexpr int MinClusterLength = 7;
    static constexpr double PortionTolerance = 0.35;
    static constexpr double Tolerance = 0.68;
    static constexpr int FirstRoundMinZ = 3;
    static constexpr double Small = 1e-10;
    static constexpr int InitialSize = 4;

    // `turboMode` must be false (std::invalid_argument otherwise): the
    // two-pass form is reached through GetIsotopeClustersTwoPass.
    IsotopeGrouper(std::vector<Peak>& peakList, double c0, double c1,
                   IsotopeCharacteristics isotopeCharacteristics, uint8_t minChargeCount,
                   uint8_t maxChargeCount, bool turboMode);
    virtual ~IsotopeGrouper() = default;

    // Every cluster, single peaks included: segments in ascending m/z; in a
    // segment the first pass's clusters by first m/z, then each further
    // pass's, then the leftover peaks alone.
    void GetIsotopeClusters(ClusterQueue& queue);
    // The first peak of every cluster, in cluster order.
    void GetMonoisotopicPeaks(std::vector<Peak*>& peaks);
    // The two-pass form: charges from 3 up first, then the peaks left alone
    // with charges up to 2.
    void GetIsotopeClustersTwoPass(ClusterQueue& queue);

    // Tolerance of a peak position: 3 x (c1 x m/z + c0).
    float LocationError(double mz) const;

    // --- Pattern checks (pure) ---
    static PeakInClusterStatus PeakBelongsToCluster(const IsotopeCluster& cluster, const Peak& peak,
                                                    IsotopeCharacteristics characteristics,
                                                    float locationError, int maxCarbonCount,
                                                    int minCarbonCount, int maxBromineCount,
                                                    float maxTruncationError,
                                                    int& missingLeadingPeakCount);
    static PeakInClusterStatus SpacingCheck(const IsotopeCluster& cluster, const Peak& peak,
                                            bool strongA2, float locationError);
    static PeakInClusterStatus AccumulativeSpacingCheck(const IsotopeCluster& cluster,
                                                        const Peak& peak, float locationError);
    static bool A2PeakHasHalogen(const Peak& peak, const IsotopeCluster& cluster,
                                 IsotopeCharacteristics characteristics);
    static HeightCheckResult PatternCheck(const IsotopeCluster& cluster, int z,
                                          IsotopeCharacteristics characteristics, float height,
                                          int maxCarbonCount, int minCarbonCount,
                                          int maxBromineCount, int missingLeadingPeakCount,
                                          float maxTruncationError);
    static bool MaxHeightCheckTheoretic(const IsotopeCluster& cluster,
                                        IsotopeCharacteristics characteristics, float height,
                                        int maxCarbonCount, int maxBromineCount,
                                        int missingLeadingPeakCount);
    static bool MinHeightCheckTheoretic(const IsotopeCluster& cluster, float height,
                                        int minCarbonCount, int missingLeadingPeakCount,
                                        float maxTruncationError);
    static bool CheckA1BasedRatio(const IsotopeCluster& cluster, float height,
                                  IsotopeCharacteristics characteristics, int maxCarbonCount,
                                  int missingLeadingPeakCount);
    static bool CheckA2BasedRatio(const IsotopeCluster& cluster, float height, int maxBromineCount);
    static bool PeakIsAfterStrongA2Peak(const IsotopeCluster& cluster, const Peak& peak,
                                        int maxCarbonCount, HeightCheckResult heightCheck);
    static int EstimateMissLeadingPeakCount(const IsotopeCluster& cluster, const Peak& peak,
                                            int minCarbonCount, int maxCarbonCount,
                                            HeightCheckResult heightCheck, float maxTruncationError,
                                            IsotopeCharacteristics characteristics);
    static int GetMaxMissingLeadingPeakAllowrance(IsotopeCharacteristics characteristics,
                                                  double mass);
    // 2000 (Averagine), 2250 (Glycan); 0 for the models that have none.
    static float A2DominatingMass(IsotopeCharacteristics characteristics);
    static bool PeakNotTooHigh(float prevHeight, float thisPeakHeight, float maxPredictedRatio);
    static bool PeakNotTooLow(float prevHeight, float thisPeakHeight, float minPredictedRatio,
                              float maxTruncationError);
    // (n - m) x p / (m + 1): the height of isotope peak m + 1 over peak m.
    static float PeakRatio(int n, int m, float pOver1_p);
    // Whether a peak of height `next`, one isotope step above a peak of
    // height `lead` of a molecule of `mass`, is no taller than the most
    // carbon that mass can hold makes its A+1 peak (PeakNotTooHigh with the
    // carbon ceiling of the first step): false when `lead` is too small to be
    // the monoisotopic peak of `next`.
    static bool A1WithinCarbonCeiling(float mass, float lead, float next);
    static void EstimateCarbonContent(float mass, float maxMassSpan,
                                      IsotopeCharacteristics characteristics, int& minCarbonCount,
                                      int& maxCarbonCount);
    static int EstimateMaxCarbonCount(float mass, float maxMassSpan);
    static void GetCarbonRange(IsotopeCharacteristics characteristics, float mass,
                               int& minCarbonCount, int& maxCarbonCount);
    static int EstimateMaxBromineCount(float mass, float maxMassSpan);
    static bool ModelAllowsMass(IsotopeCharacteristics characteristics, double mass);
    static bool ModelAllowsMass(double massSlope, double window0, double window1, double mass);
    // Where a common-compound cluster splits in two: 2, or -1.
    int FindSecondCluster(const IsotopeCluster& cluster) const;

    // --- Search steps, exposed for their tests ---
    static int MaxChargeCountFromMaxMass(double mz);
    int DetermineMaxZ(float mzError, const PeakList& peaks) const;
    int FindFirstQualifiedFollowers(const std::vector<Peak*>& peaks, float mzError, int minZ,
                                    int maxZ, IsotopeCharacteristics characteristics,
                                    std::vector<FirstFollower>& followers) const;
    static void RegulateClusterZ(int minZForRegulation, std::vector<FirstFollower>& followers,
                                 const std::vector<Peak*>& peaks);
    static bool ClustersCoupled(const IsotopeCluster& c1, const IsotopeCluster& c2);
    static bool C2IsBetterThanC1(const IsotopeCluster& c1, const IsotopeCluster& c2);
    static void ExtractResidualPeaks(const ClusterQueue& clusters, ClusterQueue& realClusters,
                                     std::vector<Peak*>& residualPeaks);

  private:
    using ClusterPtr = std::unique_ptr<IsotopeCluster>;
    using ClusterList = std::list<ClusterPtr>;

    void CalculateIsotopeClusters(const std::vector<Peak*>& peaks, int minZ, int maxZ,
                                  ClusterQueue& queue) const;
    void GroupIsotopes(ClusterQueue& queue, PeakList& peaks, int minChargeCount,
                       int maxChargeCount) const;
    // One grouping pass; true when clusters were taken and peaks remain.
    bool GroupIsotopes(ClusterQueue& queue, PeakList& peaks, float mzError, int minZ, int maxZ,
                       int chargeCount) const;
    ClusterList GetDecoupledClusters(const PeakList& peaks, float mzError, int minZ,
                                     int maxZ) const;
    std::vector<ClusterPtr>
    FindUncoupledClustersForZ(const std::vector<Peak*>& peaks, int z, float mzError,
                              const std::vector<FirstFollower>& followers) const;
    void ExtractFirstCluster(IsotopeCluster& cluster, std::vector<int>& usedPeaks) const;
    void CollectWinningClusters(ClusterList& clusters, std::vector<ClusterPtr>& newFounds) const;
    const IsotopeCluster& FindMoreSignificantCluster(const IsotopeCluster& c1,
                                                     const IsotopeCluster& c2, int z) const;
    static const IsotopeCluster& BetterOfTwo(const IsotopeCluster& c1, const IsotopeCluster& c2);
    static void DoDeletion(PeakList& peaks, const ClusterList& taken);
    static void sortList(ClusterList::iterator first, ClusterList::iterator last);
    std::vector<Peak*> allPeaks();

    double m_c0;
    double m_c1;
    std::vector<Peak>& m_peakList; // the caller's
    float m_globalMinHeight = 0.0f;
    IsotopeCharacteristics m_isotopeCharacteristics;
    uint8_t m_maxChargeCount;
    uint8_t m_minChargeCount;
};
