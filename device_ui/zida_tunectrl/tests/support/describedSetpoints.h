// A setpoint interface between the panel and the simulated driver that
// passes every call on, except the descriptors (type, limits, default,
// polarity toggle, resolution, label) and values a test gives a setpoint of
// its own, and calls a test makes fail. The panel asks its globals object
// for the interface afresh at every call, so putting this one there
// (put_ISetpoints) makes every check of the panel meet it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "comObject.h"

class DescribedSetpoints : public ComObjectRoot, public IQvlMSSetpoints {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlMSSetpoints>, ComInterface<IDispatch, IQvlMSSetpoints>>;

    struct Descriptor {
        std::optional<int32_t> type;
        std::optional<double> min;
        std::optional<double> max;
        std::optional<Variant> defaultValue;
        std::optional<bool> toggle;
        std::optional<double> resolution;
        std::optional<std::string> label;
        std::optional<Variant> value; // reads answer it, puts replace it
        HRESULT failure = S_OK;       // every descriptor call answers it
        HRESULT putFailure = S_OK;    // value puts answer it
    };
    // Every value put, in order: the index and the value.
    std::vector<std::pair<int32_t, Variant>> puts;

    explicit DescribedSetpoints(ComPtr<IQvlMSSetpoints> driver) : driver_(std::move(driver)) {}

    // The setpoint's descriptor as given (the rest passed on).
    Descriptor& operator[](int32_t index) { return described_[index]; }
    void forget(int32_t index) { described_.erase(index); }

    HRESULT SetpointType(int32_t index, int32_t* type) override {
        return answer(index, &Descriptor::type, type, &IQvlMSSetpoints::SetpointType);
    }
    HRESULT SetpointMin(int32_t index, double* min) override {
        return answer(index, &Descriptor::min, min, &IQvlMSSetpoints::SetpointMin);
    }
    HRESULT SetpointMax(int32_t index, double* max) override {
        return answer(index, &Descriptor::max, max, &IQvlMSSetpoints::SetpointMax);
    }
    HRESULT SetpointResolution(int32_t index, double* resolution) override {
        return answer(index, &Descriptor::resolution, resolution,
                      &IQvlMSSetpoints::SetpointResolution);
    }
    HRESULT SetpointDefaultValue(int32_t index, Variant* value) override {
        return answer(index, &Descriptor::defaultValue, value,
                      &IQvlMSSetpoints::SetpointDefaultValue);
    }
    HRESULT SetpointPolarityToggle(int32_t index, VARIANT_BOOL* is) override {
        if (const Descriptor* d = find(index)) {
            if (FAILED(d->failure))
                return d->failure;
            if (d->toggle) {
                *is = *d->toggle ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            }
        }
        return driver_->SetpointPolarityToggle(index, is);
    }
    HRESULT SetpointLabel(int32_t index, Bstr* label) override {
        if (const Descriptor* d = find(index)) {
            if (FAILED(d->failure))
                return d->failure;
            if (d->label) {
                *label = Bstr(*d->label);
                return S_OK;
            }
        }
        return driver_->SetpointLabel(index, label);
    }
    HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) override {
        if (const Descriptor* d = find(index); d && d->value) {
            *value = *d->value;
            return S_OK;
        }
        return driver_->get_SetpointValue(index, ts, ss, value);
    }
    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss,
                              const Variant& value) override {
        if (auto it = described_.find(index);
            it != described_.end() && FAILED(it->second.putFailure))
            return it->second.putFailure;
        puts.emplace_back(index, value);
        if (auto it = described_.find(index); it != described_.end() && it->second.value) {
            it->second.value = value;
            return S_OK;
        }
        return driver_->put_SetpointValue(index, ts, ss, value);
    }

    // clang-format off
    HRESULT NumberOfSetpoints(int32_t* count) override { return driver_->NumberOfSetpoints(count); }
    HRESULT NumberOfTimeSegments(int32_t* count) override { return driver_->NumberOfTimeSegments(count); }
    HRESULT NumberOfScanSegments(int32_t ts, int32_t* count) override { return driver_->NumberOfScanSegments(ts, count); }
    HRESULT NumberOfMaxExperiments(int32_t* count) override { return driver_->NumberOfMaxExperiments(count); }
    HRESULT InsertTimeSegment(double start, int32_t* ts) override { return driver_->InsertTimeSegment(start, ts); }
    HRESULT AppendScanSegment(int32_t ts) override { return driver_->AppendScanSegment(ts); }
    HRESULT DeleteTimeSegment(int32_t ts) override { return driver_->DeleteTimeSegment(ts); }
    HRESULT RemoveScanSegment(int32_t ts) override { return driver_->RemoveScanSegment(ts); }
    HRESULT GetStartTimeSegment(int32_t ts, double* start) override { return driver_->GetStartTimeSegment(ts, start); }
    HRESULT PutStartTimeSegment(int32_t ts, double start) override { return driver_->PutStartTimeSegment(ts, start); }
    HRESULT StartTimeSegmentIndex(double start, int32_t* ts) override { return driver_->StartTimeSegmentIndex(start, ts); }
    HRESULT GetCurrentTimeSegment(int32_t* ts) override { return driver_->GetCurrentTimeSegment(ts); }
    HRESULT PutCurrentTimeSegment(int32_t ts) override { return driver_->PutCurrentTimeSegment(ts); }
    HRESULT SpecialSetpointIndex(int32_t role, int32_t* index) override { return driver_->SpecialSetpointIndex(role, index); }
    HRESULT SetpointDescription(int32_t index, Bstr* text) override { return driver_->SetpointDescription(index, text); }
    HRESULT SetpointReserved23(int32_t index, Variant* value) override { return driver_->SetpointReserved23(index, value); }
    HRESULT SetpointIndex(const Bstr& name, int32_t* index) override { return driver_->SetpointIndex(name, index); }
    HRESULT SetpointName(int32_t index, Bstr* name) override { return driver_->SetpointName(index, name); }
    HRESULT SetpointIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) override { return driver_->SetpointIsInstrumentCurve(index, is); }
    HRESULT SetpointIsValidForSource(int32_t index, const Bstr& source, VARIANT_BOOL* is) override { return driver_->SetpointIsValidForSource(index, source, is); }
    HRESULT SetpointIsValidForSourceType(int32_t index, int32_t sourceType, VARIANT_BOOL* is) override { return driver_->SetpointIsValidForSourceType(index, sourceType, is); }
    HRESULT SetpointValidSources(int32_t index, Variant* names) override { return driver_->SetpointValidSources(index, names); }
    HRESULT SetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) override { return driver_->SetpointIsOptimizable(index, is); }
    HRESULT SetpointIsValidForPolarity(int32_t index, int32_t polarity, VARIANT_BOOL* is) override { return driver_->SetpointIsValidForPolarity(index, polarity, is); }
    HRESULT SetpointIsPolarityDependent(int32_t index, VARIANT_BOOL* is) override { return driver_->SetpointIsPolarityDependent(index, is); }
    HRESULT SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) override { return driver_->SetpointIsScanSegmentDependent(index, is); }
    HRESULT SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) override { return driver_->SetpointIsTimeSegmentDependent(index, is); }
    HRESULT SetpointIsExcluded(int32_t index, VARIANT_BOOL* is) override { return driver_->SetpointIsExcluded(index, is); }
    HRESULT SetpointConstraints(int32_t index, Variant* constraints) override { return driver_->SetpointConstraints(index, constraints); }
    HRESULT SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) override { return driver_->SetpointIsTuneDependent(index, is); }
    HRESULT SetpointReserved43(int32_t index, Variant* value) override { return driver_->SetpointReserved43(index, value); }
    HRESULT SetpointUnits(int32_t index, Bstr* units) override { return driver_->SetpointUnits(index, units); }
    HRESULT SetpointFormat(int32_t index, Bstr* format) override { return driver_->SetpointFormat(index, format); }
    HRESULT SetpointPrintFormat(int32_t index, Bstr* format) override { return driver_->SetpointPrintFormat(index, format); }
    HRESULT SetpointHasFPSValues(int32_t index, VARIANT_BOOL* has) override { return driver_->SetpointHasFPSValues(index, has); }
    HRESULT get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss, int16_t viewContext, Variant* value) override { return driver_->get_SetpointValueForViewContext(index, ts, ss, viewContext, value); }
    HRESULT put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss, int16_t viewContext, const Variant& value) override { return driver_->put_SetpointValueForViewContext(index, ts, ss, viewContext, value); }
    // clang-format on

  private:
    const Descriptor* find(int32_t index) const {
        auto it = described_.find(index);
        return it == described_.end() ? nullptr : &it->second;
    }
    template <class T, class Out>
    HRESULT answer(int32_t index, std::optional<T> Descriptor::*field, Out* out,
                   HRESULT (IQvlMSSetpoints::*passOn)(int32_t, Out*)) {
        if (const Descriptor* d = find(index)) {
            if (FAILED(d->failure))
                return d->failure;
            if (const std::optional<T>& given = d->*field) {
                *out = *given;
                return S_OK;
            }
        }
        return (driver_.get()->*passOn)(index, out);
    }

    ComPtr<IQvlMSSetpoints> driver_;
    std::map<int32_t, Descriptor> described_;
};
