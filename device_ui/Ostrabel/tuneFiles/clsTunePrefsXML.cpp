// Tune preferences by key (see clsTunePrefsXML.h).
#include "tuneFiles/clsTunePrefsXML.h"

#include "trace.h"
#include "tuneErrors.h"
#include "tuneFiles/tuneFolderFiles.h"
#include "tuneKeys.h"

namespace {

const TuneXmlTexts kPrefsLoadTexts{"TunePrefsXML: Failed to load XML: ", kTuneXmlReaderSource,
                                   "TunePrefsXML: Failed to load XML file: "};

} // namespace

clsTunePrefsXML::clsTunePrefsXML() {
    ostrabel::modStartup();
}

std::string clsTunePrefsXML::filePath() const {
    return tuneFolderFile(kTunePreferencesFile);
}

void clsTunePrefsXML::OpenTunePrefsXML() {
    openTuneFolderFile(document_, "OpenTunePrefsXML", kTunePreferencesFile, kPrefsLoadTexts);
}

pugi::xml_node clsTunePrefsXML::findKey(const std::string& ParamName) const {
    const pugi::xml_node root = document_->selectFirst("/TunePreferences");
    if (!root)
        throw VbError(kTuneXmlNoNode, "ChosenTunePreferencesRootNode is nothing",
                      kTuneXmlReaderSource);
    const pugi::xml_node node = document_->selectFirst(root, ParamName);
    if (!node)
        throw VbError(kTuneXmlLoadFailed,
                      "Item[" + ParamName + "] not found in Tune XML config file",
                      kTuneXmlReaderSource);
    return node;
}

std::string clsTunePrefsXML::getTunePreference(const std::string& ParamName, bool bReOpenXMLFile) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetTunePreference");
    try {
        if (!document_ || bReOpenXMLFile)
            OpenTunePrefsXML();
        return xmlNodeText(findKey(ParamName));
    } catch (const VbError& e) {
        trace.TR_PRINT(tuneXmlErrorText("GetTunePreference", e) + "] querying for element[" +
                       ParamName + "]");
        throw;
    }
}

void clsTunePrefsXML::writeTunePreference(const std::string& strParamName,
                                          const std::string& strNewParameterValue) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteTunePreference");
    try {
        const std::string path = filePath();
        const TuneXmlWriteLock lock(path); // reload, change and save as one step
        OpenTunePrefsXML();
        xmlSetNodeText(findKey(strParamName), strNewParameterValue);
        const VbResult<bool> cleared = clearReadOnly(path);
        if (!cleared)
            throw cleared.error();
        if (std::optional<VbError> failed = document_->saveWithRetries(
                path, [&](const std::string& t) { trace.TR_PRINT(t); }, false))
            throw *failed;
    } catch (const VbError& e) {
        trace.TR_PRINT(tuneXmlErrorText("WriteTunePreference", e) + "] writing element[" +
                       strParamName + ", " + strNewParameterValue + "]");
        throw;
    }
}

HRESULT clsTunePrefsXML::GetTunePreference(const Bstr& ParamName, bool bReOpenXMLFile,
                                           Bstr* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] { *value = Bstr(getTunePreference(ParamName.str(), bReOpenXMLFile)); });
}

HRESULT clsTunePrefsXML::WriteTunePreference(const Bstr& strParamName,
                                             const Bstr& strNewParameterValue) {
    return vbCall([&] { writeTunePreference(strParamName.str(), strNewParameterValue.str()); });
}
