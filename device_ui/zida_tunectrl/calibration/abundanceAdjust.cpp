// The abundance adjustment before a calibration: whether the operator wants
// it (bEnableAAA), the panel's AutoAdjustAbundances that shows the window
// frmAART modally, and the window itself (frmAART.h).
#include <utility>

#include "SystemInfo.h"
#include "calibration/frmAART.h"
#include "executor.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;

namespace {

thread_local frmAART* t_showingAART = nullptr;

// The server's status connection: its events to the window while it waits.
class AARTStatusSink : public ComObjectRoot, public __IAutotune {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__IAutotune>, ComInterface<IDispatch, __IAutotune>>;
    explicit AARTStatusSink(frmAART& form) : form_(&form) {}
    HRESULT newAutotuneStatus(int32_t* code, Bstr* message) override {
        if (form_)
            form_->m_objAutotune_newAutotuneStatus(code ? *code : 0,
                                                   message ? message->str() : std::string());
        return S_OK;
    }
    void detach() { form_ = nullptr; }

  private:
    frmAART* form_;
};

std::vector<TuneControlSpec> makeAARTControls() {
    return {{"Label1",
             -1,
             ControlKind::Label,
             "",
             0,
             "Checking Abundances for Optimal Calibration...",
             {120, 240, 6015, 495}}};
}

} // namespace

const std::vector<TuneControlSpec>& frmAART::controls() {
    static const std::vector<TuneControlSpec> rows = makeAARTControls();
    return rows;
}

frmAART::frmAART() {
    for (const TuneControlSpec& spec : controls())
        form().add<Label>(std::string(spec.name)).setCaption(std::string(spec.caption));
    // The window has no close box of its own to end the adjustment early:
    // closing it only unloads it, as the end of the adjustment does.
    modal.CloseRequested.connect([this] { Form_Unload(); });
}

frmAART::~frmAART() {
    releaseAutotune();
}

frmAART* frmAART::showing() {
    return t_showingAART;
}

void frmAART::show() {
    Form_Load();
    frmAART* const outer = std::exchange(t_showingAART, this);
    struct Restore {
        frmAART* outer;
        ~Restore() { t_showingAART = outer; }
    } restore{outer};
    // The window activates once it is up: the first pass of its modal wait.
    const std::shared_ptr<Executor> executor = Executor::current();
    if (!executor) {
        Form_Activate();
        return;
    }
    executor->post([this] {
        if (!m_bActivated)
            Form_Activate();
    });
    modal.showModal();
    // A wait that ended without its activation (nothing ran the pass)
    // still makes the call the window exists for.
    if (!m_bActivated)
        Form_Activate();
}

void frmAART::Form_Load() {
    TraceObj trace;
    trace.TR_ENTRY(4, "FormAART_Load");
    try {
        m_Globals = created<_clsTOFGlobals>(CLSID_clsTOFGlobals);
        tuneCheck(m_Globals->Init());
        m_TuneGlobals = created<_TuneGlobals>(CLSID_TuneGlobals);
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) + "]: " + error.description());
    }
}

std::vector<double> frmAART::calibrantMasses() {
    std::string tuneFolder;
    vbCheck(systemInfoItem(kSystemInfoTuneFolder, &tuneFolder));
    Bstr name;
    tuneCheck(required(m_Globals).GetStringConstant(Bstr("DEFAULT_CAL_MASS_LIST_FILE"), &name));
    const std::string path = tuneFolder + "MassLists\\" + name.str() + ".xml";
    Bstr type;
    tuneCheck(required(m_TuneGlobals).GetMassListTypeFromSourceTypeString(Bstr("ESI"), &type));
    Bstr polarity;
    tuneCheck(m_TuneGlobals->GetPolarityStr(&polarity));
    ComPtr<_CalMassList> list = created<_CalMassList>(CLSID_CalMassList);
    SafeArray array = SafeArray::vector(VT_R8, 0);
    tuneCheck(list->GetMassListArrayFromFile(Bstr(path), type, polarity, &array));
    int32_t lower = 0;
    int32_t upper = -1;
    vbCheck(array.lowerBound(1, &lower));
    vbCheck(array.upperBound(1, &upper));
    std::vector<double> masses;
    for (int32_t i = lower; i <= upper; ++i) {
        Variant mass;
        vbCheck(array.getElement(std::span<const int32_t>(&i, 1), mass));
        masses.push_back(must(CDbl(mass)));
    }
    return masses;
}

void frmAART::connectStatus() {
    ComPtr<IConnectionPointContainer> container;
    tuneCheck(m_objAutotune.queryInterface(container));
    ComPtr<IConnectionPoint> point;
    tuneCheck(container->FindConnectionPoint(__IAutotune::iid, point.put()));
    ComPtr<AARTStatusSink> sink = makeComObject<AARTStatusSink>(*this);
    uint32_t cookie = 0;
    tuneCheck(point->Advise(static_cast<__IAutotune*>(sink.get()), &cookie));
    m_point = point;
    m_cookie = cookie;
    m_sink = ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<__IAutotune*>(sink.get())));
}

// Drops the server and its connection; a status posted meanwhile is dropped
// with the connection, and one raised while the sink runs finds it detached.
void frmAART::releaseAutotune() {
    if (m_sink) {
        static_cast<AARTStatusSink*>(static_cast<__IAutotune*>(m_sink.get()))->detach();
        if (m_point)
            m_point->Unadvise(m_cookie);
    }
    ComPtr<_IAutotune> server = std::move(m_objAutotune);
    ComPtr<IConnectionPoint> point = std::move(m_point);
    ComPtr<IUnknown> sink = std::move(m_sink);
    m_cookie = 0;
    if (!server)
        return;
    // Released after a raise that may be running it has returned.
    if (const std::shared_ptr<Executor> executor = Executor::current())
        executor->post([server, point, sink] {});
}

void frmAART::Form_Activate() {
    TraceObj trace;
    trace.TR_ENTRY(4, "FormAART_Activate");
    m_bActivated = true;
    m_bDone = false;
    try {
        m_objAutotune = created<_IAutotune>(CLSID_IAutotune);
        connectStatus();
        Variant masses(SafeArray::vector(VT_R8, 0));
        {
            const std::vector<double> list = calibrantMasses();
            SafeArray array = SafeArray::vector(VT_R8, static_cast<int32_t>(list.size()));
            for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i)
                vbCheck(array.putElement(std::span<const int32_t>(&i, 1), Variant(list[i])));
            masses = Variant(std::move(array));
        }
        bool enable = true;
        if (m_objAutotune)
            tuneCheck(
                m_objAutotune->ToggleAbundanceReductionTechnologyIfNecessary(&enable, &masses));
        trace.TR_PRINT("back from ToggleAbundanceReductionTrchnology call");
        // The server's call is the adjustment: its return ends the wait, as a
        // status before it would have.
        m_bDone = true;
        trace.TR_PRINT("finished with Autotune; setting pointer to nothing");
        releaseAutotune();
        trace.TR_PRINT("unloading form");
        Form_Unload();
    } catch (...) {
        try {
            releaseAutotune();
            Form_Unload();
        } catch (...) {
        }
    }
}

void frmAART::m_objAutotune_newAutotuneStatus(int32_t code, const std::string&) {
    TraceObj trace;
    trace.TR_ENTRY(4, "frmAART_newAutotuneStatus");
    if (m_bDone)
        return;
    if (code == 0) {
        m_bDone = true;
        return;
    }
    showPrompt("Error Adjusting Abundances", "", PromptButtons::Ok);
    m_bDone = true;
    releaseAutotune();
}

void frmAART::Form_Unload() {
    TraceObj trace;
    trace.TR_ENTRY(4, "Form_Unload");
    releaseAutotune();
    modal.hide();
}

bool zida_tunecntrl::bEnableAAA() {
    TraceObj trace;
    trace.TR_ENTRY(9, "bEnableAAA");
    try {
        bool vrq = false;
        tuneCheck(required(m_Globals).ShouldEnableVortalineTechnology(&vrq));
        if (vrq)
            return tunePreference("AAAEnable_WithVRQ", true) == "Yes";
        return tunePreference("AAAEnable_WithoutVRQ", false) == "Yes";
    } catch (const VbError& error) {
        trace.TR_PRINT("TunePreferencesXML: error in bEnableAAA()");
        throw VbError(error.number(), error.description(), error.source());
    }
}

bool zida_tunecntrl::AutoAdjustAbundances() {
    TraceObj trace;
    trace.TR_ENTRY(4, "AutoAdjustAbundances");
    if (!bEnableAAA())
        return true;
    trace.TR_PRINT("Created frmAART; showing form...");
    auto window = std::make_unique<frmAART>();
    window->show();
    bool aborted = false;
    tuneCheck(required(m_AbortHelper).UserHasClickedAbort(&aborted));
    bool result = true;
    if (aborted) {
        trace.TR_PRINT("AAA did not complete successfully; setting AutoAdjustAbundances to false");
        result = false;
    } else {
        trace.TR_PRINT("AAA completed successfully; setting AutoAdjustAbundances to true");
    }
    trace.TR_PRINT("Back from showing form frmAART; unloading form");
    window->Form_Unload();
    trace.TR_PRINT("unloaded form; setting form instance pointer to nothing");
    window.reset();
    trace.TR_PRINT("moving on");
    return result;
}
