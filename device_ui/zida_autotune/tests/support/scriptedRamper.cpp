// The scripted ramp server (see scriptedRamper.h).
#include "scriptedRamper.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "connectionPoint.h"
#include "executor.h"
#include "tuning/autotuneSupport.h"

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kLastSetpoint = 201;

OPTIMUM_POINT_LIST pointOf(const std::vector<float>& x, int32_t y) {
    OPTIMUM_POINT_LIST point;
    point.x = SafeArray::vector(VT_R4, static_cast<uint32_t>(x.size()));
    std::copy(x.begin(), x.end(), point.x.data<float>().begin());
    point.y = y;
    return point;
}

int32_t toCounts(double value) {
    return static_cast<int32_t>(std::lround(std::clamp(value, -2e9, 2e9)));
}

} // namespace

struct ScriptedRampServer::State {
    SimulatedDriver* driver = nullptr;
    PeakResponse response;
    double height = 0.0;
    mutable std::mutex mutex;
    std::deque<ScriptedPass> passes;
    std::map<std::string, std::vector<std::string>> groups;
    std::function<double(const AcquisitionSettings&)> resolution;
    std::function<double(const AcquisitionSettings&)> baseline;
    bool resolutionAlone = false;
    bool smoothing = false;
    bool allowNegativeSteps = false;
    std::vector<ScriptedRampRequest> requests;
    int made = 0;
    int alive = 0;

    ScriptedPass nextPass() {
        std::lock_guard lock(mutex);
        if (passes.empty())
            return {};
        ScriptedPass pass = std::move(passes.front());
        passes.pop_front();
        return pass;
    }
};

namespace {

class ScriptedRamper : public ComObjectRoot, public _IRamper, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IRamper>, ComInterface<IDispatch, _IRamper>,
                                     ComInterface<IConnectionPointContainer>>;
    explicit ScriptedRamper(std::shared_ptr<ScriptedRampServer::State> state)
        : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->made;
        ++state_->alive;
    }
    ~ScriptedRamper() override {
        std::lock_guard lock(state_->mutex);
        --state_->alive;
    }

    HRESULT CloseOptimize(Variant* result) override {
        if (result)
            *result = Variant();
        return cut_ ? RPC_E_DISCONNECTED : S_OK;
    }
    HRESULT
    CreateSetpointInternalNameArrayFromGroupParamName(Bstr* group,
                                                      std::vector<std::string>* names) override {
        if (cut_)
            return RPC_E_DISCONNECTED;
        std::lock_guard lock(state_->mutex);
        const auto found = state_->groups.find(group->str());
        *names = found == state_->groups.end() ? std::vector<std::string>{} : found->second;
        return S_OK;
    }
    HRESULT IsSupportedGroupParam(Bstr* group, bool* supported) override {
        if (cut_)
            return RPC_E_DISCONNECTED;
        std::lock_guard lock(state_->mutex);
        *supported = state_->groups.count(group->str()) > 0;
        return S_OK;
    }
    HRESULT RampParameter(int32_t* clientType, OPTIMIZE_PARAMETERS* params,
                          int32_t* result) override {
        if (cut_)
            return RPC_E_DISCONNECTED;
        ScriptedRampRequest record;
        record.clientType = *clientType;
        record.parameterNames = params->parameterNames;
        record.groupParamTitle = params->groupParamTitle;
        record.stepStart = params->stepStart;
        record.stepEnd = params->stepEnd;
        record.stepSize = params->stepSize;
        record.deltaMass = params->deltaMass;
        record.percentT = params->percentT;
        record.settlingTime = params->settlingTime;
        record.masses = kestrune::doublesOf(params->massList);
        record.peakType = params->peakType;
        record.ptsTosmooth = params->ptsTosmooth;
        record.massTimeObject = static_cast<bool>(params->massTimeDLL);
        for (const std::string& name : record.parameterNames) {
            SimulatedDriver& driver = *state_->driver;
            record.startValues.push_back(driver.setpointValue(driver.setpointIndex(name.c_str())));
        }
        {
            std::lock_guard lock(state_->mutex);
            state_->requests.push_back(record);
        }
        const ScriptedPass pass = state_->nextPass();
        if (pass.during)
            pass.during();
        *result = 0;
        switch (pass.kind) {
        case ScriptedPass::Kind::StartFails:
            *result = -1;
            return S_OK;
        case ScriptedPass::Kind::Hang:
            return S_OK;
        case ScriptedPass::Kind::Die:
            cut_ = true;
            for (size_t cookie = 1; cookie <= events_.slotCount(); ++cookie)
                events_.Unadvise(static_cast<uint32_t>(cookie));
            return S_OK;
        case ScriptedPass::Kind::Answer:
            break;
        }
        ramp(record, pass);
        lastResult_ = pass.status;
        resultDataFails_ = pass.resultDataFails;
        // The event comes after the call, from the caller's own queue.
        const ComPtr<ScriptedRamper> self(this);
        const std::shared_ptr<Executor> executor = Executor::current();
        const auto raise = [self, status = pass.status, message = pass.message] {
            self->events_.raise([status, message = Bstr(message)](__IRamper& sink) {
                int32_t r = status;
                Bstr m = message;
                return sink.RampDone(&r, &m);
            });
        };
        if (!executor || !executor->post(raise))
            raise();
        return S_OK;
    }
    HRESULT GetResultData(std::vector<OPTIMUM_POINT_LIST>* optimum,
                          RampArray2D<OPTIMUM_POINT_LIST>* raw, int32_t* result) override {
        if (cut_)
            return RPC_E_DISCONNECTED;
        *result = -1;
        if (lastResult_ != 0 || resultDataFails_ || optimum_.empty())
            return S_OK;
        optimum->clear();
        for (const OPTIMUM_POINT_LIST& p : optimum_)
            optimum->push_back(pointOf(xValues(p), p.y));
        raw->redim(static_cast<int32_t>(raw_.size()) - 1,
                   static_cast<int32_t>(raw_.front().size()) - 1);
        for (size_t i = 0; i < raw_.size(); ++i)
            for (size_t j = 0; j < raw_[i].size(); ++j)
                (*raw)(static_cast<int64_t>(i), static_cast<int64_t>(j)) =
                    pointOf(xValues(raw_[i][j]), raw_[i][j].y);
        *result = 0;
        return S_OK;
    }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_);
    }

  private:
    // The points, series and optimum of the request on the scripted response.
    void ramp(const ScriptedRampRequest& r, const ScriptedPass& pass) {
        SimulatedDriver& driver = *state_->driver;
        double start = r.stepStart;
        double end = r.stepEnd;
        double step = r.stepSize;
        bool allowNegative = false;
        {
            std::lock_guard lock(state_->mutex);
            allowNegative = state_->allowNegativeSteps;
        }
        if (!(step < 0 && allowNegative)) {
            if (start > end)
                std::swap(start, end);
            step = std::fabs(step);
        }
        const double span = std::fabs(end - start);
        const double magnitude = std::fabs(step) > 0 ? std::fabs(step) : std::max(span, 1.0);
        const int points = static_cast<int>(std::floor(span / magnitude + 1e-6)) + 1;
        const bool group =
            r.parameterNames.size() > 1 || r.groupParamTitle != r.parameterNames.at(0);
        AcquisitionSettings base;
        for (int32_t i = 0; i <= kLastSetpoint; ++i) {
            const double v = driver.setpointValue(i);
            if (!std::isnan(v))
                base.set(i, v);
        }
        std::vector<int32_t> indexes;
        std::vector<double> startValues;
        for (const std::string& name : r.parameterNames) {
            indexes.push_back(driver.setpointIndex(name.c_str()));
            startValues.push_back(driver.setpointValue(indexes.back()));
        }
        const size_t masses = r.masses.size();
        const bool geoMean = masses > 1 && r.peakType != ResxHeight && r.peakType != baseLine;
        const size_t series = r.peakType == ResxHeight ? 3
                              : r.peakType == baseLine ? 1
                                                       : masses + (geoMean ? 1 : 0);
        raw_.assign(series, {});
        std::vector<float> offsets;
        for (int i = 0; i < points; ++i) {
            const float offset = static_cast<float>(start + i * step);
            offsets.push_back(offset);
            AcquisitionSettings at = base;
            std::vector<float> x;
            for (size_t k = 0; k < indexes.size(); ++k) {
                const double value = group ? startValues[k] + offset : offset;
                at.set(indexes[k], value);
                x.push_back(static_cast<float>(value));
            }
            std::vector<int32_t> heights;
            for (const double mz : r.masses)
                heights.push_back(toCounts(state_->height * state_->response(at, mz)));
            std::vector<int32_t> ys;
            if (r.peakType == ResxHeight) {
                const double res = resolution(at);
                // The product scaled as the ramp server scales it.
                ys = {toCounts(heights.at(0) * res / 1000.0), heights.at(0), toCounts(res)};
            } else if (r.peakType == Resolution) {
                bool alone = false;
                {
                    std::lock_guard lock(state_->mutex);
                    alone = state_->resolutionAlone;
                }
                for (size_t m = 0; m < masses; ++m)
                    ys.push_back(toCounts(resolution(at) *
                                          (alone ? 1.0 : state_->response(at, r.masses[m]))));
            } else if (r.peakType == baseLine) {
                ys = {baselineAt(at).value_or(heights.at(0))};
            } else {
                ys = heights;
            }
            if (geoMean) {
                double sum = 0.0;
                for (const int32_t y : ys)
                    sum += y == 0 ? 0.1 : std::log(static_cast<double>(y));
                ys.push_back(toCounts(std::exp(sum / static_cast<double>(ys.size()))));
            }
            for (size_t s = 0; s < series; ++s)
                raw_[s].push_back(pointOf(x, ys.at(s)));
        }
        if (smoothing())
            for (std::vector<OPTIMUM_POINT_LIST>& points : raw_)
                smooth(points);
        // The deciding series: the product, the geometric mean or the only one.
        const std::vector<OPTIMUM_POINT_LIST>& deciding = raw_[geoMean ? series - 1 : 0];
        size_t best = 0;
        int32_t bestY = 0;
        for (size_t i = 0; i < deciding.size(); ++i)
            if (deciding[i].y > bestY) {
                bestY = deciding[i].y;
                best = i;
            }
        float chosen = pass.optimum ? *pass.optimum : offsets.at(best);
        int32_t firstMax = 0;
        for (const OPTIMUM_POINT_LIST& p : raw_[0])
            firstMax = std::max(firstMax, p.y);
        std::vector<float> x;
        for (size_t k = 0; k < indexes.size(); ++k)
            x.push_back(static_cast<float>(group ? startValues[k] + chosen : chosen));
        optimum_ = {pointOf(x, pass.optimumY ? *pass.optimumY : geoMean ? firstMax : bestY)};
        // The ramp leaves its setpoints at the last point.
        const float last = offsets.back();
        for (size_t k = 0; k < indexes.size(); ++k)
            driver.putSetpoint(indexes[k], Variant(group ? startValues[k] + last : last));
    }
    std::optional<int32_t> baselineAt(const AcquisitionSettings& at) {
        std::function<double(const AcquisitionSettings&)> f;
        {
            std::lock_guard lock(state_->mutex);
            f = state_->baseline;
        }
        if (!f)
            return std::nullopt;
        return toCounts(f(at));
    }
    bool smoothing() const {
        std::lock_guard lock(state_->mutex);
        return state_->smoothing;
    }
    static void smooth(std::vector<OPTIMUM_POINT_LIST>& points) {
        constexpr size_t kFewestSmoothed = 4;
        if (points.size() < kFewestSmoothed)
            return;
        std::vector<int32_t> ys;
        for (const OPTIMUM_POINT_LIST& p : points)
            ys.push_back(p.y);
        for (size_t i = 1; i + 1 < points.size(); ++i)
            points[i].y = static_cast<int32_t>(
                std::lround((double{1.0} * ys[i - 1] + ys[i] + ys[i + 1]) / 3.0));
    }
    double resolution(const AcquisitionSettings& at) {
        std::function<double(const AcquisitionSettings&)> f;
        {
            std::lock_guard lock(state_->mutex);
            f = state_->resolution;
        }
        return f ? f(at) : 10000.0;
    }

    std::shared_ptr<ScriptedRampServer::State> state_;
    ConnectionPoint<__IRamper> events_{static_cast<_IRamper&>(*this), objectLock()};
    std::atomic<bool> cut_{false};
    int32_t lastResult_ = -1;
    bool resultDataFails_ = false;
    std::vector<OPTIMUM_POINT_LIST> optimum_;
    std::vector<std::vector<OPTIMUM_POINT_LIST>> raw_;
};

class ScriptedRamperFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    explicit ScriptedRamperFactory(std::shared_ptr<ScriptedRampServer::State> state)
        : state_(std::move(state)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const ComPtr<ScriptedRamper> ramper = makeComObject<ScriptedRamper>(state_);
        return static_cast<_IRamper*>(ramper.get())->QueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

  private:
    std::shared_ptr<ScriptedRampServer::State> state_;
};

} // namespace

ScriptedRampServer::ScriptedRampServer(SimulatedDriver& driver, PeakResponse response,
                                       double height)
    : state_(std::make_shared<State>()) {
    state_->driver = &driver;
    state_->response = std::move(response);
    state_->height = height;
    const ClassInfo info{CLSID_IRamper,      "Ombrevil.IRamper.1", kProgId_IRamper,
                         "Scripted IRamper", "Apartment",          ClassServer::LocalServer};
    registration_.emplace(info,
                          ComPtr<IClassFactory>(makeComObject<ScriptedRamperFactory>(state_)));
}

ScriptedRampServer::~ScriptedRampServer() = default;

void ScriptedRampServer::queue(ScriptedPass pass) {
    std::lock_guard lock(state_->mutex);
    state_->passes.push_back(std::move(pass));
}

void ScriptedRampServer::setGroup(const std::string& group, std::vector<std::string> members) {
    std::lock_guard lock(state_->mutex);
    state_->groups[group] = std::move(members);
}

void ScriptedRampServer::setResolution(std::function<double(const AcquisitionSettings&)> f,
                                       bool alone) {
    std::lock_guard lock(state_->mutex);
    state_->resolution = std::move(f);
    state_->resolutionAlone = alone;
}

void ScriptedRampServer::setBaseline(std::function<double(const AcquisitionSettings&)> f) {
    std::lock_guard lock(state_->mutex);
    state_->baseline = std::move(f);
}

void ScriptedRampServer::setSmoothing(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->smoothing = on;
}

void ScriptedRampServer::setAllowNegativeSteps(bool allow) {
    std::lock_guard lock(state_->mutex);
    state_->allowNegativeSteps = allow;
}

std::vector<ScriptedRampRequest> ScriptedRampServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<std::string> ScriptedRampServer::rampedNow() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.empty() ? std::vector<std::string>{}
                                    : state_->requests.back().parameterNames;
}

int ScriptedRampServer::objectsMade() const {
    std::lock_guard lock(state_->mutex);
    return state_->made;
}

int ScriptedRampServer::objectsAlive() const {
    std::lock_guard lock(state_->mutex);
    return state_->alive;
}
