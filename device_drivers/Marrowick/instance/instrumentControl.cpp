// The data instance's side of the driver object's instrument operations and
// IMSControl (see the block in CDataInstance.h): the real-time-processing
// switch of the signal-buffer bridge, the spectrum metadata's names and the
// message texts the operations put into their answers.
#include "instance/CDataInstance.h"
#include "parameters/setpointDefinitions.h"

HRESULT CDataInstance::GetEnableRTP(int32_t* enable) const {
    if (!enable)
        return E_POINTER;
    CriticalSectionLock lock(g_csGlobal);
    if (!m_pToSignalBuffer) {
        *enable = 0;
        return S_FALSE;
    }
    *enable = m_bRTPSwitch ? 1 : 0;
    return S_OK;
}

HRESULT CDataInstance::PutEnableRTP(int32_t enable) {
    CriticalSectionLock lock(g_csGlobal);
    if (!m_pToSignalBuffer)
        return S_FALSE;
    m_bRTPSwitch = enable != 0;
    m_pToSignalBuffer->EnableRTP(m_bRTPSwitch);
    return S_OK;
}

std::vector<Bstr> CDataInstance::SpectrumMetadataNames() const {
    std::vector<Bstr> names(kMetadataDescriptionStrings);
    if (!m_pParameterTable)
        return names;
    const SetpointDefinitions& setpoints = m_pParameterTable->SetpointDefs();
    const SetpointDefinitions& readbacks = m_pParameterTable->ReadbackDefs();
    for (size_t word = 0; word < setpoints.size(); ++word) {
        if (!setpoints[word].label.empty())
            names[word] = setpoints[word].label;
        if (!readbacks[word].label.empty())
            names[kBlockWords + word] = readbacks[word].label;
    }
    return names;
}

std::optional<std::string> CDataInstance::MessageText(int32_t id) const {
    return m_pMessageModule ? m_pMessageModule->text(id) : messageCatalogue().text(id);
}
