// What the calibration pages offer the shell: the coefficient fields' dirty
// flag and its write, and the
// rest as the least the shell relies on; the calibration pages give them
// their full behaviour.
#include "zida_tunecntrl.h"

#include "tuneCalls.h"

#include "trace.h"

using namespace tunecalls;

namespace {
constexpr int16_t kCoefficientA = 0;
constexpr int16_t kCoefficientT0 = 1;
// The calibration tab's buttons: 0 "Calibrate", 1 "Check".
constexpr int16_t kCheckButton = 1;
} // namespace

void zida_tunecntrl::InitializeSSUltraGrid_CalMassList() {
    traced(4, "InitializeSSUltraGrid_CalMassList");
}
void zida_tunecntrl::InitCalibration() {
    traced(4, "InitCalibration");
}
void zida_tunecntrl::LoadMassListFile(const std::string&) {
    traced(4, "LoadMassListFile");
}
void zida_tunecntrl::LoadMassList(const std::string&, const std::string&) {
    traced(4, "LoadMassList");
}

bool zida_tunecntrl::IsMassListValidFor(int32_t, int32_t& count, std::vector<double>& masses) {
    traced(9, "IsMassListValidFor");
    count = 0;
    masses.clear();
    return false;
}

void zida_tunecntrl::UpdateCalStdExtView() {
    traced(9, "UpdateCalStdExtView");
}

void zida_tunecntrl::txtCalCoef_KeyPress(int16_t index, int16_t&) {
    if (index == kCoefficientA || index == kCoefficientT0)
        CalCoeffDirty = true;
}

void zida_tunecntrl::WriteAAndToCoefficientsIfChanged() {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteAAndToCoefficientsIfChanged");
    if (!CalCoeffDirty)
        return;
    CalCoeffDirty = false;
}

void zida_tunecntrl::LoadDefaultCalibCoefficients() {
    traced(4, "LoadDefaultCalibCoefficients");
}

void zida_tunecntrl::cmdCalCoef_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdCalCoef_Click");
    if (index == kCheckButton) {
        NotYetImplemented("Check Tune");
        return;
    }
    // The host may not leave Tune while the calibration runs; the flag is
    // set again on every way out, a failed run's included.
    struct SwitchBlocked {
        bool& flag;
        explicit SwitchBlocked(bool& f) : flag(f) { flag = false; }
        ~SwitchBlocked() { flag = true; }
    } blocked(m_bOKToSwitchContext);
    RunCalibration();
}

void zida_tunecntrl::RunCalibration() {
    traced(1, "RunCalibration");
}
