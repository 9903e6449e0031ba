// The fixture of the spectrum-path tests: the request-queue fixture's
// driver object and fake method object in the ready state, spectrum
// wrappers built as the receive thread decodes a format-1 container (an
// 18-word data head, the samples, two unused tail samples), and a signal
// buffer that records what reaches it.
#pragma once

#include <cmath>
#include <mutex>
#include <numeric>
#include <vector>

#include "link/firmwareFloat.h"
#include "tests/requestQueueFixture.h"

// What the signal buffer was given.
class RecordingSignalBufferStub : public CToSignalBuffer {
  public:
    void EnableRTP(bool) override {}
    HRESULT SetSpectrumXRange(double startNs, double endNs) override {
        std::lock_guard lock(mutex);
        xRange = {startNs, endNs};
        return S_OK;
    }
    HRESULT AddProfileSpectrum(int32_t, double, const int32_t*, double, int32_t, BlockPair,
                               bool) override {
        std::lock_guard lock(mutex);
        ++profiles;
        return S_OK;
    }
    HRESULT AddLineSpectrum(const std::vector<CentroidPeak>* peaks, double, int32_t,
                            BlockPair) override {
        std::lock_guard lock(mutex);
        linePeaks.push_back(peaks ? static_cast<int32_t>(peaks->size()) : -1);
        return S_OK;
    }
    HRESULT ReleaseSpectrumArrays() override { return S_OK; }
    HRESULT WakeTransfer() override { return S_OK; }
    bool ThreadBusy() const override { return false; }
    HRESULT SetThreadPriority(int32_t) override { return S_OK; }
    HRESULT MarkCalibrationChanged(int32_t) override { return S_OK; }
    HRESULT UpdateMassCalibration(CTimeToMassTable*) override { return S_OK; }
    HRESULT AddTICPoints(double, double tic, int32_t) override {
        std::lock_guard lock(mutex);
        tics.push_back(tic);
        return S_OK;
    }
    HRESULT AddExperimentParameterPoints(double, int32_t, BlockPair) override { return S_OK; }
    HRESULT AddEICPoints(double, int32_t, const double*, const int32_t*, int32_t) override {
        return S_OK;
    }
    HRESULT AddParameterPoints(double, BlockPair) override { return S_OK; }
    int32_t UpdateNewChromatogram(IQvlMSSignals*, int32_t) override { return 0; }
    int32_t UpdateAllChromatograms(IQvlMSSignals*) override { return 0; }
    int32_t DeleteChromatogram(int32_t) override { return 0; }
    void SetPointKeys(const ChromatogramPointKeys& k) override {
        std::lock_guard lock(mutex);
        keys.push_back(k);
    }
    HRESULT StartRun(int32_t delta) override {
        std::lock_guard lock(mutex);
        runStarts.push_back(delta);
        return S_OK;
    }
    HRESULT StopRun() override { return S_OK; }
    HRESULT ClearSpectra() override { return S_OK; }

    std::mutex mutex;
    int32_t profiles = 0;
    std::vector<int32_t> linePeaks;
    std::vector<double> tics;
    std::vector<int32_t> runStarts;
    std::vector<ChromatogramPointKeys> keys;
    std::pair<double, double> xRange{0.0, 0.0};
};

// A spectrum as the receive thread hands it over.
struct SpectrumShape {
    int32_t bufferPoints = 30000; // readback 16
    int32_t start = 20000;        // the first sample's bin (data head word 17)
    std::vector<int32_t> samples; // the samples the path uses
    int32_t timeMs = 10000;
    int32_t timeSegment = 0;
    int32_t scanSegment = 0;
    int32_t msLevel = 1;
    float samplingRate = 1.0f; // setpoint word 72
    float encodedPrecursor = 0.0f;
    int32_t firmwareRunState = 0; // readback 62
    int32_t ranges = 1;           // readback 55
    float holdOffNs = 0.0f;       // readback 111
};

inline std::vector<int32_t> peakSamples(size_t count, size_t at, int32_t height) {
    std::vector<int32_t> s(count, 3);
    for (int d = -3; d <= 3; ++d)
        s[at + static_cast<size_t>(d)] = static_cast<int32_t>(height / (1 + d * d));
    return s;
}

class SpectrumPathTest : public RequestQueueTest {
  protected:
    void SetUp() override {
        RequestQueueTest::SetUp();
        walkTo({kTofConnecting, kTofReady});
    }

    static std::unique_ptr<CWrapperAtom> makeWrapper(const SpectrumShape& shape) {
        const auto used = static_cast<int32_t>(shape.samples.size());
        const int32_t words = 18 + used + 2;
        auto w = std::make_unique<CWrapperAtom>(ATOMTYPE_SPECTRUM, words);
        w->m_nReceiverValue1 = 1;
        w->m_nReceiverValue2 = shape.msLevel;
        w->m_nTimeSegment = shape.timeSegment;
        w->m_nScanSegment = shape.scanSegment;
        w->m_nCurrentTimeMs = shape.timeMs;
        w->m_payload[16] = used + 20;
        w->m_payload[17] = shape.start;
        std::copy(shape.samples.begin(), shape.samples.end(), w->m_payload.begin() + 18);
        uint32_t* sp = w->m_blocks.data();
        uint32_t* rb = sp + kReadbackOffset;
        setBlockFloat(rb, e_numberOfPoints, static_cast<float>(shape.bufferPoints));
        setBlockInt(rb, e_numberOfDataRanges, shape.ranges);
        setBlockInt(rb, e_run_state, shape.firmwareRunState);
        setBlockFloat(rb, 111, shape.holdOffNs);
        setBlockInt(sp, e_range_start_segments, shape.start);
        setBlockInt(sp, e_range_length_segments, used);
        setBlockFloat(sp, e_acquisitionSpeed, shape.samplingRate);
        setBlockFloat(sp, e_extra_valve3, shape.encodedPrecursor);
        return w;
    }
    HRESULT feed(const SpectrumShape& shape) {
        lastWrapper = makeWrapper(shape);
        return instance().NewSpectrum(*lastWrapper);
    }
    RecordingSignalBufferStub& installSignalBuffer() {
        auto buffer = std::make_unique<RecordingSignalBufferStub>();
        RecordingSignalBufferStub& kept = *buffer;
        instance().SetSignalBuffer(std::move(buffer));
        return kept;
    }
    double massOf(double timeNs) {
        double mz = 0.0;
        EXPECT_EQ(instance().TimeToMassTable()->Calculator(0)->ConvertTimeToMass(timeNs, &mz),
                  S_OK);
        return mz;
    }

    std::unique_ptr<CWrapperAtom> lastWrapper;
};
