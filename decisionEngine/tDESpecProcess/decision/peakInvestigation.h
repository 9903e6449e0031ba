// The precursor selection: after each accepted survey spectrum it decides
// what the firmware measures next. Automatic MS/MS (400) gives the peaks
// their m/z, groups them into isotope clusters, keeps the exclusion
// bookkeeping and chooses at most MaxNumPrecursors precursors, preferred
// inclusion entries first; high-low collision energy (500) and targeted
// MS/MS (3000) hand over the inclusion list. A planned cycle is left waiting
// to be sent (g_DDEControlFlag 2). Worker thread only.
#pragma once

#include <cstdint>

#include "ddeRecords.h"

// `setpointBlock`: the survey container's 385 block words; `timeStamp`: its
// run time in seconds (the retention time of the list windows). -1 for an
// automatic MS/MS survey without peaks, else 0.
int peakInvestigation(const uint32_t* setpointBlock, float timeStamp);

// The steps, for their tests.
void calculatePeakMZ();
void updateIRMCoefficients();
// Chooses precursors into the front of pg_PeakInclusion; *count: the
// inclusion entries on entry, the chosen precursors on return.
int createNewInclusionList(int* count, double ppmWindow, int minCharge, int maxCharge,
                           int considerExclusions, float retentionTime);
// Takes out of each isotope cluster the leading peaks that are too small to
// be its monoisotopic peak: a first peak that its next one outgrows beyond
// what the most carbon its mass can hold allows (a noise peak one isotope
// step below a cluster, which the unbiased isotope model admits at any
// height). Each peak taken out becomes a cluster of its own without a
// charge; a cluster left with one peak loses its charge. The peaks taken out.
int seatMonoisotopicPeaks();
double getMS1Threshold();
void getAbundanceWeightedValues(int cluster, double* centre, double* apexMz, double* apexHeight);
double purityOfMonoPeak(int cluster, double mz);
bool IsChargeStateConsidered(int charge);
double fWeight(int charge);

// Empties the selection list and the candidate table (a selection begins).
void startSelectionLists();
// Appends a preferred match to the selection list, which keeps the 8192
// best-ranked when more match (the inclusion matching calls it).
void selectPreferred(const s_PeakInclusion& match);
