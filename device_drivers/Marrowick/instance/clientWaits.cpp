// The clients' waits for the next spectrum and the tune profile (see clientWaits.h).
#include "instance/clientWaits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "CTraceScope.h"
#include "instance/CDataInstance.h"
#include "tickCount.h"
#include "win32Event.h"

namespace {

// Real time between two looks at the process clock while a wait goes on.
inline constexpr DWORD kClockSliceMs = 20;

} // namespace

DWORD scaledWaitMs(DWORD ms) {
    double factor = 1.0;
    if (const char* setting = std::getenv("MARROWICK_WAIT_SCALE")) {
        char* end = nullptr;
        const double parsed = std::strtod(setting, &end);
        if (end != setting && *end == '\0' && std::isfinite(parsed) && parsed > 0)
            factor = parsed;
    }
    const double scaled = std::ceil(static_cast<double>(ms) * factor);
    return static_cast<DWORD>(std::clamp(scaled, 1.0, 4294967295.0));
}

bool CDataInstance::RequestNextSpectrum() {
    CriticalSectionLock lock(g_csGlobal);
    if (m_nInternalTofState != kTofReady)
        return false;
    m_bNextSpectrumRequested = true;
    return true;
}

void CDataInstance::CancelNextSpectrumRequest() {
    CriticalSectionLock lock(g_csGlobal);
    m_bNextSpectrumRequested = false;
}

bool CDataInstance::NextSpectrumRequested() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_bNextSpectrumRequested;
}

bool CDataInstance::ServeNextSpectrumRequest(const std::function<void(SpectrumPackage&)>& fill) {
    {
        CriticalSectionLock lock(g_csGlobal);
        if (!m_bNextSpectrumRequested)
            return false;
        fill(m_SpectrumPackage);
        m_bNextSpectrumRequested = false;
    }
    if (m_hSpectrumAvailable)
        m_hSpectrumAvailable->set();
    return true;
}

SpectrumPackage CDataInstance::PackagedSpectrum() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_SpectrumPackage;
}

bool WaitOnProcessClock(Event* event, DWORD timeoutMs, const std::function<bool()>& done) {
    const uint64_t start = GetTickCount64();
    for (;;) {
        if (done())
            return true;
        const uint64_t elapsed = GetTickCount64() - start;
        if (elapsed >= timeoutMs)
            return done();
        const auto slice =
            static_cast<DWORD>(std::min<uint64_t>(kClockSliceMs, timeoutMs - elapsed));
        if (event)
            event->wait(slice);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
}

HRESULT WaitForNextSpectrum(CDataInstance& instance, SpectrumPackage* package, DWORD timeoutMs) {
    CTraceScope scope(5, "GetNextSpectrum");
    if (!instance.RequestNextSpectrum())
        return E_ACCESSDENIED;
    // A set of the event left from an earlier hand-over wakes the wait but
    // ends it only once this request has been served. A driver that goes
    // offline meanwhile (its link lost) ends it at once, refused as a
    // request made then is: no spectrum can come, and the caller learns it
    // now, not at the time-out (a standby may still end in time).
    const auto offline = [&] {
        const int32_t state = instance.GetInstrumentRunState();
        return state == kTofOffline || state == kTofOff;
    };
    WaitOnProcessClock(instance.SpectrumAvailable(), timeoutMs,
                       [&] { return !instance.NextSpectrumRequested() || offline(); });
    if (instance.NextSpectrumRequested()) {
        instance.CancelNextSpectrumRequest();
        if (offline()) {
            scope.TracePrint("GetNextSpectrum - the driver went offline");
            return E_ACCESSDENIED;
        }
        scope.TracePrint("GetNextSpectrum - Timeout");
        return S_FALSE;
    }
    if (package)
        *package = instance.PackagedSpectrum();
    return S_OK;
}

HRESULT SpectrumPackageArrays(const SpectrumPackage& package, Variant* masses,
                              Variant* abundances) {
    const auto n = static_cast<uint32_t>(std::clamp<int32_t>(
        package.m_nPoints, 0,
        static_cast<int32_t>(std::min(package.m_Masses.size(), package.m_Abundances.size()))));
    try {
        if (masses) {
            masses->clear();
            SafeArray array = SafeArray::vector(VT_R8, n);
            std::copy_n(package.m_Masses.begin(), n, array.data<double>().begin());
            *masses = Variant(std::move(array));
        }
        if (abundances) {
            abundances->clear();
            SafeArray array = SafeArray::vector(VT_I4, n);
            std::copy_n(package.m_Abundances.begin(), n, array.data<int32_t>().begin());
            *abundances = Variant(std::move(array));
        }
    } catch (const std::bad_alloc&) {
        if (masses)
            masses->clear();
        if (abundances)
            abundances->clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT WaitForNextTuneProfile(CDataInstance& instance, Variant* masses, Variant* intensities,
                               DWORD timeoutMs) {
    CTraceScope scope(5, "GetNextTuneProfile");
    if (instance.TuneProfilePending()) {
        scope.TracePrint("GetNextTuneProfile - Wating");
        // A link lost meanwhile ends the wait at once, as the time-out does.
        const bool linkUp = instance.LinkUp();
        WaitOnProcessClock(instance.TuneProfileAvailable(), timeoutMs, [&] {
            return !instance.TuneProfilePending() || (linkUp && !instance.LinkUp());
        });
        if (instance.TuneProfilePending()) {
            scope.TracePrint(linkUp && !instance.LinkUp() ? "GetNextTuneProfile - the link is lost"
                                                          : "GetNextTuneProfile - Timeout");
            instance.AbandonTuneProfile();
            return E_ACCESSDENIED;
        }
    }
    Variant m;
    Variant i;
    try {
        instance.CopyTuneProfile(&m, &i);
    } catch (const std::bad_alloc&) {
        scope.TracePrint("GetNextTuneProfile - hr = 0x%x", static_cast<unsigned>(E_OUTOFMEMORY));
        return E_OUTOFMEMORY;
    }
    if (m.isEmpty() || i.isEmpty()) {
        scope.TracePrint("GetNextTuneProfile - Empty variant");
        if (masses)
            masses->clear();
        if (intensities)
            intensities->clear();
        return S_OK;
    }
    scope.TracePrint("GetNextTuneProfile - Filled values");
    if (masses)
        *masses = std::move(m);
    if (intensities)
        *intensities = std::move(i);
    return S_OK;
}
