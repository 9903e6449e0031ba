// The simulated instrument behind the tuning side's simulated driver: a data
// instance of the driver class (IDriverDataInstance) that holds the real
// method and setpoint object and makes up what the real data instance learns
// from the firmware. It answers the identity and state locations of the data
// access, renders each spectrum with the emulated board's SpectrumModel, and
// builds each spectrum's parameter blocks from the method object's values
// (the block words the driver's parameter table assigns them), so that a
// setpoint written through the driver shows in the metadata of the spectrum
// `metadataLag` fetches later. Every fetch and every read of the run state
// advances the simulated clock a test hands it. A mutex guards the state:
// the method object may notify from any thread; no method-object call is
// made while it is held. With a tune response (setTuneResponse) each
// spectrum also answers its blocks as the tunable emulated instrument
// answers the firmware's: the response's rows read from the block words the
// firmware writes them from (tuneRowWords), the rows linked to the liner
// with the liner's signs, the ions of the liner's polarity.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Marrowick.h"
#include "QvlTskMTCalc.h"
#include "connectionPoint.h"
#include "instance/CNotifySetpointSink.h"
#include "instance/IDriverDataInstance.h"
#include "parameters/CParameterKeelboardTable.h"
#include "safeArray.h"
#include "spectrumModel.h"
#include "tickCount.h"
#include "tuneResponse.h"

// What one fetch of the next spectrum gives.
enum class SpectrumOutcome {
    Spectrum,      // a rendered spectrum (S_OK)
    EmptySpectrum, // S_OK with zero points: empty arrays, metadata filled
    NoSpectrum,    // the driver's wait runs out: S_FALSE, every output untouched
    AccessDenied,  // the driver delivers no spectra to this call: E_ACCESSDENIED
};

// The values with which one simulated spectrum was acquired (after the lag).
struct AcquisitionSettings {
    // The setpoint's value in the current time segment and scan segment 0 of
    // the view in force; NaN for an index the method object does not answer.
    double setpoint(int32_t index) const;
    void set(int32_t index, double value); // a negative index holds nothing
    std::vector<double> values;            // by setpoint index, NaN where none was answered
};

struct SimulatedInstrumentOptions {
    // The model string of the configuration location; nullopt: an empty
    // variant, as while the driver has no model.
    std::optional<std::string> model = std::string("R4807A");
    // The configuration's instrument name (the core location of the data access).
    std::string instrumentName = "Simulated Q-TOF";
    bool qtof = true;
    int32_t controlState = ControlStates_Operating;
    int32_t runState = 2;    // ready for a run
    bool notReady = false;   // the not-ready location answers -1 while set
    int32_t viewContext = 1; // the tune view
    // A setpoint written before fetch n shows in the metadata of fetch n + lag.
    int32_t metadataLag = 1;
    // Simulated milliseconds each delivered spectrum takes, each withheld one
    // (the driver's 50 s wait) and each read of the run state.
    uint32_t spectrumMs = 100;
    uint32_t noSpectrumWaitMs = 50000;
    uint32_t runStateReadMs = 10;
    // The flight-time window of the spectra: short windows keep tests fast.
    // The sampling interval follows the method's bin-width setpoint.
    double startNs = 13000.0;
    double endNs = 23000.0;
    uint32_t transients = 100;
    SpectrumConfig spectrum{};
    // The driver's notice of a damaged tune file (its TUNEFILENOTICE); empty: none.
    std::string tuneFileNotice;
};

class SimulatedInstrument final : public IDriverDataInstance {
  public:
    explicit SimulatedInstrument(SimulatedInstrumentOptions options, ManualClock* clock);
    ~SimulatedInstrument() override;

    // ---- what a test sets
    void setModel(std::optional<std::string> model);
    void setControlState(int32_t state);
    void setRunState(int32_t state);
    // The run states the next reads answer, one each, before the set one.
    void queueRunStates(std::vector<int32_t> states);
    void setNotReady(bool notReady);
    void setMetadataLag(int32_t spectra);
    void setOutcome(SpectrumOutcome outcome); // for every fetch without a queued one
    void queueOutcomes(std::vector<SpectrumOutcome> outcomes);
    // A block word of every following spectrum's metadata (setpoint block
    // 0 to 384, readback block 385 to 769) forced to a value (a float word
    // takes it as float, an integer word as integer); nullopt ends it.
    void overrideMetadataWord(int32_t element, std::optional<double> value);
    // The polarity word of the setpoint block (also invalid values such as 2).
    void overridePolarityMetadata(std::optional<double> polarity);
    void setActual(int32_t actualIndex, double value);
    // The 20 slicer run times (hours, element 2p for position p); nullopt
    // while the firmware has sent none.
    void setSlicerRunTimes(std::optional<std::vector<double>> hours);
    void setRunPrepared(bool prepared);
    // Hooks for later work: the abundance of every peak scaled by a function
    // of the spectrum's acquisition settings (the quadrupole's transmission,
    // a lens, the detector), and a call on every change the method object
    // reports through the driver (the follow-up's name and arguments).
    void setAbundance(std::function<double(const AcquisitionSettings&)> scale);
    void onFollowUp(std::function<void(const std::string&)> call);
    // Each peak's abundance scaled by a function of the acquisition settings
    // and its ion's m/z (calibrants that answer one setting each in their own
    // way, aicResponses.h), and the saturation model's pull: a peak's centre
    // moves later by this many ns per full scale of its top height, while the
    // digitizer clips its top at 255 per transient.
    void setPeakAbundance(std::function<double(const AcquisitionSettings&, double mz)> scale);
    // The tune response every following spectrum answers (null: none), e.g.
    // the shipped one as blockWordTuneResponse reads it.
    void setTuneResponse(std::shared_ptr<const TuneResponse> response);
    // A tune response file's lines of instrument model `model`, every row
    // read from its block word; null when the file cannot be opened.
    static std::shared_ptr<TuneResponse> blockWordTuneResponse(const std::string& path,
                                                               const std::string& model,
                                                               std::vector<std::string>* problems);
    // What a tune response makes of an acquisition with these settings (the
    // setpoint block of the current view and scan segment 0 built from them,
    // as a spectrum's is, the liner's links applied), without a spectrum or a
    // tick of the simulated clock: the response need not be the one set.
    AcquisitionResponse responseFor(const TuneResponse& response,
                                    const AcquisitionSettings& settings);
    void setSaturationPull(double nsPerFullScale);
    // Quadrupole profiles: with a script set, every SendTuneProfile through
    // the driver is recorded (and accepted) and each GetNextTuneProfile
    // answers what the script gives for the newest request and the call's
    // number since it (from 0): the points received so far (empty arrays
    // for none) and the call's HRESULT. Without one both go to the driver.
    struct ProfileRequestRecord {
        double startMass;
        int32_t steps;
        double stepSize;
        int32_t averages;
        int32_t scanIndex;
        double dataStart;
        double dataEnd;
    };
    using ProfileScript =
        std::function<HRESULT(const ProfileRequestRecord& request, int call,
                              std::vector<double>* masses, std::vector<double>* intensities)>;
    void setProfileScript(ProfileScript script);
    bool hasProfileScript() const;
    std::vector<ProfileRequestRecord> profileRequests() const;
    HRESULT SendProfile(const ProfileRequestRecord& request);
    HRESULT NextProfile(Variant* masses, Variant* intensities);

    // ---- what a test reads
    int32_t fetches() const;
    // Every setpoint write through the driver's setpoint interface (index
    // and value as a double, NaN for one that is no number) and every switch
    // of the live display (EnableRTP), in order.
    struct SetpointWrite {
        int32_t index;
        double value;
    };
    std::vector<SetpointWrite> setpointWrites() const;
    std::vector<bool> liveDisplaySwitches() const;
    void recordSetpointWrite(int32_t index, const Variant& value);
    void recordLiveDisplay(bool on);
    std::vector<std::string> followUps() const;
    std::vector<int32_t> slicerRequests() const; // SendSlicerRunTimes arguments
    // Copies of the calibration applied to spectra of a polarity (0, 1).
    MassTimeCoefficients coefficients(int32_t polarity) const;
    MassTimeParameters calibrationParameters(int32_t polarity) const;
    void setCalibration(int32_t polarity, const MassTimeCoefficients& coefficients,
                        const MassTimeParameters& parameters);
    const SimulatedInstrumentOptions& options() const { return options_; }

    // ---- what the simulated driver object asks
    HRESULT DataAccessValue(const std::string& normalizedLocation, Variant* value);
    HRESULT NextSpectrum(double* tic, double* minutes, int32_t* experiment, Variant* xData,
                         Variant* yData, Variant* metadata, double* startNs, double* endNs);
    // The metadata's names: the table's setpoint labels, then its readbacks'.
    const std::vector<Bstr>& MetadataNames();
    std::optional<std::vector<double>> SlicerRunTimes() const;
    void PutViewContext(int32_t view);
    // The driver's parameter table over the method object (built at the first use).
    const CParameterKeelboardTable* ParameterTable();

    // ---- IDriverDataInstance
    HRESULT AddClient(IDriverObject* driver) override;
    HRESULT DeleteClient(IDriverObject* driver) override;
    int32_t ClientCount() const override;
    ClientRef FindClient(int32_t tag) const override;
    MethodObjectInterfaces MethodInterfaces() const override;
    HRESULT ActualValueFromKeelboard(int32_t actualIndex, Variant* value) override;
    HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) override;
    HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) override;
    HRESULT AddTimeSegment(double startMinutes, int32_t* index) override;
    HRESULT AddScanSegment(int32_t ts) override;
    HRESULT DeleteTimeSegment(int32_t index) override;
    HRESULT DeleteScanSegment(int32_t ts) override;
    HRESULT PutStartTimeSegment(int32_t index, double startMinutes) override;
    HRESULT GetCurrentTimeSegment(int32_t* ts) override;
    HRESULT PutCurrentTimeSegment(int32_t index) override;
    HRESULT LoadTuneFileName(const Variant& name) override;
    std::string TuneFolder() const override;
    HRESULT TimeToMassUpdateBinWidth(IQvlMSSetpoints* setpoints) override;
    bool UpdateNotReadyStates(int32_t bit, int32_t set) override;
    void SetTransientLength(int16_t setting) override;
    HRESULT ReadParmsArray(int32_t lenOfTrans) override;
    HRESULT UpdateNumberOfDataPoints(int32_t samplingSetting) override;
    HRESULT NotifyMassRangeChanged() override;
    HRESULT UpdateChromatogramIndex(int32_t slot) override;
    HRESULT UpdateNewChromatogramIndex(int32_t slot) override;
    HRESULT DeleteChromatogramIndex(int32_t slot) override;
    HRESULT NewTimeSegment(int32_t ts) override;
    HRESULT NewTimeSegment() override;
    void SetParametersChanged() override;
    bool RunPreparedOrRunning() const override;
    int32_t CurrentTimeSegment() const override;
    int32_t ViewContext() const override;
    bool IsQTof() const override;
    bool HasCommDrv() const override;
    HRESULT UpdateCentroidThresholds(int32_t ts) override;
    HRESULT UpdateIonSource() override;
    HRESULT UpdateStorageMode() override;
    HRESULT UpdateCalibrationCoefficients(int32_t polarity) override;
    HRESULT UpdateDDEForTimeSegment(int32_t ts) override;
    void UpdateMSMSMode() override;
    HRESULT UpdateStopTime() override;
    HRESULT UpdateBinWidth() override;
    HRESULT WriteParmsArray(int32_t scalarIndex) override;
    HRESULT SwitchAllCalibrationCoefficients(int32_t flag) override;
    void UpdateFastPolarityState() override;
    HRESULT UpdateTimeEvents(int32_t kind) override;
    HRESULT UpdateNewMethod() override;
    HRESULT DisplayRangePutTimeSegment(int32_t ts) override;
    void ResetIsolationWidthTableSent() override;
    void ResetLens2RFTableSent() override;
    void ResetLens2DCTableSent() override;
    HRESULT SendSlicerRunTimes(int32_t reset) override;
    int32_t TuneFastPolarity() const override;
    void SetTuneFastPolarity(int32_t on) override;
    int32_t AcquisitionFastPolarity() const override;
    void SetAcquisitionFastPolarity(int32_t on) override;
    void SetTunePolarity(int16_t polarity) override;

  private:
    // The two parameter blocks (770 words) and the settings of one acquisition.
    struct Acquired {
        std::vector<uint32_t> blocks;
        AcquisitionSettings settings;
    };
    // The masses of one spectrum's sample times and the calibration they
    // were converted with.
    struct MassAxis {
        uint64_t first;
        uint32_t points;
        double spacing;
        MassTimeCoefficients coefficients;
        MassTimeParameters parameters;
        SafeArray masses;
    };
    Acquired acquireNow();
    // The masses of `points` samples from sample `first`: the last spectrum's
    // when its window and calibration were the same bit for bit (the
    // conversion is a function of them alone), else converted anew.
    std::optional<SafeArray> massAxis(uint64_t first, uint32_t points, double spacing,
                                      const MassTimeCoefficients& coefficients,
                                      const MassTimeParameters& parameters);
    void advance(uint32_t ms);
    HRESULT followUp(const std::string& name, std::initializer_list<int32_t> arguments);

    SimulatedInstrumentOptions options_;
    ManualClock* clock_;
    const SpectrumModel model_;
    MethodObjectInterfaces method_;
    std::once_flag tableBuilt_;
    std::unique_ptr<CParameterKeelboardTable> table_; // built once, then read-only
    std::vector<Bstr> metadataNames_;                 // with the table
    ComPtr<CNotifySetpointSink> sink_;
    ComPtr<IConnectionPoint> sinkPoint_;
    uint32_t sinkCookie_ = 0;

    mutable std::mutex mutex_; // guards what follows
    std::vector<IDriverObject*> clients_;
    std::deque<SpectrumOutcome> queuedOutcomes_;
    SpectrumOutcome outcome_ = SpectrumOutcome::Spectrum;
    std::deque<int32_t> queuedRunStates_;
    std::deque<std::shared_ptr<const Acquired>> history_; // the newest acquisitions, oldest first
    std::map<int32_t, double> metadataOverrides_;
    std::map<int32_t, double> actuals_;
    std::optional<std::vector<double>> slicerRunTimes_;
    std::vector<int32_t> slicerRequests_;
    std::vector<std::string> followUps_;
    std::function<double(const AcquisitionSettings&)> abundance_;
    std::function<void(const std::string&)> onFollowUp_;
    std::function<double(const AcquisitionSettings&, double)> peakAbundance_;
    std::shared_ptr<const TuneResponse> tuneResponse_;
    double saturationPull_ = 0.0;
    ProfileScript profileScript_;
    std::vector<ProfileRequestRecord> profileRequests_;
    int profileCalls_ = 0;
    std::vector<SetpointWrite> setpointWrites_;
    std::vector<bool> liveDisplaySwitches_;
    MassTimeCoefficients coefficients_[2];
    MassTimeParameters parameters_[2];
    int32_t fetches_ = 0;
    int32_t currentTimeSegment_ = 0;
    bool runPrepared_ = false;
    int32_t tuneFastPolarity_ = 0;
    int32_t acquisitionFastPolarity_ = 0;

    std::mutex axisMutex_; // guards axis_
    std::optional<MassAxis> axis_;
};
