// The calibration page's coefficients: the buttons beside "Calibrate", the
// default calibration, the load and save of tune-format (".tun", read and
// written by the driver) and XML calibration files, the hand-typed a and
// t0, the checks of the page's boxes with the Enter conversions of the
// mass-time converter, and the switch between the standard and the extended
// view. Every operation fetches the driver's current calibration of the tune
// polarity, changes it and hands it back; the panel holds none in between.
#include <cmath>
#include <filesystem>

#include "calibration/clsCalibXMLAccessor.h"
#include "fileDialog.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneFiles.h"
#include "uiServices.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

#include "QvlMSParameterInterfaces.h"
#include "SystemInfo.h"

using namespace tunecalls;

namespace {

enum CoefficientButton : int16_t {
    kCalibrateButton = 0,
    kCheckButton = 1,
    kDefaultButton = 2,
    kLoadButton = 3,
    kSaveAsButton = 4,
    kAbortButton = 5,
};

constexpr int16_t kBoxA = 0;
constexpr int16_t kBoxT0 = 1;
constexpr int16_t kFirstHigherBox = 2;
constexpr int16_t kLastHigherBox = 7;
constexpr int16_t kPeakWindowBox = 8;
constexpr int16_t kSpectraBox = 9;
constexpr int16_t kConverterMassBox = 10;
constexpr int16_t kConverterTimeBox = 11;

constexpr double kPeakWindowMin = 0.1;
constexpr double kPeakWindowMax = 100.0;
constexpr double kConverterMassMin = 1.0;
constexpr double kConverterMassMax = 20000.0;
constexpr double kConverterTimeMinUs = 1.0;
constexpr double kConverterTimeMaxUs = 250.0;
constexpr int kConverterDecimals = 10;
constexpr double kNsPerUs = 1000.0;
constexpr int32_t kAutotuneFileLoaded = 432;

constexpr const char* kTuneFilePattern = "*.tun";
constexpr const char* kXmlFilePattern = "*.xml";
constexpr const char* kTuneFileFilter = "Calibration files (*.tun)|*.tun|All files (*.*)|*.*";
constexpr const char* kXmlFileFilter = "Calibration files (*.xml)|*.xml|All files (*.*)|*.*";

constexpr const char* kCalibrationOne =
    "/DefaultMassCalibration/DefaultCalibrations/DefaultCalibration[@DefaultCalibrationID='1']";
const std::string kStepOneValues = std::string(kCalibrationOne) + "/Step[@Number='1']/Values";
const std::string kStepTwo = std::string(kCalibrationOne) + "/Step[@Number='2']";
const std::string kStepTwoValues = kStepTwo + "/Values";
constexpr const char* kValueUseFlags = "ValueUseFlags";

// Values 1 and 2 live in Step 1, values 3 to 8 in Step 2.
const std::string& valuesPathOf(int number) {
    return number <= 2 ? kStepOneValues : kStepTwoValues;
}
std::string valueChild(int number) {
    return "Value[@Number='" + std::to_string(number) + "']";
}

// The file a dialog chose, or nothing when it was cancelled or gave back its
// pattern.
std::optional<std::string> chosenCalibrationFile(FileDialogMode mode, const char* pattern,
                                                 const char* filter) {
    FileDialogRequest request;
    request.mode = mode;
    request.filter = filter;
    request.filterIndex = 1;
    request.initialFolder = nativePath(must(tuneFolder()));
    request.fileName = pattern;
    const std::optional<std::string> chosen = fileDialog().show(request);
    if (!chosen || chosen->empty())
        return std::nullopt;
    const std::string_view tail(pattern);
    if (chosen->size() >= tail.size() &&
        std::string_view(*chosen).substr(chosen->size() - tail.size()) == tail)
        return std::nullopt;
    return chosen;
}

std::string errorLine(const VbError& error, const char* procedure, const char* parentheses) {
    return "error[" + std::to_string(error.number()) + "] in " + procedure + parentheses + ": " +
           error.description();
}

} // namespace

void zida_tunecntrl::cmdCalCoef_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdCalCoef_Click");
    try {
        switch (index) {
        case kCalibrateButton: {
            // The host may not leave Tune while the calibration runs.
            m_bOKToSwitchContext = false;
            RunManualCalibration();
            m_bOKToSwitchContext = true;
            return;
        }
        case kCheckButton:
            NotYetImplemented("Check Tune");
            return;
        case kDefaultButton:
            LoadDefaultCalibCoefficients();
            return;
        case kLoadButton:
            LoadCalibrationCoef();
            return;
        case kSaveAsButton:
            SaveCalibrationCoef();
            return;
        case kAbortButton:
            if (m_bCalibrationInProgress) {
                Variant ignored;
                tuneCheck(required(m_AbortHelper).TriggerAbort(&ignored));
            }
            return;
        default:
            return;
        }
    } catch (const VbError& error) {
        m_bOKToSwitchContext = true;
        reportHandlerError("cmdCalCoef_Click", error);
    } catch (const std::bad_alloc&) {
        m_bOKToSwitchContext = true;
        reportHandlerError("cmdCalCoef_Click", VbError(7, "Out of memory"));
    }
}

void zida_tunecntrl::LoadDefaultCalibCoefficients() {
    TraceObj trace;
    trace.TR_ENTRY(4, "LoadDefaultCalibCoefficients");
    ComPtr<IQvlTskMTCalc> calibration;
    tuneCheck(required(m_TuneLibFunctions).getDefaultMTObj_nsec(calibration.put()));
    tuneCheck(m_TuneLibFunctions->WriteThisCalibrationObjToDD(calibration.get()));
    UpdateCalibrationCoefficients();
}

void zida_tunecntrl::LoadCalibrationCoef() {
    TraceObj trace;
    trace.TR_ENTRY(4, "LoadCalibrationCoef");
    try {
        if (!form.get<CheckBox>("chkCalibSaveAsXML").checked()) {
            const auto file =
                chosenCalibrationFile(FileDialogMode::Open, kTuneFilePattern, kTuneFileFilter);
            if (!file || !std::filesystem::exists(tunePath(*file)))
                return;
            ComPtr<IQvlMSCalibrations> calibrations;
            tuneCheck(required(m_Globals).get_ICalibration(calibrations.put()));
            // The driver tells of the changed coefficients, and the boxes follow.
            tuneCheck(required(calibrations).LoadCalibrationFromFile(Bstr(*file)));
            return;
        }
        const auto file =
            chosenCalibrationFile(FileDialogMode::Open, kXmlFilePattern, kXmlFileFilter);
        if (!file)
            return;
        ComPtr<IQvlTskMTCalc> calibration;
        tuneCheck(required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(calibration.put()));
        _clsXMLReaderWriter& xml = required(m_XMLReaderWriter);
        // Every value is read before anything is put, so a missing or
        // malformed one leaves the calibration as it was.
        MassTimeCoefficients record{};
        for (int number = 1; number <= static_cast<int>(record.values.size()); ++number) {
            Bstr text;
            tuneCheck(xml.GetValueByXMLPath(Bstr(*file), Bstr(valuesPathOf(number)),
                                            Bstr(valueChild(number)), &text));
            record.values[static_cast<size_t>(number - 1)] = must(CDbl(text.str()));
        }
        // The flags stand in Step 2, where the save writes them; an empty
        // element keeps the calibration's own.
        std::optional<int32_t> flags;
        Bstr flagsText;
        tuneCheck(
            xml.GetValueByXMLPath(Bstr(*file), Bstr(kStepTwo), Bstr(kValueUseFlags), &flagsText));
        if (!flagsText.str().empty())
            flags = must(CLng(flagsText.str()));
        tuneCheck(required(calibration).PutCoefficients(record));
        if (flags) {
            MassTimeParameters settings{};
            tuneCheck(calibration->GetCalibrationParameters(&settings));
            settings.PolyTermPowerUseFlag = *flags;
            tuneCheck(calibration->PutCalibrationParameters(settings));
        }
        tuneCheck(m_TuneLibFunctions->WriteThisCalibrationObjToDD(calibration.get()));
    } catch (const VbError& error) {
        if (error.number() == kAutotuneFileLoaded) {
            showPrompt("The selected file looks like an Autotune file rather than a Calibration "
                       "file.\r\nPlease select a Calibration file.",
                       GetTuneUIMsgBoxTitle(), PromptButtons::Ok, PromptIcon::Warning);
            return;
        }
        trace.TR_PRINT(errorLine(error, "LoadCalibrationCoef", "()"));
        throw;
    }
}

void zida_tunecntrl::SaveCalibrationCoef() {
    TraceObj trace;
    trace.TR_ENTRY(4, "SaveCalibrationCoef");
    try {
        if (!form.get<CheckBox>("chkCalibSaveAsXML").checked()) {
            const auto file =
                chosenCalibrationFile(FileDialogMode::Save, kTuneFilePattern, kTuneFileFilter);
            if (!file)
                return;
            ComPtr<IQvlMSCalibrations> calibrations;
            tuneCheck(required(m_Globals).get_ICalibration(calibrations.put()));
            tuneCheck(required(calibrations).SaveCalibrationToFile(Bstr(*file)));
            return;
        }
        const auto file =
            chosenCalibrationFile(FileDialogMode::Save, kXmlFilePattern, kXmlFileFilter);
        if (!file)
            return;
        ComPtr<IQvlTskMTCalc> calibration;
        tuneCheck(required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(calibration.put()));
        if (!std::filesystem::exists(tunePath(*file)))
            clsCalibXMLAccessor().WriteEmptyCalibrationXML(*file);
        MassTimeCoefficients record{};
        tuneCheck(required(calibration).GetCoefficients(&record));
        _clsXMLReaderWriter& xml = required(m_XMLReaderWriter);
        for (int number = 1; number <= static_cast<int>(record.values.size()); ++number)
            tuneCheck(xml.WriteValueByXMLPath(
                Bstr(*file), Bstr(valuesPathOf(number)), Bstr(valueChild(number)),
                Bstr(CStr(record.values[static_cast<size_t>(number - 1)]))));
        MassTimeParameters settings{};
        tuneCheck(calibration->GetCalibrationParameters(&settings));
        tuneCheck(xml.WriteValueByXMLPath(Bstr(*file), Bstr(kStepTwo), Bstr(kValueUseFlags),
                                          Bstr(std::to_string(settings.PolyTermPowerUseFlag))));
    } catch (const VbError& error) {
        trace.TR_PRINT(errorLine(error, "SaveCalibrationCoef", "()"));
        throw;
    }
}

void zida_tunecntrl::WriteAAndToCoefficientsIfChanged() {
    TraceObj trace;
    trace.TR_ENTRY(9, "WriteAAndToCoefficientsIfChanged");
    if (!CalCoeffDirty)
        return;
    try {
        const std::string a = form.get<TextBox>(calCoefBoxName(kBoxA)).text();
        const std::string t0 = form.get<TextBox>(calCoefBoxName(kBoxT0)).text();
        // A key that left both boxes as shown changes nothing: writing them
        // would replace the calibration by a two-coefficient one.
        if (a == m_shownCoefficientA && t0 == m_shownCoefficientT0) {
            trace.TR_PRINT("a and t0 as shown; no coefficients written");
            CalCoeffDirty = false;
            return;
        }
        ComPtr<IQvlTskMTCalc> calibration;
        tuneCheck(required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(calibration.put()));
        MassTimeCoefficients usec{};
        usec.values[0] = must(CDbl(a));
        usec.values[1] = must(CDbl(t0));
        MassTimeCoefficients nsec{};
        tuneCheck(m_TuneLibFunctions->convert_coefficients_usec_to_nsec(usec, &nsec));
        tuneCheck(required(calibration).PutCoefficients(nsec));
        tuneCheck(m_TuneLibFunctions->WriteThisCalibrationObjToDD(calibration.get()));
        CalCoeffDirty = false;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorLine(error, "WriteAAndToCoefficientsIfChanged", ""));
        throw VbError(error.number(), error.description(), "WriteAAndToCoefficientsIfChanged",
                      error.helpFile(), error.helpContext());
    }
}

void zida_tunecntrl::UpdateCalStdExtView() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UpdateCalStdExtView");
    const bool extended = m_bShowExtendedCoefficients;
    form.get<CommandButton>("cmdCalStdExt")
        .setCaption(extended ? "Show Standard" : "Show Extended");
    form.get<Frame>("frmMassTimeConvert").setVisible(true);
    for (int16_t i = kFirstHigherBox; i <= kLastHigherBox; ++i) {
        form.get<TextBox>(calCoefBoxName(i)).setVisible(extended);
        form.get<Label>("lblCalCoefName(" + std::to_string(i) + ")").setVisible(extended);
    }
    for (const char* name :
         {"lblValueUseFlagsName", "lblValueUseFlags", "lblTraditionalWeightingName",
          "lblTraditionalWeighting", "lblPolynomialWeightingName", "lblPolynomialWeighting"})
        form.get<Label>(name).setVisible(extended);
}

void zida_tunecntrl::cmdCalStdExt_Click() {
    m_bShowExtendedCoefficients = !m_bShowExtendedCoefficients;
    UpdateCalStdExtView();
}

void zida_tunecntrl::txtCalCoef_KeyPress(int16_t index, int16_t&) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtCalCoef_KeyPress");
    if (index == kBoxA || index == kBoxT0) {
        trace.TR_PRINT("Setting CalCoeffDirty Flag");
        CalCoeffDirty = true;
    } else if (index == kConverterMassBox || index == kConverterTimeBox) {
        m_LastMTConverterField = index;
    }
}

void zida_tunecntrl::txtCalCoef_KeyUp(int16_t index, int16_t keyCode) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtCalCoef_KeyUp");
    try {
        bool enter = false;
        tuneCheck(required(m_Globals).bUserPressedEnter(keyCode, &enter));
        if (!enter)
            return;
        if (index == kConverterMassBox || index == kConverterTimeBox) {
            convertMassTimeBox(index);
            return;
        }
        bool cancel = false;
        txtCalCoef_Validate(index, cancel);
    } catch (const VbError& error) {
        // A converter that cannot convert is told as the converter button
        // tells it.
        reportHandlerError("txtCalCoef_KeyUp", error);
    }
}

void zida_tunecntrl::convertMassTimeBox(int16_t from) {
    TraceObj trace;
    trace.TR_ENTRY(9, "convertMassTimeBox");
    bool cancel = false;
    txtCalCoef_Validate(from, cancel);
    const std::string text = form.get<TextBox>(calCoefBoxName(from)).text();
    if (cancel || text.empty())
        return;
    ComPtr<IQvlTskMTCalc> calibration;
    tuneCheck(required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(calibration.put()));
    // Converted in full before the other box changes: a failure leaves both.
    const double value = must(CDbl(text));
    if (from == kConverterMassBox) {
        double ns = 0.0;
        tuneCheck(required(calibration).ConvertMassToTime(value, &ns));
        const std::string us = CStr(must(Round(ns / kNsPerUs, kConverterDecimals)));
        form.get<TextBox>(calCoefBoxName(kConverterTimeBox)).setText(us);
    } else {
        double mass = 0.0;
        tuneCheck(required(calibration).ConvertTimeToMass(value * kNsPerUs, &mass));
        const std::string mz = CStr(must(Round(mass, kConverterDecimals)));
        form.get<TextBox>(calCoefBoxName(kConverterMassBox)).setText(mz);
    }
}

void zida_tunecntrl::cmdMTConvert_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdMTConvert_Click");
    try {
        // Until a key was typed in one of the two boxes the button does
        // nothing; then the box typed in last is the one converted.
        if (m_LastMTConverterField != kConverterMassBox &&
            m_LastMTConverterField != kConverterTimeBox)
            return;
        convertMassTimeBox(m_LastMTConverterField);
    } catch (const VbError& error) {
        reportHandlerError("cmdMTConvert_Click", error);
    } catch (const std::out_of_range& missing) {
        reportHandlerError("cmdMTConvert_Click", VbError(9, missing.what()));
    }
}

void zida_tunecntrl::txtCalCoef_Validate(int16_t index, bool& cancel) {
    TraceObj trace;
    trace.TR_ENTRY(9, "txtCalCoef_Validate");
    cancel = false;
    TextBox* box = nullptr;
    try {
        Bstr skip;
        tuneCheck(required(m_TunePrefs)
                      .GetTunePreference(Bstr("SkipAllTuneUISetpointValidation"), true, &skip));
        if (skip.str() == "Yes" || m_bAutotuneInProgress) {
            trace.TR_PRINT("Skipping Validation...");
            return;
        }
        box = &form.get<TextBox>(calCoefBoxName(index));
        const std::string text = box->text();
        const bool numeric = !text.empty() && IsNumeric(text);
        const auto number = [&] { return must(CDbl(text)); };
        bool accepted = false;
        switch (index) {
        case kBoxA:
        case kBoxT0:
            accepted = numeric;
            break;
        case kPeakWindowBox:
            accepted = numeric && number() >= kPeakWindowMin && number() <= kPeakWindowMax;
            break;
        case kSpectraBox: {
            double most = 0.0;
            if (numeric && text.find('.') == std::string::npos)
                tuneCheck(required(m_TuneParams)
                              .GetManualTuneValue(Bstr("Calibration"),
                                                  Bstr("MaxAllowableNumberOfAverages"), false,
                                                  &most));
            accepted = numeric && text.find('.') == std::string::npos && number() >= 1.0 &&
                       number() <= most;
            break;
        }
        case kConverterMassBox:
            accepted = text.empty() || (IsNumeric(text) && number() >= kConverterMassMin &&
                                        number() <= kConverterMassMax);
            break;
        case kConverterTimeBox:
            accepted = text.empty() || (IsNumeric(text) && number() >= kConverterTimeMinUs &&
                                        number() <= kConverterTimeMaxUs);
            break;
        default:
            accepted = false;
            break;
        }
        box->setBackColor(accepted ? kColorWindow : kColorInvalid);
        cancel = !accepted;
    } catch (const VbError& error) {
        const std::string line = errorLine(error, "txtCalCoef_Validate", "()");
        if (m_TuneLibFunctions)
            m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
        showPrompt(line, "", PromptButtons::Ok);
        cancel = true;
    } catch (const std::out_of_range& missing) {
        reportHandlerError("txtCalCoef_Validate", VbError(9, missing.what()));
        cancel = true;
    }
}
