// The tune report's document: the report folder, the options copy, the
// results document's frame and fields, the graphics references, the report
// program's start and the reopening of a saved report. The sections live
// in tuneReportSections.cpp and peakAttributeReport.cpp.
#include "reports/ZIDATuneReports.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "BrolNotify.h"
#include "QvlMSParameterInterfaces.h"
#include "SystemInfo.h"
#include "detachedProgram.h"
#include "prompt.h"
#include "reports/tuneReportXml.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "tuneFiles.h"
#include "tuneTime.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr const char* kReportOptionsFile = "options.xml";
constexpr const char* kReportProgramName = "tuneReportRender";
constexpr const char* kInstrumentNameLocation = "reg[core].obj[1].ndr[instrument_name]";
constexpr const char* kFastPolarityPrefix = "Fast Polarity Switching - ";
constexpr int32_t kHighEnergySlicerDecoderIndex = 14;

bool containsNoCase(std::string text, std::string part) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : part)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(part) != std::string::npos;
}

bool containsText(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

std::string twoDigits(int value) {
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// "MM:DD:YY HH:mm:ss"
std::string reportDateTime(const TuneLocalTime& t) {
    return twoDigits(t.month) + ":" + twoDigits(t.day) + ":" + twoDigits(t.year % 100) + " " +
           twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

} // namespace

TuneReportFiles tuneReportFiles(int32_t type) {
    switch (type) {
    case TOFAutotune:
    case TOFChecktune:
        return {"toftunereport_results_template.xml", "TOFTuneResults.xml", "TOFTuneResults"};
    case QuadAutotune:
    case QuadCheckTune:
        return {"quadtunereport_results_template.xml", "QuadTuneResults.xml", "QuadTuneResults"};
    default:
        return {};
    }
}

std::string normalisedReportLayout(const std::string& tuneTypeName, const std::string& model,
                                   bool peakPicking) {
    std::string name = tuneTypeName;
    if (name.compare(0, 3, "TOF") == 0)
        name = "TOFTune";
    else if (name.compare(0, 4, "Quad") == 0)
        name = containsNoCase(name, "checktune") ? "QuadChecktune" : "QuadAutotune";
    if (model == "R4807A") {
        name += "_4807";
        if (peakPicking && name.compare(0, 3, "TOF") == 0)
            name += "_HiRes";
    }
    return name;
}

std::optional<RecognisedReport> recogniseReportFolder(const std::string& path) {
    if (containsText(path, "QuadInitialAutotune") || containsText(path, "QuadAutotune"))
        return RecognisedReport{"QuadAutotune", "QuadTuneResults.xml"};
    if (containsText(path, "QuadChecktune"))
        return RecognisedReport{"QuadChecktune", "QuadTuneResults.xml"};
    for (const char* name :
         {"TOFInitialAutotune", "TOFAutotune", "TOFFastPolaritySwitchingAutotune",
          "TOFQuickAutotune", "TOFSetDetectorGain"})
        if (containsText(path, name))
            return RecognisedReport{"TOFAutotune", "TOFTuneResults.xml"};
    if (containsText(path, "TOFChecktune"))
        return RecognisedReport{"TOFChecktune", "TOFTuneResults.xml"};
    return std::nullopt;
}

std::string tuneReportFolderName(const std::string& tuneTypeName, const std::string& polarityText,
                                 const std::string& date, const std::string& time, int repeat) {
    std::string name = tuneTypeName + "_" + polarityText + "_" + date + "_" + time;
    if (repeat > 1)
        name += "_" + std::to_string(repeat);
    return name;
}

std::string reportProgramPath() {
    if (const char* set = std::getenv("BRANNOCK_REPORT_PROGRAM"); set && *set)
        return set;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&reportProgramPath), &info) && info.dli_fname)
        return (std::filesystem::absolute(info.dli_fname).parent_path() / kReportProgramName)
            .string();
    return kReportProgramName;
}

// ---- life cycle ---------------------------------------------------------

ZIDATuneReports::ZIDATuneReports() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ZIDATuneReports-Initialize");
    m_globals = created<_clsTOFGlobals>(CLSID_clsTOFGlobals);
    vbCheck(m_globals->Init());
    m_tuneGlobals = created<_TuneGlobals>(CLSID_TuneGlobals);
    m_spectrumParser = created<_SpectrumParser>(CLSID_SpectrumParser);
    m_tunePrefs = created<_clsTunePrefsXML>(CLSID_clsTunePrefsXML);
    m_tuneParams = created<_clsTuneParamsXML>(CLSID_clsTuneParamsXML);
    std::string base;
    if (SUCCEEDED(systemInfoItem(kSystemInfoBaseFolder, &base)))
        m_reportTemplateFolder = nativePath(base + "/") + "Report Templates/Tune/";
}

ZIDATuneReports::~ZIDATuneReports() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ZIDATuneReports-Terminate");
}

// ---- helpers ------------------------------------------------------------

Variant ZIDATuneReports::setpointValue(int32_t index) {
    ComPtr<IQvlMSSetpoints> setpoints;
    vbCheck(required(m_globals).get_ISetpoints(setpoints.put()));
    int32_t ts = 0, ss = 0;
    vbCheck(required(m_tuneGlobals).get_CurrentTimeSegment(&ts));
    vbCheck(m_tuneGlobals->get_CurrentScanSegment(&ss));
    Variant value;
    vbCheck(required(setpoints).get_SetpointValue(index, ts, ss, &value));
    return value;
}

bool ZIDATuneReports::globalsFlag(HRESULT (_clsTOFGlobals::*member)(bool*)) {
    bool flag = false;
    vbCheck((required(m_globals).*member)(&flag));
    return flag;
}

std::string ZIDATuneReports::messageTitle() {
    Bstr type;
    if (m_globals)
        m_globals->InstrumentTypeString(&type);
    return type.str() + " Tune Reports";
}

std::string ZIDATuneReports::tuneFolderPath() {
    return nativePath(must(tuneFolder()) + "/");
}

std::string ZIDATuneReports::tunePreference(const std::string& name) {
    Bstr value;
    vbCheck(required(m_tunePrefs).GetTunePreference(Bstr(name), true, &value));
    return value.str();
}

pugi::xml_node ZIDATuneReports::results() {
    if (!documentOpen_ || !m_resultsElement)
        throw VbError(91, "Object variable or With block variable not set");
    return m_resultsElement;
}

// ---- members ------------------------------------------------------------

void ZIDATuneReports::showError(const VbError& error) {
    showPrompt("An error occurred while creating the tune report: \n\nERROR[" +
                   std::to_string(error.number()) + "]:" + error.description(),
               messageTitle(), PromptButtons::Ok, PromptIcon::Warning);
}

bool ZIDATuneReports::InitializeReport(const std::string& TuneTypeAsString, int32_t TuneType,
                                       const std::string& sourceType, const std::string& polarity) {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitializeReport");
    try {
        trace.TR_PRINT("TuneTypeAsString = " + TuneTypeAsString);
        const TuneReportFiles files = tuneReportFiles(TuneType);
        m_tuneTypeStr = TuneTypeAsString;

        const bool fastSwitching = must(CBool(setpointValue(sp::eTunePolaritySwitch)));
        std::string polarityText = containsNoCase(polarity, "pos") ? "Positive" : "Negative";
        if (fastSwitching)
            polarityText = kFastPolarityPrefix + polarityText;

        const TuneLocalTime now = tuneLocalTime();
        const std::string reports = tuneFolderPath() + "Reports/";
        // A second report of the same name within the second takes the
        // next free number rather than failing on the existing folder.
        std::string folder;
        for (int repeat = 1;; ++repeat) {
            folder = reports + tuneReportFolderName(TuneTypeAsString, polarityText,
                                                    tuneDateText(now), tuneTimeText(now), repeat);
            if (::mkdir(folder.c_str(), 0777) == 0)
                break;
            if (errno != EEXIST || repeat >= 1000)
                throw VbError(76, "Path not found: " + folder + " (" + std::strerror(errno) + ")");
        }
        m_tuneReportPath = folder;
        m_resultsFullName = files.resultsFile.empty() ? folder : folder + "/" + files.resultsFile;

        {
            XmlDocument options(XmlLayout::Preserve);
            const std::string optionsTemplate = m_reportTemplateFolder + kReportOptionsFile;
            if (!options.loadFile(optionsTemplate)) {
                showPrompt("Failed to load tune report template file: " + optionsTemplate,
                           messageTitle(), PromptButtons::Ok);
                return false;
            }
            pugi::xml_node command = reportChild(options.root(), "Command");
            xmlSetNodeText(reportChild(command, "ResultsFullName"), m_resultsFullName);
            xmlSetNodeText(reportChild(command, "DestinationFullName"),
                           folder + "/" + TuneTypeAsString + ".pdf");
            XmlError error;
            if (!options.saveFile(folder + "/" + kReportOptionsFile, &error))
                throw VbError(75, "Path/File access error: " + error.text());
        }

        const std::string resultsTemplate = m_reportTemplateFolder + files.resultsTemplate;
        m_xmlResultsDoc = XmlDocument(XmlLayout::Preserve);
        documentOpen_ = false;
        m_resultsElement = {};
        if (files.resultsTemplate.empty() || !m_xmlResultsDoc.loadFile(resultsTemplate)) {
            showPrompt("Failed to load tune report template file: " + resultsTemplate,
                       messageTitle(), PromptButtons::Ok);
            return false;
        }
        documentOpen_ = true;

        pugi::xml_node family = reportChild(m_xmlResultsDoc.root(), files.familyElement.c_str());
        m_resultsElement = reportChild(family, "PositiveResults");
        family.remove_child(reportChild(family, "NegativeResults"));

        xmlSetNodeText(reportChild(family, "UserComment"), "");
        xmlSetNodeText(reportChild(family, "TuneReportType"), TuneTypeAsString);
        xmlSetNodeText(reportChild(family, "TuneDataPathName"),
                       tuneFolderPath() + must(CStr(setpointValue(sp::eTuneFileName))));
        xmlSetNodeText(reportChild(family, "TuneDateTime"), reportDateTime(now));
        xmlSetNodeText(reportChild(family, "sourceType"), sourceType);
        xmlSetNodeText(reportChild(family, "polarity"), polarityText);
        Bstr model;
        vbCheck(required(m_globals).GetInstrumentModelString(&model));
        xmlSetNodeText(reportChild(family, "msModel"), model.str());
        ComPtr<IBrolDataAccess> cda;
        vbCheck(m_globals->get_ICDA(cda.put()));
        Variant name;
        vbCheck(required(cda).Get(Bstr(kInstrumentNameLocation), 0, &name));
        xmlSetNodeText(reportChild(family, "msInstrumentID"), must(CStr(name)));

        pugi::xml_node state = family.append_child("InstrumentState");
        for (int32_t index :
             {sp::eBinWidth, sp::eGainChannelSelect, sp::ePeakPicking, sp::eAcqHoldOffDelayTime})
            WriteSetpointElement(state, index, "");
        Variant option;
        vbCheck(m_globals->get_MSOptionDecoder(kHighEnergySlicerDecoderIndex, &option));
        bool slicer = false;
        vbCheck(
            m_globals->CurrentConfigurationSupportsThisMSOption(Bstr(must(CStr(option))), &slicer));
        if (slicer)
            WriteSetpointElement(state, sp::eSlicerPosition, "");

        XmlError error;
        if (!m_xmlResultsDoc.saveFile(m_resultsFullName, &error))
            throw VbError(75, "Path/File access error: " + error.text());
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        showError(
            VbError(error.number(), "InitializeReport::" + error.description(), error.source()));
        return false;
    }
}

bool ZIDATuneReports::ReportResultsFieldValue(const std::string& queryPath,
                                              const std::string& Value) {
    try {
        const std::vector<pugi::xml_node> nodes = m_xmlResultsDoc.select(results(), queryPath);
        if (nodes.empty())
            return false;
        xmlSetNodeText(nodes.front(), Value);
        return true;
    } catch (const VbError&) {
        return false;
    }
}

bool ZIDATuneReports::WriteGraphicReferenceToXML(const std::string& ElementName,
                                                 const std::string& strFileName) {
    TraceObj trace;
    trace.TR_ENTRY(4, "WriteGraphicReferenceToXML");
    try {
        pugi::xml_node graphics = reportChild(results(), "Graphics");
        pugi::xml_node element = graphics.append_child(ElementName.c_str());
        if (!element)
            throw VbError(5, "Invalid procedure call or argument");
        xmlSetNodeText(element, strFileName);
        return true;
    } catch (const VbError& error) {
        showError(VbError(error.number(), "WriteGraphicReferenceToXML::" + error.description(),
                          error.source()));
        trace.TR_PRINT("WriteGraphicReferenceToXML failed!");
        return false;
    }
}

bool ZIDATuneReports::FinalizeAndShowReport(const std::string&, const std::string&) {
    TraceObj trace;
    trace.TR_ENTRY(4, "FinalizeAndShowReport");
    if (!documentOpen_)
        return true;
    try {
        XmlError error;
        if (!m_xmlResultsDoc.saveFile(m_resultsFullName, &error))
            throw VbError(75, "Path/File access error: " + error.text());
        m_xmlResultsDoc = XmlDocument(XmlLayout::Preserve);
        m_resultsElement = {};
        documentOpen_ = false;
        runReportProgram();
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
        return false;
    }
}

void ZIDATuneReports::runReportProgram() {
    TraceObj trace;
    trace.TR_ENTRY(4, "runReportProgram");
    try {
        const std::string program = reportProgramPath();
        if (access(program.c_str(), X_OK) != 0) {
            showPrompt("Failed to access the report program.", messageTitle(), PromptButtons::Ok,
                       PromptIcon::Warning);
            return;
        }
        trace.TR_PRINT("m_tuneTypeStr = " + m_tuneTypeStr);
        Bstr model;
        vbCheck(required(m_globals).GetInstrumentModelString(&model));
        bool peakPicking = false;
        if (model.str() == "R4807A")
            peakPicking = must(CBool(setpointValue(sp::ePeakPicking)));
        m_tuneTypeStr = normalisedReportLayout(m_tuneTypeStr, model.str(), peakPicking);
        const std::string layout = m_reportTemplateFolder + m_tuneTypeStr + "_Report.xlt";
        if (!startDetached({program, "/p", m_tuneReportPath, layout}))
            showPrompt("Failed to access the report program.", messageTitle(), PromptButtons::Ok,
                       PromptIcon::Warning);
    } catch (const VbError& error) {
        trace.TR_PRINT(reportErrorLine(error));
    }
}

bool ZIDATuneReports::ShowReport(const std::string& reportFolder) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShowReport");
    std::string problem;
    const std::optional<RecognisedReport> report = recogniseReportFolder(reportFolder);
    if (!report) {
        problem = "Unrecognized tune report folder name.";
    } else {
        m_tuneTypeStr = report->tuneTypeName;
        if (std::filesystem::exists(reportFolder + "/" + report->resultsFile)) {
            m_tuneReportPath = reportFolder;
            runReportProgram();
        } else {
            problem = "The folder is missing the tune results file: /" + report->resultsFile;
        }
    }
    if (!problem.empty())
        showPrompt("Error while attempting to show the tune report for: \n" + reportFolder +
                       "\n\n" + problem,
                   messageTitle(), PromptButtons::Ok);
    return false;
}
