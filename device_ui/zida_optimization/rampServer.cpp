// The ramp server's thread, its timers and cut-off, and the class IRamper
// (see rampServer.h).
#include "rampServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "executor.h"
#include "globalsRampInstrument.h"
#include "groupParameters.h"
#include "rampErrors.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

inline constexpr uint32_t kStartDelayMs = 5;
inline constexpr uint32_t kEndDelayMs = 50;
inline constexpr unsigned kLoopWaitMs = 100;
inline constexpr const char* kCompleted = "Ramp Completed Successfully";

// Unwinds the server's thread out of whatever it runs once it is cut off;
// thrown where the thread next lets messages run.
struct ServerCutOff {};

std::mutex g_mutex; // the current server, the factories, the thread count
std::condition_variable g_ended;
std::weak_ptr<RampServer> g_current;
int g_threads = 0;
tof_optimize::GlobalsFactory g_globalsFactory;
RampChartPresenterFactory g_presenterFactory;

} // namespace

class CIRamper;

struct RampServer::State {
    std::shared_ptr<QueueExecutor> queue = std::make_shared<QueueExecutor>();
    std::thread thread;
    // Set as the thread's function returns (see handOverEndingThread).
    std::shared_ptr<std::atomic<bool>> returned = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> cutOff{false};
    std::atomic<bool> stop{false};
    // Under g_mutex: the objects, and whether the loop has decided to end.
    int objects = 0;
    bool ending = false;

    // Timers: a thread that posts each task to the server's queue when due.
    std::mutex timerMutex;
    std::condition_variable timerWake;
    std::multimap<SteadyClock::time_point, std::function<void()>> timers;
    bool timersStopped = false;
    std::thread timerThread;

    std::mutex enrolledMutex;
    std::set<CIRamper*> enrolled;

    // The server's thread only.
    bool busy = false;
    std::deque<std::function<void()>> pendingStarts;
    std::unique_ptr<RampChartModel> chart;
    std::unique_ptr<tof_optimize> engine;
    VbError engineFailure;
    std::shared_ptr<RampChartPresenter> presenter;
    tof_optimize::GlobalsFactory globalsFactory;
    RampChartPresenterFactory presenterFactory;
    uint64_t statusGeneration = 0;
    bool statusTicking = false;

    void after(uint32_t milliseconds, std::function<void()> task) {
        std::lock_guard lock(timerMutex);
        if (timersStopped)
            return;
        timers.emplace(SteadyClock::now() + std::chrono::milliseconds(milliseconds),
                       std::move(task));
        timerWake.notify_all();
    }
    void runTimers() {
        std::unique_lock lock(timerMutex);
        while (!timersStopped) {
            if (timers.empty()) {
                timerWake.wait(lock);
                continue;
            }
            const auto first = timers.begin();
            const SteadyClock::time_point due = first->first; // the entry may go while we wait
            if (due > SteadyClock::now()) {
                timerWake.wait_until(lock, due);
                continue;
            }
            std::function<void()> task = std::move(first->second);
            timers.erase(first);
            lock.unlock();
            queue->post(std::move(task));
            lock.lock();
        }
    }
    void stopTimers() {
        {
            std::lock_guard lock(timerMutex);
            timersStopped = true;
            timers.clear();
            timerWake.notify_all();
        }
        if (timerThread.joinable())
            timerThread.join();
    }

    void makeEngine();
    void startRamp(std::function<void()> start);
    void syncStatusTimer();
    void cut();
    void teardown();
};

// ---------------------------------------------------------------- IRamper

class CIRamper : public ComObjectRoot, public _IRamper, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IRamper>, ComInterface<IDispatch, _IRamper>,
                                     ComInterface<IConnectionPointContainer>>;
    CIRamper();
    ~CIRamper() override;

    HRESULT CloseOptimize(Variant* result) override;
    HRESULT CreateSetpointInternalNameArrayFromGroupParamName(
        Bstr* GroupParamName, std::vector<std::string>* paramNames) override;
    HRESULT RampParameter(int32_t* clientType, OPTIMIZE_PARAMETERS* params,
                          int32_t* result) override;
    HRESULT IsSupportedGroupParam(Bstr* GroupParamName, bool* supported) override;
    HRESULT GetResultData(std::vector<OPTIMUM_POINT_LIST>* outOptimumData,
                          RampArray2D<OPTIMUM_POINT_LIST>* raw, int32_t* result) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_, serverEvents_);
    }

    // The server's thread, at a cut-off: the holders are told (posted to
    // their threads; these sinks stay advised, so the posted calls run),
    // then every RampDone sink goes.
    void disconnectSinks() {
        serverEvents_.raise([](__IRamperServer& sink) { return sink.ServerEnded(); });
        for (size_t cookie = 1; cookie <= events_.slotCount(); ++cookie)
            events_.Unadvise(static_cast<uint32_t>(cookie));
    }

  private:
    void frmTimerUsedAsEvent_TimerReached();
    void raiseRampDone(int32_t result, const std::string& message);

    std::shared_ptr<RampServer> server_;
    ConnectionPoint<__IRamper> events_{static_cast<_IRamper&>(*this), objectLock()};
    ConnectionPoint<__IRamperServer> serverEvents_{static_cast<_IRamper&>(*this), objectLock()};
    // The server's thread only.
    ComPtr<_clsTOFGlobals> globals_;
    int32_t clientType_ = 0;
    OPTIMIZE_PARAMETERS request_;
    bool startPending_ = false;
    int32_t lastResult_ = 0;
    std::vector<OPTIMUM_POINT_LIST> m_XYForEachMass;
    RampArray2D<OPTIMUM_POINT_LIST> RawOutputArray;
};

CIRamper::CIRamper() : server_(RampServer::acquire()) {
    server_->enrol(this);
    server_->call([this] {
        TraceObj trace;
        trace.TR_ENTRY(4, "Class_Initialize");
        if (SUCCEEDED(createInstance(CLSID_clsTOFGlobals, globals_)))
            globals_->Init();
        // A failing Initialize is traced here and shows again when a ramp starts.
        if (tof_optimize* engine = server_->engine()) {
            try {
                engine->Initialize();
            } catch (const VbError& e) {
                trace.TR_PRINT("Error[" + num(e.number()) + "]: " + e.description());
            }
        }
        return S_OK;
    });
}

CIRamper::~CIRamper() {
    server_->leave(this);
    // The objects made on the server's thread go there.
    if (!server_->cutOff())
        server_->post([globals = std::move(globals_), request = std::move(request_)]() mutable {
            globals.reset();
            request.massTimeDLL.reset();
        });
    server_->release();
}

HRESULT CIRamper::CloseOptimize(Variant* result) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CloseOptimize");
    if (result)
        *result = Variant();
    if (server_->cutOff())
        return RPC_E_DISCONNECTED;
    server_->endAfter(kEndDelayMs);
    return S_OK;
}

HRESULT
CIRamper::CreateSetpointInternalNameArrayFromGroupParamName(Bstr* GroupParamName,
                                                            std::vector<std::string>* paramNames) {
    if (!GroupParamName || !paramNames)
        return E_POINTER;
    return server_->call([&] {
        TofGlobalsGroupInstrument instrument(globals_);
        ::CreateSetpointInternalNameArrayFromGroupParamName(instrument, GroupParamName->str(),
                                                            *paramNames);
        return S_OK;
    });
}

HRESULT CIRamper::IsSupportedGroupParam(Bstr* GroupParamName, bool* supported) {
    if (!GroupParamName || !supported)
        return E_POINTER;
    return server_->call([&] {
        *supported = ::IsSupportedGroupParam(GroupParamName->str());
        return S_OK;
    });
}

HRESULT CIRamper::RampParameter(int32_t* clientType, OPTIMIZE_PARAMETERS* params, int32_t* result) {
    if (!clientType || !params || !result)
        return E_POINTER;
    *result = -1;
    return server_->call([&] {
        TraceObj trace;
        trace.TR_ENTRY(4, "RampParameter");
        try {
            clientType_ = *clientType;
            // Strings, arrays and the Variant copy deeply; the object reference is shared.
            request_ = *params;
            TraceObj timerTrace;
            timerTrace.TR_ENTRY(9, "TimerUsedAsEvent.TriggerEvent()");
            startPending_ = true;
            const ComPtr<CIRamper> self(this);
            server_->after(kStartDelayMs, [self] { self->frmTimerUsedAsEvent_TimerReached(); });
            *result = 0;
        } catch (const VbError& e) {
            trace.TR_PRINT("Error[" + num(e.number()) + "]: " + e.description());
        }
        return S_OK;
    });
}

void CIRamper::frmTimerUsedAsEvent_TimerReached() {
    // One ramp at a time: a start that finds another ramp running waits for it.
    const ComPtr<CIRamper> self(this);
    server_->startRamp([self] {
        CIRamper& me = *self;
        TraceObj trace;
        trace.TR_ENTRY(4, "frmTimerUsedAsEvent_TimerReached");
        me.startPending_ = false;
        trace.TR_PRINT("Cleaned up after triggering event");
        trace.TR_PRINT("Input Params");
        const OPTIMIZE_PARAMETERS& r = me.request_;
        trace.TR_PRINT("ClientType:= " + num(me.clientType_));
        trace.TR_PRINT("Delta Mass" + num(r.deltaMass));
        trace.TR_PRINT("PeakType" + num(r.peakType));
        trace.TR_PRINT("PercentT" + num(r.percentT));
        trace.TR_PRINT("Settling Time" + num(r.settlingTime));
        trace.TR_PRINT("StepStart" + num(r.stepStart));
        trace.TR_PRINT("StepSize" + num(r.stepSize));
        trace.TR_PRINT("Stepend" + num(r.stepEnd));
        try {
            tof_optimize* engine = me.server_->engine();
            if (!engine)
                throw me.server_->engineFailure();
            const int32_t result = engine->optimize(
                r.massTimeDLL.get(), me.clientType_, r.parameterNames, r.groupParamTitle,
                r.stepStart, r.stepEnd, r.stepSize, r.deltaMass, r.percentT, r.settlingTime,
                r.massList, r.peakType, r.ptsTosmooth, me.m_XYForEachMass, me.RawOutputArray);
            me.lastResult_ = result;
            trace.TR_PRINT("Result after calling tof_optimize.optimize() is " + num(result));
            // A ramp ended by the instrument says why: its fault, or its lost link.
            std::string message = kCompleted;
            if (result == RampStatusEnum::InstrumentFaultDetected) {
                message = "The instrument reported a fault.";
                try {
                    engine->m_Globals().ThrowErrorIfInstrumentFaultIsActive();
                } catch (const VbError& fault) {
                    message = fault.description();
                }
            }
            me.raiseRampDone(result, message);
        } catch (const VbError& e) {
            trace.TR_PRINT("Error[" + num(e.number()) + "] in TimerReached(): " + e.description());
            // The failed ramp's number becomes the last result, so that no
            // earlier ramp's data are handed out for it.
            me.lastResult_ = e.number() != 0 ? e.number() : RampStatusEnum::UnexpectedError;
            me.raiseRampDone(e.number(), e.description());
        }
    });
}

void CIRamper::raiseRampDone(int32_t result, const std::string& message) {
    if (server_->cutOff())
        return;
    events_.raise([result, message = Bstr(message)](__IRamper& sink) {
        int32_t r = result;
        Bstr m = message;
        return sink.RampDone(&r, &m);
    });
}

HRESULT CIRamper::GetResultData(std::vector<OPTIMUM_POINT_LIST>* outOptimumData,
                                RampArray2D<OPTIMUM_POINT_LIST>* raw, int32_t* result) {
    if (!outOptimumData || !raw || !result)
        return E_POINTER;
    *result = -1;
    return server_->call([&] {
        TraceObj trace;
        trace.TR_ENTRY(4, "GetResultData");
        try {
            if (lastResult_ != 0)
                throw VbError(lastResult_, "The last ramp did not succeed", "GetResultData");
            if (m_XYForEachMass.empty() || RawOutputArray.empty())
                throwSubscriptOutOfRange();
            trace.TR_PRINT("result is 0 (success)");
            std::vector<OPTIMUM_POINT_LIST> out;
            for (size_t i = 0; i < m_XYForEachMass.size(); ++i) {
                trace.TR_PRINT("Processing Array(" + num(static_cast<int32_t>(i)) + ")");
                out.push_back(copyPoint(m_XYForEachMass[i]));
                for (const float x : xValues(out.back()))
                    trace.TR_PRINT("X:" + num(x));
                trace.TR_PRINT("Y : " + num(out.back().y));
            }
            trace.TR_PRINT("Finished populating result data array");
            trace.TR_PRINT("Raw Data value list is");
            RampArray2D<OPTIMUM_POINT_LIST> rawOut;
            const int32_t series = RawOutputArray.ubound(1);
            const int32_t steps = RawOutputArray.ubound(2);
            rawOut.redim(series, steps);
            for (int32_t i = 0; i <= series; ++i)
                for (int32_t j = 0; j <= steps; ++j) {
                    rawOut(i, j) = copyPoint(RawOutputArray(i, j));
                    trace.TR_PRINT("Y: " + num(rawOut(i, j).y));
                }
            *outOptimumData = std::move(out);
            *raw = std::move(rawOut);
            trace.TR_PRINT("copying rawdata done'");
            *result = 0;
        } catch (const VbError& e) {
            trace.TR_PRINT("Error[" + num(e.number()) + "]: " + e.description());
        }
        return S_OK;
    });
}

// ---------------------------------------------------------------- server

void RampServer::State::makeEngine() {
    if (engine)
        return;
    TraceObj trace;
    trace.TR_ENTRY(4, "MainModule");
    if (!chart)
        chart = std::make_unique<RampChartModel>();
    try {
        engine = std::make_unique<tof_optimize>(
            *chart, globalsFactory ? globalsFactory
                                   : tof_optimize::GlobalsFactory(newGlobalsRampInstrument));
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + num(e.number()) + "]: " + e.description());
        engineFailure = e;
        return;
    }
    chart->attach(&engine->state);
    chart->setAbortAction([this] { engine->TriggerAbort(); });
    if (presenterFactory && !presenter) {
        const std::weak_ptr<QueueExecutor> loop = queue;
        const auto onServer = [loop, this](std::function<void(RampChartModel&)> action) {
            if (const auto q = loop.lock())
                q->post([this, action = std::move(action)] {
                    if (chart)
                        action(*chart);
                });
        };
        presenter = presenterFactory(
            RampChartInput{[onServer](double p, double q) {
                               onServer([p, q](RampChartModel& m) { m.OnGraphHotSpot(p, q); });
                           },
                           [onServer] { onServer([](RampChartModel& m) { m.OnAccept(); }); },
                           [onServer] { onServer([](RampChartModel& m) { m.OnAbort(); }); },
                           [onServer] { onServer([](RampChartModel& m) { m.OnClose(); }); }});
    }
    chart->setListener([this](const RampChartModel& model) {
        if (presenter)
            presenter->present(model.snapshot());
        syncStatusTimer();
    });
    syncStatusTimer();
}

void RampServer::State::syncStatusTimer() {
    const bool enabled = chart && chart->statusTimerEnabled();
    if (enabled == statusTicking)
        return;
    statusTicking = enabled;
    const uint64_t generation = ++statusGeneration;
    if (!enabled)
        return;
    const auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, generation, weakTick = std::weak_ptr(tick)] {
        if (generation != statusGeneration || !chart)
            return;
        chart->TickStatus();
        if (generation == statusGeneration && statusTicking)
            if (const auto again = weakTick.lock())
                after(chart->statusTimerInterval(), [again] { (*again)(); });
    };
    after(chart->statusTimerInterval(), [tick] { (*tick)(); });
}

void RampServer::State::cut() {
    if (chart)
        chart->TickEnd();
    cutOff = true;
    std::set<CIRamper*> objects;
    {
        std::lock_guard lock(enrolledMutex);
        objects = enrolled;
    }
    for (CIRamper* object : objects)
        object->disconnectSinks();
}

void RampServer::State::teardown() {
    queue->close();
    stopTimers();
    if (presenter) {
        ChartSnapshot gone;
        gone.visible = false;
        presenter->present(gone);
    }
    presenter.reset();
    if (chart)
        chart->setListener(nullptr);
    engine.reset();
    chart.reset();
    pendingStarts.clear();
}

RampServer::RampServer() : state_(std::make_shared<State>()) {}

RampServer::~RampServer() {
    state_->stop = true;
    state_->queue->post([] {});
    if (state_->thread.joinable()) {
        if (state_->thread.get_id() == std::this_thread::get_id())
            handOverEndingThread(std::move(state_->thread), state_->returned);
        else
            state_->thread.join();
    }
}

std::shared_ptr<RampServer> RampServer::acquire() {
    std::lock_guard lock(g_mutex);
    if (std::shared_ptr<RampServer> current = g_current.lock()) {
        if (!current->state_->ending && !current->state_->cutOff) {
            ++current->state_->objects;
            return current;
        }
    }
    std::shared_ptr<RampServer> server(new RampServer());
    const std::shared_ptr<State> st = server->state_;
    st->objects = 1;
    st->globalsFactory = g_globalsFactory;
    st->presenterFactory = g_presenterFactory;
    ++g_threads;
    st->timerThread = std::thread([st] { st->runTimers(); });
    st->thread = std::thread([st] {
        {
            const ExecutorBinding binding(st->queue);
            const ScopedTuneEventPump cutOffPoint([raw = st.get()] {
                if (raw->cutOff)
                    throw ServerCutOff{};
            });
            st->makeEngine();
            for (;;) {
                try {
                    st->queue->pumpFor(kLoopWaitMs);
                } catch (const ServerCutOff&) {
                }
                if (st->cutOff || st->stop)
                    break;
                std::lock_guard end(g_mutex);
                if (st->objects == 0 && !st->busy && st->pendingStarts.empty()) {
                    st->ending = true;
                    break;
                }
            }
            st->teardown();
        }
        {
            std::lock_guard end(g_mutex);
            st->ending = true;
            --g_threads;
            g_ended.notify_all();
        }
        st->returned->store(true);
    });
    g_current = server;
    return server;
}

void RampServer::release() {
    {
        std::lock_guard lock(g_mutex);
        --state_->objects;
    }
    state_->queue->post([] {});
}

void RampServer::setGlobalsFactory(tof_optimize::GlobalsFactory factory) {
    std::lock_guard lock(g_mutex);
    g_globalsFactory = std::move(factory);
}

void RampServer::setChartPresenterFactory(RampChartPresenterFactory factory) {
    std::lock_guard lock(g_mutex);
    g_presenterFactory = std::move(factory);
}

bool RampServer::running() {
    std::lock_guard lock(g_mutex);
    return g_threads > 0;
}

bool RampServer::waitUntilEnded(unsigned timeoutMs) {
    std::unique_lock lock(g_mutex);
    return g_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [] { return g_threads == 0; });
}

HRESULT RampServer::call(const std::function<HRESULT()>& work) {
    if (state_->cutOff)
        return RPC_E_DISCONNECTED;
    if (state_->queue->isCurrent())
        return work();
    auto answer = std::make_shared<std::promise<HRESULT>>();
    std::future<HRESULT> result = answer->get_future();
    if (!state_->queue->post([answer, &work] { answer->set_value(work()); }))
        return RPC_E_DISCONNECTED;
    answer.reset(); // only the task holds it now: dropped unrun, it breaks the promise
    try {
        return result.get();
    } catch (const std::future_error&) {
        return RPC_E_DISCONNECTED;
    }
}

bool RampServer::post(std::function<void()> task) {
    return state_->queue->post(std::move(task));
}

void RampServer::after(uint32_t milliseconds, std::function<void()> task) {
    state_->after(milliseconds, std::move(task));
}

void RampServer::endAfter(uint32_t milliseconds) {
    const std::weak_ptr<State> weak = state_;
    state_->after(milliseconds, [weak] {
        if (const auto st = weak.lock())
            st->cut();
    });
}

bool RampServer::cutOff() const {
    return state_->cutOff;
}

tof_optimize* RampServer::engine() {
    state_->makeEngine();
    return state_->engine.get();
}

const VbError& RampServer::engineFailure() const {
    return state_->engineFailure;
}

void RampServer::startRamp(std::function<void()> start) {
    state_->startRamp(std::move(start));
}

void RampServer::State::startRamp(std::function<void()> start) {
    if (busy) {
        pendingStarts.push_back(std::move(start));
        return;
    }
    busy = true;
    struct Done {
        State& st;
        ~Done() {
            st.busy = false;
            if (st.pendingStarts.empty() || st.cutOff)
                return;
            std::function<void()> next = std::move(st.pendingStarts.front());
            st.pendingStarts.pop_front();
            State* self = &st;
            st.queue->post(
                [self, next = std::move(next)]() mutable { self->startRamp(std::move(next)); });
        }
    } done{*this};
    start();
}

void RampServer::enrol(CIRamper* object) {
    std::lock_guard lock(state_->enrolledMutex);
    state_->enrolled.insert(object);
}

void RampServer::leave(CIRamper* object) {
    std::lock_guard lock(state_->enrolledMutex);
    state_->enrolled.erase(object);
}

const ClassInfo& ramperClassInfo() {
    static const ClassInfo info{CLSID_IRamper,   "Ombrevil.IRamper.1", kProgId_IRamper,
                                "IRamper Class", "Apartment",          ClassServer::LocalServer};
    return info;
}

namespace {

class OmbrevilRegistrations {
  public:
    OmbrevilRegistrations()
        : cookie_(ClassRegistry::instance().registerClass<CIRamper>(ramperClassInfo())) {}
    ~OmbrevilRegistrations() { ClassRegistry::instance().revoke(cookie_); }

  private:
    ClassRegistry::Cookie cookie_;
};

const OmbrevilRegistrations g_ombrevilRegistrations;

} // namespace
