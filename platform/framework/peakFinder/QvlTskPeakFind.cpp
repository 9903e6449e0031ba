// The peak finder's objects (see QvlTskPeakFind.h).
#include "QvlTskPeakFind.h"

#include <algorithm>
#include <cmath>

namespace {

// A settings change that keeps the settings valid, or E_INVALIDARG.
template <class Change>
HRESULT changeSettings(PeakFindSettings& settings, Change change) {
    PeakFindSettings next = settings;
    change(next);
    if (!validPeakFindSettings(next))
        return E_INVALIDARG;
    settings = next;
    return S_OK;
}

template <class T>
HRESULT getSetting(T* out, T value) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

// The settings of any settings object, read through its interface.
HRESULT settingsOf(IQvlTskPeakFindParams* p, PeakFindSettings* s) {
    const HRESULT results[] = {
        p->get_ThresholdSigmas(&s->thresholdSigmas),
        p->get_MinimumHeight(&s->minimumHeight),
        p->get_SamplingInterval(&s->samplingIntervalNs),
        p->get_XStartNS(&s->xStartNs),
        p->get_XEndNS(&s->xEndNs),
        p->get_BaselineMethod(&s->baselineMethod),
        p->get_BaselineSpanSamples(&s->baselineSpanSamples),
        p->get_MinimumFWHMNS(&s->minimumFwhmNs),
        p->get_MaxPeakCount(&s->maxPeakCount),
        p->get_CenterMethod(&s->centerMethod),
    };
    for (const HRESULT hr : results)
        if (FAILED(hr))
            return hr;
    return S_OK;
}

double& field(PeakAttribs& p, int32_t key) {
    double* fields[] = {&p.pkApexX, &p.pkApexY,  &p.pkArea,       &p.pkCenter,
                        &p.pkFWHM,  &p.pkHeight, &p.pkResolution, &p.pkSignalToNoise};
    return *fields[key];
}

// One record from ns to m/z, or back; E_FAIL where the calculator has no answer.
HRESULT convertRecord(IQvlTskMTCalc* calc, bool toMass, PeakAttribs& p) {
    const auto convert = [&](double x, double* out) {
        return toMass ? calc->ConvertTimeToMass(x, out) : calc->ConvertMassToTime(x, out);
    };
    PeakAttribs q = p;
    double low = 0.0, high = 0.0;
    HRESULT hr = convert(p.pkCenter, &q.pkCenter);
    if (SUCCEEDED(hr))
        hr = convert(p.pkApexX, &q.pkApexX);
    if (SUCCEEDED(hr))
        hr = convert(p.pkCenter - p.pkFWHM / 2.0, &low);
    if (SUCCEEDED(hr))
        hr = convert(p.pkCenter + p.pkFWHM / 2.0, &high);
    if (FAILED(hr))
        return hr;
    q.pkFWHM = high - low;
    const double resolution = toMass ? q.pkCenter / q.pkFWHM : q.pkCenter / (2.0 * q.pkFWHM);
    q.pkResolution = q.pkFWHM > 0.0 && std::isfinite(resolution) ? resolution : 0.0;
    p = q;
    return S_OK;
}

} // namespace

ComPtr<IQvlTskPeakList> createPeakList() {
    return ComPtr<IQvlTskPeakList>(makeComObject<CQvlTskPeakList>());
}

// ---- settings

HRESULT CQvlTskPeakFindParams::get_ThresholdSigmas(double* v) {
    return getSetting(v, s_.thresholdSigmas);
}
HRESULT CQvlTskPeakFindParams::put_ThresholdSigmas(double v) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.thresholdSigmas = v; });
}
HRESULT CQvlTskPeakFindParams::get_MinimumHeight(double* v) {
    return getSetting(v, s_.minimumHeight);
}
HRESULT CQvlTskPeakFindParams::put_MinimumHeight(double v) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.minimumHeight = v; });
}
HRESULT CQvlTskPeakFindParams::get_SamplingInterval(double* ns) {
    return getSetting(ns, s_.samplingIntervalNs);
}
HRESULT CQvlTskPeakFindParams::put_SamplingInterval(double ns) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.samplingIntervalNs = ns; });
}
HRESULT CQvlTskPeakFindParams::get_XStartNS(double* ns) {
    return getSetting(ns, s_.xStartNs);
}
HRESULT CQvlTskPeakFindParams::put_XStartNS(double ns) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.xStartNs = ns; });
}
HRESULT CQvlTskPeakFindParams::get_XEndNS(double* ns) {
    return getSetting(ns, s_.xEndNs);
}
HRESULT CQvlTskPeakFindParams::put_XEndNS(double ns) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.xEndNs = ns; });
}
HRESULT CQvlTskPeakFindParams::get_BaselineMethod(int32_t* v) {
    return getSetting(v, s_.baselineMethod);
}
HRESULT CQvlTskPeakFindParams::put_BaselineMethod(int32_t v) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.baselineMethod = v; });
}
HRESULT CQvlTskPeakFindParams::get_BaselineSpanSamples(int32_t* v) {
    return getSetting(v, s_.baselineSpanSamples);
}
HRESULT CQvlTskPeakFindParams::put_BaselineSpanSamples(int32_t v) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.baselineSpanSamples = v; });
}
HRESULT CQvlTskPeakFindParams::get_MinimumFWHMNS(double* ns) {
    return getSetting(ns, s_.minimumFwhmNs);
}
HRESULT CQvlTskPeakFindParams::put_MinimumFWHMNS(double ns) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.minimumFwhmNs = ns; });
}
HRESULT CQvlTskPeakFindParams::get_MaxPeakCount(int32_t* v) {
    return getSetting(v, s_.maxPeakCount);
}
HRESULT CQvlTskPeakFindParams::put_MaxPeakCount(int32_t v) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.maxPeakCount = v; });
}
HRESULT CQvlTskPeakFindParams::get_CenterMethod(int32_t* v) {
    return getSetting(v, s_.centerMethod);
}
HRESULT CQvlTskPeakFindParams::put_CenterMethod(int32_t v) {
    return changeSettings(s_, [&](PeakFindSettings& s) { s.centerMethod = v; });
}

// ---- peak list

HRESULT CQvlTskPeakList::get_PeakCount(int32_t* count) {
    return getSetting(count, static_cast<int32_t>(peaks_.size()));
}

HRESULT CQvlTskPeakList::Sort(int32_t key, int32_t order) {
    if (key < 0 || key > 7 || (order != kPeakSortDescending && order != kPeakSortAscending))
        return E_INVALIDARG;
    std::stable_sort(peaks_.begin(), peaks_.end(), [&](PeakAttribs a, PeakAttribs b) {
        return order == kPeakSortDescending ? field(a, key) > field(b, key)
                                            : field(a, key) < field(b, key);
    });
    return S_OK;
}

HRESULT CQvlTskPeakList::ConvertUnits(IQvlTskMTCalc* calculator, int32_t unit) {
    if (unit != kPeakUnitsNs && unit != kPeakUnitsAmu)
        return E_INVALIDARG;
    if (!calculator)
        return E_POINTER;
    if (unit == units_)
        return S_OK;
    std::vector<PeakAttribs> converted = peaks_;
    for (PeakAttribs& p : converted) {
        const HRESULT hr = convertRecord(calculator, unit == kPeakUnitsAmu, p);
        if (FAILED(hr))
            return hr;
    }
    peaks_ = std::move(converted);
    units_ = unit;
    return S_OK;
}

HRESULT CQvlTskPeakList::get_Units(int32_t* unit) {
    return getSetting(unit, units_);
}

HRESULT CQvlTskPeakList::GetPeakAttributeInfo(int32_t index, bool zeroBased, PeakAttribs* record) {
    if (!record)
        return E_POINTER;
    const int64_t at = zeroBased ? int64_t{index} : int64_t{index} - 1;
    if (at < 0 || at >= static_cast<int64_t>(peaks_.size()))
        return DISP_E_BADINDEX;
    *record = peaks_[static_cast<size_t>(at)];
    return S_OK;
}

HRESULT CQvlTskPeakList::get_Baseline(PeakBaseline* record) {
    return getSetting(record, baseline_);
}

HRESULT CQvlTskPeakList::Empty() {
    peaks_.clear();
    baseline_ = {};
    units_ = kPeakUnitsNs;
    return S_OK;
}

HRESULT CQvlTskPeakList::Append(int32_t* index) {
    if (!index)
        return E_POINTER;
    if (peaks_.size() >= static_cast<size_t>(INT32_MAX))
        return E_OUTOFMEMORY;
    peaks_.push_back(PeakAttribs{});
    *index = static_cast<int32_t>(peaks_.size() - 1);
    return S_OK;
}

HRESULT CQvlTskPeakList::Replace(int32_t index, const PeakAttribs& record) {
    if (index < 0 || static_cast<size_t>(index) >= peaks_.size())
        return DISP_E_BADINDEX;
    peaks_[static_cast<size_t>(index)] = record;
    return S_OK;
}

// ---- finder

HRESULT CQvlTskPeakFinder::get_Parameters(IQvlTskPeakFindParams** params) {
    if (!params)
        return E_POINTER;
    *params =
        ComPtr<IQvlTskPeakFindParams>(makeComObject<CQvlTskPeakFindParams>(settings_)).detach();
    return S_OK;
}

HRESULT CQvlTskPeakFinder::put_Parameters(IQvlTskPeakFindParams* params) {
    if (!params)
        return E_POINTER;
    PeakFindSettings next;
    const HRESULT hr = settingsOf(params, &next);
    if (FAILED(hr))
        return hr;
    if (!validPeakFindSettings(next))
        return E_INVALIDARG;
    settings_ = next;
    return S_OK;
}

HRESULT CQvlTskPeakFinder::FindPeaks(const SafeArray* abundances, double startTimeNs,
                                     IQvlTskPeakList** peakList) {
    if (!abundances || !peakList)
        return E_POINTER;
    *peakList = nullptr;
    if (abundances->elementType() != VT_I4 || abundances->dims() != 1 ||
        !std::isfinite(startTimeNs))
        return E_INVALIDARG;
    PeakSearchResult found = findPeaks(abundances->data<int32_t>(), startTimeNs, settings_);
    *peakList = ComPtr<IQvlTskPeakList>(makeComObject<CQvlTskPeakList>(std::move(found))).detach();
    return S_OK;
}
