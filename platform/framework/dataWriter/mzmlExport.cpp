// mzML export through the proteomics data library's mzML writer
// (mzmlExport.h).
#include "mzmlExport.h"

#include <pwiz/data/common/cv.hpp>
#include <pwiz/data/msdata/ChromatogramListBase.hpp>
#include <pwiz/data/msdata/MSData.hpp>
#include <pwiz/data/msdata/MSDataFile.hpp>
#include <pwiz/data/msdata/SpectrumListBase.hpp>

#include <boost/make_shared.hpp>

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

// One exported spectrum: a scan and the position of its X values.
struct SpectrumEntry {
    int32_t scanId;
    int32_t formatId;
    bool profile;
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

std::string spectrumId(const SpectrumEntry& e) {
    return "scan=" + std::to_string(e.scanId) + " format=" + std::to_string(e.formatId);
}

class RunSpectrumList : public SpectrumListBase {
  public:
    RunSpectrumList(std::shared_ptr<RunFileReader> run, std::vector<SpectrumEntry> entries)
        : run_(std::move(run)), entries_(std::move(entries)) {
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

} // namespace

std::string mzmlPathFor(const std::string& runFilePath) {
    return (std::filesystem::path(runFilePath).parent_path() / kMzMLFileName).string();
}

HRESULT exportRunToMzML(const std::string& runFilePath, const std::string& mzmlPath,
                        std::string* error) {
    std::unique_ptr<RunFileReader> opened;
    if (FAILED(RunFileReader::open(runFilePath, &opened)))
        return fail(error, "cannot open run file " + runFilePath);
    std::shared_ptr<RunFileReader> run(std::move(opened));
    const std::string part = mzmlPath + ".part";
    std::string note; // of a run that did not end
    try {
        std::vector<SpectrumEntry> entries;
        std::vector<double> minutes, tic;
        const ScanHeaderValues header = run->header();
        for (const int32_t id : run->scanIds()) {
            const ScanRecordValues r = run->scanRecord(id);
            minutes.push_back(r.retentionTime);
            tic.push_back(r.totalAbundance);
            for (const int32_t formatId : run->storedFormats(id)) {
                bool profile = false;
                for (const SpectrumFormatValues& f : header.formats)
                    if (f.formatId == formatId)
                        profile = f.storageMode == kStorageProfile;
                entries.push_back(SpectrumEntry{id, formatId, profile});
            }
        }
        const DeviceInformationValues device = run->device();
        MSData msd;
        msd.id = std::filesystem::path(runFilePath).parent_path().filename().string();
        if (msd.id.empty())
            msd.id = "run";
        msd.cvs = defaultCVList();
        msd.fileDescription.fileContent.set(MS_MS1_spectrum);
        msd.fileDescription.fileContent.set(MS_MSn_spectrum);
        auto software = boost::make_shared<Software>("dataWriter");
        software->version = device.driverVersion;
        software->set(MS_custom_unreleased_software_tool);
        msd.softwarePtrs.push_back(software);
        auto instrument = boost::make_shared<InstrumentConfiguration>("IC");
        instrument->set(MS_instrument_model);
        instrument->userParams.emplace_back("model", device.modelName);
        instrument->userParams.emplace_back("serial number", device.serialNumber);
        msd.instrumentConfigurationPtrs.push_back(instrument);
        auto processing = boost::make_shared<DataProcessing>("export");
        ProcessingMethod method;
        method.order = 0;
        method.softwarePtr = software;
        method.set(MS_Conversion_to_mzML);
        processing->processingMethods.push_back(method);
        msd.dataProcessingPtrs.push_back(processing);
        msd.run.id = msd.id;
        msd.run.defaultInstrumentConfigurationPtr = instrument;
        msd.run.startTimeStamp = run->started();
        if (run->state() != "closed") {
            char last[64] = "";
            if (!minutes.empty())
                std::snprintf(last, sizeof last, ", the last at %.2f min of the run",
                              minutes.back());
            note = "the run did not end: the file holds the " + std::to_string(minutes.size()) +
                   " spectra committed before its writer stopped" + last;
            msd.run.userParams.emplace_back(kRunDidNotEndParam, note);
        }
        auto spectra = boost::make_shared<RunSpectrumList>(run, std::move(entries));
        spectra->setDataProcessingPtr(processing);
        msd.run.spectrumListPtr = spectra;
        auto chromatograms =
            boost::make_shared<TicChromatogramList>(std::move(minutes), std::move(tic));
        chromatograms->setDataProcessingPtr(processing);
        msd.run.chromatogramListPtr = chromatograms;
        MSDataFile::WriteConfig config;
        config.format = MSDataFile::Format_mzML;
        config.indexed = true;
        config.binaryDataEncoderConfig.precision = BinaryDataEncoder::Precision_64;
        MzMLFileBuffer file(part);
        if (!file.isOpen())
            throw std::runtime_error("cannot create " + part);
        std::ostream out(&file);
        MSDataFile::write(msd, out, config);
        if (const std::optional<std::string> failed = spectra->failure())
            throw std::runtime_error(*failed);
        if (!out.flush() || !file.finish())
            throw std::runtime_error("cannot write " + part);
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
    void add(const std::string& path) {
        std::lock_guard lock(mutex_);
        queue_.push_back(path);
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
            const std::string path = queue_.front();
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            exportRunToMzML(path, mzmlPathFor(path)); // traced on failure; the run file stays
            lock.lock();
            busy_ = false;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    bool stop_ = false;
    bool busy_ = false;
    std::thread thread_;
};

Exporter& exporter() {
    static Exporter instance;
    return instance;
}

} // namespace

void startMzMLExport(const std::string& runFilePath) {
    const char* setting = std::getenv("QTOF_MZML_EXPORT");
    if (setting && std::strcmp(setting, "0") == 0)
        return;
    exporter().add(runFilePath);
}

void waitForDataWriterExports() {
    exporter().waitIdle();
}
