// The top of the mass range the instrument acquires in, as the live spectrum
// plots end their m/z axis there (the tune panel's display and the autotune
// window): the tune library's answer, or 0 where it cannot tell (no range
// setpoint, a units text without the top), and the plot then ends where the
// spectrum does. The spectrum itself reaches further (its flight times run
// past the range's top), so without this the axis would not be the range
// the user asked for.
#pragma once

#include "TOFTuneLib.h"

inline double massRangeTopOrNone(_TuneGlobals& tune) {
    double top = 0.0;
    if (FAILED(tune.GetMaxMassForCurrentMassRange(&top)) || !(top > 0.0))
        return 0.0;
    return top;
}
