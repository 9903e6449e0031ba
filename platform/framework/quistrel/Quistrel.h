/* Quistrel: direct access to the firmware's setpoints, past the driver, over a
 * firmware connection of its own (libQuistrel.so). The tuning side binds the
 * four functions by name at their first use (quistrelBinding.h).
 *
 * The library keeps one connection for the process, opened by the first
 * OpenInstrumentConnection and closed when every successful open has had its
 * CloseInstrumentConnection. Its reader keeps the newest setpoint block that
 * the firmware sends (in every data container and parameter response).
 *
 * Settings, read at each connection: QUISTREL_HOST, the controller's address
 * (else MARROWICK_HOST, the driver's, else "192.168.10.2"); the link
 * library's LINKWELL_PORT and LINKWELL_SOURCE_ADDRESS. */
#ifndef QUISTREL_H
#define QUISTREL_H

#include <stdint.h>

#if defined(QUISTREL_BUILDING)
#define QUISTREL_API __attribute__((visibility("default")))
#else
#define QUISTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the connection is open (a count of opens is kept), 0 when the
 * firmware could not be reached. */
QUISTREL_API int32_t OpenInstrumentConnection(void);

/* Word `index` (0 to 384) of the newest setpoint block, integer words as
 * their value; waits up to 5 s for the first block after an open. NaN
 * without a connection, for another index or when no block came. */
QUISTREL_API double GetSetpointValue(int32_t index);

/* Sends the method in force (the newest setpoint block) with word `index`
 * replaced by `value` (rounded half to even in an integer word), as a
 * parameter atom to be applied at once (run time 0), and answers the value
 * as the block now holds it; the library's newest block holds it from then
 * on. NaN (nothing sent) where GetSetpointValue would give NaN or the send
 * fails. */
QUISTREL_API double SetSetpointValue(int32_t index, float value);

/* Bisects the firmware setpoint `index` between `low` and `high` down to
 * `resolution` until the abundance lies in [minAb, maxAb]: a lower setting
 * reduces it when lowerToReduce is 1. Meanwhile the transients word holds its
 * value divided by speedUp (restored at the end) and the abundance is the
 * largest point in [startNs, endNs] of the next container taken with the
 * setting, scaled back to the full transients. Answers the setting with the
 * highest abundance at or below maxAb, NaN without a connection, for a bad
 * index, when no container came within 20 s or no setting was at or below
 * maxAb. The setting is left as the last step set it. */
QUISTREL_API float BinarySearchForTargetAb(int32_t index, float minAb, float maxAb, float speedUp,
                                           float resolution, float low, float high,
                                           int32_t lowerToReduce, float startNs, float endNs);

/* Ends one open; the last one closes the connection. 1 when an open was
 * ended, 0 when none was in force. */
QUISTREL_API int32_t CloseInstrumentConnection(void);

#ifdef __cplusplus
}
#endif

#endif
