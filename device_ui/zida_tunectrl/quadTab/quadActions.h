// The quadrupole tune module as the Quad sub-tab's action buttons call it:
// its preparation, the profiles, the two calibrations and its abort flag.
// The calibrations take the profile settings as the module works on them:
// it may widen the window and the steps while it searches.
// The control's own module answers by default (moduleQuadTuneActions); a
// test sets a recording one (zida_tunecntrl::setQuadTuneActions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Corriban.h"
#include "comPtr.h"
#include "quadTuneTypes.h"

class QuadTune;
struct QuadTuneUIControls;

class QuadTuneActions {
  public:
    virtual ~QuadTuneActions() = default;
    virtual void InitializeQuadTune(bool bManual, ComPtr<_ZIDATuneSpecCtl> display,
                                    const QuadTuneUIControls& controls,
                                    const std::string& peakWidth, const std::string& source,
                                    const std::string& polarity) = 0;
    virtual void DoProfileScans(const ProfileParams& params) = 0;
    virtual void CalibrateMassAxis(ProfileParams& params, int32_t peakWidthIndex) = 0;
    virtual void CalibratePeakWidth(ProfileParams& params, int32_t peakWidthIndex) = 0;
    // The module's abort flag: set by the panel's Abort button, read by the
    // profiles and calibrations, cleared by the module and the panel.
    virtual bool abortRequested() const = 0;
    virtual void setAbortRequested(bool requested) = 0;
};

std::shared_ptr<QuadTuneActions> moduleQuadTuneActions(QuadTune& module);
