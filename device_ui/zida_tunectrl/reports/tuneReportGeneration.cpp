// The panel's tune report: the sequence that calibrates when the report
// asks for it, drives one ZIDATuneReports object through its sections and
// hands the folder to the report program; the export of the spectrum
// display's four graphics into the folder; and the "Tune Report..." button,
// which reopens a saved report. On the user-interface thread.
#include <filesystem>

#include "QuadTune.h"
#include "QvlMSParameterInterfaces.h"
#include "SystemInfo.h"
#include "Vemmacor.h"
#include "connectionPoint.h"
#include "reports/ZIDATuneReports.h"
#include "shell/tuneCalls.h"
#include "tuneFiles.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "uiServices.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr const char* kCalibrationFiguresFile = "TuneReportCalibData.txt";
constexpr int kSettleRounds = 100;
constexpr unsigned kOfnNoChangeDir = 0x8;
constexpr unsigned kOfnNoValidate = 0x100;
constexpr unsigned kOfnExplorer = 0x80000;

// The calibrator's failure, as its one event tells it.
class ReportCalibratorStatusSink : public ComObjectRoot, public __TofCalibrator {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__TofCalibrator>, ComInterface<IDispatch, __TofCalibrator>>;
    explicit ReportCalibratorStatusSink(zida_tunecntrl& panel) : panel_(panel) {}
    HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) override {
        panel_.m_CalibratorStatus = lStatus ? *lStatus : 0;
        panel_.m_CalibratorMessage = strMessage ? strMessage->str() : std::string();
        return S_OK;
    }

  private:
    zida_tunecntrl& panel_;
};

std::string tuneFolderNative() {
    return nativePath(must(tuneFolder()) + "/");
}

} // namespace

bool zida_tunecntrl::ExportTuneGraphicsAndReferenceThemInReport(ZIDATuneReports& reports) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ExportTuneGraphicsAndReferenceThemInReport");
    _ZIDATuneSpecCtl& display = required(ZIDATuneSpecCtl);
    auto settle = [&] {
        for (int i = 0; i < kSettleRounds; ++i) {
            tuneCheck(display.TriggerResize());
            tunePumpMessageQueue();
        }
        tuneCheck(display.TriggerResize());
    };
    auto generate = [&](const char* element) {
        tuneCheck(display.GenerateGraphics(reports.GetTuneReportPath(), m_tuneGraphicFileName));
        return reports.WriteGraphicReferenceToXML(element, m_tuneGraphicFileName + ".emf");
    };
    m_tuneGraphicFileName = "FullSpectrum";
    tuneCheck(display.PrepSpecPlotsForTuneReportScreenCaptures());
    tuneCheck(display.ZoomInOnAMass(-1, 10));
    settle();
    tuneCheck(display.PrepSpecPlotsForTuneReportScreenCaptures());
    generate("TuneGraphicFullSpectrum");

    auto view = [&](double mass, double centre, double window, const char* element) {
        m_tuneGraphicFileName = "Mass" + CStr(mass);
        tuneCheck(display.ZoomInOnAMass(centre, window));
        tuneCheck(display.TriggerResize());
        settle();
        tuneCheck(display.PrepSpecPlotsForTuneReportScreenCaptures());
        return generate(element);
    };
    const double low = GetLowestMass(), mid = GetMidMass(), high = GetHighMass();
    const bool lowOk = view(low, low, 3, "TuneGraphicLowMass");
    const bool midOk = view(mid, mid + 1, 3, "TuneGraphicMidMass");
    const bool highOk = view(high, high + 1, 5, "TuneGraphicHighMass");
    tuneCheck(display.ZoomInOnAMass(-1, 10));
    tuneCheck(display.RestoreSpecPlotsAfterGettingTuneReportScreenCaptures());
    return lowOk && midOk && highOk;
}

void zida_tunecntrl::GenerateAndShowTOFTuneReport(const std::string& TuneTypeAsString,
                                                  int32_t reportType,
                                                  const typeLens2TuneResult& lens2Result) {
    TraceObj trace;
    trace.TR_ENTRY(4, "GenerateAndShowTOFTuneReport");
    ComPtr<ITextStream> log;
    auto preference = [&](const std::string& name) {
        Bstr value;
        tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), true, &value));
        return value.str();
    };
    try {
        if (preference("TriggerError_GenerateAndShowTOFTuneReport") == "Yes")
            throw VbError(must(CLng(preference("TriggerErrorin_TriggerErrorNumber"))),
                          preference("TriggerErrorin_TriggerErrorString"),
                          "GenerateAndShowTOFTuneReport");

        const TuneLocalTime now = tuneLocalTime();
        const std::string logs = tuneFolderNative() + "Logfiles/";
        std::filesystem::create_directories(logs);
        vbCheck(openTextFile(logs + "TuneReportLog_" + tuneDateText(now) + "_" + tuneTimeText(now) +
                                 ".txt",
                             ForAppending, true, log));
        vbCheck(log->WriteLine(Bstr("===TUNE " + tuneGeneralDateTime(now) + "===")));
        StartCalibrationProgressBar(-1);

        const bool tofReport = reportType == TOFAutotune || reportType == TOFChecktune;
        if (tofReport) {
            const bool checkTune = TuneTypeAsString == "TOFChecktune";
            const std::string calibData = logs + kCalibrationFiguresFile;
            if (checkTune && preference("CalibrateWhenDoingACheckTOFTune") == "No") {
                std::error_code ignored;
                std::filesystem::remove(calibData, ignored);
            } else {
                // The calibration writes the file only on its abundance-immune
                // path: a copy left by an earlier calibration must not stand in
                // for this one's figures.
                std::error_code ignored;
                std::filesystem::remove(calibData, ignored);
                ComPtr<_TofCalibrator> calibrator = created<_TofCalibrator>(CLSID_TofCalibrator);
                m_CalibratorObj = ComPtr<IUnknown>(static_cast<IUnknown*>(calibrator.get()));
                const ComPtr<ReportCalibratorStatusSink> sink =
                    makeComObject<ReportCalibratorStatusSink>(*this);
                ComPtr<IConnectionPointContainer> container;
                vbCheck(calibrator.queryInterface(container));
                ComPtr<IConnectionPoint> point;
                vbCheck(container->FindConnectionPoint(__TofCalibrator::iid, point.put()));
                uint32_t cookie = 0;
                vbCheck(point->Advise(static_cast<__TofCalibrator*>(sink.get()), &cookie));
                m_CalibratorStatus = 0;
                m_CalibratorMessage.clear();

                const std::vector<double> masses = defaultMassListOfTuneSource();
                double spectraValue = 0.0;
                tuneCheck(required(m_TuneParams)
                              .GetTuneParamByXMLPath(Bstr("/ZIDATuneParams/Misc"),
                                                     Bstr("NumberSpectraToAverageInReports"), false,
                                                     &spectraValue));
                int16_t spectra = must(CInt(spectraValue));
                Bstr quickName;
                tuneCheck(m_Globals->GetQuickCalibOnlyXMLFlagName(&quickName));
                bool suppress = preference(quickName.str()) == "Yes";
                bool okToFail = false, manual = false;
                double weighting = -1.0, window = -1.0;
                SafeArray massArray =
                    SafeArray::vector(VT_R8, static_cast<uint32_t>(masses.size()));
                std::copy(masses.begin(), masses.end(), massArray.data<double>().begin());
                Variant averaged;
                ComPtr<IQvlTskMTCalc> result;
                const HRESULT hr = calibrator->calibrateTOFMassAxis(
                    &spectra, Variant(std::move(massArray)), &averaged, &suppress, &okToFail,
                    &manual, &weighting, &window, result.put());
                point->Unadvise(cookie);
                m_CalibratorObj = nullptr;
                vbCheck(hr);
                if (!result) {
                    trace.TR_PRINT("re-throwing calibObj's error");
                    throw VbError(m_CalibratorStatus, m_CalibratorMessage, "Calibrator Obj");
                }
                if (!checkTune)
                    tuneCheck(required(m_SpectrumParser)
                                  .VerifyInstrumentIsShowingValidCalibrantSpectrum());
            }
        }

        const std::string sourceType = form.get<ComboBox>("SelectSourceType").text();
        const std::string polarity = GetPolarityStr();
        ZIDATuneReports reports;
        auto step = [](bool ok) {
            if (!ok)
                throw VbError(-1, "Error during reporting", "GenerateAndShowTOFTuneReport");
        };
        step(reports.InitializeReport(TuneTypeAsString, reportType, sourceType, polarity));
        step(reports.ReportPeakAttributes(TuneTypeAsString, log));
        step(reports.ReportAllSetpointsAndActuals());
        bool qtof = false;
        tuneCheck(required(m_Globals).ThisIsAQTOF(&qtof));
        if (qtof) {
            const double amu = tofReport ? must(CDbl(readSetpoint(sp::eQuadAMU)))
                                         : must(CDbl(m_strQuadAMUTotalIon));
            step(reports.ReportTTIQuadAMUResult(amu));
        }
        if (tofReport) {
            // Without a value saved by the launch there is nothing to
            // restore: writing a default would move the fragmentor.
            if (m_PreAutotuneFragmentor) {
                trace.TR_PRINT("Restoring Fragmentor to initial value: " +
                               CStr(*m_PreAutotuneFragmentor));
                writeSetpoint(sp::eTuneFragmentor, Variant(*m_PreAutotuneFragmentor));
            }
            step(ExportTuneGraphicsAndReferenceThemInReport(reports));
        } else {
            std::vector<QuadCalResult> quad;
            if (m_reportNeeds.getQuadCalResults) {
                quad = m_reportNeeds.getQuadCalResults();
            } else {
                const auto kept = quadTune().GetQuadCalResults();
                quad.assign(kept.begin(), kept.end());
            }
            step(reports.SetQuadCalibrationResults(quad));
            step(reportType == QuadCheckTune ? reports.ReportQuadLens2RFSetpoints()
                                             : reports.ReportLens2RFResults(lens2Result));
        }
        step(reports.FinalizeAndShowReport("No error", ""));
        StopCalibrationProgressBar();
        log->Close();
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in GenerateAndShowTOFTuneReport(): " + error.description());
        m_CalibratorObj = nullptr;
        StopCalibrationProgressBar();
        if (log)
            log->Close();
        throw;
    }
}

void zida_tunecntrl::ShowSavedTuneReport() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShowSavedTuneReport");
    try {
        Bstr type;
        tuneCheck(required(m_Globals).InstrumentTypeString(&type));
        FileDialogRequest request;
        request.mode = FileDialogMode::Open;
        request.flags =
            kOfnExplorer | kOfnPathMustExist | kOfnHideReadOnly | kOfnNoChangeDir | kOfnNoValidate;
        request.title = "Please Select a " + type.str() + " Tune Report";
        request.filter = "Tune Report (options.xml)|*.xml";
        request.fileName = "*.xml";
        request.initialFolder = tuneFolderNative() + "Reports";
        const std::optional<std::string> chosen = fileDialog().show(request);
        if (!chosen)
            return;
        const size_t slash = chosen->find_last_of('/');
        ZIDATuneReports reports;
        reports.ShowReport(slash == std::string::npos ? std::string() : chosen->substr(0, slash));
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in ShowSavedTuneReport(): " + error.description());
    }
}
