// mzML export through the proteomics data library's mzML writer
// (mzmlExport.h).
#include "mzmlExport.h"

#include <pwiz/data/common/cv.hpp>
#include <pwiz/data/msdata/ChromatogramListBase.hpp>
#include <pwiz/data/msdata/MSData.hpp>
#include <pwiz/data/msdata/MSDataFile.hpp>
#include <pwiz/data/msdata/SpectrumListBase.hpp>
#include <pwiz/utility/misc/SHA1Calculator.hpp>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>

#include "QvlTskMTCalc.h"
#include "dataWriter.h"
#include "mzmlFileBuffer.h"
#include "runFile.h"
#include "traceLibrary.h"

using namespace pwiz::msdata;
using namespace pwiz::cv;

namespace {

void traceExport(const std::string& text) {
    static const int32_t module = [] {
        const int32_t m = traceCreateModule();
        traceNameModule(m, "MzMLExport");
        return m;
    }();
    traceWrite(module, 1, "exportRunToMzML", TraceEvent::Print, text);
}

constexpr int32_t kPointKindX = 7;
constexpr int32_t kPointKindY = 15;
constexpr int32_t kStorageProfile = 2;
constexpr std::string_view kQTofKind = "ZIRI";

// One exported spectrum: a scan, its number in the file and the format of
// the points it gives.
struct SpectrumEntry {
    int32_t scanId;
    int32_t scanNumber; // 1, 2, 3 ... in scan-time order
    int32_t formatId;
    bool profile;
    int32_t msLevel;
};

// Flight times to m/z by a calibration, through the mass-time calculator.
// The six higher coefficients are the terms t^0 to t^5; a zero one is unused.
class MassAxis {
  public:
    explicit MassAxis(const CalibrationValues& c) : calc_(makeComObject<CQvlTskMTCalc>()) {
        MassTimeCoefficients k{};
        MassTimeParameters p = defaultMassTimeParameters();
        k.values[0] = c.a;
        k.values[1] = c.t0;
        int n = 0;
        for (int power = 0; power < 6; ++power)
            if (c.coefficients[static_cast<size_t>(power)] != 0.0) {
                k.values[static_cast<size_t>(2 + n++)] = c.coefficients[static_cast<size_t>(power)];
                p.PolyTermPowerUseFlag |= 1 << power;
            }
        p.NumCalCoeffs = 2 + n;
        p.MinCalTimeNS = c.minTime;
        p.MaxCalTimeNS = c.maxTime;
        ok_ = SUCCEEDED(calc_->PutCalibrationParameters(p)) && SUCCEEDED(calc_->PutCoefficients(k));
    }
    bool masses(const std::vector<double>& times, std::vector<double>* mz) const {
        SafeArray in = SafeArray::vector(VT_R8, static_cast<uint32_t>(times.size()));
        std::copy(times.begin(), times.end(), in.data<double>().begin());
        SafeArray out = SafeArray::vector(VT_R8, 0);
        if (!ok_ || FAILED(calc_->ConvertTimesToMasses(&in, &out)))
            return false;
        const std::span<const double> m = std::as_const(out).data<double>();
        mz->assign(m.begin(), m.end());
        return mz->size() == times.size();
    }

  private:
    ComPtr<CQvlTskMTCalc> calc_;
    bool ok_ = false;
};

template <class T>
std::vector<double> asDoubles(const StoredPoints& p) {
    std::vector<double> out(static_cast<size_t>(p.count));
    for (size_t i = 0; i < out.size() && (i + 1) * sizeof(T) <= p.raw.size(); ++i) {
        T v;
        std::memcpy(&v, p.raw.data() + i * sizeof(T), sizeof v);
        out[i] = static_cast<double>(v);
    }
    return out;
}

std::vector<double> valuesOf(const StoredPoints& p) {
    switch (p.valueType) {
    case VT_R8:
        return asDoubles<double>(p);
    case VT_R4:
        return asDoubles<float>(p);
    case VT_I4:
        return asDoubles<int32_t>(p);
    default:
        return {};
    }
}

// The native ID of the scan number only format.
std::string spectrumId(const SpectrumEntry& e) {
    return "scan=" + std::to_string(e.scanNumber);
}

class RunSpectrumList : public SpectrumListBase {
  public:
    // `floatIntensities`: the intensities go to the file as 32-bit floats;
    // one that a float does not hold exactly is noted (floatsInexact).
    RunSpectrumList(std::shared_ptr<RunFileReader> run, std::vector<SpectrumEntry> entries,
                    bool floatIntensities)
        : run_(std::move(run)), entries_(std::move(entries)), floatIntensities_(floatIntensities) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            SpectrumIdentity id;
            id.index = i;
            id.id = spectrumId(entries_[i]);
            firstOfScan_.emplace(entries_[i].scanId, id.id);
            identities_.push_back(id);
        }
    }
    size_t size() const override { return entries_.size(); }
    const SpectrumIdentity& spectrumIdentity(size_t index) const override {
        return identities_.at(index);
    }
    // Never throws: the writer's worker threads would wait for a spectrum
    // that never comes. A spectrum that cannot be made is written empty and
    // its reason kept (the first one); the export then fails with it.
    SpectrumPtr spectrum(size_t index, bool getBinaryData) const override;
    std::optional<std::string> failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }
    bool floatsInexact() const { return floatsInexact_; }

  private:
    SpectrumPtr read(size_t index, bool getBinaryData) const;
    std::shared_ptr<const MassAxis> axisFor(const StoredScan& scan) const;

    // The writer asks for spectra from its worker threads: the reader
    // serialises its statements, mutex_ guards the cache of default axes.
    std::shared_ptr<RunFileReader> run_;
    std::vector<SpectrumEntry> entries_;
    std::vector<SpectrumIdentity> identities_;
    // Each scan's first spectrum in the file (its profile when it has
    // both), which an MS/MS spectrum names as its precursor's survey.
    std::map<int32_t, std::string> firstOfScan_;
    mutable std::mutex mutex_; // guards defaults_ and failure_
    mutable std::map<int32_t, std::shared_ptr<const MassAxis>> defaults_;
    mutable std::optional<std::string> failure_;
    const bool floatIntensities_;
    mutable std::atomic<bool> floatsInexact_{false};
};

std::shared_ptr<const MassAxis> RunSpectrumList::axisFor(const StoredScan& scan) const {
    if (const std::optional<CalibrationValues> c = run_->scanCalibration(scan.record.scanId))
        return std::make_shared<const MassAxis>(*c);
    std::lock_guard lock(mutex_);
    std::shared_ptr<const MassAxis>& axis = defaults_[scan.record.calibrationId];
    if (!axis) {
        const std::optional<CalibrationValues> c =
            run_->defaultCalibration(scan.record.calibrationId);
        if (!c)
            throw std::runtime_error("scan " + std::to_string(scan.record.scanId) +
                                     " has no calibration");
        axis = std::make_shared<const MassAxis>(*c);
    }
    return axis;
}

SpectrumPtr RunSpectrumList::spectrum(size_t index, bool getBinaryData) const {
    if (!failure()) {
        try {
            return read(index, getBinaryData);
        } catch (const std::exception& x) {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = x.what();
        }
    }
    auto empty = boost::make_shared<Spectrum>();
    empty->index = index;
    if (index < identities_.size())
        empty->id = identities_[index].id;
    return empty;
}

SpectrumPtr RunSpectrumList::read(size_t index, bool getBinaryData) const {
    const SpectrumEntry& e = entries_.at(index);
    const std::optional<StoredScan> scan = run_->scan(e.scanId);
    if (!scan)
        throw std::runtime_error("scan " + std::to_string(e.scanId) + " cannot be read");
    const ScanRecordValues& r = scan->record;
    auto s = boost::make_shared<Spectrum>();
    s->index = index;
    s->id = identities_[index].id;
    s->set(MS_ms_level, r.msLevel);
    s->set(r.msLevel > 1 ? MS_MSn_spectrum : MS_MS1_spectrum);
    s->set(r.polarity == 1 ? MS_negative_scan : MS_positive_scan);
    s->set(e.profile ? MS_profile_spectrum : MS_centroid_spectrum);
    s->set(MS_total_ion_current, r.totalAbundance);
    s->set(MS_base_peak_m_z, r.basePeakMass, MS_m_z);
    s->set(MS_base_peak_intensity, r.basePeakAbundance, MS_number_of_detector_counts);
    s->scanList.set(MS_no_combination);
    Scan scanElement;
    scanElement.set(MS_scan_start_time, r.retentionTime, UO_minute);
    s->scanList.scans.push_back(scanElement);
    if (r.msLevel > 1) {
        Precursor precursor;
        // Only a survey the file holds is named: the reference must resolve.
        if (r.hasDataDependent && r.dataDependent.parentScanId != r.scanId)
            if (const auto survey = firstOfScan_.find(r.dataDependent.parentScanId);
                survey != firstOfScan_.end())
                precursor.spectrumID = survey->second;
        if (r.isolationTarget > 0.0) {
            precursor.isolationWindow.set(MS_isolation_window_target_m_z, r.isolationTarget,
                                          MS_m_z);
            precursor.isolationWindow.set(MS_isolation_window_lower_offset, r.isolationLowerOffset,
                                          MS_m_z);
            precursor.isolationWindow.set(MS_isolation_window_upper_offset, r.isolationUpperOffset,
                                          MS_m_z);
        }
        SelectedIon ion;
        ion.set(MS_selected_ion_m_z, r.precursorMass, MS_m_z);
        if (r.chargeState > 0)
            ion.set(MS_charge_state, r.chargeState);
        precursor.selectedIons.push_back(ion);
        precursor.activation.set(MS_collision_induced_dissociation);
        precursor.activation.set(MS_collision_energy, r.collisionEnergy, UO_electronvolt);
        s->precursors.push_back(precursor);
    }
    const StoredPoints* x = nullptr;
    const StoredPoints* y = nullptr;
    for (const StoredPoints& p : scan->points)
        if (p.formatId == e.formatId && p.flag == 0) {
            if (p.pointKind == kPointKindX)
                x = &p;
            else if (p.pointKind == kPointKindY)
                y = &p;
        }
    std::vector<double> intensities = y ? valuesOf(*y) : std::vector<double>();
    if (floatIntensities_ && getBinaryData &&
        !std::all_of(intensities.begin(), intensities.end(),
                     [](double v) { return static_cast<double>(static_cast<float>(v)) == v; }))
        floatsInexact_ = true;
    s->defaultArrayLength = intensities.size();
    if (getBinaryData) {
        std::vector<double> times;
        const std::vector<double> xs = x ? valuesOf(*x) : std::vector<double>();
        if (e.profile) {
            if (xs.size() >= 2 || intensities.empty())
                for (size_t i = 0; i < intensities.size(); ++i)
                    times.push_back(xs[0] + xs[1] * static_cast<double>(i));
        } else {
            times = xs;
        }
        if (times.size() != intensities.size())
            throw std::runtime_error("scan " + std::to_string(r.scanId) +
                                     " has mismatched point arrays");
        std::vector<double> mz;
        if (!times.empty() && !axisFor(*scan)->masses(times, &mz))
            throw std::runtime_error("scan " + std::to_string(r.scanId) +
                                     " cannot be converted to m/z");
        s->setMZIntensityArrays(mz, intensities, MS_number_of_detector_counts);
    }
    return s;
}

class TicChromatogramList : public ChromatogramListBase {
  public:
    TicChromatogramList(std::vector<double> minutes, std::vector<double> tic)
        : minutes_(std::move(minutes)), tic_(std::move(tic)) {
        identity_.index = 0;
        identity_.id = "TIC";
    }
    size_t size() const override { return 1; }
    const ChromatogramIdentity& chromatogramIdentity(size_t) const override { return identity_; }
    ChromatogramPtr chromatogram(size_t index, bool getBinaryData) const override {
        if (index != 0)
            throw std::out_of_range("one chromatogram");
        auto c = boost::make_shared<Chromatogram>();
        c->index = 0;
        c->id = "TIC";
        c->set(MS_TIC_chromatogram);
        c->defaultArrayLength = minutes_.size();
        if (getBinaryData)
            c->setTimeIntensityArrays(minutes_, tic_, UO_minute, MS_number_of_detector_counts);
        return c;
    }

  private:
    ChromatogramIdentity identity_;
    std::vector<double> minutes_, tic_;
};

HRESULT fail(std::string* error, const std::string& text) {
    traceExport("mzML export failed: " + text);
    if (error)
        *error = text;
    return E_FAIL;
}

// The spectrum a scan gives: its only stored one, or of a scan stored both
// ways the kind asked for (the centroid as the primary one).
std::optional<SpectrumEntry> entryOf(const RunFileReader& run, const ScanHeaderValues& header,
                                     int32_t scanId, int32_t scanNumber, int32_t msLevel,
                                     MzMLExportOptions::Spectra spectra) {
    std::optional<SpectrumEntry> profile, centroid;
    for (const int32_t formatId : run.storedFormats(scanId)) {
        bool isProfile = false;
        for (const SpectrumFormatValues& f : header.formats)
            if (f.formatId == formatId)
                isProfile = f.storageMode == kStorageProfile;
        std::optional<SpectrumEntry>& kind = isProfile ? profile : centroid;
        if (!kind)
            kind = SpectrumEntry{scanId, scanNumber, formatId, isProfile, msLevel};
    }
    if (spectra == MzMLExportOptions::Spectra::Profile)
        return profile ? profile : centroid;
    return centroid ? centroid : profile;
}

// The ionization of a scan record's ion mode code.
CVID ionizationOf(int32_t ionMode) {
    switch (ionMode) {
    case 64:
        return MS_electrospray_ionization;
    case 32:
        return MS_atmospheric_pressure_chemical_ionization;
    case 16:
        return MS_atmospheric_pressure_photoionization;
    case 128:
    case 512:
        return MS_nanoelectrospray;
    case 8:
        return MS_matrix_assisted_laser_desorption_ionization;
    default: // the multimode source's mixed mode among them
        return MS_ionization_type;
    }
}

// The models with the 160 cm flight tube detect with a microchannel plate,
// the others with a photomultiplier.
CVID detectorOf(const std::string& model) {
    constexpr std::string_view kMicrochannelPlateModels[] = {"R4805", "R4804", "R4706", "R4705",
                                                             "R4807"};
    for (const std::string_view m : kMicrochannelPlateModels)
        if (model.compare(0, m.size(), m) == 0)
            return MS_microchannel_plate_detector;
    return MS_photomultiplier;
}

std::string fileUri(const std::filesystem::path& folder) {
    return "file://" + std::filesystem::absolute(folder).lexically_normal().string();
}

// What made the file, in its header: the spectra it holds, the run file as
// its source, the software, the instrument and its components, the
// processing, and why the run was aborted.
void describeRun(MSData& msd, const RunFileReader& run, const std::string& runFilePath,
                 const std::vector<SpectrumEntry>& entries, int32_t ionMode) {
    const DeviceInformationValues device = run.device();
    msd.id = std::filesystem::path(runFilePath).parent_path().filename().string();
    if (msd.id.empty())
        msd.id = "run";
    msd.cvs = defaultCVList();

    const bool ms1 = std::any_of(entries.begin(), entries.end(),
                                 [](const SpectrumEntry& e) { return e.msLevel <= 1; });
    const bool msn = std::any_of(entries.begin(), entries.end(),
                                 [](const SpectrumEntry& e) { return e.msLevel > 1; });
    const bool profiles = std::any_of(entries.begin(), entries.end(),
                                      [](const SpectrumEntry& e) { return e.profile; });
    const bool centroids = std::any_of(entries.begin(), entries.end(),
                                       [](const SpectrumEntry& e) { return !e.profile; });
    FileContent& content = msd.fileDescription.fileContent;
    if (ms1 || !msn)
        content.set(MS_MS1_spectrum);
    if (msn)
        content.set(MS_MSn_spectrum);
    if (profiles != centroids)
        content.set(profiles ? MS_profile_spectrum : MS_centroid_spectrum);

    // No term of the vocabulary names the run file's format (an SQLite
    // database), and the file format is required: the plain text format
    // stands for it, and a parameter says what it is.
    const std::filesystem::path runPath(runFilePath);
    auto source = boost::make_shared<SourceFile>("runFile", runPath.filename().string(),
                                                 fileUri(runPath.parent_path()));
    source->set(MS_text_format);
    source->userParams.emplace_back("run file format", "SQLite database");
    source->set(MS_SHA_1, pwiz::util::SHA1Calculator::hashFile(runFilePath));
    source->set(MS_scan_number_only_nativeID_format);
    msd.fileDescription.sourceFilePtrs.push_back(source);
    msd.run.defaultSourceFilePtr = source;

    const auto software = [&](const char* id, const char* name, const std::string& version) {
        auto s = boost::make_shared<Software>(id);
        s->version = version;
        s->set(MS_custom_unreleased_software_tool, name);
        msd.softwarePtrs.push_back(s);
        return s;
    };
    const SoftwarePtr driver = software("driver", "Marrowick", device.driverVersion);
    software("firmware", "Velmond", device.firmwareVersion);
    const SoftwarePtr writer = software("dataWriter", "data writer", device.driverVersion);

    auto instrument = boost::make_shared<InstrumentConfiguration>("IC");
    instrument->set(MS_instrument_model);
    instrument->userParams.emplace_back("model", device.modelName);
    if (!device.serialNumber.empty())
        instrument->set(MS_instrument_serial_number, device.serialNumber);
    int order = 1;
    instrument->componentList.push_back(Component(ionizationOf(ionMode), order++));
    if (device.instrumentKind == kQTofKind)
        instrument->componentList.push_back(Component(MS_quadrupole, order++));
    instrument->componentList.push_back(Component(MS_time_of_flight, order++));
    instrument->componentList.push_back(Component(detectorOf(device.modelName), order++));
    instrument->softwarePtr = driver;
    msd.instrumentConfigurationPtrs.push_back(instrument);
    msd.run.defaultInstrumentConfigurationPtr = instrument;

    auto processing = boost::make_shared<DataProcessing>("export");
    const auto method = [&](const SoftwarePtr& by, CVID what) {
        ProcessingMethod m;
        m.order = static_cast<int>(processing->processingMethods.size());
        m.softwarePtr = by;
        m.set(what);
        processing->processingMethods.push_back(m);
    };
    if (run.referenceCorrection())
        method(driver, MS_m_z_calibration);
    if (centroids)
        method(driver, MS_peak_picking);
    method(writer, MS_Conversion_to_mzML);
    msd.dataProcessingPtrs.push_back(processing);

    msd.run.id = msd.id;
    msd.run.startTimeStamp = run.started();
    if (const std::string aborted = run.aborted(); !aborted.empty())
        msd.run.userParams.emplace_back("run aborted", aborted);
}

// Writes the export to `part`; *floatsInexact tells whether an intensity
// did not fit the float it was written as, *note what the run's parameter of
// a run that did not end says (empty for a run that ended).
void writeMzML(const std::shared_ptr<RunFileReader>& run, const std::string& runFilePath,
               const std::string& part, const MzMLExportOptions& options, bool floatIntensities,
               bool* floatsInexact, std::string* note) {
    std::vector<SpectrumEntry> entries;
    std::vector<double> minutes, tic;
    const ScanHeaderValues header = run->header();
    int32_t ionMode = 0;
    for (const int32_t id : run->scanIds()) {
        const ScanRecordValues r = run->scanRecord(id);
        minutes.push_back(r.retentionTime);
        tic.push_back(r.totalAbundance);
        if (minutes.size() == 1)
            ionMode = r.ionMode;
        // Every scan keeps its number, also one without points.
        const int32_t number = static_cast<int32_t>(minutes.size());
        if (const std::optional<SpectrumEntry> e =
                entryOf(*run, header, id, number, r.msLevel, options.spectra))
            entries.push_back(*e);
    }
    MSData msd;
    describeRun(msd, *run, runFilePath, entries, ionMode);
    note->clear();
    if (run->state() != "closed") {
        char last[64] = "";
        if (!minutes.empty())
            std::snprintf(last, sizeof last, ", the last at %.2f min of the run", minutes.back());
        *note = "the run did not end: the file holds the " + std::to_string(minutes.size()) +
                " spectra committed before its writer stopped" + last;
        msd.run.userParams.emplace_back(kRunDidNotEndParam, *note);
    }
    const DataProcessingPtr processing = msd.dataProcessingPtrs.front();
    auto spectra = boost::make_shared<RunSpectrumList>(run, std::move(entries), floatIntensities);
    spectra->setDataProcessingPtr(processing);
    msd.run.spectrumListPtr = spectra;
    auto chromatograms =
        boost::make_shared<TicChromatogramList>(std::move(minutes), std::move(tic));
    chromatograms->setDataProcessingPtr(processing);
    msd.run.chromatogramListPtr = chromatograms;

    MSDataFile::WriteConfig config;
    config.format = MSDataFile::Format_mzML;
    config.indexed = true;
    BinaryDataEncoder::Config& arrays = config.binaryDataEncoderConfig;
    arrays.precision = BinaryDataEncoder::Precision_64;
    // The intensity arrays of the spectra and of the TIC chromatogram alike:
    // the scans' own TIC stays exact in their total ion current.
    if (floatIntensities)
        arrays.precisionOverrides[MS_intensity_array] = BinaryDataEncoder::Precision_32;
    arrays.compression = options.arrays == MzMLExportOptions::Arrays::None
                             ? BinaryDataEncoder::Compression_None
                             : BinaryDataEncoder::Compression_Zlib;
    if (options.arrays == MzMLExportOptions::Arrays::Numpress) {
        arrays.numpressOverrides[MS_m_z_array] = BinaryDataEncoder::Numpress_Linear;
        arrays.numpressOverrides[MS_intensity_array] = BinaryDataEncoder::Numpress_Slof;
    }
    MzMLFileBuffer file(part);
    if (!file.isOpen())
        throw std::runtime_error("cannot create " + part);
    std::ostream out(&file);
    MSDataFile::write(msd, out, config);
    if (const std::optional<std::string> failed = spectra->failure())
        throw std::runtime_error(*failed);
    if (!out.flush() || !file.finish())
        throw std::runtime_error("cannot write " + part);
    *floatsInexact = spectra->floatsInexact();
}

} // namespace

namespace {

template <class Value, size_t N>
bool fromName(const std::pair<const char*, Value> (&names)[N], const std::string& name,
              Value* out) {
    for (const auto& [text, value] : names)
        if (name == text) {
            *out = value;
            return true;
        }
    return false;
}

} // namespace

bool mzmlSpectraFromName(const std::string& name, MzMLExportOptions::Spectra* out) {
    using S = MzMLExportOptions::Spectra;
    static const std::pair<const char*, S> kNames[] = {
        {"primary", S::Primary}, {"profile", S::Profile}, {"centroid", S::Centroid}};
    return fromName(kNames, name, out);
}

bool mzmlArraysFromName(const std::string& name, MzMLExportOptions::Arrays* out) {
    using A = MzMLExportOptions::Arrays;
    static const std::pair<const char*, A> kNames[] = {
        {"zlib", A::Zlib}, {"none", A::None}, {"numpress", A::Numpress}};
    return fromName(kNames, name, out);
}

std::string mzmlPathFor(const std::string& runFilePath) {
    return (std::filesystem::path(runFilePath).parent_path() / kMzMLFileName).string();
}

HRESULT exportRunToMzML(const std::string& runFilePath, const std::string& mzmlPath,
                        std::string* error, const MzMLExportOptions& options) {
    std::unique_ptr<RunFileReader> opened;
    if (FAILED(RunFileReader::open(runFilePath, &opened)))
        return fail(error, "cannot open run file " + runFilePath);
    std::shared_ptr<RunFileReader> run(std::move(opened));
    const std::string part = mzmlPath + ".part";
    std::string note; // of a run that did not end
    try {
        // Floats first; a file with an intensity no float holds is written
        // again with doubles (Numpress codes them its own way).
        bool inexact = false;
        const bool numpress = options.arrays == MzMLExportOptions::Arrays::Numpress;
        writeMzML(run, runFilePath, part, options, !numpress, &inexact, &note);
        if (inexact) {
            traceExport("an intensity does not fit a 32-bit float: written with 64 bits");
            writeMzML(run, runFilePath, part, options, false, &inexact, &note);
        }
        std::filesystem::rename(part, mzmlPath);
    } catch (const std::exception& x) {
        std::error_code ec;
        std::filesystem::remove(part, ec);
        return fail(error, x.what());
    }
    if (note.empty())
        return S_OK;
    traceExport(runFilePath + ": " + note);
    if (error)
        *error = note;
    return S_FALSE;
}

namespace {

class Exporter {
  public:
    ~Exporter() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    void add(const std::string& path, const MzMLExportOptions& options) {
        std::lock_guard lock(mutex_);
        queue_.push_back({path, options});
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        changed_.notify_all();
    }
    void waitIdle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !queue_.empty() || stop_; });
            if (queue_.empty())
                return;
            const Queued next = queue_.front();
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            // Traced on failure; the run file stays.
            exportRunToMzML(next.path, mzmlPathFor(next.path), nullptr, next.options);
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    struct Queued {
        std::string path;
        MzMLExportOptions options;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Queued> queue_;
    bool stop_ = false;
    bool busy_ = false;
    std::thread thread_;
};

Exporter& exporter() {
    static Exporter instance;
    return instance;
}

std::mutex g_automaticMutex;
std::optional<MzMLExportOptions> g_automaticOptions; // set by the host

} // namespace

MzMLExportOptions automaticMzMLExportOptions() {
    {
        std::lock_guard lock(g_automaticMutex);
        if (g_automaticOptions)
            return *g_automaticOptions;
    }
    MzMLExportOptions options;
    if (const char* spectra = std::getenv("QTOF_MZML_SPECTRA"))
        mzmlSpectraFromName(spectra, &options.spectra);
    if (const char* arrays = std::getenv("QTOF_MZML_ARRAYS"))
        mzmlArraysFromName(arrays, &options.arrays);
    return options;
}

void setAutomaticMzMLExportOptions(const MzMLExportOptions& options) {
    std::lock_guard lock(g_automaticMutex);
    g_automaticOptions = options;
}

void startMzMLExport(const std::string& runFilePath) {
    const char* setting = std::getenv("QTOF_MZML_EXPORT");
    if (setting && std::strcmp(setting, "0") == 0)
        return;
    exporter().add(runFilePath, automaticMzMLExportOptions());
}

void waitForDataWriterExports() {
    exporter().waitIdle();
}
