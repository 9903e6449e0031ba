// Export of a run file to indexed mzML 1.1 beside it. One mzML spectrum per
// scan, numbered 1, 2, 3 ... in scan-time order ("scan=N"): its only stored
// spectrum, or of a scan stored as profile and peaks the one the options
// ask for. m/z from the flight times through the mass-time calculator of the
// scan's own calibration, else of its polarity's default calibration;
// intensities, MS level, polarity, scan time, profile or centroid, TIC, base
// peak, precursor with charge, isolation window and collision energy (naming
// the survey's spectrum when the file holds it); a TIC chromatogram; the
// run's start as the time its run file was made, and why it was aborted. The
// header says what made the file: the instrument's model, serial number and
// components, the driver and firmware with their versions, the run file as
// the source file with its SHA-1, the processing, and the kinds of spectra
// present. Arrays are compressed with zlib by default; intensities are
// 32-bit floats when every exported one fits one exactly. The file validates
// against the indexed mzML 1.1 schema (mzmlFileBuffer.h says how the
// writer's output is kept so). Spectra are read from the run file one at a
// time while the file is written. The export goes to "<name>.part" and is
// renamed when complete, so a failed export leaves no mzML file and the run
// file as it was. A run of no spectrum exports to a valid file of none. A
// run file still "open" (its writer stopped without closing it: a crash) is
// exported with what it holds, and the export says so: the run's user
// parameter "run did not end" holds the note that the export also answers.
#pragma once

#include <string>

#include "hresult.h"

struct MzMLExportOptions {
    // Which spectrum of a scan stored as profile and peaks: the primary one
    // (the peaks, the centroid spectrum), or the kind named. A scan stored
    // one way gives that spectrum whatever is asked.
    enum class Spectra { Primary, Profile, Centroid };
    // How the arrays are written: zlib, uncompressed, or MS-Numpress then
    // zlib (lossy: m/z by linear prediction, intensities as short logarithms
    // within 2 in 10,000).
    enum class Arrays { Zlib, None, Numpress };
    Spectra spectra = Spectra::Primary;
    Arrays arrays = Arrays::Zlib;
};

// The options of a setting's text ("primary", "profile", "centroid";
// "zlib", "none", "numpress"); false for any other text.
bool mzmlSpectraFromName(const std::string& name, MzMLExportOptions::Spectra* out);
bool mzmlArraysFromName(const std::string& name, MzMLExportOptions::Arrays* out);

// The export file of a run file: "run.mzML" beside "run.sqlite".
std::string mzmlPathFor(const std::string& runFilePath);

// The name of the run's user parameter of a run that did not end.
inline constexpr const char* kRunDidNotEndParam = "run did not end";

// Exports now. S_OK; S_FALSE for a run that did not end, with the note
// ("the run did not end: the file holds the N spectra committed before its
// writer stopped, ...") in *error; a failure with its reason in *error (also
// traced).
HRESULT exportRunToMzML(const std::string& runFilePath, const std::string& mzmlPath,
                        std::string* error = nullptr, const MzMLExportOptions& options = {});

// The options of the automatic export: those set last in this process, else
// the settings QTOF_MZML_SPECTRA and QTOF_MZML_ARRAYS (names as above), else
// the defaults. An unknown name in a setting keeps the default.
MzMLExportOptions automaticMzMLExportOptions();
void setAutomaticMzMLExportOptions(const MzMLExportOptions& options);

// Queues an export for the background exporter thread (one per process),
// with the automatic export's options; the setting QTOF_MZML_EXPORT=0 turns
// the automatic export off.
void startMzMLExport(const std::string& runFilePath);
