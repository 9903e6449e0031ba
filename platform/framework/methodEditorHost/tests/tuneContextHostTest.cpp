// The host's Tune context with a panel: a double of the tune panel takes the
// real class id, so the session's switch, the window's page and the
// application's exit are seen from the panel's side (the calls, their order
// against the editor, the context each call carries).
#include <QApplication>
#include <QLabel>
#include <QStackedWidget>

#include "Brannock.h"
#include "classRegistry.h"
#include "hostWindowTest.h"
#include "safeArray.h"

namespace methodEditorHostTest {
namespace {

// Larger than the host's window.
const QSize kPanelSize(kHostWindowWidth + 200, kHostWindowHeight + 100);

// What the double saw of one call.
struct PanelCall {
    std::string member;  // "IsReadyToSwitch", "PreSetContext", "SetContext"
    std::string context; // the context's name, "" for none (the exit)
    std::vector<std::string> actions;
    bool compliance = false;
    int viewContext = -1; // the driver's, as the call came
};

// What the tests set and read; the double is made by the registry.
struct PanelScript {
    std::vector<PanelCall> calls;
    std::string refusal; // non-empty: IsReadyToSwitch answers not ready with it
    std::function<int()> viewContext;
    std::function<void(int)> putViewContext; // the panel shows the tune view itself
};
PanelScript* script = nullptr;

std::vector<std::string> stringsOf(const Variant& list) {
    std::vector<std::string> items;
    const SafeArray* array = list.parray();
    int32_t upper = -1;
    if (!array || FAILED(array->upperBound(1, &upper)))
        return items;
    for (int32_t i = 0; i <= upper; ++i) {
        Variant item;
        const int32_t index[] = {i};
        array->getElement(index, item);
        items.push_back(item.vt() == VT_BSTR ? item.bstrVal().str() : "?");
    }
    return items;
}

class PanelDouble : public ComObjectRoot, public IQvlTskContext, public Izida_tunecntrlWindow {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlTskContext>, ComInterface<Izida_tunecntrlWindow>,
                      ComInterface<IDispatch, IQvlTskContext>>;
    PanelDouble() : window_(std::make_unique<QLabel>("tune panel double")) {
        window_->setObjectName("tunePanelDouble");
        window_->resize(kPanelSize); // its form's size
    }

    HRESULT IsReadyToSwitch(IQvlTskContextInfo* next, VARIANT_BOOL* ready, Bstr* reason) override {
        record("IsReadyToSwitch", next);
        *ready = script->refusal.empty() ? VARIANT_TRUE : VARIANT_FALSE;
        if (!script->refusal.empty())
            *reason = Bstr(script->refusal);
        return S_OK;
    }
    HRESULT PreSetContext(IQvlTskContextInfo* next) override {
        record("PreSetContext", next);
        return S_OK;
    }
    HRESULT SetContext(IQvlTskContextInfo* context) override {
        record("SetContext", context);
        if (!script->calls.back().context.empty() && script->calls.back().context == kTuneContext)
            script->putViewContext(1);
        return S_OK;
    }
    HRESULT GetWindow(void** widget) override {
        *widget = window_.get();
        return S_OK;
    }

  private:
    void record(const char* member, IQvlTskContextInfo* context) {
        PanelCall call;
        call.member = member;
        if (context) {
            Bstr name;
            context->get_Name(&name);
            call.context = name.str();
            Variant actions;
            Variant privileges;
            context->GetActionsAndPrivileges(&actions, &privileges);
            call.actions = stringsOf(actions);
            ComPtr<IUnknown> compliance;
            context->get_ComplianceObject(compliance.put());
            call.compliance = static_cast<bool>(compliance);
        }
        call.viewContext = script->viewContext();
        script->calls.push_back(call);
    }
    std::unique_ptr<QLabel> window_;
};

// Takes the tune panel's class id for the double while it lives.
class PanelRegistration {
  public:
    PanelRegistration()
        : cookie_(ClassRegistry::instance().registerClass(
              ClassInfo{CLSID_zida_tunecntrl, "", "", "tune panel double", "Apartment"},
              makeComObject<ClassFactory<PanelDouble>>())) {}
    ~PanelRegistration() { ClassRegistry::instance().revoke(cookie_); }

  private:
    ClassRegistry::Cookie cookie_;
};

class TuneContextHost : public ::testing::Test {
  protected:
    TuneContextHost() {
        script = &panel;
        panel.viewContext = [this] { return session->viewContext(); };
    }
    ~TuneContextHost() override {
        window.reset();
        session.reset();
        script = nullptr;
        Log_File::Close();
    }

    // The session and its window with the given settings (the panel on).
    void start(HostContextSettings settings = {}) {
        settings.tunePanel = true;
        session = std::make_unique<MethodEditorSession>(nullptr, ComPtr<IUnknown>(), settings);
        ASSERT_TRUE(session->started()) << session->lastError();
        panel.putViewContext = [this](int view) {
            ComPtr<IMSControl> control;
            ComPtr<IUnknown>(session->driver()).queryInterface(control);
            ASSERT_TRUE(control);
            control->put_ViewContext(static_cast<ViewContext>(view));
        };
        window = std::make_unique<MethodEditorWindow>(*session);
        window->resize(kHostWindowWidth, kHostWindowHeight);
    }
    std::vector<std::string> members() const {
        std::vector<std::string> names;
        for (const PanelCall& call : panel.calls)
            names.push_back(call.member + " " + call.context);
        return names;
    }
    // The double's window on the page shown.
    bool panelShown() const {
        QWidget* page = window->findChild<QStackedWidget*>()->currentWidget();
        return page->findChild<QWidget*>("tunePanelDouble") != nullptr;
    }

    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    ExecutorBinding binding{std::make_shared<QtExecutor>()};
    ScopedScriptedPrompt prompts;
    PanelScript panel;
    PanelRegistration registration;
    std::unique_ptr<MethodEditorSession> session;
    std::unique_ptr<MethodEditorWindow> window;
};

TEST_F(TuneContextHost, TuneShowsThePanelWhichSwitchesAfterTheEditorAndLeavesBeforeIt) {
    start();
    ASSERT_TRUE(session->hasTunePanel()) << session->tunePanelError();
    window->show();
    EXPECT_FALSE(panelShown());

    window->switchContext(kTuneContext);
    EXPECT_EQ(session->context(), kTuneContext);
    EXPECT_TRUE(panelShown());
    // The window grew to show the whole panel, which keeps its size.
    QApplication::processEvents();
    EXPECT_EQ(window->findChild<QWidget*>("tunePanelDouble")->size(), kPanelSize);
    EXPECT_EQ(members(), (std::vector<std::string>{"IsReadyToSwitch Tune", "PreSetContext Tune",
                                                   "SetContext Tune"}));
    // The tune view is the panel's to put: the session leaves it alone.
    EXPECT_EQ(panel.calls.back().viewContext, 0);
    EXPECT_EQ(session->viewContext(), 1);
    for (const PanelCall& call : panel.calls) {
        EXPECT_EQ(call.actions, (std::vector<std::string>{kMethodEditRight, "TUNEP.ENABLETUNING"}));
        EXPECT_FALSE(call.compliance);
    }

    // Leaving Tune, the panel goes first: the editor puts the acquisition
    // view back after it.
    panel.calls.clear();
    window->switchContext(kAcquisitionContext);
    EXPECT_EQ(session->context(), kAcquisitionContext);
    EXPECT_FALSE(panelShown());
    ASSERT_EQ(members(),
              (std::vector<std::string>{"IsReadyToSwitch Acquisition", "PreSetContext Acquisition",
                                        "SetContext Acquisition"}));
    EXPECT_EQ(panel.calls.back().viewContext, 1);
    EXPECT_EQ(session->viewContext(), 0);
    EXPECT_EQ(panel.calls.back().actions, std::vector<std::string>{kMethodEditRight});
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    // The application's exit: asked without a next context, then told.
    panel.calls.clear();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(members(), (std::vector<std::string>{"IsReadyToSwitch ", "SetContext "}));
}

TEST_F(TuneContextHost, ARefusingPanelKeepsTheContextAndTheApplicationWithItsReasonShown) {
    HostContextSettings settings;
    settings.compliance = true;
    settings.tuneActions = parseTuneActions(" TUNEP.ENABLETUNING , TUNEP.ENGINEERING,");
    start(settings);
    window->show();
    window->switchContext(kTuneContext);
    ASSERT_EQ(session->context(), kTuneContext);
    for (const PanelCall& call : panel.calls) {
        EXPECT_TRUE(call.compliance) << call.member;
        EXPECT_EQ(call.actions, (std::vector<std::string>{kMethodEditRight, "TUNEP.ENABLETUNING",
                                                          "TUNEP.ENGINEERING"}));
    }

    panel.refusal = "An autotune is running.";
    panel.calls.clear();
    window->switchContext(kAcquisitionContext);
    EXPECT_EQ(session->context(), kTuneContext);
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(members(), std::vector<std::string>{"IsReadyToSwitch Acquisition"});
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_NE(prompts.texts()[0].find("An autotune is running."), std::string::npos);

    // Closing the window is refused the same way; once the panel is ready it closes.
    EXPECT_FALSE(window->close());
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_NE(prompts.texts()[1].find("An autotune is running."), std::string::npos);
    EXPECT_TRUE(window->isVisible());
    panel.refusal.clear();
    panel.calls.clear();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(members(), (std::vector<std::string>{"IsReadyToSwitch ", "SetContext "}));
}

TEST(HostTuneActions, AListOfActionsDropsBlanksAndEmptyEntries) {
    EXPECT_EQ(parseTuneActions(""), std::vector<std::string>{});
    EXPECT_EQ(parseTuneActions(" , ,"), std::vector<std::string>{});
    EXPECT_EQ(parseTuneActions("TUNEP.ENABLETUNING"),
              std::vector<std::string>{"TUNEP.ENABLETUNING"});
    EXPECT_EQ(parseTuneActions("\tA ,B C,  D"), (std::vector<std::string>{"A", "B C", "D"}));
}

} // namespace
} // namespace methodEditorHostTest
