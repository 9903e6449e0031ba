// The mass range per instrument mass-range state: every range parameter is
// an array with one entry per state, and a scan block shows and edits only
// the entry of the state in force (enumLenOfTrans at the current pair).
// A write judges both boxes before it stores anything, so that the method
// never holds a new lower mass beside a refused upper one.
#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1Procedure.h"

using pages::numericText;
using pages::paint;

namespace {

VbError stateOutOfRange() {
    return VbError::fromNumber(kVbErrorSubscriptOutOfRange);
}

// The real array of a range value, or a type mismatch.
const SafeArray& rangeArray(const Variant& value) {
    const SafeArray* array = value.parray();
    if (!array || array->dims() != 1)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    return *array;
}

Variant toVariant(const AcqPages::ScanRangeArray& range) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(range.values.size()),
                                        range.lowerBound);
    std::span<double> data = array.data<double>();
    std::copy(range.values.begin(), range.values.end(), data.begin());
    return Variant(std::move(array));
}

} // namespace

int32_t AcqPages::GetMassDACIndex() {
    return control_.shared().ParmIntNameArray[kSlot_MassDAC];
}

void AcqPages::get_ScanRangeAndInstState(ScanRangeArray& lower, ScanRangeArray& upper,
                                         int16_t& state, int32_t lowerSlot, int32_t upperSlot,
                                         bool dataDependent) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "get_ScanRangeAndInstState");
    EditorThreadState& s = control_.shared();
    try {
        const VbResult<int16_t> instrumentState = CInt(setpointBySlot(s, kSlot_enumLenOfTrans));
        if (!instrumentState)
            throw instrumentState.error();
        state = instrumentState.value();
        const int32_t lowerIndex = s.ParmIntNameArray.at(static_cast<size_t>(lowerSlot));
        const int32_t upperIndex = s.ParmIntNameArray.at(static_cast<size_t>(upperSlot));
        Variant lowerValue, upperValue;
        if (dataDependent) {
            IQvlMSDataDependentExperiments& dde = required(s.g_QvlMSDDESetpoint);
            vbCheck(dde.get_DDEValues(s.g_CurrentTimeSegment, lowerIndex, &lowerValue));
            vbCheck(dde.get_DDEValues(s.g_CurrentTimeSegment, upperIndex, &upperValue));
        } else {
            IQvlMSSetpoints& sp = required(s.g_QvlMSSetpoints);
            vbCheck(sp.get_SetpointValue(lowerIndex, s.g_CurrentTimeSegment,
                                         s.g_CurrentScanSegment, &lowerValue));
            vbCheck(sp.get_SetpointValue(upperIndex, s.g_CurrentTimeSegment,
                                         s.g_CurrentScanSegment, &upperValue));
        }
        if (lowerValue.isEmpty() || upperValue.isEmpty()) {
            showPrompt("vMinRange or vMaxRange from DD is empty", "", PromptButtons::Ok);
            return;
        }
        const SafeArray& lowerArray = rangeArray(lowerValue);
        const SafeArray& upperArray = rangeArray(upperValue);
        int32_t first = 0, last = -1, upperFirst = 0, upperLast = -1;
        vbCheck(lowerArray.lowerBound(1, &first));
        vbCheck(lowerArray.upperBound(1, &last));
        vbCheck(upperArray.lowerBound(1, &upperFirst));
        vbCheck(upperArray.upperBound(1, &upperLast));
        // Each array is read within its own bounds; a pair that disagrees is
        // no pair of ranges, and is taken as no value at all.
        if (first != upperFirst || last != upperLast) {
            trace.TR_PRINT("vMinRange(" + std::to_string(first) + " To " + std::to_string(last) +
                           ") and vMaxRange(" + std::to_string(upperFirst) + " To " +
                           std::to_string(upperLast) + ") from DD differ in their bounds");
            return;
        }
        ScanRangeArray readLower{first, {}}, readUpper{first, {}};
        for (int32_t i = first; i <= last; ++i) {
            Variant element;
            const int32_t at[] = {i};
            vbCheck(lowerArray.getElement(at, element));
            readLower.values.push_back(CDbl(element).valueOr(0.0));
            vbCheck(upperArray.getElement(at, element));
            readUpper.values.push_back(CDbl(element).valueOr(0.0));
        }
        lower = std::move(readLower);
        upper = std::move(readUpper);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
    }
}

void AcqPages::update_ScanRange(int32_t lowerSlot, int32_t upperSlot, bool dataDependent,
                                TextBox& lowerBox, TextBox& upperBox) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "update_ScanRange");
    try {
        ScanRangeArray lower, upper;
        int16_t state = -1;
        get_ScanRangeAndInstState(lower, upper, state, lowerSlot, upperSlot, dataDependent);
        if (!lower.holds(state) || !upper.holds(state))
            throw stateOutOfRange();
        lowerBox.setText(CStr(lower.at(state)));
        upperBox.setText(CStr(upper.at(state)));
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
    }
}

void AcqPages::write_ScanRange(int32_t lowerSlot, int32_t upperSlot, bool dataDependent,
                               TextBox& lowerBox, TextBox& upperBox) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "write_ScanRange");
    EditorThreadState& s = control_.shared();
    try {
        ScanRangeArray lower, upper;
        int16_t state = -1;
        get_ScanRangeAndInstState(lower, upper, state, lowerSlot, upperSlot, dataDependent);

        // Judge both boxes first; the arrays are written only when both hold.
        if (!numericText(lowerBox.text())) {
            paint(lowerBox, false);
            return;
        }
        paint(lowerBox, true);
        if (!lower.holds(state))
            throw stateOutOfRange();
        const double lowerMass = CDbl(std::string_view(lowerBox.text())).valueOr(0.0);
        if (!numericText(upperBox.text())) {
            paint(upperBox, false);
            return;
        }
        const double upperMass = CDbl(std::string_view(upperBox.text())).valueOr(0.0);
        double limit = 0.0;
        switch (state) {
        case 0:
            limit = kUpperMassLimitState0;
            break;
        case 1:
            limit = kUpperMassLimitState1;
            break;
        case 2: {
            const int32_t bound = dataDependent ? GetMassDACIndex()
                                                : s.ParmIntNameArray[kSlot_MaxRangeTOF];
            vbCheck(required(s.g_QvlMSSetpoints).SetpointMax(bound, &limit));
            break;
        }
        default:
            trace.TR_PRINT("Invalid instrument state: " + std::to_string(state));
            showPrompt("Invalid instrument state: " + std::to_string(state), "",
                       PromptButtons::Ok);
            return;
        }
        if (upperMass > limit || !(lowerMass < upperMass)) {
            paint(upperBox, false);
            return;
        }
        paint(upperBox, true);
        if (!upper.holds(state))
            throw stateOutOfRange();

        const ScanRangeArray storedLower = lower;
        lower.at(state) = lowerMass;
        upper.at(state) = upperMass;
        const int32_t lowerIndex = s.ParmIntNameArray.at(static_cast<size_t>(lowerSlot));
        const int32_t upperIndex = s.ParmIntNameArray.at(static_cast<size_t>(upperSlot));
        const auto put = [&](int32_t index, const ScanRangeArray& range) {
            return dataDependent
                       ? required(s.g_QvlMSDDESetpoint)
                             .put_DDEValues(s.g_CurrentTimeSegment, index, toVariant(range))
                       : required(s.g_QvlMSSetpoints)
                             .put_SetpointValue(index, s.g_CurrentTimeSegment,
                                                s.g_CurrentScanSegment, toVariant(range));
        };
        vbCheck(put(lowerIndex, lower));
        if (HRESULT hr = put(upperIndex, upper); FAILED(hr)) {
            // Both or neither: the lower array goes back as it was.
            const VbError error = vbErrorFromCall(hr);
            put(lowerIndex, storedLower);
            throw error;
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        throw;
    }
}
