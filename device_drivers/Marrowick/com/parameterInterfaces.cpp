// The parameter interfaces on the driver object. Every member answers
// E_POINTER, without calling anything, for a null out pointer or a missing
// cached method-object interface; the members without a body of their own
// pass their arguments unchanged to the same member of the cached interface
// and answer its HRESULT. The own bodies: actual values and calibration
// coefficients from the data instance, the segment operations and the
// current time segment through the data instance, the maximum number of
// points on the extended models, the SetpointValue puts of the tune file
// name and of the polarity, fixed answers, and the tune file load and save.
// Members run on the caller's thread and take no lock of the object.
#include <string>

#include "CTraceScope.h"
#include "com/CMarrowick.h"
#include "com/variantValues.h"
#include "configuration/Config_File.h"
#include "instance/CDataInstance.h"

namespace {

inline constexpr int16_t kNonDualSamplingSetting = 2; // SaveDelta of 2 GHz sampling

} // namespace

int32_t CMarrowick::setpointIndex(const char* name) const {
    int32_t index = -1;
    if (!m_pSetpoints || FAILED(m_pSetpoints->SetpointIndex(Bstr(name), &index)))
        return -1;
    return index;
}

HRESULT CMarrowick::readSetpoint(const char* name, int32_t ts, int32_t ss, Variant* value) const {
    const int32_t index = setpointIndex(name);
    if (index < 0)
        return E_INVALIDARG;
    return m_pSetpoints->get_SetpointValue(index, ts, ss, value);
}

HRESULT CMarrowick::writeSetpoint(const char* name, int32_t ts, int32_t ss,
                                  const Variant& value) const {
    const int32_t index = setpointIndex(name);
    if (index < 0)
        return E_INVALIDARG;
    return m_pSetpoints->put_SetpointValue(index, ts, ss, value);
}

// ---- IQvlMSActuals, IQvlMSCalibrations: values that live in the driver

HRESULT CMarrowick::ActualValue(int32_t index, Variant* value) {
    if (!m_pDataInstance || !m_pActuals || !value)
        return E_POINTER;
    return m_pDataInstance->ActualValueFromKeelboard(index, value);
}

HRESULT CMarrowick::GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) {
    if (!m_pDataInstance || !m_pCalibrations || !calculator)
        return E_POINTER;
    return m_pDataInstance->GetCalibrationCoefficients(polarity, calculator);
}

HRESULT CMarrowick::PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) {
    if (!m_pDataInstance || !m_pCalibrations || !calculator)
        return E_POINTER;
    return m_pDataInstance->PutCalibrationCoefficients(polarity, calculator);
}

// ---- IQvlMSSetpoints: segments and the current time segment reach the instrument at once

HRESULT CMarrowick::InsertTimeSegment(double start, int32_t* ts) {
    if (!m_pDataInstance || !m_pSetpoints || !ts)
        return E_POINTER;
    return m_pDataInstance->AddTimeSegment(start, ts);
}

HRESULT CMarrowick::AppendScanSegment(int32_t ts) {
    if (!m_pDataInstance || !m_pSetpoints)
        return E_POINTER;
    return m_pDataInstance->AddScanSegment(ts);
}

HRESULT CMarrowick::DeleteTimeSegment(int32_t ts) {
    if (!m_pDataInstance || !m_pSetpoints)
        return E_POINTER;
    return m_pDataInstance->DeleteTimeSegment(ts);
}

HRESULT CMarrowick::RemoveScanSegment(int32_t ts) {
    if (!m_pDataInstance || !m_pSetpoints)
        return E_POINTER;
    return m_pDataInstance->DeleteScanSegment(ts);
}

HRESULT CMarrowick::PutStartTimeSegment(int32_t ts, double start) {
    if (!m_pDataInstance || !m_pSetpoints)
        return E_POINTER;
    return m_pDataInstance->PutStartTimeSegment(ts, start);
}

HRESULT CMarrowick::GetCurrentTimeSegment(int32_t* ts) {
    if (!m_pDataInstance || !m_pSetpoints || !ts)
        return E_POINTER;
    return m_pDataInstance->GetCurrentTimeSegment(ts);
}

HRESULT CMarrowick::PutCurrentTimeSegment(int32_t ts) {
    if (!m_pDataInstance || !m_pSetpoints)
        return E_POINTER;
    return m_pDataInstance->PutCurrentTimeSegment(ts);
}

// On the extended models, sampling at 2 GHz without the dual-gain channel
// allows the points of MaxNumPts2GHzNonDual instead of those of numPts.
HRESULT CMarrowick::SetpointMax(int32_t index, double* max) {
    if (!m_pSetpoints || !max)
        return E_POINTER;
    if (globalNewGenerationFlag.load() != 0 && index >= 0 && index == setpointIndex("numPts")) {
        Variant saveDelta;
        Variant gainChannel;
        int16_t sampling = 0;
        int16_t gain = 0;
        if (SUCCEEDED(readSetpoint("SaveDelta", 0, 0, &saveDelta)) &&
            asInt16(saveDelta, &sampling) && sampling == kNonDualSamplingSetting &&
            SUCCEEDED(readSetpoint("GainChannel", 0, 0, &gainChannel)) &&
            asInt16(gainChannel, &gain) && gain == 0) {
            const int32_t nonDual = setpointIndex("MaxNumPts2GHzNonDual");
            if (nonDual >= 0)
                return m_pSetpoints->SetpointMax(nonDual, max);
        }
    }
    return m_pSetpoints->SetpointMax(index, max);
}

HRESULT CMarrowick::put_SetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& value) {
    CTraceScope scope(5, "CMarrowick::put_SetpointValue");
    return putSetpointValue(index, ts, ss, -1, value);
}

HRESULT CMarrowick::put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                                    int16_t viewContext, const Variant& value) {
    CTraceScope scope(5, "CMarrowick::put_SetpointValue");
    return putSetpointValue(index, ts, ss, viewContext, value);
}

HRESULT CMarrowick::putSetpointValue(int32_t index, int32_t ts, int32_t ss, int32_t viewContext,
                                     const Variant& value) {
    if (!m_pDataInstance || !m_pSetpoints)
        return E_POINTER;
    if (index >= 0 && index == setpointIndex("TuneFileName"))
        return m_pDataInstance->LoadTuneFileName(value);
    if (index >= 0 && index == setpointIndex("Polarity"))
        return putPolarity(index, ts, ss, viewContext, value);
    return viewContext < 0 ? m_pSetpoints->put_SetpointValue(index, ts, ss, value)
                           : m_pSetpoints->put_SetpointValueForViewContext(
                                 index, ts, ss, static_cast<int16_t>(viewContext), value);
}

// A polarity that varies by scan segment: with fast polarity switching the
// two scan segments of the time segment swap polarities (the put with a view
// context refuses a change instead); without it, the value goes into every
// scan segment of the time segment, or of every time segment when the
// polarity does not vary by time segment.
HRESULT CMarrowick::putPolarity(int32_t index, int32_t ts, int32_t ss, int32_t viewContext,
                                const Variant& value) {
    const bool withView = viewContext >= 0;
    const auto view = static_cast<int16_t>(viewContext);
    auto get = [&](int32_t t, int32_t s, Variant* out) {
        return withView ? m_pSetpoints->get_SetpointValueForViewContext(index, t, s, view, out)
                        : m_pSetpoints->get_SetpointValue(index, t, s, out);
    };
    auto put = [&](int32_t t, int32_t s, const Variant& v) {
        return withView ? m_pSetpoints->put_SetpointValueForViewContext(index, t, s, view, v)
                        : m_pSetpoints->put_SetpointValue(index, t, s, v);
    };
    VARIANT_BOOL perScan = VARIANT_FALSE;
    HRESULT hr = m_pSetpoints->SetpointIsScanSegmentDependent(index, &perScan);
    if (FAILED(hr))
        return hr;
    if (perScan != VARIANT_TRUE)
        return put(ts, ss, value);
    if (value.vt() != VT_I2 || (value.iVal() != 0 && value.iVal() != 1))
        return E_INVALIDARG;
    const int32_t fastIndex = setpointIndex("FastPolarityEnabled");
    Variant fast;
    hr = fastIndex < 0 ? E_INVALIDARG
         : withView    ? m_pSetpoints->get_SetpointValueForViewContext(fastIndex, 0, 0, view, &fast)
                       : m_pSetpoints->get_SetpointValue(fastIndex, 0, 0, &fast);
    if (FAILED(hr))
        return hr;
    if (isTrue(fast)) {
        Variant current;
        hr = get(ts, ss, &current);
        if (FAILED(hr))
            return hr;
        int16_t held = 0;
        const bool same = asInt16(current, &held) && held == value.iVal();
        if (same)
            return S_OK;
        if (withView)
            return E_ACCESSDENIED;
        int32_t scans = 0;
        hr = m_pSetpoints->NumberOfScanSegments(ts, &scans);
        if (FAILED(hr))
            return hr;
        if (scans != 2)
            return S_OK;
        hr = put(ts, ss, value);
        if (FAILED(hr))
            return hr;
        return put(ts, ss == 0 ? 1 : 0, current);
    }
    VARIANT_BOOL perTime = VARIANT_FALSE;
    hr = m_pSetpoints->SetpointIsTimeSegmentDependent(index, &perTime);
    if (FAILED(hr))
        return hr;
    int32_t first = ts;
    int32_t last = ts;
    if (perTime != VARIANT_TRUE) {
        int32_t count = 0;
        hr = m_pSetpoints->NumberOfTimeSegments(&count);
        if (FAILED(hr))
            return hr;
        first = 0;
        last = count - 1;
    }
    for (int32_t t = first; t <= last; ++t) {
        int32_t scans = 0;
        hr = m_pSetpoints->NumberOfScanSegments(t, &scans);
        if (FAILED(hr))
            return hr;
        for (int32_t s = 0; s < scans; ++s) {
            hr = put(t, s, value);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

// ---- IQvlMSGeneral, IQvlMSDataDependentExperiments: fixed answers

HRESULT CMarrowick::IsConfigurationChanged(VARIANT_BOOL* changed) {
    if (!m_pGeneral || !changed)
        return E_POINTER;
    *changed = 0;
    return S_OK;
}

HRESULT CMarrowick::ApplyMSOption() {
    return E_NOTIMPL;
}

HRESULT CMarrowick::GetValueFromLocation(const Bstr&, Variant*) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::DDEReserved14(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::DDEReserved15(int32_t) {
    return E_NOTIMPL;
}

// ---- IQvlMSSTune: the tune file lives in the tune folder; its name is kept
// as key TuneFile of section ZIRI

HRESULT CMarrowick::LoadTuneFromFile(const Bstr& name) {
    CTraceScope scope(5, "CMarrowick::LoadTuneFromFile");
    if (!m_pDataInstance || !m_pTune || !m_pSetpoints)
        return E_POINTER;
    HRESULT hr = m_pTune->LoadTuneFromFile(Bstr(m_pDataInstance->TuneFolder() + name.str()));
    if (FAILED(hr))
        return hr;
    hr = m_pDataInstance->TimeToMassUpdateBinWidth(m_pSetpoints.get());
    if (SUCCEEDED(hr)) {
        Variant fast;
        hr = readSetpoint("FastPolarityTuneEnabled", 0, 0, &fast);
        m_pDataInstance->SetTuneFastPolarity(SUCCEEDED(hr) && isTrue(fast) ? 1 : 0);
    }
    if (!g_ConfigFile.SetValue("TuneFile", name.c_str(), "ZIRI"))
        return hr;
    m_pDataInstance->UpdateNotReadyStates(kNotReadyTuneFile, 0);
    writeSetpoint("TuneFileName", 0, 0, Variant(name));
    Variant lenOfTrans;
    int16_t setting = 0;
    if (SUCCEEDED(readSetpoint("enumLenOfTrans", 0, 0, &lenOfTrans)) &&
        asInt16(lenOfTrans, &setting)) {
        m_pDataInstance->SetTransientLength(setting);
        m_pDataInstance->ReadParmsArray(setting);
    }
    m_pDataInstance->UpdateNumberOfDataPoints(-1);
    m_pDataInstance->NotifyMassRangeChanged();
    return S_OK;
}

HRESULT CMarrowick::SaveTuneToFile(const Bstr& name) {
    CTraceScope scope(5, "CMarrowick::SaveTuneToFile");
    if (!m_pDataInstance || !m_pTune || !m_pSetpoints)
        return E_POINTER;
    const HRESULT hr = m_pTune->SaveTuneToFile(Bstr(m_pDataInstance->TuneFolder() + name.str()));
    if (FAILED(hr))
        return hr;
    if (!g_ConfigFile.SetValue("TuneFile", name.c_str(), "ZIRI"))
        return S_OK;
    m_pDataInstance->UpdateNotReadyStates(kNotReadyTuneFile, 0);
    return writeSetpoint("TuneFileName", 0, 0, Variant(name));
}

// ---- the members passed on unchanged

HRESULT CMarrowick::NumberOfActuals(int32_t* count) {
    if (!m_pActuals || !count)
        return E_POINTER;
    return m_pActuals->NumberOfActuals(count);
}

HRESULT CMarrowick::ActualDescription(int32_t index, Bstr* text) {
    if (!m_pActuals || !text)
        return E_POINTER;
    return m_pActuals->ActualDescription(index, text);
}

HRESULT CMarrowick::ActualIndex(const Bstr& name, int32_t* index) {
    if (!m_pActuals || !index)
        return E_POINTER;
    return m_pActuals->ActualIndex(name, index);
}

HRESULT CMarrowick::ActualName(int32_t index, Bstr* name) {
    if (!m_pActuals || !name)
        return E_POINTER;
    return m_pActuals->ActualName(index, name);
}

HRESULT CMarrowick::ActualIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) {
    if (!m_pActuals || !is)
        return E_POINTER;
    return m_pActuals->ActualIsInstrumentCurve(index, is);
}

HRESULT CMarrowick::ActualIsValidForSource(int32_t index, const Bstr& source, VARIANT_BOOL* is) {
    if (!m_pActuals || !is)
        return E_POINTER;
    return m_pActuals->ActualIsValidForSource(index, source, is);
}

HRESULT CMarrowick::ActualReserved13(int32_t index, int32_t argument, Variant* value) {
    if (!m_pActuals || !value)
        return E_POINTER;
    return m_pActuals->ActualReserved13(index, argument, value);
}

HRESULT CMarrowick::ActualIsValidForPolarity(int32_t index, int32_t polarity, VARIANT_BOOL* is) {
    if (!m_pActuals || !is)
        return E_POINTER;
    return m_pActuals->ActualIsValidForPolarity(index, polarity, is);
}

HRESULT CMarrowick::ActualMax(int32_t index, double* max) {
    if (!m_pActuals || !max)
        return E_POINTER;
    return m_pActuals->ActualMax(index, max);
}

HRESULT CMarrowick::ActualMin(int32_t index, double* min) {
    if (!m_pActuals || !min)
        return E_POINTER;
    return m_pActuals->ActualMin(index, min);
}

HRESULT CMarrowick::ActualLabel(int32_t index, Bstr* label) {
    if (!m_pActuals || !label)
        return E_POINTER;
    return m_pActuals->ActualLabel(index, label);
}

HRESULT CMarrowick::ActualTolerance(int32_t index, double* tolerance) {
    if (!m_pActuals || !tolerance)
        return E_POINTER;
    return m_pActuals->ActualTolerance(index, tolerance);
}

HRESULT CMarrowick::ActualUnits(int32_t index, Bstr* units) {
    if (!m_pActuals || !units)
        return E_POINTER;
    return m_pActuals->ActualUnits(index, units);
}

HRESULT CMarrowick::ActualType(int32_t index, int32_t* type) {
    if (!m_pActuals || !type)
        return E_POINTER;
    return m_pActuals->ActualType(index, type);
}

HRESULT CMarrowick::ActualFormat(int32_t index, Bstr* format) {
    if (!m_pActuals || !format)
        return E_POINTER;
    return m_pActuals->ActualFormat(index, format);
}

HRESULT CMarrowick::ActualPrintFormat(int32_t index, Bstr* format) {
    if (!m_pActuals || !format)
        return E_POINTER;
    return m_pActuals->ActualPrintFormat(index, format);
}

HRESULT CMarrowick::LoadCalibrationFromFile(const Bstr& path) {
    if (!m_pCalibrations)
        return E_POINTER;
    return m_pCalibrations->LoadCalibrationFromFile(path);
}

HRESULT CMarrowick::SaveCalibrationToFile(const Bstr& path) {
    if (!m_pCalibrations)
        return E_POINTER;
    return m_pCalibrations->SaveCalibrationToFile(path);
}

HRESULT CMarrowick::NumberOfCalibrationValues(int32_t* count) {
    if (!m_pCalibrations || !count)
        return E_POINTER;
    return m_pCalibrations->NumberOfCalibrationValues(count);
}

HRESULT CMarrowick::CalibrationDefaultValue(int32_t index, Variant* value) {
    if (!m_pCalibrations || !value)
        return E_POINTER;
    return m_pCalibrations->CalibrationDefaultValue(index, value);
}

HRESULT CMarrowick::CalibrationIndex(const Bstr& name, int32_t* index) {
    if (!m_pCalibrations || !index)
        return E_POINTER;
    return m_pCalibrations->CalibrationIndex(name, index);
}

HRESULT CMarrowick::CalibrationName(int32_t index, Bstr* name) {
    if (!m_pCalibrations || !name)
        return E_POINTER;
    return m_pCalibrations->CalibrationName(index, name);
}

HRESULT CMarrowick::CalibrationLabel(int32_t index, Bstr* label) {
    if (!m_pCalibrations || !label)
        return E_POINTER;
    return m_pCalibrations->CalibrationLabel(index, label);
}

HRESULT CMarrowick::CalibrationUnits(int32_t index, Bstr* units) {
    if (!m_pCalibrations || !units)
        return E_POINTER;
    return m_pCalibrations->CalibrationUnits(index, units);
}

HRESULT CMarrowick::GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) {
    if (!m_pCalibrations || !value)
        return E_POINTER;
    return m_pCalibrations->GetCalibrationValue(index, polarity, value);
}

HRESULT CMarrowick::PutCalibrationValue(int32_t index, int32_t polarity, const Variant& value) {
    if (!m_pCalibrations)
        return E_POINTER;
    return m_pCalibrations->PutCalibrationValue(index, polarity, value);
}

HRESULT CMarrowick::CalibrationType(int32_t index, int32_t* type) {
    if (!m_pCalibrations || !type)
        return E_POINTER;
    return m_pCalibrations->CalibrationType(index, type);
}

HRESULT CMarrowick::CalibrationFormat(int32_t index, Bstr* format) {
    if (!m_pCalibrations || !format)
        return E_POINTER;
    return m_pCalibrations->CalibrationFormat(index, format);
}

HRESULT CMarrowick::CalibrationPrintFormat(int32_t index, Bstr* format) {
    if (!m_pCalibrations || !format)
        return E_POINTER;
    return m_pCalibrations->CalibrationPrintFormat(index, format);
}

HRESULT CMarrowick::GetReferenceMasses(int32_t selector, Variant* masses) {
    if (!m_pCalibrations || !masses)
        return E_POINTER;
    return m_pCalibrations->GetReferenceMasses(selector, masses);
}

HRESULT CMarrowick::PutReferenceMasses(int32_t selector, const Variant& masses) {
    if (!m_pCalibrations)
        return E_POINTER;
    return m_pCalibrations->PutReferenceMasses(selector, masses);
}

HRESULT CMarrowick::NumberOfSetpoints(int32_t* count) {
    if (!m_pSetpoints || !count)
        return E_POINTER;
    return m_pSetpoints->NumberOfSetpoints(count);
}

HRESULT CMarrowick::NumberOfTimeSegments(int32_t* count) {
    if (!m_pSetpoints || !count)
        return E_POINTER;
    return m_pSetpoints->NumberOfTimeSegments(count);
}

HRESULT CMarrowick::NumberOfScanSegments(int32_t ts, int32_t* count) {
    if (!m_pSetpoints || !count)
        return E_POINTER;
    return m_pSetpoints->NumberOfScanSegments(ts, count);
}

HRESULT CMarrowick::NumberOfMaxExperiments(int32_t* count) {
    if (!m_pSetpoints || !count)
        return E_POINTER;
    return m_pSetpoints->NumberOfMaxExperiments(count);
}

HRESULT CMarrowick::GetStartTimeSegment(int32_t ts, double* start) {
    if (!m_pSetpoints || !start)
        return E_POINTER;
    return m_pSetpoints->GetStartTimeSegment(ts, start);
}

HRESULT CMarrowick::StartTimeSegmentIndex(double start, int32_t* ts) {
    if (!m_pSetpoints || !ts)
        return E_POINTER;
    return m_pSetpoints->StartTimeSegmentIndex(start, ts);
}

HRESULT CMarrowick::SpecialSetpointIndex(int32_t role, int32_t* index) {
    if (!m_pSetpoints || !index)
        return E_POINTER;
    return m_pSetpoints->SpecialSetpointIndex(role, index);
}

HRESULT CMarrowick::SetpointDescription(int32_t index, Bstr* text) {
    if (!m_pSetpoints || !text)
        return E_POINTER;
    return m_pSetpoints->SetpointDescription(index, text);
}

HRESULT CMarrowick::SetpointDefaultValue(int32_t index, Variant* value) {
    if (!m_pSetpoints || !value)
        return E_POINTER;
    return m_pSetpoints->SetpointDefaultValue(index, value);
}

HRESULT CMarrowick::SetpointReserved23(int32_t index, Variant* value) {
    if (!m_pSetpoints || !value)
        return E_POINTER;
    return m_pSetpoints->SetpointReserved23(index, value);
}

HRESULT CMarrowick::SetpointIndex(const Bstr& name, int32_t* index) {
    if (!m_pSetpoints || !index)
        return E_POINTER;
    return m_pSetpoints->SetpointIndex(name, index);
}

HRESULT CMarrowick::SetpointName(int32_t index, Bstr* name) {
    if (!m_pSetpoints || !name)
        return E_POINTER;
    return m_pSetpoints->SetpointName(index, name);
}

HRESULT CMarrowick::SetpointIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsInstrumentCurve(index, is);
}

HRESULT CMarrowick::SetpointIsValidForSource(int32_t index, const Bstr& source, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsValidForSource(index, source, is);
}

HRESULT CMarrowick::SetpointIsValidForSourceType(int32_t index, int32_t sourceType,
                                                 VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsValidForSourceType(index, sourceType, is);
}

HRESULT CMarrowick::SetpointValidSources(int32_t index, Variant* names) {
    if (!m_pSetpoints || !names)
        return E_POINTER;
    return m_pSetpoints->SetpointValidSources(index, names);
}

HRESULT CMarrowick::SetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsOptimizable(index, is);
}

HRESULT CMarrowick::SetpointIsValidForPolarity(int32_t index, int32_t polarity, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsValidForPolarity(index, polarity, is);
}

HRESULT CMarrowick::SetpointIsPolarityDependent(int32_t index, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsPolarityDependent(index, is);
}

HRESULT CMarrowick::SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsScanSegmentDependent(index, is);
}

HRESULT CMarrowick::SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsTimeSegmentDependent(index, is);
}

HRESULT CMarrowick::SetpointIsExcluded(int32_t index, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsExcluded(index, is);
}

HRESULT CMarrowick::SetpointPolarityToggle(int32_t index, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointPolarityToggle(index, is);
}

HRESULT CMarrowick::SetpointConstraints(int32_t index, Variant* constraints) {
    if (!m_pSetpoints || !constraints)
        return E_POINTER;
    return m_pSetpoints->SetpointConstraints(index, constraints);
}

HRESULT CMarrowick::SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) {
    if (!m_pSetpoints || !is)
        return E_POINTER;
    return m_pSetpoints->SetpointIsTuneDependent(index, is);
}

HRESULT CMarrowick::SetpointMin(int32_t index, double* min) {
    if (!m_pSetpoints || !min)
        return E_POINTER;
    return m_pSetpoints->SetpointMin(index, min);
}

HRESULT CMarrowick::SetpointLabel(int32_t index, Bstr* label) {
    if (!m_pSetpoints || !label)
        return E_POINTER;
    return m_pSetpoints->SetpointLabel(index, label);
}

HRESULT CMarrowick::SetpointResolution(int32_t index, double* resolution) {
    if (!m_pSetpoints || !resolution)
        return E_POINTER;
    return m_pSetpoints->SetpointResolution(index, resolution);
}

HRESULT CMarrowick::SetpointReserved43(int32_t index, Variant* value) {
    if (!m_pSetpoints || !value)
        return E_POINTER;
    return m_pSetpoints->SetpointReserved43(index, value);
}

HRESULT CMarrowick::SetpointUnits(int32_t index, Bstr* units) {
    if (!m_pSetpoints || !units)
        return E_POINTER;
    return m_pSetpoints->SetpointUnits(index, units);
}

HRESULT CMarrowick::get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) {
    if (!m_pSetpoints || !value)
        return E_POINTER;
    return m_pSetpoints->get_SetpointValue(index, ts, ss, value);
}

HRESULT CMarrowick::SetpointType(int32_t index, int32_t* type) {
    if (!m_pSetpoints || !type)
        return E_POINTER;
    return m_pSetpoints->SetpointType(index, type);
}

HRESULT CMarrowick::SetpointFormat(int32_t index, Bstr* format) {
    if (!m_pSetpoints || !format)
        return E_POINTER;
    return m_pSetpoints->SetpointFormat(index, format);
}

HRESULT CMarrowick::SetpointPrintFormat(int32_t index, Bstr* format) {
    if (!m_pSetpoints || !format)
        return E_POINTER;
    return m_pSetpoints->SetpointPrintFormat(index, format);
}

HRESULT CMarrowick::SetpointHasFPSValues(int32_t index, VARIANT_BOOL* has) {
    if (!m_pSetpoints || !has)
        return E_POINTER;
    return m_pSetpoints->SetpointHasFPSValues(index, has);
}

HRESULT CMarrowick::get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                                    int16_t viewContext, Variant* value) {
    if (!m_pSetpoints || !value)
        return E_POINTER;
    return m_pSetpoints->get_SetpointValueForViewContext(index, ts, ss, viewContext, value);
}

HRESULT CMarrowick::MaxNumberOfSignals(int32_t* count) {
    if (!m_pSignals || !count)
        return E_POINTER;
    return m_pSignals->MaxNumberOfSignals(count);
}

HRESULT CMarrowick::SignalNames(Variant* names) {
    if (!m_pSignals || !names)
        return E_POINTER;
    return m_pSignals->SignalNames(names);
}

HRESULT CMarrowick::PutSignal(int32_t index, IQvlMSSignalObject* signal) {
    if (!m_pSignals)
        return E_POINTER;
    return m_pSignals->PutSignal(index, signal);
}

HRESULT CMarrowick::GetSignal(int32_t index, IQvlMSSignalObject** signal) {
    if (!m_pSignals || !signal)
        return E_POINTER;
    return m_pSignals->GetSignal(index, signal);
}

HRESULT CMarrowick::GetSignalIndexes(Variant* indexes) {
    if (!m_pSignals || !indexes)
        return E_POINTER;
    return m_pSignals->GetSignalIndexes(indexes);
}

HRESULT CMarrowick::ConfigurationVersion(Bstr* version) {
    if (!m_pGeneral || !version)
        return E_POINTER;
    return m_pGeneral->ConfigurationVersion(version);
}

HRESULT CMarrowick::SprayChamberNames(Variant* names) {
    if (!m_pGeneral || !names)
        return E_POINTER;
    return m_pGeneral->SprayChamberNames(names);
}

HRESULT CMarrowick::MSOptionList(Variant* options) {
    if (!m_pGeneral || !options)
        return E_POINTER;
    return m_pGeneral->MSOptionList(options);
}

HRESULT CMarrowick::DDEStructureNames(Variant* names) {
    if (!m_pGeneral || !names)
        return E_POINTER;
    return m_pGeneral->DDEStructureNames(names);
}

HRESULT CMarrowick::CopyTuneValuesToFPSBanks() {
    if (!m_pGeneral)
        return E_POINTER;
    return m_pGeneral->CopyTuneValuesToFPSBanks();
}

HRESULT CMarrowick::NumberOfDDESegments(int32_t* count) {
    if (!m_pDDE || !count)
        return E_POINTER;
    return m_pDDE->NumberOfDDESegments(count);
}

HRESULT CMarrowick::NumberOfDDESetpoints(int32_t* count) {
    if (!m_pDDE || !count)
        return E_POINTER;
    return m_pDDE->NumberOfDDESetpoints(count);
}

HRESULT CMarrowick::InsertDDESegment(double start, int32_t* segment) {
    if (!m_pDDE || !segment)
        return E_POINTER;
    return m_pDDE->InsertDDESegment(start, segment);
}

HRESULT CMarrowick::RemoveDDESegment(int32_t segment) {
    if (!m_pDDE)
        return E_POINTER;
    return m_pDDE->RemoveDDESegment(segment);
}

HRESULT CMarrowick::GetStartDDESegment(int32_t segment, double* start) {
    if (!m_pDDE || !start)
        return E_POINTER;
    return m_pDDE->GetStartDDESegment(segment, start);
}

HRESULT CMarrowick::PutStartDDESegment(int32_t segment, double start) {
    if (!m_pDDE)
        return E_POINTER;
    return m_pDDE->PutStartDDESegment(segment, start);
}

HRESULT CMarrowick::DDEReserved13(int32_t segment, int32_t index, Variant* value) {
    if (!m_pDDE || !value)
        return E_POINTER;
    return m_pDDE->DDEReserved13(segment, index, value);
}

HRESULT CMarrowick::DDESetpointDefaultValue(int32_t index, Variant* value) {
    if (!m_pDDE || !value)
        return E_POINTER;
    return m_pDDE->DDESetpointDefaultValue(index, value);
}

HRESULT CMarrowick::DDESetpointIndex(const Bstr& name, int32_t* index) {
    if (!m_pDDE || !index)
        return E_POINTER;
    return m_pDDE->DDESetpointIndex(name, index);
}

HRESULT CMarrowick::DDESetpointName(int32_t index, Bstr* name) {
    if (!m_pDDE || !name)
        return E_POINTER;
    return m_pDDE->DDESetpointName(index, name);
}

HRESULT CMarrowick::DDEReserved19(int32_t segment, int32_t index, Variant* value) {
    if (!m_pDDE || !value)
        return E_POINTER;
    return m_pDDE->DDEReserved19(segment, index, value);
}

HRESULT CMarrowick::DDESetpointResolution(int32_t index, double* resolution) {
    if (!m_pDDE || !resolution)
        return E_POINTER;
    return m_pDDE->DDESetpointResolution(index, resolution);
}

HRESULT CMarrowick::DDESetpointConstraints(int32_t index, Variant* constraints) {
    if (!m_pDDE || !constraints)
        return E_POINTER;
    return m_pDDE->DDESetpointConstraints(index, constraints);
}

HRESULT CMarrowick::DDESetpointLabel(int32_t index, Bstr* label) {
    if (!m_pDDE || !label)
        return E_POINTER;
    return m_pDDE->DDESetpointLabel(index, label);
}

HRESULT CMarrowick::DDESetpointMin(int32_t index, double* min) {
    if (!m_pDDE || !min)
        return E_POINTER;
    return m_pDDE->DDESetpointMin(index, min);
}

HRESULT CMarrowick::DDESetpointMax(int32_t index, double* max) {
    if (!m_pDDE || !max)
        return E_POINTER;
    return m_pDDE->DDESetpointMax(index, max);
}

HRESULT CMarrowick::DDESetpointUnits(int32_t index, Bstr* units) {
    if (!m_pDDE || !units)
        return E_POINTER;
    return m_pDDE->DDESetpointUnits(index, units);
}

HRESULT CMarrowick::DDESetpointType(int32_t index, int32_t* type) {
    if (!m_pDDE || !type)
        return E_POINTER;
    return m_pDDE->DDESetpointType(index, type);
}

HRESULT CMarrowick::DDEFormat(int32_t index, Bstr* format) {
    if (!m_pDDE || !format)
        return E_POINTER;
    return m_pDDE->DDEFormat(index, format);
}

HRESULT CMarrowick::DDESetpointPrintFormat(int32_t index, Bstr* format) {
    if (!m_pDDE || !format)
        return E_POINTER;
    return m_pDDE->DDESetpointPrintFormat(index, format);
}

HRESULT CMarrowick::put_DDEValues(int32_t segment, int32_t index, const Variant& value) {
    if (!m_pDDE)
        return E_POINTER;
    return m_pDDE->put_DDEValues(segment, index, value);
}

HRESULT CMarrowick::get_DDEValues(int32_t segment, int32_t index, Variant* value) {
    if (!m_pDDE || !value)
        return E_POINTER;
    return m_pDDE->get_DDEValues(segment, index, value);
}

HRESULT CMarrowick::DDESetpointDescription(int32_t index, Bstr* text) {
    if (!m_pDDE || !text)
        return E_POINTER;
    return m_pDDE->DDESetpointDescription(index, text);
}

HRESULT CMarrowick::DDESetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) {
    if (!m_pDDE || !is)
        return E_POINTER;
    return m_pDDE->DDESetpointIsOptimizable(index, is);
}
