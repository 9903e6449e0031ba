// The framework's side of a method-editing session, without widgets: it
// starts the driver as an offline method editor (operation 0 without a
// signal buffer service), registers it with the instrument manager's engine
// under the instrument's device id, creates the editor control UserControl1
// and binds the driver to it, and then follows the framework's order:
//   open: a new method object loads the file (LoadMethod), the driver takes
//         it (operation 3), the editor shows it (ReadFromSPIMOToUI);
//   save: the editor checks its pages (IsConsistent) and writes them into a
//         new method object through the driver (WriteUISPToSPIMO), which
//         then writes the file (SaveMethod);
//   context switch: both controls (the editor and, when it came up, the
//         tune panel) are asked IsReadyToSwitch, then get PreSetContext and
//         SetContext with a context of the host's: its name, its action list
//         (both contexts grant "MEP.ENABLEMSSPUI", Tune also the tune
//         actions of the settings) and, with compliance on, a compliance
//         object. The control of the context left switches first. The tune
//         context shows the tune setpoints (the driver's view context 1, set
//         by the panel, by the session without one); the acquisition
//         context's SetContext puts the driver back to 0.
//   exit: both controls are asked IsReadyToSwitch without a next context,
//         then get SetContext without one.
// The driver is the session's own offline one, or one the caller brought
// online and registered (driverHost.h); the tune panel comes from the
// class registry with its window when the process has a Qt application.
// The host window (methodEditorWindow.h) and the tests drive it. One thread:
// the one that created it, which must have an executor bound (the driver's
// notifications reach the editor through it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Marrowick.h"
#include "comPtr.h"
#include "editorHost.h"
#include "shell/UserControl1.h"

class DeviceRegistration;

inline constexpr const char* kAcquisitionContext = "Acquisition";
inline constexpr const char* kTuneContext = "Tune";
inline constexpr const char* kMethodEditRight = "MEP.ENABLEMSSPUI";

// What the host's contexts grant.
struct HostContextSettings {
    bool compliance = false; // the contexts carry a compliance object
    std::vector<std::string> tuneActions = {"TUNEP.ENABLETUNING"};
    bool tunePanel = false; // the Tune context runs the tune panel
};

// The tune actions of a comma-separated list (blanks around names dropped).
std::vector<std::string> parseTuneActions(const std::string& list);

class MethodEditorSession {
  public:
    // Starts the driver and the editor (null pages: the editor's own page
    // set); started() tells whether both came up. An online driver given
    // is used as it is (already initialised and registered).
    explicit MethodEditorSession(std::shared_ptr<EditorPages> pages = {},
                                 ComPtr<IUnknown> onlineDriver = {},
                                 HostContextSettings settings = {});
    ~MethodEditorSession();
    MethodEditorSession(const MethodEditorSession&) = delete;
    MethodEditorSession& operator=(const MethodEditorSession&) = delete;

    bool started() const { return editor_ != nullptr && driver_ != nullptr; }
    // What went wrong in the last failed step, for the user.
    const std::string& lastError() const { return lastError_; }
    UserControl1& editor() const { return *editor_; }
    IUnknown* driver() const { return driver_.get(); }
    const std::string& deviceId() const { return deviceId_; }

    // File.
    bool newMethod();
    bool open(const std::string& path);
    // False when the pages are not consistent (nothing is written) or the
    // driver or the file refused; the file and the changed mark stay then.
    bool save(const std::string& path);
    const std::string& file() const { return file_; }
    // Where the file dialogs open: the folder of the method being edited,
    // for a new method the folder of the file last opened or saved (empty
    // before any: the working folder).
    std::string dialogFolder() const;
    // The editor's save-dirty flag.
    bool changed() const;
    // "Method Editor - NAME" with " *" while changed; NAME is the file's
    // name, "Untitled" for a new method.
    std::string title() const;

    // Context: false (with the reason in lastError) when a control is not
    // ready to switch.
    bool switchContext(const std::string& name);
    // The application's exit: false (with the reason) when a control refuses.
    bool exitContexts();
    // The tune panel's window (a QWidget), null without the panel.
    void* tunePanelWindow() const;
    bool hasTunePanel() const { return static_cast<bool>(panelContext_); }
    // The tune panel's object, null without the panel.
    IUnknown* tunePanel() const { return panel_.get(); }
    const std::string& tunePanelError() const { return tunePanelError_; }
    const std::string& context() const { return context_; }
    // The driver's view context (0 acquisition, 1 tune), -1 when unknown.
    int viewContext() const;

  private:
    bool fail(const std::string& what, HRESULT hr);
    bool takeMethod(IQvlMSSp& method);
    bool startOffline();
    bool showDriversMethod();
    void startTunePanel();
    std::vector<std::string> actionsOf(const std::string& context) const;

    ComPtr<IUnknown> driver_;
    ComPtr<IBrolInstrumentComponent> component_;
    ComPtr<IMSControl> control_;
    std::unique_ptr<DeviceRegistration> registration_;
    ComPtr<UserControl1> editor_;
    std::string deviceId_;
    std::string file_;
    std::string lastFolder_;
    std::string context_ = kAcquisitionContext;
    std::string lastError_;
    HostContextSettings settings_;
    ComPtr<IUnknown> panel_;
    ComPtr<IQvlTskContext> panelContext_;
    std::string tunePanelError_;
    bool exited_ = false;
    bool online_ = false;
};

// A new method object of the method and setpoint object's class.
ComPtr<IQvlMSSp> newMethodObject();
