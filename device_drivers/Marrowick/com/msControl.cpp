// IMSControl on the driver object, in interface order: most members pass
// the call to the process's data instance and answer its HRESULT; the
// method files (methodFiles.cpp) and the spectrum and tune-profile waits
// (clientWaits.h) have bodies of their own. Every get answers E_POINTER
// for a null out pointer first. Free-threaded: the data instance's members
// take its lock themselves; GetNextSpectrum and GetNextTuneProfile block
// their caller (never the worker) for up to 50 s each.
#include <algorithm>
#include <ctime>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CTraceScope.h"
#include "com/CMarrowick.h"
#include "com/operationInstance.h"
#include "configuration/Config_File.h"
#include "instance/clientWaits.h"
#include "spectra/spectrumMetadata.h"

namespace {

inline constexpr int32_t kMessageSpectrumArrays = 8226;
inline constexpr int32_t kMessageMetadataDescription = 8282;

// The host run state's name (driver string 110 + state); null for 0, 1 and
// values without one.
Bstr runStateName(int32_t state) {
    static constexpr const char* kNames[] = {"PRERUN",  "STANDBY",   "OFFLINE",   "POWER_OFF",
                                             "ABORTED", "WAITING",   "PREPARING", "POSTRUN",
                                             "RUN",     "INJECTING", "POWER_ON",  "INITIALIZING"};
    constexpr int32_t kFirst = kRunStatePrerun;
    constexpr auto kCount = static_cast<int32_t>(std::size(kNames));
    if (state < kFirst || state >= kFirst + kCount)
        return Bstr();
    return Bstr(kNames[state - kFirst]);
}

// The current local time in the C library's ctime form ("Wed Jun 30
// 21:49:08 1993"), empty when the clock cannot be read. The form's closing
// line feed is left off: a profile value cannot hold one.
std::string ctimeText() {
    const std::time_t now = std::time(nullptr);
    char text[32] = {};
    if (!ctime_r(&now, text))
        return {};
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

} // namespace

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
    if (!changed)
        return E_POINTER;
    *changed = 0;
    return E_NOTIMPL;
}

HRESULT CMarrowick::put_MethodChanged(int32_t) {
    return E_NOTIMPL;
}

HRESULT CMarrowick::get_ControlState(MSControlStates* state) {
    CTraceScope scope(5, "CMarrowick::get_ControlState");
    if (!state)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    CriticalSectionLock lock(g_csGlobal);
    *state = static_cast<MSControlStates>(instance->States().get_ControlState());
    return S_OK;
}

HRESULT CMarrowick::put_ControlState(MSControlStates state) {
    CTraceScope scope(5, "CMarrowick::put_ControlState");
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->PutControlState(state) : E_UNEXPECTED;
}

HRESULT CMarrowick::get_RunState(Bstr* state) {
    CTraceScope scope(5, "CMarrowick::get_RunState");
    if (!state)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    int32_t run;
    {
        CriticalSectionLock lock(g_csGlobal);
        run = instance->States().get_RunState();
    }
    *state = runStateName(run);
    return S_OK;
}

HRESULT CMarrowick::get_NotReady(int32_t* notReady) {
    CTraceScope scope(5, "CMarrowick::get_NotReady");
    if (!notReady)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    CriticalSectionLock lock(g_csGlobal);
    *notReady = instance->States().IsNotReadyExcept(0) ? -1 : 0;
    return S_OK;
}

HRESULT CMarrowick::put_NotReady(int32_t notReady) {
    CTraceScope scope(5, "CMarrowick::put_NotReady");
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    instance->UpdateNotReadyStates(kNotReadyHost, notReady != 0 ? 1 : 0);
    return S_OK;
}

HRESULT CMarrowick::get_CalibrateSolution(MSCalibrateSolution* solution) {
    if (!solution)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    int32_t value = 0;
    const HRESULT hr = instance->GetCalibrateSolution(&value);
    *solution = static_cast<MSCalibrateSolution>(value);
    return hr;
}

HRESULT CMarrowick::put_CalibrateSolution(MSCalibrateSolution solution) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->PutCalibrateSolution(solution) : E_UNEXPECTED;
}

HRESULT CMarrowick::get_LCStreamToMS(int32_t* toMS) {
    if (!toMS)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->GetLCStreamToMS(toMS) : E_UNEXPECTED;
}

HRESULT CMarrowick::put_LCStreamToMS(int32_t toMS) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->PutLCStreamToMS(toMS) : E_UNEXPECTED;
}

HRESULT CMarrowick::get_FakeFaults(Variant* faults) {
    return faults ? S_OK : E_POINTER;
}

HRESULT CMarrowick::put_FakeFaults(const Variant&) {
    return S_OK;
}

HRESULT CMarrowick::get_MaskFaults(Variant* faults) {
    return faults ? S_OK : E_POINTER;
}

HRESULT CMarrowick::put_MaskFaults(const Variant&) {
    return S_OK;
}

HRESULT CMarrowick::get_APPIUVOn(int32_t* on) {
    if (!on)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    int32_t lamp = 0;
    instance->GetAPPIUVOn(&lamp);
    *on = lamp != 0 ? -1 : 0;
    return S_OK;
}

HRESULT CMarrowick::put_APPIUVOn(int32_t on) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->PutAPPIUVOn(on != 0 ? 1 : 0) : E_UNEXPECTED;
}

HRESULT CMarrowick::get_NumberOfFindPeaks(int32_t* count) {
    if (!count)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    CTimeToMassTable* table = instance ? instance->TimeToMassTable() : nullptr;
    return table ? table->GetNumberOfFindPeaks(count) : E_UNEXPECTED;
}

HRESULT CMarrowick::put_NumberOfFindPeaks(int32_t count) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    CTimeToMassTable* table = instance ? instance->TimeToMassTable() : nullptr;
    return table ? table->PutNumberOfFindPeaks(count) : E_UNEXPECTED;
}

HRESULT CMarrowick::SendDDECmd(int32_t command) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->UpdateAtomDDECmd(command) : E_UNEXPECTED;
}

HRESULT CMarrowick::SendDDESegment(int32_t segment) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->UpdateAtomDDESegmentToKeelboard(segment) : E_UNEXPECTED;
}

HRESULT CMarrowick::get_ViewContext(::ViewContext* view) {
    if (!view)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    *view = static_cast<::ViewContext>(instance->ViewContext());
    return S_OK;
}

HRESULT CMarrowick::put_ViewContext(::ViewContext view) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->PutViewContext(view) : E_UNEXPECTED;
}

HRESULT CMarrowick::get_MetadataDescription(Variant* labels) {
    CTraceScope scope(5, "CMarrowick::get_MetadataDescription");
    if (!labels)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    try {
        const std::vector<Bstr> names = instance->SpectrumMetadataNames();
        SafeArray array = SafeArray::vector(VT_BSTR, kSpectrumMetadataElements);
        std::span<Bstr> out = array.data<Bstr>();
        std::copy_n(names.begin(), std::min(names.size(), out.size()), out.begin());
        *labels = Variant(std::move(array));
    } catch (const std::bad_alloc&) {
        instance->ReportErrorById(kMessageMetadataDescription);
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT CMarrowick::GetNextSpectrum(double* tic, double* currentTimeAsMinutes,
                                    int32_t* experimentIndex, Variant* xData, Variant* yData,
                                    Variant* metadata, double* startTimeNs, double* endTimeNs) {
    CTraceScope scope(5, "CMarrowick::GetNextSpectrum");
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    SpectrumPackage package;
    const HRESULT hr = WaitForNextSpectrum(*instance, &package, scaledWaitMs(kClientWaitMs));
    if (hr != S_OK)
        return hr;
    if (FAILED(SpectrumPackageArrays(package, xData, yData))) {
        instance->ReportErrorById(kMessageSpectrumArrays);
        return E_OUTOFMEMORY;
    }
    if (metadata) {
        metadata->clear();
        try {
            *metadata = spectrumMetadata(package.m_Blocks, instance->SpectrumMetadataNames());
        } catch (const std::bad_alloc&) {
            if (xData)
                xData->clear();
            if (yData)
                yData->clear();
            instance->ReportErrorById(kMessageSpectrumArrays);
            return E_OUTOFMEMORY;
        }
    }
    if (tic)
        *tic = package.m_dTic;
    if (currentTimeAsMinutes)
        *currentTimeAsMinutes = package.m_dMinutes;
    if (experimentIndex)
        *experimentIndex = package.m_nScanSegment;
    if (startTimeNs)
        *startTimeNs = package.m_dOverallStartNs;
    if (endTimeNs)
        *endTimeNs = package.m_dOverallEndNs;
    return S_OK;
}

HRESULT CMarrowick::SendTuneProfile(double startMass, int32_t steps, double stepSize,
                                    int32_t averages, int32_t scanIndex, double dataStart,
                                    double dataEnd) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->SendTuneProfile(startMass, steps, stepSize, averages, scanIndex,
                                                dataStart, dataEnd)
                    : E_UNEXPECTED;
}

HRESULT CMarrowick::GetNextTuneProfile(Variant* masses, Variant* intensities) {
    CTraceScope scope(5, "CMarrowick::GetNextTuneProfile");
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    return WaitForNextTuneProfile(*instance, masses, intensities, scaledWaitMs(kClientWaitMs));
}

HRESULT CMarrowick::get_Accumulate(int32_t* accumulate) {
    return accumulate ? S_OK : E_POINTER;
}

HRESULT CMarrowick::put_Accumulate(int32_t) {
    return S_OK;
}

HRESULT CMarrowick::SendLinkedElements(int32_t controlElement, int32_t isolationWidth,
                                       const Variant& linkedElements, const Variant& controlValues,
                                       const Variant& linkedValues) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->SendLinkedElements(controlElement, isolationWidth, linkedElements,
                                                   controlValues, linkedValues)
                    : E_UNEXPECTED;
}

HRESULT CMarrowick::get_InstrumentIonSource(InstrumentIonSources* source) {
    if (!source)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    int32_t value = InstrumentIonSource_Unknown;
    const HRESULT hr = instance->GetInstrumentIonSource(&value);
    *source = static_cast<InstrumentIonSources>(value);
    return hr;
}

HRESULT CMarrowick::put_InstrumentIonSource(InstrumentIonSources source) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->PutInstrumentIonSource(source) : E_UNEXPECTED;
}

HRESULT CMarrowick::MaskPullerOffset(VARIANT_BOOL mask) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->MaskPullerOffset(mask) : E_UNEXPECTED;
}

HRESULT CMarrowick::IsDDInOfflineMethodEditorMode(int32_t* offline) {
    if (!offline)
        return E_POINTER;
    *offline = m_nOfflineMethodEditor.load();
    return S_OK;
}

HRESULT CMarrowick::get_EnableRTP(int32_t* enable) {
    if (!enable)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->GetEnableRTP(enable) : E_UNEXPECTED;
}

HRESULT CMarrowick::put_EnableRTP(int32_t enable) {
    CDataInstance* instance = operationInstance(m_pDataInstance);
    return instance ? instance->PutEnableRTP(enable) : E_UNEXPECTED;
}

HRESULT CMarrowick::get_SlicerRuntime(Variant* runtimes) {
    CTraceScope scope(5, "CMarrowick::get_SlicerRuntime");
    if (!runtimes)
        return E_POINTER;
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    constexpr size_t kCompleteRunTimes = 20;
    SafeArray answer = SafeArray::vector(VT_R8, 1);
    answer.data<double>()[0] = -1.0;
    HRESULT hr = E_PENDING;
    if (std::optional<SafeArray> stored = instance->SlicerRunTimes();
        stored && stored->elementCount() == kCompleteRunTimes) {
        answer = std::move(*stored);
        hr = S_OK;
    }
    instance->SendSlicerRunTimes(0);
    *runtimes = Variant(std::move(answer));
    return hr;
}

HRESULT CMarrowick::ResetAutoSlicer() {
    CTraceScope scope(5, "CMarrowick::ResetAutoSlicer");
    CDataInstance* instance = operationInstance(m_pDataInstance);
    if (!instance)
        return E_UNEXPECTED;
    g_ConfigFile.SetValue("SlicerTime0", ctimeText().c_str());
    return instance->SendSlicerRunTimes(1);
}
