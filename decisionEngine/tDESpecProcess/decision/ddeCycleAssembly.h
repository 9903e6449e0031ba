// Cycle assembly: the precursors at the front of pg_PeakInclusion become the
// points of one decision cycle in pg_DDECycle (isolation window, transients,
// collision energies, charge), with interleaved survey scans when the setup
// asks for them; the survey step frames and sends it. A cycle holds at most
// 1024 precursor points (so that one interleaved scan per point still fits
// its 2048). Worker thread only.
#pragma once

#include <cstdint>

inline constexpr int kMaxPrecursorPoints = 1024;
inline constexpr int kMaxCyclePrecursors = 8191;
inline constexpr float kFlightTimeOffsetNs = 25000.0f;  // added to the flight time of mode 0
inline constexpr double kMaxCollisionEnergy = 250.0;    // volts
inline constexpr double kMaxInterleaveFrequency = 10.0; // survey scans per second

// The points written (the head's count), or 0 with nothing planned for a
// mode other than 0, 1 or 3, a count outside 1 to 8191, a negative retention
// time or a window that is not positive. `transientDuration` is one
// transient's duration in seconds; the exclusion count and the block are
// not read.
int createDDECycleAtom(int precursors, double ppmWindow, int exclusionCount, float retentionTime,
                       int cycleMode, double transientDuration, const uint32_t* setpointBlock);

// The window position of point `point` for precursor m/z `mz`, `charge` and
// isolation code `code` (1 narrow, 3 wide, any other medium).
void setIsolationWindowPosition(int code, double mz, int charge, int point, int entry);

// The collision energies of point `point`: a fixed energy, or one point per
// collision-energy ramp (the first in place, copies after it), each ramp
// evaluated at the selected ion's m/z `selectedMz` (not at the isolation
// window's position, which lies above it); the next free point.
int createMultipleCEAtoms(int point, double selectedMz);

// Inserts a survey scan after the point at which each step of the cycle's
// time has passed; the new point count.
int InterleaveTTIScans(int points, double transientDuration);
