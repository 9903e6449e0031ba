// TuneGlobals: mass lists and statistics.
#include "TuneGlobals.h"

HRESULT TuneGlobals::LargestMassInMassList(const Variant&, Variant*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::GetDefaultMassList(const Bstr&, const Bstr&, SafeArray*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::CalculateStdevOfMassAssignmentErrorForTheseMasses(const Variant&,
                                                                       const Variant&,
                                                                       IQvlTskMTCalc*, Variant*,
                                                                       Variant*, Variant*) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::CalculateMeanAndStdevForThisData(const Variant&, Variant*, Variant*) {
    return E_NOTIMPL;
}
