// clsLogFileFunctions: the tuning side's dated log files in the tune folder's
// "Logfiles" (created when missing) and its comma-separated lines. Numbers in
// lines are the language's general form with a point, whatever the locale.
// No state; neither member raises an error to its caller.
#pragma once

#include "TOFGlobals.h"
#include "comObject.h"
#include "modStartup.h"

class clsLogFileFunctions : public ComObjectRoot, public _clsLogFileFunctions {
  public:
    using Interfaces = ComInterfaces<ComInterface<_clsLogFileFunctions>,
                                     ComInterface<IDispatch, _clsLogFileFunctions>>;
    static ComModule& comModule() { return pallowin::comModule(); }

    clsLogFileFunctions();

    HRESULT CreateNewLogFile(const Bstr& strLogFilePrefix, const Bstr& strFirstLine,
                             IOMode myIOMode, const Bstr& strFileFormat,
                             ComPtr<ITextStream>* stream) override;
    HRESULT GetTextLineFromCSVLine(const SafeArray& args, Bstr* line) override;
};
