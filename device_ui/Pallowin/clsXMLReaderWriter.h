// clsXMLReaderWriter: one value of an XML file by path and child name. Each
// call loads the file again into a fresh document, which the write of the
// same call saves (under the file's write lock, by temporary file and
// rename). Used on the caller's thread; the object is not shared.
#pragma once

#include <string>

#include "TOFGlobals.h"
#include "comObject.h"
#include "modStartup.h"
#include "tuneFiles.h"

class clsXMLReaderWriter : public ComObjectRoot, public _clsXMLReaderWriter {
  public:
    using Interfaces = ComInterfaces<ComInterface<_clsXMLReaderWriter>,
                                     ComInterface<IDispatch, _clsXMLReaderWriter>>;
    static ComModule& comModule() { return pallowin::comModule(); }

    clsXMLReaderWriter();

    HRESULT GetValueByXMLPath(const Bstr& XMLFilePath, const Bstr& XMLPath, const Bstr& ParamName,
                              Bstr* value) override;
    HRESULT WriteValueByXMLPath(const Bstr& XMLFilePath, const Bstr& XMLPath,
                                const Bstr& strParamName,
                                const Bstr& strNewParameterValue) override;

  private:
    void OpenXMLFile(const std::string& path);
    pugi::xml_node findValueNode(const std::string& XMLPath, const std::string& ParamName,
                                 const char* noPathSource);

    TuneXmlDocument document_;
};
