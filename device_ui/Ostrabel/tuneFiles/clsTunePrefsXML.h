// clsTunePrefsXML: single settings of TunePreferences.xml in the tune folder.
// The instance caches the document of its last load; a read loads only when
// there is none yet or when asked to, a write always reloads and saves under
// the file's write lock. The members throw VbError for the library's own
// callers (AbortHelper); the interface members return it as their result.
// Used on its creator's thread.
#pragma once

#include <optional>
#include <string>

#include "TOFTuneLib.h"
#include "comObject.h"
#include "shell/modStartup.h"
#include "tuneFiles.h"

class clsTunePrefsXML : public ComObjectRoot, public _clsTunePrefsXML {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_clsTunePrefsXML>, ComInterface<IDispatch, _clsTunePrefsXML>>;
    static ComModule& comModule() { return ostrabel::comModule(); }

    clsTunePrefsXML();

    HRESULT GetTunePreference(const Bstr& ParamName, bool bReOpenXMLFile, Bstr* value) override;
    HRESULT WriteTunePreference(const Bstr& strParamName,
                                const Bstr& strNewParameterValue) override;

    std::string getTunePreference(const std::string& ParamName, bool bReOpenXMLFile = false);
    void writeTunePreference(const std::string& strParamName,
                             const std::string& strNewParameterValue);

  private:
    void OpenTunePrefsXML();
    pugi::xml_node findKey(const std::string& ParamName) const;
    std::string filePath() const;

    std::optional<TuneXmlDocument> document_;
};
