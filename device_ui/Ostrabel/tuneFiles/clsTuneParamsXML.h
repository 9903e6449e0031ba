// clsTuneParamsXML: numbers of TuneParams.xml in the tune folder by group or
// path and name, their writes, and the autotune permission of a polarity and
// source. The instance caches the document of its last load; getters load
// only when there is none yet or when asked to, a write and the permission
// test always reload (a write under the file's write lock). The members throw
// VbError for the library's own callers; the interface members return it.
// Used on its creator's thread.
#pragma once

#include <optional>
#include <string>

#include "TOFTuneLib.h"
#include "comObject.h"
#include "shell/modStartup.h"
#include "tuneFiles.h"

class clsTuneParamsXML : public ComObjectRoot, public _clsTuneParamsXML {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_clsTuneParamsXML>, ComInterface<IDispatch, _clsTuneParamsXML>>;
    static ComModule& comModule() { return ostrabel::comModule(); }

    clsTuneParamsXML();

    HRESULT GetTuneParamByXMLPath(const Bstr& XMLPath, const Bstr& ParamName, bool bReOpenXMLFile,
                                  double* value) override;
    HRESULT WriteTuneParamValue(const Bstr& ParamGroupName, const Bstr& strParamName,
                                const Bstr& strNewParamValue, const Bstr& strAltTreeNode) override;
    HRESULT GetAutoParm(const Bstr& LimitGroupType, int32_t LimitType, bool bReOpenXMLFile,
                        double* value) override;
    HRESULT GetAutotuneLimitValue(const Bstr& LimitGroupType, const Bstr& ParamName,
                                  bool bReOpenXMLFile, double* value) override;
    HRESULT GetManualTuneValue(const Bstr& GroupType, const Bstr& ParamName, bool bReOpenXMLFile,
                               double* value) override;
    HRESULT IsThisSourceSupportedForAutotuning(const Bstr& strPolarity, const Bstr& StrSourceType,
                                               bool* supported) override;
    HRESULT GetAutotuneParameterXMLPath(Bstr* fileName) override;

    double getTuneParamByXMLPath(const std::string& XMLPath, const std::string& ParamName,
                                 bool bReOpenXMLFile = false);
    void writeTuneParamValue(const std::string& ParamGroupName, const std::string& strParamName,
                             const std::string& strNewParamValue,
                             const std::string& strAltTreeNode = kDefaultTuneParamTree);
    double getAutotuneLimitValue(const std::string& LimitGroupType, const std::string& ParamName,
                                 bool bReOpenXMLFile = false);
    double getManualTuneValue(const std::string& GroupType, const std::string& ParamName,
                              bool bReOpenXMLFile = false);
    bool isThisSourceSupportedForAutotuning(const std::string& strPolarity,
                                            const std::string& StrSourceType);

  private:
    // What a getter does on a missing group or value.
    struct Lookup {
        const char* member;
        std::string groupPath;
        std::string noGroupSource;
        std::string noGroupDescription;
        std::string noValueDescription;
    };
    void OpenTuneParamsXML();
    // manualGroup: the group of GetManualTuneValue, checked after the load.
    double getValue(const Lookup& lookup, const std::string& ParamName, bool bReOpenXMLFile,
                    const std::string* manualGroup);
    std::string filePath() const;

    std::optional<TuneXmlDocument> document_;
};
