// Small shared steps of the abundance-immune collection's files: the trace
// form of an error, the peak records of a peak-info table and the masses as
// the spectrum parser takes them. Stateless.
#pragma once

#include <string>
#include <vector>

#include "comVariant.h"
#include "shell/variantArrays.h"
#include "spectra/SpectrumParser.h"
#include "vbcompat.h"

namespace aic {

inline std::string errorLine(const VbError& e, const char* procedure) {
    return "error[" + std::to_string(e.number()) + "] in " + procedure + "(): " + e.description();
}

inline VbError userAborted() {
    return VbError(AUTOTUNE_STATUS::AUTOTUNE_ABORTED, "User aborted");
}

inline PeakAttribs nsRecord(const Variant& info, int32_t mass) {
    return SpectrumParser::peakInfoRecord(info, enumPeakInfoUnits::ns, mass);
}
inline PeakAttribs amuRecord(const Variant& info, int32_t mass) {
    return SpectrumParser::peakInfoRecord(info, enumPeakInfoUnits::amu, mass);
}
inline int32_t lastMassOf(const Variant& info) {
    return upperBoundOf(arrayIn(info), 2);
}
inline Variant massesVariant(const std::vector<double>& masses) {
    return Variant(doubleVector(masses));
}
// The value of a conversion, its error raised.
template <class T>
T checked(const VbResult<T>& result) {
    if (!result)
        throw result.error();
    return result.value();
}

// Whole numbers, halves to the even neighbour, as the collection stores them.
inline int32_t wholeNumber(double value) {
    const VbResult<int32_t> n = CLng(value);
    if (!n)
        throw n.error();
    return n.value();
}

} // namespace aic
