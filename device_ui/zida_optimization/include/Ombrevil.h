// The ramp server Ombrevil as its clients reach it: the class IRamper
// ("Ombrevil.IRamper", created through the class registry), the ramp
// request, the result arrays and the two outgoing interfaces (rampServer.h
// holds the server itself). A client includes this header and links no part
// of the server.
//
// The events of an object go to the holder's thread (the executor of the
// thread that advised the sink), posted when they are raised on the
// server's thread: RampDone once for every started ramp; ServerEnded once,
// when the server has been cut off (a CloseOptimize of any of its objects)
// while the holder's object lives. After it no further RampDone comes: a
// ramp still waiting for one never completes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QvlTskMTCalc.h"
#include "TOFGlobals.h"
#include "bstr.h"
#include "comPtr.h"
#include "comVariant.h"
#include "guid.h"
#include "rampTypes.h"
#include "unknown.h"
#include "vbcompat.h"

inline constexpr CLSID CLSID_IRamper = makeGuid("{F4C71376-71BE-459B-B803-756EBDF38C75}");
inline constexpr const char* kProgId_IRamper = "Ombrevil.IRamper";

// The language's error 9 for an index outside an array's bounds.
[[noreturn]] inline void throwSubscriptOutOfRange() {
    throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
}

// A two-dimensional array from (0, 0): dimension 1 and dimension 2.
template <class T>
class RampArray2D {
  public:
    // (0 to last1, 0 to last2), every element new.
    void redim(int32_t last1, int32_t last2) {
        if (last1 < 0 || last2 < 0)
            throwSubscriptOutOfRange();
        rows_ = last1 + 1;
        columns_ = last2 + 1;
        cells_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(columns_), T{});
    }
    bool empty() const { return cells_.empty(); }
    // The upper bound of dimension 1 or 2; error 9 for an array without bounds.
    int32_t ubound(int dimension) const {
        if (cells_.empty() || (dimension != 1 && dimension != 2))
            throwSubscriptOutOfRange();
        return (dimension == 1 ? rows_ : columns_) - 1;
    }
    T& operator()(int64_t i, int64_t j) { return cells_[position(i, j)]; }
    const T& operator()(int64_t i, int64_t j) const { return cells_[position(i, j)]; }

  private:
    size_t position(int64_t i, int64_t j) const {
        if (i < 0 || j < 0 || i >= rows_ || j >= columns_)
            throwSubscriptOutOfRange();
        return static_cast<size_t>(i) * static_cast<size_t>(columns_) + static_cast<size_t>(j);
    }
    int32_t rows_ = 0;
    int32_t columns_ = 0;
    std::vector<T> cells_;
};

// The ramp request.
struct OPTIMIZE_PARAMETERS {
    static constexpr GUID identity = makeGuid("{E215B8DC-76DE-446E-A3C3-940E4811F50E}");
    ComPtr<IQvlTskMTCalc> massTimeDLL;
    std::vector<std::string> parameterNames;
    std::string groupParamTitle;
    double stepStart = 0.0;
    double stepEnd = 0.0;
    double stepSize = 0.0;
    double deltaMass = 0.0;
    double percentT = 0.0;
    int32_t settlingTime = 0;
    Variant massList;
    int32_t peakType = 0;
    int32_t ptsTosmooth = 0;
};

// The lines a ramp's log gives its peak feature: the type line before the
// ramped setpoint, the column header before the points; empty for a feature
// outside the enumeration (the line is then left out).
inline std::string rampLogTypeLine(int32_t peakType) {
    using namespace PeakFeatureToOptimizeEnum;
    switch (peakType) {
    case Height:
        return "Ramp Type: Abundance";
    case Area:
        return "Ramp Type: Area";
    case Resolution:
        return "Ramp Type: Resolution";
    case ResxHeight:
        return "Ramp Type: ResxHeight";
    case baseLine:
        return "Ramp Type: Baseline";
    default:
        return {};
    }
}

inline std::string rampLogColumnHeader(int32_t peakType) {
    using namespace PeakFeatureToOptimizeEnum;
    switch (peakType) {
    case Height:
        return "Abundance";
    case Area:
        return "Area";
    case Resolution:
        return "Resolution";
    case ResxHeight:
        return "Product, Height, Resolution";
    case baseLine:
        return "Baseline";
    default:
        return {};
    }
}

// Every argument is passed by reference.
struct _IRamper : IDispatch {
    static constexpr IID iid = makeGuid("{C9A37084-E891-4239-A222-FC8DFBD6FDCE}");
    virtual HRESULT CloseOptimize(Variant* result) = 0;
    virtual HRESULT
    CreateSetpointInternalNameArrayFromGroupParamName(Bstr* GroupParamName,
                                                      std::vector<std::string>* paramNames) = 0;
    // *result: 0 when the ramp has been started, -1 when storing or starting failed.
    virtual HRESULT RampParameter(int32_t* clientType, OPTIMIZE_PARAMETERS* params,
                                  int32_t* result) = 0;
    virtual HRESULT IsSupportedGroupParam(Bstr* GroupParamName, bool* supported) = 0;
    // *result: 0 when both arrays were filled, -1 otherwise (arrays untouched).
    virtual HRESULT GetResultData(std::vector<OPTIMUM_POINT_LIST>* outOptimumData,
                                  RampArray2D<OPTIMUM_POINT_LIST>* raw, int32_t* result) = 0;
};

// The events; TestEvent is never raised.
struct __IRamper : IDispatch {
    static constexpr IID iid = makeGuid("{437E2311-EECE-491E-B96F-863D8B88675C}");
    virtual HRESULT TestEvent() = 0;
    virtual HRESULT RampDone(int32_t* result, Bstr* sErrorMessage) = 0;
};

// The server's end, told to the holders of the objects it leaves behind.
struct __IRamperServer : IUnknown {
    static constexpr IID iid = makeGuid("{6B0E4D2A-8C51-4F7E-9A3D-2E17C5B9F046}");
    virtual HRESULT ServerEnded() = 0;
};
