// UserControl1: the acquisition method editor control of Kindrelle as a
// widget-free model. It owns the form's control models, the control state,
// the pages (EditorPages), the driver binding with its notifier, and shares
// the module-wide state of its user-interface thread (EditorThreadState)
// with every other editor of that thread. The framework's host reaches it
// through the four host interfaces; the view and the tests through the public
// members below, which raise VbError. It is called only on the thread that
// created it; driver notifications from other threads arrive posted to that
// thread's executor (clsDDNotifier).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BrolNotify.h"
#include "comObject.h"
#include "editorHost.h"
#include "form.h"
#include "gridModel.h"
#include "menu.h"
#include "shell/EditorPages.h"
#include "shell/EditorThreadState.h"
#include "shell/clsDDNotifier.h"
#include "shell/editorControls.h"
#include "tables/tableMenu.h"
#include "timer.h"
#include "trace.h"

// Identity of the control and its type library.
inline constexpr CLSID CLSID_UserControl1 = makeGuid("{6630c4d1-1b74-47df-b062-7defdbb17e71}");
inline constexpr GUID LIBID_RIVE_zoredaro = makeGuid("{4cb2bbdd-efde-4195-83ff-4f0c0791563e}");
inline constexpr IID IID__UserControl1 = makeGuid("{554ba80f-baf3-45db-b90e-4495044676f1}");
inline constexpr IID DIID___UserControl1 = makeGuid("{c937b153-1a9a-4d09-92c1-85e566b9fbca}");
inline constexpr int32_t kDispIdOnKeyPress = 1;

enum DivertValveIDs : int32_t {
    DivertValveID_Waste = 0,
    DivertValveID_MS = 1,
};

// The chord of modifier states (a mouse event's shift bits, controls.h) that
// shows and hides the "Developer" tab: all three held.
inline constexpr int16_t kDeveloperChord = kShiftMask | kCtrlMask | kAltMask;

inline constexpr int32_t kDeveloperTab = 6;
inline constexpr int32_t kGeneralTab = 1;
inline constexpr int kGridRefreshIntervalMs = 500;
// The save operation of the driver and the component it is addressed to.
inline constexpr int32_t ACQO_SaveSetpoints = 5;
inline constexpr const char* kSaveComponent = "R4801A";

// The table kinds of the editor's grids, and their recordsets.
enum TableKinds : int32_t {
    TableKind_StaticExclusion = 0,
    TableKind_TargetCE = 2,
    TableKind_AutoCE = 3,
    TableKind_ReferenceMass = 6,
    TableKind_AutoPreferred = 8,
    TableKind_Targeted = 9,
    TableKind_AutoFixedCE = 10,
    TableKind_TargetFixedCE = 11,
    TableKind_AutoSlopeOffset = 12,
    TableKind_TargetSlopeOffset = 13,
};

class UserControl1 : public ComObjectRoot,
                     public IQvlTskDeviceSetpointUI,
                     public ISharedToolbarButton,
                     public ISharedMenu,
                     public IQvlTskContext {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlTskDeviceSetpointUI>,
                                     ComInterface<IDispatch, IQvlTskDeviceSetpointUI>,
                                     ComInterface<ISharedToolbarButton>, ComInterface<ISharedMenu>,
                                     ComInterface<IQvlTskContext>>;

    // Makes the page set of a control (before its start-up runs; the pages
    // may keep the control but must not touch its form yet).
    using PagesFactory = std::function<std::shared_ptr<EditorPages>(UserControl1&)>;

    // Creation runs the start-up; null pages: the page set that does nothing.
    explicit UserControl1(std::shared_ptr<EditorPages> pages = {});
    // The same with the page set the factory makes for this control.
    explicit UserControl1(const PagesFactory& makePages);
    ~UserControl1() override;

    // ---- life cycle
    void UserControl_Terminate(); // once; the destructor runs it when the host did not
    void UserControl_KeyPress(int16_t& key);
    // The event OnKeyPress (Key by reference): handlers may change or clear the key.
    std::vector<std::function<void(int16_t& key)>> OnKeyPress;

    // ---- public members of _UserControl1, in their order
    double GetSheathGasTempLimit(double& sGasFlow);
    void IQvlTskDeviceSetpointUI_Activate(bool bActivate);
    void IQvlTskDeviceSetpointUI_ApplyDirty(bool value);
    bool IQvlTskDeviceSetpointUI_ApplyDirty();
    int32_t IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId();
    void IQvlTskDeviceSetpointUI_Init();
    bool IQvlTskDeviceSetpointUI_IsConsistent();
    void IQvlTskDeviceSetpointUI_NotifyLockedRunState(bool bLockedRunState);
    void IQvlTskDeviceSetpointUI_NotifyRunState(bool bRunState);
    void UpdateAllUI();
    void WriteAllUItoDD();
    void IQvlTskDeviceSetpointUI_ReadFromSPIMOToUI(IBrolDataAccess* pICDA);
    void IQvlTskDeviceSetpointUI_SaveDirty(bool value);
    bool IQvlTskDeviceSetpointUI_SaveDirty();
    void IQvlTskDeviceSetpointUI_SetDeviceDriver(IBrolInstrumentComponent* pICIC);
    void SetZIDADeviceDriver();
    void IQvlTskDeviceSetpointUI_WriteUISPToSPIMO(IBrolDataAccess* pICDA);
    // Answers the driver's save result (0 on success).
    int32_t SaveSetPointIMO(IBrolDataAccess* pICDA);
    void AddTimeSegment(bool& bInserting);
    void DeleteTimeSegment();
    void AddScanSegment(bool& bInserting);
    void DeleteScanSegment();

    // ---- operations the pages use
    void MethodEditPrivilege(bool bCanEdit);
    void DisableEnableControls(bool bIsRunning);
    void DisableFieldsThatNeedToBeDisabledInOffline();
    void InitAllUILabels();
    void InitCalibration();
    // A new recordset of the kind (null for a kind that names no table); marks the method changed.
    std::shared_ptr<Recordset> GetRecordSet(int32_t kind);

    // ---- form events
    void SSActiveTabs1_TabClick(int32_t index);
    void SSActiveTabsAuto_TabClick(int32_t index);
    void SSActiveTabsTargeted_TabClick(int32_t index);
    void StatusLabel_MouseUp(const std::string& label, int16_t shift);
    void StatusFrame_MouseUp(const std::string& frame, int16_t shift);
    // The time-segment grid's selection handlers.
    void SSUltraGrid_TimeSegments_BeforeSelectChange(bool& cancel);
    void SSUltraGrid_TimeSegments_AfterSelectChange();
    void m_DDNotifier_DeviceDriverNotificationOfChange(const std::string& location,
                                                       const Variant& value);
    void GridRefreshTimer_Timer();

    // ---- IQvlTskDeviceSetpointUI
    HRESULT Init() override;
    HRESULT GetCurrentHelpTopicId(int32_t* topic) override;
    HRESULT Activate(VARIANT_BOOL activate) override;
    HRESULT IsConsistent(VARIANT_BOOL* consistent) override;
    HRESULT get_ApplyDirty(VARIANT_BOOL* dirty) override;
    HRESULT put_ApplyDirty(VARIANT_BOOL dirty) override;
    HRESULT get_SaveDirty(VARIANT_BOOL* dirty) override;
    HRESULT put_SaveDirty(VARIANT_BOOL dirty) override;
    HRESULT ReadFromSPIMOToUI(IBrolDataAccess* method) override;
    HRESULT WriteUISPToSPIMO(IBrolDataAccess* method) override;
    HRESULT SetDeviceDriver(IBrolInstrumentComponent* drv) override;
    HRESULT NotifyRunState(VARIANT_BOOL running) override;
    HRESULT NotifyLockedRunState(VARIANT_BOOL locked) override;
    // ---- ISharedToolbarButton, ISharedMenu
    HRESULT SelectEditButton(int32_t button) override;
    HRESULT UpdateEditMenu(Variant* states) override;
    HRESULT SelectEditMenu(int32_t item) override;
    // ---- IQvlTskContext
    HRESULT IsReadyToSwitch(IQvlTskContextInfo* next, VARIANT_BOOL* ready, Bstr* reason) override;
    HRESULT SetContext(IQvlTskContextInfo* context) override;
    HRESULT PreSetContext(IQvlTskContextInfo* next) override;

    // ---- the control's state (Data model of the control)
    EditorThreadState& shared() { return *state_; }
    EditorPages& pages() { return *pages_; }
    // The form's control models (editorControls.h names them); the shell
    // sets and reads them and handles their events, a view shows them.
    Form form{"UserControl1"};
    // Redraws the grids and shows a pending grid message every 500 ms.
    std::unique_ptr<ITimer> GridRefreshTimer;
    bool m_bRunning = false;
    bool bCanEditMethod = true;
    bool m_bOfflineMethodEditor = false;
    bool m_bReadingMethod = false;
    bool m_bTerminating = false;
    bool m_bInstrumentStateChanged = false;
    bool m_bIonSourceChanged = false;
    int16_t m_enumIonSourceType = 0;
    bool m_bPolarityScanOption = false;
    bool m_bIonFunnelOption = false;
    bool m_bDDNotificationInProgress = false;
    // The segment-edit flags, each set while its edit runs.
    bool m_bAddingTimeSegment = false;
    bool m_bDeletingTimeSegment = false;
    bool m_bAddingScanSegment = false;
    bool m_bDeletingScanSegment = false;
    std::string m_strGridErrorMessage;
    ComPtr<IBrolDataAccess> m_QvlTof;
    ComPtr<IBrolInstrumentComponent> m_pInstrumentComponent;
    ComPtr<clsDDNotifier> m_DDNotifier;
    std::string m_LastTextFileFolder;
    double m_dAutoDefDeltaMass = 0.0; // ppm
    double m_dAutoDefDeltaRT = 0.0;   // min
    double m_dTargetDefDeltaRT = 0.0; // min
    int32_t m_lTargetDefCharge = 0;
    int16_t m_iTargetDefIsoWidthIndex = 0;
    std::vector<std::string> m_ChromKeys;

  private:
    void buildForm();
    void UserControl_Initialize();
    // Whether a row's "Time (min)" cell of the time-segment grid is painted invalid.
    bool timeCellInvalid(int32_t row) const;
    std::string typeString();
    // Runs a procedure's body under its trace entry; an error is traced in
    // the common form and raised again.
    template <class Body>
    auto procedure(const char* name, Body body);
    void showError(const VbError& error);
    void bindDriverInterfaces(IUnknown* driver);
    void releaseDriver();
    bool segmentEditRunning() const;
    void handleCurrentTimeSegment(const Variant& value);
    void handleParameterChange(const std::string& rest, const Variant& value);
    void handleActualChange(const std::string& rest, const Variant& value);
    void applyActionList(IQvlTskContextInfo& context, const TraceObj& trace);

    std::shared_ptr<EditorThreadState> state_;
    std::shared_ptr<EditorPages> pages_;
    ScopedConnection timerConnection_;
    bool terminated_ = false;

    // ---- grid tables (tableMenu.cpp): the table menu and its commands on
    // the active table, the grids' key handlers, default rows, the pages'
    // after-edit checks, and the table text (tableText.h) with the control's
    // clipboard, file dialog and last text-file folder.
  public:
    // The kind of the grid whose table menu was opened last (0 until then).
    int32_t m_ActiveTableType = 0;
    Menu mnuTableGeneral{tableMenu::name, tableMenu::caption};
    // Runs the events already queued for this thread without waiting for
    // one; the grids' KeyDown handler calls it first. Unset: the queue
    // executor bound to this thread, if any, is pumped.
    std::function<void()> ProcessPendingEvents;

    void PopupTableMenu(int32_t kind);
    bool getActiveTableAndTitle(GridModel*& grid, std::string& title);
    // A new stored row with the defaults of the active kind.
    void addDefaultRow(Recordset& recordset);
    void postEditAction();
    void mnuTableAdd_Click();
    void mnuTableDel_Click();
    void mnuTableClear_Click();
    void mnuTableCopy_Click();
    void mnuTablePaste_Click();
    void mnuTableImport_Click();
    void mnuTableExport_Click();
    // The grids' KeyPress and KeyDown handlers (Delete and Ctrl+X delete
    // from the grid the key was pressed in, by its table kind).
    void keyPress_UltraGridTable(int16_t key, const std::string& title);
    void keydown_UltraGridTable(int& keyCode, int shift, GridModel& grid, const std::string& title);
    void copyTableToClipboard(const GridModel* grid, bool selectedRowsOnly,
                              const std::string& delimiter, const std::string& title);
    bool clipboardHasText();
    void pasteFromClipboard(GridModel* grid, const std::string& title);
    // Rows added to the grid's recordset with the defaults of the grid's own kind.
    int pasteFromString(GridModel* grid, const std::string& text, const std::string& title);
    bool LoadSaveTextFile(bool open, std::string& text);

  private:
    // Builds the table menu and connects the grids' mouse and key events.
    void buildTables();
    DefaultRowTexts defaultRowTexts() const;
    void addTableDefaultRow(Recordset& recordset, int32_t kind);
    void markMethodChanged();
    // The Delete command and the after-edit check on the table of a kind.
    void deleteTableRows(int32_t kind);
    void afterEditCheck(int32_t kind);
};
