// tunebench's commands against a driver that is online, registered with the
// instrument manager's engine and delivering spectra. `identity` asks a
// globals object of its own (clsTOFGlobals, bound by its Init as every
// program of the tuning side binds it) for the instrument's identity: the
// model string, the instrument type, the MS options of the configuration
// (those of the option decoder that it supports), the digitizer's bin width
// and the time range of the current spectra. `calibrate` has a calibrator
// of the calibration library calibrate the mass axis of the tune polarity
// over the calibrants of the default list inside the tune mass range and
// reports the coefficients and each calibrant's residual.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct IdentityReport {
    bool ok = true;
    std::string error; // the raised error: "number source: description"
    std::string model; // empty while the driver has none
    std::string type;  // "Q-TOF" or "TOF"
    std::vector<std::string> options;
    double binWidthSeconds = 0.0;
    int32_t minTimeUs = 0;
    int32_t maxTimeUs = 0;
};

// Fills the report field by field; the first error stops it.
IdentityReport identityThroughGlobals();

// The report as tunebench prints it, one "name: value" line each, and the
// error last.
std::string formatIdentity(const IdentityReport& report);

struct CalibrationReport {
    bool ok = false;
    std::string error; // the calibrator's status event "number: text", or a call's failure
    std::array<double, 8> coefficientsNs{}; // A to H, nanosecond time base
    std::array<double, 8> coefficientsUs{}; // the same on the microsecond base
    std::vector<double> masses;             // the calibrants, m/z
    std::vector<double> timesNs;            // their averaged flight times
    std::vector<double> residualsPpm;       // (mass by the fit - mass) / mass
    double rmsPpm = 0.0;
};

class TuneGlobals;

// The calibrants of the default list of the tune source and polarity that
// the instrument acquires: those inside the tune mass range (above its
// minimum, below its maximum). The list is cut at the range's top only; a
// calibrant below the range's bottom lies before the first point of every
// spectrum and would fail the calibration.
std::vector<double> calibrantsInTuneRange(TuneGlobals& tune);

// One calibration through a TofCalibrator of this process, the abundance-
// immune collection suppressed, over `spectra` spectra per calibrant.
CalibrationReport calibrateThroughCalibrator(int16_t spectra);

// "A: ... ns" lines, the microsecond ones, one residual line per calibrant
// and the RMS; the error last.
std::string formatCalibration(const CalibrationReport& report);
