// The data-dependent values a method holds for the driver's setups, written
// into the fake method object as the method editor stores them: every value
// both kinds of setup read, and the targeted table of three targets with the
// middle one (322.05 m/z, charge 2) switched on. Shared by the driver's
// setup tests and the end-to-end ones that send such a setup through the
// firmware. Each writer answers the first failing put's name (empty: all went in).
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>

#include "FakeMethodObject.h"
#include "comVariant.h"
#include "safeArray.h"

namespace dataDependentMethod {

template <class T>
Variant array(VARTYPE vt, std::initializer_list<T> values) {
    SafeArray out = SafeArray::vector(vt, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), out.data<T>().begin());
    return Variant(std::move(out));
}
inline Variant doubles(std::initializer_list<double> values) {
    return array(VT_R8, values);
}
inline Variant shorts(std::initializer_list<int16_t> values) {
    return array(VT_I2, values);
}
inline Variant longs(std::initializer_list<int32_t> values) {
    return array(VT_I4, values);
}

inline int32_t ddeIndex(CFakeMethodObject& method, const char* name) {
    int32_t index = -1;
    return SUCCEEDED(method.DDESetpointIndex(Bstr(name), &index)) ? index : -1;
}

// A data-dependent value of time segment ts; false when it did not go in.
inline bool putDDE(CFakeMethodObject& method, const char* name, const Variant& value,
                   int32_t ts = 0) {
    const int32_t index = ddeIndex(method, name);
    return index >= 0 && SUCCEEDED(method.put_DDEValues(ts, index, value));
}

// Every data-dependent value both kinds of setup read.
inline std::string putCommonValues(CFakeMethodObject& method) {
    struct Put {
        const char* name;
        Variant value;
    };
    const Put puts[] = {
        {"numTransTargetIon", Variant(2000.0)},
        {"numTransTargetIon2GHz", Variant(2000.0)},
        {"numTransTargetIon4GHz", Variant(4000.0)},
        {"numTransIon", Variant(1000.0)},
        {"numTransIon2GHz", Variant(2000.0)},
        {"numTransIon4GHz", Variant(2000.0)},
        {"DDECollEngEnableTarget", Variant(int16_t{0})},
        {"DDECollEngEnable", Variant(int16_t{0})},
        {"CollEngSlopeTarget", Variant(3.6)},
        {"CollEngOffsetTarget", Variant(4.0)},
        {"CollEngTarget", Variant(20.0)},
        {"CollEngSlope", Variant(3.1)},
        {"CollEngOffset", Variant(2.0)},
        {"DDECollEng", Variant(25.0)},
        {"TargetMSFreq", Variant(4.0)},
        {"TargetMSFreqEnabled", Variant::fromBool(true)},
        {"AMUWindowSize", Variant(4.0)},
        {"TargetIsoWidth", Variant(int16_t{2})},
        {"Isolation Width", Variant(int16_t{1})},
        {"MinRangeTargetMS2", doubles({50, 60, 70})},
        {"MaxRangeTargetMS2", doubles({1000, 1100, 1200})},
        {"MinRangeAutoMS2", doubles({55, 65, 75})},
        {"MaxRangeAutoMS2", doubles({1500, 1600, 1700})},
        {"DEDeveloperParameters", doubles({1.0, 5.0, 0.0, 2.0})},
        {"numAbuns", Variant(int32_t{3})},
        {"AutoDefDeltaMass", Variant(100.0)},
        {"ActiveExclusionEnabled", Variant::fromBool(true)},
        {"ReleaseAfter", Variant(0.5)},
        {"ExcludedAfter", Variant(int32_t{2})},
        {"AutoSortCharge", Variant::fromBool(true)},
        {"AutoPrefState", shorts({1, 0})},
        {"AutoActiveDelay", Variant(int32_t{7})},
        {"PrecursorAbundBasedScanSpeed", Variant::fromBool(true)},
        {"ExclMediumAndWideIsolationRange", Variant::fromBool(false)},
        {"AutoMSMSPreferredOnly", Variant::fromBool(true)},
        {"UseMS2AccLimit", Variant::fromBool(false)},
        {"PurityStringency", Variant(70.0)},
        {"PurityCutoff", Variant(30.0)},
        {"TargetMS2TIC", Variant(25000.0)},
        {"IsotopeModel", Variant(int16_t{1})},
        {"UseDynPrecursorRejection", Variant::fromBool(true)},
        {"CenThrshldAbsIon", Variant(1000.0)},
        {"CenThrshldRelIon", Variant(0.01)},
    };
    for (const Put& put : puts)
        if (!putDDE(method, put.name, put.value))
            return put.name;
    return {};
}

// Three targets, the middle one switched on (retention time rt, window width).
inline std::string putTargetTable(CFakeMethodObject& method, double rt = 10.0, double width = 1.0) {
    if (FAILED(method.put_SetpointValue(method.indexOf("MSMSMode"), 0, 0, Variant(int16_t{1}))))
        return "MSMSMode";
    struct Put {
        const char* name;
        Variant value;
    };
    const Put puts[] = {
        {"TargetMass", doubles({100.0, 322.05, 600.0})},
        {"TargetOn", shorts({0, -1, 0})},
        {"TargetCharge", longs({1, 2, 3})},
        {"TargetTableIsoWidth", shorts({0, 2, 1})},
        {"TargetRetTime", doubles({1.0, rt, 3.0})},
        {"TargetCollEng", doubles({10.0, 15.0, 20.0})},
        {"TargetDeltaRetTime", doubles({1.0, width, 1.0})},
        {"TargetScanRate", doubles({0.0, 0.0, 0.0})},
    };
    for (const Put& put : puts)
        if (!putDDE(method, put.name, put.value))
            return put.name;
    return {};
}

} // namespace dataDependentMethod
