// The chromatogram slot operations of the data instance: a change, an
// addition or a deletion of one of the method's chromatogram signals
// becomes a wrapper of kind 3, 4 or 5 (payload word 0 the slot index) at
// the end of the incoming list, so that the worker rebuilds the signal
// buffer in order with the spectra queued before it. The worker is not
// woken: it takes the wrapper at its next pass, within a second.
#include <new>

#include "CTraceScope.h"
#include "instance/CDataInstance.h"

namespace {

inline constexpr int32_t kChromatogramPayloadWords = 4;
inline constexpr int32_t kNotQueuedMessage = 8564;

} // namespace

HRESULT CDataInstance::QueueChromatogramWrapper(int32_t kind, int32_t slot, const char* scopeName,
                                                int32_t infoMessage, int32_t errorMessage) {
    CTraceScope scope(6, scopeName);
    if (!m_pToSignalBuffer)
        return S_OK;
    CWrapperAtom* wrapper = nullptr;
    try {
        wrapper = new (std::nothrow) CWrapperAtom(kind, kChromatogramPayloadWords, this);
    } catch (const std::bad_alloc&) {
        ReportInfoById(infoMessage); // the wrapper has reported its part
        return E_UNEXPECTED;
    }
    if (!wrapper) {
        ReportErrorById(errorMessage);
        return E_OUTOFMEMORY;
    }
    wrapper->m_payload[0] = slot;
    try {
        CriticalSectionLock lock(g_csGlobal);
        m_atomList.push_back(IncomingEntry{wrapper, true});
    } catch (const std::bad_alloc&) {
        delete wrapper;
        scope.TracePrint("WrapperAtom failed. hr=0x%u", 0u);
        ReportErrorById(kNotQueuedMessage);
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT CDataInstance::UpdateChromatogramIndex(int32_t slot) {
    return QueueChromatogramWrapper(ATOMTYPE_CHROMATOGRAM, slot,
                                    "CDataInstance::UpdateChromatogramIndex", 8428, 8567);
}

HRESULT CDataInstance::UpdateNewChromatogramIndex(int32_t slot) {
    return QueueChromatogramWrapper(ATOMTYPE_ADDCHROMATOGRAM, slot,
                                    "CDataInstance::UpdateNewChromatogramIndex", 8429, 8566);
}

HRESULT CDataInstance::DeleteChromatogramIndex(int32_t slot) {
    return QueueChromatogramWrapper(ATOMTYPE_DELETECHROMATOGRAM, slot,
                                    "CDataInstance::DeleteChromatogramIndex", 8427, 8565);
}
