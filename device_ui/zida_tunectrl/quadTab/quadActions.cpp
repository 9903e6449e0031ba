// The quadrupole tune module as the Quad sub-tab's buttons, the Abort button
// and the autotune launch reach it: the control's own module by default, a
// recording one in the tests. Its abort flag is the module's one flag.
#include "quadTab/quadActions.h"

#include "QuadTune.h"
#include "zida_tunecntrl.h"

namespace {

// The module of the control, as the actions call it.
class ModuleQuadTuneActions : public QuadTuneActions {
  public:
    explicit ModuleQuadTuneActions(QuadTune& module) : module_(module) {}
    void InitializeQuadTune(bool bManual, ComPtr<_ZIDATuneSpecCtl> display,
                            const QuadTuneUIControls& controls, const std::string& peakWidth,
                            const std::string& source, const std::string& polarity) override {
        module_.InitializeQuadTune(bManual, std::move(display), controls, peakWidth, source,
                                   polarity);
    }
    void DoProfileScans(const ProfileParams& params) override { module_.DoProfileScans(params); }
    void CalibrateMassAxis(ProfileParams& params, int32_t peakWidthIndex) override {
        module_.CalibrateMassAxis(params, peakWidthIndex);
    }
    void CalibratePeakWidth(ProfileParams& params, int32_t peakWidthIndex) override {
        module_.CalibratePeakWidth(params, peakWidthIndex);
    }
    bool abortRequested() const override { return module_.QuadTuneAbortRequested; }
    void setAbortRequested(bool requested) override { module_.QuadTuneAbortRequested = requested; }

  private:
    QuadTune& module_;
};

} // namespace

std::shared_ptr<QuadTuneActions> moduleQuadTuneActions(QuadTune& module) {
    return std::make_shared<ModuleQuadTuneActions>(module);
}

QuadTuneActions& zida_tunecntrl::quadTuneActions() {
    if (!quadActions_)
        quadActions_ = moduleQuadTuneActions(quadTune());
    return *quadActions_;
}

void zida_tunecntrl::setQuadTuneActions(std::shared_ptr<QuadTuneActions> actions) {
    quadActions_ = std::move(actions);
}
