// What the driver object's data access reads and writes of the data
// instance beside its states (CDataInstance.h, the data-access block).
#include <cstring>

#include "configuration/Config_File.h"
#include "instance/CDataInstance.h"
#include "signalBuffer/CSignalBufferBridge.h"

namespace {

// The configuration file's firmware version text is read into this many characters.
constexpr size_t kFirmwareVersionChars = 33;

} // namespace

const std::vector<uint32_t>* CDataInstance::LatestParameterBlock() const {
    CriticalSectionLock lock(g_csGlobal);
    if (!m_bLastControlBlockReady ||
        m_LastControlBlock.size() != static_cast<size_t>(kBlockPairWords))
        return nullptr;
    return &m_LastControlBlock;
}

int32_t CDataInstance::ReferenceMassState() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_RefMassRecord[1];
}

bool CDataInstance::ErrorStateFlag() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_nLastErrorState != 0;
}

std::string CDataInstance::ConfiguredFirmwareVersion() const {
    char text[kFirmwareVersionChars] = {};
    if (!g_ConfigFile.GetValue("FirmwareVersion", text, sizeof text))
        return std::string();
    return std::string(text, strnlen(text, sizeof text));
}

Bstr CDataInstance::BootHost() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_bstrBootHost;
}

bool CDataInstance::ReplaceBootHost(const Bstr& host) {
    CriticalSectionLock lock(g_csGlobal);
    if (m_bstrBootHost.str() == host.str())
        return false;
    m_bstrBootHost = host;
    return true;
}

std::string CDataInstance::LinkAddress() const {
    CriticalSectionLock lock(g_csGlobal);
    return m_strHost;
}

bool CDataInstance::ReplaceLinkAddress(const std::string& host) {
    CriticalSectionLock lock(g_csGlobal);
    if (m_strHost == host)
        return false;
    m_strHost = host;
    return true;
}

void CDataInstance::ResetConnectedEvent() {
    if (m_hMSOptionsReceived)
        m_hMSOptionsReceived->reset();
}

bool CDataInstance::SignalBufferDeviceCookie(uint64_t* cookie) const {
    CriticalSectionLock lock(g_csGlobal);
    if (!m_pToSignalBuffer)
        return false;
    const auto* bridge = dynamic_cast<const CSignalBufferBridge*>(m_pToSignalBuffer.get());
    *cookie = bridge ? bridge->Cookie() : 0;
    return true;
}

HRESULT CDataInstance::BuildSampleChromDataTable(IBrolDataAccess* sample) {
    return m_SampleChromData.CreateSampleChromDataTable(
        sample, m_pIQvlMSSetpoints.get(), m_pIQvlMSDataDependentExperiments.get(),
        m_pMessageModule ? m_pMessageModule.get() : &messageCatalogue(), g_csGlobal,
        [this](const std::string& text) {
            QvlMSReportError(kSeverityInformation, 0, text.c_str(), kSourceGeneral);
        });
}
