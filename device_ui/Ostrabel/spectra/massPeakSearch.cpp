// The per-mass peak search of SpectrumParser (see SpectrumParser.h): the
// window table of a mass list, the nearest point of the mass axis, and the
// search of one window with the framework's peak finder over the whole
// spectrum (the window only bounds the finder through XStartNS and XEndNS),
// reporting the highest peak when its centre lies strictly inside.
#include <algorithm>
#include <cmath>

#include "classRegistry.h"
#include "spectra/SpectrumParser.h"
#include "spectra/peakWindows.h"
#include "trace.h"
#include "tuneErrors.h"
#include "vbcompat.h"

namespace {

const std::string kHyphens(45, '-');

// The masses as the calculator takes them (VT_R8 from 0).
Variant realArray(const std::vector<double>& values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

std::vector<double> convertAll(IQvlTskMTCalc* calculator, const std::vector<double>& values,
                               bool massesToTimes) {
    if (!calculator)
        throw objectNotSet();
    const Variant in = realArray(values);
    SafeArray out = SafeArray::vector(VT_R8, 0);
    vbCheck(massesToTimes ? calculator->ConvertMassesToTimes(in.parray(), &out)
                          : calculator->ConvertTimesToMasses(in.parray(), &out));
    return arrayAsDoubles(out);
}

// A trace line whose text formats numbers, built only while the trace is on
// (the formatting costs more than the rest of a window search's bookkeeping).
template <class Text>
void traceNumbers(const TraceObj& trace, Text text) {
    if (traceFlag())
        trace.TR_PRINT(text());
}

} // namespace

namespace {

// The traced search of one mass on the axis.
int32_t massArrayIndex(std::span<const double> axis, double mass) {
    TraceObj trace;
    trace.TR_ENTRY(6, "GetMassArrayIndexForThisMass");
    trace.TR_PRINT(kHyphens);
    traceNumbers(trace, [&] { return "searching mass index for mass " + CStr(mass); });
    const int32_t index = nearestMassIndex(axis, mass);
    if (index != kNoMassIndex)
        traceNumbers(trace, [&] {
            return "mass index for mass " + CStr(mass) + "Is " + std::to_string(index);
        });
    trace.TR_PRINT(kHyphens);
    return index;
}

} // namespace

int32_t SpectrumParser::getMassArrayIndexForThisMass(const Variant& vMassData, double mass) {
    std::vector<double> converted;
    std::span<const double> axis;
    try {
        axis = variantArrayDoubles(vMassData, converted);
    } catch (const VbError& error) {
        TraceObj trace;
        trace.TR_ENTRY(6, "GetMassArrayIndexForThisMass");
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
        throw;
    }
    return massArrayIndex(axis, mass);
}

void SpectrumParser::calculateTimeIndex(const Variant& vMassData, IQvlTskMTCalc* mtDLL,
                                        const std::vector<double>& mList, double deltaMass,
                                        float percentT) {
    TraceObj trace;
    trace.TR_ENTRY(6, "CalculateTimeIndex");
    try {
        const int32_t n = static_cast<int32_t>(mList.size()) - 1; // upper bound of the list
        std::vector<double> windowMasses(2 * mList.size());
        const bool percentWindow = percentT > 0.0f;
        if (percentWindow) {
            trace.TR_PRINT("Using %T window");
            const std::vector<double> times = convertAll(mtDLL, mList, true);
            traceNumbers(trace, [&] {
                return "timeRangeList(" + std::to_string(2 * n + 1) + "); times(" +
                       std::to_string(static_cast<int32_t>(times.size()) - 1) + "); mList(" +
                       std::to_string(n) + ")";
            });
            std::vector<double> windowTimes(windowMasses.size());
            for (int32_t j = 0; j <= n; ++j) {
                const double time = times.at(j);
                traceNumbers(trace, [&] {
                    return "Masses(" + std::to_string(j) + ") = " + CStr(mList[j]) + "; Times(" +
                           std::to_string(j) + ") = " + CStr(time);
                });
                const TimeWindow window = percentTimeWindow(times[j], percentT);
                windowTimes[2 * j] = window.low;
                windowTimes[2 * j + 1] = window.high;
                traceNumbers(trace, [&] {
                    return "MassWindow(" + std::to_string(j) + ") = [" + CStr(window.low) + ", " +
                           CStr(window.high) + "]";
                });
            }
            windowMasses = convertAll(mtDLL, windowTimes, false);
        } else {
            if (!(deltaMass >= 0.0))
                throw VbError(-1, "Invalid delta mass or percentage time");
            trace.TR_PRINT("Using deltaMass window");
            for (int32_t j = 0; j <= n; ++j) {
                trace.TR_PRINT("Masses(" + std::to_string(j) + ") = " + CStr(mList[j]));
                windowMasses[2 * j] = mList[j] - deltaMass;
                windowMasses[2 * j + 1] = mList[j] + deltaMass;
                trace.TR_PRINT("MassWindow(" + std::to_string(j) + ") = [" +
                               CStr(windowMasses[2 * j]) + ", " + CStr(windowMasses[2 * j + 1]) +
                               "]");
            }
        }
        std::vector<double> converted;
        const std::span<const double> axis = variantArrayDoubles(vMassData, converted);
        // A window end beyond the axis is the axis's first or last point, so
        // that a calibrant near either end of the spectrum is still searched.
        const auto indexOf = [&](double mass) {
            int32_t index = massArrayIndex(axis, mass);
            if (index == kNoMassIndex && !axis.empty() && !std::isnan(mass)) {
                index = mass < axis.front() ? 0 : static_cast<int32_t>(axis.size()) - 1;
                traceNumbers(trace, [&] {
                    return "mass " + CStr(mass) + " outside the spectrum; window end set to " +
                           "point " + std::to_string(index);
                });
            }
            return static_cast<double>(index);
        };
        std::vector<MassTimeWindow> windows(mList.size());
        for (int32_t l = 0; l <= n; ++l) {
            windows[l].startIndex = indexOf(windowMasses.at(2 * l));
            windows[l].endIndex = indexOf(windowMasses.at(2 * l + 1));
            if (!percentWindow)
                traceNumbers(trace, [&] {
                    return "TimeWindow(" + std::to_string(l) + ") = [" +
                           CStr(windows[l].startIndex) + ", " + CStr(windows[l].endIndex) + "]";
                });
        }
        timeWindows_ = std::move(windows);
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
        throw;
    }
}

ComPtr<IQvlTskPeakFinder> SpectrumParser::newPeakFinder(ComPtr<IQvlTskPeakFindParams>& settings) {
    ComPtr<IQvlTskPeakFinder> finder;
    vbCheck(createInstance(CLSID_QvlTskPeakFinder, finder));
    vbCheck(finder->get_Parameters(settings.put()));
    if (!settings)
        throw objectNotSet();
    vbCheck(settings->put_SamplingInterval(binWidthNs()));
    vbCheck(settings->put_BaselineMethod(kPeakBaselineRobust));
    vbCheck(settings->put_CenterMethod(kPeakCenterGaussian));
    return finder;
}

SpectrumParser::WindowSearch SpectrumParser::searchWindow(TraceObj& trace, int32_t massIndex,
                                                          double dSpectrumStartTimeInNS,
                                                          const Variant& vYData,
                                                          bool traceMassTime) {
    if (vYData.isEmpty()) {
        trace.TR_PRINT("Error : Empty Y Data");
        throw VbError(); // the handler is entered with no error pending
    }
    WindowSearch search;
    ComPtr<IQvlTskPeakFindParams> settings;
    const ComPtr<IQvlTskPeakFinder> finder = newPeakFinder(settings);
    if (massIndex < 0 || static_cast<size_t>(massIndex) >= timeWindows_.size())
        throw subscriptOutOfRange();
    const double start = timeWindows_[massIndex].startIndex;
    double end = timeWindows_[massIndex].endIndex;
    trace.TR_PRINT(
        "Copy Data - actually the whole YData, after fixing problem with pre-amp offset");
    // The largest abundance is only traced: it costs a pass of its own.
    const SafeArray& abundances =
        abundancesToSearch(vYData, abundanceCopy_, traceFlag() ? &search.largest : nullptr);
    search.upperBound = copyUpperBound(abundances);
    if (end > search.upperBound)
        end = search.upperBound;
    if (traceMassTime)
        trace.TR_PRINT("Before masstime creation");
    const double startTime = GetNextSpectrumYDataIndex_to_TimeIndex(start, dSpectrumStartTimeInNS);
    const double endTime = GetNextSpectrumYDataIndex_to_TimeIndex(end, dSpectrumStartTimeInNS);
    writeTuneLog("AUTOTUNE LOG: PeakFind: STATUS: dSpectrumStartTimeinNS[" +
                 CStr(dSpectrumStartTimeInNS) + "], dStartIndex[" + CStr(start) +
                 "], EndTimeRange[" + CStr(end) + "], dStartTimeToSearch[" + CStr(startTime) +
                 "], dEndTimeToSearch[" + CStr(endTime) + "]");
    trace.TR_PRINT("Before PeakFinder Call");
    vbCheck(settings->put_XStartNS(startTime));
    vbCheck(settings->put_XEndNS(endTime));
    double readBack = 0.0;
    vbCheck(settings->get_XStartNS(&readBack));
    traceNumbers(trace, [&] { return "XStartNS is : " + CStr(readBack); });
    vbCheck(settings->get_XEndNS(&readBack));
    traceNumbers(trace, [&] { return "EndNS is : " + CStr(readBack); });
    traceNumbers(trace, [&] { return "starttime is : " + CStr(dSpectrumStartTimeInNS); });
    vbCheck(finder->put_Parameters(settings.get()));
    vbCheck(finder->FindPeaks(&abundances, dSpectrumStartTimeInNS, search.list.put()));
    trace.TR_PRINT("PeakFinder Call succeeded");
    if (!search.list) {
        trace.TR_PRINT("PeakList is not set by PeakFinder");
        throw VbError();
    }
    vbCheck(search.list->get_PeakCount(&search.count));
    writeTuneLog("AUTOTUNE LOG: PeakFind: STATUS: Number of Peaks found in range: " +
                 std::to_string(search.count));
    search.settings = std::move(settings);
    return search;
}

namespace {

// Whether the highest peak of a sorted list has its centre strictly inside
// the finder's window (a centre on either end does not count).
bool highestPeakInsideWindow(IQvlTskPeakFindParams* settings, IQvlTskPeakList* list,
                             PeakAttribs& highest) {
    double start = 0.0;
    double end = 0.0;
    vbCheck(settings->get_XStartNS(&start));
    vbCheck(settings->get_XEndNS(&end));
    vbCheck(list->GetPeakAttributeInfo(0, true, &highest));
    return start < highest.pkCenter && highest.pkCenter < end;
}

} // namespace

int32_t SpectrumParser::findPeakForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                        const Variant& vYData, PeakAttribs& peakInfoInNanoseconds,
                                        PeakAttribs& peakInfoInAmu, double& baseLine,
                                        IQvlTskMTCalc* pMTObj) {
    TraceObj trace;
    trace.TR_ENTRY(8, "FindPeakForMass");
    VbError pending;
    try {
        const WindowSearch search =
            searchWindow(trace, massIndex, dSpectrumStartTimeInNS, vYData, true);
        int32_t result = 0;
        if (search.count == 0) {
            trace.TR_PRINT("NO Peaks Found");
        } else {
            trace.TR_PRINT("Found Peaks");
            vbCheck(search.list->Sort(kPeakSortHeight, kPeakSortDescending));
            PeakAttribs highest{};
            if (highestPeakInsideWindow(search.settings.get(), search.list.get(), highest)) {
                peakInfoInNanoseconds = highest;
                PeakBaseline baseline{};
                vbCheck(search.list->get_Baseline(&baseline));
                baseLine = baseline.blValue;
                if (!pMTObj)
                    throw objectNotSet();
                vbCheck(search.list->ConvertUnits(pMTObj, kPeakUnitsAmu));
                vbCheck(search.list->GetPeakAttributeInfo(0, true, &peakInfoInAmu));
                result = 1;
                traceNumbers(trace, [&] {
                    return "SpectrumMax, #pts, #peaks, PeakAb = [" + CStr(search.largest) + ", " +
                           std::to_string(search.upperBound) + ", " + std::to_string(search.count) +
                           ", " + CStr(peakInfoInAmu.pkHeight);
                });
            } else {
                trace.TR_PRINT("NO Peaks Found IN the requested time range");
            }
        }
        traceNumbers(trace, [&] { return "Baseline is" + CStr(baseLine); });
        writeTuneLog("AUTOTUNE LOG: PeakFind: STATUS: Abundance of most abundant peak: " +
                     CStr(peakInfoInNanoseconds.pkHeight));
        return result;
    } catch (const VbError& error) {
        pending = error;
    }
    trace.TR_PRINT("Error[" + std::to_string(pending.number()) + "]: " + pending.description());
    throw reraisePending(pending);
}

int32_t SpectrumParser::findPeakListForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                                            const Variant& vYData,
                                            ComPtr<IQvlTskPeakList>& peakList, double baseLine,
                                            IQvlTskMTCalc* pMTObj, int32_t PeakInfoUnits) {
    TraceObj trace;
    trace.TR_ENTRY(8, "FindPeakListForMass");
    VbError pending;
    try {
        WindowSearch search = searchWindow(trace, massIndex, dSpectrumStartTimeInNS, vYData, false);
        peakList = search.list;
        int32_t result = 0;
        if (search.count == 0) {
            trace.TR_PRINT("NO Peaks Found");
        } else {
            trace.TR_PRINT("Found Peaks");
            vbCheck(peakList->Sort(kPeakSortHeight, kPeakSortDescending));
            PeakAttribs highest{};
            if (highestPeakInsideWindow(search.settings.get(), peakList.get(), highest)) {
                if (PeakInfoUnits == enumPeakInfoUnits::amu) {
                    if (!pMTObj)
                        throw objectNotSet();
                    vbCheck(peakList->ConvertUnits(pMTObj, kPeakUnitsAmu));
                }
                result = 1;
                traceNumbers(trace, [&] {
                    return CStr(search.largest) + " " + std::to_string(search.upperBound) + " " +
                           std::to_string(search.count);
                });
            } else {
                trace.TR_PRINT("NO Peaks Found IN the requested time range");
            }
        }
        traceNumbers(trace, [&] { return "Baseline is" + CStr(baseLine); });
        PeakAttribs first{};
        if (search.count >= 1)
            vbCheck(peakList->GetPeakAttributeInfo(0, true, &first));
        writeTuneLog("AUTOTUNE LOG: PeakFind: STATUS: Abundance of most abundant peak: " +
                     CStr(first.pkHeight));
        return result;
    } catch (const VbError& error) {
        pending = error;
    }
    trace.TR_PRINT("Error[" + std::to_string(pending.number()) + "]: " + pending.description());
    throw reraisePending(pending);
}
