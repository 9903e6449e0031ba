// TofCalibrator: the likely A and t0 search that seeds a calibration. It
// pairs every calibrant mass with every peak of a peak list (the candidate
// table), orders the pairings by A and by the gap to the previous A, and
// averages the A values on which several pairings agree near the default A
// (t = t0 + sqrt(m) / A, t and t0 in microseconds). t0 is a preference.
// Every failure is traced and answered False; nothing is raised. Then the
// seed's settling on the search's peaks, which takes t0 from them.
#include <algorithm>
#include <cmath>

#include "TofCalibrator.h"
#include "shell/variantArrays.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"

namespace {

constexpr int32_t kVbErrorUserAborted = 1;
constexpr int32_t kRunStateReady = 2;
// The ready wait: polls once a second (pumping the caller's queue in slices)
// and gives up after a minute.
constexpr uint32_t kReadyPollMs = 1000;
constexpr uint32_t kReadyPumpSliceMs = 100;
constexpr uint64_t kReadyWaitLimitMs = 60'000;
// The loosened pass examines rows 1 to this at most.
constexpr size_t kLoosenedPassLastRow = 10;
constexpr int kMinimumCandidates = 3;

std::string candidateText(const std::array<double, 4>& row) {
    return "AssumedMass[" + CStr(row[AssumedMass]) + "], Time[" + CStr(row[Time]) + "], A[" +
           CStr(row[A]) + "], Goodness[" + CStr(row[Goodness]) + "]";
}

PeakAttribs entryOf(IQvlTskPeakList& list, int32_t index) {
    PeakAttribs record{};
    vbCheck(list.GetPeakAttributeInfo(index, true, &record));
    return record;
}

int32_t countOf(IQvlTskPeakList& list) {
    int32_t count = 0;
    vbCheck(list.get_PeakCount(&count));
    return count;
}

} // namespace

void TofCalibrator::waitForReadyInstrument(const TraceObj& trace) {
    if (!globals_->cda())
        throw objectNotSet();
    IBrolDataAccess& access = *globals_->cda();
    double notReady = 0.0;
    double runState = 0.0;
    const auto read = [&] {
        Variant value;
        vbCheck(access.Get(Bstr("ACTUAL.NDR[NRDYSTATE]"), 0, &value));
        notReady = checked(CDbl(value));
        vbCheck(access.Get(Bstr("REG[ACTUAL].OBJ[1].NDR[RUNSTATE]"), 0, &value));
        runState = checked(CDbl(value));
    };
    const auto states = [&] {
        return "NReady[" + CStr(notReady) + "], RunState[" + CStr(runState) + "]";
    };
    read();
    trace.TR_PRINT("Before While: " + states());
    const uint64_t start = tuneMilliseconds();
    for (;;) {
        read();
        if (notReady >= 0 && runState == kRunStateReady)
            return;
        // A minute of a not-ready instrument, or the abort button, ends the search.
        for (uint32_t slept = 0; slept < kReadyPollMs; slept += kReadyPumpSliceMs) {
            tunePumpingPause(kReadyPumpSliceMs);
        }
        if (tuneGlobals_->userHasClickedAbort())
            throw VbError(kVbErrorUserAborted, "User aborted");
        if (tuneMilliseconds() - start >= kReadyWaitLimitMs)
            throw VbError(AUTOTUNE_STATUS::Autotune_unexpected_error,
                          "The instrument did not become ready within 60 s");
        read();
        trace.TR_PRINT("In While: " + states());
    }
}

bool TofCalibrator::CalculateLikelyAAndt0Values(double& LikelyA, double& t0,
                                                std::vector<double>& masses,
                                                bool bThisIsAManualCalibration) {
    TraceObj trace;
    trace.TR_ENTRY(9, "CalculateLikelyAAndt0Values");
    m_likelyAPeakTimesNs.clear();
    try {
        if (checked(CDbl(setpointValue(SetpointIndexes::eScint))) != 0.0) {
            trace.TR_PRINT("Scint NOT not TTI mode; setting scint=0");
            putSetpointValue(SetpointIndexes::eScint, Variant(0.0));
        }
        if (masses.empty()) {
            const int32_t sourceType =
                checked(CLng(setpointValue(SetpointIndexes::eTuneSprayChamType)));
            Bstr sourceText;
            vbCheck(globals_->GetFullSourceTypeStringFromEnum(sourceType, &sourceText));
            masses = tuneGlobals_->getDefaultMassList(
                tuneGlobals_->getMassListTypeFromSourceTypeString(sourceText.str()),
                tuneGlobals_->getPolarityStr());
        }
        // A manual calibration runs whatever the autotune skip says.
        if (!bThisIsAManualCalibration &&
            tunePreference("SkipTOFCalibrationDuringAutotunes", true) == "Yes") {
            trace.TR_PRINT("Skipping Calibration based on XML flag being set");
            return false;
        }
        if (tunePreference("SkipCalcLikelyABeforeCalibration", true) == "Yes") {
            trace.TR_PRINT("Skipping LikelyA based on XML flag being set");
            LikelyA =
                checked(CDbl(tunePreference("SkipCalcLikelyABeforeCalibration_LikelyA", true)));
            t0 = checked(CDbl(tunePreference("SkipCalcLikelyABeforeCalibration_t0", true)));
            return true;
        }
        int32_t NumPeaksSought = static_cast<int32_t>(masses.size()) - 1 + 3;
        if (tunePreference("CalcLikelyA_OverrideNumPeaksSought", false) == "Yes") {
            NumPeaksSought =
                checked(CLng(tuneParameter("Calibration", "CalcLikelyA_NumPeaksSought", false)));
        }

        waitForReadyInstrument(trace);

        trace.TR_PRINT("Calibrant Masses...");
        for (size_t i = 0; i < masses.size(); ++i)
            trace.TR_PRINT("Calibrant[" + std::to_string(i) + "] = " + CStr(masses[i]));
        t0 = checked(CDbl(tunePreference("Calibration_t0ToUseToStartLookingforA_usec", true)));
        int32_t startUs = 0;
        int32_t endUs = 0;
        vbCheck(globals_->GetMinSpectrumTimeInCurrentMassRange_usec(&startUs));
        vbCheck(globals_->GetMaxSpectrumTimeInCurrentMassRange_usec(&endUs));
        trace.TR_PRINT("PeakFindin between dSearchStartTimeInNS[" + CStr(1000.0 * startUs) +
                       "], dSearchEndTimeInNS[" + CStr(1000.0 * endUs) + "]");

        ComPtr<IQvlTskPeakList> peakListInNanoseconds;
        ComPtr<IQvlTskPeakList> peakListRepeat;
        if (peakListSource_)
            peakListSource_(peakListInNanoseconds, peakListRepeat, NumPeaksSought, masses);
        else
            GetPeakListsForLikelyACalculation(peakListInNanoseconds, peakListRepeat, NumPeaksSought,
                                              masses);
        return likelyAFromPeakLists(LikelyA, t0, masses, *peakListInNanoseconds, *peakListRepeat,
                                    bThisIsAManualCalibration, trace);
    } catch (const VbError& e) {
        trace.TR_PRINT("CalculateLIkelyAAndt0Values.Error[" + std::to_string(e.number()) +
                       "]: " + e.description());
        return false;
    }
}

bool TofCalibrator::likelyAFromPeakLists(double& LikelyA, double t0,
                                         const std::vector<double>& masses,
                                         IQvlTskPeakList& peakListInNanoseconds,
                                         IQvlTskPeakList& peakListRepeat,
                                         bool bThisIsAManualCalibration, const TraceObj& trace) {
    const int32_t repeatCount = countOf(peakListRepeat);
    if (repeatCount < kMinimumCandidates) {
        trace.TR_PRINT("Peakfinder found less than 3 peaks in the spectrum; returning...");
        return false;
    }
    const int32_t entries = countOf(peakListInNanoseconds);
    CandidateTable Data(masses.size() * static_cast<size_t>(entries), {0.0, 0.0, 0.0, 0.0});
    trace.TR_PRINT("Initialization complete");
    trace.TR_PRINT("Dumping peaklist...");
    for (int32_t k = 0; k < repeatCount; ++k) {
        const PeakAttribs peak = entryOf(peakListRepeat, k);
        trace.TR_PRINT("Peak[" + std::to_string(k) + "]: Mass, Height[" + CStr(peak.pkApexX) +
                       ", " + CStr(peak.pkHeight) + "]");
    }
    trace.TR_PRINT("Moving on...");
    for (int32_t k = 0; k < entries; ++k)
        m_likelyAPeakTimesNs.push_back(entryOf(peakListInNanoseconds, k).pkApexX);

    CalibrateProcedureA(Data, peakListInNanoseconds, masses, t0, bThisIsAManualCalibration);
    CalibrateProcedureB(Data);
    for (size_t j = 1; j < Data.size(); ++j)
        Data[j][Goodness] = Data[j][A] - Data[j - 1][A];
    CalibrateProcedureC(Data);

    const double dTargetA = 1000.0 * tuneGlobals_->getDefaultCalibCoefANsec();
    trace.TR_PRINT("dTargetA = " + CStr(dTargetA));
    const bool fastPolaritySwitching =
        checked(CDbl(setpointValue(SetpointIndexes::eTunePolaritySwitch))) == -1.0;
    const double dAllowablePercentError = tuneParameter(
        "Calibration", fastPolaritySwitching ? "TargetAPercentError_FPS" : "TargetAPercentError",
        false);

    const auto row = [&](size_t j) -> const std::array<double, 4>& {
        if (j >= Data.size())
            throw VbError::fromNumber(9);
        return Data[j];
    };
    LikelyA = 0.0;
    int16_t count = 0;
    std::string candidates = "Top candidates:LBound(Data, 1)[0]; UBound(Data, 1)[" +
                             std::to_string(static_cast<int64_t>(Data.size()) - 1) +
                             "]; peakListInNanoseconds.PeakCount[" + std::to_string(entries) +
                             "]\r\n";
    for (int32_t j = 1; j < entries; ++j) {
        const double a = row(j)[A];
        trace.TR_PRINT("Abs(dTargetA - Data(idx, A)) < Abs(dTargetA * dAllowablePercentError) "
                       "==> Abs(" +
                       CStr(dTargetA) + " - " + CStr(a) + ") < Abs(" + CStr(dTargetA) + " * " +
                       CStr(dAllowablePercentError) + ")");
        const bool accepted =
            std::fabs(dTargetA * dAllowablePercentError) > std::fabs(dTargetA - a);
        if (accepted) {
            LikelyA += a;
            ++count;
        }
        candidates += std::string("\r\n") + (accepted ? "[x] " : "[ ] ") + candidateText(row(j));
    }
    trace.TR_PRINT(candidates);

    if (count < kMinimumCandidates) {
        trace.TR_PRINT("3 likely candidates not found; loosening criteria...");
        LikelyA = 0.0;
        count = 0;
        candidates.clear();
        // Each examined row is compared with the next two: stop where they run out.
        const size_t lastRow =
            Data.size() < 3 ? 0 : std::min(kLoosenedPassLastRow, Data.size() - 3);
        for (size_t j = 1; j <= lastRow; ++j) {
            const double a = Data[j][A];
            const double mean = (a + Data[j + 1][A] + Data[j + 2][A]) / 3.0;
            const bool accepted = std::fabs(dAllowablePercentError * 1.5 * a) > std::fabs(a - mean);
            if (accepted) {
                LikelyA += a;
                ++count;
            }
            candidates +=
                std::string("\r\n") + (accepted ? "[x] " : "[] ") + candidateText(Data[j]);
        }
        trace.TR_PRINT(candidates);
        if (count < kMinimumCandidates)
            return false;
    }

    LikelyA /= count;
    if (dTargetA == 0.0)
        throw divisionByZero();
    if (2.0 * dAllowablePercentError >= std::fabs(dTargetA - LikelyA) / dTargetA) {
        trace.TR_PRINT("LikelyA[" + CStr(LikelyA) + "], t0[" + CStr(t0) + "]");
        trace.TR_PRINT("Successful: LikelyA[" + CStr(LikelyA) + "], t0[" + CStr(t0) + "]");
        return true;
    }
    return false;
}

void TofCalibrator::GetPeakListsForLikelyACalculation(
    ComPtr<IQvlTskPeakList>& peakListInNanoseconds, ComPtr<IQvlTskPeakList>& peakListRepeat,
    int32_t NumPeaksSought, const std::vector<double>& masses) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetPeakListsForLikelyACalculation");
    try {
        int32_t startUs = 0;
        int32_t endUs = 0;
        vbCheck(globals_->GetMinSpectrumTimeInCurrentMassRange_usec(&startUs));
        vbCheck(globals_->GetMaxSpectrumTimeInCurrentMassRange_usec(&endUs));
        const double dSearchStartTimeInNS = 1000.0 * startUs;
        const double dSearchEndTimeInNS = 1000.0 * endUs;
        const auto sorted = [](ComPtr<IQvlTskPeakList> list) {
            if (!list)
                throw objectNotSet();
            vbCheck(list->Sort(kPeakSortHeight, kPeakSortDescending));
            return list;
        };

        if (tunePreference("CalcLikelyA_PartitionSpec", true) != "Yes") {
            // Without the partition both lists are the strongest peaks of the
            // whole window, each from a spectrum of its own.
            peakListInNanoseconds = sorted(spectrumParser_->getPeakList(
                dSearchStartTimeInNS, dSearchEndTimeInNS, NumPeaksSought));
            peakListRepeat = sorted(spectrumParser_->getPeakList(
                dSearchStartTimeInNS, dSearchEndTimeInNS, NumPeaksSought));
            return;
        }

        peakListInNanoseconds = createPeakList();
        peakListRepeat = createPeakList();
        for (IQvlTskPeakList* list : {peakListInNanoseconds.get(), peakListRepeat.get()}) {
            vbCheck(list->Empty());
            for (int32_t k = 0; k < NumPeaksSought; ++k) {
                int32_t index = 0;
                vbCheck(list->Append(&index));
            }
        }
        const ComPtr<IQvlTskMTCalc> calculator = tuneGlobals_->getCurrentCalibrationObjFromDD();
        if (!calculator)
            throw objectNotSet();
        const double partitionMz =
            checked(CDbl(tunePreference("CalcLikelyA_PartitionSpec_PartitionMz", true)));
        double partitionTime = 0.0;
        vbCheck(calculator->ConvertMassToTime(partitionMz, &partitionTime));
        const int32_t nAbove = static_cast<int32_t>(
            std::count_if(masses.begin(), masses.end(), [&](double m) { return m > partitionMz; }));
        const auto lowWindow = [&] {
            return sorted(spectrumParser_->getPeakList(dSearchStartTimeInNS, partitionTime,
                                                       NumPeaksSought - nAbove));
        };
        const auto highWindow = [&] {
            return sorted(spectrumParser_->getPeakList(partitionTime, dSearchEndTimeInNS, nAbove));
        };
        const ComPtr<IQvlTskPeakList> low1 = lowWindow();
        const ComPtr<IQvlTskPeakList> low2 = lowWindow();
        const ComPtr<IQvlTskPeakList> high1 = highWindow();
        const ComPtr<IQvlTskPeakList> high2 = highWindow();
        const int32_t c = countOf(*low1);
        const int32_t entries = countOf(*peakListInNanoseconds);
        for (int32_t t = 0; t < entries; ++t) {
            const bool low = t < c;
            vbCheck(
                peakListInNanoseconds->Replace(t, entryOf(low ? *low1 : *high1, low ? t : t - c)));
            vbCheck(peakListRepeat->Replace(t, entryOf(low ? *low2 : *high2, low ? t : t - c)));
        }
    } catch (const VbError& e) {
        trace.TR_PRINT("GetPeakListsForLikelyACalculation.Error[" + std::to_string(e.number()) +
                       "]: " + e.description());
        throw;
    }
}

void TofCalibrator::settleLikelyAAndt0OnSearchPeaks(double& LikelyA, double& t0,
                                                    const std::vector<double>& masses) {
    TraceObj trace;
    trace.TR_ENTRY(9, "settleLikelyAAndt0OnSearchPeaks");
    try {
        settleOnPeaks(LikelyA, t0, masses, trace);
    } catch (const VbError& e) {
        // A setting that cannot be read leaves the seed as the search gave it.
        trace.TR_PRINT("settleLikelyAAndt0OnSearchPeaks.Error[" + std::to_string(e.number()) +
                       "]: " + e.description());
    }
}

void TofCalibrator::settleOnPeaks(double& LikelyA, double& t0, const std::vector<double>& masses,
                                  const TraceObj& trace) {
    if (m_likelyAPeakTimesNs.size() < static_cast<size_t>(kMinimumCandidates) || !(LikelyA > 0.0))
        return;
    const double t0Tolerance = tuneParameter("Calibration", "Targett0PercentError", true);
    const double windowPercent = tuneParameter("PeakHandling", "PeakFindWindowInPercentT", false);
    const bool fastPolaritySwitching =
        checked(CDbl(setpointValue(SetpointIndexes::eTunePolaritySwitch))) == -1.0;
    const double aTolerance = tuneParameter(
        "Calibration", fastPolaritySwitching ? "TargetAPercentError_FPS" : "TargetAPercentError",
        false);
    const double t0Ns = 1000.0 * t0;
    const double nsPerRoot = 1000.0 / LikelyA;
    const double allowanceNs = std::fabs(t0Tolerance * t0Ns);
    // Each calibrant's nearest peak within the allowance around its seeded time.
    std::vector<std::pair<double, double>> pairs; // sqrt(m), t (ns)
    for (const double m : masses) {
        if (!(m > 0.0))
            continue;
        const double seeded = t0Ns + nsPerRoot * std::sqrt(m);
        const double reach = allowanceNs + windowPercent * seeded / 100.0;
        double best = -1.0;
        for (const double t : m_likelyAPeakTimesNs)
            if (t > 0.0 && std::fabs(t - seeded) <= reach &&
                (best < 0.0 || std::fabs(t - seeded) < std::fabs(best - seeded)))
                best = t;
        if (best > 0.0)
            pairs.emplace_back(std::sqrt(m), best);
    }
    trace.TR_PRINT("Pairs within the t0 allowance[" + CStr(allowanceNs) + " ns]: " +
                   std::to_string(pairs.size()));
    if (pairs.size() < static_cast<size_t>(kMinimumCandidates))
        return;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (const auto& [x, y] : pairs) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double n = static_cast<double>(pairs.size());
    const double spread = n * sxx - sx * sx;
    if (!(spread > 0.0))
        return;
    const double k = (n * sxy - sx * sy) / spread;
    const double fittedT0Ns = (sy - k * sx) / n;
    if (!(k > 0.0))
        return;
    const double fittedA = 1000.0 / k;
    const double fittedT0 = fittedT0Ns / 1000.0;
    bool inside = t0 * (1.0 - t0Tolerance) < fittedT0 && fittedT0 < t0 * (1.0 + t0Tolerance) &&
                  std::fabs(fittedA - LikelyA) < std::fabs(aTolerance * LikelyA);
    for (const auto& [x, y] : pairs) {
        const double law = fittedT0Ns + k * x;
        inside = inside && std::fabs(y - law) <= windowPercent * law / 100.0;
    }
    trace.TR_PRINT("Fitted through the search's peaks: LikelyA[" + CStr(fittedA) + "], t0[" +
                   CStr(fittedT0) + "]" + (inside ? "" : "; kept LikelyA[" + CStr(LikelyA) +
                                                            "], t0[" + CStr(t0) + "]"));
    if (!inside)
        return;
    LikelyA = fittedA;
    t0 = fittedT0;
}
