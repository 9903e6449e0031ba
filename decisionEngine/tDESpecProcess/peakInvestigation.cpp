// The precursor selection. Until the isotope grouping, the lists and the
// cycle assembly are in place it chooses nothing and plans no cycle.
#include "peakInvestigation.h"

int peakInvestigation(const uint32_t*, float) {
    return 0;
}
