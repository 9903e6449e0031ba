// Probe.
#include "rampTuningSupport.h"

namespace {
class RampParameterTest : public RampTuningTest {};
TEST_F(RampParameterTest, Probe) {
    for (int i : {50, 54, 58, 59, 62, 66, 69, 70, 74, 77, 83, 92, 117, 119}) {
        auto [lo, hi] = limitsOf(i);
        Bstr label; driver->as<IQvlMSSetpoints>()->SetpointLabel(i, &label);
        std::printf("%d %s [%s] %g..%g = %g\n", i, nameOf(i).c_str(), label.str().c_str(), lo, hi, driver->setpointValue(i));
    }
    bool b = false;
    tuning().m_TOFGlobals->ThisIsAnCorvaneInstrument(&b); std::printf("corvane %d\n", b);
    tuning().m_TOFGlobals->ThisInstrumentHasAnIonFunnel(&b); std::printf("funnel %d\n", b);
    tuning().m_TOFGlobals->ThisIsA160cmFlightTube(&b); std::printf("160 %d\n", b);
    tuning().m_TOFGlobals->ThisIsAQTOF(&b); std::printf("qtof %d\n", b);
}
}
