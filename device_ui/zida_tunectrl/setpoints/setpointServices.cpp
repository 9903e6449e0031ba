// What the setpoint and manual-tune pages offer the shell: the ion source
// box, the polarity-specific corona setpoint, the vacuum readout positions,
// the spectrum display's mode, the text checks of the setpoint validation.
// Each holds the least that the shell relies on; the pages give them their
// full behaviour.
#include "zida_tunecntrl.h"

#include "massRangeTop.h"
#include "prompt.h"

#include "shell/tuneCalls.h"

#include <span>
#include <utility>

#include "safeArray.h"
#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t eTuneCoronaPositive = 125;
constexpr int32_t eTuneCoronaNegative = 126;

} // namespace

int32_t zida_tunecntrl::GetSelectedIonSource() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetSelectedIonSource");
    const ComboBox& box = form.get<ComboBox>("SelectSourceType");
    const int position = box.listIndex();
    if (position < 0 || position >= box.listCount()) {
        trace.TR_PRINT("Current selected Ion Source = UNKNOWN");
        return -1;
    }
    trace.TR_PRINT("Current selected Ion Source = " + box.list(position));
    return box.itemData(position);
}

bool zida_tunecntrl::TuneSourceIsAVortalineESI() {
    TraceObj trace;
    trace.TR_ENTRY(9, "TuneSourceIsAVortalineESI");
    const VbResult<int32_t> source = CLng(readSetpoint(SetpointIndexes::eTuneSprayChamType));
    if (!source)
        throw source.error();
    return source.value() == 9 || source.value() == 11;
}

int32_t zida_tunecntrl::GetPolaritySpecificCoronaSetpointIndex() {
    return GetPolarityStr() == "Positive" ? eTuneCoronaPositive : eTuneCoronaNegative;
}

void zida_tunecntrl::SetTuneSpectrumDisplayMode(int32_t mode) {
    TraceObj trace;
    trace.TR_ENTRY(9, "SetTuneSpectrumDisplayMode");
    const int16_t masses = mode == MULTI_DISP ? 2 : 1;
    const std::vector<float> zeros(static_cast<size_t>(masses), 0.0f);
    tuneCheck(
        required(ZIDATuneSpecCtl).SetSpecDisplay(mode, mode != MULTI_DISP, masses, zeros, zeros));
}

void zida_tunecntrl::ShowMassRangeOnSpectra() {
    if (ZIDATuneSpecCtl && m_TuneLibFunctions)
        tuneCheck(ZIDATuneSpecCtl->SetMassRangeTop(massRangeTopOrNone(*m_TuneLibFunctions)));
}

void zida_tunecntrl::UpdateQuadDACSetpointsInGUI() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateQuadDACSetpointsInGUI");
    const int position = form.get<ComboBox>("cmbSelectPeakWidth").listIndex();
    const int32_t p = position < 0 ? 1 : position;
    trace.TR_PRINT("pw = " + std::to_string(p));
    const std::pair<int32_t, const char*> quads[] = {{80, "txtMS1Value(4)"},
                                                     {81, "txtMS1Value(5)"},
                                                     {78, "txtMS1Value(6)"},
                                                     {79, "txtMS1Value(7)"}};
    for (const auto& [index, field] : quads) {
        const Variant values = readSetpoint(index);
        const SafeArray* array = values.parray();
        if (!(values.vt() & VT_ARRAY) || !array)
            throw VbError(13, "Type mismatch");
        Variant element;
        int32_t at = p;
        if (FAILED(array->getElement(std::span<const int32_t>(&at, 1), element)))
            throw VbError(9, "Subscript out of range");
        form.get<TextBox>(field).setText(CStr(must(CDbl(element))));
    }
}
void zida_tunecntrl::EnableLowMassCalib() {}
