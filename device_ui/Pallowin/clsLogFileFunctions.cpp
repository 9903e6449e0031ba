// Dated log files and comma-separated lines (see clsLogFileFunctions.h).
#include "clsLogFileFunctions.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "trace.h"
#include "tuneErrors.h"
#include "tuneFiles.h"
#include "tuneTime.h"
#include "vbcompat.h"

namespace {

std::string logFileName(const std::string& prefix, const std::string& extension) {
    const TuneLocalTime t = tuneLocalTime();
    return prefix + "Log_" + tuneDateText(t) + "_" + tuneTimeText(t) + extension;
}

void check(HRESULT hr) {
    if (FAILED(hr))
        throw VbError(vbErrorNumber(hr), hresultText(hr));
}

// Every element in walk order (dimension 1 fastest).
std::vector<Variant> elementsOf(const SafeArray& array) {
    std::vector<Variant> out;
    const std::vector<SafeArrayBound>& bounds = array.bounds();
    if (array.elementCount() == 0)
        return out;
    std::vector<int32_t> index(bounds.size());
    for (size_t d = 0; d < bounds.size(); ++d)
        index[d] = bounds[d].lowerBound;
    for (size_t n = 0; n < array.elementCount(); ++n) {
        Variant value;
        check(array.getElement(index, value));
        out.push_back(std::move(value));
        for (size_t d = 0; d < bounds.size(); ++d) {
            if (++index[d] < bounds[d].lowerBound + static_cast<int32_t>(bounds[d].elements))
                break;
            index[d] = bounds[d].lowerBound;
        }
    }
    return out;
}

} // namespace

clsLogFileFunctions::clsLogFileFunctions() {
    pallowin::modStartup();
}

HRESULT clsLogFileFunctions::CreateNewLogFile(const Bstr& strLogFilePrefix,
                                              const Bstr& strFirstLine, IOMode myIOMode,
                                              const Bstr& strFileFormat,
                                              ComPtr<ITextStream>* stream) {
    if (!stream)
        return E_POINTER;
    stream->reset();
    TraceObj trace;
    trace.TR_ENTRY(9, "CreateNewLogFile");
    try {
        const std::string extension = strFileFormat.str() == "CSV" ? ".csv" : ".txt";
        const VbResult<std::string> folder = tuneFolder();
        if (!folder)
            throw folder.error();
        const std::string logFolder = tunePath(folder.value() + "\\Logfiles");
        std::error_code ec;
        if (!std::filesystem::is_directory(logFolder, ec) &&
            !std::filesystem::create_directory(logFolder, ec))
            throw VbError(76, "Path not found: " + logFolder + " (" + ec.message() + ")");
        const std::string file = tunePath(folder.value() + "\\Logfiles\\" +
                                          logFileName(strLogFilePrefix.str(), extension));
        if (myIOMode != ForReading && myIOMode != ForWriting && myIOMode != ForAppending)
            throw VbError::fromNumber(kVbErrorInvalidArgument);
        check(openTextFile(file, myIOMode, true, *stream));
        check((*stream)->WriteLine(strFirstLine));
    } catch (const VbError& e) {
        trace.TR_PRINT("CreateNewLogFile.Error[" + std::to_string(e.number()) +
                       "]: " + e.description());
    }
    return S_OK;
}

HRESULT clsLogFileFunctions::GetTextLineFromCSVLine(const SafeArray& args, Bstr* line) {
    if (!line)
        return E_POINTER;
    TraceObj trace;
    trace.TR_ENTRY(9, "GetTextLineFromCSVLine");
    try {
        std::string text;
        for (const Variant& value : elementsOf(args)) {
            const VbResult<std::string> field = CStr(value);
            if (!field)
                throw field.error();
            if (field.value().find(',') != std::string::npos)
                text += "\"" + field.value() + "\", ";
            else
                text += field.value() + ", ";
        }
        if (text.size() < 2) // the language's Left with a negative length
            throw VbError::fromNumber(kVbErrorInvalidArgument);
        *line = Bstr(text.substr(0, text.size() - 2));
    } catch (const VbError& e) {
        trace.TR_PRINT("GetTextLineFromCSVLine.Error[" + std::to_string(e.number()) +
                       "]: " + e.description());
        *line = Bstr("");
    }
    return S_OK;
}
