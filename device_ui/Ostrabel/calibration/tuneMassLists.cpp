// TuneGlobals: the default calibrant mass list of a source and polarity
// within the current mass range, the largest mass of a list, and the
// statistics of repeated measurements (massStatistics).
#include "shell/TuneGlobals.h"

#include "calibration/CalMassList.h"
#include "calibration/massStatistics.h"
#include "shell/variantArrays.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

constexpr const char* kDefaultMassListPath = "MassLists\\default_calibration_mass_list.xml";

} // namespace

std::vector<double> TuneGlobals::getDefaultMassList(const std::string& sourceType,
                                                    const std::string& polarity) {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetDefaultMassList");
    try {
        Bstr folder;
        vbCheck(systemInfo_->GetItem(kSystemInfoTuneFolder, &folder));
        const ComPtr<CalMassList> lists = makeComObject<CalMassList>();
        const std::vector<double> masses = lists->getMassListArrayFromFile(
            folder.str() + kDefaultMassListPath, sourceType, polarity);
        const double maximum = getMaxMassForCurrentMassRange();
        // The masses below the range's maximum, in file order, whatever the
        // order of the file.
        std::vector<double> kept;
        for (const double mass : masses)
            if (mass < maximum)
                kept.push_back(mass);
        if (kept.empty())
            throw subscriptOutOfRange();
        return kept;
    } catch (const VbError& e) {
        const std::string text = "GetDefaultMassList.Err.number[" + std::to_string(e.number()) +
                                 "], err.Description[" + e.description() + "]";
        trace.TR_PRINT(text);
        throw VbError(e.number(), text, e.source());
    }
}

HRESULT TuneGlobals::GetDefaultMassList(const Bstr& sourceType, const Bstr& polarity,
                                        SafeArray* masses) {
    if (!masses)
        return E_POINTER;
    return vbCall(
        [&] { *masses = doubleVector(getDefaultMassList(sourceType.str(), polarity.str())); });
}

HRESULT TuneGlobals::LargestMassInMassList(const Variant& massList, Variant* largest) {
    if (!largest)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "LargestMassInMassList");
        try {
            const SafeArray& masses = arrayIn(massList);
            const VbResult<int16_t> upper = CInt(static_cast<double>(upperBoundOf(masses, 1)));
            if (!upper)
                throw upper.error();
            trace.TR_PRINT("upper = " + std::to_string(upper.value()));
            double maximum = 0.0;
            for (int32_t i = 0; i <= upper.value(); ++i) {
                const double mass = elementAsDouble(masses, {i});
                trace.TR_PRINT("mass " + std::to_string(i) + " = " + CStr(mass));
                if (maximum < mass)
                    maximum = mass;
            }
            trace.TR_PRINT("Largest mass = " + CStr(maximum));
            *largest = Variant(maximum);
        } catch (const VbError& e) {
            trace.TR_PRINT("Error[" + std::to_string(e.number()) + "]: " + e.description());
            throw;
        }
    });
}

HRESULT TuneGlobals::CalculateStdevOfMassAssignmentErrorForTheseMasses(
    const Variant& varExpectedMasses, const Variant& varMeasuredTimes,
    IQvlTskMTCalc* pLocalCopyOfCurrentMTCalcObjFromDD, Variant* calibErrorRawData,
    Variant* calibErrorMean, Variant* calibStdDevs) {
    if (!calibErrorRawData || !calibErrorMean || !calibStdDevs)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "CalculateStdevOfMassAssignmentErrorForTheseMasses");
        const auto massFromTime = [&](double timeNs) {
            if (!pLocalCopyOfCurrentMTCalcObjFromDD)
                throw objectNotSet();
            double mz = 0.0;
            vbCheck(pLocalCopyOfCurrentMTCalcObjFromDD->ConvertTimeToMass(timeNs, &mz));
            return mz;
        };
        calculateStdevOfMassAssignmentError(varExpectedMasses, varMeasuredTimes, massFromTime,
                                            *calibErrorRawData, *calibErrorMean, *calibStdDevs);
    });
}

HRESULT TuneGlobals::CalculateMeanAndStdevForThisData(const Variant& varMeasuredValues,
                                                      Variant* Means, Variant* StdDevs) {
    if (!Means || !StdDevs)
        return E_POINTER;
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "CalculateMeanAndStdevForThisData");
        calculateMeanAndStdevForThisData(varMeasuredValues, *Means, *StdDevs);
    });
}
