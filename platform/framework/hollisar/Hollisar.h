/* Hollisar: the detector's mean single-ion pulse height, measured directly
 * over a firmware connection of its own (libHollisar.so). The tuning side
 * binds the one function by name at its first use (hollisarBinding.h).
 *
 * Estimator. A point of a container is the sum over its transients of the
 * digitizer's samples; every ion adds a pulse of mean height G (counts per
 * ion) and its counting statistics give the point a variance that grows by G
 * for each count of signal above the baseline, on top of a constant
 * electronic-noise variance:  var(p) = var0 + G (mean(p) - baseline).
 * Over `scans` containers taken with the same settings, each sample inside
 * the window around the flight time (the larger of +-10 ns and +-t/1000) has
 * its mean and variance across the containers; G is the slope of the
 * least-squares line of the variances against the means, fitted once plainly
 * and again with each sample weighted by the inverse of its variance on the
 * first line (a sample variance scatters in proportion to itself, so the
 * plain line follows the noisy top of the peak). Samples that reach
 * the digitizer's full scale in any container are left out (clipping cuts
 * their variance). The window holds the peak's flanks as well as its top, so
 * the means spread widely and the slope is well defined.
 *
 * Settings, read at each call: HOLLISAR_HOST, the controller's address (else
 * QUISTREL_HOST, else MARROWICK_HOST, the driver's, else "192.168.10.2"); the
 * link library's LINKWELL_PORT and LINKWELL_SOURCE_ADDRESS. */
#ifndef HOLLISAR_H
#define HOLLISAR_H

#include <stdint.h>

#if defined(HOLLISAR_BUILDING)
#define HOLLISAR_API __attribute__((visibility("default")))
#else
#define HOLLISAR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The mean single-ion pulse height at flightTimeNs (nanoseconds from the
 * start of the transient) over `scans` containers (at least 2; at most 10000),
 * in counts per ion. Returns when the measurement is done: the containers
 * taken after the call began, each waited for at most 20 s. -1.0 without a
 * connection, for bad arguments, when a container did not come, or when the
 * window holds too little signal to fit (its means spread less than 20
 * standard errors: baseline alone). Over the emulated instrument 100 scans
 * recover its counts per ion within 5 %, with a standard deviation of about
 * 3.5 % from one set of containers to the next (4.6 % for the plain line);
 * the scatter grows as 1 / sqrt(scans). */
HOLLISAR_API double MeasureTOFDetectorGain(int32_t flightTimeNs, int32_t scans);

#ifdef __cplusplus
}
#endif

#endif
