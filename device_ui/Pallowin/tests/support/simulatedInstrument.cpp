// The simulated instrument (see simulatedInstrument.h).
#include "simulatedInstrument.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "SystemInfo.h"
#include "TOFGlobals.h"
#include "busMap.h"
#include "busRegisters.h"
#include "classRegistry.h"
#include "connectionPoint.h"
#include "dspParmSet.h"
#include "instance/CNotifySetpointSink.h"
#include "parameterBlock.h"
#include "parameters/setpointDefinitions.h"
#include "safeArray.h"
#include "spectra/spectrumMetadata.h"

namespace {

constexpr const char* kModelLocation = "REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]";
constexpr const char* kControlStateLocation = "REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]";
constexpr const char* kRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";
constexpr const char* kInstrumentNameLocation = "REG[CORE].OBJ[1].NDR[INSTRUMENT_NAME]";
constexpr const char* kNotReadyLocation = "REG[ACTUAL].OBJ[1].NDR[NRDYSTATE]";
constexpr const char* kTuneFileNoticeLocation = "REG[ACTUAL].OBJ[1].NDR[TUNEFILENOTICE]";
constexpr size_t kSlicerRunTimeCount = 20;

// Words 55 to 64 and the arrays from 345 on hold integers, the rest floats.
bool integerWord(int32_t word) {
    return (word >= e_max_float_props && word < e_max_enum_props) || word >= e_max_cntl_props;
}
uint32_t encodeWord(int32_t word, double value) {
    if (integerWord(word))
        return static_cast<uint32_t>(static_cast<int32_t>(std::lround(value)));
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}
double decodeWord(int32_t word, uint32_t bits) {
    if (integerWord(word))
        return static_cast<int32_t>(bits);
    return std::bit_cast<float>(bits);
}

// Nanoseconds per sample for the method's bin-width code.
double sampleSpacingNs(double code) {
    if (code == static_cast<double>(SamplingRateSetpoint::SamplingRateSetpoint_2GHz))
        return 0.5;
    if (code == static_cast<double>(SamplingRateSetpoint::SamplingRateSetpoint_4GHz))
        return 0.25;
    return 1.0;
}

// A spectrum's response to its setpoint block as the tunable instrument
// gives it: the block's words, the liner's links applied (the block holds
// what was sent, the instrument the liner's signs), the spray on, MS, and the
// ions of the liner's polarity (negative while it is above 0).
AcquisitionResponse respondToBlocks(const TuneResponse& tuneResponse,
                                    const std::vector<uint32_t>& blocks, uint32_t number,
                                    const AcquisitionResponse& start) {
    ParameterBlocks::Block block{};
    std::copy(blocks.begin(), blocks.begin() + std::min<size_t>(blocks.size(), kBlockWords),
              block.begin());
    const float liner = std::bit_cast<float>(block[e_esChamber]);
    for (const TuneRowWord& r : tuneRowWords()) {
        if (r.linerLink == 0)
            continue;
        const float v = std::bit_cast<float>(block[static_cast<size_t>(r.word)]);
        const float sign = (liner > 0.0f ? 1.0f : -1.0f) * static_cast<float>(r.linerLink);
        block[static_cast<size_t>(r.word)] = std::bit_cast<uint32_t>(sign * std::fabs(v));
    }
    BusRegisterMemory bus;
    bus.poke(bus::kInletControl1, bus::kInletSprayOn);
    bus.poke(bus::kAnalyzerControl1, bus::kAnalyzerMsMode);
    SdspparmSet set{};
    set.pulserControl = liner > 0.0f ? kPulserControlNegativeIons : kPulserControlPositiveIons;
    return tuneResponse.evaluate(bus, set, number, start, block.data());
}

// Counts rendered into abundances' storage clipped to the abundances' range,
// and their sum (in a function of its own, never inlined, the sum stays in a
// register).
[[gnu::noinline]] double clipCounts(int32_t* abundances, uint32_t points) {
    const auto* const counts = reinterpret_cast<const uint32_t*>(abundances);
    double sum = 0.0;
    for (uint32_t i = 0; i < points; ++i) {
        abundances[i] = static_cast<int32_t>(
            std::min<uint32_t>(counts[i], std::numeric_limits<int32_t>::max()));
        sum += abundances[i];
    }
    return sum;
}

MassTimeParameters parametersOfPolarity(int32_t polarity) {
    MassTimeParameters p = defaultMassTimeParameters();
    p.Polarity = polarity;
    return p;
}

} // namespace

double AcquisitionSettings::setpoint(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < values.size()
               ? values[static_cast<size_t>(index)]
               : std::numeric_limits<double>::quiet_NaN();
}

void AcquisitionSettings::set(int32_t index, double value) {
    if (index < 0)
        return;
    const auto at = static_cast<size_t>(index);
    if (at >= values.size())
        values.resize(at + 1, std::numeric_limits<double>::quiet_NaN());
    values[at] = value;
}

SimulatedInstrument::SimulatedInstrument(SimulatedInstrumentOptions options, ManualClock* clock)
    : options_(std::move(options)), clock_(clock), model_(options_.spectrum) {
    for (int32_t p = 0; p < 2; ++p) {
        coefficients_[p] = defaultMassTimeCoefficients();
        parameters_[p] = parametersOfPolarity(p);
    }
    if (SUCCEEDED(createInstance(CLSID_QvlMSSp, method_.sp))) {
        method_.sp.queryInterface(method_.setpoints);
        method_.sp.queryInterface(method_.general);
        method_.sp.queryInterface(method_.actuals);
        method_.sp.queryInterface(method_.calibrations);
        method_.sp.queryInterface(method_.dde);
        method_.sp.queryInterface(method_.signals);
        method_.sp.queryInterface(method_.tune);
        // The method object's changes reach the first driver object, as
        // through the real data instance's sink.
        sink_ = makeComObject<CNotifySetpointSink>(this);
        ComPtr<IConnectionPointContainer> container;
        method_.sp.queryInterface(container);
        if (container &&
            SUCCEEDED(container->FindConnectionPoint(IBrolNotifySink::iid, sinkPoint_.put())))
            sinkPoint_->Advise(static_cast<IBrolNotifySink*>(sink_.get()), &sinkCookie_);
    }
}

SimulatedInstrument::~SimulatedInstrument() {
    if (sink_)
        sink_->Detach();
    if (sinkPoint_)
        sinkPoint_->Unadvise(sinkCookie_);
}

// ---- what a test sets

void SimulatedInstrument::setModel(std::optional<std::string> model) {
    std::lock_guard lock(mutex_);
    options_.model = std::move(model);
}
void SimulatedInstrument::setControlState(int32_t state) {
    std::lock_guard lock(mutex_);
    options_.controlState = state;
}
void SimulatedInstrument::setRunState(int32_t state) {
    std::lock_guard lock(mutex_);
    options_.runState = state;
}
void SimulatedInstrument::queueRunStates(std::vector<int32_t> states) {
    std::lock_guard lock(mutex_);
    queuedRunStates_.insert(queuedRunStates_.end(), states.begin(), states.end());
}
void SimulatedInstrument::setNotReady(bool notReady) {
    std::lock_guard lock(mutex_);
    options_.notReady = notReady;
}
void SimulatedInstrument::setMetadataLag(int32_t spectra) {
    std::lock_guard lock(mutex_);
    options_.metadataLag = std::max(spectra, 0);
}
void SimulatedInstrument::setOutcome(SpectrumOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
}
void SimulatedInstrument::queueOutcomes(std::vector<SpectrumOutcome> outcomes) {
    std::lock_guard lock(mutex_);
    queuedOutcomes_.insert(queuedOutcomes_.end(), outcomes.begin(), outcomes.end());
}
void SimulatedInstrument::overrideMetadataWord(int32_t element, std::optional<double> value) {
    std::lock_guard lock(mutex_);
    if (value)
        metadataOverrides_[element] = *value;
    else
        metadataOverrides_.erase(element);
}
void SimulatedInstrument::overridePolarityMetadata(std::optional<double> polarity) {
    overrideMetadataWord(e_ion_polarity, polarity);
}
void SimulatedInstrument::setActual(int32_t actualIndex, double value) {
    std::lock_guard lock(mutex_);
    actuals_[actualIndex] = value;
}
void SimulatedInstrument::setSlicerRunTimes(std::optional<std::vector<double>> hours) {
    std::lock_guard lock(mutex_);
    slicerRunTimes_ = std::move(hours);
}
void SimulatedInstrument::setRunPrepared(bool prepared) {
    std::lock_guard lock(mutex_);
    runPrepared_ = prepared;
}
void SimulatedInstrument::setAbundance(std::function<double(const AcquisitionSettings&)> scale) {
    std::lock_guard lock(mutex_);
    abundance_ = std::move(scale);
}
std::vector<SimulatedInstrument::SetpointWrite> SimulatedInstrument::setpointWrites() const {
    std::lock_guard lock(mutex_);
    return setpointWrites_;
}

std::vector<bool> SimulatedInstrument::liveDisplaySwitches() const {
    std::lock_guard lock(mutex_);
    return liveDisplaySwitches_;
}

void SimulatedInstrument::recordSetpointWrite(int32_t index, const Variant& value) {
    Variant real;
    const double v = SUCCEEDED(Variant::changeType(real, value, VT_R8))
                         ? real.dblVal()
                         : std::numeric_limits<double>::quiet_NaN();
    std::lock_guard lock(mutex_);
    setpointWrites_.push_back({index, v});
}

void SimulatedInstrument::setProfileScript(ProfileScript script) {
    std::lock_guard lock(mutex_);
    profileScript_ = std::move(script);
}

bool SimulatedInstrument::hasProfileScript() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(profileScript_);
}

std::vector<SimulatedInstrument::ProfileRequestRecord>
SimulatedInstrument::profileRequests() const {
    std::lock_guard lock(mutex_);
    return profileRequests_;
}

HRESULT SimulatedInstrument::SendProfile(const ProfileRequestRecord& request) {
    std::lock_guard lock(mutex_);
    profileRequests_.push_back(request);
    profileCalls_ = 0;
    return S_OK;
}

HRESULT SimulatedInstrument::NextProfile(Variant* masses, Variant* intensities) {
    if (!masses || !intensities)
        return E_POINTER;
    ProfileScript script;
    ProfileRequestRecord request{};
    int call = 0;
    {
        std::lock_guard lock(mutex_);
        if (!profileScript_ || profileRequests_.empty())
            return E_ACCESSDENIED;
        script = profileScript_;
        request = profileRequests_.back();
        call = profileCalls_++;
    }
    // The script runs unlocked: it may drive the clock or read the instrument.
    std::vector<double> m;
    std::vector<double> y;
    const HRESULT hr = script(request, call, &m, &y);
    const auto array = [](const std::vector<double>& values) {
        if (values.empty())
            return Variant();
        SafeArray a = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
        std::copy(values.begin(), values.end(), a.data<double>().begin());
        return Variant(std::move(a));
    };
    *masses = array(m);
    *intensities = array(y);
    return hr;
}

void SimulatedInstrument::recordLiveDisplay(bool on) {
    std::lock_guard lock(mutex_);
    liveDisplaySwitches_.push_back(on);
}

void SimulatedInstrument::setPeakAbundance(
    std::function<double(const AcquisitionSettings&, double mz)> scale) {
    std::lock_guard lock(mutex_);
    peakAbundance_ = std::move(scale);
}

void SimulatedInstrument::setTuneResponse(std::shared_ptr<const TuneResponse> response) {
    std::lock_guard lock(mutex_);
    tuneResponse_ = std::move(response);
}

std::shared_ptr<TuneResponse>
SimulatedInstrument::blockWordTuneResponse(const std::string& path, const std::string& model,
                                           std::vector<std::string>* problems) {
    return TuneResponse::load(path, blockWordChannel, problems, model);
}

void SimulatedInstrument::setSaturationPull(double nsPerFullScale) {
    std::lock_guard lock(mutex_);
    saturationPull_ = nsPerFullScale;
}

void SimulatedInstrument::onFollowUp(std::function<void(const std::string&)> call) {
    std::lock_guard lock(mutex_);
    onFollowUp_ = std::move(call);
}

// ---- what a test reads

int32_t SimulatedInstrument::fetches() const {
    std::lock_guard lock(mutex_);
    return fetches_;
}
std::vector<std::string> SimulatedInstrument::followUps() const {
    std::lock_guard lock(mutex_);
    return followUps_;
}
std::vector<int32_t> SimulatedInstrument::slicerRequests() const {
    std::lock_guard lock(mutex_);
    return slicerRequests_;
}
MassTimeCoefficients SimulatedInstrument::coefficients(int32_t polarity) const {
    std::lock_guard lock(mutex_);
    return coefficients_[polarity == 0 ? 0 : 1];
}
MassTimeParameters SimulatedInstrument::calibrationParameters(int32_t polarity) const {
    std::lock_guard lock(mutex_);
    return parameters_[polarity == 0 ? 0 : 1];
}
void SimulatedInstrument::setCalibration(int32_t polarity, const MassTimeCoefficients& coefficients,
                                         const MassTimeParameters& parameters) {
    std::lock_guard lock(mutex_);
    coefficients_[polarity == 0 ? 0 : 1] = coefficients;
    parameters_[polarity == 0 ? 0 : 1] = parameters;
}

// ---- what the simulated driver object asks

void SimulatedInstrument::advance(uint32_t ms) {
    if (clock_)
        clock_->advance(ms);
}

HRESULT SimulatedInstrument::DataAccessValue(const std::string& location, Variant* value) {
    std::unique_lock lock(mutex_);
    if (location == kModelLocation) {
        *value = options_.model ? Variant(Bstr(*options_.model)) : Variant();
        return S_OK;
    }
    if (location == kInstrumentNameLocation) {
        *value = Variant(Bstr(options_.instrumentName));
        return S_OK;
    }
    if (location == kControlStateLocation) {
        *value = Variant(options_.controlState);
        return S_OK;
    }
    if (location == kRunStateLocation) {
        int32_t state = options_.runState;
        if (!queuedRunStates_.empty()) {
            state = queuedRunStates_.front();
            queuedRunStates_.pop_front();
        }
        const uint32_t ms = options_.runStateReadMs;
        lock.unlock();
        advance(ms);
        *value = Variant(state);
        return S_OK;
    }
    if (location == kNotReadyLocation) {
        *value = Variant(static_cast<int16_t>(options_.notReady ? -1 : 0));
        return S_OK;
    }
    if (location == kTuneFileNoticeLocation) {
        *value = Variant(Bstr(options_.tuneFileNotice));
        return S_OK;
    }
    return S_FALSE;
}

const CParameterKeelboardTable* SimulatedInstrument::ParameterTable() {
    std::call_once(tableBuilt_, [this] {
        metadataNames_.assign(kMetadataDescriptionStrings, Bstr(""));
        if (!method_.general)
            return;
        table_ = std::make_unique<CParameterKeelboardTable>(method_.general.get());
        for (size_t word = 0; word < static_cast<size_t>(kBlockWords); ++word) {
            if (!table_->SetpointDefs()[word].label.empty())
                metadataNames_[word] = table_->SetpointDefs()[word].label;
            if (!table_->ReadbackDefs()[word].label.empty())
                metadataNames_[kBlockWords + word] = table_->ReadbackDefs()[word].label;
        }
    });
    return table_.get();
}

const std::vector<Bstr>& SimulatedInstrument::MetadataNames() {
    ParameterTable();
    return metadataNames_;
}

SimulatedInstrument::Acquired SimulatedInstrument::acquireNow() {
    Acquired acquired;
    acquired.blocks.assign(kMetadataDescriptionStrings, 0);
    const CParameterKeelboardTable* table = ParameterTable();
    int32_t view = 1;
    int32_t ts = 0;
    std::map<int32_t, double> actuals;
    {
        std::lock_guard lock(mutex_);
        view = options_.viewContext;
        ts = currentTimeSegment_;
        actuals = actuals_;
    }
    IQvlMSSetpoints* setpoints = method_.setpoints.get();
    if (!setpoints || !table)
        return acquired;
    const auto ask = [&](int32_t index, int32_t ss) -> std::optional<double> {
        Variant value;
        Variant real;
        if (SUCCEEDED(setpoints->get_SetpointValueForViewContext(
                index, ts, ss, static_cast<int16_t>(view), &value)) &&
            SUCCEEDED(Variant::changeType(real, value, VT_R8)))
            return real.dblVal();
        return std::nullopt;
    };
    int32_t scans = 1;
    setpoints->NumberOfScanSegments(ts, &scans);
    int32_t count = 0;
    setpoints->NumberOfSetpoints(&count);
    // Each setpoint and scan segment is asked once per acquisition: the
    // block words and readbacks of one setpoint use the same value. Scan
    // segment 0 of every setpoint is asked first.
    std::vector<std::optional<double>> firstScan(static_cast<size_t>(std::max(count, 0)));
    std::map<std::pair<int32_t, int32_t>, std::optional<double>> otherScans;
    auto read = [&](int32_t index, int32_t ss, double* out) {
        const std::optional<double>* answer = nullptr;
        if (ss == 0 && index >= 0 && index < count) {
            answer = &firstScan[static_cast<size_t>(index)];
        } else {
            auto [at, fresh] = otherScans.try_emplace({index, ss});
            if (fresh)
                at->second = ask(index, ss);
            answer = &at->second;
        }
        if (!*answer)
            return false;
        *out = **answer;
        return true;
    };
    acquired.settings.values.assign(firstScan.size(), std::numeric_limits<double>::quiet_NaN());
    for (int32_t index = 0; index < count; ++index) {
        firstScan[static_cast<size_t>(index)] = ask(index, 0);
        if (firstScan[static_cast<size_t>(index)])
            acquired.settings.values[static_cast<size_t>(index)] =
                *firstScan[static_cast<size_t>(index)];
    }
    std::vector<bool> hasSetpoint(kBlockWords, false);
    for (int32_t word = 0; word < kBlockWords; ++word) {
        const SetpointDefinition& def = table->SetpointDefs()[static_cast<size_t>(word)];
        const int32_t ss = std::max(def.experiment, 0);
        double v = 0.0;
        if (def.parameterIndex < 0 || ss >= scans || !read(def.parameterIndex, ss, &v))
            continue;
        acquired.blocks[static_cast<size_t>(word)] = encodeWord(word, v);
        hasSetpoint[static_cast<size_t>(word)] = true;
    }
    acquired.blocks[e_experiment_tag] = static_cast<uint32_t>(scans);
    // In the tune view the instrument runs the tune polarity (the driver
    // sends its polarity there): the polarity words carry it.
    double tunePolarity = 0.0;
    if (view == ViewContext_Tune)
        for (int32_t ss = 0; ss < std::min(scans, kBlockArrayEntries); ++ss)
            if (read(SetpointIndexes::eTunePolarity, ss, &tunePolarity))
                acquired.blocks[static_cast<size_t>(e_ion_polarity + ss)] =
                    encodeWord(e_ion_polarity + ss, tunePolarity);
    // A readback follows its setpoint unless the test set the actual.
    for (int32_t word = 0; word < kBlockWords; ++word) {
        const SetpointDefinition& def = table->ReadbackDefs()[static_cast<size_t>(word)];
        if (def.label.empty())
            continue;
        double v = 0.0;
        if (const auto set = actuals.find(def.parameterIndex); set != actuals.end())
            v = set->second;
        else if (hasSetpoint[static_cast<size_t>(word)])
            v = decodeWord(word, acquired.blocks[static_cast<size_t>(word)]);
        acquired.blocks[static_cast<size_t>(kBlockWords + word)] = encodeWord(word, v);
    }
    return acquired;
}

AcquisitionResponse SimulatedInstrument::responseFor(const TuneResponse& response,
                                                     const AcquisitionSettings& settings) {
    int32_t view = 1;
    {
        std::lock_guard lock(mutex_);
        view = options_.viewContext;
    }
    std::vector<uint32_t> blocks(kMetadataDescriptionStrings, 0);
    if (const CParameterKeelboardTable* table = ParameterTable())
        for (int32_t word = 0; word < kBlockWords; ++word) {
            const SetpointDefinition& def = table->SetpointDefs()[static_cast<size_t>(word)];
            if (def.parameterIndex < 0 || def.experiment > 0)
                continue;
            const double v = settings.setpoint(def.parameterIndex);
            if (!std::isnan(v))
                blocks[static_cast<size_t>(word)] = encodeWord(word, v);
        }
    blocks[e_experiment_tag] = 1;
    const double tunePolarity = settings.setpoint(SetpointIndexes::eTunePolarity);
    if (view == ViewContext_Tune && !std::isnan(tunePolarity))
        blocks[e_ion_polarity] = encodeWord(e_ion_polarity, tunePolarity);
    return respondToBlocks(response, blocks, 0, model_.staticResponse());
}

HRESULT SimulatedInstrument::NextSpectrum(double* tic, double* minutes, int32_t* experiment,
                                          Variant* xData, Variant* yData, Variant* metadata,
                                          double* startNs, double* endNs) {
    SpectrumOutcome outcome;
    uint32_t spectrumMs = 0;
    uint32_t waitMs = 0;
    {
        std::lock_guard lock(mutex_);
        ++fetches_;
        outcome = outcome_;
        if (!queuedOutcomes_.empty()) {
            outcome = queuedOutcomes_.front();
            queuedOutcomes_.pop_front();
        }
        spectrumMs = options_.spectrumMs;
        waitMs = options_.noSpectrumWaitMs;
    }
    if (outcome == SpectrumOutcome::AccessDenied)
        return E_ACCESSDENIED;
    if (outcome == SpectrumOutcome::NoSpectrum) {
        advance(waitMs);
        return S_FALSE;
    }
    advance(spectrumMs);
    auto now = std::make_shared<const Acquired>(acquireNow());
    std::shared_ptr<const Acquired> used;
    std::function<double(const AcquisitionSettings&)> abundance;
    std::function<double(const AcquisitionSettings&, double)> peakAbundance;
    std::shared_ptr<const TuneResponse> tuneResponse;
    double pull = 0.0;
    std::map<int32_t, double> overrides;
    MassTimeCoefficients coefficients[2];
    MassTimeParameters parameters[2];
    int32_t fetch = 0;
    {
        std::lock_guard lock(mutex_);
        history_.push_back(std::move(now));
        while (history_.size() > static_cast<size_t>(options_.metadataLag) + 1)
            history_.pop_front();
        used = history_.front();
        abundance = abundance_;
        peakAbundance = peakAbundance_;
        tuneResponse = tuneResponse_;
        pull = saturationPull_;
        overrides = metadataOverrides_;
        std::copy(std::begin(coefficients_), std::end(coefficients_), coefficients);
        std::copy(std::begin(parameters_), std::end(parameters_), parameters);
        fetch = fetches_;
    }
    std::vector<uint32_t> blocks = used->blocks;
    const AcquisitionSettings& settings = used->settings;
    for (const auto& [element, value] : overrides)
        if (element >= 0 && element < kMetadataDescriptionStrings)
            blocks[static_cast<size_t>(element)] = encodeWord(element % kBlockWords, value);

    // The points: the flight-time window at the method's sampling interval.
    const double spacing = sampleSpacingNs(settings.setpoint(SetpointIndexes::eBinWidth));
    const auto first = static_cast<uint64_t>(std::ceil(options_.startNs / spacing));
    const uint32_t points =
        outcome == SpectrumOutcome::EmptySpectrum
            ? 0
            : static_cast<uint32_t>(std::max(0.0, std::floor(options_.endNs / spacing) -
                                                      static_cast<double>(first) + 1));
    const double polarityWord = decodeWord(e_ion_polarity, blocks[e_ion_polarity]);
    const int32_t polarity = polarityWord == 0.0 ? 0 : 1;
    AcquisitionResponse response = model_.staticResponse();
    if (abundance)
        response.transmission *= std::max(0.0, abundance(settings));
    if (peakAbundance)
        response.massTransmission = [&](double mz) { return peakAbundance(settings, mz); };
    response.saturationShiftNsPerFullScale = pull;
    if (tuneResponse)
        response = respondToBlocks(*tuneResponse, blocks, static_cast<uint32_t>(fetch), response);

    try {
        // The counts are rendered into the abundances' own storage (an
        // int32_t may be read and written as its unsigned counterpart), then
        // clipped there to the abundances' range.
        SafeArray abundances = SafeArray::vector(VT_I4, points);
        int32_t* const ys = abundances.data<int32_t>().data();
        auto* const counts = reinterpret_cast<uint32_t*>(ys);
        if (points > 0)
            model_.render(counts, first, points, spacing, options_.transients,
                          static_cast<uint64_t>(fetch), false, model_.respond(response));
        const double sum = clipCounts(ys, points);
        std::optional<SafeArray> masses =
            massAxis(first, points, spacing, coefficients[polarity], parameters[polarity]);
        if (!masses)
            return E_FAIL;
        Variant described = spectrumMetadata(blocks, MetadataNames());
        if (xData)
            *xData = Variant(std::move(*masses));
        if (yData)
            *yData = Variant(std::move(abundances));
        if (metadata)
            *metadata = std::move(described);
        if (tic)
            *tic = sum;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (minutes)
        *minutes = clock_ ? static_cast<double>(clock_->milliseconds()) / 60000.0 : 0.0;
    if (experiment)
        *experiment = 0;
    const double start = static_cast<double>(first) * spacing;
    if (startNs)
        *startNs = start;
    if (endNs)
        *endNs = points > 0 ? start + (points - 1) * spacing : start;
    return S_OK;
}

std::optional<SafeArray> SimulatedInstrument::massAxis(uint64_t first, uint32_t points,
                                                       double spacing,
                                                       const MassTimeCoefficients& coefficients,
                                                       const MassTimeParameters& parameters) {
    std::lock_guard lock(axisMutex_);
    const auto same = [](const auto& a, const auto& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    if (axis_ && axis_->first == first && axis_->points == points &&
        same(axis_->spacing, spacing) && same(axis_->coefficients, coefficients) &&
        same(axis_->parameters, parameters))
        return axis_->masses;
    // The flight times, turned into masses in one conversion: one law for
    // every point.
    const ComPtr<CQvlTskMTCalc> calculator = makeComObject<CQvlTskMTCalc>();
    calculator->PutCoefficients(coefficients);
    calculator->PutCalibrationParameters(parameters);
    SafeArray masses = SafeArray::vector(VT_R8, points);
    double* const times = masses.data<double>().data();
    for (uint32_t i = 0; i < points; ++i)
        times[i] = static_cast<double>(first + i) * spacing;
    if (FAILED(calculator->ConvertTimesToMasses(&masses, &masses)))
        return std::nullopt;
    axis_ = MassAxis{first, points, spacing, coefficients, parameters, masses};
    return masses;
}

std::optional<std::vector<double>> SimulatedInstrument::SlicerRunTimes() const {
    std::lock_guard lock(mutex_);
    if (slicerRunTimes_ && slicerRunTimes_->size() == kSlicerRunTimeCount)
        return slicerRunTimes_;
    return std::nullopt;
}

void SimulatedInstrument::PutViewContext(int32_t view) {
    std::lock_guard lock(mutex_);
    options_.viewContext = view;
}

// ---- IDriverDataInstance

HRESULT SimulatedInstrument::AddClient(IDriverObject* driver) {
    std::lock_guard lock(mutex_);
    if (clients_.size() >= 9)
        return E_ACCESSDENIED;
    clients_.push_back(driver);
    return S_OK;
}

HRESULT SimulatedInstrument::DeleteClient(IDriverObject* driver) {
    std::lock_guard lock(mutex_);
    const auto found = std::find(clients_.begin(), clients_.end(), driver);
    if (found == clients_.end())
        return S_FALSE;
    clients_.erase(found);
    return S_OK;
}

int32_t SimulatedInstrument::ClientCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(clients_.size());
}

ClientRef SimulatedInstrument::FindClient(int32_t tag) const {
    std::lock_guard lock(mutex_);
    return tag == 0 && !clients_.empty() ? clients_.front() : nullptr;
}

MethodObjectInterfaces SimulatedInstrument::MethodInterfaces() const {
    return method_;
}

HRESULT SimulatedInstrument::ActualValueFromKeelboard(int32_t actualIndex, Variant* value) {
    std::lock_guard lock(mutex_);
    const auto found = actuals_.find(actualIndex);
    *value = Variant(found == actuals_.end() ? 0.0 : found->second);
    return S_OK;
}

HRESULT SimulatedInstrument::GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) {
    if (!calculator)
        return E_POINTER;
    const int32_t p = polarity == 0 ? 0 : 1;
    ComPtr<CQvlTskMTCalc> made = makeComObject<CQvlTskMTCalc>();
    {
        std::lock_guard lock(mutex_);
        made->PutCoefficients(coefficients_[p]);
        made->PutCalibrationParameters(parameters_[p]);
    }
    return made->rootQueryInterface(IUnknown::iid, reinterpret_cast<void**>(calculator));
}

HRESULT SimulatedInstrument::PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) {
    if (!calculator)
        return E_POINTER;
    ComPtr<IQvlTskMTCalc> calc;
    ComPtr<IUnknown>(calculator).queryInterface(calc);
    if (!calc)
        return E_INVALIDARG;
    MassTimeCoefficients coefficients{};
    MassTimeParameters parameters{};
    calc->GetCoefficients(&coefficients);
    calc->GetCalibrationParameters(&parameters);
    std::lock_guard lock(mutex_);
    if (runPrepared_)
        return E_ACCESSDENIED;
    if ((parameters.Polarity == 0) != (polarity == 0))
        return E_INVALIDARG;
    coefficients_[polarity == 0 ? 0 : 1] = coefficients;
    parameters_[polarity == 0 ? 0 : 1] = parameters;
    followUps_.push_back("PutCalibrationCoefficients(" + std::to_string(polarity) + ")");
    return S_OK;
}

// Segment operations go to the method object, as the real data instance passes them.
HRESULT SimulatedInstrument::AddTimeSegment(double startMinutes, int32_t* index) {
    if (!index)
        return E_POINTER;
    return method_.setpoints ? method_.setpoints->InsertTimeSegment(startMinutes, index)
                             : E_POINTER;
}
HRESULT SimulatedInstrument::AddScanSegment(int32_t ts) {
    return method_.setpoints ? method_.setpoints->AppendScanSegment(ts) : E_POINTER;
}
HRESULT SimulatedInstrument::DeleteTimeSegment(int32_t index) {
    return method_.setpoints ? method_.setpoints->DeleteTimeSegment(index) : E_POINTER;
}
HRESULT SimulatedInstrument::DeleteScanSegment(int32_t ts) {
    return method_.setpoints ? method_.setpoints->RemoveScanSegment(ts) : E_POINTER;
}
HRESULT SimulatedInstrument::PutStartTimeSegment(int32_t index, double startMinutes) {
    return method_.setpoints ? method_.setpoints->PutStartTimeSegment(index, startMinutes)
                             : E_POINTER;
}
HRESULT SimulatedInstrument::GetCurrentTimeSegment(int32_t* ts) {
    if (!ts)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *ts = currentTimeSegment_;
    return S_OK;
}
HRESULT SimulatedInstrument::PutCurrentTimeSegment(int32_t index) {
    int32_t count = 0;
    if (!method_.setpoints || FAILED(method_.setpoints->NumberOfTimeSegments(&count)))
        return E_POINTER;
    if (index < 0 || index >= count)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    currentTimeSegment_ = index;
    return S_OK;
}
HRESULT SimulatedInstrument::LoadTuneFileName(const Variant&) {
    return followUp("LoadTuneFileName", {});
}
std::string SimulatedInstrument::TuneFolder() const {
    std::string folder;
    systemInfoItem(kSystemInfoTuneFolder, &folder);
    return folder;
}
HRESULT SimulatedInstrument::TimeToMassUpdateBinWidth(IQvlMSSetpoints*) {
    return followUp("TimeToMassUpdateBinWidth", {});
}
bool SimulatedInstrument::UpdateNotReadyStates(int32_t bit, int32_t set) {
    followUp("UpdateNotReadyStates", {bit, set});
    return false;
}
void SimulatedInstrument::SetTransientLength(int16_t setting) {
    followUp("SetTransientLength", {setting});
}
HRESULT SimulatedInstrument::ReadParmsArray(int32_t setting) {
    return followUp("ReadParmsArray", {setting});
}
HRESULT SimulatedInstrument::UpdateNumberOfDataPoints(int32_t setting) {
    return followUp("UpdateNumberOfDataPoints", {setting});
}
HRESULT SimulatedInstrument::NotifyMassRangeChanged() {
    return followUp("NotifyMassRangeChanged", {});
}
HRESULT SimulatedInstrument::UpdateChromatogramIndex(int32_t slot) {
    return followUp("UpdateChromatogramIndex", {slot});
}
HRESULT SimulatedInstrument::UpdateNewChromatogramIndex(int32_t slot) {
    return followUp("UpdateNewChromatogramIndex", {slot});
}
HRESULT SimulatedInstrument::DeleteChromatogramIndex(int32_t slot) {
    return followUp("DeleteChromatogramIndex", {slot});
}
HRESULT SimulatedInstrument::NewTimeSegment(int32_t ts) {
    return followUp("NewTimeSegment", {ts});
}
HRESULT SimulatedInstrument::NewTimeSegment() {
    return followUp("NewTimeSegment", {});
}
void SimulatedInstrument::SetParametersChanged() {
    followUp("SetParametersChanged", {});
}
bool SimulatedInstrument::RunPreparedOrRunning() const {
    std::lock_guard lock(mutex_);
    return runPrepared_;
}
int32_t SimulatedInstrument::CurrentTimeSegment() const {
    std::lock_guard lock(mutex_);
    return currentTimeSegment_;
}
int32_t SimulatedInstrument::ViewContext() const {
    std::lock_guard lock(mutex_);
    return options_.viewContext;
}
bool SimulatedInstrument::IsQTof() const {
    return options_.qtof;
}
bool SimulatedInstrument::HasCommDrv() const {
    return true;
}
HRESULT SimulatedInstrument::UpdateCentroidThresholds(int32_t ts) {
    return followUp("UpdateCentroidThresholds", {ts});
}
HRESULT SimulatedInstrument::UpdateIonSource() {
    return followUp("UpdateIonSource", {});
}
HRESULT SimulatedInstrument::UpdateStorageMode() {
    return followUp("UpdateStorageMode", {});
}
HRESULT SimulatedInstrument::UpdateCalibrationCoefficients(int32_t polarity) {
    return followUp("UpdateCalibrationCoefficients", {polarity});
}
HRESULT SimulatedInstrument::UpdateDDEForTimeSegment(int32_t ts) {
    return followUp("UpdateDDEForTimeSegment", {ts});
}
void SimulatedInstrument::UpdateMSMSMode() {
    followUp("UpdateMSMSMode", {});
}
HRESULT SimulatedInstrument::UpdateStopTime() {
    return followUp("UpdateStopTime", {});
}
HRESULT SimulatedInstrument::UpdateBinWidth() {
    return followUp("UpdateBinWidth", {});
}
HRESULT SimulatedInstrument::WriteParmsArray(int32_t index) {
    return followUp("WriteParmsArray", {index});
}
HRESULT SimulatedInstrument::SwitchAllCalibrationCoefficients(int32_t flag) {
    return followUp("SwitchAllCalibrationCoefficients", {flag});
}
void SimulatedInstrument::UpdateFastPolarityState() {
    followUp("UpdateFastPolarityState", {});
}
HRESULT SimulatedInstrument::UpdateTimeEvents(int32_t kind) {
    return followUp("UpdateTimeEvents", {kind});
}
HRESULT SimulatedInstrument::UpdateNewMethod() {
    return followUp("UpdateNewMethod", {});
}
HRESULT SimulatedInstrument::DisplayRangePutTimeSegment(int32_t ts) {
    return followUp("DisplayRangePutTimeSegment", {ts});
}
void SimulatedInstrument::ResetIsolationWidthTableSent() {
    followUp("ResetIsolationWidthTableSent", {});
}
void SimulatedInstrument::ResetLens2RFTableSent() {
    followUp("ResetLens2RFTableSent", {});
}
void SimulatedInstrument::ResetLens2DCTableSent() {
    followUp("ResetLens2DCTableSent", {});
}
HRESULT SimulatedInstrument::SendSlicerRunTimes(int32_t reset) {
    std::lock_guard lock(mutex_);
    slicerRequests_.push_back(reset);
    return S_OK;
}
int32_t SimulatedInstrument::TuneFastPolarity() const {
    std::lock_guard lock(mutex_);
    return tuneFastPolarity_;
}
void SimulatedInstrument::SetTuneFastPolarity(int32_t on) {
    std::lock_guard lock(mutex_);
    tuneFastPolarity_ = on;
}
int32_t SimulatedInstrument::AcquisitionFastPolarity() const {
    std::lock_guard lock(mutex_);
    return acquisitionFastPolarity_;
}
void SimulatedInstrument::SetAcquisitionFastPolarity(int32_t on) {
    std::lock_guard lock(mutex_);
    acquisitionFastPolarity_ = on;
}
void SimulatedInstrument::SetTunePolarity(int16_t polarity) {
    followUp("SetTunePolarity", {polarity});
}

HRESULT SimulatedInstrument::followUp(const std::string& name,
                                      std::initializer_list<int32_t> arguments) {
    std::string call = name + "(";
    bool first = true;
    for (const int32_t a : arguments) {
        call += (first ? "" : ",") + std::to_string(a);
        first = false;
    }
    call += ")";
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex_);
        followUps_.push_back(call);
        hook = onFollowUp_;
    }
    if (hook)
        hook(call);
    return S_OK;
}
