// The manual ramp of the Manual Tune page: the Ramp button's checks, the
// request to the ramp server (one server object per ramp, its events on
// this thread), the wait for its completion in the event loop, the
// completion handler that fetches the result, writes the manual ramp log and
// applies the optimum, and the log's body.
//
// On the user-interface thread. The ramp server raises RampDone and its end
// notice on its own thread; the connection posts them to this thread's
// queue, which the wait pumps, so the handlers run here, nested in the wait.
// The tune collision energy (setpoint 148) is 0 while a ramp runs and is
// written back on every path that saved it.
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

#include "executor.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "tuneFiles.h"
#include "tuneTime.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr const char* kNoRampParameter = "No parameter has been selected to ramp";
constexpr const char* kCollisionEnergyOffsetGroup = "Collision Energy Offset";
constexpr double kGroupLeastStep = 0.1;
constexpr double kCollisionEnergyOffsetGroupLimit = 200.0;
constexpr double kOffsetGroupLimit = 10.0;
constexpr int32_t kPointsSmoothedWhenThree = 3;
constexpr const char* kRampNotAccepted = "The ramp server did not accept the ramp.";
constexpr const char* kRampServerEnded = "The ramp server ended without completing the ramp.";

std::string num(int32_t value) {
    return std::to_string(value);
}
std::string single(float value) {
    return vbNumberText(static_cast<double>(value), 7);
}
std::string dbl(double value) {
    return vbNumberText(value);
}

double boxValue(const TextBox& box) {
    return must(CDbl(box.text()));
}

// The x values of a point: one per ramped setpoint, from index 0.
std::vector<float> xOf(const OPTIMUM_POINT_LIST& point) {
    if (point.x.dims() != 1)
        return {};
    if (const std::span<const float> values = point.x.data<float>(); !values.empty())
        return {values.begin(), values.end()};
    std::vector<float> out;
    int32_t lower = 0;
    int32_t upper = -1;
    if (FAILED(point.x.lowerBound(1, &lower)) || FAILED(point.x.upperBound(1, &upper)))
        return {};
    for (int32_t i = lower; i <= upper; ++i) {
        Variant value;
        tuneCheck(point.x.getElement(std::span<const int32_t>(&i, 1), value));
        out.push_back(static_cast<float>(must(CDbl(value))));
    }
    return out;
}

[[noreturn]] void subscriptOutOfRange() {
    throw VbError(kVbErrorSubscriptOutOfRange, "Subscript out of range");
}

template <class V>
decltype(auto) at9(V&& values, size_t index) {
    if (index >= values.size())
        subscriptOutOfRange();
    return values[index];
}

// The upper bound of a dimension of the raw data (1 series, 2 points).
int32_t lastOf(const RampArray2D<OPTIMUM_POINT_LIST>& raw, int dimension) {
    if (raw.empty())
        subscriptOutOfRange();
    return raw.ubound(dimension);
}

const OPTIMUM_POINT_LIST& rawAt(const RampArray2D<OPTIMUM_POINT_LIST>& raw, int32_t series,
                                int32_t point) {
    if (series < 0 || point < 0 || series > lastOf(raw, 1) || point > lastOf(raw, 2))
        subscriptOutOfRange();
    return raw(series, point);
}

// The log body, line by line into `line`; an index outside the received
// bounds raises error 9 after the lines before it.
void writeRampLogBody(const OPTIMIZE_PARAMETERS& params,
                      const std::vector<OPTIMUM_POINT_LIST>& optimum,
                      const RampArray2D<OPTIMUM_POINT_LIST>& raw, int32_t pointsToSmooth,
                      const std::function<void(const std::string&)>& line) {
    using namespace PeakFeatureToOptimizeEnum;
    if (const std::string type = rampLogTypeLine(params.peakType); !type.empty())
        line(type);
    const int32_t lastPoint = lastOf(raw, 2);
    const std::vector<float> first = xOf(rawAt(raw, 0, 0));
    const float from = at9(first, 0);
    const float to = at9(xOf(rawAt(raw, 0, lastPoint)), 0);
    const float by = std::fabs(at9(xOf(rawAt(raw, 0, 1)), 0) - from);
    line("Ramping Setpoint[" + params.groupParamTitle + "] from [" + single(from) + "] to [" +
         single(to) + "] by [" + single(by) + "]");
    line("Settling Time[" + num(params.settlingTime) + "]");
    line(pointsToSmooth == kPointsSmoothedWhenThree ? "Ramp Data has been smoothed"
                                                    : "Ramp Data has not been smoothed");
    line("Starting Values");
    line("ParmIdx, SetpointIdx(driver's), Starting X");
    for (size_t i = 0; i < first.size(); ++i)
        line(num(static_cast<int32_t>(i)) + ", " + at9(params.parameterNames, i) + ", " +
             single(first[i]));
    if (const std::string header = rampLogColumnHeader(params.peakType); !header.empty())
        line(header);
    const std::vector<double> masses = realsOfArray(params.massList);
    std::string massLine = "NumberMasses[" + num(static_cast<int32_t>(masses.size())) + "]";
    for (const double mass : masses)
        massLine += ", " + dbl(mass);
    line(massLine);
    const int32_t lastSeries = params.peakType == ResxHeight ? 2 : lastOf(raw, 1);
    for (int32_t p = 0; p <= lastPoint; ++p) {
        std::string values;
        for (int32_t s = 0; s <= lastSeries; ++s)
            values += (s ? ", " : "") + num(rawAt(raw, s, p).y);
        line(values);
    }
    const std::vector<float> chosen = xOf(at9(optimum, 0));
    line("Number of setpoints in group = " + num(static_cast<int32_t>(chosen.size())));
    line("Selected Optimal Value(s):");
    for (const float value : chosen)
        line(dbl(static_cast<double>(value)));
}

// A failure to open or write the log file (not of the data it holds).
struct RampLogUnwritable {
    VbError error;
};

// The ramp server's events to the panel's handlers, and its end notice.
class RampDoneSink : public ComObjectRoot, public __IRamper, public __IRamperServer {
  public:
    using Interfaces = ComInterfaces<ComInterface<__IRamper>, ComInterface<IDispatch, __IRamper>,
                                     ComInterface<__IRamperServer>>;
    explicit RampDoneSink(zida_tunecntrl& panel) : panel_(&panel) {}
    HRESULT TestEvent() override { return S_OK; }
    HRESULT RampDone(int32_t* result, Bstr* sErrorMessage) override {
        if (!panel_ || !result || !sErrorMessage)
            return S_OK;
        int32_t r = *result;
        std::string message = sErrorMessage->str();
        panel_->objRamper_RampDone(r, message);
        return S_OK;
    }
    HRESULT ServerEnded() override {
        if (panel_)
            panel_->RampServerEnded();
        return S_OK;
    }
    void detach() { panel_ = nullptr; }

  private:
    zida_tunecntrl* panel_;
};

} // namespace

void zida_tunecntrl::connectManualRampHandlers() {
    if (auto* ramp = form.findAs<CommandButton>("cmdRamp(1)"))
        ramp->Click.connect([this] { cmdRamp_Click(1); });
}

// A new ramp server object with its events connected; the earlier one
// (and its connection) dropped first.
void zida_tunecntrl::connectRamper() {
    releaseRamper();
    objRamper = created<_IRamper>(CLSID_IRamper);
    ComPtr<IConnectionPointContainer> container;
    tuneCheck(objRamper.queryInterface(container));
    ComPtr<IConnectionPoint> point;
    tuneCheck(container->FindConnectionPoint(__IRamper::iid, point.put()));
    ComPtr<RampDoneSink> sink = makeComObject<RampDoneSink>(*this);
    uint32_t cookie = 0;
    tuneCheck(point->Advise(static_cast<__IRamper*>(sink.get()), &cookie));
    m_ramperPoint = point;
    m_ramperCookie = cookie;
    m_ramperSink = ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<__IRamper*>(sink.get())));
    ComPtr<IConnectionPoint> ended;
    if (SUCCEEDED(container->FindConnectionPoint(__IRamperServer::iid, ended.put())) && ended &&
        SUCCEEDED(ended->Advise(static_cast<__IRamperServer*>(sink.get()), &cookie))) {
        m_ramperServerPoint = ended;
        m_ramperServerCookie = cookie;
    }
}

// Drops the ramp server object: its connections first; the last release
// happens after the event being delivered (if any) has returned.
void zida_tunecntrl::releaseRamper() {
    if (m_ramperSink) {
        static_cast<RampDoneSink*>(static_cast<__IRamper*>(m_ramperSink.get()))->detach();
        if (m_ramperPoint)
            m_ramperPoint->Unadvise(m_ramperCookie);
        if (m_ramperServerPoint)
            m_ramperServerPoint->Unadvise(m_ramperServerCookie);
    }
    ComPtr<_IRamper> server = std::move(objRamper);
    ComPtr<IConnectionPoint> point = std::move(m_ramperPoint);
    ComPtr<IConnectionPoint> ended = std::move(m_ramperServerPoint);
    ComPtr<IUnknown> sink = std::move(m_ramperSink);
    m_ramperCookie = 0;
    m_ramperServerCookie = 0;
    m_bRampWaiting = false;
    if (!server)
        return;
    if (const std::shared_ptr<Executor> executor = Executor::current())
        executor->post([server, point, ended, sink] {});
}

void zida_tunecntrl::cmdRamp_Click(int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdRamp_Click");
    try {
        if (form.get<Label>("lblRampParamName").caption().empty()) {
            showPrompt(kNoRampParameter, "", PromptButtons::Ok);
            return;
        }
        tuneCheck(required(m_AbortHelper).Reset());
        if (!WaitForZidaToBeReady(true))
            return;
        trace.TR_PRINT("checking masslist");
        int32_t count = 0;
        std::vector<double> masses;
        if (!IsMassListValidFor(0, count, masses))
            return;
        trace.TR_PRINT("Masslist is valid");
        RunManualRamp(masses);
        trace.TR_PRINT("7");
    } catch (const VbError& error) {
        reportHandlerError("cmdRamp_Click", error);
    }
}

void zida_tunecntrl::RunManualRamp(std::vector<double>& masses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "RunManualRamp");
    std::optional<Variant> savedCollisionEnergy;
    Control* rampButton = form.find("cmdRamp(1)");
    try {
        trace.TR_PRINT("Initialize Abort register key");
        trace.TR_PRINT("1    ");
        const std::vector<double> rampMasses = masses;
        const std::string name = form.get<Label>("lblRampParamName").caption();
        if (name.empty()) {
            showPrompt(kNoRampParameter, "", PromptButtons::Ok);
            return;
        }
        bool cancel = false;
        txtMassOrTime_Validate(cancel);
        TextBox& window = form.get<TextBox>("txtMassOrTime");
        if (cancel) {
            showPrompt("Invalid input for Peak Location Window Width in Manual Tune - Ramp tab, "
                       "input = " +
                           window.text(),
                       "", PromptButtons::Ok);
            return;
        }
        const bool percentTime = form.getOptionGroup("optPercentT").option(0).value();
        const double width = boxValue(window);
        const double percentT = percentTime ? width : 0.0;
        const double deltaMass = percentTime ? 0.0 : width;
        trace.TR_PRINT("Get setting time, limits, stepsize, pts smooth");
        TextBox& settling = form.get<TextBox>("txtSettlingTime");
        txtSettlingTime_Validate(cancel);
        if (cancel) {
            showPrompt("Invalid input for Ramp Settling Time parameter (min=10, max=5000) in "
                       "Manual Tune tab, input = " +
                           settling.text(),
                       "", PromptButtons::Ok);
            return;
        }
        txtRampParamStep_Validate(cancel);
        if (cancel)
            return;
        txtRampParamFrom_Validate(cancel);
        if (!cancel)
            txtRampParamTo_Validate(cancel);
        if (cancel) {
            const std::string range = RampStartStopRangeText();
            showPrompt(std::string("Invalid input for Ramp Start or Stop parameter.") +
                           (range.empty() ? "" : "\r\nAllowed for " + range + "."),
                       "Invalid Ramp Parameter", PromptButtons::Ok, PromptIcon::Warning);
            return;
        }
        // The request's values as typed; the single ramp's check may swap the boxes.
        const int32_t settlingTime = must(CLng(settling.text()));
        const double from = boxValue(form.get<TextBox>("txtRampParamFrom"));
        const double to = boxValue(form.get<TextBox>("txtRampParamTo"));
        const double by = boxValue(form.get<TextBox>("txtRampParamStep"));

        trace.TR_PRINT("Selected parameter = " + name);
        trace.TR_PRINT("Instantiate optimize object");
        connectRamper();
        m_bOptimizeNotificationDone = false;
        m_bOKToSwitchContext = false;
        // One ramp at a time: a second press would replace the object and
        // lose this ramp's completion.
        if (rampButton)
            setEnabledUnlessLocked(*rampButton, false);

        double stepStart = from;
        double stepEnd = to;
        Bstr groupName(name);
        bool group = false;
        tuneCheck(objRamper->IsSupportedGroupParam(&groupName, &group));
        if (group) {
            trace.TR_PRINT("Group ramp");
            showPrompt("The value shown for " + name + " will not be changed after this ramp." +
                           "\r\n" +
                           "Changes will be applied to the individual setpoint voltage values.",
                       "Information", PromptButtons::Ok, PromptIcon::Information);
            m_RampParamName = name;
            const bool collisionEnergy = name == kCollisionEnergyOffsetGroup;
            const double limit =
                collisionEnergy ? kCollisionEnergyOffsetGroupLimit : kOffsetGroupLimit;
            const double groupBy = boxValue(form.get<TextBox>("txtRampParamStep"));
            const double groupFrom = boxValue(form.get<TextBox>("txtRampParamFrom"));
            const double groupTo = boxValue(form.get<TextBox>("txtRampParamTo"));
            if (groupBy < kGroupLeastStep || groupFrom < -limit || groupTo > limit)
                throw VbError(-1, "Ramp Step value must be larger than 0.1 and To and From must "
                                  "be between " +
                                      CStr(-limit) + " and " + CStr(limit) + ".");
            if (collisionEnergy && negativeTunePolarity()) {
                stepStart = -to;
                stepEnd = -from;
            }
            Bstr groupTitle(m_RampParamName);
            std::vector<std::string> members;
            tuneCheck(objRamper->CreateSetpointInternalNameArrayFromGroupParamName(&groupTitle,
                                                                                   &members));
            m_InternalNamesOfParametersUserHasRequestedToRamp = std::move(members);
        } else {
            trace.TR_PRINT("Single ramp");
            ValidateSingleRampRange();
            m_InternalNamesOfParametersUserHasRequestedToRamp = {name};
            m_RampParamName = name;
        }

        trace.TR_PRINT("Execute Ramp");
        const int32_t peakType = findPeakType();
        OPTIMIZE_PARAMETERS request;
        tuneCheck(
            required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(request.massTimeDLL.put()));
        request.parameterNames = m_InternalNamesOfParametersUserHasRequestedToRamp;
        request.groupParamTitle = m_RampParamName;
        request.stepStart = stepStart;
        request.stepEnd = stepEnd;
        request.stepSize = by;
        request.deltaMass = deltaMass;
        request.percentT = percentT;
        request.settlingTime = settlingTime;
        request.massList = realArray(rampMasses);
        request.peakType = peakType;
        request.ptsTosmooth = -1;
        m_RampParams = std::move(request);

        trace.TR_PRINT("4");
        savedCollisionEnergy = readSetpoint(sp::eTuneCollisionEnergy);
        writeSetpoint(sp::eTuneCollisionEnergy, Variant(0.0));

        int32_t clientType = UIType::FULL_UI;
        int32_t started = -1;
        m_bRampWaiting = true;
        tuneCheck(objRamper->RampParameter(&clientType, &m_RampParams, &started));
        if (started == -1) {
            // No completion follows a request the server did not take.
            trace.TR_PRINT("The ramp server did not accept the ramp");
            m_RampResult = -1;
            m_RampErrorMessage = kRampNotAccepted;
            m_bOptimizeNotificationDone = true;
        }
        trace.TR_PRINT("Entering WHILE loop waiting for Optimization component to finish");
        pumpMessagesUntil(m_bOptimizeNotificationDone);
        m_bRampWaiting = false;

        const Variant restore = *savedCollisionEnergy;
        savedCollisionEnergy.reset();
        writeSetpoint(sp::eTuneCollisionEnergy, restore);
        if (m_RampResult != 0 && m_RampResult != 1 && m_RampResult != 2)
            showPrompt("Ramp Error(" + num(m_RampResult) + "): " + m_RampErrorMessage, "",
                       PromptButtons::Ok);
        trace.TR_PRINT("m_bOptimizeNotificationDone just got set to True");
        m_bOKToSwitchContext = true;
        trace.TR_PRINT("Setting objRamper to Nothing");
        releaseRamper();
        if (rampButton)
            setEnabledUnlessLocked(*rampButton, true);
        trace.TR_PRINT("6");
    } catch (const VbError& error) {
        m_bOKToSwitchContext = true;
        m_bRampWaiting = false;
        trace.TR_PRINT(error.description() + "\t" + num(error.number()));
        if (savedCollisionEnergy) {
            try {
                writeSetpoint(sp::eTuneCollisionEnergy, *savedCollisionEnergy);
            } catch (const VbError& restore) {
                trace.TR_PRINT("Restoring the tune collision energy failed: " +
                               restore.description());
            }
        }
        releaseRamper();
        if (rampButton)
            setEnabledUnlessLocked(*rampButton, true);
        throw VbError(error.number(), error.description(), error.source(), error.helpFile(),
                      error.helpContext());
    }
}

void zida_tunecntrl::ValidateSingleRampRange() {
    const auto value = [&](const char* name) { return boxValue(form.get<TextBox>(name)); };
    if (!(value("txtRampParamStep") > 0.0))
        return;
    TextBox& fromBox = form.get<TextBox>("txtRampParamFrom");
    TextBox& toBox = form.get<TextBox>("txtRampParamTo");
    if (value("txtRampParamTo") < value("txtRampParamFrom")) {
        const std::string oldFrom = fromBox.text();
        fromBox.setText(toBox.text());
        toBox.setText(oldFrom);
    }
    const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
    const std::string name = form.get<Label>("lblRampParamName").caption();
    int32_t index = 0;
    tuneCheck(setpoints->SetpointIndex(Bstr(name), &index));
    double minimum = 0.0;
    double maximum = 0.0;
    tuneCheck(setpoints->SetpointMin(index, &minimum));
    tuneCheck(setpoints->SetpointMax(index, &maximum));
    if (value("txtRampParamFrom") < minimum || value("txtRampParamTo") > maximum)
        throw VbError(-1, "Ramp From and To values must both be between " + CStr(minimum) +
                              " and " + CStr(maximum) + ".");
    double resolution = 0.0;
    tuneCheck(setpoints->SetpointResolution(index, &resolution));
    if (std::fabs(value("txtRampParamStep")) < resolution)
        throw VbError(-1, "Ramp Step value must be larger than " + CStr(resolution) + ".");
}

int32_t zida_tunecntrl::findPeakType() {
    TraceObj trace;
    trace.TR_ENTRY(4, "findPeakType");
    int32_t peakType = 0;
    try {
        const OptionGroup& use = form.getOptionGroup("optUse");
        for (peakType = 0; peakType < PeakFeatureToOptimizeEnum::baseLine; ++peakType)
            if (use.option(peakType).value())
                return peakType;
        return PeakFeatureToOptimizeEnum::baseLine;
    } catch (const VbError& error) {
        trace.TR_PRINT(error.description() + "\t" + num(error.number()));
        return peakType;
    }
}

VbError zida_tunecntrl::SetErrObjectInfoBasedOnRampStatus(int32_t status) {
    const char* text = "Ramp failed:  Unexpected Error";
    switch (status) {
    case -1:
        text = "Ramp failed: Unexpected Error";
        break;
    case -2:
        text = "Ramp failed:  Invalid parameter value.";
        break;
    case -3:
        text = "Ramp failed:  Masslist is not consistent.";
        break;
    case -4:
        text = "Ramp failed:  One or more parameter values do not have enough information.";
        break;
    case -5:
        text = "Ramp failed:  One or more mass values are incorrect";
        break;
    case -6:
        text = "Ramp failed:  Too many masses in current mode of optimization.";
        break;
    case -7:
        text = "Ramp failed:  Could not obtain SBS reference.";
        break;
    case -8:
        text = "Ramp failed:  TIMEOUT - No new spectrum received or values of the parameter did "
               "not reach expected values.";
        break;
    case -11:
        text = "Ramp failed: Peak Finding Process failed";
        break;
    case -12:
        text = "Ramp failed: Unable to get ICDA interface to MS instrument";
        break;
    case -21:
        text = "Ramp failed: Abundance too low.";
        break;
    default:
        break;
    }
    return VbError(status, text);
}

void zida_tunecntrl::objRamper_RampDone(int32_t& result, std::string& sErrorMessage) {
    TraceObj trace;
    trace.TR_ENTRY(4, "objRamper_RampDone");
    trace.TR_PRINT("Return value after ramp is " + num(result));
    try {
        raiseErrorIfTriggered("RampDone");
        m_RampResult = result;
        m_RampErrorMessage = sErrorMessage;
        switch (m_RampResult) {
        case 1:
            trace.TR_PRINT("User Aborted");
            break;
        case 2:
            trace.TR_PRINT("User Canceled");
            break;
        case 0: {
            m_OptimumPointList.clear();
            m_OptimumPointList_RawData = {};
            int32_t fetched = -1;
            tuneCheck(required(objRamper).GetResultData(&m_OptimumPointList,
                                                        &m_OptimumPointList_RawData, &fetched));
            m_RampResult = fetched;
            trace.TR_PRINT("Return value from GetResultData() = " + num(fetched));
            // A failed fetch keeps the ramp status's own text.
            if (fetched < 0)
                throw SetErrObjectInfoBasedOnRampStatus(fetched);
            writeManualRampLog();
            applyRampOptimum();
            break;
        }
        default:
            trace.TR_PRINT("Ramp had some kind of error");
            break;
        }
    } catch (const VbError& error) {
        // Every other failure (the log's data, a setpoint write, the fault
        // injection) keeps its own number and text.
        const std::string line =
            "error[" + num(error.number()) + "] in objRamper_RampDone(): " + error.description();
        trace.TR_PRINT(line);
        if (m_TuneLibFunctions)
            m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
        showPrompt(line, GetTuneUIMsgBoxTitle(), PromptButtons::Ok, PromptIcon::Warning);
    }
    trace.TR_PRINT("About to set Optimization Done flag to true");
    m_bOptimizeNotificationDone = true;
}

void zida_tunecntrl::RampServerEnded() {
    TraceObj trace;
    trace.TR_ENTRY(4, "RampServerEnded");
    if (!m_bRampWaiting || m_bOptimizeNotificationDone)
        return;
    trace.TR_PRINT("The ramp server ended without a RampDone");
    m_RampResult = -1;
    m_RampErrorMessage = kRampServerEnded;
    m_bOptimizeNotificationDone = true;
}

// "ManualRampTuneLog_YYYYMMDD_HHmmss.txt" in the tune folder's Logfiles
// (made when missing), appended as 8-bit text. A file that cannot be opened
// or written is told here and the optimum is applied all the same; a
// malformed result raises (its lines so far stay in the file).
void zida_tunecntrl::writeManualRampLog() {
    TraceObj trace;
    trace.TR_ENTRY(4, "writeManualRampLog");
    ComPtr<ITextStream> log;
    const auto unwritable = [](const auto& step) {
        try {
            step();
        } catch (const VbError& error) {
            throw RampLogUnwritable{error};
        }
    };
    try {
        const TuneLocalTime now = tuneLocalTime();
        int32_t points = 0;
        unwritable([&] {
            const std::string folder = must(tuneFolder());
            std::error_code ec;
            std::filesystem::create_directories(tunePath(folder + "\\Logfiles"), ec);
            tuneCheck(openTextFile(tunePath(folder + "\\Logfiles\\ManualRampTuneLog_" +
                                            tuneDateText(now) + "_" + tuneTimeText(now) + ".txt"),
                                   ForAppending, true, log));
            tuneCheck(log->WriteLine(Bstr("===TUNE " + tuneGeneralDateTime(now) + "===")));
            points = pointsToSmooth();
        });
        dumpRampLog(m_RampParams, m_OptimumPointList, m_OptimumPointList_RawData, points,
                    [&](const std::string& text) {
                        unwritable([&] { tuneCheck(log->WriteLine(Bstr(text))); });
                    });
        log->Close();
    } catch (const RampLogUnwritable& failure) {
        if (log)
            log->Close();
        reportHandlerError("objRamper_RampDone", failure.error);
    } catch (const VbError&) {
        if (log)
            log->Close();
        throw;
    }
}

int32_t zida_tunecntrl::pointsToSmooth() {
    double smoothing = 0.0;
    tuneCheck(
        required(m_TuneParams)
            .GetAutotuneLimitValue(Bstr("RampParams"), Bstr("PointsToSmooth"), false, &smoothing));
    return must(CLng(smoothing));
}

void zida_tunecntrl::dumpRampLog(const OPTIMIZE_PARAMETERS& params,
                                 const std::vector<OPTIMUM_POINT_LIST>& optimum,
                                 const RampArray2D<OPTIMUM_POINT_LIST>& raw, int32_t points,
                                 const std::function<void(const std::string&)>& line) {
    TraceObj trace;
    trace.TR_ENTRY(4, "DumpRawRampDataToFile");
    try {
        writeRampLogBody(params, optimum, raw, points, line);
    } catch (const VbError& error) {
        trace.TR_PRINT("DumpRawRampDataToFile.Error[" + num(error.number()) +
                       "]: " + error.description());
        throw;
    }
}

// The optimum of entry 0 to each ramped setpoint, in the order of the names.
void zida_tunecntrl::applyRampOptimum() {
    TraceObj trace;
    trace.TR_ENTRY(4, "applyRampOptimum");
    const std::vector<float> optimum = xOf(at9(m_OptimumPointList, 0));
    trace.TR_PRINT("Number of parameters in group = " + num(static_cast<int32_t>(optimum.size())));
    const ComPtr<IQvlMSSetpoints> setpoints = setpointInterface();
    for (size_t i = 0; i < optimum.size(); ++i) {
        const std::string& name = at9(m_InternalNamesOfParametersUserHasRequestedToRamp, i);
        trace.TR_PRINT("Setting " + name + " = " + single(optimum[i]));
        int32_t index = 0;
        tuneCheck(setpoints->SetpointIndex(Bstr(name), &index));
        writeSetpoint(index, Variant(static_cast<double>(optimum[i])));
    }
}

HRESULT
zida_tunecntrl::DumpRawRampDataToFile(OPTIMIZE_PARAMETERS* RampParams, std::vector<std::string>*,
                                      std::vector<OPTIMUM_POINT_LIST>* OptimumPointList,
                                      RampArray2D<OPTIMUM_POINT_LIST>* arrOptimumPointList_RawData,
                                      ComPtr<ITextStream>* LogFile) {
    if (!RampParams || !OptimumPointList || !arrOptimumPointList_RawData || !LogFile)
        return E_POINTER;
    return vbCall([&] {
        ITextStream& stream = required(*LogFile);
        dumpRampLog(*RampParams, *OptimumPointList, *arrOptimumPointList_RawData, pointsToSmooth(),
                    [&](const std::string& text) { tuneCheck(stream.WriteLine(Bstr(text))); });
    });
}
