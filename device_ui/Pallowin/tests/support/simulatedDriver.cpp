// The simulated driver and its stand-up (see simulatedDriver.h).
#include "simulatedDriver.h"

#include <span>

#include "com/dataAccessKeys.h"
#include "spectra/spectrumMetadata.h"

HRESULT SimulatedMarrowick::Get(const Bstr& location, int32_t element, Variant* value) {
    if (!value)
        return E_POINTER;
    if (location.str().empty())
        return E_INVALIDARG;
    value->clear();
    const HRESULT hr = instrument_->DataAccessValue(normalizeDataLocation(location.str()), value);
    return hr == S_FALSE ? CMarrowick::Get(location, element, value) : hr;
}

HRESULT SimulatedMarrowick::get_ViewContext(::ViewContext* view) {
    if (!view)
        return E_POINTER;
    *view = static_cast<::ViewContext>(instrument_->ViewContext());
    return S_OK;
}

HRESULT SimulatedMarrowick::put_ViewContext(::ViewContext view) {
    instrument_->PutViewContext(view);
    return S_OK;
}

HRESULT SimulatedMarrowick::get_CalibrateSolution(MSCalibrateSolution* solution) {
    if (!solution)
        return E_POINTER;
    *solution = static_cast<MSCalibrateSolution>(calibrateSolution_.load());
    return S_OK;
}

HRESULT SimulatedMarrowick::put_CalibrateSolution(MSCalibrateSolution solution) {
    calibrateSolution_ = solution;
    return S_OK;
}

HRESULT SimulatedMarrowick::get_LCStreamToMS(int32_t* toMS) {
    if (!toMS)
        return E_POINTER;
    *toMS = lcStreamToMS_.load();
    return S_OK;
}

HRESULT SimulatedMarrowick::put_LCStreamToMS(int32_t toMS) {
    lcStreamToMS_ = toMS;
    return S_OK;
}

HRESULT SimulatedMarrowick::get_MetadataDescription(Variant* labels) {
    if (!labels)
        return E_POINTER;
    try {
        const std::vector<Bstr>& names = instrument_->MetadataNames();
        SafeArray array = SafeArray::vector(VT_BSTR, kSpectrumMetadataElements);
        std::span<Bstr> out = array.data<Bstr>();
        std::copy_n(names.begin(), std::min(names.size(), out.size()), out.begin());
        *labels = Variant(std::move(array));
    } catch (const std::bad_alloc&) {
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT SimulatedMarrowick::GetNextSpectrum(double* tic, double* currentTimeAsMinutes,
                                            int32_t* experimentIndex, Variant* xData,
                                            Variant* yData, Variant* metadata, double* startTimeNs,
                                            double* endTimeNs) {
    return instrument_->NextSpectrum(tic, currentTimeAsMinutes, experimentIndex, xData, yData,
                                     metadata, startTimeNs, endTimeNs);
}

// As the driver answers it: the 20 run times when held, else {-1} with
// E_PENDING; each read asks the firmware for fresh ones.
HRESULT SimulatedMarrowick::put_SetpointValue(int32_t index, int32_t ts, int32_t ss,
                                              const Variant& value) {
    if (instrument_)
        instrument_->recordSetpointWrite(index, value);
    {
        std::lock_guard lock(answersMutex_);
        if (auto it = answers_.find(index); it != answers_.end()) {
            it->second = value;
            return S_OK;
        }
    }
    return CMarrowick::put_SetpointValue(index, ts, ss, value);
}

HRESULT SimulatedMarrowick::get_SetpointValue(int32_t index, int32_t ts, int32_t ss,
                                              Variant* value) {
    {
        std::lock_guard lock(answersMutex_);
        if (auto it = answers_.find(index); it != answers_.end()) {
            if (!value)
                return E_POINTER;
            *value = it->second;
            return S_OK;
        }
    }
    return CMarrowick::get_SetpointValue(index, ts, ss, value);
}

void SimulatedMarrowick::answerSetpoint(int32_t index, std::optional<Variant> value) {
    std::lock_guard lock(answersMutex_);
    if (value)
        answers_[index] = std::move(*value);
    else
        answers_.erase(index);
}

HRESULT SimulatedMarrowick::get_ControlState(MSControlStates* state) {
    if (!state)
        return E_POINTER;
    Variant value;
    const HRESULT hr = instrument_->DataAccessValue(
        normalizeDataLocation("REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]"), &value);
    if (FAILED(hr))
        return hr;
    Variant whole;
    if (FAILED(Variant::changeType(whole, value, VT_I4)))
        return E_UNEXPECTED;
    *state = static_cast<MSControlStates>(whole.lVal());
    return S_OK;
}

HRESULT SimulatedMarrowick::put_ControlState(MSControlStates state) {
    ControlResponse response;
    {
        std::lock_guard lock(answersMutex_);
        controlRequests_.push_back(state);
        response = controlResponse_;
    }
    if (response)
        return response(state);
    if (state == ControlStates_Vent)
        instrument_->setControlState(ControlStates_Venting);
    else if (state == ControlStates_PumpDown)
        instrument_->setControlState(ControlStates_PumpingDown);
    return S_OK;
}

void SimulatedMarrowick::respondToControlRequests(ControlResponse response) {
    std::lock_guard lock(answersMutex_);
    controlResponse_ = std::move(response);
}

std::vector<int32_t> SimulatedMarrowick::controlRequests() {
    std::lock_guard lock(answersMutex_);
    return controlRequests_;
}

HRESULT SimulatedMarrowick::put_EnableRTP(int32_t enable) {
    // The simulation has no real-time processing to switch: recorded only.
    if (!instrument_)
        return E_UNEXPECTED;
    instrument_->recordLiveDisplay(enable != 0);
    return S_OK;
}

HRESULT SimulatedMarrowick::SendTuneProfile(double startMass, int32_t steps, double stepSize,
                                            int32_t averages, int32_t scanIndex, double dataStart,
                                            double dataEnd) {
    if (!instrument_ || !instrument_->hasProfileScript())
        return CMarrowick::SendTuneProfile(startMass, steps, stepSize, averages, scanIndex,
                                           dataStart, dataEnd);
    return instrument_->SendProfile(
        {startMass, steps, stepSize, averages, scanIndex, dataStart, dataEnd});
}

HRESULT SimulatedMarrowick::GetNextTuneProfile(Variant* masses, Variant* intensities) {
    if (!instrument_ || !instrument_->hasProfileScript())
        return CMarrowick::GetNextTuneProfile(masses, intensities);
    return instrument_->NextProfile(masses, intensities);
}

HRESULT SimulatedMarrowick::get_SlicerRuntime(Variant* runtimes) {
    if (!runtimes)
        return E_POINTER;
    const std::optional<std::vector<double>> held = instrument_->SlicerRunTimes();
    SafeArray answer = SafeArray::vector(VT_R8, held ? static_cast<uint32_t>(held->size()) : 1);
    if (held)
        std::copy(held->begin(), held->end(), answer.data<double>().begin());
    else
        answer.data<double>()[0] = -1.0;
    instrument_->SendSlicerRunTimes(0);
    *runtimes = Variant(std::move(answer));
    return held ? S_OK : E_PENDING;
}

SimulatedDriver::SimulatedDriver(SimulatedInstrumentOptions options, ManualClock* clock,
                                 const std::string& deviceId)
    : installFolder_("QTOF_INSTALL_FOLDER", SIMULATED_DRIVER_CONFIG_DIR),
      baseFolder_("QTOF_BASE_FOLDER", base_.path().c_str()) {
    // A driver object still alive from elsewhere holds the process's data
    // instance: a second simulation cannot take its place.
    if (driverDataInstance()) {
        status_ = E_UNEXPECTED;
        return;
    }
    setDataInstanceSource({[this, options, clock]() -> IDriverDataInstance* {
                               instrument_ = new SimulatedInstrument(options, clock);
                               return instrument_;
                           },
                           [this](IDriverDataInstance* gone) {
                               delete gone;
                               instrument_ = nullptr;
                           }});
    ComPtr<SimulatedMarrowick> made = makeComObject<SimulatedMarrowick>(instrument_);
    status_ = made->FinalConstruct();
    if (FAILED(status_))
        return;
    driver_ = ComPtr<IUnknown>(static_cast<IMSControl*>(made.get()));
    object_ = made.get();
    registration_.emplace(deviceId, driver_.get());
}

SimulatedDriver::~SimulatedDriver() {
    registration_.reset();
    const bool made = static_cast<bool>(driver_);
    object_ = nullptr;
    driver_.reset();
    if (made || !driverDataInstance())
        setDataInstanceSource({});
}

int32_t SimulatedDriver::setpointIndex(const char* name) const {
    int32_t index = -1;
    if (const ComPtr<IQvlMSSetpoints> setpoints = as<IQvlMSSetpoints>())
        setpoints->SetpointIndex(Bstr(name), &index);
    return index;
}

double SimulatedDriver::setpointValue(int32_t index, int32_t ts, int32_t ss) const {
    Variant value;
    Variant real;
    const ComPtr<IQvlMSSetpoints> setpoints = as<IQvlMSSetpoints>();
    if (!setpoints || FAILED(setpoints->get_SetpointValue(index, ts, ss, &value)) ||
        FAILED(Variant::changeType(real, value, VT_R8)))
        return std::numeric_limits<double>::quiet_NaN();
    return real.dblVal();
}

HRESULT SimulatedDriver::putSetpoint(int32_t index, const Variant& value, int32_t ts,
                                     int32_t ss) const {
    const ComPtr<IQvlMSSetpoints> setpoints = as<IQvlMSSetpoints>();
    return setpoints ? setpoints->put_SetpointValue(index, ts, ss, value) : E_NOINTERFACE;
}

int32_t SimulatedDriver::metadataElement(const std::string& label) const {
    if (!instrument_)
        return -1;
    const std::vector<Bstr>& names = instrument_->MetadataNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].str() == label)
            return static_cast<int32_t>(i);
    return -1;
}
