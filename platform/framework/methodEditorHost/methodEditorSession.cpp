// The method-editing session (methodEditorSession.h).
#include "methodEditorSession.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Brannock.h"
#include "InstrumentManager.h"
#include "QvlMSParameterInterfaces.h"
#include "SystemInfo.h"
#include "classRegistry.h"
#include "editorHost.h"
#include "safeArray.h"
#include "shell/AcqPages.h"
#include "shell/editorControls.h"
#include "sourcePage/sourcePage.h"

namespace {

// The driver's operations the session uses.
constexpr int32_t kOperationInit = 0;
constexpr int32_t kOperationLoadSetpoints = 3;
constexpr int32_t kOperationSaveSetpoints = 5;
constexpr const char* kUntitled = "Untitled";

// The host's compliance object: the panels only keep it.
class HostCompliance : public ComObjectRoot, public IQvlTskCompliance {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlTskCompliance>, ComInterface<IDispatch, IQvlTskCompliance>>;
};

// The framework's description of a context: its name, the actions granted
// in it (each with the privilege "granted") and, with compliance on, the
// compliance object.
class HostContextInfo : public ComObjectRoot, public IQvlTskContextInfo {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlTskContextInfo>,
                                     ComInterface<IDispatch, IQvlTskContextInfo>>;
    HostContextInfo(std::string name, std::vector<std::string> actions, bool compliance = false)
        : name_(std::move(name)), actions_(std::move(actions)) {
        if (compliance)
            compliance_ = makeComObject<HostCompliance>();
    }
    HRESULT get_ComplianceObject(IUnknown** object) override {
        if (!object)
            return E_POINTER;
        *object = compliance_
                      ? static_cast<IUnknown*>(static_cast<IQvlTskCompliance*>(compliance_.get()))
                      : nullptr;
        if (*object)
            (*object)->AddRef();
        return S_OK;
    }

    HRESULT get_Name(Bstr* out) override {
        if (!out)
            return E_POINTER;
        *out = Bstr(name_);
        return S_OK;
    }
    HRESULT get_DisplayName(Bstr* out) override {
        if (!out)
            return E_POINTER;
        *out = Bstr(name_);
        return S_OK;
    }
    HRESULT get_Reserved9(Variant*) override { return E_NOTIMPL; }
    HRESULT get_Reserved10(Variant*) override { return E_NOTIMPL; }
    HRESULT GetActionsAndPrivileges(Variant* actions, Variant* privileges) override {
        if (!actions || !privileges)
            return E_POINTER;
        *actions = strings(actions_);
        *privileges = strings(std::vector<std::string>(actions_.size(), "granted"));
        return S_OK;
    }

  private:
    static Variant strings(const std::vector<std::string>& items) {
        SafeArray array = SafeArray::vector(VT_BSTR, static_cast<uint32_t>(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            const int32_t index[] = {static_cast<int32_t>(i)};
            array.putElement(index, Variant(items[i].c_str()));
        }
        return Variant(std::move(array));
    }

    std::string name_;
    std::vector<std::string> actions_;
    ComPtr<HostCompliance> compliance_;
};

// The first bytes of every compound file.
constexpr unsigned char kCompoundFileSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// What is wrong with a file the method object could not load, as the user
// can act on it: a folder, a missing or empty file, a file of another kind,
// or a method file whose method is damaged.
std::string unreadableMethodText(const std::string& path, HRESULT hr) {
    namespace fs = std::filesystem;
    const std::string head = "The method file \"" + path + "\" could not be read: ";
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status))
        return head + "it is a folder, not a method file.";
    if (!fs::exists(status))
        return head + "there is no such file.";
    if (fs::is_regular_file(status) && fs::file_size(path, ec) == 0 && !ec)
        return head + "the file is empty.";
    std::ifstream in(path, std::ios::binary);
    unsigned char signature[sizeof kCompoundFileSignature] = {};
    if (!in)
        return head + "the file cannot be opened (" + hresultText(hr) + ").";
    in.read(reinterpret_cast<char*>(signature), sizeof signature);
    if (in.gcount() != static_cast<std::streamsize>(sizeof signature) ||
        !std::equal(std::begin(signature), std::end(signature), kCompoundFileSignature))
        return head + "it is not a method file.";
    return head + "the method in it is damaged (" + hresultText(hr) + ").";
}

// The folder that holds a file, absolute; empty when there is no such folder.
std::string folderOf(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
    return !ec && std::filesystem::is_directory(folder, ec) ? folder.string() : std::string();
}

// The common area stays beside every tab, so no tab comes to the front for
// its fields: the message names the ones painted invalid (", Stop Time").
std::string invalidCommonFields(Form& form) {
    const std::pair<const Control*, const char*> fields[] = {
        {&form.get<TextBox>(srcpage::txtStopTime), "Stop Time"},
        {&form.get<ComboBox>(ctl::comboIonSource), "Ion Source"},
    };
    std::string named;
    for (const auto& [control, caption] : fields)
        if (control->backColor() == kColorInvalid)
            named += std::string(named.empty() ? ": " : ", ") + caption;
    return named;
}

} // namespace

ComPtr<IQvlMSSp> newMethodObject() {
    ComPtr<IQvlMSSp> method;
    createInstance(CLSID_QvlMSSp, method, CLSCTX_INPROC_SERVER);
    return method;
}

std::vector<std::string> parseTuneActions(const std::string& list) {
    std::vector<std::string> actions;
    size_t from = 0;
    while (from <= list.size()) {
        const size_t comma = std::min(list.find(',', from), list.size());
        std::string action = list.substr(from, comma - from);
        const size_t first = action.find_first_not_of(" \t");
        const size_t last = action.find_last_not_of(" \t");
        if (first != std::string::npos)
            actions.push_back(action.substr(first, last - first + 1));
        from = comma + 1;
    }
    return actions;
}

bool MethodEditorSession::startOffline() {
    // The driver's class as its installer enters it (linked in statically,
    // its load-time entry may not have run).
    HRESULT hr = DllRegisterServer();
    if (SUCCEEDED(hr))
        hr = createInstance(CLSID_Marrowick, driver_, CLSCTX_INPROC_SERVER);
    if (FAILED(hr) || !driver_) {
        driver_.reset();
        return fail("The driver did not start", FAILED(hr) ? hr : E_FAIL);
    }
    driver_.queryInterface(component_);
    driver_.queryInterface(control_);
    // Operation 0 without the signal buffer service: an offline method editor.
    Variant none;
    Variant handle, serial, technique;
    int32_t result = 0;
    hr = component_ ? component_->DoOperation(Bstr(kSaveComponent), kOperationInit, &none, &handle,
                                              &serial, &technique, &result)
                    : E_NOINTERFACE;
    if (FAILED(hr)) {
        fail("The driver refused the offline start", hr);
        driver_.reset();
        return false;
    }
    registration_ = std::make_unique<DeviceRegistration>(deviceId_, driver_.get());
    return true;
}

MethodEditorSession::MethodEditorSession(std::shared_ptr<EditorPages> pages,
                                         ComPtr<IUnknown> onlineDriver,
                                         HostContextSettings settings)
    : settings_(std::move(settings)) {
    std::string instrumentType;
    systemInfoItem(kSystemInfoInstrumentType, &instrumentType);
    deviceId_ = instrumentType == "TOF" ? kTofDeviceId : kQTofDeviceId;
    if (onlineDriver) {
        // Brought online and registered by the caller.
        online_ = true;
        driver_ = std::move(onlineDriver);
        driver_.queryInterface(component_);
        driver_.queryInterface(control_);
    } else if (!startOffline()) {
        return;
    }
    // Null pages: the editor's own page set.
    editor_ = pages ? makeComObject<UserControl1>(std::move(pages))
                    : makeComObject<UserControl1>(UserControl1::PagesFactory(makeAcqPages));
    editor_->Init();
    const HRESULT hr = editor_->SetDeviceDriver(component_.get());
    if (FAILED(hr))
        fail("The editor could not bind the driver", hr);
    // Online the driver holds the instrument's method, which its host sends
    // once the first data came: the editor shows a copy. Loading a method
    // into it before then would put the instrument's control state ahead of
    // its first data.
    if (online_)
        showDriversMethod();
    else
        newMethod();
    if (settings_.tunePanel)
        startTunePanel();
}

void MethodEditorSession::startTunePanel() {
    // The panel finds the driver through the instrument manager, as the
    // framework's panels do; its own preference may defer its initialisation
    // to the first switch into Tune.
    const HRESULT hr = createInstance(CLSID_zida_tunecntrl, panel_);
    if (FAILED(hr) || !panel_) {
        panel_.reset();
        tunePanelError_ =
            "The tune panel did not start (" + hresultText(FAILED(hr) ? hr : E_FAIL) + ").";
        return;
    }
    panel_.queryInterface(panelContext_);
    if (!panelContext_) {
        panel_.reset();
        tunePanelError_ = "The tune panel takes no context switches.";
    }
}

void* MethodEditorSession::tunePanelWindow() const {
    ComPtr<Izida_tunecntrlWindow> window;
    void* widget = nullptr;
    if (panel_ && SUCCEEDED(panel_.queryInterface(window)) && window)
        window->GetWindow(&widget);
    return widget;
}

std::vector<std::string> MethodEditorSession::actionsOf(const std::string& context) const {
    std::vector<std::string> actions{kMethodEditRight};
    if (context == kTuneContext)
        actions.insert(actions.end(), settings_.tuneActions.begin(), settings_.tuneActions.end());
    return actions;
}

MethodEditorSession::~MethodEditorSession() {
    if (!exited_)
        exitContexts();
    // The panel goes before the editor and the driver it uses.
    panelContext_.reset();
    panel_.reset();
    if (editor_)
        editor_->UserControl_Terminate();
    editor_.reset();
    registration_.reset();
    control_.reset();
    component_.reset();
    driver_.reset();
}

bool MethodEditorSession::fail(const std::string& what, HRESULT hr) {
    lastError_ = what + " (" + hresultText(hr) + ").";
    return false;
}

bool MethodEditorSession::takeMethod(IQvlMSSp& method) {
    Variant object(ComPtr<IUnknown>(static_cast<IUnknown*>(&method)));
    Variant unused, dirty(int32_t{0}), fourth;
    int32_t result = 0;
    HRESULT hr = component_->DoOperation(Bstr(kSaveComponent), kOperationLoadSetpoints, &object,
                                         &unused, &dirty, &fourth, &result);
    if (FAILED(hr))
        return fail("The driver did not take the method", hr);
    ComPtr<IBrolDataAccess> access;
    ComPtr<IUnknown>(static_cast<IUnknown*>(&method)).queryInterface(access);
    hr = editor_->ReadFromSPIMOToUI(access.get());
    if (FAILED(hr))
        return fail("The editor could not show the method", hr);
    return true;
}

bool MethodEditorSession::showDriversMethod() {
    ComPtr<IQvlMSSp> method = newMethodObject();
    if (!method)
        return fail("No method object", REGDB_E_CLASSNOTREG);
    Variant object(ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())));
    Variant unused, third, fourth;
    int32_t result = 0;
    HRESULT hr = component_->DoOperation(Bstr(kSaveComponent), kOperationSaveSetpoints, &object,
                                         &unused, &third, &fourth, &result);
    if (FAILED(hr))
        return fail("The driver did not give its method", hr);
    ComPtr<IBrolDataAccess> access;
    ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(access);
    hr = editor_->ReadFromSPIMOToUI(access.get());
    if (FAILED(hr))
        return fail("The editor could not show the method", hr);
    file_.clear();
    return true;
}

bool MethodEditorSession::newMethod() {
    if (!started())
        return false;
    ComPtr<IQvlMSSp> method = newMethodObject();
    if (!method)
        return fail("No method object", REGDB_E_CLASSNOTREG);
    if (!takeMethod(*method))
        return false;
    file_.clear();
    return true;
}

bool MethodEditorSession::open(const std::string& path) {
    if (!started())
        return false;
    ComPtr<IQvlMSSp> method = newMethodObject();
    if (!method)
        return fail("No method object", REGDB_E_CLASSNOTREG);
    if (std::string folder = folderOf(path); !folder.empty())
        lastFolder_ = std::move(folder); // the user went there, whether the file opens or not
    const HRESULT hr = method->LoadMethod(Bstr(path));
    if (FAILED(hr)) {
        lastError_ = unreadableMethodText(path, hr);
        return false;
    }
    if (!takeMethod(*method))
        return false;
    file_ = path;
    return true;
}

bool MethodEditorSession::save(const std::string& path) {
    if (!started())
        return false;
    VARIANT_BOOL consistent = VARIANT_FALSE;
    HRESULT hr = editor_->IsConsistent(&consistent);
    if (FAILED(hr))
        return fail("The editor could not check the method", hr);
    if (consistent == VARIANT_FALSE) {
        lastError_ = "The method has invalid values (marked in the pages" +
                     invalidCommonFields(editor_->form) + "); it was not saved.";
        return false;
    }
    ComPtr<IQvlMSSp> method = newMethodObject();
    ComPtr<IBrolDataAccess> access;
    if (method)
        ComPtr<IUnknown>(static_cast<IUnknown*>(method.get())).queryInterface(access);
    if (!access)
        return fail("No method object", REGDB_E_CLASSNOTREG);
    // The editor clears the apply flag once the driver stored its pages
    // into the method object; a failure it reports itself and leaves the flag.
    editor_->put_ApplyDirty(VARIANT_TRUE);
    hr = editor_->WriteUISPToSPIMO(access.get());
    VARIANT_BOOL pending = VARIANT_TRUE;
    editor_->get_ApplyDirty(&pending);
    if (FAILED(hr) || pending != VARIANT_FALSE)
        return fail("The editor's values did not reach the method", FAILED(hr) ? hr : E_FAIL);
    hr = method->SaveMethod(Bstr(path));
    if (FAILED(hr))
        return fail("The method file \"" + path + "\" could not be written", hr);
    editor_->put_SaveDirty(VARIANT_FALSE);
    file_ = path;
    lastFolder_ = folderOf(path);
    return true;
}

std::string MethodEditorSession::dialogFolder() const {
    const std::string folder = file_.empty() ? std::string() : folderOf(file_);
    return folder.empty() ? lastFolder_ : folder;
}

bool MethodEditorSession::changed() const {
    VARIANT_BOOL dirty = VARIANT_FALSE;
    return editor_ && SUCCEEDED(editor_->get_SaveDirty(&dirty)) && dirty != VARIANT_FALSE;
}

std::string MethodEditorSession::title() const {
    const std::string name =
        file_.empty() ? kUntitled : std::filesystem::path(file_).filename().string();
    return "Method Editor - " + name + (changed() ? " *" : "");
}

bool MethodEditorSession::switchContext(const std::string& name) {
    if (!started())
        return false;
    const ComPtr<HostContextInfo> next =
        makeComObject<HostContextInfo>(name, actionsOf(name), settings_.compliance);
    struct Member {
        const char* what;
        IQvlTskContext* context;
    };
    // The control of the context being left goes first.
    std::vector<Member> members{{"The editor", editor_.get()}};
    if (panelContext_) {
        const Member panel{"The tune panel", panelContext_.get()};
        if (context_ == kTuneContext)
            members.insert(members.begin(), panel);
        else
            members.push_back(panel);
    }
    for (const Member& member : members) {
        VARIANT_BOOL ready = VARIANT_FALSE;
        Bstr reason;
        const HRESULT hr = member.context->IsReadyToSwitch(next.get(), &ready, &reason);
        if (FAILED(hr))
            return fail(std::string(member.what) + " could not answer the switch", hr);
        if (ready == VARIANT_FALSE) {
            lastError_ = reason.str().empty()
                             ? std::string(member.what) + " is not ready to switch."
                             : reason.str();
            return false;
        }
    }
    for (const Member& member : members)
        member.context->PreSetContext(next.get());
    // The tune context shows the tune setpoints (the panel puts the view
    // itself); the acquisition context's own SetContext puts the driver back.
    if (name == kTuneContext && control_ && !panelContext_)
        control_->put_ViewContext(ViewContext_Tune);
    for (const Member& member : members) {
        const HRESULT hr = member.context->SetContext(next.get());
        if (FAILED(hr))
            return fail(std::string(member.what) + " could not switch to " + name, hr);
    }
    context_ = name;
    return true;
}

bool MethodEditorSession::exitContexts() {
    if (!started() || exited_)
        return true;
    std::vector<IQvlTskContext*> members{editor_.get()};
    if (panelContext_)
        members.push_back(panelContext_.get());
    for (IQvlTskContext* member : members) {
        VARIANT_BOOL ready = VARIANT_FALSE;
        Bstr reason;
        if (SUCCEEDED(member->IsReadyToSwitch(nullptr, &ready, &reason)) &&
            ready == VARIANT_FALSE) {
            lastError_ = reason.str().empty() ? "A panel is not ready to close." : reason.str();
            return false;
        }
    }
    for (IQvlTskContext* member : members)
        member->SetContext(nullptr);
    exited_ = true;
    return true;
}

int MethodEditorSession::viewContext() const {
    ViewContext context = ViewContext_Acquisition;
    if (!control_ || FAILED(control_->get_ViewContext(&context)))
        return -1;
    return static_cast<int>(context);
}
