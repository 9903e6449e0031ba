// The quadrupole tune module's place in the control: one module object per
// control, made at the first use, whose host is the control (the wait for a
// ready instrument).
#include "zida_tunecntrl.h"

#include "QuadTune.h"
#include "tuneCalls.h"

using namespace tunecalls;

namespace {

class PanelQuadTuneHost : public QuadTuneHost {
  public:
    explicit PanelQuadTuneHost(zida_tunecntrl& panel) : panel_(panel) {}
    bool WaitForReady() override { return panel_.quadTuneInstrumentReady(); }

  private:
    zida_tunecntrl& panel_;
};

} // namespace

QuadTune& zida_tunecntrl::quadTune() {
    if (!quadTune_) {
        quadTuneHost_ = std::make_shared<PanelQuadTuneHost>(*this);
        quadTune_ = std::make_shared<QuadTune>(*quadTuneHost_);
    }
    return *quadTune_;
}

bool zida_tunecntrl::quadTuneInstrumentReady() {
    TraceObj trace;
    trace.TR_ENTRY(4, "quadTuneInstrumentReady");
    try {
        int32_t timeSegment = -1;
        int32_t scanSegment = -1;
        tuneCheck(required(m_TuneLibFunctions).get_CurrentTimeSegment(&timeSegment));
        tuneCheck(required(m_TuneLibFunctions).get_CurrentScanSegment(&scanSegment));
        return timeSegment == 0 && scanSegment == 0;
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) + "]: " + error.description());
        return false;
    }
}
