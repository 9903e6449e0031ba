// Spectrum retrieval of SpectrumParser (see SpectrumParser.h): the fetch loop
// over the driver's GetNextSpectrum with its abort and fault checks, one
// immediate retry on an empty spectrum and a 15 s limit tested at the end of
// a pass; the wait for a spectrum of the tune polarity (45 s); the metadata
// positions of the experiment index and the polarity; sample index to time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TOFGlobals.h"
#include "spectra/SpectrumParser.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "vbcompat.h"

namespace {

constexpr uint64_t kFetchLimitMs = 15'000;
constexpr uint64_t kPolarityWaitLimitMs = 45'000;
constexpr int32_t kNoSpectrumOfTunePolarity = RampStatusEnum::NoSpectrumOrNotReached;
// The driver refusing a fetch (E_ACCESSDENIED: it is not ready).
constexpr int32_t kAccessDeniedError = 70;

// A metadata entry as a 32-bit integer for a log line; empty when the entry
// is missing or no number.
std::string entryText(const Variant& values, int32_t position) {
    try {
        const VbResult<int32_t> value = CLng(arrayEntry(values, position));
        return value ? std::to_string(value.value()) : std::string();
    } catch (const VbError&) {
        return {};
    }
}

// The texts of a metadata description from its lower to its upper bound:
// an array of strings read in place, any other array entry by entry as text
// (held in `converted`; an entry without a text form raises its error).
std::vector<std::string_view> descriptionTexts(const Variant& descriptions, int32_t lower,
                                               int32_t upper, std::vector<std::string>& converted) {
    std::vector<std::string_view> texts;
    const SafeArray& array = oneDimensionalArray(descriptions);
    if (array.elementType() == VT_BSTR &&
        upper - lower + 1 == static_cast<int32_t>(array.elementCount())) {
        texts.reserve(array.elementCount());
        for (const Bstr& text : array.data<Bstr>())
            texts.push_back(text.str());
        return texts;
    }
    for (int32_t i = lower; i <= upper; ++i)
        converted.push_back(checked(CStr(arrayEntry(descriptions, i))));
    texts.assign(converted.begin(), converted.end());
    return texts;
}

} // namespace

bool SpectrumParser::IsDataReturnedFromGetNextSpectrumPopulated(const Variant& vMassData,
                                                                const Variant& vYData,
                                                                const Variant& vMetaData) {
    TraceObj trace;
    trace.TR_ENTRY(9, "IsDataReturnedFromGetNextSpectrumPopulated");
    bool populated = true;
    if (vMassData.isEmpty()) {
        trace.TR_PRINT("LOG: WARNING: returned vMassData is empty");
        populated = false;
    }
    if (vYData.isEmpty()) {
        trace.TR_PRINT("LOG: WARNING: returned YData is empty");
        populated = false;
    }
    if (vMetaData.isEmpty()) {
        trace.TR_PRINT("LOG: WARNING: returned MetaData is empty");
        populated = false;
    }
    return populated;
}

void SpectrumParser::getNextSpectrum(Variant& vMassData, Variant& vYData, Variant& vMetaData,
                                     double& dSpectrumStartTimeInNS, int32_t& experimentIndex,
                                     double& retentionTime) {
    if (!pMSControl_)
        throw objectNotSet();
    vMassData.clear();
    vYData.clear();
    vMetaData.clear();
    double tic = 0.0;
    double endTimeInNS = 0.0;
    vbCheck(pMSControl_->GetNextSpectrum(&tic, &retentionTime, &experimentIndex, &vMassData,
                                         &vYData, &vMetaData, &dSpectrumStartTimeInNS,
                                         &endTimeInNS));
}

void SpectrumParser::getNewSpectrumAndVerifyDataIsPopulated(Variant& vMassData, Variant& vYData,
                                                            Variant& vMetaData,
                                                            double& dSpectrumStartTimeInNS,
                                                            bool& bUserHasCancelledRampInGUI) {
    TraceObj trace;
    trace.TR_ENTRY(8, "GetNewSpectrumAndVerifyDataIsPopulated");
    VbError pending;
    try {
        bUserHasCancelledRampInGUI = false;
        const uint64_t started = tuneMilliseconds();
        for (;;) {
            tunePumpMessageQueue();
            if (abort_->userHasClickedAbort())
                throw VbError(AUTOTUNE_STATUS::AUTOTUNE_ABORTED, "User aborted");
            vbCheck(globals_->ThrowErrorIfInstrumentFaultIsActive());
            if (!pMSControl_)
                trace.TR_PRINT("Error: pMSControl is Nothing");
            trace.TR_PRINT("Setting up to retrieve next spectrum");
            trace.TR_PRINT("Getting next spectrum");
            int32_t experiment = 0;
            double retentionTime = 0.0;
            getNextSpectrum(vMassData, vYData, vMetaData, dSpectrumStartTimeInNS, experiment,
                            retentionTime);
            writeTuneLog("AUTOTUNE LOG: STATUS: spectrum (with Experiment[" +
                         std::to_string(experiment) + "], dRetentionTime[" + CStr(retentionTime) +
                         "]) gotten from GetNextSpectrum()");
            bool populated =
                IsDataReturnedFromGetNextSpectrumPopulated(vMassData, vYData, vMetaData);
            if (!populated) {
                getNextSpectrum(vMassData, vYData, vMetaData, dSpectrumStartTimeInNS, experiment,
                                retentionTime);
                trace.TR_PRINT("AUTOTUNE LOG: STATUS: first spectrum invalid; getting second "
                               "spectrum (with Experiment[" +
                               std::to_string(experiment) + "]) gotten from GetNextSpectrum()");
                populated =
                    IsDataReturnedFromGetNextSpectrumPopulated(vMassData, vYData, vMetaData);
            }
            if (populated) {
                trace.TR_PRINT("recieved a spectrum");
                return;
            }
            if (tuneMilliseconds() - started > kFetchLimitMs)
                break;
        }
        writeTuneLog("AUTOTUNE LOG: WARNING: Timed out. No valid spectrum received");
    } catch (const VbError& error) {
        pending = error;
        // A refused fetch (the driver not ready) of an instrument in fault or
        // without its link is that fault, with its own text.
        if (error.number() == kAccessDeniedError) {
            const HRESULT fault = globals_->ThrowErrorIfInstrumentFaultIsActive();
            if (FAILED(fault))
                pending = vbErrorFromCall(fault);
        }
    }
    trace.TR_PRINT("Error[" + std::to_string(pending.number()) + "]: " + pending.description());
    trace.TR_PRINT("Spectrum routine Failed");
    trace.TR_PRINT("No New Spectrum received");
    throw reraisePending(pending);
}

int32_t SpectrumParser::WaitForSpectrumWithProperPolarityAndExperimentIndex(
    Variant& vMassData, Variant& vYData, Variant& vMetaDesc, Variant& vMetaData,
    double& dSpectrumStartTimeInNS, bool& bUserHasCancelledRampInGUI) {
    TraceObj trace;
    trace.TR_ENTRY(9, "WaitForSpectrumWithProperPolarityAndExperimentIndex");
    try {
        const uint64_t started = tuneMilliseconds();
        writeTuneLog(
            "AUTOTUNE LOG: STATUS: Waiting for spectrum with proper polarity and Experiment Index");
        if (!pMSControl_)
            throw objectNotSet();
        vMetaDesc.clear();
        vbCheck(pMSControl_->get_MetadataDescription(&vMetaDesc));
        trace.TR_PRINT("Received metadescription");
        GetMetaDataIndexesForExperimentIdxAndPolarity(vMetaDesc);
        for (;;) {
            getNewSpectrumAndVerifyDataIsPopulated(
                vMassData, vYData, vMetaData, dSpectrumStartTimeInNS, bUserHasCancelledRampInGUI);
            if (ReturnedSpectrumIsOfSoughtPolarity(vMetaData))
                return 0;
            if (tuneMilliseconds() - started > kPolarityWaitLimitMs) {
                // The entries at the two positions themselves: both lie
                // inside the metadata the polarity check has just read.
                writeTuneLog("AUTOTUNE LOG: WARNING: Timed out waiting for spectrum with "
                             "polarity[" +
                             entryText(vMetaData, polarityPosition_) + "] and experimentIndex[" +
                             entryText(vMetaData, experimentIndexPosition_) + "]");
                return kNoSpectrumOfTunePolarity;
            }
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(
            "Error[" + std::to_string(error.number()) +
            "] in WaitForSpectrumWithProperPolarityAndExperimentIndex(): " + error.description());
        throw;
    }
}

bool SpectrumParser::ReturnedSpectrumIsOfSoughtPolarity(const Variant& vMetaData) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ReturnedSpectrumIsOfSoughtPolarity");
    try {
        const int16_t polarity = checked(CInt(arrayEntry(vMetaData, polarityPosition_)));
        if (polarity < 0 || polarity > 1) {
            const std::string text =
                "Polarity MetaData Entry is NOT valid (1 or 0); it was returned as " +
                std::to_string(polarity);
            writeTuneLog("AUTOTUNE LOG: WARNING: " + text);
            throw VbError(-1, text, "ReturnedSpectrumIsOfSoughtPolarity");
        }
        const int32_t tunePolarity =
            checked(CLng(tuneSetpointValue(SetpointIndexes::eTunePolarity)));
        if (polarity == tunePolarity) {
            writeTuneLog("AUTOTUNE LOG: STATUS: Spectrum of proper polarity and experiment index "
                         "was returned");
            return true;
        }
        // The experiment looked at is always experiment 0.
        writeTuneLog("AUTOTUNE LOG: WARNING: Received spectrum with Different polarity = " +
                     std::to_string(polarity) + " For Experiment = 0");
        return false;
    } catch (const VbError&) {
        writeTuneLog("AUTOTUNE LOG: ERROR in ReturnedSpectrumIsOfSoughtPolarity(): Error getting "
                     "Polarity and ExperimentIndex out of the MetaData Array");
        throw;
    }
}

double SpectrumParser::GetNextSpectrumYDataIndex_to_TimeIndex(double dArrayIndex,
                                                              double dSpectrumStartTimeInNS) {
    return sampleIndexToTimeNs(dArrayIndex, dSpectrumStartTimeInNS, binWidthNs());
}

void SpectrumParser::GetMetaDataIndexesForExperimentIdxAndPolarity(const Variant& vMetaDesc) {
    TraceObj trace;
    trace.TR_ENTRY(8, "GetMetaDataIndexesForExperimentIdxAndPolarity");
    try {
        const auto setpointLabel = [&](int32_t index) {
            Bstr label;
            vbCheck(setpoints().SetpointLabel(index, &label));
            return label.str();
        };
        Bstr actualLabel;
        vbCheck(actuals().ActualLabel(ActualIndexes::eExperIndex, &actualLabel));
        const std::string experimentLabel = actualLabel.str();
        const std::string tunePolarityLabel = setpointLabel(SetpointIndexes::eTunePolarity);
        const SafeArray& descriptions = oneDimensionalArray(vMetaDesc);
        const int32_t upper = upperBoundOf(descriptions);
        trace.TR_PRINT("Number of elements in vMetaDesc = " + std::to_string(upper));
        int32_t lower = 0;
        descriptions.lowerBound(1, &lower);
        std::vector<std::string> converted;
        const std::vector<std::string_view> texts =
            descriptionTexts(vMetaDesc, lower, upper, converted);
        const auto isSetpointOf = [](std::string_view text, const std::string& label) {
            return text.find(label) != std::string_view::npos &&
                   text.find("(S)") != std::string_view::npos;
        };
        // Each position is the first entry that matches: the driver describes
        // one polarity word per scan segment, and the one of the first
        // segment is the tune scan's.
        std::optional<int32_t> experiment;
        std::optional<int32_t> polarity;
        for (size_t i = 0; i < texts.size() && !(experiment && polarity); ++i) {
            if (!experiment && texts[i].find(experimentLabel) != std::string_view::npos) {
                trace.TR_PRINT("Exp MetaDataParameterIndex located");
                experiment = lower + static_cast<int32_t>(i);
            }
            if (!polarity && isSetpointOf(texts[i], tunePolarityLabel))
                polarity = lower + static_cast<int32_t>(i);
        }
        // The driver's polarity words carry the tune polarity under the label
        // of the method's polarity setpoint.
        if (!polarity) {
            const std::string methodPolarityLabel = setpointLabel(SetpointIndexes::ePolarity);
            for (size_t i = 0; i < texts.size() && !polarity; ++i)
                if (isSetpointOf(texts[i], methodPolarityLabel))
                    polarity = lower + static_cast<int32_t>(i);
        }
        if (experiment)
            experimentIndexPosition_ = *experiment;
        if (polarity)
            polarityPosition_ = *polarity;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
        throw;
    }
}
