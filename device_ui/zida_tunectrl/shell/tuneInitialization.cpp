// The tune user interface's initialisation: its steps in their fixed order,
// each under the control's error prompt (OK goes on with the next step, and
// a failed test runs the statements it guards), and the routines it calls
// that other procedures call again: the Autotune page's preference check
// boxes, the autotune kinds of the instrument mode, the fast polarity
// switching's settling time, the Instrument State tab and the quadrupole
// autotune frame of the connected instrument.
#include "zida_tunecntrl.h"

#include "SystemInfo.h"
#include "classRegistry.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

constexpr int32_t kInitLens2RFEnable = 89;
constexpr int32_t kInitMultimodeSource = 110;
constexpr int32_t kInitPeakWidth = 115;
constexpr int32_t kInitTuneSprayChamType = 117;
constexpr int32_t kInitSettlingTime = 163;
constexpr const char* kTuneFileNoticeLocation = "REG[ACTUAL].OBJ[1].NDR[TUNEFILENOTICE]";
constexpr int32_t kTuneFileNoticeKind = 4; // a notice: status window and box
constexpr int16_t kInitSprayChamType = 21;
constexpr int32_t kInitPolarityScanOption = 9;
constexpr int32_t kInitFourGhzOption = 4;
constexpr int32_t kInitRunStateReady = 2;
constexpr int32_t kInitVortalineSource = 9;
constexpr int32_t kInitVented = 4;
constexpr const char* kInitRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";
constexpr const char* kInitEngineeringModel = "R4807A";

bool initSupportsOption(zida_tunecntrl& panel, int32_t option) {
    Variant name;
    tuneCheck(required(panel.m_Globals).get_MSOptionDecoder(option, &name));
    bool supported = false;
    tuneCheck(panel.m_Globals->CurrentConfigurationSupportsThisMSOption(Bstr(must(CStr(name))),
                                                                        &supported));
    return supported;
}

std::string initPreference(zida_tunecntrl& panel, const std::string& name, bool reRead) {
    Bstr value;
    tuneCheck(required(panel.m_TunePrefs).GetTunePreference(Bstr(name), reRead, &value));
    return value.str();
}

bool initPreferenceIsYes(zida_tunecntrl& panel, const std::string& name, bool reRead) {
    return initPreference(panel, name, reRead) == "Yes";
}

std::string initModelString(zida_tunecntrl& panel) {
    Bstr model;
    tuneCheck(required(panel.m_Globals).GetInstrumentModelString(&model));
    return model.str();
}

Variant initActualValue(zida_tunecntrl& panel, int16_t index) {
    ComPtr<IQvlMSActuals> actuals;
    tuneCheck(required(panel.m_Globals).get_IActuals(actuals.put()));
    Variant value;
    tuneCheck(required(actuals).ActualValue(index, &value));
    return value;
}

ComPtr<IMSControl> initControl(zida_tunecntrl& panel) {
    ComPtr<IMSControl> control;
    tuneCheck(required(panel.m_Globals).get_IControl(control.put()));
    required(control);
    return control;
}

void initSetChecked(zida_tunecntrl& panel, const char* name, bool checked) {
    panel.form.get<CheckBox>(name).setValue(checked ? CheckValue::Checked : CheckValue::Unchecked);
}

void initSetVisible(zida_tunecntrl& panel, const std::string& name, bool visible) {
    panel.form.get<Control>(name).setVisible(visible);
}

} // namespace

void zida_tunecntrl::InitializeTuneUI() {
    TraceObj trace;
    trace.TR_ENTRY(1, "InitializeTuneUI");
    m_bUIInitialized = false;
    // 1.
    m_bMultiAutotuneInProgress = false;
    m_bInTuneContext = false;
    m_SpecCtlResizeState = 0;
    m_LastMTConverterField = 0;
    m_bCalibrationInProgress = false;
    // 2-4.
    resumeNext([&] {
        m_bEnableTuneUIDuringAutotune =
            initPreferenceIsYes(*this, "EnableTuneUIDuringAutotune", true);
    });
    resumeNext([&] { logSetpointLine("    Initializing UI"); });
    m_bAutotuneDone = true;
    // 5. The help viewer's file and the background's topic.
    resumeNext([&] {
        std::string helpFile;
        vbCheck(systemInfoItem(kSystemInfoHelpFile, &helpFile));
        trace.TR_PRINT("Help File = " + helpFile);
        HtmlHelpControl1.setProperty(kHelpDispidFile, Variant(Bstr(helpFile)));
        HtmlHelpControl1.setProperty(kHelpDispidTopic, Variant(kDefaultHelpTopic));
    });
    // 6. The tune library's setter takes long, short and double setpoints
    // only; this driver holds the lens 2 RF enable as a boolean, which it
    // refused at every initialisation with an error box. A setpoint of
    // another type is written through the setpoint interface in its own type.
    resumeNext([&] {
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        Variant held;
        tuneCheck(required(setpoints).get_SetpointValue(kInitLens2RFEnable, 0, 0, &held));
        if (held.vt() == VT_BOOL) {
            writeSetpoint(kInitLens2RFEnable, Variant::fromBool(true));
            return;
        }
        if (held.vt() == VT_I2 || held.vt() == VT_UI1) {
            writeSetpoint(kInitLens2RFEnable, Variant::fromInt(held.vt(), 1));
            return;
        }
        double taken = 0.0;
        tuneCheck(required(m_TuneLibFunctions)
                      .SetMSSetpointValueByIdx(kInitLens2RFEnable, 1.0, 0.0, 0.0f, false, &taken));
    });
    // 7-8.
    resumeNext([&] { InitializeSSUltraGrid_CalMassList(); });
    resumeNext([&] { ArrangeCellFieldsForIBC(); });
    resumeNext([&] { ArrangeOptics2FieldsForHVSlits(); });
    // 9.
    resumeNext([&] {
        ComboBox& mmi = form.get<ComboBox>("SelectMMI");
        for (const char* item : {"ESI", "APCI", "MIXED"})
            mmi.addItem(item);
        trace.TR_PRINT("1");
    });
    // 10-11.
    m_bShowExtendedCoefficients = false;
    resumeNext([&] { UpdateCalStdExtView(); });
    zeroTOFEnergyOffset();
    resumeNext([&] { form.get<TextBox>("txtTOFEnergyOffSet").setText("0"); });
    // 12. The notification buffer, connected to the dispatcher.
    resumeNext([&] {
        connectDDNotifier();
        trace.TR_PRINT("All pointers initialized; about to initialize UI...");
    });
    // 13-16.
    resumeNext([&] { LoadFastPolaritySwitchingDelayFromTuneXML(); });
    resumeNext([&] { PopulateSourceComboFromXML(); });
    resumeNext([&] {
        ComboBox& width = form.get<ComboBox>("cmbSelectPeakWidth");
        for (const char* item : {"Narrow", "Medium", "Wide"})
            width.addItem(item);
        trace.TR_PRINT("3");
    });
    resumeNext([&] {
        ComboBox& switching = form.get<ComboBox>("cmbInstrumentStateValue(3)");
        switching.addItem("Enabled");
        switching.addItem("Disabled");
        switching.setText("Disabled");
    });
    // 17. The fast polarity switching row.
    {
        bool shown = true;
        resumeNextIf([&] { return shown = initSupportsOption(*this, kInitPolarityScanOption); },
                     [&] { shown = true; });
        resumeNext([&] {
            for (const char* name : {"lblInstrumentStateName(3)", "cmbInstrumentStateValue(3)",
                                     "chkTOFTunePolarity(2)"})
                initSetVisible(*this, name, shown);
        });
    }
    // 18-19.
    resumeNextIf(
        [&] {
            bool flightTube160 = false;
            tuneCheck(required(m_Globals).ThisIsA160cmFlightTube(&flightTube160));
            return flightTube160;
        },
        [&] {
            resumeNext([&] {
                initSetVisible(*this, "optAdv4GHzInstrumentState(3)", false);
                form.get<Control>("optSamplingRate(1)").setEnabled(false);
            });
        });
    resumeNextIf([&] { return initModelString(*this) == kInitEngineeringModel; },
                 [&] { resumeNext([&] { initSetVisible(*this, "cmdAutoIndexSlicer", true); }); });
    // 20-22.
    m_bInstrumentStateUIReady = true;
    resumeNext([&] { UpdateInstrumentStateUIFromDriver(); });
    resumeNext([&] { SetIonSource(must(CLng(initActualValue(*this, kInitSprayChamType)))); });
    resumeNext([&] {
        form.get<ComboBox>("SelectMMI")
            .setListIndex(must(CInt(readSetpoint(kInitMultimodeSource))));
    });
    resumeNextIf([&] { return form.get<Control>("SelectMMI").visible(); },
                 [&] { resumeNext([&] { SelectMMI_Change(); }); });
    // 23-24.
    resumeNext([&] { InitAllLabels(); });
    resumeNext([&] { InitCalibration(); });
    resumeNext([&] {
        trace.TR_PRINT("Initializing TuneSpecControl");
        ComPtr<IUnknown> service;
        tuneCheck(required(m_Globals).GetSignalBufferService(service.put()));
        tuneCheck(required(ZIDATuneSpecCtl).Init(service.get()));
    });
    resumeNext([&] { SetTuneSpectrumDisplayMode(0); });
    // 25-26. The default calibrant mass list's path.
    std::string massListPath;
    resumeNext([&] {
        std::string tuneFolder;
        vbCheck(systemInfoItem(kSystemInfoTuneFolder, &tuneFolder));
        trace.TR_PRINT("strTuneFolder = " + tuneFolder);
        Bstr name;
        tuneCheck(required(m_Globals).GetStringConstant(Bstr("DEFAULT_CAL_MASS_LIST_FILE"), &name));
        massListPath = tuneFolder + "MassLists\\" + name.str() + ".xml";
    });
    resumeNext([&] { vbCheck(createInstance(CLSID_CalMassList, m_CalMassList)); });
    // 27. Vent and Pump Down by the control state.
    {
        bool vented = true;
        resumeNextIf(
            [&] {
                MSControlStates state = ControlStates_Undetermined;
                tuneCheck(initControl(*this)->get_ControlState(&state));
                return vented = state == kInitVented;
            },
            [&] { vented = true; });
        resumeNext([&] {
            trace.TR_PRINT(vented ? "ControlState = Vented" : "ControlState = Not Vented");
            form.get<Control>("cmdPumpDown").setEnabled(vented);
            setEnabledUnlessLocked(form.get<Control>("cmdVent"), !vented);
        });
    }
    // 28-31.
    resumeNext([&] { LoadMassListFile(massListPath); });
    resumeNext([&] {
        Bstr type;
        tuneCheck(required(m_TuneLibFunctions)
                      .GetMassListTypeFromSourceTypeString(
                          Bstr(form.get<ComboBox>("SelectSourceType").text()), &type));
        LoadMassList(type.str(), GetPolarityStr());
    });
    resumeNext([&] { InitProfileMassListCombos(); });
    resumeNext([&] {
        const int16_t width = must(CInt(readSetpoint(kInitPeakWidth)));
        selectPeakWidth(width < 0 ? 0 : width);
    });
    // 32. The profile's lists.
    resumeNext([&] {
        ComboBox& averages = form.get<ComboBox>("cmbProfileAverages");
        for (const char* item : {"1", "2", "4"})
            averages.addItem(item);
        averages.setListIndex(0);
        ComboBox& transients = form.get<ComboBox>("cmbProfileTransients");
        transients.clear();
        for (const char* item : {"1000", "2000", "5000", "10000", "20000", "50000"})
            transients.addItem(item);
        transients.setListIndex(2);
        ComboBox& steps = form.get<ComboBox>("cmbProfileNumSteps");
        steps.clear();
        for (const char* item : {"10", "20", "30", "40", "50", "100", "200"})
            steps.addItem(item);
        steps.setListIndex(1);
    });
    // 33. The fields as the driver holds them.
    resumeNextIf(
        [&] {
            ::ViewContext view = ViewContext_Acquisition;
            tuneCheck(initControl(*this)->get_ViewContext(&view));
            return view == ViewContext_Tune ||
                   initPreference(*this, "RunTuneUIInTellurbeckApp", true) == "No";
        },
        [&] { resumeNext([&] { UpdateAllUI(); }); });
    // 34.
    m_bQuadCalibrationWarningShown = false;
    m_bOKToSwitchContext = true;
    m_CurrentMainTabKey = 0;
    m_CurrentSubTabKey = 0;
    // 35. The calibrant bottle: enabled at READY only.
    {
        int16_t runState = 0;
        resumeNext([&] {
            ComPtr<IBrolDataAccess> cda;
            tuneCheck(required(m_Globals).get_ICDA(cda.put()));
            Variant value;
            tuneCheck(required(cda).Get(Bstr(kInitRunStateLocation), 0, &value));
            runState = must(CInt(value));
        });
        resumeNext([&] {
            OptionGroup& bottles = form.getOptionGroup("optCalibSelection");
            const bool ready = runState == kInitRunStateReady;
            if (!ready)
                bottles.option(0).setValue(true);
            for (int16_t i = 0; i < 3; ++i)
                setEnabledUnlessLocked(bottles.option(i), ready);
        });
    }
    // 36-37.
    resumeNext([&] { InitializeInstrumentStateTabForConnectedInstrument(); });
    resumeNext([&] { InitializeAutotuneButtonsForConnectedInstrument(); });
    resumeNextIf([&] { return initPreferenceIsYes(*this, "ProcessNDRActualsUpdates", true); },
                 [&] { m_bProcessNDRActualsUpdates = true; });
    // 38-42.
    resumeNext([&] { initSetVisible(*this, "chkDisableAbImmuneCalibration", false); });
    resumeNextIf(
        [&] { return initModelString(*this) == kInitEngineeringModel; },
        [&] { resumeNext([&] { initSetVisible(*this, "chkDisableAbImmuneCalibration", true); }); });
    resumeNext([&] { InitializeAutotunePreferenceCheckboxes(); });
    resumeNext([&] { EnableAutotuneButtonsForInstrumentState(); });
    resumeNext([&] { EnableTuneUI(true); });
    resumeNext([&] { InitSetpointTextFieldVisibility(); });
    // 43. The R && D frame in place of the instrument-mode frames.
    resumeNextIf([&] { return initPreferenceIsYes(*this, "RnDInstrumentStateEnable", true); },
                 [&] {
                     resumeNext([&] {
                         initSetVisible(*this, "fraRAndDUI", true);
                         initSetVisible(*this, "fraInstStateUI_Basic", false);
                         initSetVisible(*this, "FraInstStateUI_Advanced", false);
                     });
                 });
    // 44. The engineering tab.
    {
        bool engineering = true;
        resumeNextIf(
            [&] {
                return engineering =
                           must(CDbl(initPreference(*this, "RnDPluginEnable", true))) == 1.0;
            },
            [&] { engineering = true; });
        resumeNext([&] {
            form.get<TabStrip>("SSActiveTabs1").setTabVisible(7, engineering);
            if (engineering)
                BackDoorAccessEnable(true);
        });
    }
    // 45-46.
    resumeNext([&] { m_LastIonSource = must(CLng(initActualValue(*this, kInitSprayChamType))); });
    m_SourceInitializedPolarities = "Both";
    m_bUIInitialized = true;
    // What the driver found damaged of the tune files when it started.
    resumeNext([&] { ShowDriversTuneFileNotice(); });
}

// The driver's notice of a damaged tune file and of what it loaded in its
// place (empty when the tune file loaded as it was): a notice in the
// status window with its box, so that the user knows the tune is not theirs.
void zida_tunecntrl::ShowDriversTuneFileNotice() {
    TraceObj trace;
    trace.TR_ENTRY(4, "ShowDriversTuneFileNotice");
    ComPtr<IBrolDataAccess> cda;
    tuneCheck(required(m_Globals).get_ICDA(cda.put()));
    Variant notice;
    if (!cda || FAILED(cda->Get(Bstr(kTuneFileNoticeLocation), 0, &notice)) ||
        notice.vt() != VT_BSTR || notice.bstrVal().str().empty())
        return;
    std::string text = notice.bstrVal().str();
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\r\n");
    trace.TR_PRINT(text);
    PostStatusMessage(text, kTuneFileNoticeKind, instrumentType() + " Tune File");
}

void zida_tunecntrl::LoadFastPolaritySwitchingDelayFromTuneXML() {
    TraceObj trace;
    trace.TR_ENTRY(9, "LoadFastPolaritySwitchingDelayFromTuneXML");
    ComPtr<IQvlMSSetpoints> setpoints;
    tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
    Variant settling;
    tuneCheck(required(setpoints).SetpointDefaultValue(kInitSettlingTime, &settling));
    writeSetpoint(kInitSettlingTime, settling);
}

void zida_tunecntrl::InitializeInstrumentStateTabForConnectedInstrument() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InitializeInstrumentStateTabForConnectedInstrument");
    if (!initSupportsOption(*this, kInitFourGhzOption))
        return;
    for (const char* name :
         {"lblInstrumentStateName(1)", "optSamplingRate(3)", "optSamplingRate(2)",
          "optSamplingRate(1)", "chkPeakPicking", "lblInstrumentStateName(4)",
          "lblInstrumentStateName(5)", "FraInstStateUI_Advanced"})
        initSetVisible(*this, name, true);
}

void zida_tunecntrl::InitializeAutotuneButtonsForConnectedInstrument() {
    TraceObj trace;
    trace.TR_ENTRY(1, "InitializeAutotuneButtonsForConnectedInstrument");
    bool qtof = false;
    tuneCheck(required(m_Globals).ThisIsAQTOF(&qtof));
    initSetVisible(*this, "FraQuadAutotunes", qtof);
}

void zida_tunecntrl::InitializeAutotunePreferenceCheckboxes() {
    TraceObj trace;
    trace.TR_ENTRY(9, "InitializeAutotunePreferenceCheckboxes");
    bool branded = false;
    tuneCheck(required(m_Globals).ShouldEnableVortalineTechnology(&branded));
    const bool vortaline =
        must(CLng(readSetpoint(kInitTuneSprayChamType))) == kInitVortalineSource && branded;
    initSetChecked(*this, "chkAdjustAbundancesEnable",
                   vortaline ? initPreferenceIsYes(*this, "AAAEnable_WithVRQ", true)
                             : initPreferenceIsYes(*this, "AAAEnable_WithoutVRQ", false));
    Bstr quickOnly;
    tuneCheck(m_Globals->GetQuickCalibOnlyXMLFlagName(&quickOnly));
    initSetChecked(*this, "chkDisableAbImmuneCalibration",
                   initPreferenceIsYes(*this, quickOnly.str(), false));
    const std::pair<const char*, const char*> plain[] = {
        {"chkCalibrateBeforeCheckTOFTune", "CalibrateWhenDoingACheckTOFTune"},
        {"chkEnableAutotuneForAllSources", "EnableAutotuneForAllSources"},
        {"chkEnableAutotuneForAllInstrumentModes", "EnableAutotuneForAllInstrumentModes"},
        {"chkHideAutotuneUI", "AutotuneUI_CollapseToMinimalInterface"},
        {"chkWarnNonDefaultMassList", "ManualCalibration_WarnIfCalibratingWithoutDefaultMassList"}};
    for (const auto& [box, name] : plain)
        initSetChecked(*this, box, initPreferenceIsYes(*this, name, false));
    const bool swap = TuneSourceIsAVortalineESI() && branded;
    initSetChecked(*this, "chkPauseForCalibrantSwap",
                   initPreferenceIsYes(*this,
                                       swap ? "PauseBetweenAutotunes_WithVRQ"
                                            : "PauseBetweenAutotunes_WithoutVRQ",
                                       false));
    double minimum = 0.0;
    double maximum = 0.0;
    tuneCheck(
        required(m_TuneParams)
            .GetAutotuneLimitValue(Bstr("Calibration"), Bstr("AIC_TargetMinAb"), false, &minimum));
    tuneCheck(m_TuneParams->GetAutotuneLimitValue(Bstr("Calibration"), Bstr("AIC_TargetMaxAb"),
                                                  false, &maximum));
    form.get<TextBox>("txtAbImmuneDeltaAb").setText(CStr((maximum - minimum) / 2.0));
    form.get<TextBox>("txtAbImmuneTargetAb").setText(CStr((minimum + maximum) / 2.0));
}
