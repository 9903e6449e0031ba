// The quadrupole tunes of the autotune buttons, run inside the panel: the
// check tune (the module's check of Wide, Medium, Narrow) or the quad
// autotune, which chains the module's calibration of the three peak widths,
// the server's Quad AMU optimisation, its Lens 2 RF and DC tunes and a final
// calibration. Around them: the question asked first, the instrument state
// every quad tune needs, the Lens 2 table enables kept and put back, the
// panel restored afterwards, and the status window kept as a log file.
//
// A failed step of a quad autotune adds its sentence to the caller's result
// text and raises -1 "QuadAutotune" with the whole text as description; the
// sequence's handler puts the calibrant back, traces and raises it again.
#include "zida_tunecntrl.h"

#include "QuadTune.h"
#include "shell/tuneCalls.h"

#include <fstream>

#include "prompt.h"
#include "quadTab/quadActions.h"
#include "quadTuneSupport.h"
#include "trace.h"
#include "tuneTime.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

namespace sp = SetpointIndexes;

// Where a quad autotune starts, by the skip preferences.
enum class QuadAutotuneStart { Calibration, QuadAMU, Lens2, FinalCalibration };

std::string quadTwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

} // namespace

// The switches are Boolean setpoints: 1 reads as on (not as True's -1) and
// a real is written in the type the driver holds.
double zida_tunecntrl::readSwitchSetpoint(int32_t index) {
    const Variant value = readSetpoint(index);
    if (value.vt() == VT_BOOL)
        return value.boolVal() ? 1.0 : 0.0;
    return must(CDbl(value));
}

void zida_tunecntrl::writeSwitchSetpoint(int32_t index, double value) {
    const Variant held = readSetpoint(index);
    if (held.vt() == VT_BOOL)
        writeSetpoint(index, Variant::fromBool(value != 0.0));
    else
        writeSetpoint(index, Variant(value));
}

void zida_tunecntrl::PostStatusLine(const std::string& line) {
    PostStatusMessage(line, 2, "");
}

bool zida_tunecntrl::ShowQuadTuneWarning(bool bCheckTune) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShowQuadTuneWarning");
    TextBox& status = form.get<TextBox>("txtAutotuneStatus");
    std::string question;
    std::string title;
    if (bCheckTune) {
        status.setText("Quad Checktune");
        question = std::string("Quad Checktune requires the following: ") + kQuadLineBreak +
                   "\t- The TOF has been tuned and calibrated." + kQuadLineBreak +
                   "\t- The Quad has been previously tuned." + kQuadLineBreak +
                   "\t- There is sufficient calibrant in bottle B for up to 20 minutes of usage." +
                   kQuadLineBreak + kQuadLineBreak + "Continue with Quad Checktune?";
        title = instrumentType() + " Quad Checktune";
    } else {
        status.setText("Quad Autotune Calibration");
        question = std::string("Quad Autotune requires the following: ") + kQuadLineBreak +
                   "\t- The TOF has been tuned and calibrated." + kQuadLineBreak +
                   "\t- There is sufficient calibrant in bottle B for up to one hour of usage." +
                   kQuadLineBreak + kQuadLineBreak + "Continue with Quad Autotune?";
        title = instrumentType() + " Quad Autotune";
    }
    return showPrompt(question, title, PromptButtons::YesNo, PromptIcon::Question) !=
           PromptAnswer::No;
}

void zida_tunecntrl::SetLens2RFForQuadTuning(bool bInitialTune) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetLens2RFForQuadTuning");
    m_dLens2RFTableEnableBeforeQuadTune = readSwitchSetpoint(sp::eLens2RFTableEnabled);
    m_dLens2DCTableEnableBeforeQuadTune = readSwitchSetpoint(sp::eLens2DCTableEnabled);
    trace.TR_PRINT("Lens2[RF,DC] TableEnable values currently are [" +
                   CStr(m_dLens2RFTableEnableBeforeQuadTune) + ", " +
                   CStr(m_dLens2DCTableEnableBeforeQuadTune) + "]");
    if (!bInitialTune)
        return;
    trace.TR_PRINT("Disabling Lens2RF");
    writeSwitchSetpoint(sp::eLens2RFTableEnabled, 0.0);
    writeSwitchSetpoint(sp::eLens2DCTableEnabled, 0.0);
    m_dLens2RFTableEnableBeforeQuadTune = 0.0;
    m_dLens2DCTableEnableBeforeQuadTune = 0.0;
}

void zida_tunecntrl::EnsureInstrumentStateIsAppropriateForQuadTune() {
    TraceObj trace;
    trace.TR_ENTRY(4, "EnsureInstrumentStateIsAppropriateForQuadTune");
    SetTuneSpectrumDisplayMode(MULTI_DISP);
    m_iPeakWidthBeforeQuadTune = must(CInt(readSetpoint(sp::ePeakWidth)));
    writeSetpoint(sp::ePeakWidth, Variant(int16_t{kPeakWidthWide}));
    Bstr wholeRange;
    tuneCheck(
        required(m_TunePrefs).GetTunePreference(Bstr("Enable1700mzTune"), false, &wholeRange));
    if (wholeRange.str() != "Yes") {
        m_bUIInitialized = false;
        form.get<ComboBox>("cmbInstrumentStateValue(2)").setListIndex(1);
        WriteInstrumentStateToDriver();
        m_bUIInitialized = true;
    }
    writeSetpoint(sp::eScint, Variant(1.0));
    // No collision energy and no TOF energy offset while the quad tunes.
    traced(1, "ResetEnergyOffets");
    writeSetpoint(sp::eTuneCollisionEnergy, Variant(0.0));
    if (TextBox* offset = form.findAs<TextBox>("txtTOFEnergyOffSet"))
        offset->setText("0");
    zeroTOFEnergyOffset();
}

void zida_tunecntrl::RestoreQuadAMUInUIAfterAutotune(bool bIsQuadTune) {
    TraceObj trace;
    trace.TR_ENTRY(4, "RestoreQuadAMUInUIAfterAutotune");
    const auto ignoring = [](auto&& step) {
        try {
            step();
        } catch (const VbError&) {
        } catch (const std::exception&) {
        }
    };
    if (!bIsQuadTune)
        return;
    ignoring([&] {
        if (Control* abort = form.find("cmdTuneAbort"))
            abort->setVisible(false);
    });
    ignoring([&] { EnableTuneUI(true); });
    // The change writes ePeakWidth back and shows its words, once.
    ignoring([&] { selectPeakWidth(m_iPeakWidthBeforeQuadTune); });
    ignoring([&] {
        trace.TR_PRINT("Resetting to TTI mode to generate TTI spectrum");
        writeSetpoint(sp::eScint, Variant(0.0));
    });
    ignoring([&] {
        if (m_strQuadAMUTotalIon.empty())
            m_strQuadAMUTotalIon = "130";
        TextBox& amu = form.get<TextBox>("txtMS1Value(1)");
        amu.setText(m_strQuadAMUTotalIon);
        writeSetpoint(sp::eQuadAMU, Variant(must(CDbl(amu.text()))));
    });
    const auto restoreBox = [&](const char* name, double enabled, void (zida_tunecntrl::*click)()) {
        ignoring([&] {
            const int16_t value = must(CInt(enabled));
            if (value < 0 || value > 2)
                throw VbError(380, "Invalid property value");
            // A box that changes runs its Click; one that does not, here.
            CheckBox& box = form.get<CheckBox>(name);
            if (box.value() == static_cast<CheckValue>(value))
                (this->*click)();
            else
                box.setValue(static_cast<CheckValue>(value));
        });
    };
    restoreBox("chkLens2DCTableEnable", m_dLens2DCTableEnableBeforeQuadTune,
               &zida_tunecntrl::chkLens2DCTableEnable_Click);
    restoreBox("chkLens2RFTableEnable", m_dLens2RFTableEnableBeforeQuadTune,
               &zida_tunecntrl::chkLens2RFTableEnable_Click);
    ignoring([&] { SetTuneSpectrumDisplayMode(SINGLE_DISP_WITH_INFO); });
    ignoring([&] { EnsureProperPostAutotuneCalibrantSelection(false); });
    ignoring([&] { SaveQuadTuneStatusLog("Autotune"); });
}

// "quad" + name + "_yymmddhhmmss.log" in the tune folder's Logfiles: the
// whole status window as one quoted field and CR LF. Nothing is raised.
void zida_tunecntrl::SaveQuadTuneStatusLog(const std::string& name) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SaveQuadTuneStatusLog");
    try {
        const TuneLocalTime t = tuneLocalTime();
        const std::string path =
            quadLogFilePath("quad" + name + "_" + quadTwoDigits(t.year) + quadTwoDigits(t.month) +
                            quadTwoDigits(t.day) + quadTwoDigits(t.hour) + quadTwoDigits(t.minute) +
                            quadTwoDigits(t.second) + ".log");
        if (path.empty())
            return;
        std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!file)
            return;
        file << '"' << form.get<TextBox>("txtAutotuneStatus").text() << '"' << kQuadLineBreak;
    } catch (const VbError&) {
    } catch (const std::exception&) {
    }
}

bool zida_tunecntrl::ThisQuadTuneSupportsThisSource(const std::string&, const std::string&) {
    TraceObj trace;
    trace.TR_ENTRY(4, "ThisQuadTuneSupportsThisSource");
    if (m_bQuadCheckTuneRunning)
        return true;
    return IsAnAutotunableSourceOnTheInstrument();
}

void zida_tunecntrl::PerformRequestedQuadTune(bool& bInitialTune, bool& bCheckTune,
                                              typeLens2TuneResult& lens2Results,
                                              std::string& sResult) {
    TraceObj trace;
    trace.TR_ENTRY(1, "PerformRequestedQuadTune");
    QuadCalResult results;
    const auto append = [&](const std::string& line) { sResult += kQuadLineBreak + line; };
    const auto autotuneError = [&] { return VbError(-1, sResult, "QuadAutotune"); };
    const auto abortButton = [&](bool visible) {
        if (Control* abort = form.find("cmdTuneAbort"))
            abort->setVisible(visible);
    };
    const auto preference = [&](const char* name) {
        Bstr value;
        tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), true, &value));
        return value.str() == "Yes";
    };
    const auto calibrate = [&](bool& initial) {
        return m_quadTuneSteps.quadAutoCalibrate
                   ? m_quadTuneSteps.quadAutoCalibrate(initial, results)
                   : quadTune().QuadAutoCalibrate(initial, results);
    };
    const auto lens2 = [&](bool rf) {
        return m_quadTuneSteps.runLens2Autotune ? m_quadTuneSteps.runLens2Autotune(lens2Results, rf)
                                                : runLens2Autotune(lens2Results, rf);
    };
    const auto massLines = [&](const std::vector<double>& values) {
        for (size_t i = 0; i < lens2Results.masses.size(); ++i) {
            if (i >= values.size())
                throw VbError(9, "Subscript out of range");
            PostStatusLine("Mass: " + Format(lens2Results.masses[i], "#.0") + " : " +
                           Format(values[i], "#.0") + " V");
        }
    };
    try {
        raiseErrorIfTriggered("PerformRequestedQuadTune");
        EnsureInstrumentStateIsAppropriateForQuadTune();
        EnableTuneUI(false);
        InitQuadTuneWithUISettings(false);
        form.get<TextBox>("txtAutotuneStatus").setEnabled(true);

        if (bCheckTune) {
            // "Check Quad Tune" stays pressed while its tune runs.
            struct Pressed {
                bool& flag;
                explicit Pressed(bool& f) : flag(f) { flag = true; }
                ~Pressed() { flag = false; }
            } pressed(m_bQuadCheckTuneRunning);
            const std::vector<int32_t> widths = {kPeakWidthWide, kPeakWidthMedium,
                                                 kPeakWidthNarrow};
            const bool ran = m_quadTuneSteps.quadCheckTune ? m_quadTuneSteps.quadCheckTune(widths)
                                                           : quadTune().QuadCheckTune(widths);
            if (ran)
                sResult = "Check Quad Tune completed successfully.";
            else if (quadTuneActions().abortRequested())
                sResult = "Check Quad Tune was aborted.";
            else
                sResult = "QuadCheckTune failed.";
            return;
        }

        SetLens2RFForQuadTuning(bInitialTune);
        QuadAutotuneStart start = QuadAutotuneStart::Calibration;
        if (preference("Skip_InitQuadTune_toFinalQuadCalibration"))
            start = QuadAutotuneStart::FinalCalibration;
        else if (preference("Skip_InitQuadTune_toLens2Optimization"))
            start = QuadAutotuneStart::Lens2;
        else if (preference("Skip_InitQuadTune_toQuadAMUOptimization"))
            start = QuadAutotuneStart::QuadAMU;

        if (start <= QuadAutotuneStart::Calibration) {
            if (!calibrate(bInitialTune)) {
                EnsureProperPostAutotuneCalibrantSelection(false);
                append("Quad Calibration did not successfully complete.");
                throw autotuneError();
            }
            sResult = "Quad Calibration completed successfully.";
            trace.TR_PRINT("Quad Calibration completed successfully - saving autotune file");
            SaveTuneFile("Autotune.tun");
            abortButton(false);
        }
        if (start <= QuadAutotuneStart::QuadAMU) {
            const bool optimised = m_quadTuneSteps.optimizeQuadAMU
                                       ? m_quadTuneSteps.optimizeQuadAMU()
                                       : OptimizeQuadAMU();
            if (!optimised) {
                trace.TR_PRINT("QuadAMU tune failed");
                PostStatusLine(std::string(kQuadLineBreak) + "QuadAMU failed");
                append("QuadAMU failed");
                throw autotuneError();
            }
            trace.TR_PRINT("QuadAMU tune succeeded - saving autotune file");
            SaveTuneFile("Autotune.tun");
        }
        if (start <= QuadAutotuneStart::Lens2) {
            PostStatusLine("Optimizing Lens2RF ...");
            if (!lens2(true)) {
                PostStatusLine("Lens2RF automatization failed.");
                append("Lens2 RF tuning did not successfully complete.");
                trace.TR_PRINT("Lens2RF tune FAILED");
                EnsureProperPostAutotuneCalibrantSelection(false);
                throw autotuneError();
            }
            trace.TR_PRINT("Lens2RF tune succeeded - saving autotune file");
            PostStatusLine("Lens2RF Phase: " + CStr(lens2Results.lens2RFPhase));
            massLines(lens2Results.lens2RFValues);
            WriteLens2RFSetpointsToDrive(lens2Results, true);
            SaveTuneFile("Autotune.tun");

            PostStatusLine("Optimizing Lens2DC ...");
            tuneCheck(required(m_TunePrefs)
                          .WriteTunePreference(Bstr("HaveLens2RFTableOnWhileTuningLens2DC"),
                                               Bstr("Yes")));
            if (!lens2(false)) {
                PostStatusLine("Lens2DC automatization failed.");
                append("Lens2 DC tuning did not successfully complete.");
                trace.TR_PRINT("Lens2DC tune FAILED");
                EnsureProperPostAutotuneCalibrantSelection(false);
                throw autotuneError();
            }
            trace.TR_PRINT("Lens2DC completed successfully - saving autotune file");
            massLines(lens2Results.lens2DCValues);
            WriteLens2RFSetpointsToDrive(lens2Results, false);
            SaveTuneFile("Autotune.tun");
            EnableLens2Tables(true);
            m_dLens2RFTableEnableBeforeQuadTune = 1.0;
            m_dLens2DCTableEnableBeforeQuadTune = 1.0;
            append("Lens 2 RF tuning completed successfully.");
        }

        PostStatusLine(std::string(kQuadLineBreak) + "Performing final Quad Calibration...");
        abortButton(true);
        writeSetpoint(sp::ePeakWidth, Variant(int16_t{kPeakWidthWide}));
        bool normal = false;
        const bool calibrated = calibrate(normal);
        abortButton(false);
        if (calibrated) {
            trace.TR_PRINT("Final Quad Cal successful - saving autotune file");
            PostStatusLine(std::string(kQuadLineBreak) + "Final Quad Calibration Complete");
            return;
        }
        trace.TR_PRINT("Final Quad Cal FAILED!");
        PostStatusLine(std::string(kQuadLineBreak) + "Final Quad Calibration Failed");
        EnsureProperPostAutotuneCalibrantSelection(false);
        append(std::string("Final Quad Calibration failed. ") + kQuadLineBreak + kQuadLineBreak +
               "Quad Autotune did not successfully complete.");
        throw autotuneError();
    } catch (const VbError& error) {
        const VbError kept = error;
        try {
            EnsureProperPostAutotuneCalibrantSelection(false);
        } catch (const VbError&) {
        }
        trace.TR_PRINT("PerformRequestedQuadTune error[" + std::to_string(kept.number()) +
                       "]: " + kept.description());
        throw kept;
    }
}
