// CQTofISTD's reference-mass correction over the fake method object, the
// recording data writer and either the real corrector on synthetic spectra
// or a scripted one that answers chosen results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FakeMethodObject.h"
#include "RecordingCommDrv.h"
#include "RecordingDataWriter.h"
#include "cLocale.h"
#include "calibration/CQTofISTD.h"
#include "instance/CDataInstance.h"
#include "parameterBlock.h"
#include "spectrumModel.h"
#include "taskMemory.h"
#include "traceLibrary.h"

namespace {

constexpr double kBinNs = 0.5;
constexpr int32_t kPoints = 160000;

// A corrector that records its calls and answers scripted results; each
// EndCycle2 hands out calculators whose A is the call's number.
struct Script {
    std::vector<std::string> calls;
    std::vector<int32_t> results{kReferenceMassesAll};
    int32_t endCycles = 0;
};
Script* g_script = nullptr;

class ScriptedCorrector : public ComObjectRoot, public IISTD {
  public:
    using Interfaces = ComInterfaces<ComInterface<IISTD>>;
    HRESULT BeginCycle() override { return log("BeginCycle"); }
    HRESULT Initialize(IQvlTskMTCalc*, IQvlTskMTCalc*, int32_t pc, int32_t nc, const double*,
                       const double*, int32_t w, int32_t t, int32_t c, int32_t, double) override {
        return log("Initialize(" + std::to_string(pc) + "," + std::to_string(nc) + "," +
                   std::to_string(w) + "," + std::to_string(t) + "," + std::to_string(c) + ")");
    }
    HRESULT EndCycle() override { return E_NOTIMPL; }
    HRESULT AppendSpectrum(const int32_t* samples, int32_t count, int32_t first) override {
        return log("AppendSpectrum(" + std::string(samples ? "data" : "null") + "," +
                   std::to_string(count) + "," + std::to_string(first) + ")");
    }
    HRESULT BeginPeriod(int32_t n, const int32_t* polarities) override {
        std::string text = "BeginPeriod(" + std::to_string(n);
        for (int32_t i = 0; i < n; ++i)
            text += "," + std::to_string(polarities[i]);
        return log(text + ")");
    }
    HRESULT EndPeriod() override { return E_NOTIMPL; }
    HRESULT EndCycle2(int32_t* count, IUnknown*** calcs, int32_t** results) override {
        log("EndCycle2");
        const int32_t call = ++g_script->endCycles;
        const auto n = g_script->results.size();
        *count = static_cast<int32_t>(n);
        *calcs = static_cast<IUnknown**>(CoTaskMemAlloc(n * sizeof(IUnknown*)));
        *results = static_cast<int32_t*>(CoTaskMemAlloc(n * sizeof(int32_t)));
        for (size_t i = 0; i < n; ++i) {
            (*results)[i] = g_script->results[i];
            (*calcs)[i] = nullptr;
            if (g_script->results[i] == kReferenceMassesNone)
                continue;
            ComPtr<CQvlTskMTCalc> calc = makeComObject<CQvlTskMTCalc>();
            MassTimeCoefficients c = defaultMassTimeCoefficients();
            c.values[0] = call + 0.1 * static_cast<double>(i); // which call, which polarity
            calc->PutCoefficients(c);
            calc->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&(*calcs)[i]));
        }
        return S_OK;
    }

  private:
    HRESULT log(const std::string& text) {
        if (g_script)
            g_script->calls.push_back(text);
        return S_OK;
    }
};

// The recording writer, keeping the written pairs at full precision.
struct WrittenPair {
    int32_t scanId;
    double a, b;
};
class PairKeepingWriter : public RecordingDataWriter {
  public:
    PairKeepingWriter(std::shared_ptr<CallRecord> record, std::vector<WrittenPair>* pairs)
        : RecordingDataWriter(std::move(record)), pairs_(pairs) {}
    HRESULT WriteIRMCoefficients(int32_t scanId, int32_t polarity, double a, double b) override {
        pairs_->push_back({scanId, a, b});
        return RecordingDataWriter::WriteIRMCoefficients(scanId, polarity, a, b);
    }

  private:
    std::vector<WrittenPair>* pairs_;
};

struct Report {
    int32_t severity, id;
    std::string text;
    int32_t source;
};

class ReferenceMassCorrection : public ::testing::Test {
  protected:
    ReferenceMassCorrection() {
        method = makeComObject<CFakeMethodObject>();
        set("RefMasses", 1);
        set("ScansToAvg", 1);
        set("PeakDetWin", 100);
        set("PeakDetThrsld", 2000);
        MassTimeParameters p;
        for (IQvlTskMTCalc* calc : {table.Calculator(0), table.Calculator(1)}) {
            calc->GetCalibrationParameters(&p);
            p.BinWidth = kBinNs;
            calc->PutCalibrationParameters(p);
        }
    }
    void set(const std::string& name, double value, int32_t ts = 0, int32_t ss = 0) {
        ASSERT_EQ(method->put_SetpointValue(method->indexOf(name), ts, ss, Variant(value)), S_OK)
            << name;
    }
    // Rows of (enabled, m/z) for one polarity.
    void referenceMasses(int32_t polarity, const std::vector<std::pair<int, double>>& rows) {
        SafeArray a(VT_R8, {{static_cast<uint32_t>(rows.size()), 0}, {2, 0}});
        for (size_t r = 0; r < rows.size(); ++r) {
            const int32_t at0[2] = {static_cast<int32_t>(r), 0},
                          at1[2] = {static_cast<int32_t>(r), 1};
            a.putElement(at0, Variant(static_cast<double>(rows[r].first)));
            a.putElement(at1, Variant(rows[r].second));
        }
        ASSERT_EQ(method->PutReferenceMasses(polarity, Variant(std::move(a))), S_OK);
    }
    void experiments(const std::vector<int>& polarities) {
        for (size_t i = 1; i < polarities.size(); ++i)
            ASSERT_EQ(method->AppendScanSegment(0), S_OK);
        for (size_t i = 0; i < polarities.size(); ++i)
            set("Polarity", polarities[i], 0, static_cast<int32_t>(i));
    }
    std::unique_ptr<CQTofISTD> make() {
        auto istd = std::make_unique<CQTofISTD>(
            method.get(), &messageCatalogue(),
            [this](int32_t severity, int32_t id, const std::string& text, int32_t source) {
                reports.push_back({severity, id, text, source});
            });
        istd->SetWriterFactory(
            [this] { return std::make_unique<PairKeepingWriter>(writes, &pairs); });
        return istd;
    }
    HRESULT open(CQTofISTD& istd, IQTofCommDrv* commDrv = nullptr) {
        return istd.OpenDataFiles(method.get(), method.get(), commDrv, nullptr, &table,
                                  Bstr("G6530A"), Bstr("US1"), 1, 0.0, Bstr("5.000"),
                                  Bstr("5.00.02"));
    }
    size_t reportsOf(int32_t id) const {
        size_t n = 0;
        for (const Report& r : reports)
            n += r.id == id;
        return n;
    }
    // One spectrum of experiment e at time stamp t seconds.
    HRESULT append(CQTofISTD& istd, int32_t e, float t, const std::vector<int32_t>& samples,
                   int32_t msLevel = 1, int32_t polarity = 0, float parent = 0.0f) {
        std::vector<uint32_t> sp(e_max_num_setpoints), rb(e_max_num_setpoints);
        sp[48] = floatToWord(t);
        sp[43] = floatToWord(parent);
        sp[65 + e] = polarity ? floatToWord(1.0f) : 0;
        sp[361] = 0;
        sp[369] = static_cast<uint32_t>(samples.size());
        ISTDSpectrum s;
        s.setpoints = method.get();
        s.commDrv = commDrv;
        s.timeSegment = 0;
        s.experiment = e;
        s.data = samples.empty() ? nullptr : samples.data();
        s.points = static_cast<int32_t>(samples.size());
        s.msLevel = msLevel;
        s.blocks = {sp.data(), rb.data()};
        s.timeMs = t * 1000.0;
        s.notice = notice;
        return istd.AppendSpectrum(s);
    }
    std::vector<std::string> irmWrites() const {
        std::vector<std::string> out;
        for (const std::string& c : writes->calls())
            if (c.rfind("WriteIRMCoefficients", 0) == 0)
                out.push_back(c);
        return out;
    }

    ComPtr<CFakeMethodObject> method;
    CTimeToMassTable table;
    std::shared_ptr<CallRecord> writes = std::make_shared<CallRecord>();
    std::vector<Report> reports;
    std::vector<WrittenPair> pairs;
    int32_t notice[3] = {0, -1, -1};
    IQTofCommDrv* commDrv = nullptr; // the spectra's driver, none by default
};

// A recording driver whose link is up unless a test takes it down.
class ConnectedCommDrv : public RecordingCommDrv {
  public:
    int32_t IsConnected() const override { return connected ? 1 : 0; }
    bool connected = true;
};

class ScriptedCorrection : public ReferenceMassCorrection {
  protected:
    ScriptedCorrection()
        : registration(scopedRegistration<ScriptedCorrector>(
              ClassInfo{CLSID_ReferenceMassCorrector, "", "", "scripted", "Both"})) {
        g_script = &script;
    }
    ~ScriptedCorrection() override { g_script = nullptr; }
    Script script;
    ScopedClassRegistration registration;
};

TEST_F(ScriptedCorrection, ScansToAvgMustBeOddAndAtLeastOne) {
    referenceMasses(0, {{1, 500.0}});
    struct Case {
        double scans;
        HRESULT hr;
        int32_t halfWindow;
    } cases[] = {{4, E_UNEXPECTED, 0}, {-1, E_UNEXPECTED, 0}, {0, E_UNEXPECTED, 0},
                 {1, S_OK, 1},         {3, S_OK, 2},          {5, S_OK, 3}};
    for (const Case& c : cases) {
        reports.clear();
        set("ScansToAvg", c.scans);
        auto istd = make();
        EXPECT_EQ(open(*istd), c.hr) << c.scans;
        EXPECT_EQ(istd->DataFilesOpen(), c.hr == S_OK) << c.scans;
        EXPECT_EQ(reportsOf(8378), c.hr == S_OK ? 0u : 1u) << c.scans;
        if (c.hr == S_OK) {
            EXPECT_EQ(istd->HalfWindow(), c.halfWindow);
        }
    }
}

TEST_F(ScriptedCorrection, DisabledReferenceRowsLeaveTheCorrectionOff) {
    referenceMasses(0, {{0, 500.0}, {0, 922.0}});
    referenceMasses(1, {{0, 600.0}});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    EXPECT_FALSE(istd->CorrectionActive());
    EXPECT_TRUE(script.calls.empty()) << "no corrector was created";
}

TEST_F(ScriptedCorrection, TheEngineTakesCorrectedCalibrationsOnlyWhileTheCorrectionRuns) {
    struct Case {
        int enabled;
        double scansToAvg;
        const char* forwarding;
    } cases[] = {{1, 1, "SetDDECalibrationEnabled(1)"},
                 {0, 1, "SetDDECalibrationEnabled(0)"},
                 {1, 4, "SetDDECalibrationEnabled(0)"}}; // a failed set-up forwards nothing
    for (const Case& c : cases) {
        referenceMasses(0, {{c.enabled, 500.0}});
        set("ScansToAvg", c.scansToAvg);
        RecordingCommDrv link;
        auto istd = make();
        open(*istd, &link);
        EXPECT_EQ(link.calls(), std::vector<std::string>{c.forwarding}) << c.enabled;
    }
}

TEST_F(ScriptedCorrection, OnlyEnabledRowsReachTheCorrector) {
    referenceMasses(0, {{1, 500.0}, {0, 700.0}, {1, 922.0}});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    ASSERT_FALSE(script.calls.empty());
    EXPECT_EQ(script.calls[0], "Initialize(2,0,100,2000,1)");
    EXPECT_TRUE(istd->CorrectionActive());
}

TEST_F(ScriptedCorrection, FlushesWaitForTheWindowThenFollowEveryCycle) {
    // Five cycles averaged, three experiments: nothing until the fifth cycle
    // ends, then the first three cycles, then one cycle per ended cycle.
    set("ScansToAvg", 5);
    referenceMasses(0, {{1, 500.0}});
    experiments({0, 0, 0});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    const std::vector<int32_t> profile(100, 1);
    const size_t expected[] = {0, 0, 0, 0, 9, 12, 15};
    for (int cycle = 0; cycle < 7; ++cycle) {
        for (int e = 0; e < 3; ++e)
            ASSERT_EQ(append(*istd, e, static_cast<float>(cycle * 3 + e + 1), profile), S_OK);
        EXPECT_EQ(irmWrites().size(), expected[cycle]) << "after cycle " << cycle + 1;
    }
    // A profile of the corrector starts after its first 20 samples.
    EXPECT_EQ(script.calls[1], "BeginPeriod(3,0,0,0)");
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "AppendSpectrum(data,60,20)"),
              script.calls.end());
}

TEST_F(ScriptedCorrection, ShortRangesAndExperimentsBeyondThePeriodReachNoCorrector) {
    referenceMasses(0, {{1, 500.0}});
    experiments({0, 0});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    ASSERT_EQ(append(*istd, 0, 1.0f, std::vector<int32_t>(40, 1)), S_OK);
    EXPECT_EQ(script.calls.back(), "BeginCycle") << "40 samples leave none for the corrector";
    const size_t before = script.calls.size();
    ASSERT_EQ(append(*istd, 2, 2.0f, std::vector<int32_t>(100, 1)), S_OK);
    EXPECT_EQ(reportsOf(8590), 1u);
    EXPECT_EQ(script.calls.size(), before);
    EXPECT_EQ(istd->NextExperiment(), 1);
}

TEST_F(ScriptedCorrection, MissedExperimentsGetTheirOwnIdsAndEmptySpectra) {
    referenceMasses(0, {{1, 500.0}});
    set("StorageMode", 1);
    experiments({0, 0, 0});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    const size_t before = script.calls.size();
    ASSERT_EQ(append(*istd, 2, 12.5f, std::vector<int32_t>(100, 1)), S_OK);
    const std::vector<std::string> calls(script.calls.begin() + static_cast<long>(before),
                                         script.calls.end());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AppendSpectrum(null,0,0)"), 2);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "AppendSpectrum(data,60,20)"), calls.end());
    EXPECT_EQ(istd->AtomProperties().Count(), 3);
    EXPECT_EQ(istd->NextExperiment(), 0);
    const std::vector<std::string> scans = writes->calls();
    EXPECT_NE(std::find(scans.begin(), scans.end(), "WriteProfileData(12508,0,0.5,79)"),
              scans.end());
}

TEST_F(ScriptedCorrection, AProfileRangeBeyondTheSamplesReachesTheCorrectorBounded) {
    referenceMasses(0, {{1, 500.0}});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    std::vector<uint32_t> sp(e_max_num_setpoints), rb(e_max_num_setpoints);
    const std::vector<int32_t> samples(1000, 1);
    sp[48] = floatToWord(1.0f);
    sp[361] = 100;
    sp[369] = 50000; // far beyond the 1000 samples held
    ISTDSpectrum s;
    s.setpoints = method.get();
    s.data = samples.data();
    s.points = 1000;
    s.blocks = {sp.data(), rb.data()};
    s.notice = notice;
    ASSERT_EQ(istd->AppendSpectrum(s), S_OK);
    EXPECT_NE(std::find(script.calls.begin(), script.calls.end(), "AppendSpectrum(data,960,120)"),
              script.calls.end());
}

TEST_F(ScriptedCorrection, EachPolarityTakesItsOwnCorrection) {
    referenceMasses(0, {{1, 500.0}});
    referenceMasses(1, {{1, 600.0}});
    experiments({0, 1});
    script.results = {kReferenceMassesAll, kReferenceMassesAll};
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    const std::vector<int32_t> profile(100, 1);
    ASSERT_EQ(append(*istd, 0, 1.0f, profile, 1, 0), S_OK);
    ASSERT_EQ(append(*istd, 1, 2.0f, profile, 1, 1), S_OK);
    // The positive scan takes the first calculator, the negative one the second,
    // and each correction lands in its own polarity's calibration.
    EXPECT_EQ(irmWrites(), (std::vector<std::string>{"WriteIRMCoefficients(1008,0,1,120)",
                                                     "WriteIRMCoefficients(2008,1,1.1,120)"}));
    MassTimeCalibration positive, negative;
    istd->GetCoefficients(0, &positive);
    istd->GetCoefficients(1, &negative);
    EXPECT_EQ(positive.coefficients[0], 1.0);
    EXPECT_EQ(negative.coefficients[0], 1.1);
}

TEST_F(ScriptedCorrection, EveryMS1CorrectionIsOfferedToTheEngineWithItsPolaritysPair) {
    referenceMasses(0, {{1, 500.0}});
    referenceMasses(1, {{1, 600.0}});
    experiments({0, 1});
    script.results = {kReferenceMassesAll, kReferenceMassesAll};
    ConnectedCommDrv comm;
    commDrv = &comm;
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    const std::vector<int32_t> profile(100, 1);
    ASSERT_EQ(append(*istd, 0, 1.0f, profile, 1, 0), S_OK);
    ASSERT_EQ(append(*istd, 1, 2.0f, profile, 1, 1), S_OK);
    MassTimeCalibration positive, negative;
    istd->GetCoefficients(0, &positive);
    istd->GetCoefficients(1, &negative);
    // The driver decides whether the engine takes it (forwarding, a changed pair).
    const auto offered = [](const MassTimeCalibration& c) {
        return cFormat("PutNewCoefficientsToDDE(%.10g,%.10g,%d,1)", c.coefficients[0],
                       c.coefficients[1], c.PolyTermPowerUseFlag);
    };
    EXPECT_EQ(comm.calls(), (std::vector<std::string>{offered(positive), offered(negative)}));
    EXPECT_EQ(comm.calls().front().rfind("PutNewCoefficientsToDDE(1,120,", 0), 0u);
}

TEST_F(ReferenceMassCorrection, ANewCalibrationPausesAndUpdatesTheRunningEngine) {
    MassTimeCalibration c;
    c.NumCalCoeffs = 3;
    c.coefficients = {0.5, 1500.0, 2.0, 3.0, 0, 0, 0, 0};
    c.PolyTermPowerUseFlag = 0b11;
    const std::string sent = "SendCalibrationToDDE(0.5,1500,3)";
    struct Case {
        const char* what;
        int32_t view;
        double msmsMode;
        bool connected;
        HRESULT sendResult;
        std::vector<std::string> calls;
        HRESULT result;
        size_t reports8515;
    } cases[] = {
        {"acquisition, data-dependent, link up", 0, 1, true, S_OK, {sent}, S_OK, 0},
        {"tune view", 1, 1, true, S_OK, {}, S_OK, 0},
        {"no data-dependent mode", 0, 0, true, S_OK, {}, S_OK, 0},
        {"link down", 0, 2, false, S_OK, {}, S_OK, 0},
        {"the update fails", 0, 1, true, E_UNEXPECTED, {sent}, E_UNEXPECTED, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        reports.clear();
        set("MSMSMode", k.msmsMode);
        ConnectedCommDrv comm;
        comm.connected = k.connected;
        comm.setResult("SendCalibrationToDDE", k.sendResult);
        auto istd = make();
        EXPECT_EQ(istd->UpdateCoefficients(method.get(), &comm, k.view, 1, c), k.result);
        EXPECT_EQ(comm.calls(), k.calls);
        EXPECT_EQ(reportsOf(8515), k.reports8515);
        MassTimeCalibration kept;
        istd->GetCoefficients(1, &kept);
        EXPECT_EQ(kept.coefficients, c.coefficients); // stored in any case
    }
}

TEST_F(ScriptedCorrection, RunResultFollowsTheListResults) {
    referenceMasses(0, {{1, 500.0}});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    const std::vector<int32_t> profile(100, 1);
    const int32_t lists[] = {2, 1, 0, 2};
    const int32_t runs[] = {2, 1, 0, 0};
    for (int k = 0; k < 4; ++k) {
        script.results = {lists[k]};
        notice[0] = 0;
        ASSERT_EQ(append(*istd, 0, static_cast<float>(k + 1), profile), S_OK);
        EXPECT_EQ(notice[1], lists[k]);
        EXPECT_EQ(notice[2], runs[k]) << "after list result " << lists[k];
        EXPECT_EQ(notice[0], 1);
    }
}

TEST_F(ScriptedCorrection, MSMSScansTakeTheirParentsPairOrReportTheLostParent) {
    referenceMasses(0, {{1, 500.0}});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    const std::vector<int32_t> profile(100, 1);
    ASSERT_EQ(append(*istd, 0, 1.0f, profile), S_OK);
    ASSERT_EQ(append(*istd, 0, 2.0f, profile, 2, 0, 1.0f), S_OK); // parent 1008
    ASSERT_EQ(append(*istd, 0, 3.0f, profile, 2, 0, 9.0f), S_OK); // parent 9008: gone
    ASSERT_EQ(istd->ClosePeriods(0, notice), S_OK);
    const auto written = irmWrites();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], "WriteIRMCoefficients(2008,0,1,120)");
    ASSERT_EQ(reportsOf(0), 1u);
    EXPECT_NE(reports.back().text.find("9008"), std::string::npos);
    EXPECT_NE(reports.back().text.find("3008"), std::string::npos);
}

TEST(CAtomProperties, UnflushedEntriesAreNeverOverwritten) {
    CAtomProperties ring(100);
    ring.Initailize();
    for (int32_t i = 0; i < 101; ++i) {
        AtomPropertyStruct e;
        e.ParentId = e.ChildId = i;
        ring.AppendAtomProperty(e, nullptr);
    }
    EXPECT_EQ(ring.Head(), 0);
    EXPECT_GE(ring.Capacity(), 101);
    EXPECT_EQ(ring.Unflushed(), 101);
    for (int32_t i = 0; i < 101; ++i) {
        AtomPropertyStruct e;
        ring.GetTailIRMSpectrum(&e, nullptr);
        EXPECT_EQ(e.ChildId, i);
        ring.UnmarkSpectrum();
    }
    double a = 0, t0 = 0;
    EXPECT_EQ(ring.GetParentCoefficients(100, &a, &t0), S_OK);
    EXPECT_EQ(ring.GetParentCoefficients(1000, &a, &t0), E_FAIL);
}

TEST(CAtomProperties, FlushedEntriesAreReused) {
    CAtomProperties ring(100);
    ring.Initailize();
    double a = 0, t0 = 0;
    EXPECT_EQ(ring.GetParentCoefficients(0, &a, &t0), E_FAIL) << "nothing flushed yet";
    for (int32_t i = 0; i < 100; ++i) {
        AtomPropertyStruct e;
        e.ChildId = i;
        ring.AppendAtomProperty(e, nullptr);
    }
    for (int32_t i = 0; i < 50; ++i)
        ring.UnmarkSpectrum();
    AtomPropertyStruct e;
    e.ChildId = 100;
    int32_t index = -1;
    ring.AppendAtomProperty(e, &index);
    EXPECT_EQ(ring.Capacity(), 100);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ring.Head(), 1);
}

TEST(CQTofISTDScanLevel, QTofMS1ExperimentsTakeTheirCachedEnergy) {
    ComPtr<CFakeMethodObject> method = makeComObject<CFakeMethodObject>();
    for (int i = 0; i < 4; ++i)
        method->AppendScanSegment(0);
    const double energies[] = {5, 20, 5, 7, 9};
    for (int32_t i = 0; i < 5; ++i)
        method->put_SetpointValue(method->indexOf("CollEnergy"), 0, i, Variant(energies[i]));
    CQTofISTD istd(method.get(), nullptr, nullptr);
    istd.UpdateNumberOfMaxExperiments(method.get(), 0);
    struct Case {
        int32_t type, msLevel, experiment;
        int32_t level, scanType;
        double ce;
    } cases[] = {{1, 1, 0, 1, 1, 5},      {1, 1, 1, 2, 512, 20}, {1, 1, 2, 1, 1, 5},
                 {1, 1, 3, 2, 512, 7},    {1, 1, 4, 1, 1, 0},    {0, 1, 1, 1, 1, 0},
                 {1, 2, 0, 2, 512, 33.33}};
    for (const Case& c : cases) {
        const ScanLevel level = istd.ScanLevelOf(c.type, c.msLevel, c.experiment, 33.334);
        EXPECT_EQ(level.msLevel, c.level) << c.type << "/" << c.experiment;
        EXPECT_EQ(level.scanType, c.scanType) << c.type << "/" << c.experiment;
        EXPECT_DOUBLE_EQ(level.collisionEnergy, c.ce) << c.type << "/" << c.experiment;
    }
}

// --- the real corrector on synthetic spectra

class SyntheticRun : public ReferenceMassCorrection {
  protected:
    static std::vector<int32_t> render(double driftPpm, uint64_t container) {
        SpectrumConfig config;
        config.calibration.kNsPerSqrtMz *= 1.0 + driftPpm * 0.5e-6;
        config.noise = 0;
        config.countsPerIon = 0;
        SpectrumModel model(config);
        std::vector<uint32_t> raw(kPoints);
        model.render(raw.data(), 0, kPoints, kBinNs, 100, container, false);
        return {raw.begin(), raw.end()};
    }
    // The tallest calibrant peak between two m/z.
    static double ion(double low, double high) {
        SpectrumModel model{SpectrumConfig{}};
        SpectrumModel::Peak best{};
        for (const auto& p : model.peaks())
            if (p.mz > low && p.mz < high && p.height > best.height)
                best = p;
        return best.mz;
    }
    // The m/z that a written pair gives the ion's flight time under a drift.
    static double corrected(const WrittenPair& pair, double mz, double driftPpm) {
        MassCalibration drifted;
        drifted.kNsPerSqrtMz *= 1.0 + driftPpm * 0.5e-6;
        const double root = pair.a * (drifted.flightTimeNs(mz) - pair.b);
        return root * root;
    }
};

TEST_F(SyntheticRun, EachCycleIsCorrectedFromTheCyclesAroundIt) {
    set("ScansToAvg", 3);
    const double low = ion(200, 260), high = ion(1700, 1750);
    referenceMasses(0, {{1, low}, {1, high}});
    auto istd = make();
    ASSERT_EQ(open(*istd), S_OK);
    const double drifts[] = {0, 10, 20, 30, 40, 50};
    for (int k = 0; k < 6; ++k)
        ASSERT_EQ(append(*istd, 0, static_cast<float>(k + 1), render(drifts[k], k)), S_OK);
    ASSERT_EQ(pairs.size(), 5u);
    // Cycle k (from the second) is written with the fit of cycles k - 1 to k + 1,
    // whose mean drift is cycle k's own: its ions read true. A window one cycle
    // off would leave them 10 ppm out.
    for (int k = 1; k < 5; ++k) {
        EXPECT_EQ(pairs[k].scanId, (k + 1) * 1000 + 8);
        for (const double reference : {low, high}) {
            const double mz = corrected(pairs[k], reference, drifts[k]);
            EXPECT_NEAR((mz - reference) / reference * 1e6, 0.0, 1.0) << "cycle " << k + 1;
        }
    }
}

TEST_F(SyntheticRun, AThresholdAboveEveryIonKeepsTheRecordedCalibration) {
    set("PeakDetThrsld", 1e9);
    referenceMasses(0, {{1, ion(200, 260)}, {1, ion(1700, 1750)}});
    auto istd = make();
    MassTimeCalibration recorded;
    recorded.NumCalCoeffs = 2;
    recorded.coefficients[0] = kDefaultMassTimeA;
    recorded.coefficients[1] = kDefaultMassTimeB;
    ASSERT_EQ(istd->UpdateCoefficients(method.get(), nullptr, 0, 0, recorded), S_OK);
    ASSERT_EQ(open(*istd), S_OK);
    TraceCapture capture("all");
    ASSERT_EQ(append(*istd, 0, 1.0f, render(20, 0)), S_OK);
    EXPECT_EQ(irmWrites(),
              std::vector<std::string>{"WriteIRMCoefficients(1008,0,0.000689655,120)"});
    bool logged = false;
    for (const std::string& line : capture.records())
        logged |= line.find("Using default calibration as IRM could not be computed") !=
                  std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(notice[1], kReferenceMassesNone);
}

} // namespace
