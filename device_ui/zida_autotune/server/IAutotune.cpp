// The class IAutotune: the object's front, which any thread may call. Each
// member runs on the object's server context (autotuneContext.h) and hands
// back its result or its error; the event newAutotuneStatus is raised on the
// context's thread, so a sink advised there is called at once and any other
// sink gets each status posted to its own executor, in order (the tune never
// waits for a client). The front's last release asks the context to end.
// Should the context end while the object is still held, ServerEnded
// (__IAutotuneServer) tells the holders, posted like the statuses.
#include <mutex>

#include "comObject.h"
#include "connectionPoint.h"
#include "server/autotuneContext.h"
#include "server/autotuneServer.h"
#include "server/modStartup.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuning/autotuneSupport.h"

namespace {

std::mutex g_optionsMutex; // guards g_options
AutotuneServerOptions g_options;

AutotuneServerOptions currentOptions() {
    std::lock_guard lock(g_optionsMutex);
    return g_options;
}

class CIAutotune : public ComObjectRoot, public _IAutotune, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IAutotune>, ComInterface<IDispatch, _IAutotune>,
                                     ComInterface<IConnectionPointContainer>>;

    CIAutotune() {
        const AutotuneServerOptions options = currentOptions();
        context_ = AutotuneContext::start([this, options](AutotuneContext& context) {
            kestrune::modStartup();
            return std::make_unique<AutotuneServerState>(
                context, *this,
                [this](int32_t status, const std::string& message) { raise(status, message); },
                options);
        });
        context_->setEndedNotice([this] {
            serverEvents_.raise([](__IAutotuneServer& sink) { return sink.ServerEnded(); });
        });
    }
    // From a client's thread the release returns once the context's state
    // is gone; on the context's thread (the dispatcher's last reference) the
    // loop ends after the task in progress.
    ~CIAutotune() override {
        if (context_) {
            context_->setEndedNotice(nullptr); // the holders are gone with the object
            context_->endAndWait();
        }
    }
    const VbError& constructionError() const { return context_->failure(); }

    HRESULT get_m_EnableAAAMode(bool* value) override {
        if (!value)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) { *value = s.m_EnableAAAMode; });
    }
    HRESULT put_m_EnableAAAMode(bool* value) override {
        if (!value)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) { s.m_EnableAAAMode = *value; });
    }
    HRESULT get_m_UserHasAborted(bool* value) override {
        if (!value)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) { *value = s.m_UserHasAborted; });
    }
    HRESULT put_m_UserHasAborted(bool* value) override {
        if (!value)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) { s.m_UserHasAborted = *value; });
    }
    HRESULT StartAutotune(int32_t* RequestedAutotune, bool* bShowUI, Variant) override {
        if (!RequestedAutotune || !bShowUI)
            return E_POINTER;
        return context_->call(
            [&](AutotuneServerState& s) { s.StartAutotune(*RequestedAutotune, *bShowUI); });
    }
    HRESULT ToggleAbundanceReductionTechnologyIfNecessary(bool* bEnable,
                                                          Variant* varCalibrantMasses) override {
        if (!bEnable || !varCalibrantMasses)
            return E_POINTER;
        return context_->call(
            [](AutotuneServerState& s) { s.ToggleAbundanceReductionTechnologyIfNecessary(); });
    }
    HRESULT CalibrateTOFMassAxisInBothPolarities(bool* result) override {
        if (!result)
            return E_POINTER;
        return context_->call(
            [&](AutotuneServerState& s) { *result = s.CalibrateTOFMassAxisInBothPolarities(); });
    }
    HRESULT ReportNewAutotuneStatus(int32_t newStatus, Bstr sErrorMessage) override {
        return context_->call([&](AutotuneServerState& s) {
            s.ReportNewAutotuneStatus(newStatus, sErrorMessage.str());
        });
    }
    HRESULT SetLens2Info(QuadLens2RFParams* lens2RFParams, typeLens2TuneResult* lens2RFResult,
                         bool* bLens2RF, bool* result) override {
        if (!lens2RFParams || !lens2RFResult || !bLens2RF || !result)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) {
            *result = s.SetLens2Info(*lens2RFParams, *lens2RFResult, *bLens2RF);
        });
    }
    HRESULT GetLens2Results(typeLens2TuneResult* lens2RFResult, bool* result) override {
        if (!lens2RFResult || !result)
            return E_POINTER;
        return context_->call(
            [&](AutotuneServerState& s) { *result = s.GetLens2Results(*lens2RFResult); });
    }
    HRESULT GetMaxResolutionSetpointValues(double* SlicerValueAtResolutionOptimum,
                                           double* AccFocusValueAtResolutionOptimum,
                                           bool* result) override {
        if (!SlicerValueAtResolutionOptimum || !AccFocusValueAtResolutionOptimum || !result)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) {
            *result = s.GetMaxResolutionSetpointValues(*SlicerValueAtResolutionOptimum,
                                                       *AccFocusValueAtResolutionOptimum);
        });
    }
    HRESULT AutotuneTestInterface_Initialize(int32_t* RequestedAutotune, bool* bShowUI) override {
        if (!RequestedAutotune || !bShowUI)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) {
            s.AutotuneTestInterface_Initialize(*RequestedAutotune, *bShowUI);
        });
    }
    HRESULT AutotuneTestInterface_ShowUI() override {
        return context_->call([](AutotuneServerState& s) { s.AutotuneTestInterface_ShowUI(); });
    }
    HRESULT AutotuneTestInterface_GetInstrumentState(Bstr* result) override {
        if (!result)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) {
            *result = Bstr(s.AutotuneTestInterface_GetInstrumentState());
        });
    }
    HRESULT AutotuneTestInterface_WaitForInstrumentReadyState(Bstr* result) override {
        if (!result)
            return E_POINTER;
        return context_->call([&](AutotuneServerState& s) {
            *result = Bstr(s.AutotuneTestInterface_WaitForInstrumentReadyState());
        });
    }
    HRESULT AutotuneTestInterface_CheckAbundance() override {
        return context_->call(
            [](AutotuneServerState& s) { s.AutotuneTestInterface_CheckAbundance(); });
    }
    HRESULT AutotuneTestInterface_CloseAutotune() override {
        return context_->call(
            [](AutotuneServerState& s) { s.AutotuneTestInterface_CloseAutotune(); });
    }

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_, serverEvents_);
    }

  private:
    void raise(int32_t status, const std::string& message) {
        const HRESULT hr = events_.raise([status, message = Bstr(message)](__IAutotune& sink) {
            int32_t s = status;
            Bstr m = message;
            return sink.newAutotuneStatus(&s, &m);
        });
        // A sink's own failure is its business; the tune goes on.
        (void)hr;
    }

    std::shared_ptr<AutotuneContext> context_;
    ConnectionPoint<__IAutotune> events_{static_cast<_IAutotune&>(*this), objectLock()};
    ConnectionPoint<__IAutotuneServer> serverEvents_{static_cast<_IAutotune&>(*this), objectLock()};
};

// Creates the object and hands its construction's error to the creator.
class AutotuneClassFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComPtr<CIAutotune> created;
        try {
            created = makeComObject<CIAutotune>();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (created->constructionError().number() != 0)
            return raiseVbError(created->constructionError());
        return static_cast<_IAutotune*>(created.get())->QueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

class KestruneRegistrations {
  public:
    KestruneRegistrations()
        : cookie_(ClassRegistry::instance().registerClass(
              autotuneClassInfo(), ComPtr<IClassFactory>(makeComObject<AutotuneClassFactory>()))) {}
    ~KestruneRegistrations() { ClassRegistry::instance().revoke(cookie_); }

  private:
    ClassRegistry::Cookie cookie_;
};

const KestruneRegistrations g_kestruneRegistrations;

} // namespace

namespace AutotuneServer {

void setTuningAlgorithmsFactory(TuningAlgorithmsFactory factory) {
    std::lock_guard lock(g_optionsMutex);
    g_options.tuning = std::move(factory);
}

void setWindowFactory(AutotuneWindowFactory factory) {
    std::lock_guard lock(g_optionsMutex);
    g_options.window = std::move(factory);
}

void setDilutionDialogFactory(DilutionDialogFactory factory) {
    std::lock_guard lock(g_optionsMutex);
    g_options.dilution = std::move(factory);
}

int running() {
    return AutotuneContext::running();
}

bool waitUntilAllEnded(unsigned timeoutMs) {
    return AutotuneContext::waitUntilAllEnded(timeoutMs);
}

} // namespace AutotuneServer

const ClassInfo& autotuneClassInfo() {
    static const ClassInfo info{CLSID_IAutotune,   "Kestrune.IAutotune.1",
                                kProgId_IAutotune, "IAutotune Class",
                                "Apartment",       ClassServer::LocalServer};
    return info;
}
