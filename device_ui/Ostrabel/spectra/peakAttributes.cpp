// Peak attributes and peak lists of SpectrumParser (see SpectrumParser.h):
// one new spectrum (two when the first window is empty) straight from the
// driver, searched over a time window made from a mass window through the
// driver's calibration of the tune polarity. No abort, fault or polarity
// checks: these members block while the driver waits for a spectrum.
#include "classRegistry.h"
#include "spectra/SpectrumParser.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

constexpr const char* kNoPeaksSource = "GetPeakAttribute()";

int32_t peakCount(IQvlTskPeakList* list) {
    if (!list)
        throw objectNotSet();
    int32_t count = 0;
    vbCheck(list->get_PeakCount(&count));
    return count;
}

// The highest record of a list in the unit asked for.
PeakAttribs highestPeak(IQvlTskPeakList* list, IQvlTskMTCalc* calculator, int32_t units) {
    if (units == enumPeakInfoUnits::amu)
        vbCheck(list->ConvertUnits(calculator, kPeakUnitsAmu));
    vbCheck(list->Sort(kPeakSortHeight, kPeakSortDescending));
    PeakAttribs record{};
    vbCheck(list->GetPeakAttributeInfo(0, true, &record));
    return record;
}

} // namespace

ComPtr<IQvlTskPeakList> SpectrumParser::getPeakList(double dTimeToStartSearchInNS,
                                                    double dTimeToEndSearchInNS, int32_t MaxPeaks) {
    TraceObj trace;
    trace.TR_ENTRY(8, "GetPeakList");
    try {
        trace.TR_PRINT("1");
        ComPtr<IQvlTskPeakFindParams> settings;
        trace.TR_PRINT("2");
        const ComPtr<IQvlTskPeakFinder> finder = newPeakFinder(settings);
        trace.TR_PRINT("3");
        if (MaxPeaks > 0)
            vbCheck(settings->put_MaxPeakCount(MaxPeaks));
        int32_t maxPeaks = 0;
        vbCheck(settings->get_MaxPeakCount(&maxPeaks));
        trace.TR_PRINT("maxpeaks: " + std::to_string(maxPeaks));
        vbCheck(settings->put_XStartNS(dTimeToStartSearchInNS));
        vbCheck(settings->put_XEndNS(dTimeToEndSearchInNS));
        vbCheck(finder->put_Parameters(settings.get()));

        trace.TR_PRINT("Getting spectrum data");
        Variant xData;
        Variant yData;
        Variant metadata;
        double tic = 0.0;
        double minutes = 0.0;
        int32_t experiment = 0;
        double startTimeInNS = 0.0;
        double endTimeInNS = 0.0;
        vbCheck(control().GetNextSpectrum(&tic, &minutes, &experiment, &xData, &yData, &metadata,
                                          &startTimeInNS, &endTimeInNS));
        trace.TR_PRINT("Elements in lYValuesToSearch[] = " +
                       std::to_string(upperBoundOf(oneDimensionalArray(yData))) +
                       "; copying spectrum data to local copy");
        const SafeArray& abundances = abundancesToSearch(yData, abundanceCopy_, nullptr);
        trace.TR_PRINT("lYValuesToSearch count " + std::to_string(copyUpperBound(abundances)));
        trace.TR_PRINT("dSpectrumStartTimeInNS = " + CStr(startTimeInNS));
        trace.TR_PRINT("GetPeakList.GettingPeakListInTimeWindow[startTimeinNS, endTimeinNS, "
                       "dSpectrumStartTimeInNS] = [" +
                       CStr(dTimeToStartSearchInNS) + ", " + CStr(dTimeToEndSearchInNS) + ", " +
                       CStr(startTimeInNS) + "]");
        ComPtr<IQvlTskPeakList> list;
        vbCheck(finder->FindPeaks(&abundances, startTimeInNS, list.put()));
        const int32_t count = peakCount(list.get());
        trace.TR_PRINT("# Peak Found: " + std::to_string(count));
        for (int32_t i = 0; i < count; ++i) {
            PeakAttribs peak{};
            vbCheck(list->GetPeakAttributeInfo(i, true, &peak));
            trace.TR_PRINT("Peak[" + std::to_string(i) + "].pkApexX,.pkHeight: [" +
                           CStr(peak.pkApexX) + ", " + CStr(peak.pkHeight) + "]");
        }
        return list;
    } catch (const VbError& error) {
        trace.TR_PRINT("GetPeakList.Error[" + std::to_string(error.number()) +
                       "]: " + error.description());
        throw;
    }
}

ComPtr<IQvlTskPeakList> SpectrumParser::peakListAroundMass(double targetMass, double dMassWindow,
                                                           bool traceWindow,
                                                           ComPtr<IQvlTskMTCalc>& calculator) {
    TraceObj trace;
    calculator = tunePolarityCalculator();
    double startTime = 0.0;
    double endTime = 0.0;
    vbCheck(calculator->ConvertMassToTime(targetMass - dMassWindow, &startTime));
    vbCheck(calculator->ConvertMassToTime(targetMass + dMassWindow, &endTime));
    if (traceWindow)
        trace.TR_PRINT("PeakListWindowStart[" + CStr(startTime) + "], PeakListWindowEnd[" +
                       CStr(endTime) + "]");
    ComPtr<IQvlTskPeakList> list = getPeakList(startTime, endTime, 0);
    if (peakCount(list.get()) == 0)
        list = getPeakList(startTime, endTime, 0); // a second spectrum
    return list;
}

PeakAttribs SpectrumParser::getPeakAttributes(double targetMass, double dMassWindow,
                                              int32_t PeakInfoUnits,
                                              bool bThrowErrorOnNoPeaksFound) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetPeakAttributes");
    try {
        ComPtr<IQvlTskMTCalc> calculator;
        const ComPtr<IQvlTskPeakList> list =
            peakListAroundMass(targetMass, dMassWindow, true, calculator);
        if (peakCount(list.get()) == 0) {
            if (!bThrowErrorOnNoPeaksFound)
                return PeakAttribs{};
            throw VbError(-1, kNoPeaksDescription, kNoPeaksSource);
        }
        return highestPeak(list.get(), calculator.get(), PeakInfoUnits);
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in GetPeakAttributes(): " + error.description());
        throw VbError(error.number(), error.description(), error.source());
    }
}

ComPtr<IQvlTskPeakList> SpectrumParser::getPeakListOfOnlyThisOneMass(double targetMass,
                                                                     double dMassWindow,
                                                                     int32_t PeakInfoUnits) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetPeakListOfOnlyThisOneMass");
    try {
        ComPtr<IQvlTskMTCalc> calculator;
        ComPtr<IQvlTskPeakList> list =
            peakListAroundMass(targetMass, dMassWindow, false, calculator);
        if (peakCount(list.get()) == 0)
            throw VbError(-1, kNoPeaksDescription, kNoPeaksSource);
        highestPeak(list.get(), calculator.get(), PeakInfoUnits);
        return list;
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in GetPeakListOfOnlyThisOneMass(): " + error.description());
        throw VbError(error.number(), error.description(), error.source());
    }
}

double SpectrumParser::getPeakAttribute(int32_t CalcType, double targetMass, double dMassWindow,
                                        bool bOKToReturnZero, bool bThrowErrorOnNoPeaksFound) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetPeakAttribute");
    try {
        const auto record = [&](int32_t units) {
            return getPeakAttributes(targetMass, dMassWindow, units, bThrowErrorOnNoPeaksFound);
        };
        switch (CalcType) {
        case PeakCalculationtype::tof:
            // The flight time of the highest peak's centre.
            return record(enumPeakInfoUnits::ns).pkCenter;
        case PeakCalculationtype::exactmass: {
            // The mass of that centre through the driver's calibration.
            const double centre = record(enumPeakInfoUnits::ns).pkCenter;
            ComPtr<IQvlTskMTCalc> calculator = tuneGlobals_->getCurrentCalibrationObjFromDD();
            if (!calculator)
                vbCheck(createInstance(CLSID_QvlTskMTCalc, calculator));
            double mass = 0.0;
            vbCheck(calculator->ConvertTimeToMass(centre, &mass));
            return mass;
        }
        case PeakCalculationtype::Resolution:
            return record(enumPeakInfoUnits::amu).pkResolution;
        case PeakCalculationtype::fwhm:
            return record(enumPeakInfoUnits::amu).pkFWHM;
        case PeakCalculationtype::abund:
            return record(enumPeakInfoUnits::amu).pkHeight;
        case PeakCalculationtype::Area:
            return record(enumPeakInfoUnits::amu).pkArea;
        default:
            return 0.0;
        }
    } catch (const VbError& error) {
        if (error.description() == kNoPeaksDescription && bOKToReturnZero) {
            trace.TR_PRINT("no peaks returned, returning 0 height");
            return 0.0;
        }
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in GetPeakAttribute(): " + error.description());
        throw VbError(error.number(), error.description(), error.source());
    }
}
