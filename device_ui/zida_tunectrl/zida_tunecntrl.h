// zida_tunecntrl: the tune panel as a widget-free model. It owns the form's
// control models (built from the form description, tuneForm.h), the member
// objects of the tuning side's libraries, the driver-notification buffer and
// the member flags that every procedure of the panel shares; the spectrum
// display is reached through _ZIDATuneSpecCtl. The host reaches it through
// _zida_tunecntrl and IQvlTskContext, the view and the tests through the
// public procedures below, which raise VbError.
//
// The procedures live in files by topic: the shell and shared routines
// (tuneShell.cpp), the error prompt and its helpers (tunePrompt.cpp), the
// host interfaces (tuneHost.cpp), the user-interface initialisation
// (tuneInitialization.cpp), the notification dispatch (notificationDispatch.cpp),
// the setpoint field map's transfers (setpointTransfers.cpp), Apply
// (applyAndWriteAll.cpp), the Instrument State tab (instrumentStateControls.cpp),
// the readouts and coefficients (actualReadbacks.cpp, calibrationDisplay.cpp),
// the equilibration countdown (frmWaitForFastPolaritySwitching.h), and what
// the setpoint and autotune pages offer the shell (setpointServices.cpp,
// autotuneServices.cpp), the calibration page (calibrationMassList.cpp,
// calibrationCoefficients.cpp, calibrationRun.cpp, calibrationReport.cpp), and the
// quadrupole tune module's place (quadTuneServices.cpp, the module itself in
// quadTune/).
//
// One thread, the host's user-interface thread; no locks. Long operations
// pump that thread's queue (tuneMessageQueue.h); the member flags keep
// re-entered handlers from acting. Traces under the module "vavode_tune".
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Brannock.h"
#include "Corriban.h"
#include "Marrowick.h"
#include "Ombrevil.h"
#include "QvlMSParameterInterfaces.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "autotuneLaunch/autotuneLaunch.h"
#include "autotuneLaunch/quadTuneSequenceSteps.h"
#include "comObject.h"
#include "comPtr.h"
#include "connectionPoint.h"
#include "editorHost.h"
#include "fileDialog.h"
#include "form.h"
#include "gridModel.h"
#include "helpViewer.h"
#include "hollisarBinding.h"
#include "manualTune/setpointFieldFamilies.h"
#include "notifications/frmDDNotificationTimer.h"
#include "quistrelBinding.h"
#include "reports/tuneReportNeeds.h"
#include "setpoints/setpointFieldMap.h"
#include "textStream.h"
#include "timer.h"
#include "tuneErrors.h"
#include "tuneTime.h"

class frmCalibrationReport;
class ZIDATuneReports;
struct typeLens2TuneResult;

// Dispatch ids of the help viewer's two properties the panel sets.
inline constexpr int32_t kHelpDispidFile = kHelpViewerDispidFile;
inline constexpr int32_t kHelpDispidTopic = kHelpViewerDispidTopic;
inline constexpr int32_t kDefaultHelpTopic = 56820;

// The help viewer HtmlHelpControl1: the panel only sets its help file and
// topic, late-bound by dispatch id.
using HtmlHelpViewer = HelpViewer;

class QuadTune;
class QuadTuneHost;
class QuadTuneActions;
struct ProfileParams;

// What the engineering tools take from the calibration and autotune pages:
// the calibration masses of the mass list's check (none when the list is
// not valid; the check has told the user) and the wait for the instrument.
struct EngineeringNeeds {
    std::function<std::optional<std::vector<double>>()> calibrationMasses;
    std::function<bool()> instrumentReady;
};

class zida_tunecntrl : public ComObjectRoot,
                       public _zida_tunecntrl,
                       public IQvlTskContext,
                       public Izida_tunecntrlWindow {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_zida_tunecntrl>, ComInterface<IDispatch, _zida_tunecntrl>,
                      ComInterface<IQvlTskContext>, ComInterface<Izida_tunecntrlWindow>>;
    static ComModule& comModule();

    // Builds the form and creates the spectrum display control (through the
    // class registry; without it every call to it fails into the prompts).
    // The creation sequence is UserControl_Initialize, which create() runs.
    zida_tunecntrl();
    ~zida_tunecntrl() override;

    // Creates the control and runs its creation sequence: the error that
    // the user chose not to ignore fails the creation with its HRESULT.
    static HRESULT create(ComPtr<zida_tunecntrl>& control);

    // ---- _zida_tunecntrl, in slot order
    HRESULT InstrumentIsReadyToRunAutotune(bool* ready) override;
    HRESULT InputSPArrayIsValid(int32_t* SetpointIndex, Bstr* newValue, int16_t* ArrayIndex,
                                bool* valid) override;
    HRESULT IQvlTskDeviceSetpointUI_Activate(bool bActivate) override;
    HRESULT put_IQvlTskDeviceSetpointUI_ApplyDirty(bool* dirty) override;
    HRESULT get_IQvlTskDeviceSetpointUI_ApplyDirty(bool* dirty) override;
    HRESULT IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId(int32_t* topic) override;
    HRESULT IQvlTskDeviceSetpointUI_Init() override;
    HRESULT IQvlTskDeviceSetpointUI_IsConsistent(bool* consistent) override;
    HRESULT IQvlTskDeviceSetpointUI_NotifyLockedRunState(bool bLockedRunState) override;
    HRESULT IQvlTskDeviceSetpointUI_NotifyRunState(bool bRunState) override;
    HRESULT IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI(IBrolDataAccess** pICDA) override;
    HRESULT put_IQvlTskDeviceSetpointUI_SaveDirty(bool* dirty) override;
    HRESULT get_IQvlTskDeviceSetpointUI_SaveDirty(bool* dirty) override;
    HRESULT IQvlTskDeviceSetpointUI_SetDeviceDriver(
        IBrolInstrumentComponent** pIBrolInstrumentComponent) override;
    HRESULT UserWantsToIgnoreError(bool* ignore) override;
    HRESULT IQvlTskDeviceSetpointUI_WriteUISPToSPIMO(IBrolDataAccess** pICDA) override;
    HRESULT ValueEnteredInGUIIsValid(int32_t* SetpointIndex, Bstr* newValue, bool* valid) override;
    HRESULT DisplaySetpointLimitError(int32_t* SetpointIndex) override;
    HRESULT SendNewSetpointValueIfValueIsValid(int32_t* SetpointIndex, Bstr* newValue) override;
    HRESULT InitializeSourceParameterAndCellGasSetpointValues() override;
    HRESULT
    DumpRawRampDataToFile(OPTIMIZE_PARAMETERS* RampParams,
                          std::vector<std::string>* InternalNamesOfParametersUserHasRequestedToRamp,
                          std::vector<OPTIMUM_POINT_LIST>* OptimumPointList,
                          RampArray2D<OPTIMUM_POINT_LIST>* arrOptimumPointList_RawData,
                          ComPtr<ITextStream>* LogFile) override;

    // ---- IQvlTskContext (the switch into and out of "Tune")
    HRESULT IsReadyToSwitch(IQvlTskContextInfo* next, VARIANT_BOOL* ready, Bstr* reason) override;
    HRESULT SetContext(IQvlTskContextInfo* context) override;
    HRESULT PreSetContext(IQvlTskContextInfo* next) override;

    // ---- Izida_tunecntrlWindow
    HRESULT GetWindow(void** widget) override;
    // The view that shows the form: kept until after the control's release.
    void attachWindow(std::shared_ptr<void> owner, void* widget);

    // ---- the host's context switch, the tabs and the help topic (tuneHost.cpp)
    void ResetEnergyOffets();
    void SSActiveTabs1_BeforeTabClick(int16_t newTab, bool& cancel);
    void SSActiveTabs2_BeforeTabClick(int16_t newTab, bool& cancel);
    void SetCurrentHelpTopicId();
    // The topic the tabs select: the main tab's, on Manual Tune the sub-tab's.
    int32_t currentHelpTopic() const;
    void ISharedMenu_SelectEditMenu(int32_t enumSubMenu);
    Variant ISharedMenu_UpdateEditMenu();
    void ISharedToolbarButton_SelectEditButton(int32_t enumButton);
    void StatusTimer_Timer();
    std::unique_ptr<ITimer> StatusTimer;
    // "error[N] in NAME(): TEXT" to the tune error log only.
    void logHandlerError(const std::string& procedure, const VbError& error);

    // ---- the hidden panels and the engineering access (hiddenPanels.cpp)
    void lblBackdoorAccess_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    void BackDoorAccessEnable(bool visible);
    void fraInstStateUI_Basic_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    void FraInstStateUI_Advanced_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    void fraRAndDUI_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    void fraDetector_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    void fraTOFSPs_MouseUp(int16_t Button, int16_t Shift, float X, float Y);
    void lblOptics2Name_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void lblCellName_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void lblOptics1Name_Click(int16_t Index);
    void lblOptics2Name_Click(int16_t Index);
    void fraSourceParameters_Click();
    void frmCalMassList_Click();

    // ---- the engineering tools (engineeringTools.cpp)
    void chkToggleConnectiontoDD_Click();
    void cmdAdjAcqRateForProfiling_Click();
    void cmdAutoIndexSlicer_Click();
    void cmdBinarySearchViaFW_Click();
    void cmdDisableLowMassCalib_Click();
    void DisableLowMassCalib();
    void cmdEnableLowMassCalib_Click();
    void cmdMeasureGain_Click();
    void cmdOpenInstrConnection_Click();
    void cmdCloseInstrConnection_Click();
    void cmdRunAICSearch_Click();
    void cmdLoadQuistrel_Click();
    void cmdUnloadQuistrel_Click();
    // A new notification buffer connected to the dispatcher (the old one
    // dropped first); m_bConnectedToDD set.
    void connectDDNotifier();
    EngineeringNeeds m_engineeringNeeds;
    // The low-mass calibration's restore values; nothing saves them.
    double m_SavedFunnelHPRFVoltage = 0.0;
    double m_SavedFunnelLPRFVoltage = 0.0;
    double m_SavedTuneFragmentor = 0.0;
    double m_SavedHexdV = 0.0;
    bool m_bLowMassCalibValuesSaved = false;

    // ---- life cycle (the container's handlers)
    void UserControl_Initialize();
    void UserControl_Show();
    void UserControl_Resize();
    void UserControl_Terminate();

    // ---- shared routines
    std::string GetTuneUIMsgBoxTitle();
    void NotYetImplemented(const std::string& feature);
    std::string GetPolarityStr();
    bool UserWantsToIgnoreError();
    bool UserWantsToIgnoreError_NotDuringInit(bool bDuringInit);
    void Picture1_Click();

    // A step of a procedure that traps errors: an error it raises asks the
    // prompt; OK goes on with the caller's next statement, Cancel raises the
    // same error to the procedure's caller.
    template <class Step>
    void resumeNext(Step&& step, bool duringInit = true);
    // A condition whose test traps errors: the body runs when the test
    // holds, or when the test failed and the user chose OK.
    template <class Test, class Body>
    void resumeNextIf(Test&& test, Body&& body, bool duringInit = true);
    // The report of handlers that do not prompt: "error[N] in NAME(): TEXT"
    // to the tune error log and in a warning box.
    void reportHandlerError(const std::string& procedure, const VbError& error);
    // The error being handled, as the prompt shows it (none: number 0).
    const std::optional<VbError>& pendingError() const { return m_Err; }

    // ---- user-interface initialisation and the notification buffer
    void InitializeTuneUI();
    void InitializeAutotunePreferenceCheckboxes();
    void LoadFastPolaritySwitchingDelayFromTuneXML();
    void ShowDriversTuneFileNotice();
    void InitializeInstrumentStateTabForConnectedInstrument();
    void InitializeAutotuneButtonsForConnectedInstrument();
    // Drops the notification buffer: its subscription ends and what it
    // queued is never raised.
    void releaseDDNotifier();

    // ---- notification dispatch and the whole-panel refresh (notificationDispatch.cpp)
    void m_DDNotifier_DeviceDriverNotificationOfChange(int32_t dwCookie,
                                                       const std::string& location,
                                                       const std::string& format,
                                                       const Variant& Value);
    void UpdateAllUI();
    void UpdateMSControlState();
    void UpdateVentAndPumpDownButtonStates(const std::optional<Variant>& state = std::nullopt);
    void UpdateCalibrantDeliverySystemGUI(const std::optional<Variant>& selection = std::nullopt);
    bool UpdateDivertValveGUI(const std::optional<Variant>& state = std::nullopt);
    void UpdatePolaritySetpointValueInUI();
    // ---- the TOF sub-tab's range and rate transfers (tofTransfers.cpp)
    bool NewMinAndMaxRanges_IsValid();
    void WriteNewMinAndMaxRangesToDriver();
    void UpdateMinAndMaxRangeInGUIFromDriver();
    void UpdateNumberOfTransientsPerSpectrum();
    void UpdateUIAcquisitionRateAndTimeFromNumTrans(int32_t transients);

    // ---- the readouts of the actuals (actualReadbacks.cpp) and the
    // calibration coefficients (calibrationDisplay.cpp)
    void UpdateAllActuals(double index, const Variant& value);
    void UpdateCalibrationCoefficients();
    // Always empty; a missing calculator ends it quietly.
    Variant UpdateCalibrationCoefficientsWithTheseCoefficients(IQvlTskMTCalc* calculator);

    // ---- Apply and the write-all with the equilibration countdown
    // (applyAndWriteAll.cpp)
    void cmdApply_Click();
    void WriteAllUItoDD();
    void WriteMSControlState();
    void OnApplyEquilibrateForRunningFastPolaritySwitchingIfNeeded(bool bWasFPS,
                                                                   int16_t oldMassRange);
    void DuringAutotuneEquilibrateForRunningFastPolaritySwitchingIfNeeded(bool bWasFPS);

    // ---- vacuum, calibrant bottle and divert valve (vacuumAndCalibrant.cpp)
    void cmdPumpDown_Click();
    void cmdVent_Click();
    void optCalibSelection_Click(int16_t index);
    void optDivertValveValue_Click(int16_t index);
    void chkIgnoreCalibB_Click();

    // ---- status lines, the error report and the compliance lock-down
    // (statusAndCompliance.cpp)
    void PostStatusMessage(const std::string& strMessage, int32_t lMessageKind,
                           const std::string& strTitle);
    void ReportError(int32_t lErrNumber, const std::string& strDescription, bool bShowMessage,
                     bool bTrace, bool bShowErrorDialog);
    void ComplianceMode_LockDownTuneUI();
    // Enables or disables the control, except that while compliance is
    // active a control the lock-down disabled is not enabled again (traced);
    // answers whether the state was applied.
    bool setEnabledUnlessLocked(Control& control, bool enabled);

    // ---- the Instrument State tab (instrumentStateControls.cpp)
    void UpdateUIAndUIStateVariablesForInstrumentState(int32_t index, double value);
    void UpdateInstrumentModeOptions();
    void ShowOneGHzStateOn160cmFlightTube();
    void UpdateRAndDInstrumentStateControls();
    void InitializeMassRangeList();
    void UpdateInstrumentStateUIFromDriver();
    void WriteInstrumentStateToDriver();
    void WarnOfInstrumentStateChange();
    void cmbInstrumentStateValue_Click(int16_t index);
    void cmbInstrumentStateValue_KeyUp(int16_t index, int16_t KeyCode, int16_t Shift);
    void optAdv4GHzInstrumentState_Click(int16_t index);
    void optSlicerPosition_Click(int16_t index);
    void optSamplingRate_Click(int16_t index);
    void chkPeakPicking_Click();
    void optGainChannelSelect_Click(int16_t index);
    void optIonPolarity_Click(int16_t index);
    void optMS1Mode_Click(int16_t index);

    // ---- the setpoint field map's transfers (setpointTransfers.cpp)
    // By index: the field of that setpoint; an index no row answers (-999)
    // refreshes every field from the driver.
    void UpdateAllSetpoints(double index, const std::optional<Variant>& value = std::nullopt);
    void WriteAllSetpoints();
    bool fieldConditionHolds(FieldCondition condition);

    // A setpoint at the current segments, through the setpoint interface
    // taken afresh (segments read afresh too).
    Variant readSetpoint(int32_t index);
    void writeSetpoint(int32_t index, const Variant& value);
    // The selected source shows (and starts) a vaporizer, a corona.
    bool sourceHasVaporizer();
    bool sourceHasCorona();
    void adjustSheathGasPair(bool temperatureEdited);
    void initializeSourceSetpoints();
    void connectSourceFieldHandlers();
    struct SetpointLabelRow {
        int index;
        int32_t setpoint;
        bool when = true;
        bool unitsOnly = false;
    };
    void setSetpointLabels(const char* names, const char* units,
                           std::initializer_list<SetpointLabelRow> rows);
    // Twips in the field's frame; nameWidth < 0 keeps the label's width.
    struct FieldPlace {
        int nameLeft, nameTop, nameWidth;
        int boxLeft, boxTop;
        int unitsLeft, unitsTop;
    };
    void placeField(const char* names, const char* boxes, const char* units, int index,
                    const FieldPlace& place);
    // Name, box and units (for "Vacuum": name, value and unit) of a page's field.
    void setFieldVisible(const char* page, int index, bool visible);
    // The setpoint log (never raises).
    void logSetpointLine(const std::string& line);

    // ---- what the setpoint pages offer (setpointServices.cpp)
    int32_t GetSelectedIonSource();
    void PopulateSourceComboFromXML();
    void SetIonSource(int32_t sourceCode);
    void SelectSourceType_Change();
    void SelectMMI_Change();
    bool TuneSourceIsAVortalineESI();
    int32_t GetPolaritySpecificCoronaSetpointIndex();
    void InitAllLabels();
    void InitUISourceLabels();
    void InitdiagnosticLabels();
    Variant GetTOFVacuumLabelIndex();
    Variant GetTOFVacuumActualIndex();
    void InitSetpointTextFieldVisibility();
    void ArrangeCellFieldsForIBC();
    void ArrangeOptics2FieldsForHVSlits();

    // ---- the ion source block (sourceFields.cpp) and the pages' labels and
    // layout by instrument (fieldLayout.cpp)
    void AddSourceTypeToCombo(int32_t sourceType);
    int16_t GetTuneSetpointAsInteger(int32_t setpointIndex);
    int16_t GetTuneSprayChamberType();
    bool InstalledSourceIsAVortalineESI();
    void optSelectedGas_Click(int16_t Index);
    // Element `row` of the name, box, units and readback arrays, each where
    // the form has it.
    void SetSourceFieldVisible(int32_t row, bool visible);
    void txtSource_Validate(int16_t Index, bool& Cancel);
    void txtSource_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtSource_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void txtSlitExit_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    // The ion funnel's coupling of gas temperature and drying gas flow; both
    // boxes coloured by the verdict (an error: reported, true, no colour).
    bool IsValidGasTempAndFlow(int16_t index, TextBox& gasTemperature, TextBox& dryingGas);
    void InitOptics1Labels();
    void InitMS1Labels();
    void InitCellLabels();
    void InitOptics2Labels();
    void InitDetectorLabels();
    void SetTuneSpectrumDisplayMode(int32_t mode);
    // Tells the spectrum display the top of the driver's mass range, where
    // its plots of the whole range end their m/z axis.
    void ShowMassRangeOnSpectra();
    bool InputSPArrayIsValid(int32_t SetpointIndex, const std::string& newValue,
                             int16_t ArrayIndex);
    bool InputMinRange_IsValid(int32_t SetpointIndex, const std::string& minText,
                               const std::string& maxText);
    bool InputMaxRange_IsValid(const std::string& maxText, const std::string& minText);
    void ValidateAndStoreQuadAMUInput();
    // The Quad AMU box shows the driver's setpoint 83 now. A server tune's
    // changes reach the box through the notification buffer, one a tick, so
    // when its final status arrives the box may still show one of its ramp's
    // steps; what the panel reads from the box after the tune comes here.
    void showDriverQuadAMU();
    void ValidateAllSetpointFields();
    void UpdateQuadDACSetpointsInGUI();
    void cmbSelectPeakWidth_Change();
    void WriteNumTransientsToDD();
    void UpdateProfileStepSize();
    void InitProfileMassListCombos();
    void ApplyTOFEnergyOffsetEntry(int16_t KeyCode, int16_t Shift, bool bRaiseOnRefusal);
    void txtTOFEnergyOffSet_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    void EnableLens2Tables(bool bForce);
    void UpdateGUIRampParameterValues(int32_t SetpointIndex);
    void lblRampParamName_Change();
    void SaveTuneFile(const std::string& fileName);
    void EnableLowMassCalib();

    // ---- manual tune: the setpoint checks (setpointValidation.cpp). Each
    // reads the driver's descriptors afresh; an error is raised again.
    bool GetSPInputIsValidAndColorTextboxIfInvalid(int32_t SetpointIndex, TextBox& theTextBox,
                                                   const std::string& bShowMessage);
    bool GetSPInputNoSignIsValidAndColorIfInvalid(int32_t SetpointIndex, TextBox& theTextBox,
                                                  const std::string& bShowMessage);
    bool GetSPInputIsValidAndDoNotColorTextboxIfInvalid(int32_t SetpointIndex,
                                                        const std::string& newValue);
    bool ValueEnteredInGUIIsValid(int32_t SetpointIndex, const std::string& newValue);
    void ColorTextboxAndShowRangeIfInvalid(TextBox& theTextBox, int32_t SetpointIndex, bool bValid);
    // The range message of a refused value ("Invalid input for ...").
    void ShowSetpointRangeMessage(int32_t SetpointIndex);
    bool inTuneViewContext();
    // The driver's setpoint interface, asked afresh (error 91 without one).
    ComPtr<IQvlMSSetpoints> setpointInterface();
    bool negativeTunePolarity();
    // A tune preference (reload: the file read again first); raises -904
    // for a missing element.
    std::string tunePreference(const std::string& name, bool reload);

    // ---- manual tune: the setpoint field families (setpointFields.cpp,
    // quadSetpointFields.cpp) and the collision energy (collisionEnergy.cpp)
    void txtFunnelValue_Validate(int16_t Index, bool& Cancel);
    void txtFunnelValue_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtFunnelValue_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void txtOptics1Value_Validate(int16_t Index, bool& Cancel);
    void txtOptics1Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtOptics1Value_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void txtOptics2Value_Validate(int16_t Index, bool& Cancel);
    void txtOptics2Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtOptics2Value_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void txtMS1Value_Validate(int16_t Index, bool& Cancel);
    void txtMS1Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtMS1Value_Click(int16_t Index);
    void txtCellValue_Validate(int16_t Index, bool& Cancel);
    void txtCellValue_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtCellValue_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void txtMS2Value_Validate(int16_t Index, bool& Cancel);
    void txtMS2Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtMS2Value_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void txtDetectorValue_Validate(int16_t Index, bool& Cancel);
    void txtDetectorValue_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtDetectorValue_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void txtSetpointValue_Validate(int16_t Index, bool& Cancel);
    void txtSetpointValue_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    void txtSetpointValue_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void txtCollisionEnergy_Validate(bool& Cancel);
    void txtCollisionEnergy_KeyUp(int16_t KeyCode, int16_t Shift);
    void txtCollisionEnergy_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
    bool NewCollisionEnergyIsValid();
    // The skip rule of every Validate check ("Skipping Validation...").
    bool skipSetpointValidation();
    bool configurationHasIonFunnel();
    bool familyConditionHolds(FamilyCondition condition);

    // ---- manual tune: the ramp parameter and its inputs (rampInputs.cpp)
    // The ramp parameter's name into lblRampParamName, with its change
    // handling when the name changed.
    void setRampParameterName(const std::string& name);
    void txtRampParamFrom_Validate(bool& Cancel);
    void txtRampParamTo_Validate(bool& Cancel);
    void txtRampParamStep_Validate(bool& Cancel);
    void txtSettlingTime_Validate(bool& Cancel);

    // ---- manual tune: the Ramp sub-tab's peak location window width
    // (peakWindowCheck.cpp); Cancel set when the width may not be used
    void txtMassOrTime_Validate(bool& Cancel);
    void connectPeakWindowHandlers();
    // ---- manual tune: the manual ramp through the ramp server (manualRamp.cpp).
    // cmdRamp_Click reports every failure itself; RunManualRamp shows the
    // input messages and raises the rest; ValidateSingleRampRange raises -1
    // for a range or step the setpoint does not allow.
    void cmdRamp_Click(int16_t Index);
    void RunManualRamp(std::vector<double>& masses);
    void ValidateSingleRampRange();
    int32_t findPeakType();
    // The ramp server's completion (result and message are left unchanged);
    // it raises nothing and sets m_bOptimizeNotificationDone last.
    void objRamper_RampDone(int32_t& result, std::string& sErrorMessage);
    // The ramp server's thread ended: a wait still open ends with -1.
    void RampServerEnded();
    // The error of a ramp status: its number, and its text by the status.
    static VbError SetErrObjectInfoBasedOnRampStatus(int32_t status);
    void connectManualRampHandlers();

    // ---- manual tune: the Quad sub-tab's settings (quadTab.cpp)
    void cmbMZ1_Change();
    void cmbMZ2_Change();
    void cmbProfileNumSteps_Change();
    void UpdateIsoWindowSetpointsFromTuneParams();
    // False after the message of the first refused setting; writes the four
    // calibration values of the selected peak width when all passed.
    bool GetProfileParams(ProfileParams& params);
    bool ValidateAllQuadTuneRelatedSetpointFields();
    // False when the limits refuse the value (dropped without a word).
    bool SendNewQuadDACSetpointIfValueIsValid(int32_t SetpointIndex, const std::string& newValue);
    void UpdateQuadDACSetpointValue(int32_t SetpointIndex, const std::string& newValue);
    void chkLens2DCTableEnable_Click();
    void chkLens2RFTableEnable_Click();
    // The peak width selected from code: its change runs once, its errors
    // going to the caller.
    void selectPeakWidth(int index);

    // ---- manual tune: the whole-panel check (wholePanelCheck.cpp) is
    // ValidateAllSetpointFields; the TOF energy offset (tofEnergyOffset.cpp)
    bool ApplyNewTOFEnergyOffset(double offset, bool bReport);
    bool TryApplyOffset(int32_t SetpointIndex, TextBox& member, double offset, bool bKeep,
                        bool bReport);
    // The driver's values have just come into the member boxes (every member,
    // or the one setpoint given): the offset's moves not yet written go onto
    // them again, so that the boxes keep carrying m_TOFEnergyOffsetApplied.
    void keepUnwrittenOffsetMoves(int32_t SetpointIndex = -1);
    // The offset starts again from the members as they are (applied 0).
    void zeroTOFEnergyOffset();
    void txtTOFEnergyOffSet_Validate(bool& Cancel);
    void txtTOFEnergyOffSet_KeyUp(int16_t KeyCode, int16_t Shift);

    // ---- manual tune: the acquisition rate, time and mass range boxes
    // (acquisitionFields.cpp)
    void txtAdvancedMS2Value_Validate(int16_t Index, bool& Cancel);
    void txtAdvancedMS2Value_KeyUp(int16_t Index, int16_t KeyCode, int16_t Shift);
    bool configurationSupportsMSOption(int32_t option);

    // ---- what the autotune pages offer (autotuneServices.cpp)
    void EnableAutotuneTypesForInstrumentMode(bool bEnable);

    // ---- the TOF pane's sequence of autotunes, the repeat passes, the
    // calibration before a tune and the autotunable sources
    // (multipleAutotunes.cpp). A failed sequence hands the error that
    // ended it to `failure`.
    void cmdStartTOFAutotunes_Click();
    bool TOFAutotuneSelectionIsValid();
    bool MultiAutotuneVeneer(std::optional<VbError>& failure);
    void IfRequestedGiveUserOpportunityToSwapCalibrant(bool bPreviousTuneRan);
    void SetFastPolaritySwitchingSelection(bool bEnable);
    void SetTunePolarityAndWait(int16_t polarity);
    void GenerateHiResCheckTuneReportForCorvanePerformanceTracking();
    void cmdRepeatTOFandQuadAutotunes_Click(int16_t Index);
    void CalibrateIfNeededBeforeAutotune(int16_t tuneIndex);
    std::string GetListOfAutotunableSources();
    void EnableAutotuneButtonsForInstrumentState();
    void connectMultipleAutotuneHandlers();
    // The first selected TOF tune type (-1: none).
    int16_t selectedTOFTuneType();
    // One run of a sequence: the launch of that button (or the need's
    // stand-in).
    void launchOneAutotune(int16_t index);
    std::string tunePreferenceText(const char* name, bool reload);
    // A message of kind 0 (error) was posted since the flag was cleared.
    bool m_bErrorPosted = false;

    // ---- the autotune preference boxes and the TOF pane's polarity boxes
    // (autotunePreferences.cpp)
    void chkHideAutotuneUI_Click();
    void chkAdjustAbundancesEnable_Click();
    void chkDisableAbImmuneCalibration_Click();
    void chkCalibrateBeforeCheckTOFTune_Click();
    void chkEnableAutotuneForAllInstrumentModes_Click();
    void chkEnableAutotuneForAllSources_Click();
    void chkPauseForCalibrantSwap_Click();
    void chkTOFTunePolarity_Click(int16_t Index);
    void optTOFTuneType_Click(int16_t Index);
    void ChkOverrideLengthOfTransients_Click();
    void connectAutotunePreferenceHandlers();
    // ---- the abundance adjustment before a calibration (abundanceAdjust.cpp):
    // whether it is wanted now (raises what reading the preference raised),
    // and the run through frmAART; false only when the operator aborted.
    bool bEnableAAA();
    bool AutoAdjustAbundances();
    // A preference box's click: nothing while m_bUIInitialized is clear;
    // else the warning (before), then the keys chosen at the click, in order.
    void writePreferenceBoxKeys(
        const char* handler,
        const std::function<std::vector<std::pair<std::string, std::string>>(bool checked)>& keys,
        const std::function<void(bool checked)>& before = {}, const char* errorTitle = nullptr);

    // ---- the autotune launch, its status events and the panel's disabling
    // (autotuneLaunch.cpp). The two enables answer the bEnable they applied
    // (true when the override keeps the panel enabled).
    void cmdAutotune_Click(int16_t Index);
    void SetAutotuneTypeInfoInPrepForAutotune(int16_t Index, std::string& kind, int32_t& type,
                                              int32_t& reportType);
    bool ShowPreAutotuneMessagesAsAppropriate(int16_t Index);
    bool IfNecessaryShowSetDetGainWarning();
    bool AskUserIfInstrumentStateIsAsIntended();
    void PrepareToRunAutotune(int16_t Index);
    void PrepGUIforAutotune(int16_t Index);
    void m_objAutotune_newAutotuneStatus(int32_t code, const std::string& message);
    // The server's context ended: a launch still waiting ends with -1.
    void AutotuneServerEnded();
    bool EnableTuneUI(bool bEnable);
    bool EnableTuneUIFramesAndTabs(bool bEnable, bool bKeepTabsDisabled);
    // "TriggerError_" + the procedure's name, reloaded: raises the configured error.
    void raiseErrorIfTriggered(const std::string& procedure);
    // Waits in the event loop (no spinning) until the flag is set.
    void pumpMessagesUntil(const bool& flag);

    // ---- the instrument state around an autotune (autotuneInstrumentState.cpp)
    void StorePreAutotuneInstrumentState(const std::string& strContext);
    void RestorePreAutotuneInstrumentState(const std::string& strContext, bool bCalibrate);
    void InitSetpointEnvironmentRequiredForAutotune(int16_t Index);
    void SetCDSState(int16_t bottle, bool unused);
    bool EnsureProperPreAutotuneCalibrantSelection();
    void EnsureProperPostAutotuneCalibrantSelection(bool bForce);
    // tuneEnded: the tune ended well; the archive copy of "Autotune.tun" is
    // made only then (a failed tune saves no tune file to copy).
    void PostAutotuneCleanup(int16_t Index, CheckValue savedAdjustAbundances,
                             bool tuneEnded = true);
    void CallPostAutotuneHook();

    // ---- waiting for the instrument (frmWaitForReady.cpp)
    bool WaitForZidaToBeReady(bool unused = true);

    // ---- the tune history (tuneHistory.cpp)
    void UpdateAndWriteLastTuneInfo(const std::string& tuneKind);
    void ShowCurrentlyTunedMassRange(const std::string& tuneHistory);
    void cmdUpdateTuneInfo_Click();
    void cmdShowExtendedTuneHistory_Click();

    // ---- the calibrant mass list (calibrationMassList.cpp): the grid over a
    // two-field table ("On", "Mass (m/z)"), the lists of the open mass-list
    // file in m_CalMassList, and the queries of the other pages
    GridModel& calMassListGrid();
    // The mass-list key of the ion source selector's text, or of the tune
    // source when the selector shows none.
    std::string CalMassListSourceKey();
    // A new open two-field table, with one row of the given field values.
    std::shared_ptr<Recordset> GetRecordSet(const std::vector<Variant>* values = nullptr);
    void InitializeSSUltraGrid_CalMassList();
    void LoadMassListFile(const std::string& file);
    void LoadMassList(const std::string& massListType, const std::string& polarity);
    void UpdateCalMassListObjList(std::string& source, std::string& polarity);
    bool SaveMassListFile();
    void SetMassListFrameCaption();
    void CheckGridMasses(bool on);
    void UltraGridRowInsert(std::vector<std::string> values);
    bool ValidateMassListTable();
    // Purpose 1 a calibration, 0 a ramp, any other no count rule.
    bool IsMassListValidFor(int32_t purpose, int32_t& count, std::vector<double>& masses);
    double GetLowestMass();
    double GetMidMass();
    double GetHighMass();
    void cmdCalMassList_Click(int16_t index);
    void txtCalMassList_KeyUp(int16_t keyCode);
    void chkWarnNonDefaultMassList_Click();
    void SSUltraGrid1_CalMassList_AfterCellUpdate();
    void SSUltraGrid1_CalMassList_AfterExitEditMode();
    void SSUltraGrid1_CalMassList_KeyDown(int16_t keyCode);
    std::string m_strCalMassListName;
    std::string m_strCalMassListSource;
    std::string m_strCalMassListPolarity;
    bool m_bCalMassListDirty = false;

    // ---- the calibration coefficients (calibrationCoefficients.cpp)
    void LoadDefaultCalibCoefficients();
    void LoadCalibrationCoef();
    void SaveCalibrationCoef();
    void WriteAAndToCoefficientsIfChanged();
    void UpdateCalStdExtView();
    void cmdCalStdExt_Click();
    void cmdCalCoef_Click(int16_t index);
    void txtCalCoef_KeyPress(int16_t index, int16_t& key);
    void txtCalCoef_KeyUp(int16_t index, int16_t keyCode);
    // Sets cancel when the box's entry is refused (it turns light red).
    void txtCalCoef_Validate(int16_t index, bool& cancel);
    // "<-- Convert -->": the converter box typed in last into the other one.
    void cmdMTConvert_Click();
    // The converter box `from` (10, m/z, or 11, µs) converted into the other
    // with the driver's current calibration; an empty or refused box
    // converts nothing. Raises VbError.
    void convertMassTimeBox(int16_t from);
    // The a and t0 texts the boxes were last filled with.
    std::string m_shownCoefficientA;
    std::string m_shownCoefficientT0;

    // ---- the TOF mass calibration run (calibrationRun.cpp)
    void InitCalibration();
    void RunManualCalibration();
    void cmdRunNewCalibration_Click();
    bool CustomMassListIsOkWithUser(const std::vector<double>& masses);
    void SetDefaultScanRate();
    void CheckAbundanceAndWarnIfOverSaturationLimit();
    void StartCalibrationProgressBar(int32_t minutes);
    void StopCalibrationProgressBar();
    void CalibProgressTimer_Timer();
    void CalibrationVisualProgressTimer_Timer();
    void m_CalibratorObj_evtNewStatus(int32_t lStatus, const std::string& strMessage);
    void cmdFindCalibrantPeaks_Click();
    // One call of the calibration library with a fresh calibrator whose
    // status event reaches m_CalibratorObj_evtNewStatus: the new
    // calibration, or null (the averaged times, ns, in `times`).
    ComPtr<IQvlTskMTCalc> callCalibrator(int16_t spectra, const std::vector<double>& masses,
                                         std::vector<double>& times, bool suppressAbImmune,
                                         bool manual, double peakWindow, bool okToFail = false);
    // The calibrator's failure as the error it raises (source "Calibrator
    // Obj"); -1 when it returned nothing without a status event.
    [[noreturn]] void rethrowCalibratorError();
    // The default calibrant list of the tune source and polarity, without
    // the masses the list marks unused (the calibrations before and after a
    // tune, in its report and of the pattern calibrator take these).
    std::vector<double> defaultMassListOfTuneSource();
    // The page's handlers and timers, connected once with the form.
    void connectCalibrationHandlers();
    // The peak window (8) and spectra (9) boxes as a calibration checks them:
    // false, after the message, when one is refused; `windowAccepted` runs
    // between the two checks.
    bool calibrationInputsAreValid(const std::function<void()>& windowAccepted = {});
    // Calibrant bottle B selected when it is not, and the wait for the
    // instrument to be ready again; a cancelled wait raises error 1 "User
    // Cancelled".
    void selectBottleBForCalibration();

    // ---- the abundance-immune calibration series (calibrationSeries.cpp)
    // "Repeat AbImmune Calibs": repetitions of five calibrations, each with
    // its own abundance scalars; it reports its own failures.
    void cmdAcquireAbImmuneCalib_Click();
    void connectCalibrationSeriesHandlers();
    // Whether the last calibrator call raised its status event.
    bool m_bCalibratorReported = false;
    bool m_bVisualProgressRising = false;
    // The decision of the last calibration report of a run.
    bool m_bCalibrationAccepted = false;
    std::unique_ptr<ITimer> CalibProgressTimer;
    std::unique_ptr<ITimer> CalibrationVisualProgressTimer;

    // ---- the calibration report (calibrationReport.cpp): the modal report,
    // its detailed plot, and its PDF document written when it closes
    bool calibrationPlot(const std::string& caption, std::vector<double>& masses,
                         std::vector<double>& times, bool askToAccept, int16_t settingsValue,
                         bool flag, IQvlTskMTCalc* calibration);
    void RemoveZeroTimeEntries(std::vector<double>& masses, std::vector<double>& times);
    void ShowCalibrationInProgress();
    void HideCalibrationInProgress();
    // The closed report as a PDF in a report folder of its own; its path to
    // the status window. Failures are traced and told, never raised.
    void writeCalibrationReportDocument(const frmCalibrationReport& report,
                                        const std::string& decision, const TuneLocalTime& when);
    // The PDF of the last report ("" when none was written).
    std::string m_lastCalibrationReportPdf;

    // ---- the tune reports (tuneReportGeneration.cpp); raise VbError
    void GenerateAndShowTOFTuneReport(const std::string& TuneTypeAsString, int32_t reportType,
                                      const typeLens2TuneResult& lens2Result);
    bool ExportTuneGraphicsAndReferenceThemInReport(ZIDATuneReports& reports);
    void ShowSavedTuneReport();
    // What the reports take from the launch and the calibration pages.
    TuneReportNeeds m_reportNeeds;
    // The tune fragmentor the launch saved (none: the report leaves it).
    std::optional<double> m_PreAutotuneFragmentor;
    std::string m_tuneGraphicFileName;
    // The calibrator's last failure (its evtNewStatus).
    int32_t m_CalibratorStatus = 0;
    std::string m_CalibratorMessage;

    // ---- the quadrupole tune module of this control (quadTuneServices.cpp):
    // made at the first use, with the panel as its host
    QuadTune& quadTune();

    // ---- the quadrupole tunes of the panel. The Quad tab's buttons and
    // their checks (quadTabActions.cpp), the server's Quad AMU and Lens 2
    // tunes (quadServerTunes.cpp), the quad autotune sequence with its
    // warning, preparation, restoration and status log
    // (quadAutotuneSequence.cpp), the launch's quad needs and the source
    // test (quadTuneServices.cpp).
    void cmdProfile_Click();
    void cmdContinuousProfile_Click();
    void cmdCalibrateMassAxis_Click();
    void cmdCalibratePeakWidth_Click();
    void cmdOptimizeQuadAMU_Click();
    // 6 (Yes) or 7 (No); asked once per initialisation of the panel.
    int32_t QuadCalibrationWarning(const std::string& operation);
    void InitQuadTuneWithUISettings(bool bManual);
    bool OptimizeQuadAMU();
    bool runLens2Autotune(typeLens2TuneResult& result, bool bLens2RF);
    void WriteLens2RFSetpointsToDrive(const typeLens2TuneResult& result, bool bLens2RF);
    bool IsAnAutotunableSourceOnTheInstrument();
    void PerformRequestedQuadTune(bool& bInitialTune, bool& bCheckTune,
                                  typeLens2TuneResult& lens2Results, std::string& sResult);
    bool ShowQuadTuneWarning(bool bCheckTune);
    void SetLens2RFForQuadTuning(bool bInitialTune);
    void EnsureInstrumentStateIsAppropriateForQuadTune();
    void RestoreQuadAMUInUIAfterAutotune(bool bIsQuadTune);
    void SaveQuadTuneStatusLog(const std::string& name);
    bool ThisQuadTuneSupportsThisSource(const std::string& polarity,
                                        const std::string& sourceListType);
    void PostStatusLine(const std::string& line);
    // The steps of a quad tune that run the module's calibrations and the
    // server's tunes; each unset one is the real one (tests script them).
    QuadTuneSequenceSteps m_quadTuneSteps;
    double m_dLens2RFTableEnableBeforeQuadTune = 0.0;
    double m_dLens2DCTableEnableBeforeQuadTune = 0.0;
    int16_t m_iPeakWidthBeforeQuadTune = 0;
    // A check quad tune runs (its button is down): every source may be tuned.
    bool m_bQuadCheckTuneRunning = false;
    QuadLens2RFParams m_Lens2RFParams;

    // ---- tune files (tuneFileCommands.cpp): Save, Save As... and Load...
    void cmdFiles_Click(int16_t Index);
    void LoadTuneFileParameters();
    void SaveTuneFileParameters();
    // The one file dialog of both commands; it keeps its settings between uses.
    FileDialogRequest CommonDialog1;

    // ---- the quadrupole tune module as the Quad tab's buttons, the Abort
    // button and the launch call it (quadActions.cpp): the control's own
    // module unless another was set (tests).
    QuadTuneActions& quadTuneActions();
    void setQuadTuneActions(std::shared_ptr<QuadTuneActions> actions);

    // ---- the form and the outside controls on it
    Form form;
    HtmlHelpViewer HtmlHelpControl1;
    ComPtr<_ZIDATuneSpecCtl> ZIDATuneSpecCtl;

    // ---- member objects, in the order of their creation
    ComPtr<_clsTOFGlobals> m_Globals;
    ComPtr<_TuneGlobals> m_TuneLibFunctions;
    ComPtr<_AbortHelper> m_AbortHelper;
    ComPtr<_SpectrumParser> m_SpectrumParser;
    ComPtr<_clsLogFileFunctions> m_LogFileFunctions;
    ComPtr<_clsTunePrefsXML> m_TunePrefs;
    ComPtr<_clsTuneParamsXML> m_TuneParams;
    ComPtr<_clsXMLReaderWriter> m_XMLReaderWriter;
    ComPtr<ITextStream> m_ManualTuneLog;
    std::shared_ptr<frmDDNotificationTimer> m_DDNotifier;
    ComPtr<_CalMassList> m_CalMassList;
    ComPtr<_IAutotune> m_objAutotune;
    ComPtr<IUnknown> m_CalibratorObj;
    ComPtr<_IRamper> objRamper;
    // ---- the manual ramp's state, from its start to its completion
    std::string m_RampParamName;
    std::vector<std::string> m_InternalNamesOfParametersUserHasRequestedToRamp;
    OPTIMIZE_PARAMETERS m_RampParams;
    bool m_bOptimizeNotificationDone = false;
    int32_t m_RampResult = 0;
    std::string m_RampErrorMessage;
    std::vector<OPTIMUM_POINT_LIST> m_OptimumPointList;
    RampArray2D<OPTIMUM_POINT_LIST> m_OptimumPointList_RawData;

    // ---- member flags shared by the pages (16-bit Booleans; see each user)
    bool m_bOKToSwitchContext = false;
    bool m_bUIInitialized = false;
    bool m_bConnectedToDD = false;
    bool m_bInTuneContext = false;
    int16_t m_SpecCtlResizeState = 0;
    bool m_bComplianceModeActive = false;
    ComPtr<IUnknown> m_ComplianceContext;
    bool m_bAutotuneInProgress = false;
    bool m_bMultiAutotuneInProgress = false;
    bool m_bAutotuneDone = false;
    // The launch's status and the error it raises after the wait.
    int32_t m_AutotuneStatus = 0;
    std::string m_AutotuneStatusMessage;
    int32_t m_AutotuneErrorNumber = 0;
    std::string m_AutotuneErrorMessage;
    // What the launch takes from the other pages, and the two saved states.
    AutotuneLaunchNeeds m_launchNeeds;
    PreAutotuneInstrumentState m_AutotuneState;
    PreAutotuneInstrumentState m_MultiAutotuneState;
    bool m_bCalibrationInProgress = false;
    bool m_bEnableTuneUIDuringAutotune = false;
    bool m_bProcessNDRActualsUpdates = false;
    bool m_bInstrumentStateUIReady = false;
    bool m_bInstrumentStateEventsEnabled = false;
    bool m_bShowExtendedCoefficients = false;
    bool m_bQuadCalibrationWarningShown = false;
    int32_t m_LastIonSource = 0;
    std::string m_SourceInitializedPolarities;
    int16_t m_CurrentMainTabKey = 0;
    int16_t m_CurrentSubTabKey = 0;
    double m_TOFEnergyOffsetApplied = 0.0;
    // By member setpoint, how far the offset moved its box since the panel
    // last wrote that setpoint: a refresh from the driver would otherwise
    // drop a move that Apply has not written yet while the applied offset
    // stays, and Apply would then write the members unmoved.
    std::map<int32_t, double> m_unwrittenOffsetMoves;
    int16_t m_LastMTConverterField = 0;
    // The coefficient fields a and t0 were typed into since the last write.
    bool CalCoeffDirty = false;
    // Inside the dispatcher; inside it in the tune view.
    bool m_bInDDNotificationHandler = false;
    bool m_bUpdatingUIFromDDNotification = false;
    // The fast-polarity-switching setpoint (162) the refresh-all last acted on.
    bool m_bLastTunePolaritySwitch = false;
    // The chosen instrument state, held until Apply writes it.
    int32_t m_SamplingRate = 0;
    bool m_bHighResEnabled = false;
    int32_t m_GainChannelSelect = 0;
    double m_SlicerPosition = 0.0;
    // The spray chamber type (actual 21) the readouts last saw.
    int16_t m_LastSprayChamberType = 0;
    // The Quad AMU texts kept for the "Total Ion" and the isolating MS1 modes.
    std::string m_strQuadAMUTotalIon;
    std::string m_strQuadAMUIsolation;

  private:
    // The context switch's parts (tuneHost.cpp).
    bool confirmationIsAsked();
    bool userConfirmsInstrumentState();
    bool complianceModeIsActive(IQvlTskContextInfo& context);
    void enterTuneContext();
    void leaveTuneContext();
    void connectContextHandlers();
    // The hidden panels' gestures and the engineering tools' handlers.
    void connectEngineeringHandlers();
    void connectEngineeringTools();
    void presetGroupRamp(const std::string& group);
    double searchAbundanceDown(int32_t setpoint, double mz, double target, double dmz,
                               double minimum, double maximum, double resolution);
    // The outside libraries, bound at their first call; raise 53 for a
    // missing library, 453 for a missing entry.
    const QuistrelFunctions& quistrelFunctions();
    MeasureTOFDetectorGainFunction gainMeasurement();
    std::shared_ptr<QuistrelBinding> m_Quistrel;
    std::shared_ptr<HollisarBinding> m_Hollisar;

    // The status connection of m_objAutotune; dropped with the server.
    void connectAutotuneStatus();
    // The autotune buttons' and tune-history buttons' handlers.
    void connectAutotuneHandlers();
    void releaseAutotune();
    ComPtr<IConnectionPoint> m_autotunePoint;
    uint32_t m_autotuneCookie = 0;
    ComPtr<IUnknown> m_autotuneSink;
    // The request of Vent or Pump Down and the wait for the state it starts
    // (or one the instrument reaches after it, read before the next poll).
    void requestVacuumState(int32_t request, std::initializer_list<int32_t> awaited,
                            const std::string& waitTrace);
    bool m_bVacuumRequestPending = false;
    // The controls the lock-down disabled.
    std::set<const Control*> m_ComplianceLocked;
    // The setpoint fields' handlers (setpointFields.cpp).
    void connectSetpointFieldHandlers();
    void validateFamilyField(FieldFamilyId id, int16_t Index, bool& Cancel);
    void keyUpFamilyField(FieldFamilyId id, int16_t Index, int16_t KeyCode);
    void chooseFamilyFieldForRamp(FieldFamilyId id, int16_t Index);
    FieldCheck familyCheckOf(const FamilyElement& element);
    int32_t familyRampChoiceOf(const FamilyElement& element);
    bool validatePeakWidthElement(int32_t SetpointIndex, TextBox& box);
    void validateProfileWindow(TextBox& box);
    double profileWindowLimit(const char* name);
    // The setpoint checks' shared parts (setpointValidation.cpp).
    bool noSignVerdict(int32_t SetpointIndex, const std::string& text);
    void markVerdict(TextBox& box, int32_t SetpointIndex, bool valid, bool showMessage);
    // The ramp inputs' shared parts (rampInputs.cpp).
    bool rampInputCheckApplies(bool& Cancel);
    std::string RampStartStopRangeText();
    bool rampLimitIsValid(int32_t SetpointIndex, TextBox& box);
    void keepStepAMultipleOfTheResolution(const std::string& caption, double step, TextBox& box);
    // The Quad sub-tab, offset and acquisition boxes' shared parts.
    void connectQuadTabHandlers();
    void connectTOFEnergyOffsetHandlers();
    void connectAcquisitionFieldHandlers();
    bool profileWindowIsValid(const std::string& text);
    bool quadCalibrationBoxesAreValid();
    bool offsetMemberTakesPart(int condition);
    void writeCheckState(int32_t SetpointIndex, const CheckBox& box);
    bool m_bSelectingPeakWidthFromCode = false;
    // The handlers of the form's controls, connected once with the form.
    void connectFormHandlers();
    // The Quad tab's buttons and the launch's quad needs, set once with the form.
    void connectQuadTuneHandlers();
    // A switch setpoint (a Boolean in the driver) as 0 or 1, and written so.
    double readSwitchSetpoint(int32_t index);
    void writeSwitchSetpoint(int32_t index, double value);
    // The source check of the Quad tab's operations (a refusal is told).
    bool quadOperationSourceIsSupported();
    void runQuadManualCalibration(const std::string& operation, bool massAxis);
    // The autotune server of this call: made when none is held (`made`).
    void ensureAutotuneServer(bool& made);
    // The coefficient fields and the three labels from a calculator
    // (settingsFirst: both records read before anything is shown).
    void showCalibration(IQvlTskMTCalc& calculator, bool settingsFirst);
    // The instrument type ("Q-TOF", "TOF"), "" when it cannot be asked.
    std::string instrumentType();
    void handlePendingAsPrompt(const VbError& error, bool duringInit);
    void refreshAllSetpoints();

    // The tune files' parts.
    void connectTuneFileHandlers();
    // The module the Quad tab reaches (quadTuneActions()).
    std::shared_ptr<QuadTuneActions> quadActions_;
    // The ramp server's connection of the current ramp (manualRamp.cpp).
    void connectRamper();
    void releaseRamper();
    void writeManualRampLog();
    int32_t pointsToSmooth();
    void dumpRampLog(const OPTIMIZE_PARAMETERS& params,
                     const std::vector<OPTIMUM_POINT_LIST>& optimum,
                     const RampArray2D<OPTIMUM_POINT_LIST>& raw, int32_t points,
                     const std::function<void(const std::string&)>& line);
    void applyRampOptimum();
    ComPtr<IConnectionPoint> m_ramperPoint;
    ComPtr<IConnectionPoint> m_ramperServerPoint;
    uint32_t m_ramperCookie = 0;
    uint32_t m_ramperServerCookie = 0;
    ComPtr<IUnknown> m_ramperSink;
    // Between the ramp's start and its completion (or the server's end).
    bool m_bRampWaiting = false;
    // The autotune server's notice that its context ended.
    ComPtr<IConnectionPoint> m_autotuneServerPoint;
    uint32_t m_autotuneServerCookie = 0;

    std::optional<VbError> m_Err;
    std::shared_ptr<QuadTuneHost> quadTuneHost_;
    std::shared_ptr<QuadTune> quadTune_;
    ScopedConnection dispatch_; // the buffer's deliveries to the dispatcher
    std::shared_ptr<void> window_;
    void* widget_ = nullptr;
};

const ClassInfo& tuneControlClassInfo();

// The message of a failed TOF calibration (run or series) for its error.
std::string calibrationErrorText(int32_t number, const std::string& description);
// What the TOF calibration run and series share: the calibrator's purpose,
// the page's spectra-to-average box, the error of an operator's abort, and
// the slice of a settling pause between two looks at the abort flag.
inline constexpr int32_t kTofCalibrationPurpose = 1;
inline constexpr int16_t kCalibrationSpectraBox = 9;
inline constexpr int32_t kCalibrationUserAborted = 1;
inline constexpr uint32_t kCalibrationPauseSliceMs = 1000;
// The name of the TOF Mass Calibration page's box `index` (the coefficients,
// the converter's, the peak window's, the spectra to average).
inline std::string calCoefBoxName(int index) {
    return "txtCalCoef(" + std::to_string(index) + ")";
}

// The error a member of the other libraries raised through its HRESULT.
inline void tuneCheck(HRESULT hr) {
    vbCheck(hr);
}

// A step whose error ends only that step, unreported: the clean-up after a
// failed autotune goes on whatever one of its steps raises.
template <class Step>
void ignoringVbErrors(Step&& step) {
    try {
        step();
    } catch (const VbError&) {
    }
}

// The same for the calibration run and series, whose steps may also raise a
// missing form control or array element.
template <class Step>
void ignoringErrors(Step&& step) {
    try {
        step();
    } catch (const VbError&) {
    } catch (const std::out_of_range&) {
    }
}

template <class Step>
void zida_tunecntrl::resumeNext(Step&& step, bool duringInit) {
    try {
        step();
    } catch (const VbError& error) {
        handlePendingAsPrompt(error, duringInit);
    } catch (const std::bad_alloc&) {
        handlePendingAsPrompt(VbError(7, "Out of memory"), duringInit);
    }
}

template <class Test, class Body>
void zida_tunecntrl::resumeNextIf(Test&& test, Body&& body, bool duringInit) {
    bool holds = false;
    try {
        holds = test();
    } catch (const VbError& error) {
        handlePendingAsPrompt(error, duringInit);
        holds = true; // OK: the guarded statements run as if the test had passed
    } catch (const std::bad_alloc&) {
        handlePendingAsPrompt(VbError(7, "Out of memory"), duringInit);
        holds = true;
    }
    if (holds)
        body();
}
