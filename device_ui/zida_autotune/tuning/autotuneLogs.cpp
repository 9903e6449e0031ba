// The autotune log and the autotune data log of a tuning object: dated text
// files in the tune folder's Logfiles folder, opened for appending (8-bit
// text, lines ended by CR LF), so that two tunes in one second share them,
// each with its own header lines. The folder is made when it is missing.
#include <filesystem>
#include <system_error>

#include "SystemInfo.h"
#include "trace.h"
#include "tuneFiles.h"
#include "tuneTime.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;

namespace {

constexpr const char* kInstrumentNameLocation = "reg[core].obj[1].ndr[instrument_name]";

bool opensDataLog(int32_t type) {
    using namespace AUTOTUNE_TYPES;
    return type != AUTO_MASSCALIBRATE && type != AUTO_TEST && type != AUTO_SMALLMOLECULETUNE;
}

// The path of a log named prefix + date + "_" + time + ".txt"; the Logfiles
// folder is made when missing.
std::string logPath(const std::string& prefix) {
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        throw folder.error();
    const std::string logFolder = tunePath(folder.value() + "\\Logfiles");
    std::error_code ec;
    if (!std::filesystem::is_directory(logFolder, ec) &&
        !std::filesystem::create_directory(logFolder, ec))
        throw VbError(76, "Path not found: " + logFolder + " (" + ec.message() + ")");
    const TuneLocalTime t = tuneLocalTime();
    return tunePath(folder.value() + "\\Logfiles\\" + prefix + tuneDateText(t) + "_" +
                    tuneTimeText(t) + ".txt");
}

ComPtr<ITextStream> openLog(const std::string& prefix) {
    const std::string path = logPath(prefix);
    ComPtr<ITextStream> stream;
    const HRESULT hr = openTextFile(path, ForAppending, true, stream);
    if (FAILED(hr))
        throw VbError(vbErrorNumber(hr), "Cannot open " + path + ": " + hresultText(hr));
    return stream;
}

void writeLine(const ComPtr<ITextStream>& stream, const std::string& line) {
    vbCheck(stream->WriteLine(Bstr(line)));
}

std::string versionLine() {
    std::string release, build, patches;
    vbCheck(systemInfoVersion(&release, &build, &patches));
    return "releaseNumber, buildNumber, patchesInstalled = [" + release + "], [" + build + "], [" +
           patches + "]";
}

} // namespace

void CTuningAlgorithms::InitializeAutotuneLogFiles() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitializeAutotuneLogFiles");
    if (m_AutotuneLogFile) {
        m_AutotuneLogFile.reset();
        m_AutotuneRampDataLogFile.reset();
    }
    const int32_t type = host().requestedAutotuneMode();
    if (opensDataLog(type)) {
        // The stream becomes the member once its header stands, so that a
        // failed header gets no end line.
        const ComPtr<ITextStream> data = openLog("AutotuneDataLog_");
        writeLine(data, "Log Format: 1.7");
        writeLine(data, "===NEW AUTOTUNE DATA LOG " + tuneGeneralDateTime(tuneLocalTime()) + "===");
        writeLine(data, versionLine());
        ComPtr<IBrolDataAccess> cda;
        vbCheck(required(m_TOFGlobals).get_ICDA(cda.put()));
        Variant name;
        vbCheck(required(cda).Get(Bstr(kInstrumentNameLocation), 0, &name));
        const VbResult<std::string> nameText = CStr(name);
        if (!nameText)
            throw nameText.error();
        writeLine(data, "Instrument Name = [" + nameText.value() + "]");
        Bstr polarity, source;
        vbCheck(required(m_TuneGlobals).GetPolarityStr(&polarity));
        vbCheck(m_TuneGlobals->GetSourceTypeStr(&source));
        writeLine(data, "[type of tune, polarity, source] = [" + num(type) + ", " + polarity.str() +
                            ", " + source.str() + "]");
        m_AutotuneRampDataLogFile = data;
    }
    const ComPtr<ITextStream> log = openLog("AutotuneLog_");
    writeLine(log, "===NEW AUTOTUNE " + tuneGeneralDateTime(tuneLocalTime()) + "===");
    m_AutotuneLogFile = log;
}

void CTuningAlgorithms::CloseAutotuneLogFiles() {
    if (!m_AutotuneRampDataLogFile)
        return;
    const ComPtr<ITextStream> data = std::move(m_AutotuneRampDataLogFile);
    m_AutotuneRampDataLogFile.reset();
    writeLine(data, "===END AUTOTUNE DATA LOG " + tuneGeneralDateTime(tuneLocalTime()) + "===");
    vbCheck(data->Close());
}
