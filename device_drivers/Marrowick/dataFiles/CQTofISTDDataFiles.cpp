// The data files of a run as CQTofISTD keeps them (see CQTofISTD.h):
// opening, one scan record per spectrum with missed-experiment detection and
// the corrector's profile hand-over, period close and closing. Worker thread;
// the period close and the release in CloseDataFiles hold g_csGlobal.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>

#include "CTraceScope.h"
#include "cLocale.h"
#include "calibration/CQTofISTD.h"
#include "diagnostics/Log_File.h"
#include "instance/CDataInstance.h"
#include "parameterBlock.h"

namespace {

// Setpoint block words of a spectrum.
constexpr int32_t kWordParentTimeStamp = 43; // s
constexpr int32_t kWordTimeStamp = 48;       // s
constexpr int32_t kWordPrecursorMz = 49;
constexpr int32_t kWordPrecursorCharge = 57;
constexpr int32_t kWordQuadrupoleMass = 22; // m/z the quadrupole passes
constexpr int32_t kWordPolarity = 65;       // + experiment
constexpr int32_t kWordSamplingCode = 72;
constexpr int32_t kWordCollisionEnergy = 161;
constexpr int32_t kWordFragmentor = 185; // + experiment
constexpr int32_t kWordRangeStart = 361;
constexpr int32_t kWordRangeLength = 369;
constexpr int32_t kWordTransients = 17;
// Readback block words.
constexpr int32_t kReadbackTransients = 17;
constexpr int32_t kReadbackApciCapillary = 105; // + experiment
constexpr int32_t kReadbackCorona = 121;        // + experiment

// A targeted row belongs to a precursor within this many m/z.
constexpr double kTargetMatchMz = 0.01;

// Samples cut from each end of a profile before the corrector sees it.
constexpr int32_t kCorrectorEdgeSamples = 20;
constexpr double kWriterUpdateMinutes = 0.5;

int32_t scanId(double seconds, int32_t k) {
    return static_cast<int32_t>(seconds * 1000.0) + k;
}

double roundedCentivolts(double v) {
    return std::floor(v * 100.0 + 0.5) / 100.0;
}

// The scan record's ionization mode for the configured ion source.
int32_t ionizationMode(int32_t source, const uint32_t* readbacks, int32_t experiment) {
    switch (source) {
    case 0:
    case 6:
    case 10:
    case 14:
        return 64;
    case 1:
    case 13:
        return 32;
    case 2:
        return 16;
    case 3: // multimode: the corona current, then the APCI capillary voltage decide
        if (blockFloat(readbacks, kReadbackCorona + experiment) == 0.0f)
            return 64;
        return blockFloat(readbacks, kReadbackApciCapillary + experiment) != 0.0f ? 1 : 32;
    case 4:
    case 9:
        return 128;
    case 5:
        return 512;
    case 7:
    case 8:
        return 8;
    default:
        return 0;
    }
}

// A data-dependent value of time segment ts by its name.
HRESULT readDDENumber(IQvlMSDataDependentExperiments* dde, const char* name, int32_t ts,
                      double* value) {
    if (!dde)
        return E_POINTER;
    int32_t index = -1;
    HRESULT hr = dde->DDESetpointIndex(Bstr(name), &index);
    Variant v;
    if (SUCCEEDED(hr))
        hr = dde->get_DDEValues(ts, index, &v);
    if (SUCCEEDED(hr))
        *value = methodValueNumber(v).value_or(0.0);
    return hr;
}

// A value of the method as an array's element k; a single value stands for
// every element.
std::optional<double> elementOf(const Variant& value, int32_t k) {
    const SafeArray* array = value.parray();
    if (!(value.vt() & VT_ARRAY) || !array)
        return methodValueNumber(value);
    int32_t lower = 0;
    if (array->dims() != 1 || FAILED(array->lowerBound(1, &lower)) || k < 0 ||
        static_cast<size_t>(k) >= array->elementCount())
        return std::nullopt;
    Variant element;
    const int32_t index[] = {lower + k};
    if (FAILED(array->getElement(index, element)))
        return std::nullopt;
    return methodValueNumber(element);
}

// The method's isolation width setting of an MS/MS scan (0 wide, 1 medium,
// 2 narrow): a targeted row of the precursor's m/z with a width of its own,
// else the time segment's.
int32_t isolationSetting(IQvlMSDataDependentExperiments* dde, int32_t ts, int32_t msmsMode,
                         double precursorMz) {
    const auto read = [&](const char* name) {
        int32_t index = -1;
        Variant v;
        if (dde && SUCCEEDED(dde->DDESetpointIndex(Bstr(name), &index)))
            dde->get_DDEValues(ts, index, &v);
        return v;
    };
    // A setting outside 0 to 2 counts as medium, the configuration's default.
    const double asked =
        methodValueNumber(read(msmsMode == 1 ? "TargetIsoWidth" : "Isolation Width")).value_or(1.0);
    const int32_t segment = asked >= 0.0 && asked <= 2.0 ? static_cast<int32_t>(asked) : 1;
    if (msmsMode != 1)
        return segment;
    const Variant masses = read("TargetMass");
    const Variant widths = read("TargetTableIsoWidth");
    const SafeArray* rows = masses.parray();
    const size_t n = (masses.vt() & VT_ARRAY) && rows ? rows->elementCount() : 0;
    for (size_t k = 0; k < n; ++k) {
        const std::optional<double> mz = elementOf(masses, static_cast<int32_t>(k));
        if (!mz || std::abs(*mz - precursorMz) > kTargetMatchMz)
            continue;
        const std::optional<double> own = elementOf(widths, static_cast<int32_t>(k));
        if (own && *own >= 0.0 && *own <= 2.0)
            return static_cast<int32_t>(*own);
        break;
    }
    return segment;
}

// A writer call; an exception counts as E_UNEXPECTED.
template <class F>
HRESULT guardedWriterCall(F&& call) {
    try {
        return call();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

HRESULT CQTofISTD::UpdateNumberOfMaxExperiments(IQvlMSSetpoints* setpoints, int32_t segment) {
    CTraceScope scope(5, "CQTofISTD::UpdateNumberOfMaxExperiments");
    m_lNumberOfMaxExperiments = 1;
    int32_t count = 1;
    const HRESULT hr = setpoints ? setpoints->NumberOfScanSegments(segment, &count) : E_POINTER;
    if (SUCCEEDED(hr))
        m_lNumberOfMaxExperiments = std::clamp(count, 1, kMaxPeriodExperiments);
    UpdateCECache(segment, m_lNumberOfMaxExperiments);
    scope.TracePrint("hr = 0x%x, m_lNumberOfMaxExperiments = %d", static_cast<unsigned>(hr),
                     m_lNumberOfMaxExperiments);
    return hr;
}

void CQTofISTD::UpdateCECache(int32_t segment, int32_t count) {
    CTraceScope scope(5, "CQTofISTD::UpdateCECache");
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(m_dCECache.size()));
    double lowest = 1e300;
    for (int32_t i = 0; i < n; ++i) {
        double ce = 0;
        if (FAILED(ReadSetpointDouble(m_pSetpoints.get(), "CollEnergy", segment, i, &ce)))
            continue;
        m_dCECache[static_cast<size_t>(i)] = roundedCentivolts(ce);
        scope.TracePrint("CE: %lf", m_dCECache[static_cast<size_t>(i)]);
        if (m_dCECache[static_cast<size_t>(i)] <= lowest) {
            lowest = m_dCECache[static_cast<size_t>(i)];
            scope.TracePrint("LOW CE FOUND: %ld", static_cast<long>(i));
        }
    }
    for (int32_t i = 0; i < n; ++i)
        m_lLowCE[static_cast<size_t>(i)] = lowest >= m_dCECache[static_cast<size_t>(i)] ? 1 : 0;
}

ScanLevel CQTofISTD::ScanLevelOf(int32_t instrumentType, int32_t msLevel, int32_t experiment,
                                 double msmsEnergy) const {
    if (msLevel != 1)
        return {2, 512, roundedCentivolts(msmsEnergy)};
    // The cache covers experiments 0 to 3: a later MS1 experiment is a plain survey.
    if (instrumentType != 1 || experiment < 0 ||
        experiment >= static_cast<int32_t>(m_dCECache.size()))
        return {1, 1, 0.0};
    const size_t e = static_cast<size_t>(experiment);
    if (m_lLowCE[e])
        return {1, 1, m_dCECache[e]};
    return {2, 512, m_dCECache[e]};
}

HRESULT CQTofISTD::RecordEntry(int32_t polarity, int32_t mode, double retTime, int32_t parentId,
                               int32_t childId) {
    AtomPropertyStruct entry;
    entry.polarity = polarity;
    entry.m_enunMSMode = mode;
    entry.RetTime = retTime;
    entry.ParentId = parentId;
    entry.ChildId = childId;
    const MassTimeCalibration& c = m_Calibration[polarity != 0 ? 1 : 0];
    entry.CoeffA = c.coefficients[0];
    entry.CoeffT0 = c.coefficients[1];
    return m_pAtomProperties->AppendAtomProperty(entry, nullptr);
}

HRESULT CQTofISTD::OpenDataFiles(IQvlMSSetpoints* setpoints, IQvlMSDataDependentExperiments* dde,
                                 IQTofCommDrv* commDrv, const CParameterKeelboardTable*,
                                 CTimeToMassTable* table, const Bstr& model, const Bstr& serial,
                                 int32_t, double holdOffDelayNs, const Bstr& firmwareVersion,
                                 const Bstr& secondVersion) {
    CTraceScope scope(3, "CQTofISTD::OpenDataFiles");
    if (m_bDataFilesOpen)
        return S_OK;
    m_bWriteFailed = false;
    m_strWriteFailure.clear();
    m_pAtomProperties->Initailize();
    HRESULT hr = InitializeMassISTD(setpoints, table, &m_ReferenceMasses[0], &m_ReferenceMasses[1],
                                    holdOffDelayNs);
    if (commDrv)
        commDrv->SetDDECalibrationEnabled(SUCCEEDED(hr) && m_bCorrectionActive ? 1 : 0);
    if (FAILED(hr))
        return hr;
    m_bNewTimeSegmentPending = true;
    m_dMinutes = 0.0;
    m_dNextWriterUpdate = 0.0;
    bool bothKinds = false;
    bool variableTransients = false;
    int32_t segments = 1;
    if (FAILED(hr = setpoints->NumberOfTimeSegments(&segments)))
        return hr;
    for (int32_t t = 0; t < segments; ++t) {
        double storage = 0, msmsMode = 0;
        if (SUCCEEDED(ReadSetpointDouble(setpoints, "StorageMode", t, 0, &storage)) &&
            storage == 3.0)
            bothKinds = true;
        hr = ReadSetpointDouble(setpoints, "MSMSMode", t, 0, &msmsMode);
        if (SUCCEEDED(hr) && msmsMode == 2.0) {
            double speed = 0;
            hr = readDDENumber(dde, "PrecursorAbundBasedScanSpeed", t, &speed);
            if (SUCCEEDED(hr))
                variableTransients = speed != 0.0;
        }
        if (FAILED(hr) && t == segments - 1)
            return hr;
    }
    m_pDataWriter = writerFactory_ ? writerFactory_()
                                   : std::make_unique<CPellamDataWriter>(
                                         globalEnumMSInstumentType == 1, model.str(), serial.str(),
                                         1, firmwareVersion.str(), secondVersion.str());
    if (!m_pDataWriter)
        return E_NOINTERFACE;
    hr = m_pDataWriter->InitializeDataWriting(m_bstrDataPath, m_bCorrectionActive, bothKinds,
                                              variableTransients);
    if (FAILED(hr)) {
        m_strWriteFailure = m_pDataWriter->WriterFailure();
        if (!m_strWriteFailure.empty())
            Log_File::Print("The data file cannot be opened: %s", m_strWriteFailure.c_str());
    }
    if (SUCCEEDED(hr))
        hr = CopyDefaultCoefficients();
    if (SUCCEEDED(hr)) {
        m_bDataFilesOpen = true;
        m_lNextExperiment = 0;
    }
    return hr;
}

HRESULT CQTofISTD::AppendSpectrum(const ISTDSpectrum& s) {
    CTraceScope scope(5, "CQTofISTD::AppendSpectrum");
    scope.TracePrint("m_lNextExperiment=%d, lExperimentIndex=%d", m_lNextExperiment, s.experiment);
    scope.TracePrint("lPeriodIndex=%d, m_lNumberOfMaxExperiments=%d", s.timeSegment,
                     m_lNumberOfMaxExperiments);
    if (s.experiment < 0 || s.experiment >= m_lNumberOfMaxExperiments ||
        s.experiment >= kMaxPeriodExperiments) {
        Report(8590, S_OK, kSourceGeneral, false);
        return S_OK;
    }
    if (!s.blocks.setpoints || !s.blocks.readbacks)
        return E_POINTER;
    const uint32_t* sp = s.blocks.setpoints;
    const int32_t polarity = sp[kWordPolarity + s.experiment] != 0 ? 1 : 0;
    const double stamp = blockFloat(sp, kWordTimeStamp);
    HRESULT hr = S_OK;

    if (m_bCorrectionActive && s.experiment != m_lNextExperiment) {
        const int32_t missed = (s.experiment - m_lNextExperiment + m_lNumberOfMaxExperiments) %
                               m_lNumberOfMaxExperiments;
        scope.TracePrint("numberOfMissedScansPlusOne = %d", missed);
        for (int32_t k = 1; k <= missed; ++k) {
            const int32_t id = scanId(stamp, k);
            RecordEntry(polarity, enumMSMode_MissedScan, 0.0, id, id);
            ++m_lNumberOfSpectraInThisPeiod;
            m_pAtomProperties->MarkSpectrum();
            BeginCycle(s.setpoints, s.timeSegment, m_lNextExperiment);
            if (FAILED(hr = m_pISTD->AppendSpectrum(nullptr, 0, 0))) {
                Report(8391, hr, kSourceReferenceMass);
                return hr;
            }
            m_lNextExperiment = (m_lNextExperiment + 1) % m_lNumberOfMaxExperiments;
            scope.TracePrint("Miss scan m_lNextExperiment = %d", m_lNextExperiment);
            EndCycle(s.commDrv, s.timeSegment, m_lNextExperiment, s.notice);
        }
    }

    const bool ms1 = s.msLevel == 1;
    const int32_t childId = scanId(stamp, 8);
    const int32_t parentId = ms1 ? childId : scanId(blockFloat(sp, kWordParentTimeStamp), 8);
    RecordEntry(polarity, ms1 ? enumMSMode_MSLevel_MS : enumMSMode_MSLevel_MSMS, s.timeMs, parentId,
                childId);
    if (!ms1)
        ++m_lNumberOfMSMSAfterLastMS;
    scope.TracePrint("ExperimentIndex=%d, RetTime=%f, ParentId=%d, ChildId=%d, enumMode=%d, "
                     "Polarity=%d, lTempIndex=%d",
                     s.experiment, s.timeMs, parentId, childId, ms1 ? 0 : 1, polarity, 0);

    double binWidth = m_dBinWidth;
    if (binWidth <= 0.0) {
        const float code = blockFloat(sp, kWordSamplingCode);
        binWidth = code > 0.0f ? 1.0 / code : 1.0;
    }
    // The firmware's range words are integers (bins), as the spectrum path reads them.
    const int32_t rangeStart = blockInt(sp, kWordRangeStart);
    // The range never reaches past what the spectrum holds.
    const int32_t rangeLength =
        std::clamp(blockInt(sp, kWordRangeLength), 0, std::max(s.points, 0));
    m_pAtomProperties->MarkSpectrum();

    if (m_bCorrectionActive && ms1) {
        BeginCycle(s.setpoints, s.timeSegment, m_lNextExperiment);
        scope.TracePrint("numberOfPoints=%d, e_range_length_segments=%d, "
                         "e_range_start_segments=%d",
                         s.points, rangeLength, rangeStart);
        // A range under 40 samples has no profile between the cut ends: the
        // corrector does not see it.
        if (s.data && rangeLength > 2 * kCorrectorEdgeSamples) {
            hr = m_pISTD->AppendSpectrum(s.data + kCorrectorEdgeSamples,
                                         rangeLength - 2 * kCorrectorEdgeSamples,
                                         rangeStart + kCorrectorEdgeSamples);
            if (FAILED(hr)) {
                Report(8391, hr, kSourceReferenceMass);
                return hr;
            }
            ++m_lNumberOfSpectraInThisPeiod;
        }
    }

    double basePeakMz = 0;
    TimeToMass(polarity, s.basePeakBin * binWidth + s.holdOffDelayNs, &basePeakMz);
    m_dMinutes = s.timeMs / 60000.0;

    if (!m_pDataWriter)
        return E_UNEXPECTED;
    if (m_bNewTimeSegmentPending) {
        m_bNewTimeSegmentPending = false;
        hr = guardedWriterCall(
            [&] { return m_pDataWriter->StartNewTimeSegment(s.timeSegment + 1, m_dMinutes); });
        m_dNextWriterUpdate = m_dMinutes + kWriterUpdateMinutes;
        if (FAILED(hr)) {
            if (!WriterFailureEndsRun(8480, hr))
                Report(8480, hr, kSourceGeneral);
            return hr;
        }
        double storage = 0;
        if (FAILED(
                hr = ReadSetpointDouble(s.setpoints, "StorageMode", s.timeSegment, 0, &storage))) {
            Report(8355, hr, kSourceGeneral);
            return hr;
        }
        m_nStorageMode = static_cast<int16_t>(storage);
    } else if (m_dMinutes > m_dNextWriterUpdate) {
        hr = guardedWriterCall([&] {
            return m_pDataWriter->UpdateTimeSegment(s.timeSegment + 1, m_dMinutes,
                                                    s.notice ? s.notice[2] : -1);
        });
        m_dNextWriterUpdate = m_dMinutes + kWriterUpdateMinutes;
        if (FAILED(hr)) {
            if (!WriterFailureEndsRun(8584, hr))
                Report(8584, hr, kSourceGeneral);
            return hr;
        }
    }

    MSScanRecord record;
    record.scanId = childId;
    record.retentionTime = m_dMinutes;
    record.experimentId = s.experiment + 1;
    record.polarity = polarity;
    record.timeSegmentId = s.timeSegment + 1;
    record.totalAbundance = s.tic;
    record.basePeakMass = basePeakMz;
    record.basePeakAbundance = s.basePeakAbundance;
    const ScanLevel level = ScanLevelOf(globalEnumMSInstumentType, s.msLevel, s.experiment,
                                        blockFloat(sp, kWordCollisionEnergy));
    record.msLevel = level.msLevel;
    record.scanType = level.scanType;
    record.collisionEnergy = level.collisionEnergy;
    record.chargeState = blockInt(sp, kWordPrecursorCharge); // an integer word
    record.precursorMass = ms1 ? 0.0 : blockFloat(sp, kWordPrecursorMz);
    if (!ms1 && s.msLevel >= 2 && s.msmsMode != 0) {
        // The window the quadrupole passed: centred on the mass it was set
        // to, as wide as the method's window of that setting (the
        // elements of "QuadPeakWidth" are the narrow, medium and wide one).
        const int32_t setting =
            isolationSetting(s.dde, s.timeSegment, s.msmsMode, record.precursorMass);
        Variant widths;
        int32_t index = -1;
        if (s.setpoints && SUCCEEDED(s.setpoints->SetpointIndex(Bstr("QuadPeakWidth"), &index)) &&
            SUCCEEDED(s.setpoints->get_SetpointValue(index, s.timeSegment, 0, &widths)))
            if (const std::optional<double> width = elementOf(widths, 2 - setting);
                width && *width > 0.0) {
                record.isolationTarget = blockFloat(sp, kWordQuadrupoleMass);
                record.isolationLowerOffset = record.isolationUpperOffset = *width / 2.0;
            }
    }
    record.transientsValue = blockFloat(sp, kWordTransients) * m_dAbundanceScale;
    record.ionMode = ionizationMode(s.ionSourceType, s.blocks.readbacks, s.experiment);
    record.fragmentor = blockFloat(sp, kWordFragmentor + s.experiment);
    record.samplingInterval = binWidth;
    record.parentScanId = childId;
    scope.TracePrint("ScanID=%d, TimeSegID=%d, RetentionTime= %.2f", record.scanId,
                     record.timeSegmentId, record.retentionTime);
    if (s.msLevel == 2 && s.msmsMode == 2) {
        // Data-dependent MS/MS: the parent's scan and the transients the method asked for.
        record.parentScanId = parentId;
        const float rate = blockFloat(sp, kWordSamplingCode);
        const char* name = rate == 4.0f   ? "numTransIon4GHz"
                           : rate == 2.0f ? "numTransIon2GHz"
                                          : "numTransIon";
        double transients = 0;
        if (FAILED(hr = readDDENumber(s.dde, name, s.timeSegment, &transients))) {
            Report(8355, hr, kSourceGeneral);
            return hr;
        }
        const double actual = blockFloat(s.blocks.readbacks, kReadbackTransients);
        record.chromatogramScale = actual != 0.0 ? transients / actual : 1.0;
        scope.TracePrint("NumOfTransients=%d, ActualNumOfTransients = %d, ChromScaleFactor=%d",
                         static_cast<int32_t>(transients), static_cast<int32_t>(actual),
                         static_cast<int32_t>(record.chromatogramScale));
    }
    scope.TracePrint("MSLevel=%d, ScanType=%d, CE=%.2f, Charge=%d, Precursor=%f, Transients=%f",
                     record.msLevel, record.scanType, record.collisionEnergy, record.chargeState,
                     record.precursorMass, record.transientsValue);

    const double firstTime = binWidth * rangeStart + s.holdOffDelayNs;
    const int32_t written = std::max(rangeLength - 21, 0);
    const int32_t* samples = rangeLength > 0 ? s.data : nullptr;
    const ISTDPeaks none;
    const ISTDPeaks& peaks = s.peaks ? *s.peaks : none;
    double peakTic = 0, highest = 0, highestMz = 0;
    for (int32_t i = 0; i < peaks.count; ++i) {
        peakTic += peaks.heights[i];
        if (peaks.heights[i] > 0 && peaks.heights[i] > highest) {
            highest = peaks.heights[i];
            highestMz = peaks.masses[i];
        }
    }
    const auto profileFormat = [&](MSSpectrumFormat& f) {
        f.storageMode = 2;
        TimeToMass(polarity, firstTime, &f.firstMass);
        TimeToMass(polarity, firstTime + rangeLength * binWidth, &f.lastMass);
        f.basePeakAbundance = s.basePeakAbundance;
    };
    const auto centroidFormat = [&](MSSpectrumFormat& f) {
        f.storageMode = 3;
        f.firstMass = peaks.count > 0 ? peaks.masses[0] : 0.0;
        f.lastMass = peaks.count > 0 ? peaks.masses[peaks.count - 1] : 0.0;
        f.basePeakAbundance = highest;
    };
    const auto fromPeaks = [&] {
        record.totalAbundance = peakTic;
        record.basePeakAbundance = highest;
        record.basePeakMass = highestMz;
    };
    const auto failed = [&](const char* what, int32_t id, bool logFile) {
        const std::string text = cFormat("Error in writing %s information: hr= %ld (0x%x)\n", what,
                                         static_cast<long>(hr), static_cast<unsigned>(hr));
        scope.TracePrint("%s", text.c_str());
        if (logFile)
            Log_File::Print("%s", text.c_str());
        if (!WriterFailureEndsRun(id, hr))
            Report(id, hr, kSourceGeneral);
    };
    switch (m_nStorageMode) {
    case 1:
        profileFormat(record.format1);
        hr = m_pDataWriter->WriteProfileData(record, firstTime, binWidth, written, samples);
        if (FAILED(hr))
            failed("profile", 8585, true);
        break;
    case 2:
        if (!s.peaks)
            scope.TracePrint("storage mode centroid pointer NULL");
        centroidFormat(record.format1);
        fromPeaks();
        hr = m_pDataWriter->WritePeakData(record, peaks.count, peaks.times, peaks.heights);
        if (FAILED(hr))
            failed("centroided", 8586, true);
        break;
    case 3:
        profileFormat(record.format1);
        centroidFormat(record.format2);
        fromPeaks();
        hr = m_pDataWriter->WriteBothProfilePeakData(record, firstTime, binWidth, written, samples,
                                                     peaks.count, peaks.times, peaks.heights);
        if (FAILED(hr))
            failed("both profile peak", 8585, false);
        break;
    case 0:
        record.format1.storageMode = 3;
        record.totalAbundance = record.basePeakAbundance = record.basePeakMass = 0;
        hr = m_pDataWriter->WritePeakData(record, 0, nullptr, nullptr);
        if (FAILED(hr))
            failed("centroided", 8587, false);
        break;
    default:
        break;
    }
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = m_pDataWriter->WritePeriodicActuals(m_dMinutes, s.blocks, s.experiment))) {
        scope.TracePrint("Error in writing actuals information: hr= %ld (0x%x)\n",
                         static_cast<long>(hr), static_cast<unsigned>(hr));
        WriterFailureEndsRun(8584, hr);
        return hr;
    }
    m_lNextExperiment = (m_lNextExperiment + 1) % m_lNumberOfMaxExperiments;
    hr = EndCycle(s.commDrv, s.timeSegment, m_lNextExperiment, s.notice);
    scope.TracePrint("Return=%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQTofISTD::ClosePeriods(int32_t segment, int32_t* notice) {
    CTraceScope scope(5, "CQTofISTD::ClosePeriods");
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(g_csGlobal);
        if (m_bCorrectionActive) {
            const int32_t extra = m_lNumberOfSpectraInThisPeiod - m_lNumberOfEndCyles;
            scope.TracePrint("m_lNumberOfSpectraInThisPeiod=%d, m_lNumberOfEndCyles=%d, "
                             "lNumberOfExtraSpectra=%d",
                             m_lNumberOfSpectraInThisPeiod, m_lNumberOfEndCyles, extra);
            hr = FlushCycles(nullptr, segment, 1, extra, true);
            if (SUCCEEDED(hr)) {
                scope.TracePrint("m_lNumberOfMSMSAfterLastMS=%d", m_lNumberOfMSMSAfterLastMS);
                FlushExtraMSMSScans(m_lNumberOfMSMSAfterLastMS);
            }
            scope.TracePrint("Reset m_lNumberOfMSMSAfterLastMS");
            m_lNumberOfMSMSAfterLastMS = m_lNumberOfSpectraInThisPeiod = 0;
            m_lNextExperiment = m_lNumberOfCylesInThisPeriod = 0;
        }
        if (m_pDataWriter)
            hr = guardedWriterCall([&] {
                return m_pDataWriter->EndTimeSegment(segment + 1, m_dMinutes,
                                                     notice ? notice[2] : -1);
            });
    }
    m_bNewTimeSegmentPending = true;
    // After the writer failed the run is closed in its file already.
    if (FAILED(hr) && !m_bWriteFailed)
        Report(8234, hr, kSourceClosingDataFiles);
    return hr;
}

HRESULT CQTofISTD::CloseDataFiles(int32_t segment, int32_t* notice) {
    CTraceScope scope(3, "CQTofISTD::CloseDataFiles");
    m_bstrDataPath = Bstr();
    m_bDataFilesOpen = false;
    HRESULT hr = S_OK;
    HRESULT closed = S_OK; // the writer's end; ClosePeriods reports its own failure
    {
        std::lock_guard lock(g_csGlobal);
        hr = ClosePeriods(segment, notice);
        if (m_pDataWriter) {
            closed = guardedWriterCall([&] { return m_pDataWriter->CloseDataWriting(); });
            if (SUCCEEDED(hr))
                hr = closed;
            m_pDataWriter.reset();
        }
        m_dBinWidth = -1.0;
        ReleaseLastCorrection();
        m_pISTD = nullptr;
        m_bCorrectionActive = false;
    }
    if (FAILED(closed) && !m_bWriteFailed)
        Report(8234, closed, kSourceClosingDataFiles);
    return m_bWriteFailed ? closed : hr;
}
