// The driver's spectrum path: format-1 containers of 100,000 and 262,144
// points at 0.5 ns, rendered by the emulated instrument's spectrum model,
// go as the link library hands them through ProcessDataContainer, the
// readback digest and NewSpectrum to SpectrumAsPairs at a sink that reads
// both arrays, and the wrapper goes back to the pool. Two cases: ready
// (state 5, peaks for the display) and run (state 8, storage mode 3: peaks
// in every spectrum, and every spectrum into the data files through a writer
// bridge that keeps nothing, with the reference-mass correction on two
// calibrant ions of the model; the run fails when the ions are not found).
// Reported per spectrum: spectra/s, the process's CPU
// time (every driver thread) and the ratio to a memcpy of the container's
// bytes measured in the same run; the first spectrum after a calibration
// change (the mass axis rebuilt) apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "FakeMethodObject.h"
#include "ReferenceMassCorrector.h"
#include "atom.h"
#include "calibration/CQTofISTD.h"
#include "dataContainer.h"
#include "dataFiles/CPellamDataWriter.h"
#include "instance/CDataInstance.h"
#include "link/atomDecoders.h"
#include "parameterBlock.h"
#include "safeArray.h"
#include "scopedSetting.h"
#include "spectrumModel.h"
#include "tempFolder.h"

namespace {

constexpr double kSpacingNs = 0.5;
constexpr float kSamplingRate = 2.0f;     // samples per ns
constexpr int64_t kSpectrumStepMs = 1000; // every spectrum passes the display throttle

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A sink of the clients' event that reads both arrays and keeps the last
// reference-mass result.
class ReadingSink : public IDriverObject {
  public:
    HRESULT NotifyChanged(const Bstr& location, const Bstr&, const Variant& value) override {
        if (location.str() == "REG[ACTUAL].OBJ[1].NDR[REFMASSESIONSFOUND]")
            referenceIonsFound = value.vt() == VT_I4 ? value.lVal() : -1;
        return S_OK;
    }
    HRESULT Fire_OnError(IDispatch*) override { return S_OK; }
    HRESULT Fire_OnEvent(IDispatch*) override { return S_OK; }
    HRESULT Fire_SpectrumAsPairs(double, double, int32_t, Variant masses, Variant abundances,
                                 Variant) override {
        double sum = 0.0;
        for (const double m : masses.parray()->data<double>())
            sum += m;
        for (const int32_t a : abundances.parray()->data<int32_t>())
            sum += a;
        benchmark::DoNotOptimize(sum);
        ++events;
        return S_OK;
    }
    HRESULT DataAccessGet(const Bstr&, int32_t, Variant*) override { return E_FAIL; }
    int64_t events = 0;
    int32_t referenceIonsFound = -1;
};

// The data files' writer bridge at no cost: every call succeeds and keeps nothing.
class NullDataWriter : public CPellamDataWriter {
  public:
    NullDataWriter() : CPellamDataWriter(true, "", "", 1, "", "") {}
    HRESULT InitializeDataWriting(const Bstr&, bool, bool, bool) override { return S_OK; }
    HRESULT SetExternalCalibrationCoefficients(int32_t, const std::vector<double>&) override {
        return S_OK;
    }
    HRESULT WriteIRMCoefficients(int32_t, int32_t, double, double) override { return S_OK; }
    HRESULT StartNewTimeSegment(int32_t, double) override { return S_OK; }
    HRESULT UpdateTimeSegment(int32_t, double, int32_t) override { return S_OK; }
    HRESULT EndTimeSegment(int32_t, double, int32_t) override { return S_OK; }
    HRESULT WriteProfileData(const MSScanRecord&, double, double, int32_t,
                             const int32_t*) override {
        return S_OK;
    }
    HRESULT WritePeakData(const MSScanRecord&, int32_t, const double*, const double*) override {
        return S_OK;
    }
    HRESULT WriteBothProfilePeakData(const MSScanRecord&, double, double, int32_t, const int32_t*,
                                     int32_t, const double*, const double*) override {
        return S_OK;
    }
    HRESULT WritePeriodicActuals(double, BlockPair, int32_t) override { return S_OK; }
    HRESULT CloseDataWriting() override { return S_OK; }
};

// The tallest calibrant peak of the model between two m/z.
double tallestIon(double low, double high) {
    const SpectrumModel model{SpectrumConfig{}};
    SpectrumModel::Peak best{};
    for (const SpectrumModel::Peak& p : model.peaks())
        if (p.mz > low && p.mz < high && p.height > best.height)
            best = p;
    return best.mz;
}

// A signal buffer that takes everything at once: its transfer never holds a spectrum back.
class IdleSignalBuffer : public CToSignalBuffer {
  public:
    void EnableRTP(bool) override {}
    HRESULT SetSpectrumXRange(double, double) override { return S_OK; }
    HRESULT AddProfileSpectrum(int32_t, double, const int32_t*, double, int32_t, BlockPair,
                               bool) override {
        return S_OK;
    }
    HRESULT AddLineSpectrum(const std::vector<CentroidPeak>*, double, int32_t, BlockPair) override {
        return S_OK;
    }
    HRESULT ReleaseSpectrumArrays() override { return S_OK; }
    HRESULT WakeTransfer() override { return S_OK; }
    bool ThreadBusy() const override { return false; }
    HRESULT SetThreadPriority(int32_t) override { return S_OK; }
    HRESULT MarkCalibrationChanged(int32_t) override { return S_OK; }
    HRESULT UpdateMassCalibration(CTimeToMassTable*) override { return S_OK; }
    HRESULT AddTICPoints(double, double, int32_t) override { return S_OK; }
    HRESULT AddExperimentParameterPoints(double, int32_t, BlockPair) override { return S_OK; }
    HRESULT AddEICPoints(double, int32_t, const double*, const int32_t*, int32_t) override {
        return S_OK;
    }
    HRESULT AddParameterPoints(double, BlockPair) override { return S_OK; }
    int32_t UpdateNewChromatogram(IQvlMSSignals*, int32_t) override { return 0; }
    int32_t UpdateAllChromatograms(IQvlMSSignals*) override { return 0; }
    int32_t DeleteChromatogram(int32_t) override { return 0; }
    HRESULT StartRun(int32_t) override { return S_OK; }
    HRESULT StopRun() override { return S_OK; }
    HRESULT ClearSpectra() override { return S_OK; }
};

// A format-1 container of one range from bin 0, as the board builds it in
// the firmware's run state given, with the ion source it identified.
std::vector<uint32_t> container(uint32_t points, int32_t firmwareState, int32_t ionSource) {
    std::vector<uint32_t> c(kFirstRangePointsWord + points, 0);
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    c[CAtom::ulType] = eDataContainer;
    c[CAtom::m_ulDataFormat] = kFormatRanges;
    uint32_t* sp = &c[kSetpointBlockWord];
    uint32_t* rb = &c[kReadbackBlockWord];
    setBlockFloat(sp, e_acquisitionSpeed, kSamplingRate);
    setBlockInt(sp, e_range_start_segments, 0);
    setBlockInt(sp, e_range_length_segments, static_cast<int32_t>(points));
    setBlockFloat(rb, e_numberOfPoints, static_cast<float>(points));
    setBlockInt(rb, e_numberOfDataRanges, 1);
    setBlockInt(rb, e_run_state, firmwareState);
    setBlockInt(rb, e_sprayChamberType, ionSource);
    c[kRangeTotalWord] = points;
    c[kRangeMarkerWord] = 1;
    c[kFirstRangeCountWord] = points;
    c[kFirstRangeStartWord] = 0;
    SpectrumConfig config;
    SpectrumModel(config).render(&c[kFirstRangePointsWord], 0, points, kSpacingNs, 1000, 1, false);
    return c;
}

// One data instance on the fake method object for the whole run.
class Driver {
  public:
    Driver()
        : baseSetting_("QTOF_BASE_FOLDER", base_.path().c_str()),
          tuneSetting_("QTOF_TUNE_FOLDER", (base_.path() / "Tune").c_str()),
          typeSetting_("QTOF_INSTRUMENT_TYPE", "ZIRI"), hostSetting_("MARROWICK_HOST", nullptr) {
        std::filesystem::create_directories(base_.path() / "Instr" / "default");
        CDataInstance& d = CDataInstance::Shared();
        d.AddClient(&sink);
        method = methodObjects_.last();
        put("SaveDelta", Variant(static_cast<int16_t>(2)));
        SafeArray high = SafeArray::vector(VT_R8, 3);
        for (double& m : high.data<double>())
            m = 20000.0;
        put("MaxRangeTOF", Variant(std::move(high)));
        d.UpdateBinWidth();
        d.SetSignalBuffer(std::make_unique<IdleSignalBuffer>());
        // The method's ion source, as the firmware reports it: the readback
        // digest keeps the instrument ready.
        ionSource = d.GetSetpointSprayChamber();
        d.SetIonSourceType(ionSource);
        for (const int32_t state : {kTofConnecting, kTofReady})
            d.UpdateRunStates(state);
        // Operating, as after the host's Operate: the vacuum check leaves it.
        CriticalSectionLock lock(g_csGlobal);
        d.States().SetControlBit(kControlOperating, 1);
    }
    ~Driver() {
        CDataInstance::Shared().DeleteClient(&sink);
        CDataInstance::DeleteShared();
    }
    void put(const char* name, const Variant& value) {
        method->put_SetpointValue(method->indexOf(name), 0, 0, value);
    }
    // A run whose data files are open, correcting on two of the model's ions
    // in every spectrum (one experiment per cycle, no stop time).
    void run() {
        put("StorageMode", Variant(static_cast<int16_t>(3)));
        put("StopMode", Variant(static_cast<int16_t>(1)));
        put("RefMasses", Variant(1.0));
        put("ScansToAvg", Variant(1.0));
        put("PeakDetWin", Variant(100.0));
        put("PeakDetThrsld", Variant(2000.0));
        const double ions[] = {tallestIon(200, 260), tallestIon(600, 1100)};
        SafeArray rows(VT_R8, {{2, 0}, {2, 0}});
        for (int32_t r = 0; r < 2; ++r) {
            const int32_t enabled[2] = {r, 0}, mz[2] = {r, 1};
            rows.putElement(enabled, Variant(1.0));
            rows.putElement(mz, Variant(ions[r]));
        }
        method->PutReferenceMasses(0, Variant(std::move(rows)));
        CDataInstance& d = CDataInstance::Shared();
        d.UpdateStopTime();
        d.QTofISTD()->SetWriterFactory([] { return std::make_unique<NullDataWriter>(); });
        d.UpdateRunStates(kTofPreparing);
        if (FAILED(d.PrepareISTD()) || !d.QTofISTD()->CorrectionActive())
            filesOpen = false;
        for (const int32_t state : {kTofWaiting, kTofRun})
            d.UpdateRunStates(state);
    }
    // One spectrum through the path; the wrapper goes back to the pool.
    void spectrum(std::vector<uint32_t>& atom) {
        setBlockFloat(&atom[kSetpointBlockWord], e_runRetentionTime, 0.0f);
        atom[CAtom::m_fTimeStamp] = floatToWord(static_cast<float>(timeMs_) / 1000.0f);
        timeMs_ += kSpectrumStepMs;
        CDataInstance& d = CDataInstance::Shared();
        CWrapperAtom* wrapper = ProcessDataContainer(atom.data(), *d.CommDrvOwner());
        if (!wrapper)
            return;
        // As the worker: the readback digest first, the path when it passes the spectrum.
        if (d.UpdateMetadataAtom(*wrapper) == S_OK)
            d.NewSpectrum(*wrapper);
        d.SpectrumPool()->ReleaseSpectralAtom(wrapper);
    }

    ReadingSink sink;
    ComPtr<CFakeMethodObject> method;
    int32_t ionSource = -3;
    bool filesOpen = true;

  private:
    TempFolder base_;
    ScopedSetting baseSetting_;
    ScopedSetting tuneSetting_;
    ScopedSetting typeSetting_;
    ScopedSetting hostSetting_;
    FakeMethodObjectClass methodObjects_;
    int64_t timeMs_ = 20000;
};

double memcpyNs(const std::vector<uint32_t>& atom) {
    std::vector<uint32_t> copy(atom.size());
    constexpr int kCopies = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCopies; ++i) {
        std::memcpy(copy.data(), atom.data(), atom.size() * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           kCopies;
}

// Targets: a spectrum of the run at 262,144 points in at most 5 ms of CPU (50
// a second in a quarter of one core); the first after a calibration change
// within one spectrum's time at 40 a second, 25 ms, so that none waits.
constexpr double kTargetRunCpuMs = 5.0;
constexpr double kTargetAfterChangeMs = 25.0;

void report(benchmark::State& state, double cpuSeconds, double wallNs, double copyNs,
            double targetMs = 0.0) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["spectra_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_spectrum"] = cpuSeconds * 1e3 / n;
    state.counters["ratio_to_memcpy"] = wallNs / n / copyNs;
    if (targetMs > 0.0)
        state.counters["target_ms"] = targetMs;
}

void BM_SpectrumPath(benchmark::State& state) {
    const auto points = static_cast<uint32_t>(state.range(0));
    const bool inRun = state.range(1) != 0;
    Driver driver;
    if (inRun)
        driver.run();
    std::vector<uint32_t> atom =
        container(points, inRun ? kFirmwareRunning : kFirmwareReady, driver.ionSource);
    const double copyNs = memcpyNs(atom);
    driver.spectrum(atom); // the mass axis is built once, before the clock runs
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        driver.spectrum(atom);
    const double wallNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wall0).count();
    report(state, processCpuSeconds() - cpu0, wallNs, copyNs,
           inRun && points == 262'144 ? kTargetRunCpuMs : 0.0);
    if (driver.sink.events < state.iterations())
        state.SkipWithError("spectra did not reach the sink");
    else if (inRun && !driver.filesOpen)
        state.SkipWithError("the data files did not open with the correction on");
    else if (inRun && driver.sink.referenceIonsFound != kReferenceMassesAll)
        state.SkipWithError("the correction did not find both reference ions");
}

// Every spectrum after a calibration change: the axis is rebuilt first.
void BM_FirstSpectrumAfterCalibrationChange(benchmark::State& state) {
    const auto points = static_cast<uint32_t>(state.range(0));
    Driver driver;
    driver.run();
    std::vector<uint32_t> atom = container(points, kFirmwareRunning, driver.ionSource);
    const double copyNs = memcpyNs(atom);
    CTimeToMassTable& table = *CDataInstance::Shared().TimeToMassTable();
    ComPtr<IQvlTskMTCalc> calibration;
    table.GetTimeToMassCoefficients(0, &calibration);
    const double cpu0 = processCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        table.SetTimeToMassCoefficients(calibration.get());
        driver.spectrum(atom);
    }
    const double wallNs =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wall0).count();
    report(state, processCpuSeconds() - cpu0, wallNs, copyNs, kTargetAfterChangeMs);
}

} // namespace

BENCHMARK(BM_SpectrumPath)
    ->ArgNames({"points", "run"})
    ->Args({100'000, 0})
    ->Args({262'144, 0})
    ->Args({100'000, 1})
    ->Args({262'144, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FirstSpectrumAfterCalibrationChange)
    ->ArgNames({"points"})
    ->Arg(100'000)
    ->Arg(262'144)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
