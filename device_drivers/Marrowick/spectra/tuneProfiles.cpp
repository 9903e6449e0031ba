// The tune-profile hand-over of the data instance: the worker stores the
// firmware's answer (masses in m/z, intensities in counts, both doubles in
// the atom's order) as two VT_ARRAY|VT_R8 arrays with lower bound 0 and
// releases the client waiting in GetNextTuneProfile. The arrays are built
// outside g_csGlobal; only the hand-over and the client's copy take it.
#include <algorithm>
#include <new>

#include "CTraceScope.h"
#include "instance/CDataInstance.h"

namespace {

// A one-dimensional VT_R8 array of the first n values; nullopt when it
// cannot be made.
std::optional<SafeArray> doubleArray(const std::vector<double>& values, int32_t n) {
    std::optional<SafeArray> array =
        SafeArray::create(VT_R8, {SafeArrayBound{static_cast<uint32_t>(n), 0}});
    if (!array)
        return std::nullopt;
    std::span<double> data = array->data<double>();
    if (data.size() != static_cast<size_t>(n))
        return std::nullopt;
    std::copy_n(values.begin(), n, data.begin());
    return array;
}

} // namespace

HRESULT CDataInstance::PackageNewTuneProfile(const WrapperPointArrays& points) {
    CTraceScope scope(5, "CDataInstance::PackageNewTuneProfile");
    HRESULT hr = S_OK;
    const int32_t n = points.count;
    if (n >= 1) {
        // A count beyond the arrays the wrapper holds is never read past them.
        if (points.masses.size() < static_cast<size_t>(n) ||
            points.times.size() < static_cast<size_t>(n)) {
            scope.TracePrint("%d points but arrays of %zu and %zu", n, points.masses.size(),
                             points.times.size());
            hr = E_INVALIDARG;
        } else {
            std::optional<SafeArray> masses;
            std::optional<SafeArray> intensities;
            try {
                masses = doubleArray(points.masses, n);
                if (masses)
                    intensities = doubleArray(points.times, n); // the intensities
            } catch (const std::bad_alloc&) {
                masses.reset();
                intensities.reset();
            }
            if (masses && intensities) {
                Variant massVariant(std::move(*masses));
                Variant intensityVariant(std::move(*intensities));
                CriticalSectionLock lock(g_csGlobal);
                m_vTuneProfileMasses = std::move(massVariant);
                m_vTuneProfileIntensities = std::move(intensityVariant);
            } else {
                hr = E_OUTOFMEMORY;
            }
        }
    }
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    ReleaseTuneProfileClient(); // always: the client returns at once with what is stored
    return hr;
}

void CDataInstance::ReleaseTuneProfileClient() {
    UpdateNotReadyStates(kNotReadyTuneProfile, 0);
    m_bTuneProfilePending = false;
    if (m_hTuneProfileAvailable)
        m_hTuneProfileAvailable->set();
}

void CDataInstance::AbandonTuneProfile() {
    CTraceScope scope(2, "CDataInstance::AbandonTuneProfile");
    if (m_bTuneProfilePending.exchange(false))
        UpdateNotReadyStates(kNotReadyTuneProfile, 0);
}

void CDataInstance::ClearTuneProfile() {
    CriticalSectionLock lock(g_csGlobal);
    m_vTuneProfileMasses.clear();
    m_vTuneProfileIntensities.clear();
}

void CDataInstance::CopyTuneProfile(Variant* masses, Variant* intensities) const {
    CriticalSectionLock lock(g_csGlobal);
    if (masses)
        *masses = m_vTuneProfileMasses;
    if (intensities)
        *intensities = m_vTuneProfileIntensities;
}
