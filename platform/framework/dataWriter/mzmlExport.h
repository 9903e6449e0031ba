// Export of a run file to indexed mzML 1.1 beside it. One mzML spectrum per
// stored spectrum (a scan stored as profile and peaks gives two), m/z from
// the flight times through the mass-time calculator of the scan's own
// calibration, else of its polarity's default calibration; intensities, MS
// level, polarity, scan time, profile or centroid, TIC, base peak,
// precursor with charge and collision energy (naming the survey's spectrum
// when the file holds it); a TIC chromatogram; the run's start as the time
// its run file was made. The file validates against the indexed mzML 1.1
// schema (mzmlFileBuffer.h says how the writer's output is kept so).
// Spectra are read from the run file one at a time while the file is
// written. The export goes to "<name>.part" and is renamed when complete, so
// a failed export leaves no mzML file and the run file as it was. A run of
// no spectrum exports to a valid file of none. A run file still "open" (its
// writer stopped without closing it: a crash) is exported with what it
// holds, and the export says so: the run's user parameter "run did not end"
// holds the note that the export also answers.
#pragma once

#include <string>

#include "hresult.h"

// The export file of a run file: "run.mzML" beside "run.sqlite".
std::string mzmlPathFor(const std::string& runFilePath);

// The name of the run's user parameter of a run that did not end.
inline constexpr const char* kRunDidNotEndParam = "run did not end";

// Exports now. S_OK; S_FALSE for a run that did not end, with the note
// ("the run did not end: the file holds the N spectra committed before its
// writer stopped, ...") in *error; a failure with its reason in *error (also
// traced).
HRESULT exportRunToMzML(const std::string& runFilePath, const std::string& mzmlPath,
                        std::string* error = nullptr);

// Queues an export for the background exporter thread (one per process);
// the setting QTOF_MZML_EXPORT=0 turns the automatic export off.
void startMzMLExport(const std::string& runFilePath);
