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
//   context switch: IsReadyToSwitch, PreSetContext, SetContext with the
//         context's action list (both contexts grant "MEP.ENABLEMSSPUI"); the
//         tune context shows the tune setpoints (the driver's view context 1),
//         the acquisition context's SetContext puts the driver back to 0.
// The host window (methodEditorWindow.h) and the tests drive it. One thread:
// the one that created it, which must have an executor bound (the driver's
// notifications reach the editor through it).
#pragma once

#include <memory>
#include <string>

#include "Marrowick.h"
#include "UserControl1.h"
#include "comPtr.h"

class DeviceRegistration;

inline constexpr const char* kAcquisitionContext = "Acquisition";
inline constexpr const char* kTuneContext = "Tune";
inline constexpr const char* kMethodEditRight = "MEP.ENABLEMSSPUI";

class MethodEditorSession {
  public:
    // Starts the driver and the editor (null pages: the editor's own page
    // set); started() tells whether both came up.
    explicit MethodEditorSession(std::shared_ptr<EditorPages> pages = {});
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
    // The editor's save-dirty flag.
    bool changed() const;
    // "Method Editor - NAME" with " *" while changed; NAME is the file's
    // name, "Untitled" for a new method.
    std::string title() const;

    // Context: false (with the reason in lastError) when the editor is not
    // ready to switch.
    bool switchContext(const std::string& name);
    const std::string& context() const { return context_; }
    // The driver's view context (0 acquisition, 1 tune), -1 when unknown.
    int viewContext() const;

  private:
    bool fail(const std::string& what, HRESULT hr);
    bool takeMethod(IQvlMSSp& method);

    ComPtr<IUnknown> driver_;
    ComPtr<IBrolInstrumentComponent> component_;
    ComPtr<IMSControl> control_;
    std::unique_ptr<DeviceRegistration> registration_;
    ComPtr<UserControl1> editor_;
    std::string deviceId_;
    std::string file_;
    std::string context_ = kAcquisitionContext;
    std::string lastError_;
};

// A new method object of the method and setpoint object's class.
ComPtr<IQvlMSSp> newMethodObject();
