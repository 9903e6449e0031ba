// What the autotune pages offer the shell beyond the launch: the autotune
// types by instrument mode.
#include "zida_tunecntrl.h"

#include "shell/tuneCalls.h"

#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

// Full TOF autotunes and the quadrupole tunes only where the instrument
// mode allows them and compliance does not lock them; "Check Tune" and
// "Quick Tune" stay in every mode, and one of them is selected when the
// others are not allowed.
void zida_tunecntrl::EnableAutotuneTypesForInstrumentMode(bool bAllowed) {
    traced(9, "EnableAutotuneTypesForInstrumentMode");
    constexpr int32_t eTunePolaritySwitch = 162;
    const bool locked = m_bComplianceModeActive;
    OptionGroup& types = form.getOptionGroup("optTOFTuneType");
    setEnabledUnlessLocked(types.option(4), bAllowed && !locked);
    setEnabledUnlessLocked(types.option(2), bAllowed && !locked);
    Bstr gainAlgorithm;
    tuneCheck(required(m_TunePrefs)
                  .GetTunePreference(Bstr("DetectorGainTuneAlg"), false, &gainAlgorithm));
    if (gainAlgorithm.str() != "2")
        setEnabledUnlessLocked(types.option(3), bAllowed && !locked);
    const bool quad = !m_bAutotuneInProgress && !locked &&
                      must(CDbl(readSetpoint(eTunePolaritySwitch))) == 0.0 && bAllowed;
    setEnabledUnlessLocked(form.get<Control>("cmdAutotune(8)"), quad);
    setEnabledUnlessLocked(form.get<Control>("cmdAutotune(6)"), quad);
    if (!bAllowed && !types.option(0).value() && !types.option(1).value())
        types.select(0);
}
