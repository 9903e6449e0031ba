// Tune parameters by group and name (see clsTuneParamsXML.h).
#include "tuneFiles/clsTuneParamsXML.h"

#include <algorithm>
#include <cctype>

#include "trace.h"
#include "tuneErrors.h"
#include "tuneFiles/tuneFolderFiles.h"
#include "tuneKeys.h"
#include "vbcompat.h"

namespace {

constexpr const char* kPathSource = "GetTuneParamByXMLPath";
constexpr const char* kTreeRoot = "/ZIDATuneParams/TOF/";
const TuneXmlTexts kParamsLoadTexts{"TuneParamXML: Failed to load XML: ", kTuneXmlReaderSource,
                                    "TuneParamsXML: Failed to load XML file: "};

// The groups that GetManualTuneValue reads and WriteTuneParamValue writes.
const std::string kManualGroups[] = {"IndexedSlicer", "Calibration", "SetpointUI"};
const std::string kWritableGroups[] = {"gainParams",  "checkAbundParams", "resolutionParams",
                                       "RampParams",  "PeakHandling",     "Misc",
                                       "Calibration", "IndexedSlicer",    "SetpointUI"};

template <size_t N>
bool oneOf(const std::string& group, const std::string (&groups)[N]) {
    return std::find(std::begin(groups), std::end(groups), group) != std::end(groups);
}

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

clsTuneParamsXML::clsTuneParamsXML() {
    ostrabel::modStartup();
}

std::string clsTuneParamsXML::filePath() const {
    return tuneFolderFile(kTuneParamsFile);
}

void clsTuneParamsXML::OpenTuneParamsXML() {
    openTuneFolderFile(document_, "OpenTuneParamsXML", kTuneParamsFile, kParamsLoadTexts);
}

double clsTuneParamsXML::getValue(const Lookup& lookup, const std::string& ParamName,
                                  bool bReOpenXMLFile, const std::string* manualGroup) {
    TraceObj trace;
    trace.TR_ENTRY(9, lookup.member);
    try {
        if (!document_ || bReOpenXMLFile)
            OpenTuneParamsXML();
        if (manualGroup && !oneOf(*manualGroup, kManualGroups))
            throw bareVbError(kTuneXmlBadGroup);
        if (std::string_view(lookup.member) == "GetTuneParamByXMLPath")
            trace.TR_PRINT("Seeking Node[" + lookup.groupPath + "]");
        const pugi::xml_node group = document_->selectFirst(lookup.groupPath);
        if (!group)
            throw VbError(kTuneXmlNoNode, lookup.noGroupDescription, lookup.noGroupSource);
        const pugi::xml_node value = document_->selectFirst(group, ParamName);
        if (!value)
            throw VbError(kTuneXmlLoadFailed, lookup.noValueDescription, kTuneXmlReaderSource);
        const VbResult<double> number = CDbl(xmlNodeText(value));
        if (!number)
            throw number.error();
        return number.value();
    } catch (const VbError& e) {
        trace.TR_PRINT(tuneXmlErrorText(lookup.member, e) + "] querying for element[" + ParamName +
                       "]");
        throw;
    }
}

double clsTuneParamsXML::getTuneParamByXMLPath(const std::string& XMLPath,
                                               const std::string& ParamName, bool bReOpenXMLFile) {
    return getValue(
        {"GetTuneParamByXMLPath", XMLPath, kPathSource,
         "XML Query failed for " + XMLPath + ", " + ParamName,
         "Item[" + ParamName + "] not found in Tune XML config file at path[" + XMLPath + "]"},
        ParamName, bReOpenXMLFile, nullptr);
}

double clsTuneParamsXML::getAutotuneLimitValue(const std::string& LimitGroupType,
                                               const std::string& ParamName, bool bReOpenXMLFile) {
    const std::string path = std::string(kTreeRoot) + kDefaultTuneParamTree + "/" + LimitGroupType;
    return getValue(
        {"GetAutotuneLimitValue", path, kPathSource,
         "XML Query failed for " + path + ", " + ParamName,
         "Item[" + LimitGroupType + "\\" + ParamName + "] not found in Tune XML config file"},
        ParamName, bReOpenXMLFile, nullptr);
}

double clsTuneParamsXML::getManualTuneValue(const std::string& GroupType,
                                            const std::string& ParamName, bool bReOpenXMLFile) {
    return getValue(
        {"GetManualTuneValue", std::string(kTreeRoot) + "ManualTuneParameters/" + GroupType,
         "TuneParams.GetManualTuneValue", "ChosenRootNode is nothing",
         "Item[" + GroupType + "\\" + ParamName + "] not found in Tune XML config file"},
        ParamName, bReOpenXMLFile, &GroupType);
}

void clsTuneParamsXML::writeTuneParamValue(const std::string& ParamGroupName,
                                           const std::string& strParamName,
                                           const std::string& strNewParamValue,
                                           const std::string& strAltTreeNode) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteTuneParamValue");
    const std::string path = filePath();
    std::optional<TuneXmlWriteLock> lock;
    try {
        if (!oneOf(ParamGroupName, kWritableGroups)) // checked before the file is touched
            throw bareVbError(kTuneXmlBadGroup);
        lock.emplace(path); // reload, change and save as one step
        OpenTuneParamsXML();
        const std::string groupPath = kTreeRoot + strAltTreeNode + "/" + ParamGroupName;
        const pugi::xml_node group = document_->selectFirst(groupPath);
        if (!group)
            throw VbError(kTuneXmlNoNode,
                          "XML Query failed for " + groupPath + ", " + strParamName + ", " +
                              strNewParamValue,
                          kPathSource);
        const pugi::xml_node value = document_->selectFirst(group, strParamName);
        if (!value)
            throw VbError(kTuneXmlLoadFailed,
                          "Item[" + ParamGroupName + "\\" + strParamName +
                              "] not found in Tune XML config file",
                          kTuneXmlReaderSource);
        xmlSetNodeText(value, strNewParamValue);
        const VbResult<bool> cleared = clearReadOnly(path);
        if (!cleared)
            throw cleared.error();
        if (cleared.value())
            trace.TR_PRINT("XML file was set read-only; removing read-only attribute");
    } catch (const VbError& e) {
        trace.TR_PRINT(tuneXmlErrorText("WriteTuneParamValue", e) + "] writing element[" +
                       strParamName + "]");
        throw;
    }
    if (document_->saveWithRetries(
            path, [&](const std::string& t) { trace.TR_PRINT(t); }, true)) {
        const std::string code = std::to_string(document_->parseErrorCode());
        trace.TR_PRINT("TuneParamsXML: Failed to load XML: " + path + "; parseError[" + code + "]");
        throw VbError(kTuneXmlLoadFailed,
                      kParamsLoadTexts.failedDescription + path + "; parseError[" + code + "]",
                      kTuneXmlReaderSource);
    }
}

bool clsTuneParamsXML::isThisSourceSupportedForAutotuning(const std::string& strPolarity,
                                                          const std::string& StrSourceType) {
    OpenTuneParamsXML();
    // The values stand in double quotes: one holding a double quote names no
    // Tune element (and never widens the query).
    if (strPolarity.find('"') != std::string::npos || StrSourceType.find('"') != std::string::npos)
        return false;
    const pugi::xml_node tune =
        document_->selectFirst("/ZIDATuneParams/Mode/Tune[@polarity=\"" + strPolarity +
                               "\" and @source=\"" + StrSourceType + "\"]");
    if (!tune)
        return false;
    const pugi::xml_node allowed = document_->selectFirst(tune, "Allowed");
    if (!allowed)
        throw VbError(91, "Object variable or With block variable not set");
    return upper(xmlNodeText(allowed)) == "YES";
}

HRESULT clsTuneParamsXML::GetTuneParamByXMLPath(const Bstr& XMLPath, const Bstr& ParamName,
                                                bool bReOpenXMLFile, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall(
        [&] { *value = getTuneParamByXMLPath(XMLPath.str(), ParamName.str(), bReOpenXMLFile); });
}

HRESULT clsTuneParamsXML::WriteTuneParamValue(const Bstr& ParamGroupName, const Bstr& strParamName,
                                              const Bstr& strNewParamValue,
                                              const Bstr& strAltTreeNode) {
    return vbCall([&] {
        writeTuneParamValue(ParamGroupName.str(), strParamName.str(), strNewParamValue.str(),
                            strAltTreeNode.isNull() ? kDefaultTuneParamTree : strAltTreeNode.str());
    });
}

HRESULT clsTuneParamsXML::GetAutoParm(const Bstr& LimitGroupType, int32_t LimitType,
                                      bool bReOpenXMLFile, double* value) {
    if (!value)
        return E_POINTER;
    // A name that begins with a digit selects no element: the call always fails.
    return vbCall([&] {
        *value =
            getAutotuneLimitValue(LimitGroupType.str(), std::to_string(LimitType), bReOpenXMLFile);
    });
}

HRESULT clsTuneParamsXML::GetAutotuneLimitValue(const Bstr& LimitGroupType, const Bstr& ParamName,
                                                bool bReOpenXMLFile, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        *value = getAutotuneLimitValue(LimitGroupType.str(), ParamName.str(), bReOpenXMLFile);
    });
}

HRESULT clsTuneParamsXML::GetManualTuneValue(const Bstr& GroupType, const Bstr& ParamName,
                                             bool bReOpenXMLFile, double* value) {
    if (!value)
        return E_POINTER;
    return vbCall(
        [&] { *value = getManualTuneValue(GroupType.str(), ParamName.str(), bReOpenXMLFile); });
}

HRESULT clsTuneParamsXML::IsThisSourceSupportedForAutotuning(const Bstr& strPolarity,
                                                             const Bstr& StrSourceType,
                                                             bool* supported) {
    if (!supported)
        return E_POINTER;
    return vbCall([&] {
        *supported = isThisSourceSupportedForAutotuning(strPolarity.str(), StrSourceType.str());
    });
}

HRESULT clsTuneParamsXML::GetAutotuneParameterXMLPath(Bstr* fileName) {
    if (!fileName)
        return E_POINTER;
    *fileName = Bstr(std::string(kTuneParamsFile));
    return S_OK;
}
