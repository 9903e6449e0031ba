// What the calibrator's averaging and its logs share about one measurement of
// a calibrant: the fields a collection keeps of it, whether the peak finder
// found a peak in it, and the file name of the tune report's calibration
// figures.
#pragma once

#include "TofCalibrator.h"

// A measurement without a peak holds the parser's all-zero record pair: no
// flight time, or no height in either unit (a collection may copy the height
// into one unit only).
inline bool measurementFoundAPeak(const PeakAttribsPair& measured) {
    const PeakAttribs& ns = measured[enumPeakInfoUnits::ns];
    const PeakAttribs& amu = measured[enumPeakInfoUnits::amu];
    return ns.pkCenter != 0.0 && (ns.pkHeight != 0.0 || amu.pkHeight != 0.0);
}

// The five fields a collection keeps of the parser's records of one
// measurement (flight time and resolution; mass, width and height).
inline void keepMeasurement(PeakAttribsPair& row, const PeakAttribs& ns, const PeakAttribs& amu) {
    row[enumPeakInfoUnits::ns].pkCenter = ns.pkCenter;
    row[enumPeakInfoUnits::ns].pkResolution = ns.pkResolution;
    row[enumPeakInfoUnits::amu].pkFWHM = amu.pkFWHM;
    row[enumPeakInfoUnits::amu].pkCenter = amu.pkCenter;
    row[enumPeakInfoUnits::amu].pkHeight = amu.pkHeight;
}

// In the tune folder's Logfiles; the tune panel reads its five lines.
inline constexpr const char* kTuneReportCalibDataFile = "TuneReportCalibData.txt";
