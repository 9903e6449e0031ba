// The XML value reader and writer (see clsXMLReaderWriter.h).
#include "clsXMLReaderWriter.h"

#include "trace.h"
#include "tuneErrors.h"

namespace {

const TuneXmlTexts kLoadTexts{"XMLReaderWriter: Failed to load XML: ", "GlobalsXMLReaderWriter",
                              "XMLReaderWriter: Failed to load XML file: "};

std::string errorPrefix(const VbError& e) {
    return "clsTunePreferencesXML: error[" + std::to_string(e.number()) + ", " + e.description();
}

} // namespace

clsXMLReaderWriter::clsXMLReaderWriter() {
    pallowin::modStartup();
}

void clsXMLReaderWriter::OpenXMLFile(const std::string& path) {
    TraceObj trace;
    trace.TR_ENTRY(9, "clsXMLReaderWriter.OpenXMLFile");
    if (std::optional<VbError> failed =
            document_.load(path, kLoadTexts, [&](const std::string& t) { trace.TR_PRINT(t); }))
        throw *failed;
}

pugi::xml_node clsXMLReaderWriter::findValueNode(const std::string& XMLPath,
                                                 const std::string& ParamName,
                                                 const char* noPathSource) {
    TraceObj trace;
    trace.TR_PRINT("Seeking Node[" + XMLPath + "]");
    const pugi::xml_node node = document_.selectFirst(XMLPath);
    if (!node)
        throw VbError(kTuneXmlNoNode, "XML Query failed for " + XMLPath + ", " + ParamName,
                      noPathSource);
    const pugi::xml_node value = document_.selectFirst(node, ParamName);
    if (!value)
        throw VbError(kTuneXmlLoadFailed,
                      "Item[" + ParamName + "] not found in Tune XML config file at path[" +
                          XMLPath + "]",
                      "GlobalsXMLReaderWriter");
    return value;
}

HRESULT clsXMLReaderWriter::GetValueByXMLPath(const Bstr& XMLFilePath, const Bstr& XMLPath,
                                              const Bstr& ParamName, Bstr* value) {
    if (!value)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "GetValueByXMLPath");
        try {
            OpenXMLFile(XMLFilePath.str());
            *value = Bstr(xmlNodeText(findValueNode(XMLPath.str(), ParamName.str(),
                                                    "GlobalsXMLReader.GetValueByXMLPath")));
        } catch (const VbError& e) {
            trace.TR_PRINT(errorPrefix(e) + "] querying for element[" + ParamName.str() + "]");
            throw;
        }
    });
}

HRESULT clsXMLReaderWriter::WriteValueByXMLPath(const Bstr& XMLFilePath, const Bstr& XMLPath,
                                                const Bstr& strParamName,
                                                const Bstr& strNewParameterValue) {
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "WriteValueByXMLPath");
        const std::string path = XMLFilePath.str();
        const TuneXmlWriteLock lock(path);
        try {
            OpenXMLFile(path);
            xmlSetNodeText(findValueNode(XMLPath.str(), strParamName.str(),
                                         "GlobalsXMLReader.WriteValueByXMLPath"),
                           strNewParameterValue.str());
            const VbResult<bool> cleared = clearReadOnly(path);
            if (!cleared)
                throw cleared.error();
        } catch (const VbError& e) {
            trace.TR_PRINT(errorPrefix(e) + "] writing element[" + strParamName.str() + ", " +
                           strNewParameterValue.str() + "]");
            throw;
        }
        if (document_.saveWithRetries(
                path, [&](const std::string& t) { trace.TR_PRINT(t); }, false)) {
            const std::string code = std::to_string(document_.parseErrorCode());
            trace.TR_PRINT(kLoadTexts.failedTrace + path + "; parseError[" + code + "]");
            throw VbError(kTuneXmlLoadFailed,
                          kLoadTexts.failedDescription + path + "; parseError[" + code + "]",
                          kLoadTexts.source);
        }
    });
}
