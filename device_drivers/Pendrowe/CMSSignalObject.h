// CMSSignalObject (class MSSignalObject): one chromatogram definition as the
// method editor builds it and the method hands it back: a total ion, base
// peak or extracted ion chromatogram, or the trace of a setpoint or actual.
// The name must be one of the configuration's signal names, read once when
// the object is made. Mass ranges are [n x 2] doubles (low, high); time and
// scan segments are 0-based segment numbers as a one-dimensional
// VT_ARRAY | VT_I4. Free-threaded; a mutex guards the fields.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "classRegistry.h"
#include "comObject.h"

inline constexpr CLSID CLSID_MSSignalObject = makeGuid("{6A936F5D-1C24-460B-AC32-E19474C2CD20}");

// A new signal's values (the signal object's and a method's signal entry's).
inline constexpr int32_t kSignalPolarityBoth = 2;
inline constexpr int32_t kSignalSpectrumTypeDefault = 1;
inline constexpr double kSignalOffsetYMinimum = 10.0;
inline constexpr double kSignalRangeYMaximum = 100.0;

class CMSSignalObject : public ComObjectRoot, public IQvlMSSignalObject {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlMSSignalObject>,
                                     ComInterface<IDispatch, IQvlMSSignalObject>>;
    static ComModule& comModule();

    CMSSignalObject();

    HRESULT get_Name(Bstr* name) override;
    HRESULT put_Name(const Bstr& name) override;
    HRESULT get_Label(Bstr* label) override;
    HRESULT put_Label(const Bstr& label) override;
    HRESULT get_SignalTag(int32_t* tag) override;
    HRESULT put_SignalTag(int32_t tag) override;
    HRESULT get_ParameterIndex(int32_t* index) override;
    HRESULT put_ParameterIndex(int32_t index) override;
    HRESULT get_IsParameter(VARIANT_BOOL* is) override;
    HRESULT put_IsParameter(VARIANT_BOOL is) override;
    HRESULT get_IsMassRange(VARIANT_BOOL* is) override;
    HRESULT put_IsMassRange(VARIANT_BOOL is) override;
    HRESULT get_IsAllTimeSegments(VARIANT_BOOL* is) override;
    HRESULT put_IsAllTimeSegments(VARIANT_BOOL is) override;
    HRESULT get_IsAllScanSegments(VARIANT_BOOL* is) override;
    HRESULT put_IsAllScanSegments(VARIANT_BOOL is) override;
    HRESULT get_OffsetYMinimum(double* value) override;
    HRESULT put_OffsetYMinimum(double value) override;
    HRESULT get_PolarityType(int32_t* type) override;
    HRESULT put_PolarityType(int32_t type) override;
    HRESULT get_RangeYMaximum(double* value) override;
    HRESULT put_RangeYMaximum(double value) override;
    HRESULT get_SpectrumType(int32_t* type) override;
    HRESULT put_SpectrumType(int32_t type) override;
    HRESULT get_ArrayOfMassRanges(Variant* ranges) override;
    HRESULT put_ArrayOfMassRanges(const Variant& ranges) override;
    HRESULT GetArrayOfTimeSegments(Variant* segments) override;
    HRESULT PutArrayOfTimeSegments(const Variant& segments) override;
    HRESULT GetArrayOfScanSegments(Variant* segments) override;
    HRESULT put_ArrayOfScanSegments(const Variant& segments) override;

    // The configuration's signal names this object accepts.
    std::vector<Bstr> names() const { return names_; }

  private:
    template <class T>
    HRESULT read(const T& field, T* out) const;
    template <class T>
    HRESULT write(T& field, T value);

    mutable std::mutex mutex_;
    VARIANT_BOOL isParameter_ = VARIANT_FALSE;
    VARIANT_BOOL isMassRange_ = VARIANT_FALSE;
    VARIANT_BOOL isAllTimeSegments_ = VARIANT_FALSE;
    VARIANT_BOOL isAllScanSegments_ = VARIANT_FALSE;
    int32_t polarityType_ = kSignalPolarityBoth;
    int32_t spectrumType_ = kSignalSpectrumTypeDefault;
    int32_t parameterIndex_ = -1;
    int32_t signalTag_ = -1;
    int32_t selectedName_ = -1; // none selected: the Name get answers the null string
    double offsetYMinimum_ = kSignalOffsetYMinimum;
    double rangeYMaximum_ = kSignalRangeYMaximum;
    Bstr label_{""};
    Variant massRanges_;
    Variant timeSegments_;
    Variant scanSegments_;
    std::vector<Bstr> names_;
};

// The mass ranges a signal accepts: VT_EMPTY, or [n x 2] doubles whose every
// high mass lies above its low mass. S_OK, E_INVALIDARG.
HRESULT checkMassRanges(const Variant& ranges);
// Segment numbers: VT_EMPTY, or a one-dimensional VT_ARRAY | VT_I4.
HRESULT checkSegmentArray(const Variant& segments);
