// The shipped example methods (see exampleMethods.h).
#include "exampleMethods.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <system_error>

#include "QvlMSParameterInterfaces.h"
#include "methodEditorSession.h"
#include "safeArray.h"

namespace {

namespace fs = std::filesystem;

// Sodium formate clusters Na(HCOONa)n+, n = 7 and 13.
constexpr double kLowTargetMz = 498.9012;
constexpr double kHighTargetMz = 906.8257;

constexpr int16_t kModeMS = 0;
constexpr int16_t kModeTargeted = 1;
constexpr int16_t kModeAuto = 2;
constexpr int16_t kStopAtStopTime = 0;
constexpr int16_t kNoStopTime = 1;
constexpr int16_t kStorageCentroid = 2;
constexpr int16_t kPositive = 0;
constexpr int16_t kLowMassRange = 0;      // transients to 1700 m/z
constexpr int16_t kStandardMassRange = 1; // transients to 3200 m/z
constexpr int16_t kSampling4GHz = 3;
constexpr double kSpectraPerSecond = 4.0;
// The firmware's shortest transient at 1 GHz is 70,000 points (70 us), more
// than the low mass range needs: 3,500 of them take 0.245 s.
constexpr double kTransients = 3500.0;
// The editor's cap for every scan kind.
constexpr double kTopRate = 50.0;
// At 4 GHz the driver asks 328,608 points for a transient to 3200 m/z on the
// mass axis of a fresh installation (120 ns + 1450 ns per square root of
// m/z), 82.2 us: 243 of them take 20.0 ms.
constexpr double kTopRateTransients = 243.0;
constexpr int16_t kCollisionEnergyFormula = 2;
constexpr int16_t kSelected = -1; // a table row switched on
constexpr int16_t kNarrowIsolation = 2;
constexpr int16_t kUnbiasedIsotopes = 2; // no composition assumed

template <class T>
Variant array(VARTYPE vt, std::initializer_list<T> values) {
    SafeArray out = SafeArray::vector(vt, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), out.data<T>().begin());
    return Variant(std::move(out));
}

// Puts values by name into time segment 0 of a method object; the first
// failure is kept.
class MethodValues {
  public:
    explicit MethodValues(const ComPtr<IQvlMSSp>& method) {
        ComPtr<IUnknown> object(static_cast<IUnknown*>(method.get()));
        object.queryInterface(setpoints_);
        object.queryInterface(dde_);
        if (!setpoints_ || !dde_)
            failure_ = "the method object answers no setpoints";
    }
    MethodValues& setpoint(const char* name, const Variant& value) {
        int32_t index = -1;
        if (failure_.empty() && (FAILED(setpoints_->SetpointIndex(Bstr(name), &index)) ||
                                 FAILED(setpoints_->put_SetpointValue(index, 0, 0, value))))
            failure_ = std::string("the setpoint ") + name + " was refused";
        return *this;
    }
    MethodValues& dde(const char* name, const Variant& value) {
        int32_t index = -1;
        if (failure_.empty() && (FAILED(dde_->DDESetpointIndex(Bstr(name), &index)) ||
                                 FAILED(dde_->put_DDEValues(0, index, value))))
            failure_ = std::string("the data-dependent value ") + name + " was refused";
        return *this;
    }
    const std::string& failure() const { return failure_; }

  private:
    ComPtr<IQvlMSSetpoints> setpoints_;
    ComPtr<IQvlMSDataDependentExperiments> dde_;
    std::string failure_;
};

// What every example holds: positive ions, the low mass range (100 to
// 1700 m/z), four spectra a second (3,500 transients of 70 us), centroid
// data, a stop time of a minute.
void common(MethodValues& m, int16_t mode) {
    m.setpoint("MSMSMode", Variant(mode))
        .setpoint("Polarity", Variant(kPositive))
        .setpoint("enumLenOfTrans", Variant(kLowMassRange))
        .setpoint("AcquisitionRateMS", Variant(kSpectraPerSecond))
        .setpoint("AcquisitionRateMSMS", Variant(kSpectraPerSecond))
        .setpoint("numTrans", Variant(kTransients))
        .setpoint("numTransSurvey", Variant(kTransients))
        .setpoint("numTransTarget", Variant(kTransients))
        .setpoint("StopMode", Variant(kStopAtStopTime))
        .setpoint("StopTime", Variant(1.0))
        .setpoint("StorageMode", Variant(kStorageCentroid));
    m.dde("numTransIon", Variant(kTransients)).dde("numTransTargetIon", Variant(kTransients));
}

void survey(MethodValues& m) {
    common(m, kModeMS);
}

// MS at the instrument's top rate: positive ions, the standard mass range
// (100 to 3200 m/z) at 4 GHz, 50 spectra a second, centroid data, no stop
// time (the run goes on until it is stopped).
void topRate(MethodValues& m) {
    m.setpoint("MSMSMode", Variant(kModeMS))
        .setpoint("Polarity", Variant(kPositive))
        .setpoint("enumLenOfTrans", Variant(kStandardMassRange))
        .setpoint("SaveDelta", Variant(kSampling4GHz))
        .setpoint("AcquisitionRateMS", Variant(kTopRate))
        .setpoint("numTrans4GHz", Variant(kTopRateTransients))
        .setpoint("StopMode", Variant(kNoStopTime))
        .setpoint("StorageMode", Variant(kStorageCentroid));
}

void automatic(MethodValues& m) {
    common(m, kModeAuto);
    m.dde("numAbuns", Variant(int32_t{3}))
        .dde("DDECollEngEnable", Variant(kCollisionEnergyFormula))
        .dde("CollEngSlope", Variant(2.0))
        .dde("CollEngOffset", Variant(5.0))
        .dde("ActiveExclusionEnabled", Variant::fromBool(true))
        .dde("ExcludedAfter", Variant(int32_t{1}))
        .dde("ReleaseAfter", Variant(0.5))
        // Charges 1 to 5 in that order of preference: a table left empty
        // considers no charge state, and the engine then picks nothing.
        .dde("AutoPrefState", array<int16_t>(VT_I2, {0, 1, 2, 3, 4}))
        // The calibrant is no peptide: its clusters' isotope heights fit no
        // peptide's, and under that model the engine starts each cluster at
        // its second isotope and leaves the monoisotopic peak uncharged.
        .dde("IsotopeModel", Variant(kUnbiasedIsotopes));
}

void targeted(MethodValues& m) {
    common(m, kModeTargeted);
    m.dde("TargetPrecursors", Variant(int32_t{2}))
        .dde("TargetMass", array<double>(VT_R8, {kLowTargetMz, kHighTargetMz}))
        .dde("TargetOn", array<int16_t>(VT_I2, {kSelected, kSelected}))
        .dde("TargetCharge", array<int32_t>(VT_I4, {1, 1}))
        .dde("TargetTableIsoWidth", array<int16_t>(VT_I2, {kNarrowIsolation, kNarrowIsolation}))
        .dde("TargetRetTime", array<double>(VT_R8, {0.1, 0.3}))
        .dde("TargetDeltaRetTime", array<double>(VT_R8, {0.2, 0.2}))
        .dde("TargetCollEng", array<double>(VT_R8, {20.0, 30.0}))
        // No acquisition time of their own (-1, the editor's empty cell):
        // both take the MS/MS scan's.
        .dde("TargetScanRate", array<double>(VT_R8, {-1.0, -1.0}));
}

struct Example {
    const char* file;
    void (*fill)(MethodValues&);
};

constexpr Example kExamples[] = {
    {"ms-survey.m", survey},
    {"auto-msms.m", automatic},
    {"targeted-msms.m", targeted},
    {"ms-top-rate.m", topRate},
};

} // namespace

ExampleMethodTargets exampleMethodTargets() {
    return {kLowTargetMz, kHighTargetMz};
}

std::vector<std::string> exampleMethodNames() {
    std::vector<std::string> names;
    for (const Example& e : kExamples)
        names.emplace_back(e.file);
    return names;
}

bool writeExampleMethods(MethodEditorSession& session, const std::string& folder,
                         std::string* error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        *error = "cannot make " + folder + ": " + ec.message();
        return false;
    }
    for (const Example& e : kExamples) {
        const fs::path target = fs::path(folder) / e.file;
        // The values go into a method object of their own, which the editor
        // opens from a scratch file and saves where the example belongs.
        const fs::path scratch = fs::path(folder) / (std::string(".") + e.file + ".new");
        {
            ComPtr<IQvlMSSp> method = newMethodObject();
            if (!method) {
                *error = "no method object";
                return false;
            }
            MethodValues values(method);
            e.fill(values);
            if (!values.failure().empty()) {
                *error = std::string(e.file) + ": " + values.failure();
                return false;
            }
            if (FAILED(method->SaveMethod(Bstr(scratch.string())))) {
                *error = "cannot write " + scratch.string();
                return false;
            }
        }
        const bool saved = session.open(scratch.string()) && session.save(target.string());
        fs::remove(scratch, ec);
        if (!saved) {
            *error = std::string(e.file) + ": " + session.lastError();
            return false;
        }
    }
    return session.newMethod();
}
