// Isotope grouping of the latest survey: the grouper's input from the whole
// peak table, or in chromatogram mode from the peaks whose chromatogram is
// falling, thinned by the optional culling step; its clusters into
// pg_IsotopeClusters with the isotope log's summary, the timing marks and
// the metrics. Worker thread only.
#pragma once

#include <vector>

#include "isotopes/isotopeGrouper.h"

inline constexpr int kIsotopeGrouperTooManyClusters = -1;

// 0, also when no cluster was found; -1 (table left as it was) when the
// search gave more than 32000 clusters.
int DoIsotopeGrouper();

// The grouper's clusters into pg_IsotopeClusters and g_numIsotopicClusters,
// with the isotope log's summary (`peaksGrouped` peaks, the search's
// milliseconds). A peak row outside the peak table is left out of its
// cluster (traced); a charge above 15 stays the cluster's and is counted in
// the last per-charge column. The clusters stored.
int storeIsotopeClusters(const IsotopeGrouper::ClusterQueue& clusters, int peaksGrouped,
                         double searchMs);

// Removes, keeping the order of the rest, every peak within deltaMZ (m/z) of
// a peak at least heightCutoffFactor times as tall; the list must be in
// ascending m/z.
void cullPeaks(std::vector<IsotopeGrouper::Peak>& peaks, double deltaMZ, double heightCutoffFactor);

// A random truth value (rand() / 2^30 is 1).
bool flipflop();
