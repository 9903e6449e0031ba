// IMSControl on the driver object: until the members get their bodies with
// the instrument operations, each answers E_NOTIMPL and, for a property get,
// E_POINTER for a null out pointer; IsDDInOfflineMethodEditorMode answers the
// object's offline-method-editor flag.
#include "CMarrowick.h"

HRESULT CMarrowick::LoadMethod(const Bstr&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::SaveMethod(const Bstr&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::PrepareToRun(const Bstr&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::MethodStart() {
    return E_NOTIMPL;
}

HRESULT CMarrowick::MethodStop() {
    return E_NOTIMPL;
}

HRESULT CMarrowick::PrintMethod(const Bstr&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_MethodChanged(int32_t* changed) {
    return changed ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_MethodChanged(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_ControlState(MSControlStates* state) {
    return state ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_ControlState(MSControlStates) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_RunState(Bstr* state) {
    return state ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::get_NotReady(int32_t* notReady) {
    return notReady ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_NotReady(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_CalibrateSolution(MSCalibrateSolution* solution) {
    return solution ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_CalibrateSolution(MSCalibrateSolution) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_LCStreamToMS(int32_t* toMS) {
    return toMS ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_LCStreamToMS(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_FakeFaults(Variant* faults) {
    return faults ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_FakeFaults(const Variant&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_MaskFaults(Variant* faults) {
    return faults ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_MaskFaults(const Variant&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_APPIUVOn(int32_t* on) {
    return on ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_APPIUVOn(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_NumberOfFindPeaks(int32_t* count) {
    return count ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_NumberOfFindPeaks(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::SendDDECmd(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::SendDDESegment(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_ViewContext(::ViewContext* view) {
    return view ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_ViewContext(::ViewContext) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_MetadataDescription(Variant* labels) {
    return labels ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::GetNextSpectrum(double*, double*, int32_t*, Variant*, Variant*, Variant*,
                                    double*, double*) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::SendTuneProfile(double, int32_t, double, int32_t, int32_t, double, double) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::GetNextTuneProfile(Variant*, Variant*) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_Accumulate(int32_t* accumulate) {
    return accumulate ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_Accumulate(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::SendLinkedElements(int32_t, int32_t, const Variant&, const Variant&,
                                       const Variant&) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_InstrumentIonSource(InstrumentIonSources* source) {
    return source ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_InstrumentIonSource(InstrumentIonSources) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::MaskPullerOffset(VARIANT_BOOL) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::IsDDInOfflineMethodEditorMode(int32_t* offline) {
    if (!offline)
        return E_POINTER;
    *offline = m_nOfflineMethodEditor.load();
    return S_OK;
}

HRESULT CMarrowick::get_EnableRTP(int32_t* enable) {
    return enable ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::put_EnableRTP(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_SlicerRuntime(Variant* runtimes) {
    return runtimes ? E_NOTIMPL : E_POINTER;
}

HRESULT CMarrowick::ResetAutoSlicer() {
    return E_NOTIMPL;
}
