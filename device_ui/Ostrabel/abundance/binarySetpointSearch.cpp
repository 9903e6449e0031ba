// The binary setpoint search of the abundance reduction (see
// binarySetpointSearch.h).
#include "abundance/binarySetpointSearch.h"

#include <cmath>
#include <optional>

#include "TOFGlobals.h"
#include "shell/variantArrays.h"
#include "trace.h"
#include "tuneTime.h"
#include "vbcompat.h"

namespace {

constexpr const char* kNormalName = "BinaryAdjustAbundanceDownUsingThisSetpoint";
constexpr const char* kFastName = "BinaryAdjustAbundanceDownUsingThisSetpoint_Fast";
constexpr int32_t kAbortError = 1;
constexpr int32_t kInvalidArgument = -2;        // RampStatusEnum::InvalidArgument
constexpr int32_t kNoSpectrumOrNotReached = -8; // RampStatusEnum::NoSpectrumOrNotReached
constexpr int kAveragedMeasurements = 3;
constexpr int kDiscardedSpectra = 2;
constexpr int kMaxResamples = 4;
constexpr double kResampleDeviation = 0.5;

std::string num(double value) {
    return CStr(value);
}

int32_t toLong(double value) {
    const VbResult<int32_t> n = CLng(value);
    if (!n)
        throw n.error();
    return n.value();
}

double divide(double a, double b) {
    if (b == 0.0)
        throw divisionByZero();
    return a / b;
}

// One search: the state of a call and its steps.
class Search {
  public:
    Search(AbundanceSearchInstrument& instrument, const BinarySearchArguments& arguments, bool fast,
           TraceObj& trace)
        : io_(instrument), a_(arguments), fast_(fast), trace_(trace),
          name_(fast ? kFastName : kNormalName) {}

    double run();

  private:
    void say(const std::string& line) const; // traced, and logged when logging is on
    bool lowerReducesAbundance() const;
    void prepare();
    void writeTransients(double count);
    void writeFinal(int32_t index, double value);
    void putTransientsBack();
    // Runs one operation of the measuring part, holding its failure.
    template <class Operation>
    void hold(Operation&& operation);
    void settle();
    void measureNormal();
    void measureFast();
    double readBack();
    bool toleranceReached(bool everySetpoint);
    void moveBound();
    double exitWithResult(double result);
    [[noreturn]] void failed(const VbError& error);

    AbundanceSearchInstrument& io_;
    const BinarySearchArguments& a_;
    const bool fast_;
    TraceObj& trace_;
    const std::string name_;

    double speedUp_ = 1.0;
    int32_t transientsIndex_ = 0;
    int32_t startingCount_ = 0;
    double target_ = 0.0; // the effective target
    double resolution_ = 0.0;
    double low_ = 0.0;
    double high_ = 0.0;
    double middle_ = 0.0;
    double previous_ = 0.0;
    int32_t middleAb_ = 0;
    double maxSpValue_ = 0.0;
    int32_t maxAb_ = 0;
    std::optional<double> startingValue_;
    bool logging_ = false;
    std::optional<VbError> held_;
};

void Search::say(const std::string& line) const {
    trace_.TR_PRINT(line);
    if (logging_)
        io_.writeLineToBinarySearchLog(line);
}

bool Search::lowerReducesAbundance() const {
    const Variant& flag = a_.bLowerThisSPToReduceAbundance;
    if (flag.vt() == VT_NULL)
        return false;
    const VbResult<bool> lower = CBool(flag);
    if (!lower)
        throw lower.error();
    return lower.value();
}

void Search::writeTransients(double count) {
    if (fast_)
        io_.setSetpointAndWait(transientsIndex_, count);
    else
        io_.putSetpointValue(transientsIndex_, count);
}

void Search::writeFinal(int32_t index, double value) {
    if (fast_)
        io_.setSetpointAndWait(index, value);
    else
        io_.putSetpointValue(index, value);
}

void Search::putTransientsBack() {
    if (!fast_)
        trace_.TR_PRINT("Mark 1");
    say("setting setpoint[" + std::to_string(transientsIndex_) + "] to [" +
        std::to_string(startingCount_) + "]");
    writeTransients(startingCount_);
}

// Steps before anything can be undone: their failures reach the caller as
// they are.
void Search::prepare() {
    if (!(a_.AbTarget > 0.0))
        throw VbError(kInvalidArgument, "AbTarget[" + num(a_.AbTarget) + "] must be greater than 0",
                      name_);
    maxAb_ = 0;
    maxSpValue_ = io_.setpointValue(a_.IdxOfSetpointToAdjust);
    speedUp_ = io_.calibrationLimit("AIC_SearchSpeedUpFactor");
    transientsIndex_ = io_.numTransTuneSetpoint();
    startingCount_ = toLong(io_.setpointValue(transientsIndex_));
    const double reduced = divide(startingCount_, speedUp_);
    writeTransients(reduced);
    target_ = divide(a_.AbTarget, speedUp_);
}

template <class Operation>
void Search::hold(Operation&& operation) {
    try {
        operation();
    } catch (const VbError& error) {
        held_ = error;
    }
}

// Passes of (ready test, message pump, pause) until a pass that found the
// instrument ready has completed; an abort or the time limit ends the wait.
void Search::settle() {
    const uint64_t start = tuneMilliseconds();
    for (;;) {
        if (io_.userHasClickedAbort())
            throw VbError(kAbortError, "User aborted", name_);
        const bool ready = io_.checkInstrumentReadyState();
        io_.pumpMessages();
        tunePause(kReadyPollMs);
        if (ready)
            return;
        if (tuneMilliseconds() - start > kReadyWaitLimitMs)
            throw VbError(
                kNoSpectrumOrNotReached,
                "Instrument not ready within " + std::to_string(kReadyWaitLimitMs / 1000) +
                    " s after setting setpoint[" + std::to_string(a_.IdxOfSetpointToAdjust) +
                    "] to [" + num(middle_) + "]",
                name_);
    }
}

void Search::measureNormal() {
    hold([&] {
        const VbResult<bool> switching =
            CBool(Variant(io_.setpointValue(SetpointIndexes::eTunePolaritySwitch)));
        if (switching.value())
            middleAb_ = averagedPeakAbundance(io_, a_.mz, kAveragedMeasurements);
        else
            middleAb_ = toLong(io_.peakAbForThisMass(a_.mz));
    });
}

double Search::readBack() {
    return io_.getSetpointValueDirectToFW(kFirmwareQuadAmuSetpoint);
}

void Search::measureFast() {
    hold([&] { trace_.TR_PRINT("Current QuadAMU value in FW (baseline): " + num(readBack())); });
    for (int i = 0; i < kDiscardedSpectra; ++i)
        hold([&] {
            io_.discardNewSpectrum();
            trace_.TR_PRINT("Current QuadAMU value in FW after GetNewSpectrum(): " +
                            num(readBack()));
        });
    hold([&] { middleAb_ = toLong(io_.peakAbForThisMass(a_.mz)); });
    trace_.TR_PRINT("1st MiddleAb = " + std::to_string(middleAb_));
    hold([&] {
        trace_.TR_PRINT("Current QuadAMU value in FW after GetPeakInfos(): " + num(readBack()));
    });
    for (int i = 0; i < kMaxResamples; ++i) {
        const double deviation = std::fabs(target_ - middleAb_) / target_;
        if (!(deviation > kResampleDeviation))
            break;
        hold([&] { middleAb_ = toLong(io_.peakAbForThisMass(a_.mz)); });
        trace_.TR_PRINT("resampled MiddleAb = " + std::to_string(middleAb_));
        trace_.TR_PRINT("Abs(AbTarget[" + num(target_) + "] - MiddleAb[" +
                        std::to_string(middleAb_) + ") / AbTarget[" + num(target_) +
                        "] = " + num(std::fabs(target_ - middleAb_) / target_));
    }
    hold([&] {
        trace_.TR_PRINT("Current QuadAMU value in FW after GetPeakInfos(): " + num(readBack()));
    });
    trace_.TR_PRINT("2.4");
}

// A step whose measurement failed never ends the search on the abundance of
// an earlier step.
bool Search::toleranceReached(bool everySetpoint) {
    bool reached = false;
    hold([&] {
        if (held_)
            return;
        if (!everySetpoint && a_.IdxOfSetpointToAdjust == io_.vCapSetpoint())
            return;
        const double threshold = io_.numTransScalingFactor() *
                                 io_.calibrationLimit("BinarySearchAbTolerance") / speedUp_;
        if (threshold > std::fabs(target_ - middleAb_)) {
            say("We have found a value [v,ab]=[" + num(middle_) + ", " + std::to_string(middleAb_) +
                (fast_ ? "] within close range of Ab target; exiting"
                       : "] within 20k Ab of target; exiting"));
            reached = true;
        }
    });
    return reached;
}

void Search::moveBound() {
    const std::string state = "AbTarget[" + num(target_) + "], MiddleAb[" +
                              std::to_string(middleAb_) + "], PreviousVoltage[" + num(previous_) +
                              "], Setpoint_Middle[" + num(middle_) + "], HighVoltage[" +
                              num(high_) + "], LowVoltage[" + num(low_) + "] ==> ";
    const bool lower = lowerReducesAbundance();
    bool moveHighDown;
    if (middleAb_ > target_) {
        moveHighDown = lower;
    } else {
        if (middleAb_ > maxAb_) {
            maxSpValue_ = middle_;
            maxAb_ = middleAb_;
            if (fast_)
                trace_.TR_PRINT("Better Ab found: New MaxSPValue, MaxAb = [" + num(maxSpValue_) +
                                ", " + std::to_string(maxAb_) + "]");
        }
        moveHighDown = !lower;
    }
    if (moveHighDown) {
        say(state + "Moving High_Boundary down");
        high_ = middle_;
    } else {
        say(state + "Moving Low_Boundary up");
        low_ = middle_;
    }
}

double Search::exitWithResult(double result) {
    putTransientsBack();
    return result;
}

void Search::failed(const VbError& error) {
    const std::string line =
        "error[" + std::to_string(error.number()) + "] in " + name_ + "(): " + error.description();
    if (fast_)
        trace_.TR_PRINT(line);
    if (startingValue_)
        writeFinal(a_.IdxOfSetpointToAdjust, *startingValue_);
    putTransientsBack();
    trace_.TR_PRINT(line);
    throw error;
}

double Search::run() {
    prepare();
    try {
        if (!fast_)
            logging_ = io_.tunePreference("BinarySearchLoggingEnabled", true) == "3000";
        say(name_ + "(IdxOfSetpointToAdjust[" + std::to_string(a_.IdxOfSetpointToAdjust) +
            "], mz[" + num(a_.mz) + "], AbTarget[" + num(target_) + "], dmz[" + num(a_.dmz) +
            "], bLowerThisSPToReduceAbundance[" + (lowerReducesAbundance() ? "True" : "False") +
            "], StartingMinSPValue[" + num(a_.StartingMinSPValue) + "], StartingMaxSPValue[" +
            num(a_.StartingMaxSPValue) + "], SPResolution[" + num(a_.SPResolution) + "]");
        startingValue_ = io_.setpointValue(a_.IdxOfSetpointToAdjust);
        say("Original Setpoint value is " + num(*startingValue_));
        const int32_t index = a_.IdxOfSetpointToAdjust;
        resolution_ = a_.SPResolution == kSetpointSearchValueNotGiven
                          ? io_.setpointResolution(index)
                          : a_.SPResolution;
        if (a_.StartingMaxSPValue == kSetpointSearchValueNotGiven) {
            low_ = io_.setpointMin(index);
            high_ = io_.setpointMax(index);
        } else {
            low_ = a_.StartingMinSPValue == kSetpointSearchValueNotGiven ? io_.setpointMin(index)
                                                                         : a_.StartingMinSPValue;
            high_ = a_.StartingMaxSPValue;
        }
        previous_ = 0.0;
        middle_ = low_;

        for (;;) {
            if (io_.userHasClickedAbort())
                throw VbError(kAbortError, "User aborted", name_);
            previous_ = middle_;
            middle_ = (high_ + low_) / 2;
            say("new PreviousVoltage[" + num(previous_) + "]; new Setpoint_Middle = (" +
                num(high_) + " + " + num(low_) + ") / 2 = " + num(middle_));
            if (std::fabs(middle_ - previous_) < resolution_) {
                say("We have reached the limits of resolution on this setpoint; setting final "
                    "value[" +
                    num(maxSpValue_) + "]; exiting");
                say("setting setpoint[" + std::to_string(index) + "] to [" + num(maxSpValue_) +
                    "]");
                writeFinal(index, maxSpValue_);
                return exitWithResult(maxSpValue_);
            }
            held_.reset();
            if (fast_) {
                trace_.TR_PRINT("Making direct call to FW...");
                const float returned = io_.setSetpointValueDirectToFW(kFirmwareQuadAmuSetpoint,
                                                                      static_cast<float>(middle_));
                trace_.TR_PRINT("Direct call returned [" + num(returned) + "]");
                trace_.TR_PRINT("2.1");
                trace_.TR_PRINT("2.2");
                trace_.TR_PRINT("2.3");
                measureFast();
                if (toleranceReached(true)) {
                    // The steps wrote only the firmware: the driver gets the value too.
                    writeFinal(index, middle_);
                    return exitWithResult(middle_);
                }
                trace_.TR_PRINT("2.5");
            } else {
                io_.putSetpointValue(index, middle_);
                settle();
                measureNormal();
                if (toleranceReached(false))
                    return exitWithResult(middle_);
            }
            if (held_) {
                if (held_->description() == kNoPeaksDescription) {
                    middleAb_ = 0;
                } else {
                    say("error[" + std::to_string(held_->number()) + "] in " + name_ +
                        "(): " + held_->description() + "; rethrowing internally.");
                    throw *held_;
                }
            }
            if (fast_)
                trace_.TR_PRINT("2.6");
            moveBound();
        }
    } catch (const VbError& error) {
        failed(error);
    }
}

} // namespace

double binaryAdjustAbundanceDown(AbundanceSearchInstrument& instrument,
                                 const BinarySearchArguments& arguments) {
    TraceObj trace;
    trace.TR_ENTRY(4, kNormalName);
    if (instrument.tunePreference("AIC_RunFastVersion", true) == "Yes") {
        if (arguments.IdxOfSetpointToAdjust == SetpointIndexes::eQuadAMU)
            return binaryAdjustAbundanceDownFast(instrument, arguments);
        trace.TR_PRINT("AIC_RunFastVersion: setpoint[" +
                       std::to_string(arguments.IdxOfSetpointToAdjust) +
                       "] is not the quadrupole AMU value; running the normal search");
    }
    return Search(instrument, arguments, false, trace).run();
}

double binaryAdjustAbundanceDownFast(AbundanceSearchInstrument& instrument,
                                     const BinarySearchArguments& arguments) {
    TraceObj trace;
    trace.TR_ENTRY(4, kFastName);
    return Search(instrument, arguments, true, trace).run();
}

int32_t averagedPeakAbundance(AbundanceSearchInstrument& instrument, double mz, int32_t count) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetAveragedPeakAbundance");
    double sum = 0.0;
    for (int32_t i = 1; i <= count; ++i)
        sum += instrument.peakAbForThisMass(mz);
    return toLong(divide(sum, count));
}
