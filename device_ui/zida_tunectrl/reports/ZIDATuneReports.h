// ZIDATuneReports: one tune report. It makes the report folder under the
// tune folder's "Reports", copies the options file into it, fills the
// results document from the results template (the tune-family fields, the
// instrument state, the setpoints, actuals and calibration, the quadrupole
// and Lens 2 results, the calibrant peak attributes, the graphics
// references), saves it and starts the report program on the folder. The
// same class reopens a saved report from its folder.
//
// The panel makes a fresh object per report and calls it on its
// user-interface thread only; no lock. Members return false (or raise
// VbError where the panel's sequence expects the error) as each says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "quadTuneTypes.h"
#include "textStream.h"
#include "vbcompat.h"
#include "xmlDocument.h"

enum enumTuneReportType : int32_t {
    TOFAutotune = 1,
    TOFChecktune = 2,
    QuadAutotune = 3,
    QuadCheckTune = 4,
};

// What a report type selects; any other type selects empty texts.
struct TuneReportFiles {
    std::string resultsTemplate;
    std::string resultsFile;
    std::string familyElement;
};
TuneReportFiles tuneReportFiles(int32_t type);

// The report program's layout for a tune type name: the name normalised
// ("TOFTune", "QuadAutotune", "QuadChecktune", other names unchanged), then
// "_4807" on model R4807A and, on that model only, "_HiRes" for a TOF name
// with peak picking on.
std::string normalisedReportLayout(const std::string& tuneTypeName, const std::string& model,
                                   bool peakPicking);

// The names ShowReport recognises in a folder path: the tune type name it
// takes and the results file, nullopt when none is found.
struct RecognisedReport {
    std::string tuneTypeName;
    std::string resultsFile;
};
std::optional<RecognisedReport> recogniseReportFolder(const std::string& folderPath);

// The program that renders a report folder: BRANNOCK_REPORT_PROGRAM, or
// tuneReportRender beside the library that holds the panel.
std::string reportProgramPath();

class ZIDATuneReports {
  public:
    ZIDATuneReports();
    ~ZIDATuneReports();
    ZIDATuneReports(const ZIDATuneReports&) = delete;
    ZIDATuneReports& operator=(const ZIDATuneReports&) = delete;

    // ---- the document (ZIDATuneReports.cpp)
    void showError(const VbError& error);
    void runReportProgram();
    XmlDocument& xmlResultsDoc() { return m_xmlResultsDoc; }
    bool ShowReport(const std::string& reportFolder);
    bool InitializeReport(const std::string& TuneTypeAsString, int32_t TuneType,
                          const std::string& sourceType, const std::string& polarity);
    bool FinalizeAndShowReport(const std::string& statusMsg, const std::string& errMsg);
    bool ReportResultsFieldValue(const std::string& queryPath, const std::string& Value);
    const std::string& GetTuneReportPath() const { return m_tuneReportPath; }
    bool WriteGraphicReferenceToXML(const std::string& ElementName, const std::string& strFileName);

    // ---- the quadrupole and Lens 2 sections (tuneReportSections.cpp)
    bool ReportTTIQuadAMUResult(double TTIQuadAMU);
    bool ReportLens2RFResults(const typeLens2TuneResult& Lens2TuneResults);
    // Raises its errors.
    bool ReportQuadLens2RFSetpoints();
    bool SetQuadCalibrationResults(const std::vector<QuadCalResult>& results);

    // ---- the setpoint, actual and calibration sections (tuneReportSections.cpp)
    bool ReportCalibration();
    bool ReportAllSetpointsAndActuals();
    bool ReportAllSetpoints();
    bool ReportActuals();

    // ---- the peak attributes (peakAttributeReport.cpp); raises its errors
    void CreateAndAppendChildPeakAttributeNodeToMassList(pugi::xml_node newMassListNode,
                                                         const std::string& strNodeName,
                                                         double dMass);
    bool ReportPeakAttributes(const std::string& TuneTypeAsString,
                              ComPtr<ITextStream>& TuneReportLogFile);

    // The tune type name as InitializeReport took it (or ShowReport and the
    // report program's normalisation changed it).
    const std::string& tuneTypeName() const { return m_tuneTypeStr; }
    const std::string& templateFolder() const { return m_reportTemplateFolder; }
    const std::string& resultsFullName() const { return m_resultsFullName; }
    bool documentOpen() const { return documentOpen_; }

  private:
    void WriteSetpointElement(pugi::xml_node parent, int32_t index, const std::string& override);
    void WriteActualElement(pugi::xml_node parent, int32_t index);
    bool writeQuadCalResults(const QuadCalResult& record);
    // A "MassList" row appended to parent.
    pugi::xml_node CreateLens2RFMassListNode(pugi::xml_node parent, double mass, double rf,
                                             double dc);
    // Fills the peak table's columns from the calibration data file and
    // hands back its fifth line's pieces (a message box on a fault). False
    // when the file holds only a quick calibration's three lines, whose
    // masses and errors are the spectra's own.
    struct PeakRow {
        PeakAttribs ns{}, amu{}; // the peak in flight time and in m/z
    };
    bool ReadCalibDataFromFile(std::vector<PeakRow>& table, std::vector<std::string>& values);

    // The driver's setpoint value at the tune library's segments.
    Variant setpointValue(int32_t index);
    bool globalsFlag(HRESULT (_clsTOFGlobals::*member)(bool*));
    std::string messageTitle();
    std::string tuneFolderPath();
    std::string tunePreference(const std::string& name);
    // The results element, or error 91 when no report is open.
    pugi::xml_node results();

    ComPtr<_clsTOFGlobals> m_globals;
    ComPtr<_TuneGlobals> m_tuneGlobals;
    ComPtr<_SpectrumParser> m_spectrumParser;
    ComPtr<_clsTunePrefsXML> m_tunePrefs;
    ComPtr<_clsTuneParamsXML> m_tuneParams;
    XmlDocument m_xmlResultsDoc{XmlLayout::Preserve};
    bool documentOpen_ = false;
    pugi::xml_node m_resultsElement;
    std::string m_tuneTypeStr;
    std::string m_reportTemplateFolder;
    std::string m_tuneReportPath;
    std::string m_resultsFullName;
};

// The report folder's name below "Reports": tune type, polarity text, date
// and time, and "_2", "_3", ... for a later report of the same second.
std::string tuneReportFolderName(const std::string& tuneTypeName, const std::string& polarityText,
                                 const std::string& date, const std::string& time, int repeat);
