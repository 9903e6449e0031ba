// The spectrum path of the data instance (see the spectrum-path block of
// CDataInstance.h): from a spectrum wrapper the digest let through to the
// data files, the signal buffer, the clients' event and GetNextSpectrum.
// Block words are read through parmValueOffset: the integer words (55 to
// 64, the range words) as integers, every other word as a float.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "CTraceScope.h"
#include "cLocale.h"
#include "calibration/CQTofISTD.h"
#include "configuration/driverStrings.h"
#include "dataContainer.h"
#include "instance/CDataInstance.h"
#include "link/firmwareFloat.h"
#include "signalBuffer/CSignalBufferBridge.h"
#include "tickCount.h"

namespace {

// The data region: an 18-word head (word 16 the samples' length, word 17
// the bin of the first sample), then the samples.
constexpr int32_t kRegionHeadWords = 18;
constexpr int32_t kRegionLengthWord = 16;
constexpr int32_t kRegionStartWord = 17;
// The last samples of a region are never used.
constexpr int32_t kUnusedTailSamples = 20;
constexpr int32_t kHoldOffReadback = 111;        // ns, on the hold-off models
constexpr float kPrecursorTimeOffset = 25000.0f; // word 54 beyond this: a flight time + 25000 ns
constexpr int32_t kRunStartWindowMs = 10000;
constexpr int32_t kBusyBacklog = 3;
constexpr double kRefMassNoticeMinutes = 0.05;
// A sampling-rate readback above 100 samples per ns is not the instrument's:
// it counts as missing.
constexpr float kMaxSamplingRate = 100.0f;

constexpr int32_t kErrNoSamples = 8257;
constexpr int32_t kErrRanges = 8523;
constexpr int32_t kErrRunStartMSMSMode = 8521;
constexpr int32_t kErrStorageMode = 8355;
constexpr int32_t kErrArrays = 8226;
constexpr int32_t kErrArrayAccess = 8203;
constexpr int32_t kErrEvent = 8227;
constexpr int32_t kErrLocked = 8221;
constexpr int32_t kErrBlockCopy = 8570;
constexpr int32_t kErrSignalBuffer = 8231;
constexpr int32_t kErrCalibration = 8224;
constexpr int32_t kErrThresholds = 8569;

// Millisecond clocks wrap as the process clock does.
int32_t wrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

float wordValue(const uint32_t* block, int32_t n) {
    return parmValueOffset(block, n);
}

} // namespace

// ------------------------------------------------------------ mass axes

void CDataInstance::DiscardMassTables() {
    CriticalSectionLock lock(g_csGlobal);
    m_MassAxis[0].valid = false;
    m_MassAxis[1].valid = false;
}

void CDataInstance::ClearTimeCorrection() {
    // The offset is the worker's: it drops it with the next spectrum.
    m_bRetentionResetRequest = false;
    m_bClearTimeCorrection = true;
}

void CDataInstance::DiscardMassTable(int32_t polarity) {
    CriticalSectionLock lock(g_csGlobal);
    m_MassAxis[polarity != 0 ? 1 : 0].valid = false;
}

const std::vector<double>* CDataInstance::MassAxisOf(int32_t polarity, int32_t points) {
    CriticalSectionLock lock(g_csGlobal);
    MassAxis& axis = m_MassAxis[polarity ? 1 : 0];
    CTimeToMassTable* table = m_pTimeToMassTable.get();
    if (!table)
        return nullptr;
    // Built as far as the spectra have needed it since the last change of the
    // calibration, bin width or hold-off: a change costs the next spectrum its
    // own points, not the method's largest count. The storage stays for the
    // next build.
    const uint64_t generation = table->Generation();
    if (!axis.valid || axis.generation != generation || axis.holdOff != m_nAcqHoldDelay) {
        axis.masses.clear();
        axis.valid = false;
    }
    const auto needed = static_cast<size_t>(std::max(points, 0));
    if (axis.valid && axis.masses.size() >= needed)
        return &axis.masses;
    if (!table->ExtendMassTable(polarity, m_nAcqHoldDelay, needed, axis.masses)) {
        axis.masses.clear();
        axis.valid = false;
        return nullptr;
    }
    axis.valid = true;
    axis.generation = generation;
    axis.holdOff = m_nAcqHoldDelay;
    return &axis.masses;
}

double CDataInstance::SpectrumBinWidth(const uint32_t* blocks) const {
    const float rate = wordValue(blocks, e_acquisitionSpeed);
    if (std::isfinite(rate) && rate > 0.0f && rate <= kMaxSamplingRate)
        return 1.0 / rate;
    // Older firmware leaves the word 0: the calculators' bin width.
    double binWidth = 0.0;
    IQvlTskMTCalc* calculator = m_pTimeToMassTable ? m_pTimeToMassTable->Calculator(0) : nullptr;
    if (calculator && SUCCEEDED(calculator->GetBinWidth(&binWidth)) && binWidth > 0.0)
        return binWidth;
    return 1.0;
}

// Until the reference-mass corrector converts with its own calculators,
// the precursor's time goes through the time-to-mass table's.
HRESULT CDataInstance::PrecursorTimeToMass(int32_t polarity, double timeNs, double* mz) const {
    IQvlTskMTCalc* calculator =
        m_pTimeToMassTable ? m_pTimeToMassTable->Calculator(polarity) : nullptr;
    return calculator ? calculator->ConvertTimeToMass(timeNs, mz) : E_UNEXPECTED;
}

// ------------------------------------------------------------ data ranges

HRESULT CDataInstance::UpdateDataRanges(const uint32_t* blocks) {
    CTraceScope scope(3, "CDataInstance::UpdateDataRanges");
    const uint32_t* readbacks = blocks + kReadbackOffset;
    const int32_t delay = globalNewGenerationFlag != 0
                              ? firmwareFloatToInt(wordValue(readbacks, kHoldOffReadback))
                              : 0;
    const int32_t reported = firmwareFloatToInt(wordValue(readbacks, e_numberOfPoints));
    // At most eight ranges: a larger count reads as eight, a negative one as none.
    const int32_t count =
        std::clamp(static_cast<int32_t>(wordValue(readbacks, e_numberOfDataRanges)), 0,
                   static_cast<int32_t>(e_max_data_ranges));
    std::array<int32_t, 8> starts{};
    std::array<int32_t, 8> lengths{};
    for (int32_t r = 0; r < count; ++r) {
        starts[r] = blockInt(blocks, e_range_start_segments + r);
        lengths[r] = blockInt(blocks, e_range_length_segments + r);
    }
    // The end time and display range follow the sampling rate as well as the
    // layout: a spectrum of one rate in another's layout (one came on the way
    // back from 2 GHz dual gain to 1 GHz) would otherwise leave its end time
    // to every later spectrum of that layout, and the tuning side searches
    // for the calibrants up to it.
    const double binWidth = SpectrumBinWidth(blocks);
    const bool pointsChanged = reported != m_lNumberOfLastDataPoints;
    if (!pointsChanged && m_bDataRangesValid && count == m_nDataRangeCount &&
        delay == m_nAcqHoldDelay && binWidth == m_dDataRangesBinWidth &&
        std::equal(starts.begin(), starts.begin() + count, m_RangeStart.begin()) &&
        std::equal(lengths.begin(), lengths.begin() + count, m_RangeLength.begin()))
        return S_OK;
    scope.TracePrint("Old AcqHoldDelay=%ld, New AcqHoldDelay=%ld",
                     static_cast<long>(m_nAcqHoldDelay), static_cast<long>(delay));
    scope.TracePrint("Old BinWidth=%f, New BinWidth=%f", m_dDataRangesBinWidth, binWidth);
    scope.TracePrint("Old DataPoints=%ld, New DataPoints=%ld",
                     static_cast<long>(m_lNumberOfLastDataPoints), static_cast<long>(reported));
    scope.TracePrint("Old StartSegment=%ld, New StartSegment=%ld",
                     static_cast<long>(m_RangeStart[0]), static_cast<long>(starts[0]));
    scope.TracePrint("Old SegmentLength=%ld, New SegmentLength=%ld",
                     static_cast<long>(m_RangeLength[0]), static_cast<long>(lengths[0]));
    if (pointsChanged) {
        m_SpectrumBuffer.clear();
        m_SpectrumBuffer.shrink_to_fit();
        m_lNumberOfLastDataPoints = 0;
        if (reported < 0) {
            ReportErrorById(kErrRanges);
            return E_OUTOFMEMORY;
        }
        try {
            m_SpectrumBuffer.assign(static_cast<size_t>(reported), 0);
        } catch (const std::bad_alloc&) {
            ReportErrorById(kErrRanges);
            return E_OUTOFMEMORY;
        }
        m_lNumberOfLastDataPoints = reported;
    }
    if (delay != m_nAcqHoldDelay)
        DiscardMassTables(); // every m/z moves with the hold-off
    m_nAcqHoldDelay = delay;
    std::fill(m_SpectrumBuffer.begin(), m_SpectrumBuffer.end(), 0);
    m_bDataRangesValid = true;
    m_nDataRangeCount = count;
    int64_t lowest = std::numeric_limits<int64_t>::max();
    int64_t highest = 0;
    for (int32_t r = 0; r < count; ++r) {
        const int64_t end = static_cast<int64_t>(starts[r]) + lengths[r];
        if (starts[r] < 0 || lengths[r] < 0 || m_lNumberOfLastDataPoints < end) {
            ReportErrorById(kErrRanges);
            scope.TracePrint("ERROR - Mismatch of requested points and maximum allowed");
            scope.TracePrint("m_lNumberOfLastDataPoints = %d, startsegment =%ld, SegmentLength=%ld",
                             m_lNumberOfLastDataPoints, static_cast<long>(starts[r]),
                             static_cast<long>(lengths[r]));
            // Nothing recorded: the next spectrum with these ranges fails again.
            m_nDataRangeCount = 0;
            m_bDataRangesValid = false;
            return E_OUTOFMEMORY;
        }
        lowest = std::min<int64_t>(lowest, starts[r]);
        highest = std::max(highest, end);
    }
    m_RangeStart = starts;
    m_RangeLength = lengths;
    m_dDataRangesBinWidth = binWidth;
    if (count > 0 && m_pToSignalBuffer)
        m_pToSignalBuffer->SetSpectrumXRange(m_nAcqHoldDelay + lowest * binWidth,
                                             m_nAcqHoldDelay + highest * binWidth);
    m_dOverallSpecStartTime = m_nAcqHoldDelay;
    m_dOverallSpecEndTime = m_nAcqHoldDelay + m_lNumberOfLastDataPoints * binWidth;
    scope.TracePrint("overallSpecStartTime =%f, overallSpecEndTime=%f", m_dOverallSpecStartTime,
                     m_dOverallSpecEndTime);
    return S_OK;
}

// ------------------------------------------------------------ one spectrum

HRESULT CDataInstance::ReadStorageMode(int16_t* mode) {
    const int32_t ts = m_nCurrentTimeSegment;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (ts == m_nCachedStorageModeSegment) {
            *mode = m_nCachedStorageMode;
            return S_OK;
        }
    }
    double value = 0.0;
    const HRESULT hr = ReadSetpointDouble(m_pIQvlMSSetpoints.get(), "StorageMode", ts, &value);
    if (FAILED(hr))
        return hr;
    CriticalSectionLock lock(g_csGlobal);
    m_nCachedStorageModeSegment = ts;
    m_nCachedStorageMode = static_cast<int16_t>(value);
    *mode = m_nCachedStorageMode;
    return S_OK;
}

void CDataInstance::ReportRefMassNotice(double minutes) {
    int32_t listResult;
    {
        CriticalSectionLock lock(g_csGlobal);
        if (!m_RefMassRecord[0])
            return;
        m_RefMassRecord[0] = 0;
        listResult = m_RefMassRecord[1];
    }
    BrolNotifyActualChangedLusk(IDS_LOC_REFMASSESIONSFOUND, Variant(listResult));
    if (m_fLastRefMassNotice != 0.0f && minutes - m_fLastRefMassNotice <= kRefMassNoticeMinutes)
        return;
    const int32_t id = listResult == 1 ? 8444 : listResult == 2 ? 8446 : 8445;
    const std::string text = cFormat("%.2f mins.", minutes);
    QvlMSReportError(kSeverityInformation, id, nullptr, kSourceGeneral, {text});
    m_fLastRefMassNotice = static_cast<float>(minutes);
}

HRESULT CDataInstance::FeedSignalBuffer(bool busy, const ChromatogramPointKeys& keys,
                                        int32_t points, double minutes, double tic, int32_t ss,
                                        int32_t polarity, const uint32_t* blocks,
                                        const CPeakList* peaks) {
    CToSignalBuffer* buffer = m_pToSignalBuffer.get();
    if (!buffer)
        return S_OK;
    buffer->SetPointKeys(keys);
    const BlockPair pair{blocks, blocks + kReadbackOffset};
    const float rate = wordValue(blocks, e_acquisitionSpeed);
    HRESULT hr = S_OK;
    if (!busy) {
        buffer->ReleaseSpectrumArrays();
        if (rate != 0.0f && rate != m_dLastSamplingRate) {
            buffer->MarkCalibrationChanged(0);
            buffer->MarkCalibrationChanged(1);
            m_dLastSamplingRate = rate;
        }
        std::vector<CentroidPeak> line;
        if (peaks)
            for (int32_t i = 0; i < peaks->m_lCount; ++i)
                line.push_back(CentroidPeak{peaks->m_pTimes[static_cast<size_t>(i)],
                                            peaks->m_pHeights[static_cast<size_t>(i)]});
        if (FAILED(hr = buffer->UpdateMassCalibration(m_pTimeToMassTable.get())) ||
            FAILED(hr = buffer->AddProfileSpectrum(points, minutes, m_SpectrumBuffer.data(),
                                                   m_nAcqHoldDelay, polarity, pair,
                                                   m_nViewContext == 1)) ||
            FAILED(hr =
                       buffer->AddLineSpectrum(peaks ? &line : nullptr, minutes, polarity, pair)) ||
            FAILED(hr = buffer->WakeTransfer()))
            return hr;
    }
    const std::vector<double>* masses = MassAxisOf(polarity, points);
    if (FAILED(hr = buffer->AddTICPoints(minutes, tic, ss)) ||
        FAILED(hr = buffer->AddExperimentParameterPoints(minutes, ss, pair)))
        return hr;
    if (!masses)
        return E_FAIL;
    if (FAILED(hr = buffer->AddEICPoints(minutes, ss, masses->data(), m_SpectrumBuffer.data(),
                                         points)) ||
        FAILED(hr = buffer->AddParameterPoints(minutes, pair)))
        return hr;
    return S_OK;
}

HRESULT CDataInstance::NewSpectrum(CWrapperAtom& wrapper) {
    CTraceScope scope(2, "CDataInstance::NewSpectrum");
    size_t waiting;
    {
        CriticalSectionLock lock(g_csGlobal);
        waiting = m_atomList.size();
    }
    // 1. Every spectrum shows the link alive, also one that is dropped.
    ResetKeelboardTimeout();
    // 2. Only spectra with a data header (format 1) are processed.
    if (wrapper.m_nReceiverValue1 != static_cast<int32_t>(kFormatRanges))
        return S_OK;
    if (wrapper.m_blocks.size() != static_cast<size_t>(kBlockPairWords)) {
        scope.TracePrint("A spectrum without its blocks is dropped");
        return E_FAIL;
    }
    uint32_t* blocks = wrapper.m_blocks.data();
    const uint32_t* readbacks = blocks + kReadbackOffset;
    const int32_t ts = wrapper.m_nTimeSegment;
    const int32_t ss = wrapper.m_nScanSegment;
    // 3. Polarity of the scan segment.
    if (ss < 0 || ss >= kBlockArrayEntries) {
        scope.TracePrint("ScanSegmentIndex = %d is outside 0-%d: spectrum dropped", ss,
                         kBlockArrayEntries - 1);
        return E_INVALIDARG;
    }
    const int32_t polarity = wordValue(blocks, e_ion_polarity + ss) != 0.0f ? 1 : 0;
    const int32_t actualsPolarity = wordValue(readbacks, e_ion_polarity + ss) != 0.0f ? 1 : 0;
    const int32_t view = m_nViewContext;
    scope.TracePrint("ScanSegmentIndex = %d, bPolarityNegative = %d, bActualsPolarityNegative = %d",
                     ss, polarity, actualsPolarity);
    scope.TracePrint("ionpolarity = %d, viewContext = %d, FastPolarityEnabledInTuneMode = %d, "
                     "IonPolarityInTuneMode = %d",
                     polarity, view, m_nFastPolarityTuneMode.load(), m_nIonPolarityTuneMode.load());
    if (view == 1 && m_nFastPolarityTuneMode != 0 &&
        polarity != (m_nIonPolarityTuneMode != 0 ? 1 : 0))
        return S_OK;
    // 4. Data ranges.
    if (UpdateDataRanges(blocks) != S_OK)
        return E_OUTOFMEMORY;
    // 5, 6. The display range of the current time segment.
    const int32_t msLevel = view == 1 ? 1 : wrapper.m_nReceiverValue2;
    int32_t firstBin = INT32_MIN;
    int32_t lastBin = INT32_MAX;
    int32_t msmsMode = 0;
    if (m_pMinMaxRangeDisplay && TakeDisplayRangeStale())
        m_pMinMaxRangeDisplay->PutTimeSegment(m_nCurrentTimeSegment);
    if (!m_pMinMaxRangeDisplay ||
        FAILED(m_pMinMaxRangeDisplay->GetMinMaxRangeMS1(msLevel, m_nCurrentTimeSegment, &firstBin,
                                                        &lastBin, &msmsMode)))
        return E_FAIL;

    // 7. Cut, sum and copy.
    const int32_t pointCount =
        std::min<int32_t>(wrapper.m_nPoints, static_cast<int32_t>(wrapper.m_payload.size()));
    if (pointCount < kRegionHeadWords) {
        scope.TracePrint("A data region of %d words holds no data header", pointCount);
        ReportErrorById(kErrRanges);
        return E_INVALIDARG;
    }
    int32_t* region = wrapper.m_payload.data();
    const int32_t length = region[kRegionLengthWord];
    const int32_t regionStart = region[kRegionStartWord];
    scope.TracePrint("DataLen=%d, Length=%d, Start=%d", kBlockPairWords, length, regionStart);
    const int64_t unclippedEnd = static_cast<int64_t>(length) - kUnusedTailSamples + regionStart;
    const int64_t held = pointCount - kRegionHeadWords;
    if (regionStart < 0 || (unclippedEnd > regionStart &&
                            (unclippedEnd - regionStart > held ||
                             unclippedEnd > static_cast<int64_t>(m_SpectrumBuffer.size())))) {
        scope.TracePrint("Samples %d to %lld do not fit the %lld held or the buffer of %d",
                         regionStart, static_cast<long long>(unclippedEnd),
                         static_cast<long long>(held), m_lNumberOfLastDataPoints);
        ReportErrorById(kErrRanges);
        return E_INVALIDARG;
    }
    // Bin i (from regionStart on) is word kRegionHeadWords + i - regionStart of the region.
    auto sample = [&](int64_t bin) -> int32_t& {
        return region[kRegionHeadWords + (bin - regionStart)];
    };
    int64_t start = regionStart;
    const int64_t end = std::min<int64_t>(unclippedEnd, lastBin);
    if (start < firstBin) {
        const int64_t zeroTo = std::min<int64_t>(firstBin, end);
        for (int64_t i = start; i < zeroTo; ++i)
            sample(i) = m_SpectrumBuffer[static_cast<size_t>(i)] = 0;
        start = firstBin;
    }
    if (end <= start) {
        ReportInfoById(kErrNoSamples);
        return E_INVALIDARG;
    }
    double tic = 0.0;
    int32_t basePeak = 0;
    int32_t basePeakBin = 0;
    for (int64_t i = start; i < end; ++i) {
        const int32_t v = sample(i);
        m_SpectrumBuffer[static_cast<size_t>(i)] = v;
        if (v > 0) {
            tic += v;
            if (v > basePeak) {
                basePeak = v;
                basePeakBin = static_cast<int32_t>(i);
            }
        }
    }
    for (int64_t i = end; i < unclippedEnd; ++i)
        sample(i) = m_SpectrumBuffer[static_cast<size_t>(i)] = 0;

    // 8. Bin width and the peak range.
    const double binWidth = SpectrumBinWidth(blocks);
    const int64_t holdBins = checkedDoubleToInt(m_nAcqHoldDelay / binWidth);
    // The search starts at the first sample kept: the zeros below the
    // display range would be the spectrum's baseline, every bump of the
    // true baseline a peak and the first cluster's centre pulled towards
    // the edge.
    const int64_t peakFirst = std::max<int64_t>(
        {m_nDataRangeCount > 0 ? m_RangeStart[0] : regionStart, regionStart, start});

    // 9. The precursor's m/z into word 49.
    const float encoded = wordValue(blocks, e_extra_valve3);
    const float v = 0.0f - encoded;
    float precursor = v;
    if (v > kPrecursorTimeOffset) {
        double mz = 0.0;
        if (SUCCEEDED(PrecursorTimeToMass(polarity, v - kPrecursorTimeOffset, &mz)))
            precursor = static_cast<float>(mz);
    }
    setBlockFloat(blocks, e_otherDet, precursor);

    // 10. Retention time.
    const int32_t firmwareState = static_cast<int32_t>(wordValue(readbacks, e_run_state));
    int32_t time = wrapper.m_nCurrentTimeMs;
    if (globalEnumMSInstumentType == 0) {
        scope.TracePrint("CurrentTime=%d, m_lLastSpectrum=%d", time, m_lLastSpectrum);
        if (time < m_lPreviousRawTime)
            m_lRetentionClock = firmwareState == kFirmwareRunning
                                    ? 0
                                    : wrappingSum(m_lRetentionClock, m_lPreviousRawTime);
        m_lPreviousRawTime = time;
        time = wrappingSum(time, m_lRetentionClock);
        scope.TracePrint("new CurrentTime=%d, m_lRetentionClock=%d", time, m_lRetentionClock);
    }
    if (m_bClearTimeCorrection.exchange(false))
        m_lRetentionReset1 = 0;
    if (m_bRetentionResetRequest.exchange(false) && firmwareState != kFirmwareRunning)
        m_lRetentionReset1 = static_cast<int32_t>(static_cast<uint32_t>(GetTickCount()) -
                                                  static_cast<uint32_t>(time));
    if (GetInstrumentRunState() == kTofWaiting && firmwareState == kFirmwareRunning)
        m_lRetentionReset1 = 0;
    time = wrappingSum(time, m_lRetentionReset1);
    scope.TracePrint("corrected CurrentTime=%d, m_lRetentionReset1=%d", time, m_lRetentionReset1);

    // 11. Waiting for the run's first spectrum.
    bool dropAfterAdmission = false;
    bool rawDataStep = true;
    if (GetInstrumentRunState() == kTofWaiting) {
        scope.TracePrint("Waiting: e_run_state=%d, currentTime=%d, TimeSegmentIndex=%d, "
                         "ScanSegmentIndex=%d",
                         firmwareState, time, ts, ss);
        if (time > kRunStartWindowMs) {
            if (firmwareState == kFirmwareRunning)
                scope.TracePrint("The Ret. Time is not reset, yet, but the Run State is running;  "
                                 "continue");
            rawDataStep = false;
        } else if (firmwareState != kFirmwareRunning) {
            scope.TracePrint("The Ret. Time is reset, but the Run State is waiting; toss the "
                             "spectrum.");
            return S_OK;
        } else if (ts != 0 || ss != 0) {
            scope.TracePrint("The Ret. Time is reset and the Run State is ruuning; but time or "
                             "scan segment is not zero; toss the spectrum.");
            return S_OK;
        } else if (StopRequested()) {
            rawDataStep = false;
        } else {
            scope.TracePrint("Change state from Waiting to Running");
            const int32_t delta =
                std::max<int32_t>(0, static_cast<int32_t>(m_nLastStartClock) - m_lLastSpectrum);
            scope.TracePrint("m_lLastStartClock=%d, m_lLastSpectrum=%d, lRetentionTimeDelta=%d",
                             static_cast<int32_t>(m_nLastStartClock), m_lLastSpectrum, delta);
            if (m_pToSignalBuffer)
                m_pToSignalBuffer->StartRun(delta);
            m_lChromatogramTime = 0;
            m_DisplayThrottle.Reset();
            UpdateRunStates(kTofRun);
            double mode = 0.0;
            if (FAILED(ReadSetpointDouble(m_pIQvlMSSetpoints.get(), "MSMSMode", 0, &mode))) {
                ReportErrorById(kErrRunStartMSMSMode);
                dropAfterAdmission = true;
            } else if (mode != 0.0 && FAILED(UpdateAtomDDECmd(1))) {
                dropAfterAdmission = true;
            }
        }
    } else if (time < m_lLastSpectrum && m_pToSignalBuffer) {
        m_pToSignalBuffer->StopRun();
    }
    // 12.
    if (rawDataStep && GetInstrumentRunState() == kTofRun) {
        bool changed = false;
        {
            CriticalSectionLock lock(g_csGlobal);
            if (m_MSStates.get_RawdataState() != 1) {
                m_MSStates.put_RawdataState(1);
                changed = true;
            }
        }
        if (changed)
            BrolNotifyRawdataChanged();
    }
    // 13.
    scope.TracePrint("CurrentTime=%d; m_lChromatogramTime=%d", time, m_lChromatogramTime.load());
    const double minutes = time / 60000.0;
    int16_t storageMode = 0;
    if (FAILED(ReadStorageMode(&storageMode))) {
        ReportErrorById(kErrStorageMode);
        return E_FAIL;
    }
    // 14. Signal-buffer admission.
    bool busy = true;
    if (m_pToSignalBuffer) {
        const bool threadBusy = m_pToSignalBuffer->ThreadBusy();
        scope.TracePrint("ThreadBusy = %d", threadBusy ? 1 : 0);
        busy = threadBusy || waiting >= static_cast<size_t>(kBusyBacklog) ||
               m_DisplayThrottle.IsBusy(time, msLevel) != 0;
    }
    if (dropAfterAdmission)
        return E_FAIL;
    // 15. Peaks.
    const int32_t state = GetInstrumentRunState();
    const bool inDisplayStates = state >= kTofReady && state <= 9;
    std::unique_ptr<CPeakList> peaks;
    if (((state == kTofRun && (storageMode == 2 || storageMode == 3)) ||
         (!busy && inDisplayStates)) &&
        end > peakFirst && m_pTimeToMassTable) {
        const HRESULT hr = m_pTimeToMassTable->PeakFinder(
            static_cast<int32_t>(end + holdBins), static_cast<int32_t>(peakFirst + holdBins),
            &sample(peakFirst), &peaks, polarity, msLevel, binWidth);
        if (hr != S_OK) {
            scope.TracePrint("The peak search failed hr=0x%x: spectrum dropped",
                             static_cast<unsigned>(hr));
            return hr;
        }
    }
    // 16.
    scope.TracePrint("currentInternalMSState=%d, lTimeSegmentIndex=%d", state, ts);
    if (!inDisplayStates) {
        m_lLastSpectrum = time;
        return S_OK;
    }
    // 17. The data files.
    if (state == kTofRun && CheckRunTime(time, ts, ss) == 0) {
        ISTDSpectrum spectrum;
        spectrum.timeSegment = ts;
        spectrum.experiment = ss;
        spectrum.data = region + kRegionHeadWords; // the sample of bin regionStart
        spectrum.points = pointCount - kRegionHeadWords;
        spectrum.dataFormat = wrapper.m_nReceiverValue1;
        spectrum.msLevel = msLevel;
        spectrum.msmsMode = msmsMode;
        spectrum.blocks = {blocks, readbacks};
        spectrum.timeMs = time;
        spectrum.tic = tic;
        spectrum.basePeakBin = basePeakBin;
        spectrum.basePeakAbundance = basePeak;
        spectrum.notice = m_RefMassRecord;
        if (FAILED(AppendSpectrum(spectrum, peaks.get()))) {
            scope.TracePrint("The data file did not take the spectrum");
            // A writer that failed (a full device) takes no spectrum more:
            // the run ends as aborted, its file closed so by the writer.
            if (m_pQTofISTD && m_pQTofISTD->DataFileFailed())
                AbortRun();
        }
        ReportRefMassNotice(minutes);
    }
    // 18. The signal buffer; its failures stop neither the files nor the event.
    ChromatogramPointKeys keys;
    keys.timeSegment = ts;
    keys.scanSegment = ss;
    keys.experimentKind = msLevel == 2 ? 2 : 1;
    keys.negative = polarity == 1;
    keys.basePeak = basePeak;
    if (m_pTimeToMassTable) {
        keys.positiveCalculator = m_pTimeToMassTable->Calculator(0);
        keys.negativeCalculator = m_pTimeToMassTable->Calculator(1);
    }
    const double samplesPerNs = 1.0 / SpectrumBinWidth(blocks);
    keys.frequencyGHz = samplesPerNs >= 3.0 ? 4 : samplesPerNs >= 1.5 ? 2 : 1;
    keys.holdOffNs = m_nAcqHoldDelay;
    keys.msmsMode = msmsMode;
    // The transient length's mass range: 0 low, 2 high, any other standard (1).
    const int32_t lengthIndex = m_nTransientLengthIndex;
    keys.massRangeIndex = lengthIndex == 0 || lengthIndex == 2 ? lengthIndex : 1;
    keys.ionSource = m_nIonSourceType;
    if (FAILED(FeedSignalBuffer(busy, keys, m_lNumberOfLastDataPoints, minutes, tic, ss, polarity,
                                blocks, peaks.get())))
        scope.TracePrint("The signal buffer did not take the spectrum");
    // 19, 20. The clients.
    SpectrumAsPairs(m_lNumberOfLastDataPoints, m_SpectrumBuffer.data(), tic, time, ss, polarity);
    ServeNextSpectrumRequest([&](SpectrumPackage& package) {
        PackageNewSpecturm(package, m_lNumberOfLastDataPoints, minutes, tic, ss,
                           m_SpectrumBuffer.data(), blocks, polarity);
    });
    // 21.
    m_lLastSpectrum = time;
    return S_OK;
}

// ------------------------------------------------------------ clients

HRESULT CDataInstance::SpectrumAsPairs(int32_t points, const int32_t* samples, double tic,
                                       int32_t timeMs, int32_t scanSegment, int32_t polarity) {
    CTraceScope scope(3, "CDataInstance::SpectrumAsPairs");
    const ClientRef driver = FindClient(0);
    if (!driver)
        return S_OK;
    if (!driver->HasSpectraSinks()) {
        scope.TracePrint("No clients");
        return S_OK;
    }
    {
        CriticalSectionLock lock(g_csGlobal);
        if (!m_atomList.empty())
            return S_OK; // no event while a backlog waits
    }
    if (points < 0 || (points > 0 && !samples))
        return E_INVALIDARG;
    Variant masses;
    Variant abundances;
    try {
        std::optional<SafeArray> x =
            SafeArray::create(VT_R8, {SafeArrayBound{static_cast<uint32_t>(points), 0}});
        std::optional<SafeArray> y =
            SafeArray::create(VT_I4, {SafeArrayBound{static_cast<uint32_t>(points), 0}});
        if (!x || !y) {
            ReportInfoById(kErrArrays);
            return E_OUTOFMEMORY;
        }
        {
            CriticalSectionLock lock(g_csGlobal);
            const std::vector<double>* axis = MassAxisOf(polarity, points);
            if (!axis || axis->size() < static_cast<size_t>(points)) {
                ReportInfoById(kErrArrayAccess);
                return E_FAIL;
            }
            std::copy_n(axis->begin(), points, x->data<double>().begin());
        }
        std::copy_n(samples, points, y->data<int32_t>().begin());
        masses = Variant(std::move(*x));
        abundances = Variant(std::move(*y));
    } catch (const std::bad_alloc&) {
        ReportInfoById(kErrLocked);
        return E_OUTOFMEMORY;
    }
    scope.TracePrint("Calling Fire_SpectrumAsPairs()");
    const HRESULT hr = driver->Fire_SpectrumAsPairs(
        tic, timeMs / 60000.0, scanSegment, std::move(masses), std::move(abundances), Variant());
    if (FAILED(hr))
        ReportInfoById(kErrEvent);
    return hr;
}

HRESULT CDataInstance::PackageNewSpecturm(SpectrumPackage& package, int32_t points, double minutes,
                                          double tic, int32_t scanSegment, const int32_t* samples,
                                          const uint32_t* blocks, int32_t polarity) {
    CriticalSectionLock lock(g_csGlobal);
    package.m_nPoints = 0;
    if (points < 0 || (points > 0 && !samples))
        return E_INVALIDARG;
    try {
        package.m_dTic = tic;
        package.m_dMinutes = minutes;
        package.m_nScanSegment = scanSegment;
        package.m_dOverallStartNs = m_dOverallSpecStartTime;
        package.m_dOverallEndNs = m_dOverallSpecEndTime;
        if (package.m_Blocks.size() != static_cast<size_t>(kBlockPairWords)) {
            try {
                package.m_Blocks.assign(kBlockPairWords, 0);
            } catch (const std::bad_alloc&) {
                ReportInfoById(kErrBlockCopy);
                return E_OUTOFMEMORY;
            }
        }
        const std::vector<double>* axis = MassAxisOf(polarity, points);
        if (!axis || axis->size() < static_cast<size_t>(points))
            return E_FAIL; // no m/z that does not fit the samples
        package.m_Masses.assign(axis->begin(), axis->begin() + points);
        package.m_Abundances.assign(samples, samples + points);
        std::copy_n(blocks, kBlockPairWords, package.m_Blocks.begin());
        package.m_nPoints = points;
    } catch (const std::bad_alloc&) {
        ReportInfoById(kErrLocked);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ------------------------------------------------------------ signal buffer

void CDataInstance::SetSignalBufferFactory(SignalBufferFactory factory) {
    m_SignalBufferFactory = std::move(factory);
}

HRESULT CDataInstance::CreateSignalBuffer(IUnknown* host) {
    CTraceScope scope(3, "CDataInstance::CreateSignalBuffer");
    if (m_pToSignalBuffer)
        return S_OK;
    std::unique_ptr<CToSignalBuffer> bridge;
    try {
        if (m_SignalBufferFactory) {
            bridge = m_SignalBufferFactory(m_pIQvlMSSetpoints.get(), host, &m_SampleChromData);
        } else {
            // The framework's signal buffer service, fed with the table's calculators.
            SignalBufferBridgeHooks hooks;
            hooks.tableCalculator = [](CTimeToMassTable* table, bool negative) {
                return ComPtr<IQvlTskMTCalc>(table ? table->Calculator(negative ? 1 : 0) : nullptr);
            };
            auto real = std::make_unique<CSignalBufferBridge>(m_pIQvlMSSetpoints.get(), host,
                                                              &m_pParameterTable, std::move(hooks));
            if (real->Ready())
                bridge = std::move(real);
        }
    } catch (const std::bad_alloc&) {
        bridge.reset();
    }
    if (!bridge) {
        ReportErrorById(kErrSignalBuffer);
        return E_FAIL;
    }
    m_pToSignalBuffer = std::move(bridge);
    HRESULT hr = S_OK;
    for (const int32_t polarity : {0, 1}) {
        hr = UpdateCalibrationCoefficients(polarity);
        if (FAILED(hr))
            ReportErrorById(kErrCalibration);
    }
    return hr;
}

// ------------------------------------------------------------ settings

HRESULT CDataInstance::UpdateCentroidThresholds(int32_t ts) {
    CTraceScope scope(3, "CDataInstance::UpdateCentroidThresholds");
    const char* names[] = {"CenThrshldAbs", "CenThrshldRel", "CenThrshldAbsSurvey",
                           "CenThrshldRelSurvey"};
    double values[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (FAILED(ReadSetpointDouble(m_pIQvlMSSetpoints.get(), names[i], ts, &values[i]))) {
            ReportErrorById(kErrThresholds);
            return S_OK;
        }
        if (i % 2 == 0)
            continue;
        CCentroidPeakFinder* finder = !m_pTimeToMassTable ? nullptr
                                      : i == 1            ? m_pTimeToMassTable->CentroidFinder()
                                               : m_pTimeToMassTable->CentroidFinderSurvey();
        if (finder && CommDrv())
            finder->SetThresholds(values[i - 1], values[i]);
    }
    return S_OK;
}

HRESULT CDataInstance::UpdateBinWidth() {
    {
        CriticalSectionLock lock(g_csGlobal);
        if (m_pTimeToMassTable)
            m_pTimeToMassTable->UpdateBinWidth(m_pIQvlMSSetpoints.get());
        DiscardMassTables();
    }
    Bstr text;
    GetDigitizerModeDescription(&text);
    BrolNotifyActualChangedLusk(IDS_LOC_INSTRUMENTSTATE2, Variant(text));
    return S_OK;
}

HRESULT CDataInstance::UpdateNumberOfDataPoints(int32_t code) {
    return UpdateNumberOfDataPointsOf(m_pIQvlMSSetpoints.get(), code);
}

HRESULT CDataInstance::UpdateNumberOfDataPointsOf(IQvlMSSetpoints* sp, int32_t code) {
    CTraceScope scope(3, "CDataInstance::UpdateNumberOfDataPoints");
    int32_t lenOfTrans = 1;
    {
        double value = 1.0;
        if (SUCCEEDED(ReadSetpointDouble(sp, "enumLenOfTrans", 0, &value)))
            lenOfTrans = static_cast<int32_t>(value);
    }
    scope.TracePrint("Binwidth = %d, NumberofPoints %d", code, lenOfTrans);
    if (code < 0) {
        double value = 0.0;
        code = SUCCEEDED(ReadSetpointDouble(sp, "SaveDelta", 0, &value))
                   ? static_cast<int32_t>(value)
                   : 0;
    }
    const double binWidth = BinWidthOfSamplingCode(code);
    double divisor = code == 2 ? 2.0 : 1.0;
    double upperMass = 3200.0;
    if (lenOfTrans == 0) {
        upperMass = 1700.0;
    } else if (lenOfTrans == 2) {
        upperMass = 10000.0;
        int32_t index = -1;
        double max = 0.0;
        if (sp && SUCCEEDED(sp->SetpointIndex(Bstr("MaxRangeTOF"), &index)) &&
            SUCCEEDED(sp->SetpointMax(index, &max)))
            upperMass = max;
    }
    CTimeToMassTable* table = m_pTimeToMassTable.get();
    if (!table || !table->Usable() || !sp)
        return E_UNEXPECTED;
    double positive = 0.0;
    double negative = 0.0;
    HRESULT hr = table->Calculator(0)->ConvertMassToTime(upperMass, &positive);
    if (SUCCEEDED(hr))
        hr = table->Calculator(1)->ConvertMassToTime(upperMass, &negative);
    if (FAILED(hr))
        return hr;
    double timeRange = std::max(positive, negative);
    const bool digitizer = globalNewGenerationFlag != 0;
    if (digitizer) {
        double holdOff = 0.0;
        if (FAILED(ReadSetpointDouble(sp, "AcqHoldOffDelayTime", 0, &holdOff)))
            holdOff = 0.0; // unreadable: nothing subtracted
        timeRange -= static_cast<int32_t>(holdOff);
        if (timeRange < 0.0)
            timeRange = 1.0;
    }
    double points = timeRange / binWidth;
    scope.TracePrint("MaxMassRange = %f, MaxTimeRange = %f", upperMass, timeRange);
    const char* limitName = "numPts";
    if (digitizer && code == 2) {
        double gain = 0.0;
        if (SUCCEEDED(ReadSetpointDouble(sp, "GainChannel", 0, &gain)) &&
            static_cast<int16_t>(gain) == 0) {
            limitName = "MaxNumPts2GHzNonDual";
            divisor = 1.0;
        }
    }
    int32_t index = -1;
    double limit = 0.0;
    hr = sp->SetpointIndex(Bstr(limitName), &index);
    if (SUCCEEDED(hr))
        hr = sp->SetpointMax(index, &limit);
    if (FAILED(hr))
        return hr;
    if (divisor > 1.0)
        limit /= divisor;
    points = std::min(points, limit);
    hr = sp->SetpointIndex(Bstr("numPts"), &index);
    if (SUCCEEDED(hr))
        hr = sp->put_SetpointValue(index, 0, 0, Variant(points));
    scope.TracePrint("varNumberOfPoints = %f", points);
    return hr;
}
