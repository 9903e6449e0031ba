// Calibrant peak information of SpectrumParser (see SpectrumParser.h): the
// validity check of a calibrant spectrum and the peak records and lists of
// the calibrant masses in one spectrum of the tune polarity. A measurement
// sets eScint to 0 while it runs and puts the remembered value back when it
// ends, also (as far as the driver lets it) when it fails.
#include "spectra/SpectrumParser.h"

#include <cstring>

#include "shell/variantArrays.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

using namespace SetpointIndexes;

constexpr double kPeakSearchBaseline = 4;
constexpr int kValidCalibrantCount = 4;
constexpr int kSpectraTried = 3;
constexpr const char* kVerifyName = "VerifyInstrumentIsShowingValidCalibrantSpectrum";

void putRecord(SafeArray& info, int32_t unit, int32_t mass, const PeakAttribs& record) {
    const int32_t at[] = {unit, mass};
    size_t position = 0;
    if (FAILED(info.linearIndex(at, &position)))
        throw subscriptOutOfRange();
    std::memcpy(info.data<RecordElement>()[position].bytes.data(), &record, sizeof record);
}

std::string errorLine(const VbError& e, const char* member) {
    return "Error[" + std::to_string(e.number()) + "] in " + member + "(): " + e.description();
}

} // namespace

PeakAttribs SpectrumParser::peakInfoRecord(const Variant& peakInfo, int32_t unit, int32_t mass) {
    const SafeArray& info = arrayIn(peakInfo);
    const int32_t at[] = {unit, mass};
    size_t position = 0;
    if (info.elementType() != VT_RECORD || info.recordSize() != sizeof(PeakAttribs) ||
        FAILED(info.linearIndex(at, &position)))
        throw subscriptOutOfRange();
    PeakAttribs record{};
    std::memcpy(&record, info.data<RecordElement>()[position].bytes.data(), sizeof record);
    return record;
}

// ---- steps the measuring members share ---------------------------------

void SpectrumParser::refreshDriverInterfaces() {
    ComPtr<IBrolDataAccess> driver;
    vbCheck(globals_->GetIBrolDataAccessPointer(driver.put()));
    pMSControl_ = driver ? driver.as<IMSControl>() : nullptr;
    pDataAccess_ = pMSControl_ ? pMSControl_.as<IBrolDataAccess>() : nullptr;
}

void SpectrumParser::putTuneSetpointValue(int32_t index, const Variant& value) {
    int32_t timeSegment = 0;
    int32_t scanSegment = 0;
    vbCheck(tuneGlobals_->get_CurrentTimeSegment(&timeSegment));
    vbCheck(tuneGlobals_->get_CurrentScanSegment(&scanSegment));
    vbCheck(setpoints().put_SetpointValue(index, timeSegment, scanSegment, value));
}

// The caller's masses (positions below its lower bound stay 0), or the
// default list of the tune source and polarity.
std::vector<double> SpectrumParser::calibrantMassList(const Variant& varCalibrantMasses) {
    if (varCalibrantMasses.isEmpty() || varCalibrantMasses.vt() == VT_ERROR) {
        const int32_t source = checked(CLng(tuneSetpointValue(eTuneSprayChamType)));
        Bstr text;
        vbCheck(globals_->GetFullSourceTypeStringFromEnum(source, &text));
        return tuneGlobals_->getDefaultMassList(
            tuneGlobals_->getMassListTypeFromSourceTypeString(text.str()),
            tuneGlobals_->getPolarityStr());
    }
    const SafeArray& given = arrayIn(varCalibrantMasses);
    const int32_t lower = lowerBoundOf(given, 1);
    const int32_t upper = upperBoundOf(given, 1);
    std::vector<double> masses(upper < 0 ? 0 : static_cast<size_t>(upper) + 1, 0.0);
    for (int32_t i = lower; i <= upper; ++i)
        if (i >= 0)
            masses[static_cast<size_t>(i)] = elementAsDouble(given, {i});
    return masses;
}

double SpectrumParser::minimumAcceptableAbundance() {
    return tuneParams_->getAutotuneLimitValue("RampParams", "MinimumAcceptableAbundance");
}

double SpectrumParser::peakFindWindowPreference() {
    return tuneParams_->getAutotuneLimitValue("PeakHandling", "PeakFindWindowInPercentT");
}

// Waits for a spectrum of the tune polarity (-8 raised when none came) and
// builds the search windows of the masses in it.
SpectrumParser::CalibrantSpectrum
SpectrumParser::waitForCalibrantSpectrum(const std::vector<double>& masses, double window) {
    CalibrantSpectrum s;
    bool cancelled = false;
    const int32_t waited = WaitForSpectrumWithProperPolarityAndExperimentIndex(
        s.vMassData, s.vYData, s.vMetaDesc, s.vMetaData, s.dSpectrumStartTimeInNS, cancelled);
    if (waited != 0)
        throw bareVbError(waited);
    s.calculator = tunePolarityCalculator();
    calculateTimeIndex(s.vMassData, s.calculator.get(), masses, 0.0, static_cast<float>(window));
    return s;
}

void SpectrumParser::logPeakHeight(const char* label, const char* indexName, int32_t i, double mass,
                                   const std::string& field, double height) {
    const bool low = height < minimumAcceptableAbundance();
    writeTuneLog(std::string("AUTOTUNE LOG: ") + (low ? "WARNING" : "INFO") + ": " + label +
                 ": right after FindPeakForMass()" + (low ? " " : ",  ") + indexName + "/mass[" +
                 std::to_string(i) + "/" + CStr(mass) + "], " + field + " = " + CStr(height));
}

namespace {

// Puts eScint back after a failed measurement that zeroed it; a failure of
// this write is traced and the measurement's own error goes on.
template <class Write>
void restoreScintAfterFailure(const TraceObj& trace, bool zeroed, Write&& write) {
    if (!zeroed)
        return;
    try {
        write();
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + std::to_string(e.number()) +
                       "] restoring the scintillator setpoint: " + e.description());
    }
}

} // namespace

// ---- the measuring members ---------------------------------------------

// The scintillator's value, remembered; a value other than 0 is set to 0 for
// the measurement (written without the settling wait).
Variant SpectrumParser::zeroScintillator(const TraceObj& trace, bool& zeroed) {
    Variant scint = tuneSetpointValue(eScint);
    if (checked(CDbl(scint)) != 0) {
        trace.TR_PRINT("Scint NOT TTI mode; setting scint=0");
        zeroed = true;
        putTuneSetpointValue(eScint, Variant(0.0));
    }
    return scint;
}

Variant SpectrumParser::getPeakInfoForCalibrantMasses(const Variant& varCalibrantMasses,
                                                      double& dPeakFindTimeWindow) {
    TraceObj trace;
    trace.TR_ENTRY(8, "GetPeakInfoForCalibrantMasses");
    Variant scint;
    bool zeroed = false;
    try {
        refreshDriverInterfaces();
        scint = zeroScintillator(trace, zeroed);
        const std::vector<double> masses = calibrantMassList(varCalibrantMasses);
        if (dPeakFindTimeWindow == kPeakFindWindowFromPreferences)
            dPeakFindTimeWindow = peakFindWindowPreference();
        trace.TR_PRINT("dPeakFindTimeWindow = " + CStr(dPeakFindTimeWindow));
        const CalibrantSpectrum s = waitForCalibrantSpectrum(masses, dPeakFindTimeWindow);
        const uint32_t count = static_cast<uint32_t>(masses.size());
        SafeArray info = SafeArray::records(sizeof(PeakAttribs), {{2, 0}, {count, 0}});
        for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
            PeakAttribs ns{};
            PeakAttribs amu{};
            double baseLine = kPeakSearchBaseline;
            const int32_t found = findPeakForMass(i, s.dSpectrumStartTimeInNS, s.vYData, ns, amu,
                                                  baseLine, s.calculator.get());
            putRecord(info, enumPeakInfoUnits::ns, i, ns);
            putRecord(info, enumPeakInfoUnits::amu, i, amu);
            writeTuneLog("AUTOTUNE LOG: STATUS: FindPeakForMass: FindPeakForMass() returned = " +
                         std::to_string(found));
            logPeakHeight("FindPeakForMass", "massIndex", i, masses[static_cast<size_t>(i)],
                          "peakInfoInNanoseconds.pkHeight", ns.pkHeight);
        }
        putTuneSetpointValue(eScint, scint);
        return Variant(std::move(info));
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e, "GetPeakInfoForCalibrantMasses"));
        restoreScintAfterFailure(trace, zeroed, [&] { putTuneSetpointValue(eScint, scint); });
        throw;
    }
}

Variant SpectrumParser::getPeakListsForCalibrantMasses(const Variant& varCalibrantMasses) {
    TraceObj trace;
    trace.TR_ENTRY(8, "GetPeakListsForCalibrantMasses");
    Variant scint;
    bool zeroed = false;
    try {
        refreshDriverInterfaces();
        scint = zeroScintillator(trace, zeroed);
        const std::vector<double> masses = calibrantMassList(varCalibrantMasses);
        const CalibrantSpectrum s = waitForCalibrantSpectrum(masses, peakFindWindowPreference());
        SafeArray lists = SafeArray::vector(VT_UNKNOWN, static_cast<uint32_t>(masses.size()));
        for (int32_t i = 0; i < static_cast<int32_t>(masses.size()); ++i) {
            ComPtr<IQvlTskPeakList> list;
            const int32_t found =
                findPeakListForMass(i, s.dSpectrumStartTimeInNS, s.vYData, list,
                                    kPeakSearchBaseline, s.calculator.get(), enumPeakInfoUnits::ns);
            writeTuneLog("AUTOTUNE LOG: STATUS: FindPeakForMass: FindPeakForMass() returned = " +
                         std::to_string(found));
            int32_t peaks = 0;
            if (list)
                vbCheck(list->get_PeakCount(&peaks));
            if (peaks == 0)
                continue;
            lists.data<ComPtr<IUnknown>>()[static_cast<size_t>(i)] = ComPtr<IUnknown>(list.get());
            PeakAttribs first{};
            vbCheck(list->GetPeakAttributeInfo(0, true, &first));
            logPeakHeight("FindPeakForMass", "massIdx", i, masses[static_cast<size_t>(i)],
                          "peakList.GetPeakAttributeInfo(0, True).pkHeight", first.pkHeight);
        }
        putTuneSetpointValue(eScint, scint);
        return Variant(std::move(lists));
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e, "GetPeakListsForCalibrantMasses"));
        restoreScintAfterFailure(trace, zeroed, [&] { putTuneSetpointValue(eScint, scint); });
        throw;
    }
}

Variant SpectrumParser::GetPeakAbForThisMass(double& mass) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetPeakAbForThisMass");
    double scint = 0.0;
    bool zeroed = false;
    const auto setScint = [&](double value) {
        tuneGlobals_->setMSSetpointValueByIdx(eScint, value, 0.0, 0.0f, true);
    };
    try {
        refreshDriverInterfaces();
        scint = checked(CDbl(tuneSetpointValue(eScint)));
        if (scint != 0) {
            trace.TR_PRINT("Scint NOT TTI mode; setting scint=0");
            zeroed = true;
            setScint(0.0);
        }
        const std::vector<double> masses{mass};
        const CalibrantSpectrum s = waitForCalibrantSpectrum(masses, peakFindWindowPreference());
        PeakAttribs ns{};
        PeakAttribs amu{};
        double baseLine = kPeakSearchBaseline;
        const int32_t found = findPeakForMass(0, s.dSpectrumStartTimeInNS, s.vYData, ns, amu,
                                              baseLine, s.calculator.get());
        writeTuneLog("AUTOTUNE LOG: STATUS: FindPeakForMass: FindPeakForMass() returned = " +
                     std::to_string(found));
        logPeakHeight("FindPeakForMass", "massIndex", 0, mass, "peakInfoInNanoseconds.pkHeight",
                      ns.pkHeight);
        if (checked(CDbl(tuneSetpointValue(eScint))) != scint)
            setScint(scint);
        return Variant(amu.pkHeight);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e, "GetPeakAbForThisMass"));
        restoreScintAfterFailure(trace, zeroed, [&] { setScint(scint); });
        throw;
    }
}

// ---- the validity check ------------------------------------------------

void SpectrumParser::verifyInstrumentIsShowingValidCalibrantSpectrum() {
    TraceObj trace;
    trace.TR_ENTRY(9, kVerifyName);
    try {
        if (tunePrefs_->getTunePreference(
                "TriggerError_VerifyInstrumentIsShowingValidCalibrantSpectrum", false) == "Yes")
            throw VbError(
                checked(CLng(tunePrefs_->getTunePreference("TriggerErrorin_TriggerErrorNumber"))),
                tunePrefs_->getTunePreference("TriggerErrorin_TriggerErrorString"), "");
        for (int k = 0; k < kSpectraTried; ++k) {
            double window = kPeakFindWindowFromPreferences;
            const Variant info = getPeakInfoForCalibrantMasses(Variant(), window);
            const int32_t last = upperBoundOf(arrayIn(info), 2);
            std::string peaks;
            double minimum = 0.0;
            int sufficient = 0;
            for (int32_t i = 0; i <= last; ++i) {
                const PeakAttribs ns = peakInfoRecord(info, enumPeakInfoUnits::ns, i);
                peaks += "[" + CStr(ns.pkCenter) + ", " + CStr(ns.pkHeight) + "], ";
                minimum = minimumAcceptableAbundance();
                if (ns.pkHeight > minimum)
                    ++sufficient;
            }
            if (peaks.size() >= 2)
                peaks.resize(peaks.size() - 2);
            writeTuneLog("STATUS: Verify Spectrum: MinimumAcceptableAbundance[" + CStr(minimum) +
                         "]; Got these peaks: [" + peaks + "]");
            trace.TR_PRINT("InstrumentIsShowingValidCalibrantSpectrum() resulted in " + peaks);
            trace.TR_PRINT("NumCalibrantMassesWithSufficientAbundances = " +
                           std::to_string(sufficient));
            if (sufficient >= kValidCalibrantCount) {
                trace.TR_PRINT("Current Spectrum is Valid Calib Spectrum");
                writeTuneLog("STATUS: Verify Spectrum: Valid Spectrum");
                trace.TR_PRINT("Valid Calib Spectrum found");
                return;
            }
            trace.TR_PRINT("Current Spectrum is NOT Valid Calib Spectrum");
            writeTuneLog("STATUS: Verify Spectrum: Not Valid Spectrum; NumInvalidSpectra: [" +
                         std::to_string(k) + "]");
        }
        trace.TR_PRINT("Valid Calib Spectrum NOT found");
        throw VbError(AUTOTUNE_STATUS::ERROR_InvalidSpectrumDuringAutotune,
                      "Insufficient number of calibrant ions detected in current spectral data "
                      "for Autotune to continue.\r\n\r\nCalibration solution in Bottle B may "
                      "have run out, or there may be a hardware or configuration problem.",
                      kVerifyName);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e, kVerifyName));
        throw;
    }
}
