// The waits of the driver's clients for what the worker hands over: the
// next spectrum (GetNextSpectrum) and the answer to a tune-profile request
// (GetNextTuneProfile). The driver's COM class and the tests' driver
// object both answer those calls through these functions. Each wait lasts
// at most its time-out on the process clock (GetTickCount, so a test's
// clock moves it) and ends as soon as the data instance shows the hand-over
// done; the data instance's event wakes it. Never call them on the worker.
#pragma once

#include <cstdint>
#include <functional>

#include "comVariant.h"
#include "hresult.h"
#include "spectra/spectrumPackage.h"
#include "win32Types.h"

class CDataInstance;
class Event;

inline constexpr DWORD kClientWaitMs = 50000;

// A client-facing wait of the driver (the 50 s waits for a spectrum, a tune
// profile and a reconnection, and the pause after one; also the link
// watchdog's 30 s, the 5 s the temperatures must hold and the 10 s before a
// fault recovery is tried) scaled by the factor
// in MARROWICK_WAIT_SCALE (default 1; tests set a small one). A setting that
// is not a positive finite number counts as 1; the result is at least 1 ms.
DWORD scaledWaitMs(DWORD ms);

// Waits until `done` holds, waking at each set of the event (and every few
// ms of real time to read the clock); true when `done` held in time.
bool WaitOnProcessClock(Event* event, DWORD timeoutMs, const std::function<bool()>& done);

// E_ACCESSDENIED at once outside internal state 5; S_FALSE when no spectrum
// was packaged within the time-out (the request is withdrawn); else S_OK
// with a copy of the package.
HRESULT WaitForNextSpectrum(CDataInstance& instance, SpectrumPackage* package,
                            DWORD timeoutMs = kClientWaitMs);

// The package's m/z values as VT_ARRAY|VT_R8 and its abundances as
// VT_ARRAY|VT_I4, one element per packaged point, lower bound 0; either
// output may be null. E_OUTOFMEMORY (both cleared) when an array cannot be made.
HRESULT SpectrumPackageArrays(const SpectrumPackage& package, Variant* masses, Variant* abundances);

// While a tune profile is outstanding, waits for its answer (E_ACCESSDENIED
// after the time-out, the request given up); then copies of the stored masses and intensities
// (VT_ARRAY|VT_R8), or both empty with S_OK when none is stored.
HRESULT WaitForNextTuneProfile(CDataInstance& instance, Variant* masses, Variant* intensities,
                               DWORD timeoutMs = kClientWaitMs);
